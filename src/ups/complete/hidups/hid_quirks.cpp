#include "ups/complete/hidups/hid_quirks.h"

#include <algorithm>

#include "system/lifelong.h"
#include "ups/complete/hidups/hidups.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace hidups {

namespace {

// The production rows. The first row of the aborted-is-warning list also
// leads the abort-on-battery list, and the runtime-limit row takes its two
// models with one of its identifiers.
HidModelTables MakeProductionTables()
{
    HidModelTables t;
    const HidQuirkRow first{{"HID-Q-01", "HID-Q-02"}, {"HID-F-01", "HID-F-02", "HID-F-03", "HID-F-04"}};
    const HidQuirkRow second{{"HID-Q-03", "HID-Q-04", "HID-Q-05"}, {"HID-F-05"}};
    t.limitFromRuntime = {{first.models, {"HID-F-02"}}};
    t.rewriteStartupDelayFirmware = "HID-F-11";
    t.abortedIsWarning = {
        first,
        second,
        {{"HID-Q-06", "HID-Q-07"}, {"HID-F-06", "HID-F-07"}},
        {{"HID-Q-08", "HID-Q-09"}, {"HID-F-08", "HID-F-09"}},
    };
    t.abortTestOnBattery = {first, second};
    return t;
}

// The tables in use and the production ones are never destroyed: the
// start-up reading on a proxy thread may still read them while the process
// exits.
HidModelTables& Active()
{
    static system::Lifelong<HidModelTables> tables{ProductionHidTables()};
    return *tables;
}

bool Holds(const HidNameList& list, const std::string& text)
{
    return std::find(list.begin(), list.end(), text) != list.end();
}

}  // namespace

const HidModelTables& ProductionHidTables()
{
    static const system::Lifelong<HidModelTables> tables{MakeProductionTables()};
    return *tables;
}

const HidModelTables& HidTables()
{
    return Active();
}

void SetHidTables(const HidModelTables& tables)
{
    Active() = tables;
}

bool AnyRowMatches(const std::vector<HidQuirkRow>& rows, const std::string& model, const std::string& serial)
{
    return std::any_of(rows.begin(), rows.end(), [&](const HidQuirkRow& row) {
        return Holds(row.models, model) && Holds(row.firmwares, serial);
    });
}

std::uint32_t DeriveHidQuirks(const HidModelTables& tables, const std::string& model, const std::string& serial)
{
    struct QuirkList {
        std::uint32_t bit;
        const std::vector<HidQuirkRow> HidModelTables::*rows;
    };
    static const QuirkList LISTS[] = {
        {HID_QUIRK_LIMIT_FROM_RUNTIME, &HidModelTables::limitFromRuntime},
        {HID_QUIRK_ABORTED_IS_WARNING, &HidModelTables::abortedIsWarning},
        {HID_QUIRK_ABORT_TEST_ON_BATTERY, &HidModelTables::abortTestOnBattery},
    };
    std::uint32_t quirks = HID_QUIRK_LONG_DEEP_TEST_PASSES;
    for (const QuirkList& list : LISTS) {
        if (AnyRowMatches(tables.*list.rows, model, serial)) {
            quirks |= list.bit;
        }
    }
    return quirks;
}

bool RewritesStartupDelay(const HidModelTables& tables, const std::string& serial)
{
    // An empty identifier names no firmware (it would match a unit without a
    // serial-number text).
    return !tables.rewriteStartupDelayFirmware.empty() && serial == tables.rewriteStartupDelayFirmware;
}

}  // namespace hidups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
