// The v2eODM value replies: settings on and off, extended status letters,
// the auto-restart result, raw fields, configured frequencies, the battery
// replacement date, the choice lists and the event codes.
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ups/protocol/v2eODM_value.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2eODM {
namespace {

using Ints = std::vector<int>;
using Texts = std::vector<std::string>;

TEST(V2eOdmValues, EnableAutoRestartAndExtendedLetters)
{
    // Any refusal leaves the decoder valid with code 0.
    struct Case {
        std::string reply;
        bool accepted;
        bool enabled;
    };
    // The call tells whether the reply was accepted, operator! whether the decoder is invalid, and
    // the conversion to bool gives the setting itself. For "#0" the call is true and the setting
    // false; for "#2" both are false, so only the result of the call tells "off" from "refused".
    for (const Case& c : std::vector<Case>{
             {"#1\r", true, true},
             {"#0\r", true, false},
             {"#2\r", false, false},
             {"#-3\r", false, false},
             {"#x\r", false, false},
             {"", false, false},
         }) {
        SCOPED_TRACE(c.reply);
        EnableResponser enable;
        EXPECT_EQ(enable(c.reply), c.accepted);
        EXPECT_EQ(enable.ErrorCode(), 0);
        EXPECT_FALSE(!enable);
        EXPECT_EQ(static_cast<bool>(enable), c.enabled);
    }

    // Built as the UPS class builds it: the negative form. A refused
    // setting passes the UPS's code on and is no success.
    struct RestartCase {
        std::string reply;
        bool accepted;
        int code;
    };
    // "#-4" is accepted as a well-formed answer but carries code 4, so a true result of the call
    // is not yet a success. A positive number does not fit the negative form and is refused.
    for (const RestartCase& c : std::vector<RestartCase>{
             {"#0\r", true, 0},
             {"#-4\r", true, 4},
             {"#5\r", false, RESP_ERR_NOT_NEGATIVE_INTEGER},
             {"#x\r", false, RESP_ERR_NOT_NUMBER},
         }) {
        SCOPED_TRACE(c.reply);
        SetupAutoRestartResponser restart(false);
        EXPECT_EQ(restart(c.reply), c.accepted);
        EXPECT_EQ(restart.ErrorCode(), c.code);
        // operator! follows the code, not the result of the call, so it also reports the accepted
        // "#-4" as a failure.
        EXPECT_EQ(!restart, c.code != 0);
    }

    SupportExtendedStatusCommandResponser letters;
    ASSERT_TRUE(letters("#IYF\r"));
    for (unsigned code : {73u, 89u, 70u}) {
        EXPECT_TRUE(letters.Available(code)) << code;
    }
    EXPECT_FALSE(letters.Available(71));
    ASSERT_TRUE(letters("#Z\r"));
    EXPECT_FALSE(letters.Available(90));  // above 89 even when listed
    EXPECT_FALSE(letters.Available(73));  // the list starts empty
    EXPECT_FALSE(letters("#-3\r"));
    EXPECT_EQ(letters.ErrorCode(), 3);
}

TEST(V2eOdmValues, RawFieldsAndConfiguredFrequencies)
{
    struct FieldsCase {
        std::string reply;
        int code;
        Texts fields;
    };
    // A single negative field is taken as the UPS's error code, yet it is still stored in fields.
    // With a second field beside it the same "-3" is plain data. The empty piece after a trailing
    // comma is kept as a field.
    for (const FieldsCase& c : std::vector<FieldsCase>{
             {"#a,b,\r", 0, {"a", "b", ""}},
             {"#-3\r", 3, {"-3"}},
             {"#-3,4\r", 0, {"-3", "4"}},
             {"#abc\r", 0, {"abc"}},
         }) {
        SCOPED_TRACE(c.reply);
        QueryConfigResponser config;
        EXPECT_EQ(config(c.reply), c.code == 0);
        EXPECT_EQ(config.ErrorCode(), c.code);
        EXPECT_EQ(config.fields, c.fields);
    }

    struct FrequencyCase {
        std::string reply;
        int code;
        int first;
        int second;
        unsigned present;
    };
    // Here too a negative first number is data once other fields follow. Each field read sets its
    // bit in present, so the third field of "#-5,3,7" raises the mask to 7 although only two
    // numbers are compared. "#50,x" keeps the 50 and mask 1.
    for (const FrequencyCase& c : std::vector<FrequencyCase>{
             {"#50,60\r", 0, 50, 60, 3},
             {"#,60\r", 0, 0, 60, 2},
             {"#50,x\r", RESP_ERR_NOT_NUMBER, 50, 0, 1},
             {"#-5,3,7\r", 0, -5, 3, 7},
         }) {
        SCOPED_TRACE(c.reply);
        ConfiguredFrequencyResponser frequency;
        EXPECT_EQ(frequency(c.reply), c.code == 0);
        EXPECT_EQ(frequency.ErrorCode(), c.code);
        EXPECT_EQ(frequency.numbers[0], c.first);
        EXPECT_EQ(frequency.numbers[1], c.second);
        EXPECT_EQ(frequency.present, c.present);
    }
}

TEST(V2eOdmValues, BatteryReplacedDate)
{
    // The century comes from the current year.
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ASSERT_NE(localtime_r(&now, &local), nullptr);
    // The leap rule is worked out here rather than taken from CheckDate, so the first row checks
    // the decoder against an independent answer.
    const int year = local.tm_year + 1900;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    char feb29[8];
    // 29 February of the running year is the one date whose validity changes with the day of the
    // test: in 2024 the text is "240229" and is kept, in 2025 it is "250229" and becomes "999999".
    // Six digits and the final zero fit the eight bytes.
    std::snprintf(feb29, sizeof feb29, "%02d0229", year % 100);
    struct Case {
        std::string reply;
        int code;
        std::string date;
    };
    // A text that is no real date is still accepted and stored as "999999", so callers have to
    // look at the date and not only at the result. The fixed rows avoid February and don't depend
    // on leap years. An empty reply stores nothing.
    for (const Case& c : std::vector<Case>{
             {std::string("#") + feb29 + "\r", 0, leap ? feb29 : "999999"},
             {"#100431\r", 0, "999999"},  // 31 April
             {"#101231\r", 0, "101231"},
             {"#1012\r", 0, "999999"},
             {"#999999\r", 0, "999999"},
             {"#101231,more text\r", 0, "101231"},
             // Framing is the only refusal: "-3" is no date of six characters.
             {"#-3\r", 0, "999999"},
             {"", RESP_ERR_EMPTY, ""},
         }) {
        SCOPED_TRACE(c.reply);
        BatteryReplacedDateResponser date;
        EXPECT_EQ(date(c.reply), c.code == 0);
        EXPECT_EQ(date.ErrorCode(), c.code);
        EXPECT_EQ(date.date, c.date);
    }
    // CheckDate takes the full year. 31 December 1899 is refused although the day exists, so the
    // year has a lower bound.
    EXPECT_TRUE(BatteryReplacedDateResponser::CheckDate(2024, 2, 29));
    EXPECT_FALSE(BatteryReplacedDateResponser::CheckDate(2023, 2, 29));
    EXPECT_FALSE(BatteryReplacedDateResponser::CheckDate(1899, 12, 31));
}

// For refused rows selected is not compared; its 0 there says nothing about current.
struct ChoiceCase {
    std::string reply;
    int code;
    Ints choices;
    int selected;
};

template <typename List>
void ExpectChoices(const std::vector<ChoiceCase>& cases)
{
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.reply);
        List list;
        // A refused reply decoded by the same object first: nothing of it
        // stays, nothing is doubled.
        list("#4,5*,x\r");
        EXPECT_EQ(list(c.reply), c.code == 0);
        EXPECT_EQ(list.ErrorCode(), c.code);
        EXPECT_EQ(list.options, c.choices);
        if (c.code == 0) {
            EXPECT_EQ(list.current, c.selected);
        }
    }
}

TEST(V2eOdmValues, ChoiceListsStartEmptyAtEachDecoding)
{
    // A star marks the selected choice, and the last star wins. Text after the digits is ignored,
    // so "1x" counts as 1. The options are emptied once the list itself is read, which is why
    // "#x,2" ends with none. current is not reset, so an unmarked list still reports 5.
    ExpectChoices<BypassFrequencyToleranceResponser>({
        {"#1,2*,3\r", 0, {1, 2, 3}, 2},
        {"#1*,2*\r", 0, {1, 2}, 2},
        {"#1x,2\r", 0, {1, 2}, 5},  // unmarked: the earlier decoding's selection
        {"#x,2\r", RESP_ERR_NOT_NUMBER, {}, 0},
        // Refused before the list is read: it is as the earlier decoding
        // left it.
        {"#-3\r", 3, {4, 5}, 0},
        {"#0\r", ERR_NO_CODE, {4, 5}, 0},
    });
    // This decoder empties its options before it looks for an error code, so "#-3" leaves none. A
    // negative number later in the list is an error code as well: "#1,-2" keeps the 1 and reports
    // 2.
    ExpectChoices<ScreenSaverResponser>({
        {"#1,2*,3\r", 0, {1, 2, 3}, 2},
        {"#1,2\r", 0, {1, 2}, 5},
        {"#-3\r", 3, {}, 0},
        {"#1,-2\r", 2, {1}, 0},
    });
    // With no mark and no earlier decoding, the two decoders show different initial selections, -1
    // and 0.
    BypassFrequencyToleranceResponser fresh;
    ASSERT_TRUE(fresh("#1,2\r"));
    EXPECT_EQ(fresh.current, -1);
    ScreenSaverResponser saver;
    ASSERT_TRUE(saver("#1,2\r"));
    EXPECT_EQ(saver.current, 0);
}

TEST(V2eOdmValues, BypassVoltageWindow)
{
    struct Case {
        std::string reply;
        int code;
        Ints low;
        int lowSelected;
        Ints high;
        int highSelected;
    };
    // The comma separates the lower from the upper options, semicolons separate the options within
    // each, and a star marks the current one. A single field such as "#120" is accepted but gives
    // no options. A third field is ignored, and a bad upper field keeps the lower options already
    // read.
    for (const Case& c : std::vector<Case>{
             {"#90;100*;110,130*;140\r", 0, {90, 100, 110}, 100, {130, 140}, 130},
             {"#120\r", 0, {}, 0, {}, 0},
             {"#-4\r", 4, {}, 0, {}, 0},
             {"#90,x\r", RESP_ERR_NOT_NUMBER, {90}, 0, {}, 0},
             {"#90,130,7*\r", 0, {90}, 0, {130}, 0},
         }) {
        SCOPED_TRACE(c.reply);
        BypassVoltageWindowResponser window;
        window("#1;2,3;x\r");  // a refused earlier decoding leaves nothing behind
        EXPECT_EQ(window(c.reply), c.code == 0);
        EXPECT_EQ(window.ErrorCode(), c.code);
        EXPECT_EQ(window.lowerOptions, c.low);
        EXPECT_EQ(window.upperOptions, c.high);
        // The current values are compared only when the reply was accepted and gave lower options;
        // the zeros in the other rows are not checked.
        if (c.code == 0 && !c.low.empty()) {
            EXPECT_EQ(window.currentLower, c.lowSelected);
            EXPECT_EQ(window.currentUpper, c.highSelected);
        }
    }
}

TEST(V2eOdmValues, EventCodesKeepEveryPiece)
{
    struct Case {
        std::string reply;
        int code;
        Texts codes;
    };
    // The semicolon at the end adds no piece, but two in a row give an empty one. The form of a
    // code is not checked, so "whatever" is kept. A blank content is accepted and empties the
    // list, whereas an error code leaves the old entry in place.
    for (const Case& c : std::vector<Case>{
             {"#A1;B2;\r", 0, {"A1", "B2"}},
             {"#A1;;B2\r", 0, {"A1", "", "B2"}},
             {"#C01.2;whatever\r", 0, {"C01.2", "whatever"}},
             {"#\r\r", 0, {}},
             {"#-2\r", 2, {"old"}},
         }) {
        SCOPED_TRACE(c.reply);
        UpsEventCodeResultResponser events;
        events.codes = {"old"};
        EXPECT_EQ(events(c.reply), c.code == 0);
        EXPECT_EQ(events.ErrorCode(), c.code);
        EXPECT_EQ(events.codes, c.codes);
    }
}

}  // namespace
}  // namespace v2eODM
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
