/*
 * Checks how UPS replies, a # and a payload closed by CR, are decoded, and how Request carries one
 * command out and one reply back. A reply first passes the frame check, then the decoder's own
 * reading of the payload, and the first step that refuses sets the error code. The decoder tests
 * feed replies straight in, mostly through Decode, DecodeCode and ExpectNumbers; the exchange
 * tests put a scripted FakeComm under Request instead. A decoder answers two questions that can
 * differ: whether it accepted the reply, and whether it now reads as failed.
 */
#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fakecomm.h"
#include "ups/protocol/v2e.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2e {
namespace {

using test::FakeComm;

// What a decoder made of one reply: what operator() answered, whether it
// reads as failed, its code and its number (when it has one).
struct Verdict {
    bool accepted;
    bool failed;
    int code;
    int value;
};

template <typename Decoder>
Verdict Decode(const std::string& reply)
{
    Decoder decoder;
    const bool accepted = decoder(reply);
    return {accepted, !decoder, decoder.ErrorCode(), static_cast<int>(decoder)};
}

// For decoders whose number is not asked for: value stays 0 and tells nothing about the reply.
template <typename Decoder>
Verdict DecodeCode(const std::string& reply)
{
    Decoder decoder;
    const bool accepted = decoder(reply);
    return {accepted, !decoder, decoder.ErrorCode(), 0};
}

// A case that is either accepted with value, or refused with code.
struct NumberCase {
    std::string reply;
    int code;   // 0: accepted
    int value;  // checked only when accepted
};

// For these decoders accepted and failed are exact opposites. That does not hold for the setup
// decoders further down, which can accept a reply and still read as failed.
template <typename Decoder>
void ExpectNumbers(const std::vector<NumberCase>& cases)
{
    for (const NumberCase& c : cases) {
        const Verdict v = Decode<Decoder>(c.reply);
        SCOPED_TRACE("reply \"" + c.reply + "\"");
        EXPECT_EQ(v.accepted, c.code == 0);
        EXPECT_EQ(v.failed, c.code != 0);
        EXPECT_EQ(v.code, c.code);
        if (c.code == 0) {
            EXPECT_EQ(v.value, c.value);
        }
    }
}

// ---- framing ----

TEST(V2eFraming, ChecksTheFrameAndTrimsBlanks)
{
    struct Case {
        std::string reply;
        int code;
        std::string text;
    };
    // The last character must be CR, yet the payload runs only to the first one: "#ab", CR, "cd",
    // CR passes the frame check and yields "ab".
    const std::vector<Case> cases = {
        {"", RESP_ERR_EMPTY, ""},
        {"#\r", RESP_ERR_FORMAT_ESSENTIAL, ""},  // a frame without payload is broken, not empty
        {"#1", RESP_ERR_FORMAT_ESSENTIAL, ""},
        {"#12", RESP_ERR_FORMAT_ESSENTIAL, ""},
        {"x12\r", RESP_ERR_FORMAT_ESSENTIAL, ""},
        {"12\r", RESP_ERR_FORMAT_ESSENTIAL, ""},
        {"#12\r ", RESP_ERR_FORMAT_ESSENTIAL, ""},
        {"#12\r", 0, "12"},
        {"#  ab c  \r", 0, "ab c"},
        {"#   \r", 0, "   "},            // blanks only are kept
        {"#\tab\t\r", 0, "\tab\t"},      // only 0x20 is trimmed
        {"#ab\rcd\r", 0, "ab"},          // the payload ends at the first CR
    };
    for (const Case& c : cases) {
        StringResponser decoder;
        SCOPED_TRACE("reply \"" + c.reply + "\"");
        EXPECT_EQ(decoder(c.reply), c.code == 0);
        EXPECT_EQ(!decoder, c.code != 0);
        EXPECT_EQ(decoder.ErrorCode(), c.code);
        if (c.code == 0) {
            EXPECT_EQ(decoder.text, c.text);
        }
    }
}

TEST(V2eFraming, EveryDecoderRefusesABrokenFrameWithTheFramingCode)
{
    // "#12" holds a good number but lacks its CR, so it shows that the frame is judged before the
    // payload.
    for (const std::string reply : {"", "#\r", "x12\r", "#12"}) {
        const int expected = reply.empty() ? RESP_ERR_EMPTY : RESP_ERR_FORMAT_ESSENTIAL;
        SCOPED_TRACE("reply \"" + reply + "\"");
        EXPECT_EQ(Decode<IntegerResponser>(reply).code, expected);
        EXPECT_EQ(Decode<ThousandResponser>(reply).code, expected);
        EXPECT_EQ(Decode<ThousandListResponser>(reply).code, expected);
        EXPECT_EQ(DecodeCode<NoErrorStringResponser>(reply).code, expected);
        EXPECT_EQ(DecodeCode<NegativeErrorCodeResponser>(reply).code, expected);
        EXPECT_EQ(DecodeCode<QueryMemoryResponser>(reply).code, expected);
        EXPECT_FALSE(Decode<IntegerResponser>(reply).accepted);
    }
}

// ---- whole numbers ----

TEST(V2eNumbers, WholeNumbers)
{
    // NOT_NUMBER means no int could be read at the start, NOT_EXACT_NUMBER that something was left
    // behind it. "0x1A" reads 0 and leaves "x1A", so it is the second; 2147483648 is one past
    // INT_MAX and counts as the first, not as out of range.
    ExpectNumbers<IntegerResponser>({
        {"#  42  \r", 0, 42},
        {"#4 2\r", RESP_ERR_NOT_EXACT_NUMBER, 0},
        {"#abc\r", RESP_ERR_NOT_NUMBER, 0},
        {"#+7\r", 0, 7},
        {"#-7\r", 0, -7},
        {"#007\r", 0, 7},
        {"#\t42\r", 0, 42},                            // the reader skips any white space first
        {"#42\t\r", RESP_ERR_NOT_EXACT_NUMBER, 0},     // a tab after it is not trimmed
        {"#42V\r", RESP_ERR_NOT_EXACT_NUMBER, 0},
        {"#0x1A\r", RESP_ERR_NOT_EXACT_NUMBER, 0},     // no base prefix
        {"#1.5\r", RESP_ERR_NOT_EXACT_NUMBER, 0},
        {"#-\r", RESP_ERR_NOT_NUMBER, 0},
        {"#   \r", RESP_ERR_NOT_NUMBER, 0},
        {"#99999999999\r", RESP_ERR_NOT_NUMBER, 0},
        {"#2147483647\r", 0, INT_MAX},
        {"#2147483648\r", RESP_ERR_NOT_NUMBER, 0},
        {"#-2147483648\r", 0, INT_MIN},
        {"#-2147483649\r", RESP_ERR_NOT_NUMBER, 0},
    });
}

TEST(V2eNumbers, SignedWholeNumbersPassTheUpsCodeOn)
{
    // A negative number is the UPS's error code with its sign dropped, so -2 gives code 2.
    ExpectNumbers<PositiveIntegerResponser>({
        {"#0\r", 0, 0},
        {"#15\r", 0, 15},
        {"#-2\r", 2, 0},
        {"#x\r", RESP_ERR_NOT_NUMBER, 0},
        // Its code would be 2^31, which no int holds.
        {"#-2147483648\r", RESP_ERR_DATA_OUT_OF_RANGE, 0},
    });
    // The mirror case: values are 0 or below and a positive number is the code. INT_MIN is a plain
    // value here because nothing has to be negated. A leftover tab is judged before the sign, so
    // the last row is inexact, not code 3.
    ExpectNumbers<NegativeIntegerResponser>({
        {"#0\r", 0, 0},
        {"#-3\r", 0, -3},
        {"#-2147483648\r", 0, INT_MIN},
        {"#3\r", 3, 0},
        {"#3 \t\r", RESP_ERR_NOT_EXACT_NUMBER, 0},
    });
}

// ---- thousandths and minutes ----

TEST(V2eNumbers, Thousandths)
{
    // The decimal point picks the path. Without one, the whole number is multiplied by 1000 and a
    // negative is a UPS code: "-2" gives 2. With one, a negative is only a bad decimal, as "-2.0"
    // shows. The limits differ too: 2147483 gives 2147483000 and 2147484 is out of range, while
    // 2147483.648 is refused as NOT_POSITIVE_DECIMAL. Truncation comes before the sign test, so
    // -0.0009 becomes 0 and passes.
    ExpectNumbers<ThousandResponser>({
        {"#12\r", 0, 12000},
        {"#230\r", 0, 230000},
        {"#12.5\r", 0, 12500},
        {"#0.5\r", 0, 500},
        {"#.5\r", 0, 500},
        {"#5.\r", 0, 5000},
        {"#229.1\r", 0, 229100},
        {"#0.0009\r", 0, 0},   // truncated toward zero
        {"#-0.0009\r", 0, 0},  // so is this: not below 0
        {"#1.5e3\r", 0, 1500000},
        {"#  49.9 \r", 0, 49900},
        {"#-2\r", 2, 0},       // the UPS's error code
        {"#-0\r", 0, 0},
        {"#-2.0\r", RESP_ERR_NOT_POSITIVE_DECIMAL, 0},
        {"#-0.5\r", RESP_ERR_NOT_POSITIVE_DECIMAL, 0},
        {"#1.2.3\r", RESP_ERR_NOT_EXACT_DECIMAL, 0},
        {"#12.5 V\r", RESP_ERR_NOT_EXACT_DECIMAL, 0},
        {"#.\r", RESP_ERR_NOT_DECIMAL, 0},
        {"#abc.\r", RESP_ERR_NOT_DECIMAL, 0},
        {"#1.5e\r", RESP_ERR_NOT_DECIMAL, 0},  // an exponent marker wants digits
        {"#abc\r", RESP_ERR_NOT_NUMBER, 0},
        {"#12 V\r", RESP_ERR_NOT_EXACT_NUMBER, 0},
        // Thousandths beyond an int are refused, never wrapped.
        {"#2147483\r", 0, 2147483000},
        {"#2147484\r", RESP_ERR_DATA_OUT_OF_RANGE, 0},
        {"#9999999\r", RESP_ERR_DATA_OUT_OF_RANGE, 0},
        {"#2147483.647\r", 0, INT_MAX},
        {"#2147483.648\r", RESP_ERR_NOT_POSITIVE_DECIMAL, 0},
        {"#9999999.5\r", RESP_ERR_NOT_POSITIVE_DECIMAL, 0},
        {"#1.0e300\r", RESP_ERR_NOT_POSITIVE_DECIMAL, 0},
        {"#-9999999.5\r", RESP_ERR_NOT_POSITIVE_DECIMAL, 0},
        {"#-2147483648\r", RESP_ERR_DATA_OUT_OF_RANGE, 0},
    });
}

TEST(V2eNumbers, MinutesCountWholeTenthsInSeconds)
{
    // Thousandths are cut to whole tenths of a minute, and each tenth is 6 seconds: 1.234 is 1234
    // thousandths, 12 tenths, 72 seconds. This keeps the largest value inside an int: INT_MAX
    // gives 21474836 tenths and 128849016 seconds, where INT_MAX times 60 would overflow.
    ExpectNumbers<MinuteResponser>({
        {"#1.5\r", 0, 90},
        {"#1.234\r", 0, 72},
        {"#0.09\r", 0, 0},
        {"#2\r", 0, 120},
        {"#2147483.647\r", 0, 21474836 * 6},
        {"#-1.5\r", RESP_ERR_NOT_POSITIVE_DECIMAL, 0},
        {"#-13\r", 13, 0},
    });
    // The int conversion and value use different units: the same reply converts to 90 and holds
    // 1500.
    MinuteResponser minutes;
    ASSERT_TRUE(minutes("#1.5\r"));
    EXPECT_EQ(minutes.value, 1500);  // the thousandths stay as decoded
}

// ---- lists ----

TEST(V2eNumbers, ListsStopAtTheFirstRefusedPiece)
{
    struct Case {
        std::string reply;
        int code;
        std::vector<int> items;
    };
    // Pieces decoded before the refused one stay in items: "1,2,-4,5" leaves 1000 and 2000 with
    // code 4, and 5 is left out. A comma at either end makes an empty piece, which is no number.
    // Trailing blanks are trimmed only at the end of the payload, so "1 " before a comma is
    // inexact.
    const std::vector<Case> cases = {
        {"#1,2.5,3\r", 0, {1000, 2500, 3000}},
        {"#7\r", 0, {7000}},
        {"#1, 2\r", 0, {1000, 2000}},  // a blank before a number is skipped
        {"#1 ,2\r", RESP_ERR_NOT_EXACT_NUMBER, {}},
        {"#1,,3\r", RESP_ERR_NOT_NUMBER, {1000}},
        {"#1,\r", RESP_ERR_NOT_NUMBER, {1000}},
        {"#,1\r", RESP_ERR_NOT_NUMBER, {}},
        {"# \r", RESP_ERR_NOT_NUMBER, {}},
        {"#1,2,-4,5\r", 4, {1000, 2000}},
        {"#0.5,-0.5\r", RESP_ERR_NOT_POSITIVE_DECIMAL, {500}},
        {"#1,1.2.3\r", RESP_ERR_NOT_EXACT_DECIMAL, {1000}},
        {"#1,9999999\r", RESP_ERR_DATA_OUT_OF_RANGE, {1000}},
    };
    for (const Case& c : cases) {
        ThousandListResponser list;
        SCOPED_TRACE("reply \"" + c.reply + "\"");
        EXPECT_EQ(list(c.reply), c.code == 0);
        EXPECT_EQ(list.ErrorCode(), c.code);
        EXPECT_EQ(list.items, c.items);
        if (c.code == 0) {
            EXPECT_EQ(list.value, c.items.front());
            EXPECT_EQ(static_cast<int>(list), c.items.front());
        }
    }
    // A decoder used again starts its list afresh.
    ThousandListResponser list;
    // Parse takes the bare payload, without # and CR. Without a reset the second call would leave
    // 1000, 2000 and 3000.
    ASSERT_TRUE(list.Parse("1,2"));
    ASSERT_TRUE(list.Parse("3"));
    EXPECT_EQ(list.items, std::vector<int>{3000});
}

// ---- setup results and error texts ----

TEST(V2eResults, SetupAndControlReplies)
{
    struct Case {
        const char* decoder;
        Verdict verdict;
        bool accepted;
        bool failed;
        int code;
    };
    // Accepted means the reply had the expected form; failed means the UPS or the decoder reports
    // an error. "-11" is a well-formed refusal, so it is accepted and still failed, with code 11.
    // The text decoder takes a whole number at or below 0 as an error: 0 gets ERR_NO_CODE because
    // code 0 would read as success, while -1.5 is no whole number and stays text. Memory values
    // span one byte, 0 to 255.
    const std::vector<Case> cases = {
        {"negative #0", DecodeCode<NegativeErrorCodeResponser>("#0\r"), true, false, 0},
        {"negative #-11", DecodeCode<NegativeErrorCodeResponser>("#-11\r"), true, true, 11},
        {"negative #5", DecodeCode<NegativeErrorCodeResponser>("#5\r"), false, true, RESP_ERR_NOT_NEGATIVE_INTEGER},
        {"negative #ok", DecodeCode<NegativeErrorCodeResponser>("#ok\r"), false, true, RESP_ERR_NOT_NUMBER},
        {"negative #-1x", DecodeCode<NegativeErrorCodeResponser>("#-1x\r"), false, true, RESP_ERR_NOT_EXACT_NUMBER},
        {"negative #-2^31", DecodeCode<NegativeErrorCodeResponser>("#-2147483648\r"), false, true,
         RESP_ERR_DATA_OUT_OF_RANGE},
        {"positive #0", DecodeCode<PositiveErrorCodeResponser>("#0\r"), true, false, 0},
        {"positive #7", DecodeCode<PositiveErrorCodeResponser>("#7\r"), true, true, 7},
        {"positive #-1", DecodeCode<PositiveErrorCodeResponser>("#-1\r"), false, true, RESP_ERR_NOT_POSITIVE_INTEGER},
        {"any #-9", DecodeCode<ErrorCodeResponser>("#-9\r"), true, true, 9},
        {"any #9", DecodeCode<ErrorCodeResponser>("#9\r"), true, true, 9},
        {"any #0", DecodeCode<ErrorCodeResponser>("#0\r"), true, false, 0},
        {"any #-2^31", DecodeCode<ErrorCodeResponser>("#-2147483648\r"), false, true, RESP_ERR_DATA_OUT_OF_RANGE},
        {"text #0", DecodeCode<NoErrorStringResponser>("#0\r"), false, true, ERR_NO_CODE},  // never 0
        {"text #-4", DecodeCode<NoErrorStringResponser>("#-4\r"), false, true, 4},
        {"text #-2^31", DecodeCode<NoErrorStringResponser>("#-2147483648\r"), false, true,
         RESP_ERR_DATA_OUT_OF_RANGE},
        {"text #12", DecodeCode<NoErrorStringResponser>("#12\r"), true, false, 0},
        {"text #-1.5", DecodeCode<NoErrorStringResponser>("#-1.5\r"), true, false, 0},
        {"memory #255", DecodeCode<QueryMemoryResponser>("#255\r"), true, false, 0},
        {"memory #256", DecodeCode<QueryMemoryResponser>("#256\r"), false, true, RESP_ERR_DATA_OUT_OF_RANGE},
        {"memory #-30", DecodeCode<QueryMemoryResponser>("#-30\r"), false, true, UPS_ERR_MEM_FAULT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.decoder);
        EXPECT_EQ(c.verdict.accepted, c.accepted);
        EXPECT_EQ(c.verdict.failed, c.failed);
        EXPECT_EQ(c.verdict.code, c.code);
    }

    // The verdicts above carry no decoded content, so text and memory are checked directly here. 0
    // is a valid memory byte, although the text decoder refuses it.
    NoErrorStringResponser text;
    ASSERT_TRUE(text("#  12 \r"));
    EXPECT_EQ(text.text, "12");
    QueryMemoryResponser memory;
    ASSERT_TRUE(memory("#0\r"));
    EXPECT_EQ(memory.value, 0);
    ASSERT_TRUE(memory("#171\r"));
    EXPECT_EQ(memory.value, 171);
}

TEST(V2eResults, DecodersAnswerCarriageReturnAndNoFixedLength)
{
    IntegerResponser number;
    EXPECT_EQ(number.Delimiter(), 13);
    EXPECT_EQ(number.ExactLength(), -1);
    EXPECT_TRUE(number.Delimiters().empty());
    // A decoder never handed a reply reads as sound.
    EXPECT_FALSE(!number);
    EXPECT_EQ(number.ErrorCode(), 0);
}

// ---- the exchange ----

// A command that could not be built.
class UnbuiltRequester : public SimpleRequester {
public:
    // The text is a complete command, so only valid holds it back from the line.
    UnbuiltRequester() : SimpleRequester("Q9\r")
    {
        valid = false;
        errorCode = REQ_ERR_INDEX_OUT_OF_RANGE;
    }
};

TEST(V2eRequest, WritesTheCommandAndDecodesTheReplyReadToCarriageReturn)
{
    FakeComm link;
    // The reply comes in two pieces but must be gathered by one read: "#12" and ".5" join to 12.5,
    // which is 12500 thousandths.
    link.On("Q\r").Reply(std::vector<std::string>{"#12", ".5\r"});
    Request request(&link);
    const SimpleRequester command("Q\r");
    ThousandResponser reply;
    EXPECT_FALSE(!command);

    ASSERT_TRUE(request.Process(command, reply));
    EXPECT_EQ(reply.value, 12500);
    EXPECT_EQ(link.Written(), std::vector<std::string>{"Q\r"});
    ASSERT_EQ(link.Reads().size(), 1u);
    EXPECT_EQ(link.Reads().front().endChars, "\r");
    EXPECT_EQ(link.Reads().front().expected, -1);
    EXPECT_EQ(link.Reads().front().bytes, "#12.5\r");
}

TEST(V2eRequest, FailsWithExactlyOneCode)
{
    struct Case {
        const char* what;
        std::vector<FakeComm::Chunk> reply;
        bool result;
        // Kept apart from result: when the write falls short, Process fails but the responder
        // never got a reply and stays sound.
        bool responderFailed;
        int code;  // of the responder
        // How many characters the fake claims to have written; the row with 2 falls short of the 5
        // in the command.
        int writeAnswer = -1;  // -1: the whole command
    };
    const std::vector<Case> cases = {
        {"success", {FakeComm::Data("#0\r")}, true, false, 0},
        {"the UPS refuses", {FakeComm::Data("#-11\r")}, false, true, UPS_ERR_OUT_OF_RANGE},
        {"a positive answer", {FakeComm::Data("#5\r")}, false, true, RESP_ERR_NOT_NEGATIVE_INTEGER},
        {"cut off before CR", {FakeComm::Data("#-1"), FakeComm::Silence()}, false, true, RESP_ERR_FORMAT_ESSENTIAL},
        {"silence", {FakeComm::Silence()}, false, true, RESP_ERR_EMPTY},
        // The exchange failed before a verdict: the responder stays sound.
        {"a short write", {FakeComm::Data("#0\r")}, false, false, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeComm link;
        // A Request may be built without a link as long as Setup supplies one before Process.
        Request request(nullptr);
        request.Setup(&link);
        FakeComm::Script& script = link.On("C1:5\r");
        for (const FakeComm::Chunk& chunk : c.reply) {
            if (chunk.kind == FakeComm::Chunk::DATA) {
                script.Reply(chunk.bytes);
            } else {
                script.ThenSilence();
            }
        }
        if (c.writeAnswer >= 0) {
            script.WriteAnswers(c.writeAnswer);
        }
        const SimpleRequester command("C1:5\r");
        NegativeErrorCodeResponser reply;
        // Process asks more than the decoder's acceptance: "-11" is accepted as a reply, as shown
        // above, yet the exchange counts as failed because the UPS refused.
        EXPECT_EQ(request.Process(command, reply), c.result);
        EXPECT_FALSE(!command);
        EXPECT_EQ(!reply, c.responderFailed);
        EXPECT_EQ(reply.ErrorCode(), c.code);
        // The fake records the whole command even where it answers a short count, so this holds
        // for that row too, and it shows that nothing is sent twice.
        EXPECT_EQ(link.Written(), std::vector<std::string>{"C1:5\r"});
    }
}

TEST(V2eRequest, AnUnbuiltCommandIsNeverSent)
{
    FakeComm link;
    // A good reply stands ready, so a command that was sent after all would succeed and be
    // noticed.
    link.On("Q9\r").Reply("#0\r");
    Request request(&link);
    const UnbuiltRequester command;
    NegativeErrorCodeResponser reply;
    EXPECT_FALSE(request.Process(command, reply));
    EXPECT_TRUE(!command);
    EXPECT_EQ(command.ErrorCode(), REQ_ERR_INDEX_OUT_OF_RANGE);
    EXPECT_TRUE(link.Written().empty());
    EXPECT_FALSE(!reply);
}

}  // namespace
}  // namespace v2e
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
