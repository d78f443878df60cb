/*
 * Runs replies through the range, option list, voltage window and relay decoders and compares the
 * results with tables. Each loop makes a new decoder, calls it with the raw reply and then checks
 * the call result, the error code and the decoded fields. The decoders differ in how they meet a
 * bad item: a range skips it and still succeeds, whereas the option and window lists stop there
 * and keep what they had read.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ups/protocol/v2e_range.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2e {
namespace {

using Ints = std::vector<int>;
using Texts = std::vector<std::string>;

// Values start, start + step, ... (count + 1 of them).
Ints Steps(int start, int step, int count)
{
    Ints out;
    // The end is inclusive because a reply counts steps, not values: 160+5*4 means 160 and four
    // more. Overflow is not checked; the highest use, 2147483600 + 4 * 10 = 2147483640, still fits
    // an int.
    for (int k = 0; k <= count; ++k) {
        out.push_back(start + k * step);
    }
    return out;
}

struct RangeCase {
    std::string reply;
    int code;  // 0: accepted
    Ints values;
    Texts texts;
};

TEST(V2eRange, DecodesRangeReplies)
{
    // A descending list comes out ascending with its texts turned along, while 100,110,90 keeps
    // its order. Zeros among plain items are dropped. The cap is 1000 values for the whole reply:
    // 0+1*999 just fills it, so a following 5 is lost, and after a plain 1 the same item no longer
    // fits. A stepped item goes in entire or not at all: 2147483600+10*10 would end at 2147483700,
    // above the int limit 2147483647, and adds nothing.
    const std::vector<RangeCase> cases = {
        {"#090,100,110\r", 0, {90, 100, 110}, {"090", "100", "110"}},
        {"#110,100,90\r", 0, {90, 100, 110}, {"90", "100", "110"}},
        {"#100,110,90\r", 0, {100, 110, 90}, {"100", "110", "90"}},
        {"#160+5*4\r", 0, {160, 165, 170, 175, 180}, {}},
        {"#200-20*3\r", 0, {140, 160, 180, 200}, {}},
        {"#100+10*3\r", 0, {100, 110, 120, 130}, {}},
        // Plain and stepped together keep the texts, stepped ones in decimals.
        {"#050,100+10*1\r", 0, {50, 100, 110}, {"050", "100", "110"}},
        {"#100,0,0\r", 0, {100}, {"100"}},
        {"#0\r", 0, {}, {}},
        {"#0,0\r", 0, {}, {}},
        {"#abc,12x\r", 0, {}, {}},
        {"#,,\r", 0, {}, {}},
        // Malformed stepped items are skipped.
        {"#5+0*3\r", 0, {}, {}},
        {"#5+1*0\r", 0, {}, {}},
        {"#+1*3\r", 0, {}, {}},
        {"#5+1*3*2\r", 0, {}, {}},
        {"#5+-1*3\r", 0, {}, {}},
        {"#5+1\r", 0, {}, {}},
        {"#5*1\r", 0, {}, {}},
        {"#5*1+2\r", 0, {}, {}},
        {"#5+1+1*2\r", 0, {}, {}},
        {"#5+x*2\r", 0, {}, {}},
        {"#7,5+1,9\r", 0, {7, 9}, {"7", "9"}},
        // Only the payload as a whole is trimmed; blanks after a number are allowed.
        {"# 50 , 60\r", 0, {50, 60}, {"50 ", " 60"}},
        {"#50\t\r", 0, {}, {}},
        // Values beyond the cap or outside an int: the item is skipped.
        {"#0+1*2000000000\r", 0, {}, {}},
        {"#0+1*999\r", 0, Steps(0, 1, 999), {}},
        {"#0+1*1000\r", 0, {}, {}},
        {"#1,0+1*999\r", 0, {1}, {"1"}},
        {"#0+1*999,5\r", 0, Steps(0, 1, 999), {}},
        {"#2147483600+10*10\r", 0, {}, {}},
        {"#2147483600+10*4\r", 0, Steps(2147483600, 10, 4), {}},
        {"#2147483648\r", 0, {}, {}},
        // Refusals: framing and the UPS's error answer.
        {"#-2\r", 2, {}, {}},
        {"#-2147483648\r", RESP_ERR_DATA_OUT_OF_RANGE, {}, {}},
        {"#\r", RESP_ERR_FORMAT_ESSENTIAL, {}, {}},
        {"", RESP_ERR_EMPTY, {}, {}},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.reply);
        RangeResponser range;
        // Old contents tell a cleared list from an untouched one: #0 is accepted and must leave
        // both lists empty, while a refusal must leave the 1 in values.
        range.values = {1};
        range.texts = {"1"};
        EXPECT_EQ(range(c.reply), c.code == 0);
        EXPECT_EQ(range.ErrorCode(), c.code);
        EXPECT_EQ(!range, c.code != 0);
        if (c.code == 0) {
            EXPECT_EQ(range.values, c.values);
            EXPECT_EQ(range.texts, c.texts);
        } else {
            // The texts are not compared here, so their state after a refusal is left open.
            EXPECT_EQ(range.values, Ints{1});
        }
    }
}

TEST(V2eRange, ToRawEchoesTheUpsOwnText)
{
    RangeResponser listed;
    ASSERT_TRUE(listed("#090,100,110\r"));
    EXPECT_EQ(listed.ToRaw(100), "100");
    EXPECT_EQ(listed.ToRaw(90), "090");
    // 95 lies between two listed values but is not one of them, and the empty text says so.
    EXPECT_EQ(listed.ToRaw(95), "");

    RangeResponser stepped;
    ASSERT_TRUE(stepped("#160+5*4\r"));
    // Stepped items alone leave no texts, so the number is written in decimals without asking
    // whether it is a step; 172 falls between 170 and 175.
    EXPECT_EQ(stepped.ToRaw(172), "172");
    EXPECT_EQ(stepped.ToRaw(-5), "-5");

    const RangeResponser empty;
    EXPECT_EQ(empty.ToRaw(42), "42");
}

struct OptionCase {
    std::string reply;
    int code;
    Ints options;
    int current;
};

TEST(V2eRange, DecodesOptionLists)
{
    // The star may stand before or after the number, the last star wins, and -1 means that none
    // was seen. A lone 0 or negative number is the UPS's answer, caught before the list is
    // cleared, so the old 7 stays; with a comma, -1 is an option like the others. A bad item is
    // met later: the 7 is gone and the 3 before it is kept.
    const std::vector<OptionCase> tolerance = {
        {"#10,20*,30\r", 0, {10, 20, 30}, 20},
        {"#-1,2*\r", 0, {-1, 2}, 2},
        {"#1*,2*\r", 0, {1, 2}, 2},
        {"# 3x,*4\r", 0, {3, 4}, 4},
        {"#5\r", 0, {5}, -1},
        {"#0\r", ERR_NO_CODE, {7}, -1},
        {"#-4\r", 4, {7}, -1},
        {"#3,,4\r", RESP_ERR_NOT_NUMBER, {3}, -1},
        {"#3,\r", RESP_ERR_NOT_NUMBER, {3}, -1},
        {"#3,99999999999\r", RESP_ERR_NOT_NUMBER, {3}, -1},
        {"#\r", RESP_ERR_FORMAT_ESSENTIAL, {7}, -1},
    };
    for (const OptionCase& c : tolerance) {
        SCOPED_TRACE("tolerance " + c.reply);
        BypassFrequencyToleranceResponser list;
        list.options = {7};
        EXPECT_EQ(list(c.reply), c.code == 0);
        EXPECT_EQ(list.ErrorCode(), c.code);
        EXPECT_EQ(list.options, c.options);
        EXPECT_EQ(list.current, c.current);
    }

    // The screen saver list starts empty at every decoding: what an
    // earlier reply left is gone.
    const std::vector<OptionCase> saver = {
        {"#5\r", 0, {5}, 0},
        {"#1*,3\r", 0, {1, 3}, 1},
        {"#1,-2\r", 2, {1}, 0},
        {"#0\r", 0, {0}, 0},
        {"#1,,2\r", RESP_ERR_NOT_NUMBER, {1}, 0},
        {"#-2147483648\r", RESP_ERR_DATA_OUT_OF_RANGE, {}, 0},
    };
    // Here no star gives 0 instead of -1, a lone 0 is an option, and a negative item ends the list
    // with its amount as the code: #1,-2 keeps 1 and gives 2.
    for (const OptionCase& c : saver) {
        SCOPED_TRACE("saver " + c.reply);
        ScreenSaverResponser list;
        list.options = {7};
        EXPECT_EQ(list(c.reply), c.code == 0);
        EXPECT_EQ(list.ErrorCode(), c.code);
        EXPECT_EQ(list.options, c.options);
        EXPECT_EQ(list.current, c.current);
    }
}

struct WindowCase {
    std::string reply;
    int code;
    Ints lower;
    int currentLower;
    Ints upper;
    int currentUpper;
};

TEST(V2eRange, DecodesBypassVoltageWindow)
{
    // Commas part the groups and semicolons the items: the first group fills lower, the second
    // upper, and each has its own star. A refusal keeps the items read before it, so #90;100,130;
    // leaves 90 and 100 in lower and 130 in upper.
    const std::vector<WindowCase> cases = {
        {"#90;100*;110,130*;140\r", 0, {90, 100, 110}, 100, {130, 140}, 130},
        {"#90,130\r", 0, {90}, 0, {130}, 0},
        // Further groups are checked but dropped.
        {"#90,130,7*\r", 0, {90}, 0, {130}, 0},
        {"#90,130,x\r", RESP_ERR_NOT_NUMBER, {90}, 0, {130}, 0},
        // One group reads no item.
        {"#90;100*;110\r", 0, {}, 0, {}, 0},
        {"#5\r", 0, {}, 0, {}, 0},
        {"#-3\r", 3, {}, 0, {}, 0},
        {"#90;100,130;\r", RESP_ERR_NOT_NUMBER, {90, 100}, 0, {130}, 0},
        {"#90;;100,130\r", RESP_ERR_NOT_NUMBER, {90}, 0, {}, 0},
        {"#90,\r", RESP_ERR_NOT_NUMBER, {90}, 0, {}, 0},
        {"\r", RESP_ERR_FORMAT_ESSENTIAL, {}, 0, {}, 0},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.reply);
        BypassVoltageWindowResponser window;
        EXPECT_EQ(window(c.reply), c.code == 0);
        EXPECT_EQ(window.ErrorCode(), c.code);
        EXPECT_EQ(window.lowerOptions, c.lower);
        EXPECT_EQ(window.currentLower, c.currentLower);
        EXPECT_EQ(window.upperOptions, c.upper);
        EXPECT_EQ(window.currentUpper, c.currentUpper);
    }
}

struct RelayCase {
    std::string reply;
    int code;
    Texts functions;
    int width;
};

TEST(V2eRange, SplitsMultiDryRelayFunctions)
{
    // Pieces are kept as text, empty ones too, also after a last comma. The width is the length of
    // the first piece, whatever follows: 1,,003 gives 1.
    const std::vector<RelayCase> cases = {
        {"#01,02,00\r", 0, {"01", "02", "00"}, 2},
        {"#1,,003\r", 0, {"1", "", "003"}, 1},
        {"#001,\r", 0, {"001", ""}, 3},
        {"#,5\r", 0, {"", "5"}, 0},
        // No list, and no code of the UPS: refused without reading as success.
        {"#2\r", ERR_NO_CODE, {}, 0},
        {"#\r", RESP_ERR_FORMAT_ESSENTIAL, {}, 0},
    };
    for (const RelayCase& c : cases) {
        SCOPED_TRACE(c.reply);
        MultiDryRelayFunctionResponser relay;
        EXPECT_EQ(relay(c.reply), c.code == 0);
        EXPECT_EQ(relay.ErrorCode(), c.code);
        EXPECT_EQ(!relay, c.code != 0);
        EXPECT_EQ(relay.functions, c.functions);
        EXPECT_EQ(relay.width, c.width);
    }
}

}  // namespace
}  // namespace v2e
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
