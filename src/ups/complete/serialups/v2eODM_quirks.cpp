#include "ups/complete/serialups/v2eODM_quirks.h"

#include <string>

#include "system/lifelong.h"
#include "ups/complete/serialups/v2eODMups.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

namespace {

// ---- the production rows ----
//
// Placeholder rows of the stated counts until the maker's names are put in:
// every model name is "<series>-ODM<code>-<nn>", so each row holds the word
// of its series and no other series word ("KVZ" rows aside, which hold
// "KV"); every firmware text is "9.9.<list>.<n>", lists 21 and up.
NameList Rows(const char* series, const char* code, int count)
{
    return PlaceholderNames(std::string(series) + "-ODM" + code, count);
}

// A firmware list that shares its first `shared` texts with `other`.
NameList SharingFirmwares(const NameList& other, int shared, int list, int count)
{
    NameList texts(other.begin(), other.begin() + shared);
    const NameList own = PlaceholderFirmwares(list, count - shared);
    texts.insert(texts.end(), own.begin(), own.end());
    return texts;
}

V2eODMModelTables MakeProductionTables()
{
    V2eODMModelTables t;
    t.serialAsFirmwareModels = Rows("KD", "SF", 17);
    t.overloadFromLoad = {
        {Rows("KD", "OLA", 3), PlaceholderFirmwares(21, 2)},
        {Rows("KD", "OLB", 2), PlaceholderFirmwares(22, 1)},
    };
    t.batteryThresholdModels = t.overloadFromLoad[1].models;
    t.cabinetGroupA = Rows("KVZ", "CA", 13);
    // Group B as compared: its 13 rows and four rows of group A, which
    // group A has taken already.
    t.cabinetGroupB = Rows("KVZ", "CB", 13);
    t.cabinetGroupB.insert(t.cabinetGroupB.end(), t.cabinetGroupA.begin(), t.cabinetGroupA.begin() + 4);
    t.cabinetGroupC = Rows("KVZ", "CC", 10);
    t.setupPause = {
        {Rows("TD", "SPA", 5), PackedVersion(1, 2, 0, 0)},
        {Rows("TD", "SPB", 5), PackedVersion(1, 3, 0, 0)},
        {Rows("TD", "SPC", 3), PackedVersion(1, 4, 0, 0)},
        {Rows("TD", "SPD", 2), PackedVersion(1, 5, 0, 0)},
        {Rows("TD", "SPE", 8), PackedVersion(3, 6, 0, 0)},
    };
    t.tdFirmwareMark = {
        {Rows("TD", "FMA", 5), PackedVersion(1, 2, 0, 0)},
        {Rows("TD", "FMB", 2), PackedVersion(1, 3, 0, 0)},
        {Rows("TD", "FMC", 3), PackedVersion(1, 4, 0, 0)},
        {Rows("TD", "FMD", 1), PackedVersion(3, 6, 0, 0)},
    };
    t.clearBatteryRatingItem = {Rows("TD", "CB", 5), PackedVersion(1, 8, 0, 0)};
    t.emptyTestReplyOk = {
        {Rows("TD", "ETA", 1), PlaceholderFirmwares(23, 2)},
        {Rows("TD", "ETB", 1), PlaceholderFirmwares(24, 2)},
    };
    t.fullConditionRequired = Rows("KV", "FC", 4);
    t.outletOnDelayMinBoth = {WithFirstRepeated(Rows("KV", "ODB", 46)), PlaceholderFirmwares(25, 14)};
    t.outletOnDelayMin = {Rows("KV", "ODA", 16), PlaceholderFirmwares(26, 14)};
    t.clearFollowupFlag2 = Rows("KVZ", "FF", 22);
    t.noStatusItem12 = {
        {Rows("KVZ", "NSA", 8), 1, 11},
        {Rows("KVZ", "NSB", 16), 1, 4},
    };
    t.clearToleranceFlag2 = Rows("KVZ", "FT", 4);
    t.vnModelMark = Rows("VN", "MK", 11);
    const NameList retryC = PlaceholderFirmwares(28, 4);
    t.retryOnce = {
        {Rows("KD", "RYA", 3), PlaceholderFirmwares(27, 2)},
        {Rows("KD", "RYC", 1), retryC},
        {Rows("KD", "RYD", 1), SharingFirmwares(retryC, 3, 29, 4)},
    };
    return t;
}

// ---- the rules, in the order Q1 to Q15 ----

using Tables = V2eODMModelTables;
using Rule = QuirkRule<Tables>;

const Rule QUIRK_RULES[] = {
    // Q1
    {V2eODMUps::QUIRK_OVERLOAD_FROM_LOAD,
     [](const Tables& t, const QuirkInput& in) { return AnyMatches(t.overloadFromLoad, in); }},
    // Q2: the KD series word anywhere in the model text.
    {V2eODMUps::QUIRK_RUNTIME_ZERO_FILTER,
     [](const Tables&, const QuirkInput& in) { return in.model.find("KD") != std::string::npos; }},
    // Q3, Q4, Q5
    {V2eODMUps::QUIRK_SETUP_PAUSE, [](const Tables& t, const QuirkInput& in) { return AnyBelow(t.setupPause, in); }},
    {V2eODMUps::QUIRK_TD_FIRMWARE_MARK,
     [](const Tables& t, const QuirkInput& in) { return AnyBelow(t.tdFirmwareMark, in); }},
    {V2eODMUps::QUIRK_CLEAR_BATTERY_RATING_ITEM,
     [](const Tables& t, const QuirkInput& in) { return Below(t.clearBatteryRatingItem, in); }},
    // Q6
    {V2eODMUps::QUIRK_EMPTY_TEST_REPLY_OK,
     [](const Tables& t, const QuirkInput& in) { return in.firmwareAvailable && AnyMatches(t.emptyTestReplyOk, in); }},
    // Q7
    {V2eODMUps::QUIRK_FULL_CONDITION_REQUIRED,
     [](const Tables& t, const QuirkInput& in) { return InList(t.fullConditionRequired, in.model); }},
    // Q8, Q9
    {V2eODMUps::QUIRK_OUTLET_ON_DELAY_MIN | V2eODMUps::QUIRK_OUTLET_ON_DELAY_MIN_B,
     [](const Tables& t, const QuirkInput& in) { return Matches(t.outletOnDelayMinBoth, in); }},
    {V2eODMUps::QUIRK_OUTLET_ON_DELAY_MIN,
     [](const Tables& t, const QuirkInput& in) { return Matches(t.outletOnDelayMin, in); }},
    // Q10
    {V2eODMUps::QUIRK_CLEAR_FOLLOWUP_FLAG2,
     [](const Tables& t, const QuirkInput& in) { return InList(t.clearFollowupFlag2, in.model); }},
    // Q11
    {V2eODMUps::QUIRK_NO_STATUS_ITEM_12 | V2eODMUps::QUIRK_NO_FEATURE_FLAG_186,
     [](const Tables& t, const QuirkInput& in) { return AnyVersionInRange(t.noStatusItem12, in); }},
    // Q12, Q13
    {V2eODMUps::QUIRK_CLEAR_TOLERANCE_FLAG2,
     [](const Tables& t, const QuirkInput& in) { return InList(t.clearToleranceFlag2, in.model); }},
    {V2eODMUps::QUIRK_VN_MODEL_MARK, [](const Tables& t, const QuirkInput& in) { return InList(t.vnModelMark, in.model); }},
    // Q14
    {V2eODMUps::QUIRK_RETRY_ONCE,
     [](const Tables& t, const QuirkInput& in) { return in.firmwareAvailable && AnyMatches(t.retryOnce, in); }},
    // Q15: the first Q14 row alone, whether or not the firmware entry is available.
    {V2eODMUps::QUIRK_VERIFY_BATTERY_THRESHOLD,
     [](const Tables& t, const QuirkInput& in) { return !t.retryOnce.empty() && Matches(t.retryOnce.front(), in); }},
};

// The tables in use and the production ones are never destroyed: the
// start-up reading on a proxy thread may still read them while the process
// exits.
V2eODMModelTables& Active()
{
    static system::Lifelong<V2eODMModelTables> tables{ProductionODMModelTables()};
    return *tables;
}

}  // namespace

const V2eODMModelTables& ProductionODMModelTables()
{
    static const system::Lifelong<V2eODMModelTables> tables{MakeProductionTables()};
    return *tables;
}

const V2eODMModelTables& ODMModelTables()
{
    return Active();
}

void SetODMModelTables(const V2eODMModelTables& tables)
{
    Active() = tables;
}

std::uint32_t DeriveODMQuirks(const V2eODMModelTables& tables, const QuirkInput& input)
{
    return ApplyQuirkRules(QUIRK_RULES, tables, input);
}

bool V2eODMUps::compareListVersion(std::string text, int low, int high)
{
    return CompareListVersion(text, low, high);
}

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
