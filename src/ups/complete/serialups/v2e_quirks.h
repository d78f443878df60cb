#pragma once
// The model and firmware lists of the v2e family: which UPS lines and
// firmware releases differ in ways their replies do not announce. They are
// data; the start-up reading turns them into the quirk word and a few
// start-up choices. Tests put fixture rows in place of the production rows.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ups/complete/serialups/modellists.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

// Every list of the family. Model and firmware lists match whole texts,
// case-sensitive; lists of different roles may share names.
struct V2eModelTables {
    // Probe: models that get a 50 ms send-word interval (4 names).
    NameList sendIntervalModels;
    // Identity: models whose serial field may hold the firmware (17 names).
    NameList serialFieldModels;
    // Protocol version 1.0 without asking, for firmware numbers from 1 up to
    // the bound: TJ series (8 names, 0x02000000), NW series (2 names,
    // 0x01060500), NQ series (1 name, 0x01FFFFFF).
    NameList tjSeriesModels;
    NameList nwSeriesModels;
    NameList nqSeriesModels;
    // Output-voltage setting unavailable below firmware 4.0.0.0 (24 names).
    NameList outputVoltageModels;
    // Battery threshold kept only when both transfer voltages are settable
    // (2 names).
    NameList batteryThresholdPair;
    // Cabinet-count range 0..3 (13 names) and 0..15 (10 names).
    NameList smallCabinetModels;
    NameList largeCabinetModels;

    // ---- the quirk rules ----
    // QUIRK_OVERLOAD_FROM_LOAD: (3 models, 2 firmwares) or (2 models, 1 firmware).
    std::vector<ModelFirmwareList> overloadFromLoad;
    // QUIRK_SETUP_PAUSE: five threshold lists; QUIRK_NO_CABINET_MODELS_QUERY: four.
    // A list that holds the model but whose threshold is reached does not end
    // the search; the bit is set when any list holds the model below its
    // threshold.
    std::vector<ThresholdList> setupPause;
    std::vector<ThresholdList> noCabinetModelsQuery;
    // QUIRK_CLEAR_BATTERY_RATING_ITEM: 5 models below 1.8.0.0.
    ThresholdList clearBatteryRatingItem;
    // QUIRK_EMPTY_TEST_REPLY_OK: (name A, 2 firmwares) or (name B, 2 firmwares);
    // only with a firmware text.
    std::vector<ModelFirmwareList> emptyTestReplyOk;
    // QUIRK_FULL_CONDITION_REQUIRED: 4 models.
    NameList fullConditionRequired;
    // QUIRK_OUTLET_ON_DELAY_MIN and _B together: 45 models with 14 firmwares.
    ModelFirmwareList outletOnDelayMinBoth;
    // QUIRK_OUTLET_ON_DELAY_MIN alone: 16 models with another 14 firmwares.
    ModelFirmwareList outletOnDelayMin;
    // QUIRK_FREQ_FOLLOWUP_FIXED: 22 models.
    NameList freqFollowupFixed;
    // QUIRK_NO_STATUS_ITEM_12 with QUIRK_NO_FLAG_186: (8 models, 0.0.1..11)
    // or (16 models, 0.0.1..4); the firmware "0.0" matches both.
    std::vector<ModelListVersionRange> noStatusItem12;
    // QUIRK_FREQ_TOLERANCE_FIXED: 4 models.
    NameList freqToleranceFixed;
    // QUIRK_RUNTIME_AVAILABILITY_FOLLOWS: 11 models.
    NameList runtimeAvailabilityFollows;
    // QUIRK_RETRY_ONCE: (3 models, 2 firmwares), (name C, 4 firmwares) or
    // (name D, another 4); only with a firmware text. The first of them
    // alone also gives QUIRK_VERIFY_BATTERY_THRESHOLD.
    std::vector<ModelFirmwareList> retryOnce;
    // QUIRK_BATTERY_DATE_2_FIXED: 22 (model, firmware) pairs; only with a
    // firmware text.
    std::vector<std::pair<std::string, std::string>> batteryDate2Fixed;
};

// The lists in force: the production rows unless a test replaced them.
// Start-up readings and probes read them without a lock.
const V2eModelTables& ModelTables();
// Replaces the lists in force (tests). Not while a probe or a proxy's
// start-up reading may read them, and references that ModelTables() gave
// then see the new rows.
void SetModelTables(const V2eModelTables& tables);
// The production rows.
const V2eModelTables& ProductionModelTables();

// The quirk word the rules give: each bit or-ed in when its rule holds, the
// rules independent of one another. Changes nothing.
std::uint32_t DeriveQuirks(const V2eModelTables& tables, const QuirkInput& input);

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
