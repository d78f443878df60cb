#include "ups/complete/serialups/v2e_quirks.h"

#include "system/lifelong.h"
#include "ups/complete/serialups/v2eups.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

namespace {

// ---- the production rows ----
//
// Every model name of the production rows is "V2E-<code>-<nn>", each list
// with a code of its own, and every firmware text "9.9.<list>.<n>", each
// firmware list with a number of its own. The names stand in for the UPS
// lines and releases the lists are meant for; the codes avoid the words the
// model text is searched for ("KD", "PFC", "SW", "JP", "TD"), "TJ" apart,
// which names the TJ series.

// count names of one code: "V2E-<code>-01" and up.
NameList Series(const char* code, int count) { return PlaceholderNames(std::string("V2E-") + code, count); }

NameList Firmwares(int list, int count) { return PlaceholderFirmwares(list, count); }

std::uint32_t Version(int a, int b, int c, int d) { return PackedVersion(a, b, c, d); }

// count (model, firmware) pairs: model n of the code with firmware n of the list.
std::vector<std::pair<std::string, std::string>> Pairs(const char* code, int list, int count) {
    const NameList models = Series(code, count);
    const NameList firmwares = Firmwares(list, count);
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int n = 0; n < count; ++n) pairs.emplace_back(models[n], firmwares[n]);
    return pairs;
}

V2eModelTables MakeProductionTables() {
    V2eModelTables t;
    t.sendIntervalModels = Series("SI", 4);
    t.serialFieldModels = Series("SF", 17);
    t.tjSeriesModels = Series("TJ", 8);
    t.nwSeriesModels = Series("NW", 2);
    t.nqSeriesModels = Series("NQ", 1);
    t.outputVoltageModels = Series("OV", 24);
    t.batteryThresholdPair = Series("BT", 2);
    t.smallCabinetModels = Series("CS", 13);
    t.largeCabinetModels = Series("CL", 10);

    t.overloadFromLoad = {
        {Series("OLA", 3), Firmwares(1, 2)},
        {Series("OLB", 2), Firmwares(2, 1)},
    };
    t.setupPause = {
        {Series("SPA", 5), Version(1, 2, 0, 0)},
        {Series("SPB", 5), Version(1, 3, 0, 0)},
        {Series("SPC", 3), Version(1, 4, 0, 0)},
        {Series("SPD", 2), Version(1, 5, 0, 0)},
        {Series("SPE", 8), Version(3, 6, 0, 0)},
    };
    t.noCabinetModelsQuery = {
        {Series("NCA", 5), Version(1, 2, 0, 0)},
        {Series("NCB", 2), Version(1, 3, 0, 0)},
        {Series("NCC", 3), Version(1, 4, 0, 0)},
        {Series("NCD", 1), Version(3, 6, 0, 0)},
    };
    t.clearBatteryRatingItem = {Series("CB", 5), Version(1, 8, 0, 0)};
    t.emptyTestReplyOk = {
        {Series("ETA", 1), Firmwares(3, 2)},
        {Series("ETB", 1), Firmwares(4, 2)},
    };
    t.fullConditionRequired = Series("FC", 4);
    t.outletOnDelayMinBoth = {WithFirstRepeated(Series("ODB", 43)), Firmwares(5, 14)};
    t.outletOnDelayMin = {Series("ODA", 16), Firmwares(6, 14)};
    t.freqFollowupFixed = Series("FF", 22);
    t.noStatusItem12 = {
        {Series("NSA", 8), 1, 11},
        {Series("NSB", 16), 1, 4},
    };
    t.freqToleranceFixed = Series("FT", 4);
    t.runtimeAvailabilityFollows = Series("RA", 11);
    t.retryOnce = {
        {Series("RYA", 3), Firmwares(7, 2)},
        {Series("RYC", 1), Firmwares(8, 4)},
        {Series("RYD", 1), Firmwares(9, 4)},
    };
    t.batteryDate2Fixed = Pairs("BD", 10, 22);
    return t;
}

// ---- the rules ----

bool InPairs(const std::vector<std::pair<std::string, std::string>>& pairs, const QuirkInput& in) {
    for (const auto& pair : pairs) {
        if (pair.first == in.model && pair.second == in.firmwareText) return true;
    }
    return false;
}

// One row per rule: the bits it or-s in and when it holds. The rules are
// independent; every row is tried.
const QuirkRule<V2eModelTables> kQuirkRules[] = {
    {QUIRK_OVERLOAD_FROM_LOAD,
     [](const V2eModelTables& t, const QuirkInput& in) { return AnyMatches(t.overloadFromLoad, in); }},
    {QUIRK_RUNTIME_ZERO_CONFIRM,
     [](const V2eModelTables&, const QuirkInput& in) { return in.model.find("KD") != std::string::npos; }},
    {QUIRK_SETUP_PAUSE,
     [](const V2eModelTables& t, const QuirkInput& in) { return AnyBelow(t.setupPause, in); }},
    {QUIRK_NO_CABINET_MODELS_QUERY,
     [](const V2eModelTables& t, const QuirkInput& in) { return AnyBelow(t.noCabinetModelsQuery, in); }},
    {QUIRK_CLEAR_BATTERY_RATING_ITEM,
     [](const V2eModelTables& t, const QuirkInput& in) { return Below(t.clearBatteryRatingItem, in); }},
    {QUIRK_EMPTY_TEST_REPLY_OK,
     [](const V2eModelTables& t, const QuirkInput& in) {
         return in.firmwareAvailable && AnyMatches(t.emptyTestReplyOk, in);
     }},
    {QUIRK_FULL_CONDITION_REQUIRED,
     [](const V2eModelTables& t, const QuirkInput& in) { return InList(t.fullConditionRequired, in.model); }},
    {QUIRK_OUTLET_ON_DELAY_MIN | QUIRK_OUTLET_ON_DELAY_MIN_B,
     [](const V2eModelTables& t, const QuirkInput& in) { return Matches(t.outletOnDelayMinBoth, in); }},
    {QUIRK_OUTLET_ON_DELAY_MIN,
     [](const V2eModelTables& t, const QuirkInput& in) { return Matches(t.outletOnDelayMin, in); }},
    {QUIRK_FREQ_FOLLOWUP_FIXED,
     [](const V2eModelTables& t, const QuirkInput& in) { return InList(t.freqFollowupFixed, in.model); }},
    {QUIRK_NO_STATUS_ITEM_12 | QUIRK_NO_FLAG_186,
     [](const V2eModelTables& t, const QuirkInput& in) { return AnyVersionInRange(t.noStatusItem12, in); }},
    {QUIRK_FREQ_TOLERANCE_FIXED,
     [](const V2eModelTables& t, const QuirkInput& in) { return InList(t.freqToleranceFixed, in.model); }},
    {QUIRK_RUNTIME_AVAILABILITY_FOLLOWS,
     [](const V2eModelTables& t, const QuirkInput& in) { return InList(t.runtimeAvailabilityFollows, in.model); }},
    {QUIRK_RETRY_ONCE,
     [](const V2eModelTables& t, const QuirkInput& in) { return in.firmwareAvailable && AnyMatches(t.retryOnce, in); }},
    {QUIRK_BATTERY_DATE_2_FIXED,
     [](const V2eModelTables& t, const QuirkInput& in) { return in.firmwareAvailable && InPairs(t.batteryDate2Fixed, in); }},
    // The first list of the retry rule alone; this one asks for no firmware entry.
    {QUIRK_VERIFY_BATTERY_THRESHOLD,
     [](const V2eModelTables& t, const QuirkInput& in) { return !t.retryOnce.empty() && Matches(t.retryOnce.front(), in); }},
};

// The tables in use and the production ones are never destroyed: the
// start-up reading on a proxy thread may still read them while the process
// exits.
V2eModelTables& Active() {
    static system::Lifelong<V2eModelTables> tables{ProductionModelTables()};
    return *tables;
}

}  // namespace

const V2eModelTables& ProductionModelTables() {
    static const system::Lifelong<V2eModelTables> tables{MakeProductionTables()};
    return *tables;
}

const V2eModelTables& ModelTables() { return Active(); }

void SetModelTables(const V2eModelTables& tables) { Active() = tables; }

std::uint32_t DeriveQuirks(const V2eModelTables& tables, const QuirkInput& input) {
    return ApplyQuirkRules(kQuirkRules, tables, input);
}

bool V2eUps::compareListVersion(std::string text, int lo, int hi) { return CompareListVersion(text, lo, hi); }

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
