#pragma once
// The model and firmware lists of the v2eODM family: which UPS lines and
// firmware releases differ in ways their replies do not announce. They are
// data; the start-up reading turns them into the quirk word and three
// start-up choices. Tests put fixture rows in place of the production rows.
#include <cstdint>
#include <vector>

#include "ups/complete/serialups/modellists.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

// Every list of the family; every row belongs to the series its comment
// names (KD, KV, KVZ, TD, VN). All lists match whole texts, case-sensitive.
struct V2eODMModelTables {
    // Start-up: models whose serial item may hold the firmware (17 KD).
    NameList serialAsFirmwareModels;
    // Start-up: the battery threshold stays only when both transfer
    // voltages are settable (2 KD, the models of the second Q1 list).
    NameList batteryThresholdModels;
    // Start-up: cabinet list 0..3 (group A, 13 KVZ), 0..10 (group B, 13
    // KVZ, compared 17 times: four comparisons repeat group A rows and never
    // match, since group A is tried first), 0..15 (group C, 10 KVZ).
    NameList cabinetGroupA;
    NameList cabinetGroupB;
    NameList cabinetGroupC;

    // ---- the quirk rules ----
    // Q1: (3 KD, 2 firmwares) or (2 KD, 1 firmware).
    std::vector<ModelFirmwareList> overloadFromLoad;
    // Q3: five TD groups (5, 5, 3, 2, 8) below 1.2, 1.3, 1.4, 1.5, 3.6.
    std::vector<ThresholdList> setupPause;
    // Q4: four TD groups (5, 2, 3, 1) below 1.2, 1.3, 1.4, 3.6.
    std::vector<ThresholdList> tdFirmwareMark;
    // Q5: 5 TD below 1.8.
    ThresholdList clearBatteryRatingItem;
    // Q6: two TD models, each with its own 2 firmwares; only with a firmware entry.
    std::vector<ModelFirmwareList> emptyTestReplyOk;
    // Q7: 4 KV.
    NameList fullConditionRequired;
    // Q8: 46 KV (one compared three times) with 14 firmwares.
    ModelFirmwareList outletOnDelayMinBoth;
    // Q9: 16 KV with another 14 firmwares.
    ModelFirmwareList outletOnDelayMin;
    // Q10: 22 KVZ.
    NameList clearFollowupFlag2;
    // Q11: (8 KVZ, 0.0.1..11) or (16 KVZ, 0.0.1..4); "0.0" matches both.
    std::vector<ModelListVersionRange> noStatusItem12;
    // Q12: 4 KVZ.
    NameList clearToleranceFlag2;
    // Q13: 11 VN.
    NameList vnModelMark;
    // Q14: (3 KD, 2 firmwares), (1 KD, 4 firmwares), (1 KD, 4 firmwares,
    // three shared with the previous row); only with a firmware entry. The
    // first row alone is Q15, with no test of the firmware entry.
    std::vector<ModelFirmwareList> retryOnce;
};

// The lists in force: the production rows unless a test replaced them.
// Start-up readings read them without a lock.
const V2eODMModelTables& ODMModelTables();
// Replaces the lists in force (tests). Not while a proxy's start-up reading
// may read them.
void SetODMModelTables(const V2eODMModelTables& tables);
// The production rows.
const V2eODMModelTables& ProductionODMModelTables();

// The quirk word the rules Q1 to Q15 give. Changes nothing.
std::uint32_t DeriveODMQuirks(const V2eODMModelTables& tables, const QuirkInput& input);

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
