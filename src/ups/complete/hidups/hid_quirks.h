#pragma once
// The model and firmware lists of the HID family: which UPS lines and
// firmware releases behave in ways their usages do not announce. They are
// data; Initialize turns them into the HID quirk word and the startup-delay
// rewrite. Tests put fixture rows in place of the production rows.
#include <cstdint>
#include <string>
#include <vector>

namespace veltranova {
namespace ups {
namespace complete {
namespace hidups {

using HidNameList = std::vector<std::string>;

// One row: it matches when the model is one of its model names and the
// serial-number text one of its firmware identifiers, both whole and
// case-sensitive.
struct HidQuirkRow {
    HidNameList models;
    HidNameList firmwares;
};

// Every list of the family; the rows of a list are tried in order and the
// first matching row decides.
struct HidModelTables {
    // HID_QUIRK_LIMIT_FROM_RUNTIME: one row (two models, one identifier).
    std::vector<HidQuirkRow> limitFromRuntime;
    // The startup-delay rewrite of the shutdown operations: one identifier,
    // no model names.
    std::string rewriteStartupDelayFirmware;
    // HID_QUIRK_ABORTED_IS_WARNING: four rows (two models with four
    // identifiers; three models with one; two with two; two with two).
    std::vector<HidQuirkRow> abortedIsWarning;
    // HID_QUIRK_ABORT_TEST_ON_BATTERY: two rows, the first two of
    // abortedIsWarning.
    std::vector<HidQuirkRow> abortTestOnBattery;
};

// The lists in force: the production rows unless a test replaced them.
// Start-ups read them without a lock.
const HidModelTables& HidTables();
// Replaces the lists in force (tests). Not while a proxy's start-up may read
// them.
void SetHidTables(const HidModelTables& tables);
// The production rows.
const HidModelTables& ProductionHidTables();

// True when a row of the list matches model and serial.
bool AnyRowMatches(const std::vector<HidQuirkRow>& rows, const std::string& model, const std::string& serial);

// The quirk word the lists give for the model and serial-number texts
// (HID_QUIRK_LONG_DEEP_TEST_PASSES included: it holds for every unit).
std::uint32_t DeriveHidQuirks(const HidModelTables& tables, const std::string& model, const std::string& serial);
// Whether the shutdown operations rewrite the startup delay for this serial.
bool RewritesStartupDelay(const HidModelTables& tables, const std::string& serial);

}  // namespace hidups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
