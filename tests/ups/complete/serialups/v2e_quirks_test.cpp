// The quirk rules of the v2e family, the list-version match and the
// production lists' shape.
#include "ups/complete/serialups/v2e_quirks.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "support/v2emodeltables.h"
#include "ups/complete/serialups/v2eups.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {
namespace {

// ---- compareListVersion ----

struct ListVersionCase {
    const char* text;
    // Both bounds are inclusive, and lo above hi is an empty range that matches nothing.
    int lo;
    int hi;
    bool expected;
};

// The part after "0.0." must be the plain decimal form of a number in the range, so "07", "+7", "7
// " and "-0" fail although a lenient parser would read them as numbers. The rows around 2147483647
// check that a longer number is refused instead of wrapping into the range, and the last row spans
// every int, which rules out an implementation that steps through the range.
TEST(V2eCompareListVersion, CaseTable) {
    const ListVersionCase cases[] = {
        {"0.0.7", 1, 11, true},
        {"0.0.07", 1, 11, false},
        {"0.0.12", 1, 11, false},
        {"10.0.5", 1, 11, false},
        {"0.0.", 1, 11, false},
        {"0.0.3", 1, 4, true},
        {"0.0.3", 5, 4, false},
        {"0.0.1", 1, 11, true},
        {"0.0.11", 1, 11, true},
        {"0.0.0", 1, 11, false},
        {"0.0.0", 0, 0, true},
        {"0.0.7x", 1, 11, false},
        {"0.0.7 ", 1, 11, false},
        {"0.0.+7", 1, 11, false},
        {"x0.0.7", 1, 11, false},
        {"0.0.0.7", 1, 11, false},
        {"0.0", 1, 11, false},
        {"", 1, 11, false},
        {"1.2.3", 1, 11, false},
        {"0.0.-3", -5, 5, true},
        {"0.0.-0", -1, 1, false},
        {"0.0.2147483647", 0, INT_MAX, true},
        {"0.0.2147483648", 0, INT_MAX, false},
        {"0.0.99999999999", 0, INT_MAX, false},
        {"0.0.7", INT_MIN, INT_MAX, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, V2eUps::compareListVersion(c.text, c.lo, c.hi))
            << "\"" << c.text << "\" " << c.lo << ".." << c.hi;
    }
}

// Writing out every number of the range and comparing it with the rest
// after the first four characters, as the match is defined.
bool ReferenceListVersion(const std::string& text, int lo, int hi) {
    if (text.find("0.0.") == std::string::npos) return false;
    // The rest is counted from the start of the text, not from where the prefix was found. The two
    // agree for every match: a prefix found later, as in "10.0.5", puts its last dot at index 4 or
    // beyond, so the rest (".5") holds a dot and equals no number. The search above also
    // guarantees the four characters that substr needs in order not to throw.
    const std::string rest = text.substr(4);
    // The counter is wider than int so that it can step past hi even when hi is INT_MAX; an int
    // would overflow and the loop would not end properly.
    for (long long n = lo; n <= hi; ++n) {
        if (std::to_string(n) == rest) return true;
    }
    return false;
}

// Compares the real match with the slow reference on 90 texts and 152 ranges each, small enough
// for the reference to write out. Starting hi at lo - 1 includes an empty range for every lo, and
// the bounds run from negative through one-digit to two-digit numbers, where a comparison by text
// instead of by value would go wrong.
TEST(V2eCompareListVersion, AgreesWithWritingOutTheRange) {
    const char* prefixes[] = {"0.0.", "10.0.", "0.0.0.", "00.0.", "a0.0.", ""};
    const char* rests[] = {"", "0", "1", "4", "5", "9", "10", "11", "12", "01", "-1", "-0", "3a", ".", "0.0."};
    for (const char* prefix : prefixes) {
        for (const char* rest : rests) {
            const std::string text = std::string(prefix) + rest;
            for (int lo = -2; lo <= 13; ++lo) {
                for (int hi = lo - 1; hi <= 13; ++hi) {
                    ASSERT_EQ(ReferenceListVersion(text, lo, hi), V2eUps::compareListVersion(text, lo, hi))
                        << "\"" << text << "\" " << lo << ".." << hi;
                }
            }
        }
    }
}

// ---- DeriveQuirks with fixture rows ----

std::uint32_t V(int a, int b, int c, int d) {
    return std::uint32_t(a) << 24 | std::uint32_t(b) << 16 | std::uint32_t(c) << 8 | std::uint32_t(d);
}

// Invented names, kept distinct from row to row so that a case reaches exactly one rule. The
// exceptions are deliberate: "MULTI" stands in three lists to show that rules add up, and "BOTH"
// in rows with different thresholds. The rows are filled by position, so they depend on the order
// of the fields in the table types.
V2eModelTables Fixture() {
    V2eModelTables t;
    t.overloadFromLoad = {{{"OL3a", "OL3b", "OL3c"}, {"f1", "f2"}}, {{"OL2a", "OL2b"}, {"f3"}}};
    // "BOTH" stands in the first and the last list of the bit.
    t.setupPause = {{{"SP1", "BOTH"}, V(1, 2, 0, 0)},
                    {{"SP2"}, V(1, 3, 0, 0)},
                    {{"SP3"}, V(1, 4, 0, 0)},
                    {{"SP4"}, V(1, 5, 0, 0)},
                    {{"SP5", "BOTH"}, V(3, 6, 0, 0)}};
    t.noCabinetModelsQuery = {{{"NC1", "BOTH"}, V(1, 2, 0, 0)},
                              {{"NC2"}, V(1, 3, 0, 0)},
                              {{"NC3"}, V(1, 4, 0, 0)},
                              {{"NC4", "BOTH"}, V(3, 6, 0, 0)}};
    t.clearBatteryRatingItem = {{"CB"}, V(1, 8, 0, 0)};
    t.emptyTestReplyOk = {{{"A"}, {"fa1", "fa2"}}, {{"B"}, {"fb1", "fb2"}}};
    t.fullConditionRequired = {"FC", "MULTI"};
    // The name is repeated on purpose, as the first name of the production list is; a duplicate
    // must neither cancel the match nor change its result.
    t.outletOnDelayMinBoth = {{"OB1", "OB1", "OB1", "OB2"}, {"fo1", "fo2"}};
    t.outletOnDelayMin = {{"OM"}, {"fm1"}};
    t.freqFollowupFixed = {"FF", "MULTI"};
    // Names with the inclusive range of the last number in a "0.0.n" firmware text: 1 to 11 for
    // the first row, 1 to 4 for the second. A firmware text of just "0.0" counts for either row
    // without regard to the range.
    t.noStatusItem12 = {{{"N8"}, 1, 11}, {{"N16"}, 1, 4}};
    t.freqToleranceFixed = {"FT"};
    t.runtimeAvailabilityFollows = {"RA", "MULTI"};
    // The first row feeds two quirks. A match of model and firmware sets the battery threshold
    // check even while the firmware is marked unavailable, but the single retry needs it
    // available. The rows for C and D give the retry only.
    t.retryOnce = {{{"R3a", "R3b", "R3c"}, {"fr1", "fr2"}}, {{"C"}, {"fc1"}}, {{"D"}, {"fd1"}}};
    t.batteryDate2Fixed = {{"P1", "fp1"}, {"P2", "fp2"}};
    return t;
}

struct QuirkCase {
    const char* what;
    const char* model;
    // Text and number are separate inputs and need not agree in a case: the text is looked up in
    // the firmware lists, while the number is what the threshold rules compare. A number of 0
    // switches the threshold rules off, though it is below every threshold, as the "1a" row shows.
    const char* firmwareText;
    // Not every rule heeds this. Without it the empty test reply, the single retry and the battery
    // date pair do not apply, whereas the overload and outlet delay rules match on the text alone.
    // The rows with false pin down that difference.
    bool firmwareAvailable;
    std::uint32_t firmwareNumber;
    // The whole mask, compared for equality, so a bit set by an unrelated rule fails the case just
    // as a missing one does.
    std::uint32_t expected;
};

// Thresholds are exclusive, and every row that holds the model is consulted, not just the first.
// "BOTH" at 1.2 has reached the first row's 1.2 but is still below the last row's 3.6, so both
// threshold quirks are set; at 3.6 neither is. The word "KD" is searched anywhere in the model
// with case respected, while the lists compare whole names, so "SP1KD" gets the word's quirk and
// nothing from the SP1 row.
TEST(V2eDeriveQuirks, CaseTable) {
    // One list sets both of these bits, so they are expected together in each of its cases.
    const std::uint32_t kStatus = QUIRK_NO_STATUS_ITEM_12 | QUIRK_NO_FLAG_186;
    // The first outlet list sets both bits, the second only QUIRK_OUTLET_ON_DELAY_MIN. Firmware of
    // one list does not count for a model of the other: "OB1" with "fm1" gives nothing.
    const std::uint32_t kOutletBoth = QUIRK_OUTLET_ON_DELAY_MIN | QUIRK_OUTLET_ON_DELAY_MIN_B;
    const QuirkCase cases[] = {
        {"no list", "ZZ", "1.0", true, V(1, 0, 0, 0), 0},
        // 0x1
        {"3-name list, its firmware", "OL3b", "f2", true, V(1, 0, 0, 0), QUIRK_OVERLOAD_FROM_LOAD},
        {"3-name list, firmware of the other", "OL3b", "f3", true, 0, 0},
        {"2-name list, its firmware", "OL2b", "f3", false, 0, QUIRK_OVERLOAD_FROM_LOAD},
        {"2-name list, other firmware", "OL2a", "f1", true, 0, 0},
        // 0x2
        {"KD at the start", "KD1000", "x", true, 0, QUIRK_RUNTIME_ZERO_CONFIRM},
        {"KD in the middle", "ABKD10", "x", true, 0, QUIRK_RUNTIME_ZERO_CONFIRM},
        {"kd lower case", "abkd10", "x", true, 0, 0},
        {"K and D apart", "K-D", "x", true, 0, 0},
        // 0x4 thresholds
        {"first list, below", "SP1", "1.1", true, V(1, 1, 0, 0), QUIRK_SETUP_PAUSE},
        {"first list, reached", "SP1", "1.2", true, V(1, 2, 0, 0), 0},
        {"first list, just below", "SP1", "1.1.255.255", true, V(1, 1, 255, 255), QUIRK_SETUP_PAUSE},
        {"reached in the first, below a later one", "BOTH", "1.2", true, V(1, 2, 0, 0),
         QUIRK_SETUP_PAUSE | QUIRK_NO_CABINET_MODELS_QUERY},
        {"reached in both lists", "BOTH", "3.6", true, V(3, 6, 0, 0), 0},
        {"fourth list, below", "SP4", "1.4.9", true, V(1, 4, 9, 0), QUIRK_SETUP_PAUSE},
        {"fifth list, below", "SP5", "3.5", true, V(3, 5, 0, 0), QUIRK_SETUP_PAUSE},
        {"firmware number 0", "SP1", "1a", true, 0, 0},
        {"model of no list", "ZZ", "1.0", true, V(1, 0, 0, 0), 0},
        // 0x8
        {"cabinet list 4, below", "NC4", "3.5", true, V(3, 5, 0, 0), QUIRK_NO_CABINET_MODELS_QUERY},
        {"cabinet list 2, reached", "NC2", "1.3", true, V(1, 3, 0, 0), 0},
        {"cabinet list, firmware 0", "NC1", "", false, 0, 0},
        // 0x10
        {"battery item, below", "CB", "1.7", true, V(1, 7, 0, 0), QUIRK_CLEAR_BATTERY_RATING_ITEM},
        {"battery item, reached", "CB", "1.8", true, V(1, 8, 0, 0), 0},
        {"battery item, firmware 0", "CB", "abc", true, 0, 0},
        // 0x20
        {"name A, its firmware", "A", "fa2", true, 0, QUIRK_EMPTY_TEST_REPLY_OK},
        {"name A, firmware unavailable", "A", "fa2", false, 0, 0},
        {"name A, firmware of B", "A", "fb1", true, 0, 0},
        {"name B, its firmware", "B", "fb1", true, 0, QUIRK_EMPTY_TEST_REPLY_OK},
        // 0x40, 0x200, 0x400, 0x2000
        {"full condition", "FC", "", false, 0, QUIRK_FULL_CONDITION_REQUIRED},
        {"frequency follow-up", "FF", "", false, 0, QUIRK_FREQ_FOLLOWUP_FIXED},
        {"frequency tolerance", "FT", "", false, 0, QUIRK_FREQ_TOLERANCE_FIXED},
        {"runtime availability", "RA", "", false, 0, QUIRK_RUNTIME_AVAILABILITY_FOLLOWS},
        {"model lists only whole texts", "FC2", "", false, 0, 0},
        {"one model in several lists", "MULTI", "", false, 0,
         QUIRK_FULL_CONDITION_REQUIRED | QUIRK_FREQ_FOLLOWUP_FIXED | QUIRK_RUNTIME_AVAILABILITY_FOLLOWS},
        // 0x80, 0x100
        {"repeated name, its firmware", "OB1", "fo2", true, 0, kOutletBoth},
        {"other name, its firmware", "OB2", "fo1", false, 0, kOutletBoth},
        {"repeated name, firmware of the other", "OB1", "fm1", true, 0, 0},
        {"16-name list, its firmware", "OM", "fm1", true, 0, QUIRK_OUTLET_ON_DELAY_MIN},
        {"16-name list, firmware of the other", "OM", "fo1", true, 0, 0},
        // 0x800, 0x1000
        {"8-name list, 0.0", "N8", "0.0", true, 0, kStatus},
        {"8-name list, 0.0.5", "N8", "0.0.5", true, 0, kStatus},
        {"8-name list, 0.0.11", "N8", "0.0.11", true, 0, kStatus},
        {"8-name list, 0.0.12", "N8", "0.0.12", true, 0, 0},
        {"8-name list, 0.0.05", "N8", "0.0.05", true, 0, 0},
        {"16-name list, 0.0.4", "N16", "0.0.4", true, 0, kStatus},
        {"16-name list, 0.0.5", "N16", "0.0.5", true, 0, 0},
        {"16-name list, 0.0", "N16", "0.0", true, 0, kStatus},
        {"no list, 0.0", "ZZ", "0.0", true, 0, 0},
        {"no list, 0.0.3", "ZZ", "0.0.3", true, 0, 0},
        // 0x4000, 0x8000
        {"3-name retry list", "R3b", "fr2", true, 0, QUIRK_RETRY_ONCE | QUIRK_VERIFY_BATTERY_THRESHOLD},
        {"3-name retry list, firmware unavailable", "R3b", "fr2", false, 0, QUIRK_VERIFY_BATTERY_THRESHOLD},
        {"3-name retry list, other firmware", "R3a", "fc1", true, 0, 0},
        {"name C", "C", "fc1", true, 0, QUIRK_RETRY_ONCE},
        {"name C, firmware unavailable", "C", "fc1", false, 0, 0},
        {"name D", "D", "fd1", true, 0, QUIRK_RETRY_ONCE},
        {"name C, firmware of D", "C", "fd1", true, 0, 0},
        // 0x10000
        {"pair", "P2", "fp2", true, 0, QUIRK_BATTERY_DATE_2_FIXED},
        {"pair, firmware unavailable", "P2", "fp2", false, 0, 0},
        {"crossed pair", "P1", "fp2", true, 0, 0},
        // independent rules together
        {"KD in a name of no list", "SP1KD", "1.0", true, V(1, 0, 0, 0), QUIRK_RUNTIME_ZERO_CONFIRM},
    };
    const V2eModelTables tables = Fixture();
    for (const auto& c : cases) {
        // A fresh input for each case, so that no field carries over from the one before.
        QuirkInput in;
        in.model = c.model;
        in.firmwareText = c.firmwareText;
        in.firmwareAvailable = c.firmwareAvailable;
        in.firmwareNumber = c.firmwareNumber;
        EXPECT_EQ(c.expected, DeriveQuirks(tables, in)) << c.what;
    }
}

// The word search is built into the function, while the other rules need table rows. The input is
// picked to tempt them: "0.0" is the text the status item rule accepts without a range check, and
// 1 is a nonzero number that gets past the exemption for 0. An empty row must still match no
// model.
TEST(V2eDeriveQuirks, EmptyTablesGiveOnlyTheSeriesWord) {
    QuirkInput in;
    in.model = "XKDX";
    in.firmwareText = "0.0";
    in.firmwareAvailable = true;
    in.firmwareNumber = 1;
    EXPECT_EQ(QUIRK_RUNTIME_ZERO_CONFIRM, DeriveQuirks(V2eModelTables(), in));
}

// ---- production rows ----

struct SizeCase {
    const char* list;
    std::size_t size;
    std::size_t expected;
};

TEST(V2eProductionModelTables, SizesAndThresholds) {
    const V2eModelTables& t = ProductionModelTables();
    // These checks must stay ahead of the size table and must be ASSERTs: the rows below index
    // into the lists, and a shorter list would be read past its end before a size could be
    // compared.
    ASSERT_EQ(2u, t.overloadFromLoad.size());
    ASSERT_EQ(5u, t.setupPause.size());
    ASSERT_EQ(4u, t.noCabinetModelsQuery.size());
    ASSERT_EQ(2u, t.emptyTestReplyOk.size());
    ASSERT_EQ(2u, t.noStatusItem12.size());
    ASSERT_EQ(3u, t.retryOnce.size());
    const SizeCase sizes[] = {
        {"send interval", t.sendIntervalModels.size(), 4},
        {"serial field", t.serialFieldModels.size(), 17},
        {"TJ series", t.tjSeriesModels.size(), 8},
        {"NW series", t.nwSeriesModels.size(), 2},
        {"NQ series", t.nqSeriesModels.size(), 1},
        {"output voltage", t.outputVoltageModels.size(), 24},
        {"battery threshold pair", t.batteryThresholdPair.size(), 2},
        {"small cabinet", t.smallCabinetModels.size(), 13},
        {"large cabinet", t.largeCabinetModels.size(), 10},
        {"0x1 models 1", t.overloadFromLoad[0].models.size(), 3},
        {"0x1 firmwares 1", t.overloadFromLoad[0].firmwares.size(), 2},
        {"0x1 models 2", t.overloadFromLoad[1].models.size(), 2},
        {"0x1 firmwares 2", t.overloadFromLoad[1].firmwares.size(), 1},
        {"0x4 list 1", t.setupPause[0].models.size(), 5},
        {"0x4 list 2", t.setupPause[1].models.size(), 5},
        {"0x4 list 3", t.setupPause[2].models.size(), 3},
        {"0x4 list 4", t.setupPause[3].models.size(), 2},
        {"0x4 list 5", t.setupPause[4].models.size(), 8},
        {"0x8 list 1", t.noCabinetModelsQuery[0].models.size(), 5},
        {"0x8 list 2", t.noCabinetModelsQuery[1].models.size(), 2},
        {"0x8 list 3", t.noCabinetModelsQuery[2].models.size(), 3},
        {"0x8 list 4", t.noCabinetModelsQuery[3].models.size(), 1},
        {"0x10", t.clearBatteryRatingItem.models.size(), 5},
        {"0x20 name A", t.emptyTestReplyOk[0].models.size(), 1},
        {"0x20 firmwares A", t.emptyTestReplyOk[0].firmwares.size(), 2},
        {"0x20 name B", t.emptyTestReplyOk[1].models.size(), 1},
        {"0x20 firmwares B", t.emptyTestReplyOk[1].firmwares.size(), 2},
        {"0x40", t.fullConditionRequired.size(), 4},
        {"0x80|0x100 models", t.outletOnDelayMinBoth.models.size(), 45},
        {"0x80|0x100 firmwares", t.outletOnDelayMinBoth.firmwares.size(), 14},
        {"0x80 models", t.outletOnDelayMin.models.size(), 16},
        {"0x80 firmwares", t.outletOnDelayMin.firmwares.size(), 14},
        {"0x200", t.freqFollowupFixed.size(), 22},
        {"0x800 models 1", t.noStatusItem12[0].models.size(), 8},
        {"0x800 models 2", t.noStatusItem12[1].models.size(), 16},
        {"0x400", t.freqToleranceFixed.size(), 4},
        {"0x2000", t.runtimeAvailabilityFollows.size(), 11},
        {"0x4000 models 1", t.retryOnce[0].models.size(), 3},
        {"0x4000 firmwares 1", t.retryOnce[0].firmwares.size(), 2},
        {"0x4000 name C", t.retryOnce[1].models.size(), 1},
        {"0x4000 firmwares C", t.retryOnce[1].firmwares.size(), 4},
        {"0x4000 name D", t.retryOnce[2].models.size(), 1},
        {"0x4000 firmwares D", t.retryOnce[2].firmwares.size(), 4},
        {"0x10000 pairs", t.batteryDate2Fixed.size(), 22},
    };
    for (const auto& s : sizes) EXPECT_EQ(s.expected, s.size) << s.list;

    // A threshold belongs to the names at the same index, so the order of the rows matters and not
    // just the set of values; swapping two rows would move the limit to other models.
    const std::uint32_t setupPause[] = {V(1, 2, 0, 0), V(1, 3, 0, 0), V(1, 4, 0, 0), V(1, 5, 0, 0), V(3, 6, 0, 0)};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(setupPause[i], t.setupPause[i].threshold) << i;
    const std::uint32_t noCabinet[] = {V(1, 2, 0, 0), V(1, 3, 0, 0), V(1, 4, 0, 0), V(3, 6, 0, 0)};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(noCabinet[i], t.noCabinetModelsQuery[i].threshold) << i;
    EXPECT_EQ(V(1, 8, 0, 0), t.clearBatteryRatingItem.threshold);
    EXPECT_EQ(1, t.noStatusItem12[0].lo);
    EXPECT_EQ(11, t.noStatusItem12[0].hi);
    EXPECT_EQ(1, t.noStatusItem12[1].lo);
    EXPECT_EQ(4, t.noStatusItem12[1].hi);
}

// Returns pointers into the given tables, not copies, so the tables must outlive the result and a
// temporary must not be passed. The TJ series is left out because its names do contain a searched
// word, and the battery date pairs because they are not a NameList; the caller handles both
// itself. A list added to the tables has to be added here by hand, or the name check passes over
// it.
std::vector<const NameList*> ModelLists(const V2eModelTables& t) {
    std::vector<const NameList*> lists = {&t.sendIntervalModels, &t.serialFieldModels, &t.nwSeriesModels,
                                          &t.nqSeriesModels, &t.outputVoltageModels, &t.batteryThresholdPair,
                                          &t.smallCabinetModels, &t.largeCabinetModels,
                                          &t.clearBatteryRatingItem.models, &t.fullConditionRequired,
                                          &t.outletOnDelayMinBoth.models, &t.outletOnDelayMin.models,
                                          &t.freqFollowupFixed, &t.freqToleranceFixed,
                                          &t.runtimeAvailabilityFollows};
    for (const auto& l : t.overloadFromLoad) lists.push_back(&l.models);
    for (const auto& l : t.setupPause) lists.push_back(&l.models);
    for (const auto& l : t.noCabinetModelsQuery) lists.push_back(&l.models);
    for (const auto& l : t.emptyTestReplyOk) lists.push_back(&l.models);
    for (const auto& l : t.noStatusItem12) lists.push_back(&l.models);
    for (const auto& l : t.retryOnce) lists.push_back(&l.models);
    return lists;
}

// The placeholder rows must not trip the model-text searches by accident:
// only the TJ series carries one of the searched words.
TEST(V2eProductionModelTables, NamesAvoidTheSearchedWords) {
    const V2eModelTables& t = ProductionModelTables();
    // A name that held "KD", for example, would gain QUIRK_RUNTIME_ZERO_CONFIRM on top of its
    // list's own quirk and break the exact masks expected further down.
    const char* words[] = {"KD", "PFC", "SW", "JP", "TD", "TJ"};
    std::vector<std::string> names;
    for (const NameList* list : ModelLists(t)) names.insert(names.end(), list->begin(), list->end());
    for (const auto& pair : t.batteryDate2Fixed) names.push_back(pair.first);
    for (const auto& name : names) {
        // With a start position of 0, rfind gives 0 only when the name begins with the prefix, and
        // npos otherwise.
        EXPECT_EQ(0u, name.rfind("V2E-", 0)) << name;
        for (const char* word : words) EXPECT_EQ(std::string::npos, name.find(word)) << name;
    }
    for (const auto& name : t.tjSeriesModels) EXPECT_NE(std::string::npos, name.find("TJ")) << name;
}

TEST(V2eProductionModelTables, RepeatedNameChangesNothing) {
    const V2eModelTables& t = ProductionModelTables();
    const NameList& models = t.outletOnDelayMinBoth.models;
    std::size_t repeats = 0;
    // The first entry counts itself, so 3 means two extra copies, and the list's 45 entries hold
    // at most 43 different names. Removing the copies would change the sizes checked above but not
    // the derived quirks.
    for (const auto& name : models) repeats += name == models.front() ? 1 : 0;
    EXPECT_EQ(3u, repeats);

    QuirkInput in;
    in.model = models.front();
    // The last firmware is taken so that a lookup that stops early in the list would be noticed.
    in.firmwareText = t.outletOnDelayMinBoth.firmwares.back();
    in.firmwareAvailable = true;
    EXPECT_EQ(QUIRK_OUTLET_ON_DELAY_MIN | QUIRK_OUTLET_ON_DELAY_MIN_B, DeriveQuirks(t, in));
}

// One input is reused, so each step inherits what the step before left in it, and the steps cannot
// be reordered freely. The indexes 2, 1, 7 and 21 are the last entries of lists whose sizes are
// checked above. Since the masks must match exactly, the steps also show that the chosen name
// brings in no quirk from another list.
TEST(V2eProductionModelTables, RulesReachTheirRows) {
    const V2eModelTables& t = ProductionModelTables();
    QuirkInput in;
    in.firmwareAvailable = true;
    in.model = t.retryOnce[0].models[2];
    in.firmwareText = t.retryOnce[0].firmwares[1];
    EXPECT_EQ(QUIRK_RETRY_ONCE | QUIRK_VERIFY_BATTERY_THRESHOLD, DeriveQuirks(t, in));
    in.model = t.noStatusItem12[0].models[7];
    // 11 is the upper end of the first row's range and lies outside the second row's 1 to 4, so
    // only the first row can give this result.
    in.firmwareText = "0.0.11";
    EXPECT_EQ(QUIRK_NO_STATUS_ITEM_12 | QUIRK_NO_FLAG_186, DeriveQuirks(t, in));
    in.model = t.setupPause[4].models[0];
    in.firmwareText = "3.5";
    // 3.5 is past the thresholds of the first four rows and below only the fifth's 3.6. The fourth
    // cabinet row has the same 3.6 limit, so the single expected bit also shows that this name is
    // not in it.
    in.firmwareNumber = V(3, 5, 0, 0);
    EXPECT_EQ(QUIRK_SETUP_PAUSE, DeriveQuirks(t, in));
    in.model = t.batteryDate2Fixed[21].first;
    in.firmwareText = t.batteryDate2Fixed[21].second;
    // Set back to 0 so that no threshold rule can act on the number left from the step before.
    in.firmwareNumber = 0;
    EXPECT_EQ(QUIRK_BATTERY_DATE_2_FIXED, DeriveQuirks(t, in));
}

// ---- the lists in force ----

TEST(V2eModelTablesInForce, ScopedFixtureReplacesAndRestores) {
    // Stops at once if another fixture is already in force, since the checks after the scope would
    // then prove nothing.
    ASSERT_EQ(ProductionModelTables().serialFieldModels, ModelTables().serialFieldModels);
    {
        V2eModelTables fixture;
        fixture.serialFieldModels = {"FIXTURE"};
        // The replacement lasts until the closing brace. The fixture is declared first and is
        // therefore destroyed after the scope has put the old lists back.
        test::ScopedModelTables scope(fixture);
        EXPECT_EQ(NameList{"FIXTURE"}, ModelTables().serialFieldModels);
        // The whole set of tables is swapped: a list the fixture leaves out reads as empty and
        // does not fall back to the production names.
        EXPECT_TRUE(ModelTables().tjSeriesModels.empty());
    }
    EXPECT_EQ(ProductionModelTables().serialFieldModels, ModelTables().serialFieldModels);
    // A list the fixture never filled is compared too, so that restoring only the changed list
    // would not be enough.
    EXPECT_EQ(ProductionModelTables().batteryDate2Fixed, ModelTables().batteryDate2Fixed);
}

TEST(V2eInList, WholeTextCaseSensitive) {
    const NameList list = {"AB", "CD"};
    EXPECT_TRUE(InList(list, "CD"));
    EXPECT_FALSE(InList(list, "cd"));
    EXPECT_FALSE(InList(list, "C"));
    EXPECT_FALSE(InList(list, "ABC"));
    // An empty text, such as a model that was not read, is not found in an empty list.
    EXPECT_FALSE(InList(NameList(), ""));
}

}  // namespace
}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
