/*
 * Checks what the status decoders make of the UPS's replies: the tagged record, its condition and
 * outlet bytes, three-phase lists, extended commands and the protocol version. A record is framed
 * first and then read tag by tag; numbers land in fields, scaled by 1000 or turned into seconds,
 * flag bytes go to the condition and outlet decoders inside the record, and usable tags mark items
 * as available. Several tests feed one decoder more than once, as values, availability marks,
 * changed keys and the beeper count carry over by different rules.
 */
#include <climits>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ups/protocol/v2e_status.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2e {
namespace {

using Item = StatusResponser::AvaliableItem;

std::string Bytes(std::initializer_list<unsigned char> bytes)
{
    // Built from a pair of iterators, so a 0x00 byte stays part of the string; taken as a C string
    // the text would end there.
    return std::string(bytes.begin(), bytes.end());
}

std::set<unsigned int> AvailableItems(const StatusResponser& status)
{
    std::set<unsigned int> items;
    // Ids up to 60 are asked, past the highest one expected here, 49, so a stray mark just above
    // it shows up as well.
    for (unsigned int item = 0; item <= 60; ++item) {
        if (status.Available(static_cast<Item>(item))) {
            items.insert(item);
        }
    }
    return items;
}

std::set<unsigned int> Range(unsigned int first, unsigned int last)
{
    std::set<unsigned int> items;
    for (unsigned int item = first; item <= last; ++item) {
        items.insert(item);
    }
    return items;
}

// ---- requesters ----

TEST(V2eStatusRequesters, FixedTexts)
{
    EXPECT_EQ(StatusRequester()(), "D\r");
    EXPECT_EQ(InputVoltRequester()(), "DI\r");
    EXPECT_EQ(BypassVoltRequester()(), "DY\r");
    EXPECT_EQ(InputFrequencyRequester()(), "DF\r");
    EXPECT_EQ(BypassFrequencyRequester()(), "DG\r");
    EXPECT_EQ(BypassCurrentRequester()(), "DN\r");
    EXPECT_FALSE(!StatusRequester());
}

// ---- the record: numbers ----

TEST(V2eStatusRecord, DecodesTaggedNumbers)
{
    StatusResponser status;
    ASSERT_TRUE(status("#I229.5O230R30\r"));
    EXPECT_FALSE(!status);
    // 229.5 becomes 229500 thousandths, but the 30 minutes of R become 30 * 60 = 1800 seconds.
    EXPECT_EQ(status.inputVoltage, 229500);
    EXPECT_EQ(status.outputVoltage, 230000);
    EXPECT_EQ(status.runtime, 1800);
    EXPECT_EQ(AvailableItems(status), (std::set<unsigned int>{0, 1, 10}));

    StatusResponser all;
    ASSERT_TRUE(all("#I1O2Y3L4B5V6T7F8H9G10R1.5C0.01Q11N12J13E14\r"));
    // The fields stand in the order of their tags in the reply, which carry 1 to 14 with R and C
    // left out, so two swapped fields would show.
    const std::vector<int> values = {all.inputVoltage, all.outputVoltage, all.bypassVoltage,
        all.load, all.capacity, all.batteryVoltage, all.temperature, all.inputFrequency,
        all.outputFrequency, all.bypassFrequency, all.outputCurrent, all.bypassCurrent,
        all.valueJ, all.valueE};
    const std::vector<int> expected = {1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000,
        10000, 11000, 12000, 13000, 14000};
    EXPECT_EQ(values, expected);
    EXPECT_EQ(all.runtime, 90);
    EXPECT_EQ(all.auxTime, 0);  // 0.6 s truncated
    EXPECT_EQ(AvailableItems(all), Range(0, 15));
}

TEST(V2eStatusRecord, SkipsTagsItCannotUse)
{
    struct Case {
        std::string reply;
        int code;  // 0: accepted
        std::set<unsigned int> items;
    };
    // A tag that cannot be used does not spoil the record, which is refused when no usable item is
    // left. I9999999 would scale to 9999999000, above 2147483647, whereas R2147483.647 scales to
    // exactly that limit and is taken.
    const std::vector<Case> cases = {
        // "-" ends the number text and is no tag: nothing is carried.
        {"#T-5.0\r", RESP_ERR_NO_AVAILABLE_ITEM, {}},
        {"#I\r", RESP_ERR_NO_AVAILABLE_ITEM, {}},
        {"#XYZ\r", RESP_ERR_NO_AVAILABLE_ITEM, {}},
        {"#K12M3U4X5\r", RESP_ERR_NO_AVAILABLE_ITEM, {}},
        {"#i12O1\r", 0, {1}},  // lower case is no tag
        {"#O1I9999999\r", 0, {1}},  // times 1000 does not fit an int
        {"#O1R2147483.647\r", 0, {1, 10}},
        {"#O1R2147484\r", 0, {1}},
        {"#O1P0\r", 0, {1}},
        {"", RESP_ERR_EMPTY, {}},
        {"#\r", RESP_ERR_FORMAT_ESSENTIAL, {}},
        {"#I1", RESP_ERR_FORMAT_ESSENTIAL, {}},
        {"xI1\r", RESP_ERR_FORMAT_ESSENTIAL, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("reply \"" + c.reply + "\"");
        StatusResponser status;
        EXPECT_EQ(status(c.reply), c.code == 0);
        EXPECT_EQ(status.ErrorCode(), c.code);
        EXPECT_EQ(AvailableItems(status), c.items);
    }
}

TEST(V2eStatusRecord, MinutesBecomeSecondsWithoutOverflow)
{
    struct Case {
        std::string reply;
        int runtime;
    };
    // Seconds are the scaled number times 60 over 1000. In the last row the product is 2147483647
    // * 60 = 128849018820, far beyond an int, though the result 128849018 fits, so multiplying in
    // int would overflow.
    const std::vector<Case> cases = {
        {"#R3\r", 180},
        {"#R0.5\r", 30},
        {"#R99999\r", 5999940},
        {"#R2147483.647\r", 128849018},  // the largest minute count that scales to an int
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("reply \"" + c.reply + "\"");
        StatusResponser status;
        ASSERT_TRUE(status(c.reply));
        EXPECT_EQ(status.runtime, c.runtime);
        StatusResponser aux;
        std::string reply = c.reply;
        // Index 1 is the tag after the #, so the same number now arrives under C and must give the
        // same seconds in auxTime.
        reply[1] = 'C';
        ASSERT_TRUE(aux(reply));
        EXPECT_EQ(aux.auxTime, c.runtime);
    }
}

TEST(V2eStatusRecord, HexModeReadsHexNumbers)
{
    StatusResponser status(true);
    ASSERT_TRUE(status("#Iff\r"));
    EXPECT_EQ(status.inputVoltage, 255000);
    StatusResponser decimal;
    ASSERT_TRUE(decimal("#Iff1O2\r"));  // "f" is then a tag that is skipped
    EXPECT_EQ(AvailableItems(decimal), (std::set<unsigned int>{1}));
}

TEST(V2eStatusRecord, ChangedItemKeys)
{
    struct Case {
        std::string reply;
        std::set<unsigned int> keys;
    };
    // A key is the whole part times 1000 plus the digits after the point read as an integer, not
    // as a fraction: 12.3 gives 12000 + 3 = 12003. The sum may use the full unsigned range, 1000 +
    // 4294966295 = 4294967295.
    const std::vector<Case> cases = {
        {"#P9P12.3\r", {9000, 12003}},
        {"#P11.2\r", {11002}},
        {"#P9P9\r", {9000}},
        {"#P4294967\r", {}},                   // times 1000 does not fit an int: skipped
        {"#P2147483.647\r", {2147483647U}},
        {"#P1.99999999999O1\r", {}},            // the part after the point does not fit
        {"#P1.4294966295O1\r", {4294967295U}},  // the largest key
        {"#P1.4294966296O1\r", {}},             // one more does not fit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("reply \"" + c.reply + "\"");
        StatusResponser status;
        // The result is not checked, because a row whose P is skipped and has no O1 beside it is
        // refused, while the others are accepted.
        status(c.reply);
        EXPECT_EQ(status.changedItems, c.keys);
        EXPECT_EQ(status.Available(StatusResponser::ITEM_CHANGED_ITEMS), !c.keys.empty());
    }

    // One decoder collects the keys of every record it decodes.
    StatusResponser status;
    ASSERT_TRUE(status("#P9\r"));
    ASSERT_TRUE(status("#O1\r"));
    // Decoding does not clear the set, so a caller who wants the keys of one record has to clear
    // it or use a new decoder.
    ASSERT_TRUE(status("#P3.1\r"));
    EXPECT_EQ(status.changedItems, (std::set<unsigned int>{3001, 9000}));
}

TEST(V2eStatusRecord, LaterRecordsKeepValuesButNotAvailability)
{
    StatusResponser status;
    ASSERT_TRUE(status("#I100O200\r"));
    ASSERT_TRUE(status("#O300O400\r"));
    // The second record does not name I, so the old voltage is still there while its mark is gone;
    // a reader has to ask Available before trusting a field to be current.
    EXPECT_EQ(status.inputVoltage, 100000);
    EXPECT_EQ(status.outputVoltage, 400000);  // the second of two
    EXPECT_EQ(AvailableItems(status), (std::set<unsigned int>{1}));
    EXPECT_FALSE(status("#-\r"));
    EXPECT_EQ(AvailableItems(status), (std::set<unsigned int>{1}));  // refusal keeps marks
}

// ---- the record: condition and outlet bytes ----

TEST(V2eStatusRecord, FlagByteRuns)
{
    struct Case {
        std::string reply;
        int code;
    };
    // After S or W at least one flag byte is required. Its absence refuses the whole record even
    // when O1 was usable, unlike a number tag without digits, which is skipped.
    const std::vector<Case> cases = {
        {"#S\r", RESP_ERR_NO_FLAG_BYTE},
        {"#O1S" + Bytes({0x40}) + "\r", RESP_ERR_NO_FLAG_BYTE},  // 0x40 ends the run at once
        {"#O1W\r", RESP_ERR_NO_FLAG_BYTE},
        {"#S" + Bytes({0x80, 0x40}) + "\r", 0},  // 0x40 is a tag that is skipped
        {"#S" + Bytes({0x80, 0x00, 0x00}) + "O1\r", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("reply \"" + c.reply + "\"");
        StatusResponser status;
        EXPECT_EQ(status(c.reply), c.code == 0);
        EXPECT_EQ(status.ErrorCode(), c.code);
    }
}

TEST(V2eStatusRecord, ConditionBytesAllAvailable)
{
    StatusResponser status;
    // 0x80 sets just the top bit, so five such bytes mark items 16 to 48 as available while the
    // flags stay false: being available says nothing of the value.
    ASSERT_TRUE(status("#S" + Bytes({0x80, 0x80, 0x80, 0x80, 0x80}) + "\r"));
    EXPECT_EQ(AvailableItems(status), Range(16, 48));
    const ConditionResponser& c = status.condition;
    EXPECT_FALSE(c.powerFailure || c.alarmBeeping || c.upsFault || c.flag2_0 || c.fullyCharged
        || c.batteryMissing || c.overload || c.outputOff || c.flag5_1);
    EXPECT_EQ(c.avrLevel, 0);
}

TEST(V2eStatusRecord, OutletBytes)
{
    StatusResponser status;
    // The position of a byte gives the outlet number, counted from 1, and its bit 0 the state:
    // 0x81 is on, 0x80 is off. Item 49 stands for the whole list.
    ASSERT_TRUE(status("#W" + Bytes({0x81, 0x80}) + "\r"));
    EXPECT_EQ(AvailableItems(status), (std::set<unsigned int>{49}));
    const OutletState& one = status.outlets.Outlet(1);
    const OutletState& two = status.outlets.Outlet(2);
    EXPECT_TRUE(one.State() && one.Available() && one.Valid());
    EXPECT_TRUE(!two.State() && two.Available() && two.Valid());
    // Addresses are compared because an unknown number must yield the shared NULL_OUTLET itself.
    // INT_MIN has no int below it, so a lookup that subtracts 1 before checking the range would
    // overflow.
    EXPECT_EQ(&status.outlets.Outlet(3), &OutletStateResponser::OutletStateImp::NULL_OUTLET);
    EXPECT_EQ(&status.outlets.Outlet(0), &OutletStateResponser::OutletStateImp::NULL_OUTLET);
    EXPECT_EQ(&status.outlets.Outlet(INT_MIN), &OutletStateResponser::OutletStateImp::NULL_OUTLET);

    // A later record with one outlet keeps outlet 2 held, but reset.
    ASSERT_TRUE(status("#W" + Bytes({0x9E}) + "\r"));
    // The list does not shrink, so entries past the new count have to be reset, or outlet 2 would
    // still look valid.
    ASSERT_EQ(status.outlets.outlets.size(), 2U);
    EXPECT_FALSE(status.outlets.Outlet(2).Valid());
    EXPECT_FALSE(status.outlets.Outlet(2).Available());
    // 0x9E is 0x80 + 0x10 + 0x08 + 0x04 + 0x02: the four turn-on and turn-off flags are set and
    // bit 0, the state, is clear.
    const OutletState& changed = status.outlets.Outlet(1);
    EXPECT_TRUE(changed.ScheduleTurnOff() && changed.ScheduleTurnOn() && changed.AutomaticTurnOff()
        && changed.AutomaticTurnOn() && !changed.State());
}

// ---- condition bytes alone ----

TEST(V2eCondition, RefusesIrregularBytes)
{
    struct Case {
        std::string bytes;
        int code;
    };
    // A flag byte is regular with its top bit set or as 0x00; 0x7F has every other bit and still
    // fails. One irregular byte among the first five refuses the whole string.
    const std::vector<Case> cases = {
        {"", RESP_ERR_NO_FLAG_BYTE},
        {Bytes({0x40}), RESP_ERR_FLAG_BYTE_IRREGULAR},
        {Bytes({0x80, 0x01}), RESP_ERR_FLAG_BYTE_IRREGULAR},
        {Bytes({0x80, 0x80, 0x7F}), RESP_ERR_FLAG_BYTE_IRREGULAR},
        {Bytes({0x80, 0x80, 0x80, 0x04}), RESP_ERR_FLAG_BYTE_IRREGULAR},
        {Bytes({0x80, 0x80, 0x80, 0x80, 0x02}), RESP_ERR_FLAG_BYTE_IRREGULAR},
        {Bytes({0x00}), 0},
        {Bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x7F}), 0},  // bytes after the fifth are ignored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        ConditionResponser condition;
        EXPECT_EQ(condition.Parse(c.bytes), c.code == 0);
        EXPECT_EQ(condition.ErrorCode(), c.code);
        // Nothing is marked on a refusal, nor by a byte 1 of 0x00 alone.
        EXPECT_EQ(condition.Valid(), c.code == 0 && c.bytes.size() > 1);
    }
}

TEST(V2eCondition, FlagsAndItems)
{
    ConditionResponser condition;
    // 0xC1 is 0x80 + 0x40 + 0x01: the top bit makes the byte regular, 0x40 is the power failure
    // and 0x01 the UPS fault.
    ASSERT_TRUE(condition.Parse(Bytes({0xC1, 0xE1, 0x88, 0x84, 0xC2})));
    EXPECT_TRUE(condition.powerFailure);
    EXPECT_TRUE(condition.upsFault);
    EXPECT_FALSE(condition.batteryLow);
    EXPECT_EQ(condition.avrLevel, 3);
    EXPECT_TRUE(condition.flag2_0);
    EXPECT_TRUE(condition.discharging);
    EXPECT_TRUE(condition.overload);
    EXPECT_TRUE(condition.outputOff);
    EXPECT_TRUE(condition.flag5_1);
    for (unsigned int item = 0; item <= 52; ++item) {
        EXPECT_EQ(condition.Available(item), item >= 16 && item <= 48) << item;
    }

    // Byte 2 of 0x00 clears its flags, keeps avrLevel and marks nothing.
    ASSERT_TRUE(condition.Parse(Bytes({0x80, 0x00})));
    EXPECT_FALSE(condition.flag2_0);
    EXPECT_EQ(condition.avrLevel, 3);
    // Items 23 to 28 belong to byte 2. Marks are made anew at every parse, so those of the five
    // bytes before do not linger.
    for (unsigned int item = 23; item <= 28; ++item) {
        EXPECT_FALSE(condition.Available(item)) << item;
    }
    EXPECT_TRUE(condition.Available(16));
    EXPECT_FALSE(condition.Available(29));  // byte 3 absent

    // A whole reply is framed first.
    ConditionResponser framed;
    EXPECT_TRUE(framed("#" + Bytes({0x90}) + "\r"));
    EXPECT_TRUE(framed.alarmBeeping);
    // An empty payload fails at the frame, so the code is not the RESP_ERR_NO_FLAG_BYTE that Parse
    // gives for an empty string.
    EXPECT_FALSE(framed("#\r"));
    EXPECT_EQ(framed.ErrorCode(), RESP_ERR_FORMAT_ESSENTIAL);
}

TEST(V2eCondition, BeeperOnUtilityPowerIsHiddenFromTheSecondParse)
{
    struct Step {
        unsigned char byte1;
        bool beeperAvailable;
    };
    // Beeping without a power failure or a test is shown at the first parse and hidden from the
    // second on. 0xD0 adds 0x40, the power failure, and 0x98 adds 0x08, the test; either starts
    // the count again, so the next 0x90 is shown.
    const std::vector<Step> steps = {
        {0x90, true},   // beeping, no power failure, no test
        {0x90, false},
        {0x90, false},
        {0xD0, true},   // power failure too: the count starts again
        {0x90, true},
        {0x98, true},   // a test is running
        {0x90, true},
        {0x90, false},
    };
    // One decoder serves all steps, since the count lives in it; a new one per step would show the
    // beeper each time.
    ConditionResponser condition;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(condition.Parse(Bytes({steps[i].byte1})));
        EXPECT_EQ(condition.Available(18), steps[i].beeperAvailable);
        EXPECT_TRUE(condition.Available(17));
    }
}

// ---- outlet bytes alone ----

TEST(V2eOutlets, UpdateAndParse)
{
    OutletStateResponser::OutletStateImp outlet;
    EXPECT_FALSE(outlet.Valid());
    EXPECT_TRUE(outlet.Update(0x00));
    EXPECT_TRUE(outlet.Valid());
    EXPECT_FALSE(outlet.Update(0x01));  // irregular, still filled
    EXPECT_TRUE(outlet.State());
    EXPECT_FALSE(outlet.Available());

    OutletStateResponser outlets;
    EXPECT_FALSE(outlets.Parse(""));
    EXPECT_EQ(outlets.ErrorCode(), RESP_ERR_NO_FLAG_BYTE);
    // Unlike in the condition bytes, a 0x01 does not refuse the list; the missing top bit shows in
    // Available of that outlet.
    EXPECT_TRUE(outlets.Parse(Bytes({0x01, 0x81})));  // no byte is refused
    EXPECT_TRUE(outlets.Outlet(1).State());
    EXPECT_FALSE(outlets.Outlet(1).Available());
    EXPECT_TRUE(outlets("#" + Bytes({0x80, 0x80, 0x81}) + "\r"));
    EXPECT_TRUE(outlets.Outlet(3).State());
}

// ---- other status replies ----

TEST(V2eStatusReplies, ThreePhaseList)
{
    ThreePhaseResponser phases;
    ASSERT_TRUE(phases("#230.1,229.5,231\r"));
    EXPECT_EQ(phases.items, (std::vector<int>{230100, 229500, 231000}));
    EXPECT_EQ(static_cast<int>(phases), 230100);
}

TEST(V2eStatusReplies, ExtendedStatusCommands)
{
    SupportExtendedStatusCommandResponser commands;
    ASSERT_TRUE(commands("#FIY\r"));
    EXPECT_TRUE(commands.Available(73));
    EXPECT_TRUE(commands.Available(89));
    EXPECT_FALSE(commands.Available(90));
    EXPECT_FALSE(commands.Available(78));

    SupportExtendedStatusCommandResponser high;
    ASSERT_TRUE(high("#Z" + Bytes({0xC9}) + "\r"));
    EXPECT_EQ(high.commands, (std::vector<int>{90, -55}));  // bytes read as signed
    EXPECT_FALSE(high.Available(90));

    struct Case {
        std::string reply;
        int code;
    };
    // A lone 0 or negative number is taken as the UPS's error answer and not as a list of
    // commands, so -3 gives code 3.
    for (const Case& c : std::vector<Case>{{"#0\r", ERR_NO_CODE}, {"#-3\r", 3}, {"#\r", 201}}) {
        SupportExtendedStatusCommandResponser refused;
        EXPECT_FALSE(refused(c.reply)) << c.reply;
        EXPECT_EQ(refused.ErrorCode(), c.code) << c.reply;
    }
}

TEST(V2eStatusReplies, ProtocolVersion)
{
    struct Case {
        std::string reply;
        int code;
        int major;
        int minor;
    };
    // The text is split at the point and both parts must begin with a number that fits an int, so
    // .5, 1. and 1.99999999999 are refused.
    const std::vector<Case> cases = {
        {"#1.5\r", 0, 1, 5},
        {"#2.0\r", 0, 2, 0},
        {"#1.5x\r", 0, 1, 5},  // characters after a number are not checked
        {"#3\r", 0, 3, 3},     // no point: both parts are the whole text
        {"#.5\r", RESP_ERR_NOT_EXACT_NUMBER, 0, 0},
        {"#1.\r", RESP_ERR_NOT_EXACT_NUMBER, 0, 0},
        {"#1.99999999999\r", RESP_ERR_NOT_EXACT_NUMBER, 0, 0},
        {"#-4\r", 4, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("reply \"" + c.reply + "\"");
        ProtocolversionResponser version;
        EXPECT_EQ(version(c.reply), c.code == 0);
        EXPECT_EQ(version.ErrorCode(), c.code);
        // The zeros in the refused rows are fillers, as the two parts are compared after a success
        // alone.
        if (c.code == 0) {
            EXPECT_EQ(version.Major(), c.major);
            EXPECT_EQ(version.Minor(), c.minor);
        }
    }
}

}  // namespace
}  // namespace v2e
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
