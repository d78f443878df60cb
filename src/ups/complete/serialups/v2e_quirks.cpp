#include "ups/complete/serialups/v2e_quirks.h"

#include <cstddef>
#include <limits>

#include "ups/complete/serialups/v2eups.h"
#include "ups/protocol/firmwareversion.h"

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
NameList Series(const char* code, int count) {
    NameList names;
    for (int n = 1; n <= count; ++n) {
        names.push_back(std::string("V2E-") + code + "-" + (n < 10 ? "0" : "") + std::to_string(n));
    }
    return names;
}

// count firmware texts of one list: "9.9.<list>.1" and up.
NameList Firmwares(int list, int count) {
    NameList texts;
    for (int n = 1; n <= count; ++n) {
        texts.push_back("9.9." + std::to_string(list) + "." + std::to_string(n));
    }
    return texts;
}

// The same list with its first name stated twice more (the list keeps one
// name three times; the repetition changes no match).
NameList WithFirstRepeated(NameList names) {
    const std::string first = names.front();
    names.push_back(first);
    names.push_back(first);
    return names;
}

std::uint32_t Version(int a, int b, int c, int d) { return protocol::FirmwareVersion(a, b, c, d).packed; }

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

bool Matches(const ModelFirmwareList& list, const QuirkInput& in) {
    return InList(list.models, in.model) && InList(list.firmwares, in.firmwareText);
}

bool AnyMatches(const std::vector<ModelFirmwareList>& lists, const QuirkInput& in) {
    for (const auto& list : lists) {
        if (Matches(list, in)) return true;
    }
    return false;
}

// A firmware number of 0 (not numeric or absent) is below no threshold.
bool Below(const ThresholdList& list, const QuirkInput& in) {
    return in.firmwareNumber != 0 && in.firmwareNumber < list.threshold && InList(list.models, in.model);
}

// A list that holds the model but whose threshold is reached does not end
// the search: a later list of the same bit can still hold it.
bool AnyBelow(const std::vector<ThresholdList>& lists, const QuirkInput& in) {
    for (const auto& list : lists) {
        if (Below(list, in)) return true;
    }
    return false;
}

bool AnyVersionInRange(const std::vector<ModelListVersionRange>& lists, const QuirkInput& in) {
    for (const auto& list : lists) {
        if (InList(list.models, in.model) &&
            (in.firmwareText == "0.0" || V2eUps::compareListVersion(in.firmwareText, list.lo, list.hi))) {
            return true;
        }
    }
    return false;
}

bool InPairs(const std::vector<std::pair<std::string, std::string>>& pairs, const QuirkInput& in) {
    for (const auto& pair : pairs) {
        if (pair.first == in.model && pair.second == in.firmwareText) return true;
    }
    return false;
}

// One row per rule: the bits it or-s in and when it holds. The rules are
// independent; every row is tried.
struct QuirkRule {
    std::uint32_t bits;
    bool (*holds)(const V2eModelTables&, const QuirkInput&);
};

const QuirkRule kQuirkRules[] = {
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

V2eModelTables& Active() {
    static V2eModelTables tables = ProductionModelTables();
    return tables;
}

// The canonical decimal form of a number: "0", or an optional '-' and
// digits without a leading zero ("-0" is not one). value gets the number;
// false also when it does not fit an int.
bool ParseCanonicalInt(const std::string& text, long long& value) {
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) i = 1;
    const std::size_t digits = text.size() - i;
    if (digits == 0 || digits > 10) return false;
    if (text[i] == '0' && (digits > 1 || negative)) return false;
    long long v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + (text[i] - '0');
    }
    value = negative ? -v : v;
    return value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max();
}

}  // namespace

const V2eModelTables& ProductionModelTables() {
    static const V2eModelTables tables = MakeProductionTables();
    return tables;
}

const V2eModelTables& ModelTables() { return Active(); }

void SetModelTables(const V2eModelTables& tables) { Active() = tables; }

bool InList(const NameList& list, const std::string& name) {
    for (const auto& n : list) {
        if (n == name) return true;
    }
    return false;
}

std::uint32_t DeriveQuirks(const V2eModelTables& tables, const QuirkInput& input) {
    std::uint32_t quirks = 0;
    for (const auto& rule : kQuirkRules) {
        if (rule.holds(tables, input)) quirks |= rule.bits;
    }
    return quirks;
}

// The text must hold "0.0."; what follows its first four characters must be
// the decimal form of a number from lo to hi. Only a text that begins with
// "0.0." can pass: wherever else "0.0." stands, the rest holds a point.
// Checking the rest's form and value once gives what writing out every
// number of the range and comparing would, without walking a wide range.
bool V2eUps::compareListVersion(std::string text, int lo, int hi) {
    if (text.find("0.0.") == std::string::npos) return false;
    long long value = 0;
    if (!ParseCanonicalInt(text.substr(4), value)) return false;
    return lo <= value && value <= hi;
}

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
