// The v2eODM quirk word: the rules Q1 to Q15 over fixture rows, the version
// rule of Q11, the placeholder rows of the production lists, and the quirk
// word and list choices of a start-up reading.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/v2emodeltables.h"
#include "ups/complete/serialups/v2eODM_quirks.h"
#include "ups/complete/serialups/v2eODMups.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {
namespace {

using U = V2eODMUps;

std::uint32_t V(int a, int b)
{
    return PackedVersion(a, b, 0, 0);
}

// One row per list, each with a name of its own.
V2eODMModelTables Fixture()
{
    // The names are made up so that each case below can aim at one rule. The part before the dash
    // still matters, because the rule for KD looks for that word in the model.
    V2eODMModelTables t;
    t.serialAsFirmwareModels = {"KD-SF"};
    // The same name as in the second overload row. Membership in this list adds no bit: the KD-OLB
    // cases expect nothing beyond the overload bit and the KD bit.
    t.batteryThresholdModels = {"KD-OLB"};
    t.cabinetGroupA = {"KVZ-CA"};
    t.cabinetGroupB = {"KVZ-CB"};
    t.cabinetGroupC = {"KVZ-CC"};
    // Models and firmwares belong together row by row: KD-OLB with F2 matches, KD-OLB with F1 does
    // not, although F1 stands in the other row.
    t.overloadFromLoad = {{{"KD-OLA"}, {"F1"}}, {{"KD-OLB"}, {"F2"}}};
    // Each group has a threshold of its own, and a model matches while its version is strictly
    // below it.
    t.setupPause = {{{"TD-SP1"}, V(1, 2)}, {{"TD-SP2"}, V(1, 3)}, {{"TD-SP3"}, V(1, 4)},
                    {{"TD-SP4"}, V(1, 5)}, {{"TD-SP5"}, V(3, 6)}};
    t.tdFirmwareMark = {{{"TD-FM1"}, V(1, 2)}, {{"TD-FM2"}, V(1, 3)}, {{"TD-FM3"}, V(1, 4)}, {{"TD-FM4"}, V(3, 6)}};
    t.clearBatteryRatingItem = {{"TD-CB"}, V(1, 8)};
    t.emptyTestReplyOk = {{{"TD-ET1"}, {"E1", "E2"}}, {{"TD-ET2"}, {"E3", "E4"}}};
    t.fullConditionRequired = {"KV-FC"};
    // A match here sets two bits, QUIRK_OUTLET_ON_DELAY_MIN and its B companion; the list after it
    // sets only the first.
    t.outletOnDelayMinBoth = {{"KV-OD8"}, {"O8"}};
    t.outletOnDelayMin = {{"KV-OD9"}, {"O9"}};
    t.clearFollowupFlag2 = {"KVZ-FF"};
    // Each row gives its models and the lowest and highest last number of the version, both
    // included: 1 to 11 for KVZ-NA, 1 to 4 for KVZ-NB.
    t.noStatusItem12 = {{{"KVZ-NA"}, 1, 11}, {{"KVZ-NB"}, 1, 4}};
    t.clearToleranceFlag2 = {"KVZ-FT"};
    t.vnModelMark = {"VN-MK"};
    // The first row has a second effect: its models also get QUIRK_VERIFY_BATTERY_THRESHOLD, with
    // or without a firmware entry. The other two rows only set the retry bit.
    t.retryOnce = {{{"KD-RA"}, {"R1", "R2"}}, {{"KD-RC"}, {"R3"}}, {{"KD-RD"}, {"R4"}}};
    return t;
}

struct QuirkCase {
    const char* model;
    const char* firmware;
    // False means the proxy has no firmware entry; rules that compare the firmware text then stay
    // off even if the text would match.
    bool firmwareAvailable;
    std::uint32_t number;
    // The whole expected word, so a bit set by mistake fails the case just as a missing one does.
    std::uint32_t bits;
};

TEST(V2eODMQuirks, RulesQ1ToQ15)
{
    // The word may stand anywhere in the model and its case counts: XKDX gets the bit, kd does
    // not. Every expectation for a KD model therefore includes it.
    const std::uint32_t KD = U::QUIRK_RUNTIME_ZERO_FILTER;  // every KD model has Q2
    // The rows sit on the edges of the rules. For TD-SP1 with threshold 1.2, version 1.1 sets the
    // bit and 1.2 does not, while a version of 0 counts as unknown rather than low. For KVZ-NA the
    // text 0.0.11 is the last match; 0.0.12 and 0.0.0 are out of range, 0.0.011 fails on its
    // leading zero, and plain 0.0 matches with no number at all.
    const QuirkCase cases[] = {
        // Q1
        {"KD-OLA", "F1", true, 0, U::QUIRK_OVERLOAD_FROM_LOAD | KD},
        {"KD-OLB", "F2", true, 0, U::QUIRK_OVERLOAD_FROM_LOAD | KD},
        {"KD-OLB", "F1", true, 0, KD},
        // Q2 needs only the word
        {"XKDX", "", false, 0, KD},
        {"kd", "", false, 0, 0},
        // Q3: each group below its own threshold, a version of 0 below none
        {"TD-SP1", "", true, V(1, 1), U::QUIRK_SETUP_PAUSE},
        {"TD-SP1", "", true, V(1, 2), 0},
        {"TD-SP2", "", true, V(1, 2), U::QUIRK_SETUP_PAUSE},
        {"TD-SP3", "", true, V(1, 3), U::QUIRK_SETUP_PAUSE},
        {"TD-SP4", "", true, V(1, 4), U::QUIRK_SETUP_PAUSE},
        {"TD-SP5", "", true, V(3, 5), U::QUIRK_SETUP_PAUSE},
        {"TD-SP5", "", true, 0, 0},
        // Q4, Q5
        {"TD-FM1", "", true, V(1, 1), U::QUIRK_TD_FIRMWARE_MARK},
        {"TD-FM4", "", true, V(3, 5), U::QUIRK_TD_FIRMWARE_MARK},
        {"TD-FM4", "", true, V(3, 6), 0},
        {"TD-CB", "", true, V(1, 7), U::QUIRK_CLEAR_BATTERY_RATING_ITEM},
        {"TD-CB", "", true, V(1, 8), 0},
        // Q6: the model's own firmwares, only with a firmware entry
        {"TD-ET1", "E2", true, 0, U::QUIRK_EMPTY_TEST_REPLY_OK},
        {"TD-ET1", "E3", true, 0, 0},
        {"TD-ET2", "E3", false, 0, 0},
        // Q7 to Q10
        {"KV-FC", "", false, 0, U::QUIRK_FULL_CONDITION_REQUIRED},
        {"KV-OD8", "O8", true, 0, U::QUIRK_OUTLET_ON_DELAY_MIN | U::QUIRK_OUTLET_ON_DELAY_MIN_B},
        {"KV-OD9", "O9", true, 0, U::QUIRK_OUTLET_ON_DELAY_MIN},
        {"KV-OD9", "O8", true, 0, 0},
        {"KVZ-FF", "", false, 0, U::QUIRK_CLEAR_FOLLOWUP_FLAG2},
        // Q11: "0.0" or "0.0.<n>"
        {"KVZ-NA", "0.0", true, 0, U::QUIRK_NO_STATUS_ITEM_12 | U::QUIRK_NO_FEATURE_FLAG_186},
        {"KVZ-NA", "0.0.1", true, 0, U::QUIRK_NO_STATUS_ITEM_12 | U::QUIRK_NO_FEATURE_FLAG_186},
        {"KVZ-NA", "0.0.11", true, 0, U::QUIRK_NO_STATUS_ITEM_12 | U::QUIRK_NO_FEATURE_FLAG_186},
        {"KVZ-NA", "0.0.12", true, 0, 0},
        {"KVZ-NA", "0.0.011", true, 0, 0},
        {"KVZ-NA", "0.0.0", true, 0, 0},
        {"KVZ-NB", "0.0.4", true, 0, U::QUIRK_NO_STATUS_ITEM_12 | U::QUIRK_NO_FEATURE_FLAG_186},
        {"KVZ-NB", "0.0.5", true, 0, 0},
        // Q12, Q13
        {"KVZ-FT", "", false, 0, U::QUIRK_CLEAR_TOLERANCE_FLAG2},
        {"VN-MK", "", false, 0, U::QUIRK_VN_MODEL_MARK},
        // Q14 with Q15 for the first row; Q15 without the firmware entry
        {"KD-RA", "R2", true, 0, U::QUIRK_RETRY_ONCE | U::QUIRK_VERIFY_BATTERY_THRESHOLD | KD},
        {"KD-RA", "R2", false, 0, U::QUIRK_VERIFY_BATTERY_THRESHOLD | KD},
        {"KD-RC", "R3", true, 0, U::QUIRK_RETRY_ONCE | KD},
        {"KD-RC", "R4", true, 0, KD},
        {"KD-RD", "R4", false, 0, KD},
        // No row
        {"ODM1500", "1.2", true, V(1, 1), 0},
    };
    const V2eODMModelTables tables = Fixture();
    for (const QuirkCase& c : cases) {
        QuirkInput input;
        input.model = c.model;
        input.firmwareText = c.firmware;
        input.firmwareAvailable = c.firmwareAvailable;
        input.firmwareNumber = c.number;
        EXPECT_EQ(DeriveODMQuirks(tables, input), c.bits) << c.model << " " << c.firmware;
    }
    // No rule sets a bit above 0x8000, whatever matches.
    QuirkInput all;
    // This model and firmware match the KD, retry and threshold rules at once, so the mask is
    // tried on a word with several bits in it. The mask removes the low sixteen bits, of which
    // 0x8000 is the highest.
    all.model = "KD-RA";
    all.firmwareText = "R1";
    all.firmwareAvailable = true;
    EXPECT_EQ(DeriveODMQuirks(tables, all) & ~0xFFFFu, 0u);
}

TEST(V2eODMQuirks, CompareListVersion)
{
    // Both ends of the range belong to it; here they are the same number, and in the next line the
    // upper end matches.
    EXPECT_TRUE(V2eODMUps::compareListVersion("0.0.3", 3, 3));
    EXPECT_TRUE(V2eODMUps::compareListVersion("0.0.11", 1, 11));
    // The range starts at 0, so the refusal is due to the missing number and not to a 0 read in
    // its place.
    EXPECT_FALSE(V2eODMUps::compareListVersion("0.0.", 0, 100));
    // The text has to begin with 0.0. and may not merely contain it.
    EXPECT_FALSE(V2eODMUps::compareListVersion("x0.0.3", 0, 100));
    // A range whose lower end is above its upper end holds no number.
    EXPECT_FALSE(V2eODMUps::compareListVersion("0.0.3", 4, 3));
    // A leading zero or a trailing letter makes the number invalid, although 3 lies well inside
    // the range.
    EXPECT_FALSE(V2eODMUps::compareListVersion("0.0.03", 0, 100));
    EXPECT_FALSE(V2eODMUps::compareListVersion("0.0.3x", 0, 100));
}

TEST(V2eODMQuirks, ProductionListsHoldPlaceholderRowsOfTheirCountsAndSeries)
{
    const V2eODMModelTables& t = ProductionODMModelTables();
    // Checks the length of a list and that each name begins with the word and a dash. The dash
    // keeps the series apart: a KVZ name put into a KV list fails, because its third character is
    // Z.
    const auto series = [](const NameList& list, const char* word, std::size_t count) {
        EXPECT_EQ(list.size(), count) << word;
        for (const std::string& name : list) {
            EXPECT_EQ(name.compare(0, std::string(word).size() + 1, std::string(word) + "-"), 0) << name;
        }
    };
    series(t.serialAsFirmwareModels, "KD", 17);
    series(t.cabinetGroupA, "KVZ", 13);
    series(t.cabinetGroupB, "KVZ", 17);
    series(t.cabinetGroupC, "KVZ", 10);
    series(t.fullConditionRequired, "KV", 4);
    series(t.outletOnDelayMinBoth.models, "KV", 48);
    EXPECT_EQ(t.outletOnDelayMinBoth.firmwares.size(), 14u);
    series(t.outletOnDelayMin.models, "KV", 16);
    series(t.clearFollowupFlag2, "KVZ", 22);
    series(t.noStatusItem12[0].models, "KVZ", 8);
    series(t.noStatusItem12[1].models, "KVZ", 16);
    series(t.clearToleranceFlag2, "KVZ", 4);
    series(t.vnModelMark, "VN", 11);
    series(t.clearBatteryRatingItem.models, "TD", 5);
    // The two lists must stay equal, so a model added to one has to be added to the other as well.
    EXPECT_EQ(t.batteryThresholdModels, t.overloadFromLoad[1].models);
    std::size_t setupPauseRows = 0;
    for (const ThresholdList& group : t.setupPause) {
        // The rows are spread over several threshold groups, so the total is taken over all of
        // them.
        setupPauseRows += group.models.size();
    }
    EXPECT_EQ(setupPauseRows, 23u);
    // An assertion that stops the test, because the lines below index the rows 0 to 2.
    ASSERT_EQ(t.retryOnce.size(), 3u);
    EXPECT_EQ(t.retryOnce[0].models.size(), 3u);
    EXPECT_EQ(t.retryOnce[0].firmwares.size(), 2u);
    // The two lists of four share three identifiers.
    std::size_t shared = 0;
    // Counts equal pairs, so the result is the number of shared identifiers as long as neither
    // list repeats one.
    for (const std::string& f : t.retryOnce[1].firmwares) {
        for (const std::string& g : t.retryOnce[2].firmwares) {
            shared += f == g ? 1 : 0;
        }
    }
    EXPECT_EQ(shared, 3u);
    // A model that matches no row gets no bit.
    QuirkInput none;
    none.model = "ODM1500";
    none.firmwareText = "1.2.3.4";
    none.firmwareAvailable = true;
    none.firmwareNumber = 0x01020304;
    EXPECT_EQ(DeriveODMQuirks(t, none), 0u);
}

}  // namespace
}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
