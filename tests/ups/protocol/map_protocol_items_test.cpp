/*
 * Checks both halves of an exchange as plain text. Requesters write a query as (item) and a
 * setting as <value>; the setting text lacks its item, so NeedsSelection and Item report that
 * separately. Responders look for a value in braces or a code in square brackets, and return
 * whether the reply was accepted while ErrorCode holds the detail. The two responders for push
 * mode also hand back, in kept, the text around their answer, because push records can be mixed in
 * with it.
 */
#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ups/protocol/map_protocol_items.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace ma {
namespace {

TEST(MaRequesters, BuildTheirTexts)
{
    struct Case {
        const char* what;
        std::string text;
        const char* expected;
        bool selection;
        unsigned int item;
    };
    // A wake-up time of up to 65535 is sent in seconds; above that it is sent in whole minutes, so
    // 65536 becomes 1092m and the remaining 16 seconds are lost. In a flag setting the character
    // at the flag's position, counted from 0 at the left, is the new state, and the X characters
    // fill the other places.
    const std::vector<Case> cases = {
        {"query 1", QueryRequester(1)(), "(001)", false, 1},
        {"query 104", QueryRequester(104)(), "(104)", false, 104},
        {"query 1000", QueryRequester(1000)(), "(1000)", false, 1000},
        {"mode query", QueryInitiativeModeRequester()(), "(104)", false, 104},
        {"value 0", SetupRequester(35, 0)(), "<0>", true, 35},
        {"negative", SetupRequester(61, -5)(), "<-5>", true, 61},
        {"push on", SetupInitiativeModeRequester(true)(), "<1>", true, 104},
        {"push off", SetupInitiativeModeRequester(false)(), "<0>", true, 104},
        {"user test", UserTestRequester(2)(), "<2>", true, 82},
        {"battery test", BatteryTestRequester(3)(), "<3>", true, 83},
        {"switch", SwitchControlRequester(9)(), "<9>", true, 94},
        {"wake-up 0xFFFF", SetupWakeupTimeRequester(0xFFFF)(), "<65535>", true, 92},
        {"wake-up 0x10000", SetupWakeupTimeRequester(0x10000)(), "<1092m>", true, 92},
        {"wake-up 1000 h", SetupWakeupTimeRequester(3600000)(), "<60000m>", true, 92},
        {"flag 2 on", SetupFlagRequester(2, true)(), "<XX1XXXXX>", true, 113},
        {"flag 0 off", SetupFlagRequester(0, false)(), "<0XXXXXXX>", true, 113},
        {"trivial", TrivialRequester()(), "", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.text, c.expected);
    }
    // The selection rule and the item of each kind.
    const QueryRequester query(31);
    EXPECT_FALSE(query.NeedsSelection());
    EXPECT_EQ(query.Item(), 31u);
    const SetupFlagRequester flag(1, true);
    EXPECT_TRUE(flag.NeedsSelection());
    EXPECT_EQ(flag.Item(), 113u);
    const TrivialRequester trivial;
    EXPECT_FALSE(trivial.NeedsSelection());
    EXPECT_EQ(trivial.Item(), 0u);
    EXPECT_FALSE(!trivial);

    SetupRequester composite(35, 0);
    // Composite replaces the value inside the brackets and keeps the item, taking either text as
    // it stands or a number.
    composite.Composite("71942x");
    EXPECT_EQ(composite(), "<71942x>");
    composite.Composite(-7);
    EXPECT_EQ(composite(), "<-7>");
}

struct Verdict {
    bool accepted;
    int code;
};

template <typename R>
Verdict Judge(R& responder, const std::string& reply)
{
    // The code is read only after the call, because the call is what sets it.
    const bool accepted = responder(reply);
    return {accepted, responder.ErrorCode()};
}

TEST(MaResponders, TextReplies)
{
    struct Case {
        const char* reply;
        bool accepted;
        int code;
        const char* value;
    };
    // Blanks around the value are trimmed and those inside it stay. A bracketed code is a refusal
    // here even when it is 0, so code 0 alone does not prove success. "[1 ]" is not exact, because
    // a code may not be followed by a blank.
    const std::vector<Case> cases = {
        {" {  ABC } ", true, 0, "ABC"},
        {"{Model 1000}", true, 0, "Model 1000"},
        {"(001){12}{VELTRANOVA}", true, 0, "VELTRANOVA"},  // the last pair wins
        {"[16]{x}", true, 0, "x"},                        // a value wins over a code
        {"{}", true, 0, ""},
        {"[16]", false, 16, ""},
        {"[0]", false, 0, ""},
        {"[-3]", false, ERR_NEGATIVE_CODE, ""},
        {"[x]", false, RESP_ERR_NOT_NUMBER, ""},
        {"[1 ]", false, RESP_ERR_NOT_EXACT_NUMBER, ""},
        {"}{", false, RESP_ERR_FORMAT_ESSENTIAL, ""},
        {"no brackets", false, RESP_ERR_FORMAT_ESSENTIAL, ""},
        {"", false, RESP_ERR_EMPTY, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        // A new responder for each row keeps the value or code of one reply from showing up in the
        // next.
        StringResponser responder;
        const Verdict verdict = Judge(responder, c.reply);
        EXPECT_EQ(verdict.accepted, c.accepted);
        EXPECT_EQ(verdict.code, c.code);
        if (c.accepted) {
            EXPECT_EQ(responder.value, c.value);
            EXPECT_FALSE(!responder);
        } else {
            EXPECT_TRUE(!responder);
        }
    }
}

TEST(MaResponders, NumberReplies)
{
    struct Case {
        const char* reply;
        bool accepted;
        int code;
        int value;
    };
    // NOT_NUMBER covers text without digits as well as values outside the int range, such as
    // 2147483648. NOT_EXACT_NUMBER means that a number was found but other text follows it, as in
    // 12.5. A plus sign and surrounding blanks are allowed.
    const std::vector<Case> cases = {
        {"{1200}", true, 0, 1200},
        {"{ 12}", true, 0, 12},
        {"{12 }", true, 0, 12},
        {"{-40}", true, 0, -40},
        {"{+7}", true, 0, 7},
        {"{2147483647}", true, 0, INT_MAX},
        {"{-2147483648}", true, 0, INT_MIN},
        {"{2147483648}", false, RESP_ERR_NOT_NUMBER, 0},
        {"{12a}", false, RESP_ERR_NOT_EXACT_NUMBER, 0},
        {"{12.5}", false, RESP_ERR_NOT_EXACT_NUMBER, 0},
        {"{}", false, RESP_ERR_NOT_NUMBER, 0},
        {"{-}", false, RESP_ERR_NOT_NUMBER, 0},
        {"[23]", false, 23, 0},
        {"[0]", false, 0, 0},
        {"", false, RESP_ERR_EMPTY, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        IntegerResponser responder;
        const Verdict verdict = Judge(responder, c.reply);
        EXPECT_EQ(verdict.accepted, c.accepted);
        EXPECT_EQ(verdict.code, c.code);
        EXPECT_EQ(static_cast<int>(responder), c.value);
        // The period responder has to accept and refuse the same replies as the integer one.
        QueryTestPeriodResponser period;
        EXPECT_EQ(period(c.reply), c.accepted);
    }
    // A failed reply keeps the value of the one before.
    IntegerResponser reused;
    ASSERT_TRUE(reused("{5}"));
    EXPECT_FALSE(reused("{x}"));
    EXPECT_EQ(static_cast<int>(reused), 5);
}

TEST(MaResponders, WakeupReplies)
{
    struct Case {
        const char* reply;
        bool accepted;
        int code;
        int value;
    };
    // The last character is the unit, and m multiplies by 60: 1092m gives 65520. Empty braces have
    // no unit and so fail as a format error, while {m} has a unit but no number. 99999999m would
    // be 5999999940 seconds.
    const std::vector<Case> cases = {
        {"{5m}", true, 0, 300},
        {"{45s}", true, 0, 45},
        {"{1092m}", true, 0, 65520},
        {"{}", false, RESP_ERR_FORMAT_ESSENTIAL, 0},
        {"{m}", false, RESP_ERR_NOT_NUMBER, 0},
        {"{5xm}", false, RESP_ERR_NOT_EXACT_NUMBER, 0},
        {"{99999999m}", false, RESP_ERR_NOT_NUMBER, 0},  // more seconds than an int holds
        {"[13]", false, 13, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        QueryWakeupResponser responder;
        const Verdict verdict = Judge(responder, c.reply);
        EXPECT_EQ(verdict.accepted, c.accepted);
        EXPECT_EQ(verdict.code, c.code);
        EXPECT_EQ(static_cast<int>(responder), c.value);
    }
}

TEST(MaResponders, FlagWords)
{
    struct Case {
        const char* reply;
        bool accepted;
        int code;
        unsigned mask;
        unsigned flags;
    };
    // The leftmost character is bit 0. The mask marks places that hold a digit and flags marks
    // those that hold a 1: in X01000XX places 1 to 5 are digits, giving 0x3E, and place 2 is a 1,
    // giving 0x04. A word must have exactly eight characters, each 0, 1 or a capital X.
    const std::vector<Case> cases = {
        {"{X01000XX}", true, 0, 0x3E, 0x04},
        {"{11111111}", true, 0, 0xFF, 0xFF},
        {"{XXXXXXXX}", true, 0, 0x00, 0x00},
        {"{0110XXXX}", true, 0, 0x0F, 0x06},
        {"{0100}", false, ERR_FLAG_WORD, 0, 0},
        {"{00000002}", false, ERR_FLAG_WORD, 0, 0},
        {"{x0000000}", false, ERR_FLAG_WORD, 0, 0},
        {"{000000000}", false, ERR_FLAG_WORD, 0, 0},
        {"[22]", false, 22, 0, 0},
        {"", false, RESP_ERR_EMPTY, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        Flag021Responser responder;
        const Verdict verdict = Judge(responder, c.reply);
        EXPECT_EQ(verdict.accepted, c.accepted);
        EXPECT_EQ(verdict.code, c.code);
        if (c.accepted) {
            EXPECT_EQ(responder.mask, c.mask);
            EXPECT_EQ(responder.flags, c.flags);
        }
    }
    FlagResponser bare;
    // Parse takes the bare word, without the braces a reply has around it.
    EXPECT_TRUE(bare.Parse("1XXXXXXX"));
    EXPECT_EQ(bare.mask, 0x01);
    EXPECT_EQ(bare.flags, 0x01);
}

TEST(MaResponders, SetupResults)
{
    struct Case {
        const char* reply;
        bool accepted;
        int code;
    };
    // Here the bracketed code is the answer itself: 9 is still accepted and 10 is refused. An
    // accepted reply can therefore leave a code other than 0, so success must be judged by the
    // return value. A value in braces is no answer to a setting.
    const std::vector<Case> cases = {
        {"[0]", true, 0},      {"[2]", true, 2},         {"[9]", true, 9},
        {"[10]", false, 10},   {"[11]", false, 11},      {"[-1]", false, ERR_NEGATIVE_CODE},
        {"[x]", false, RESP_ERR_NOT_NUMBER},              {"[1x]", false, RESP_ERR_NOT_EXACT_NUMBER},
        {"{0}", false, RESP_ERR_FORMAT_ESSENTIAL},        {"", false, RESP_ERR_EMPTY},
        {"(001){1}[3]", true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        SetupResponser responder;
        const Verdict verdict = Judge(responder, c.reply);
        EXPECT_EQ(verdict.accepted, c.accepted);
        EXPECT_EQ(verdict.code, c.code);
    }
}

TEST(MaResponders, PushSwitchResults)
{
    struct Case {
        const char* reply;
        bool accepted;
        int code;
        const char* kept;
    };
    // The code is cut out of the text and the rest is kept, so push records before or after it are
    // not lost. Without any bracketed code the result is RESP_ERR_EMPTY, even when the reply
    // itself has text, and all of that text is kept.
    const std::vector<Case> cases = {
        {"(008){100}[0]", true, 0, "(008){100}"},
        {"[0](001){1200}", true, 0, "(001){1200}"},
        {"[1]", true, 1, ""},
        {"[25]", false, 25, ""},
        {"[-2](001){5}", false, ERR_NEGATIVE_CODE, "[-2](001){5}"},  // a host code: the text stays
        {"[x]", false, RESP_ERR_NOT_NUMBER, "[x]"},
        {"{1}", false, RESP_ERR_EMPTY, "{1}"},
        {"", false, RESP_ERR_EMPTY, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        SetupInitiativeModeResponser responder;
        const Verdict verdict = Judge(responder, c.reply);
        EXPECT_EQ(verdict.accepted, c.accepted);
        EXPECT_EQ(verdict.code, c.code);
        EXPECT_EQ(responder.kept, c.kept);
    }
    SetupInitiativeModeResponser reading;
    // A ] closes the answer but not a push record, so records that arrive first do not look like
    // its end.
    EXPECT_EQ(reading.Delimiters(), "]");
    EXPECT_EQ(reading.ExactLength(), 50);
}

TEST(MaResponders, ModeReplies)
{
    struct Case {
        const char* reply;
        bool accepted;
        int code;
        int mode;
        const char* kept;
    };
    // Only {0} or {1} without an item in front is the answer: in "(001){1}" the braces belong to a
    // push record, which is kept. A code such as [25] wins over a mode, the reverse of the text
    // responder, whereas the unreadable [x] is passed over and kept. In "{{1}" the inner pair is
    // used and the outer brace stays.
    const std::vector<Case> cases = {
        {"{1}", true, 0, 1, ""},
        {"{0}", true, 0, 0, ""},
        {"(001){1}", false, RESP_ERR_EMPTY, 0, "(001){1}"},
        {"(001){1200}{1}(002){600}", true, 0, 1, "(001){1200}(002){600}"},
        {"[25]{0}", false, 25, 0, "{0}"},
        {"[x]{1}", true, 0, 1, "[x]"},
        {"[0]", false, 0, 0, ""},
        {"[-4]", false, ERR_NEGATIVE_CODE, 0, ""},
        {"{{1}", true, 0, 1, "{"},
        {"{2}{10}", false, RESP_ERR_EMPTY, 0, "{2}{10}"},
        {"{1", false, RESP_ERR_EMPTY, 0, "{1"},
        {"", false, RESP_ERR_EMPTY, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        QueryInitiativeModeResponser responder;
        const Verdict verdict = Judge(responder, c.reply);
        EXPECT_EQ(verdict.accepted, c.accepted);
        EXPECT_EQ(verdict.code, c.code);
        // A refused reply leaves mode at 0, the same as a real {0}, so mode means something only
        // after an accepted reply.
        EXPECT_EQ(responder.mode, c.mode);
        EXPECT_EQ(responder.kept, c.kept);
    }
    QueryInitiativeModeResponser reading;
    // A } also closes push records and could not mark the end of this answer, so the delimiter set
    // is empty.
    EXPECT_EQ(reading.Delimiters(), "");
    EXPECT_EQ(reading.Delimiter(), -1);
    EXPECT_EQ(reading.ExactLength(), 50);
}

TEST(MaResponders, DummyAcceptsAnything)
{
    // Even "[25]", a failure for the other responders, is accepted here and leaves the code at 0.
    for (const char* reply : {"", "[25]", "garbage"}) {
        DummyResponser responder;
        EXPECT_TRUE(responder(reply));
        EXPECT_EQ(responder.ErrorCode(), 0);
    }
    StringResponser plain;
    // For contrast with the push-mode responders: a plain text reply may end in a value or a code,
    // so both closing brackets are delimiters.
    EXPECT_EQ(plain.Delimiters(), "}]");
    EXPECT_EQ(plain.Delimiter(), -1);
    EXPECT_EQ(plain.ExactLength(), -1);
}

}  // namespace
}  // namespace ma
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
