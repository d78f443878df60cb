/*
 * Feeds raw reply strings to the reply decoders and checks the result of the call, the error code
 * and the decoded fields. A framed reply is '#', a payload and a carriage return, and many
 * decoders turn a lone negative number into an error, so "#-5\r" gives code 5. The tests mostly
 * walk tables of rows and give a fresh decoder to each row, calling it first and reading its state
 * afterwards. A refusal can leave the fields decoded before it in place, so many rows also state
 * what remains after a failure.
 */
#include "ups/protocol/v2e_config.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2e {
namespace {

// ---- splitter ----

struct SplitCase {
    const char* name;
    std::string reply;
    bool accepted;
    // 0 when accepted; otherwise the negated number from the UPS or one of the RESP_ERR_
    // constants.
    int code;
    std::vector<std::string> fields;
};

class ConfigSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(ConfigSplit, CutsAtCommasOrRefuses)
{
    const SplitCase& row = GetParam();
    QueryConfigResponser split;
    EXPECT_EQ(split(row.reply), row.accepted);
    EXPECT_EQ(split.ErrorCode(), row.code);
    // operator! has to mirror the result of the call here. That does not hold for each decoder
    // below: SetupAutoRestartResponser can return true and still count as failed.
    EXPECT_EQ(!split, !row.accepted);
    // A refused row lists no fields, but they are not compared, so the test leaves open what the
    // splitter holds after a failure.
    if (row.accepted) {
        EXPECT_EQ(split.fields, row.fields);
    }
}

// Three commas give four fields, the last one empty. Blanks go only at the two ends of the
// payload: "  1 , 2  " becomes "1 " and " 2", with the inner blanks kept. A negative number is an
// error only when it stands alone, so -5 gives code 5 but "-5,3" is data. The smallest int has no
// positive counterpart to serve as a code, hence the out-of-range refusal.
const SplitCase kSplitCases[] = {
    {"EmptyPiecesKept", "#1,,3,\r", true, 0, {"1", "", "3", ""}},
    {"PiecesNotTrimmed", "#  1 , 2  \r", true, 0, {"1 ", " 2"}},
    {"OneTextField", "#abc\r", true, 0, {"abc"}},
    {"ZeroIsNoError", "#0\r", true, 0, {"0"}},
    {"UpsError", "#-5\r", false, 5, {}},
    {"NegativeInAListIsData", "#-5,3\r", true, 0, {"-5", "3"}},
    {"SmallestIntIsNoCode", "#-2147483648\r", false, RESP_ERR_DATA_OUT_OF_RANGE, {}},
    {"Empty", "", false, RESP_ERR_EMPTY, {}},
    {"NoFrame", "x12\r", false, RESP_ERR_FORMAT_ESSENTIAL, {}},
};

// The row name becomes part of the test name, so GoogleTest needs it to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(V2eConfig, ConfigSplit, ::testing::ValuesIn(kSplitCases),
                         [](const ::testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

// ---- fixed-position replies ----

enum class Kind { Source, Power, Ratting, Battery, Frequency };

struct FixedCase {
    const char* name;
    Kind kind;
    std::string reply;
    bool accepted;
    int code;
    // Compared at full length, so positions that were never filled must be listed as 0.
    std::vector<int> numbers;
    // Bit n belongs to field n, counted from 0. "#230,,170,25\r" skips field 1 and gives 1 + 4 + 8
    // = 0x0D, which tells a skipped field from one that was sent as 0.
    std::uint32_t present;
};

// A common shape for the outcome of the different decoders, so that one table and one test body
// can serve them all.
struct Decoded {
    bool result;
    int code;
    std::vector<int> numbers;
    std::uint32_t present;
};

// Works for a decoder that offers the call, ErrorCode(), an iterable numbers and present. The call
// must come first, as the other three are its results.
template <typename T>
Decoded Decode(const std::string& reply)
{
    T decoder;
    Decoded out;
    out.result = decoder(reply);
    out.code = decoder.ErrorCode();
    // Copying into a vector drops the decoder's own container type but keeps its length, which
    // differs from kind to kind.
    out.numbers.assign(decoder.numbers.begin(), decoder.numbers.end());
    out.present = decoder.present;
    return out;
}

Decoded DecodeAs(Kind kind, const std::string& reply)
{
    switch (kind) {
    case Kind::Source:
        return Decode<SourceResponser>(reply);
    case Kind::Power:
        return Decode<PowerResponser>(reply);
    case Kind::Ratting:
        return Decode<RattingBatteryResponser>(reply);
    case Kind::Battery:
        return Decode<ConfiguredBatteryResponser>(reply);
    case Kind::Frequency:
        // Leaves the switch for the return below, so each path returns a value. Without a default
        // label a compiler can warn about a Kind that has no case; such a kind would otherwise be
        // decoded as a frequency reply.
        break;
    }
    return Decode<ConfiguredFrequencyResponser>(reply);
}

class ConfigFixed : public ::testing::TestWithParam<FixedCase> {};

TEST_P(ConfigFixed, DecodesFieldsOrRefuses)
{
    const FixedCase& row = GetParam();
    const Decoded got = DecodeAs(row.kind, row.reply);
    EXPECT_EQ(got.result, row.accepted);
    EXPECT_EQ(got.code, row.code);
    EXPECT_EQ(got.numbers, row.numbers);
    // On a refusal the mask shows how far decoding came: "#1,2,3,4,5,z\r" stops at the sixth field
    // with 0x1F, the five bits before it.
    EXPECT_EQ(got.present, row.present);
}

// Scaling depends on position. Power fields 3 to 7 are kept in thousandths, so 6.8 becomes 6800
// and 9999999 no longer fits an int. In the Ratting rows 3.5 becomes 210, a factor of 60, and 2x6
// is stored as 12. A product in field 1 also sets bits 9 and 10, giving 0x3F + 0x600 = 0x63F, and
// one in field 3 sets bits 11 and 12. Battery sets a bit before reading its field, so "#50,y\r"
// leaves 0x03, whereas Source leaves the bit of a bad field clear.
const FixedCase kFixedCases[] = {
    {"SourceAll", Kind::Source, "#230,264,170,25,300\r", true, 0, {230, 264, 170, 25, 300}, 0x1F},
    {"SourceTooFew", Kind::Source, "#230,264,170\r", false, RESP_ERR_TOO_LESS_ITEMS, {0, 0, 0, 0, 0}, 0},
    {"SourceEmptySkipped", Kind::Source, "#230,,170,25\r", true, 0, {230, 0, 170, 25, 0}, 0x0D},
    {"SourceNotNumber", Kind::Source, "#230,x,170,25\r", false, RESP_ERR_NOT_NUMBER, {230, 0, 0, 0, 0}, 0x01},
    {"SourceBlankAfterNumber", Kind::Source, "#230,264 ,170,25\r", false, RESP_ERR_NOT_EXACT_NUMBER,
     {230, 0, 0, 0, 0}, 0x01},
    {"SourceLaterFieldsChecked", Kind::Source, "#1,2,3,4,5,6\r", true, 0, {1, 2, 3, 4, 5}, 0x3F},
    {"SourceLaterFieldRefused", Kind::Source, "#1,2,3,4,5,z\r", false, RESP_ERR_NOT_NUMBER, {1, 2, 3, 4, 5},
     0x1F},
    {"SourceSingleNumber", Kind::Source, "#5\r", false, RESP_ERR_TOO_LESS_ITEMS, {0, 0, 0, 0, 0}, 0},
    {"SourceUpsError", Kind::Source, "#-5\r", false, 5, {0, 0, 0, 0, 0}, 0},
    {"PowerAll", Kind::Power, "#1500,900,230,45,55,6.8,65,47\r", true, 0,
     {1500, 900, 230, 45000, 55000, 6800, 65000, 47000}, 0xFF},
    {"PowerBeyondEighthIgnored", Kind::Power, "#1,2,3,4,5,6,7,8,junk\r", true, 0,
     {1, 2, 3, 4000, 5000, 6000, 7000, 8000}, 0xFF},
    {"PowerTooFew", Kind::Power, "#1,2,3,4\r", false, RESP_ERR_TOO_LESS_ITEMS, {0, 0, 0, 0, 0, 0, 0, 0}, 0},
    {"PowerThousandthsOverflow", Kind::Power, "#1,2,3,9999999,5\r", false, RESP_ERR_DATA_OUT_OF_RANGE,
     {1, 2, 3, 0, 0, 0, 0, 0}, 0x07},
    {"PowerBadDecimal", Kind::Power, "#1,2,3,4.5x,5\r", false, RESP_ERR_NOT_EXACT_DECIMAL,
     {1, 2, 3, 0, 0, 0, 0, 0}, 0x07},
    {"RattingProduct", Kind::Ratting, "#24,2x6,9,1,3.5,10\r", true, 0, {24000, 12, 9000, 1, 210, 600, 0, 0, 0},
     0x63F},
    {"RattingLaterFieldsSetBits", Kind::Ratting, "#1,2,3,,,,,,,x,y\r", true, 0,
     {1000, 2, 3000, 0, 0, 0, 0, 0, 0}, 0x607},
    {"RattingSecondProduct", Kind::Ratting, "#1,2,3,4*5\r", true, 0, {1000, 2, 3000, 20, 0, 0, 0, 0, 0},
     0x180F},
    {"RattingProductMissingFactor", Kind::Ratting, "#24,2x,9\r", false, RESP_ERR_NOT_NUMBER,
     {24000, 0, 0, 0, 0, 0, 0, 0, 0}, 0x01},
    {"RattingProductOverflow", Kind::Ratting, "#24,65536X65536,9\r", false, RESP_ERR_DATA_OUT_OF_RANGE,
     {24000, 0, 0, 0, 0, 0, 0, 0, 0}, 0x01},
    {"RattingTooFew", Kind::Ratting, "#24,2\r", false, RESP_ERR_TOO_LESS_ITEMS, {0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
    {"BatterySingleNumber", Kind::Battery, "#5\r", true, 0, {5, 0}, 0x01},
    {"BatteryMinutes", Kind::Battery, "#50,1.5,x\r", true, 0, {50, 90}, 0x07},
    {"BatteryBitBeforeRead", Kind::Battery, "#50,y\r", false, RESP_ERR_NOT_NUMBER, {50, 0}, 0x03},
    {"BatteryUpsError", Kind::Battery, "#-5\r", false, 5, {0, 0}, 0},
    {"FrequencyLaterChecked", Kind::Frequency, "#50,3,7\r", true, 0, {50, 3}, 0x07},
    {"FrequencyLaterRefused", Kind::Frequency, "#50,3,q\r", false, RESP_ERR_NOT_NUMBER, {50, 3}, 0x03},
};

INSTANTIATE_TEST_SUITE_P(V2eConfig, ConfigFixed, ::testing::ValuesIn(kFixedCases),
                         [](const ::testing::TestParamInfo<FixedCase>& info) { return info.param.name; });

// Fields 1, 3 and 7 carry products, written with 'x', '*' and 'X', but there are only two pairs to
// hold the factors.
TEST(RattingBattery, KeepsFactorsOfEachProductField)
{
    // The decoder is used directly rather than through Decode(), which does not copy the factor
    // pairs.
    RattingBatteryResponser battery;
    ASSERT_TRUE(battery("#24,2x6,9,3*4,1,1,1,5X7\r"));
    EXPECT_EQ(battery.firstProduct, std::make_pair(2, 6));
    // The later product field overwrites the earlier one.
    EXPECT_EQ(battery.secondProduct, std::make_pair(5, 7));
    // The factors 3 and 4 are gone from secondProduct by now, yet their product is still in
    // numbers.
    EXPECT_EQ(battery.numbers[3], 12);
    EXPECT_EQ(battery.numbers[7], 35);
}

// ---- test period ----

struct PeriodCase {
    const char* name;
    std::string reply;
    bool accepted;
    int code;
    // In seconds once decoded: 7 with unit 1 is 7 * 60 = 420.
    int period;
    int unit;
    // Bit 0 for the period, bit 1 for the unit and bit 2 for a third field, which is noted but not
    // read.
    std::uint32_t present;
};

class ConfigTestPeriod : public ::testing::TestWithParam<PeriodCase> {};

TEST_P(ConfigTestPeriod, DecodesOrRefuses)
{
    const PeriodCase& row = GetParam();
    ConfiguredTestPeriodRequesterResponser period;
    EXPECT_EQ(period(row.reply), row.accepted);
    EXPECT_EQ(period.ErrorCode(), row.code);
    EXPECT_EQ(period.period, row.period);
    EXPECT_EQ(period.unit, row.unit);
    EXPECT_EQ(period.present, row.present);
}

// The number is multiplied by 60 first and then, for units 3 and 5, brought up to days: 7 gives
// 420, then 604800. The overflow row shows that order, since 99999 * 60 = 5999940 stays in place
// when the step to days exceeds an int. A missing period is no error; only the unit is stored
// then.
const PeriodCase kPeriodCases[] = {
    {"Days", "#7,3\r", true, 0, 604800, 3, 0x3},
    {"Minutes", "#7,1\r", true, 0, 420, 1, 0x3},
    {"UnitOnly", "#,4\r", true, 0, 0, 4, 0x2},
    {"LaterFieldsNotRead", "#7,5,x\r", true, 0, 604800, 5, 0x7},
    {"DaysOverflow", "#99999,3\r", false, RESP_ERR_DATA_OUT_OF_RANGE, 5999940, 3, 0x3},
    {"UpsError", "#-5\r", false, 5, 0, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(V2eConfig, ConfigTestPeriod, ::testing::ValuesIn(kPeriodCases),
                         [](const ::testing::TestParamInfo<PeriodCase>& info) { return info.param.name; });

// ---- lists and single values ----

struct ValueCase {
    const char* name;
    int kind;  // 0 turn-on delay, 1 voltage sensitivity, 2 battery-to-line delay
    std::string reply;
    bool result;
    int code;
    int value;
};

class ConfigSingleValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ConfigSingleValue, AcceptsItsRangeOnly)
{
    const ValueCase& row = GetParam();
    TurnOnDelayResponser delay;
    VoltageSensitivityResponser sensitivity;
    BatteryToLineDelayResponser toLine;
    // The order must match the numbers used for ValueCase::kind, which index this array.
    IntegerResponser* decoders[] = {&delay, &sensitivity, &toLine};
    IntegerResponser& decoder = *decoders[row.kind];
    EXPECT_EQ(decoder(row.reply), row.result);
    EXPECT_EQ(decoder.ErrorCode(), row.code);
    // The value is kept even when it is refused, so a caller has to check the result before using
    // it.
    EXPECT_EQ(static_cast<int>(decoder), row.value);
}

// Only the turn-on delay gives a code for a value above its range, and it is the negated value:
// 601 gives -601, just as -3 gives 3. The other two decoders refuse such a value with code 0, so
// the code alone does not reveal the failure. The smallest int cannot be negated, so it gets the
// out-of-range code but still stays as the value.
const ValueCase kValueCases[] = {
    {"DelayTop", 0, "#600\r", true, 0, 600},
    {"DelayAbove", 0, "#601\r", false, -601, 601},
    {"DelayUpsError", 0, "#-3\r", false, 3, -3},
    {"DelaySmallestInt", 0, "#-2147483648\r", false, RESP_ERR_DATA_OUT_OF_RANGE, INT32_MIN},
    {"DelayNoFrame", 0, "600\r", false, RESP_ERR_FORMAT_ESSENTIAL, 0},
    {"SensitivityTop", 1, "#2\r", true, 0, 2},
    {"SensitivityAboveHasNoCode", 1, "#3\r", false, 0, 3},
    {"SensitivityUpsError", 1, "#-4\r", false, 4, -4},
    {"ToLineTop", 2, "#300\r", true, 0, 300},
    {"ToLineAboveHasNoCode", 2, "#301\r", false, 0, 301},
    {"ToLineUpsError", 2, "#-2\r", false, 2, -2},
};

INSTANTIATE_TEST_SUITE_P(V2eConfig, ConfigSingleValue, ::testing::ValuesIn(kValueCases),
                         [](const ::testing::TestParamInfo<ValueCase>& info) { return info.param.name; });

// Every refusal, an error reply included, fails without a code: the decoder
// stays valid with code 0.
TEST(EnableReply, DecodesZeroOrOneAndRefusesWithoutACode)
{
    struct Row {
        std::string reply;
        bool result;
        // Separate from result, because "#0\r" is accepted and yet converts to false.
        bool enabled;
    } const rows[] = {
        {"#1\r", true, true},
        {"#0\r", true, false},
        {"#2\r", false, false},
        {"#-3\r", false, false},
        {"#on\r", false, false},
        {"", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reply);
        EnableResponser enable;
        EXPECT_EQ(enable(row.reply), row.result);
        EXPECT_EQ(enable.ErrorCode(), 0);
        // operator! is not the opposite of the conversion to bool here. After "#0\r" both give
        // false: the first speaks of errors, the second of the setting.
        EXPECT_FALSE(!enable);
        EXPECT_EQ(static_cast<bool>(enable), row.enabled);
    }
}

TEST(ListReplies, BaudRatesAndStatusUpdateTime)
{
    BaudRatesResponser rates;
    EXPECT_TRUE(rates("#1200,2400,9600\r"));
    EXPECT_EQ(rates.rates, (std::vector<int>{1200, 2400, 9600}));
    BaudRatesResponser gap;
    // An empty item is refused in this list, unlike in the fixed-position replies, where it is
    // skipped.
    EXPECT_FALSE(gap("#1200,,9600\r"));
    EXPECT_EQ(gap.ErrorCode(), RESP_ERR_NOT_NUMBER);

    StatusUpdateTimeResponser update;
    EXPECT_TRUE(update("#5,30\r"));
    // Each field overwrites the one before, so the last one counts.
    EXPECT_EQ(update.updateTime, 30);
    StatusUpdateTimeResponser refused;
    EXPECT_FALSE(refused("#5,3 0\r"));
    EXPECT_EQ(refused.ErrorCode(), RESP_ERR_NOT_EXACT_NUMBER);
    // The first field was already stored when the blank inside "3 0" stopped the second.
    EXPECT_EQ(refused.updateTime, 5);
    StatusUpdateTimeResponser error;
    EXPECT_FALSE(error("#-4\r"));
    EXPECT_EQ(error.ErrorCode(), 4);

    MinuteListResponser minutes;
    EXPECT_TRUE(minutes("#1.5,2\r"));
    // Items are scaled by 1000 despite the name of the type, and the conversion to int gives the
    // first item.
    EXPECT_EQ(minutes.items, (std::vector<int>{1500, 2000}));
    EXPECT_EQ(static_cast<int>(minutes), 1500);
}

// Neither a frame nor any content is required, and the text is stored with its '#' and carriage
// return.
TEST(SimpleReply, KeepsAnythingAsRead)
{
    for (const std::string& reply : {std::string("#OK\r"), std::string(""), std::string("junk")}) {
        SimpleResponser simple;
        EXPECT_TRUE(simple(reply));
        EXPECT_EQ(simple.reply, reply);
        EXPECT_FALSE(!simple);
    }
}

// The result of the call and operator! answer different questions. The call returns true when the
// reply has the expected form, even if it carries an error: "#-3\r" returns true, but the decoder
// counts as failed with code 3. Callers must check both.
TEST(SetupAutoRestart, PassesTheUpsCodeOn)
{
    struct Row {
        // Chosen at construction: the sign an error number must have. A number of the other sign
        // is refused, while 0 means success for both.
        bool positive;
        std::string reply;
        bool result;
        bool failed;
        int code;
    } const rows[] = {
        {false, "#0\r", true, false, 0},
        {false, "#-3\r", true, true, 3},
        {false, "#3\r", false, true, RESP_ERR_NOT_NEGATIVE_INTEGER},
        {true, "#0\r", true, false, 0},
        {true, "#3\r", true, true, 3},
        {true, "#-3\r", false, true, RESP_ERR_NOT_POSITIVE_INTEGER},
        {true, "x\r", false, true, RESP_ERR_FORMAT_ESSENTIAL},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reply + (row.positive ? " positive" : " negative"));
        SetupAutoRestartResponser setup(row.positive);
        EXPECT_EQ(setup(row.reply), row.result);
        EXPECT_EQ(!setup, row.failed);
        EXPECT_EQ(setup.ErrorCode(), row.code);
    }
}

// ---- setting flags ----

std::string Reply(const std::string& bytes)
{
    // Takes a std::string so that zero bytes survive. A literal containing "\x00" must be passed
    // with its length, since conversion from a plain literal stops at the first zero.
    return "#" + bytes + "\r";
}

TEST(FlagReply, FirstByteFlagsAndAvailability)
{
    FlagResponser flags;
    // 0x90 is bit 7, which marks the byte as filled in, plus bit 4, which is flag 3. The one byte
    // makes flags 0 to 5 available whether set or not.
    ASSERT_TRUE(flags(Reply("\x90")));
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(flags.flags[k], k == 3) << k;
        EXPECT_TRUE(flags.flagAvailable[k]) << k;
    }
    for (int k = 6; k < 28; ++k) {
        EXPECT_FALSE(flags.flagAvailable[k]) << k;
    }
}

TEST(FlagReply, SecondByteMakesNineAndTenAvailableByTheirValue)
{
    FlagResponser flags;
    // 0x80 fills in the first byte with no flag set. In 0x88, bit 3 sets flag 9; flag 10 is clear
    // and therefore also unavailable.
    ASSERT_TRUE(flags(Reply(std::string("\x80\x88", 2))));
    EXPECT_TRUE(flags.flags[9]);
    EXPECT_FALSE(flags.flags[10]);
    for (int k = 6; k <= 9; ++k) {
        EXPECT_TRUE(flags.flagAvailable[k]) << k;
    }
    EXPECT_FALSE(flags.flagAvailable[10]);
}

TEST(FlagReply, LaterBytesMapTheirBits)
{
    FlagResponser flags;
    // Byte 2: bits 6 and 4; byte 3: bits 0 and 6; byte 4: bits 0 and 5; a
    // sixth byte is ignored even when irregular.
    ASSERT_TRUE(flags(Reply(std::string("\x00\x00\xD0\xC1\xA1\x01", 6))));
    const std::vector<int> set = {11, 13, 14, 20, 22, 27};
    for (int k = 0; k < 28; ++k) {
        const bool expected = std::find(set.begin(), set.end(), k) != set.end();
        EXPECT_EQ(flags.flags[k], expected) << k;
        // The two leading zero bytes are accepted but leave flags 0 to 10 unavailable. The next
        // three have bit 7 set, which makes the rest available, clear flags included.
        EXPECT_EQ(flags.flagAvailable[k], k >= 11) << k;
    }
}

TEST(FlagReply, RefusesIrregularBytesAndErrors)
{
    struct Row {
        std::string reply;
        bool result;
        int code;
        // Shows whether the first byte was applied. In the "\x80\x01" row it was, before the
        // second byte was refused for lacking bit 7.
        bool firstAvailable;
    } const rows[] = {
        {Reply("\x10"), false, RESP_ERR_FLAG_BYTE_IRREGULAR, false},
        {Reply(std::string("\x00", 1)), true, 0, false},
        {Reply(std::string("\x80\x01", 2)), false, RESP_ERR_FLAG_BYTE_IRREGULAR, true},
        {Reply(""), false, RESP_ERR_FORMAT_ESSENTIAL, false},
        // Blanks only stay in the payload and are irregular bytes.
        {Reply(" "), false, RESP_ERR_FLAG_BYTE_IRREGULAR, false},
        {Reply("-3"), false, 3, false},
        {"", false, RESP_ERR_EMPTY, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.reply));
        FlagResponser flags;
        EXPECT_EQ(flags(row.reply), row.result);
        EXPECT_EQ(flags.ErrorCode(), row.code);
        EXPECT_EQ(flags.flagAvailable[0], row.firstAvailable);
    }
}

// ---- outlet properties ----

TEST(OutletReply, DecodesEachOutletByte)
{
    OutletPropertyResponser outlets;
    // Bit 7 makes an outlet available and the low bits give its properties, so 0x83 has both and
    // 0x80 has none.
    ASSERT_TRUE(outlets(Reply("\x83\x80")));
    ASSERT_EQ(outlets.properties.size(), 2u);
    const OutletProperty& first = outlets.properties[0];
    const OutletProperty& second = outlets.properties[1];
    EXPECT_TRUE(first.Switchable());
    EXPECT_TRUE(first.CriticalLoaded());
    EXPECT_TRUE(first.Available());
    EXPECT_TRUE(first.Valid());
    EXPECT_FALSE(second.Switchable());
    EXPECT_FALSE(second.CriticalLoaded());
    EXPECT_TRUE(second.Available());
}

TEST(OutletReply, ShorterReplyResetsOutletsLeftOver)
{
    OutletPropertyResponser outlets;
    ASSERT_TRUE(outlets(Reply("\x81\x81\x81")));
    ASSERT_TRUE(outlets(Reply("\x82")));
    // The list does not shrink when a shorter reply follows. Callers must ask Valid() for each
    // entry rather than rely on the size.
    ASSERT_EQ(outlets.properties.size(), 3u);
    EXPECT_TRUE(outlets.properties[0].CriticalLoaded());
    for (std::size_t j = 1; j < 3; ++j) {
        EXPECT_FALSE(outlets.properties[j].Valid()) << j;
        EXPECT_FALSE(outlets.properties[j].Available()) << j;
        EXPECT_FALSE(outlets.properties[j].Switchable()) << j;
    }
}

TEST(OutletReply, RefusesIrregularEmptyAndErrors)
{
    struct Row {
        std::string reply;
        int code;
    } const rows[] = {
        {Reply("\x80\x03"), RESP_ERR_FLAG_BYTE_IRREGULAR},
        {Reply("  "), RESP_ERR_FLAG_BYTE_IRREGULAR},
        {Reply("-7"), 7},
        {"#\r", RESP_ERR_FORMAT_ESSENTIAL},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.reply));
        OutletPropertyResponser outlets;
        EXPECT_FALSE(outlets(row.reply));
        EXPECT_EQ(outlets.ErrorCode(), row.code);
    }
    // A refused byte is stored all the same: after 0x03 the outlet is switchable and valid. Only
    // the result of Update() tells that the byte was irregular, while 0x00 counts as regular.
    OutletPropertyResponser::OutletPropertyImp outlet;
    EXPECT_TRUE(outlet.Update(0x00));
    EXPECT_FALSE(outlet.Update(0x03));
    EXPECT_TRUE(outlet.Switchable());
    EXPECT_TRUE(outlet.Valid());
}

}  // namespace
}  // namespace v2e
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
