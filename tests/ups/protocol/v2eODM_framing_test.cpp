// The v2eODM exchange, framing, text and error-code replies, the number
// decoders and the error table.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "device/linux/serialdeviceimp.h"
#include "rs232/comm.h"
#include "support/fakecomm.h"
#include "support/pty.h"
#include "ups/protocol/v2eODM.h"
#include "ups/protocol/v2eODM_query.h"
#include "ups/protocol/v2eODM_setup.h"
#include "ups/protocol/v2eODM_structured.h"
#include "ups/protocol/v2e_query.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2eODM {
namespace {

using test::FakeComm;

// What a decoder made of one reply.
struct Outcome {
    // The accepted flag is what the decoding call returned, and failed is what operator! says
    // afterwards. They are kept apart because they can disagree: a well-formed error reply such as
    // #-3 is accepted and failed at once, while a sensitivity of 3 is not accepted and yet does
    // not read as failed.
    bool accepted;
    bool failed;
    int code;
    std::string text;  // the text, or the number as text
};

// The decoder is local, so no state carries over from one row to the next. It has to decode before
// its state is read, which is why the call stands on a line of its own ahead of the result.
template <typename Decoder>
Outcome Text(const std::string& reply)
{
    Decoder decoder;
    const bool accepted = decoder(reply);
    return {accepted, !decoder, decoder.ErrorCode(), decoder.text};
}

template <typename Decoder>
Outcome Number(const std::string& reply)
{
    Decoder decoder;
    const bool accepted = decoder(reply);
    // The number becomes decimal text so that texts and numbers share one expected column and one
    // comparison in Expect.
    return {accepted, !decoder, decoder.ErrorCode(), std::to_string(static_cast<int>(decoder))};
}

template <typename Decoder>
Outcome Code(const std::string& reply)
{
    Decoder decoder;
    const bool accepted = decoder(reply);
    // These decoders are judged by their code alone. The text stays empty, so rows that use them
    // must expect an empty text as well.
    return {accepted, !decoder, decoder.ErrorCode(), ""};
}

// The decoding is stored as a function and not as a result, so it runs inside Expect, where the
// trace already names the row.
struct Case {
    const char* what;
    std::function<Outcome()> decode;
    bool accepted;
    bool failed;
    int code;
    std::string text;  // checked when accepted without a code
};

// Takes one of the three helpers above as a template argument and turns a reply into a call
// without arguments. That lets decoders of different types stand in one table.
template <Outcome (*Decode)(const std::string&)>
std::function<Outcome()> On(const std::string& reply)
{
    // The reply is captured by copy: the string made from a literal in the table is gone by the
    // time Expect runs the call.
    return [reply] { return Decode(reply); };
}

void Expect(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = c.decode();
        EXPECT_EQ(o.accepted, c.accepted);
        EXPECT_EQ(o.failed, c.failed);
        EXPECT_EQ(o.code, c.code);
        // After a refusal or an error code the decoder's value carries no meaning, so the text
        // column of such rows is not compared.
        if (c.accepted && !c.failed) {
            EXPECT_EQ(o.text, c.text);
        }
    }
}

// A framed reply starts with #, ends with CR and has at least three bytes: #, CR is refused, while
// #, CR, CR is an empty payload. The error-code decoders drop the sign, so #-3 gives code 3, and
// they accept the reply although it reports an error. The no-error decoder works the other way
// round: it refuses 0 and negative numbers and lets positive numbers and plain text through as
// text.
TEST(V2eOdmFraming, FramesTextAndErrorReplies)
{
    const auto str = On<Text<StringResponser>>;
    const auto noError = On<Text<NoErrorStringResponser>>;
    const auto negative = On<Code<NegativeErrorCodeResponser>>;
    const auto positive = On<Code<PositiveErrorCodeResponser>>;
    const auto any = On<Code<ErrorCodeResponser>>;
    Expect({
        {"empty", str(""), false, true, RESP_ERR_EMPTY, ""},
        {"# CR", str("#\r"), false, true, RESP_ERR_FORMAT_ESSENTIAL, ""},
        {"no #", str("x12\r"), false, true, RESP_ERR_FORMAT_ESSENTIAL, ""},
        {"no CR at the end", str("#12"), false, true, RESP_ERR_FORMAT_ESSENTIAL, ""},
        {"payload ends at the first CR", str("#12\r34\r"), true, false, 0, "12"},
        {"empty payload", str("#\r\r"), true, false, 0, ""},
        {"blanks trimmed", str("#  12  \r"), true, false, 0, "12"},
        {"blanks only kept", str("#   \r"), true, false, 0, "   "},

        {"no error -4", noError("#-4\r"), false, true, 4, ""},
        // 0 is an error reply; refused with a code that never reads as success.
        {"no error 0", noError("#0\r"), false, true, ERR_NO_CODE, ""},
        {"no error 12", noError("#12\r"), true, false, 0, "12"},
        {"no error abc", noError("#abc\r"), true, false, 0, "abc"},

        {"negative 0", negative("#0\r"), true, false, 0, ""},
        {"negative -3", negative("#-3\r"), true, true, 3, ""},
        {"negative 3", negative("#3\r"), false, true, RESP_ERR_NOT_NEGATIVE_INTEGER, ""},
        {"negative x", negative("#x\r"), false, true, RESP_ERR_NOT_NUMBER, ""},
        {"negative 3x", negative("#3x\r"), false, true, RESP_ERR_NOT_EXACT_NUMBER, ""},
        {"negative empty", negative(""), false, true, RESP_ERR_EMPTY, ""},
        {"positive -1", positive("#-1\r"), false, true, RESP_ERR_NOT_POSITIVE_INTEGER, ""},
        {"positive 5", positive("#5\r"), true, true, 5, ""},
        {"any -7", any("#-7\r"), true, true, 7, ""},
        {"any 7", any("#7\r"), true, true, 7, ""},
        {"any 0", any("#0\r"), true, false, 0, ""},
    });
    // The raw decoder takes a reply without # and keeps the CR, so its text is the line exactly as
    // received.
    SimpleResponser raw;
    EXPECT_TRUE(raw("anything\r"));
    EXPECT_EQ(raw.reply, "anything\r");
    EXPECT_FALSE(!raw);
}

// A negative whole number where a positive one is due counts as an error reply, and its magnitude
// becomes the code, -3 giving 3. An on delay above 600 reports its own value negated, 601 giving
// -601. Decimals are held in thousandths, so the largest is 2147483.647. Minutes become seconds:
// 1.5 gives 90, and 0.25 gives 12, two whole tenths of six seconds each.
TEST(V2eOdmNumbers, WholeDecimalAndListRules)
{
    const auto whole = On<Number<IntegerResponser>>;
    const auto plus = On<Number<PositiveIntegerResponser>>;
    const auto onDelay = On<Number<TurnOnDelayResponser>>;
    const auto sensitivity = On<Number<VoltageSensitivityResponser>>;
    const auto toLine = On<Number<BatteryToLineDelayResponser>>;
    const auto thousand = On<Number<ThousandResponser>>;
    const auto minute = On<Number<MinuteResponser>>;
    Expect({
        {"12", whole("#12\r"), true, false, 0, "12"},
        {"12.5", whole("#12.5\r"), false, true, RESP_ERR_NOT_EXACT_NUMBER, ""},
        {"abc", whole("#abc\r"), false, true, RESP_ERR_NOT_NUMBER, ""},
        {"+7", whole("#+7\r"), true, false, 0, "7"},
        {"beyond 32 bits", whole("#2147483648\r"), false, true, RESP_ERR_NOT_NUMBER, ""},
        {"positive -3", plus("#-3\r"), false, true, 3, ""},
        {"on delay 600", onDelay("#600\r"), true, false, 0, "600"},
        {"on delay 601", onDelay("#601\r"), false, true, -601, ""},
        {"on delay -2", onDelay("#-2\r"), false, true, 2, ""},
        // Above the setting's values: a failure without a code of its own.
        {"sensitivity 3", sensitivity("#3\r"), false, false, 0, ""},
        {"to line 300", toLine("#300\r"), true, false, 0, "300"},
        {"to line 301", toLine("#301\r"), false, false, 0, ""},

        {"230", thousand("#230\r"), true, false, 0, "230000"},
        {"0.5", thousand("#0.5\r"), true, false, 0, "500"},
        // Decimals convert exactly on their digits.
        {"1.001", thousand("#1.001\r"), true, false, 0, "1001"},
        {"128.2", thousand("#128.2\r"), true, false, 0, "128200"},
        {"-0.5", thousand("#-0.5\r"), false, true, RESP_ERR_NOT_POSITIVE_DECIMAL, ""},
        {"-0.0004", thousand("#-0.0004\r"), true, false, 0, "0"},
        {"5.", thousand("#5.\r"), true, false, 0, "5000"},
        {"1.2.3", thousand("#1.2.3\r"), false, true, RESP_ERR_NOT_EXACT_DECIMAL, ""},
        {"-3", thousand("#-3\r"), false, true, 3, ""},
        {".", thousand("#.\r"), false, true, RESP_ERR_NOT_DECIMAL, ""},
        // Thousandths beyond 32 bits are refused, never wrapped.
        {"2147483.648", thousand("#2147483.648\r"), false, true, RESP_ERR_NOT_POSITIVE_DECIMAL, ""},
        {"2147484", thousand("#2147484\r"), false, true, RESP_ERR_DATA_OUT_OF_RANGE, ""},
        {"minutes 2", minute("#2\r"), true, false, 0, "120"},
        {"minutes 0.25", minute("#0.25\r"), true, false, 0, "12"},
        {"minutes 1.5", minute("#1.5\r"), true, false, 0, "90"},
    });

    // The items are compared after a failure too: those decoded before the bad one stay in the
    // list, so #1,2, leaves 1000 and 2000. A blank is allowed before a number but not after it.
    struct ListCase {
        std::string reply;
        int code;
        std::vector<int> items;
    };
    const std::vector<ListCase> lists = {
        {"#1,2.5,3\r", 0, {1000, 2500, 3000}},
        {"#1,,2\r", RESP_ERR_NOT_NUMBER, {1000}},
        {"#1,2,\r", RESP_ERR_NOT_NUMBER, {1000, 2000}},
        {"#1, 2\r", 0, {1000, 2000}},
        {"#1 ,2\r", RESP_ERR_NOT_EXACT_NUMBER, {}},
        {"#230.1,229.8,231\r", 0, {230100, 229800, 231000}},
    };
    for (const ListCase& c : lists) {
        SCOPED_TRACE(c.reply);
        ThousandListResponser phases;
        phases.items = {7, 7, 7, 7};  // an earlier decoding: the list starts empty
        EXPECT_EQ(phases(c.reply), c.code == 0);
        EXPECT_EQ(phases.ErrorCode(), c.code);
        EXPECT_EQ(phases.items, c.items);
        // The list converts to its first item. The check is limited to accepted rows because a
        // refused one may expect no items, and front() on an empty vector is undefined.
        if (c.code == 0) {
            EXPECT_EQ(static_cast<int>(phases), c.items.front());
        }
    }
}

TEST(V2eOdmErrorCodes, NamesAndMessages)
{
    const std::unique_ptr<ErrorCodeString> table = ErrorCodeString::Instance();
    // Each call hands out a new table that the caller owns. Both objects are alive during the
    // comparison, so their addresses must differ.
    EXPECT_NE(table.get(), ErrorCodeString::Instance().get());
    EXPECT_EQ(table->GetName(21), "UPS_ERR_OUTLET_NOT_SWITCHe");
    EXPECT_EQ(table->GetMessage(1), "General faul(1)");
    EXPECT_EQ(table->GetMessage(100), "Command's paramenter out of range");
    for (int code : {5, 215, -1, 99, 103, 199}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(table->GetName(code), "Unknown Error Code");
        EXPECT_EQ(table->GetMessage(code), "Unknown Error Code");
    }
    // Names are looked up exactly: another case or a trailing blank finds nothing and gives -1.
    EXPECT_EQ(table->GetCode("RESP_ERR_INDEX_OUT_OF_RANGE"), 214);
    EXPECT_EQ(table->GetCode("REQ_ERR_INDEX_OUT_OF_RANGE"), 102);
    EXPECT_EQ(table->GetCode("resp_err_empty"), -1);
    EXPECT_EQ(table->GetCode("RESP_ERR_EMPTY "), -1);
    // 35 codes, each name back to its code.
    int named = 0;
    // The scan runs past both ends of the known codes. The way back from name to code also shows
    // that no two codes share a name, and the total fails the test when an entry is added or lost.
    for (int code = -5; code < 300; ++code) {
        if (table->GetName(code) != "Unknown Error Code") {
            ++named;
            EXPECT_EQ(table->GetCode(table->GetName(code)), code);
        }
    }
    EXPECT_EQ(named, 35);
}

// Process needs both a reply its decoder accepts and a decoder that does not read as failed: #-11
// is well formed, yet the call returns false with code 11. The closing list pins the order of
// writes; X19 is in it although nobody answered, the refused cancel is not.
TEST(V2eOdmExchange, SendsTheCommandAndJudgesTheReply)
{
    FakeComm link;
    link.On("K41:90\r").Reply("#0\r");
    link.On("K73:30\r").Reply("#-11\r");
    link.On("X41\r").Reply("#");  // no CR: the reply is cut off
    Request request(&link);

    NegativeErrorCodeResponser done;
    EXPECT_TRUE(request.Process(SetupBatteryThresholdRequester(90), done));

    NegativeErrorCodeResponser refused;
    EXPECT_FALSE(request.Process(SetupTurnOnDelayRequester(30), refused));
    EXPECT_EQ(refused.ErrorCode(), UPS_ERR_OUT_OF_RANGE);

    IdentityResponser identity;
    EXPECT_FALSE(request.Process(IdentityRequester(), identity));
    EXPECT_EQ(identity.ErrorCode(), RESP_ERR_FORMAT_ESSENTIAL);

    // A refused command is never written; its decoder keeps its built state.
    const CancelScheduleRequester cancel(0);
    NegativeErrorCodeResponser untouched;
    EXPECT_FALSE(request.Process(cancel, untouched));
    EXPECT_EQ(cancel.ErrorCode(), REQ_ERR_INDEX_OUT_OF_RANGE);
    EXPECT_FALSE(!untouched);

    // Silence reads as an empty reply.
    StringResponser silent;
    EXPECT_FALSE(request.Process(AuthenticateRequester(), silent));
    EXPECT_EQ(silent.ErrorCode(), RESP_ERR_EMPTY);

    EXPECT_EQ(link.Written(), (std::vector<std::string>{"K41:90\r", "K73:30\r", "X41\r", "X19\r"}));
}

TEST(V2eOdmExchange, IdentityOverAPseudoTerminal)
{
    test::Pty pty;
    ASSERT_TRUE(pty.Ok());
    device::linux::SerialDeviceImp device(pty.Dir(), pty.Name(), "ttyTest");
    ASSERT_TRUE(device.Open(device::OPEN_MODE_READ_WRITE, false));
    std::unique_ptr<rs232::Comm> link = rs232::Comm::CreateComm(device);
    ASSERT_NE(link, nullptr);
    link->ExpireOfReading(2000);

    // Plays the UPS: the identity query gets the identity.
    std::string received;
    // The thread fills the string that the test reads later, so the test must not touch it before
    // the join. The loop ends at the CR or when a byte fails to arrive in time, so a missing query
    // cannot hang the test.
    std::thread ups([&pty, &received] {
        char byte = 0;
        while (received.find('\r') == std::string::npos && pty.ReceiveOne(byte, 3000)) {
            received.push_back(byte);
        }
        if (received == "X41\r") {
            pty.Send("#ODM 1000, 1.234 ,SN0042,Maker\r");
        }
    });
    Request request(link.get());
    IdentityResponser identity;
    const bool ok = request.Process(IdentityRequester(), identity);
    // The join comes before the checks: a failed ASSERT returns at once, and destroying a thread
    // that is still joinable ends the whole program.
    ups.join();

    EXPECT_EQ(received, "X41\r");
    ASSERT_TRUE(ok);
    EXPECT_EQ(identity.model, "ODM 1000");
    EXPECT_EQ(identity.firmware, "1.234");
    // The digits of 1.234 become one byte each, 01 02 03 04, after the blanks around the field are
    // trimmed. The four low bits of present match the four fields received.
    EXPECT_EQ(identity.firmwareVersion.packed, 0x01020304u);
    EXPECT_EQ(identity.firmwareVersion.text, "1.2.3.4");
    EXPECT_EQ(identity.serialNumber, "SN0042");
    EXPECT_EQ(identity.manufacturer, "Maker");
    EXPECT_EQ(identity.present, 0x0Fu);
}

// The names that are the v2e rule are the v2e classes; the ones whose
// tables differ are not.
static_assert(std::is_same<ThousandResponser, v2e::ThousandResponser>::value, "");
static_assert(std::is_same<Request, v2e::Request>::value, "");
// These fail the build if one of the two classes is ever replaced by an alias of its v2e namesake.
static_assert(!std::is_same<IdentityResponser, v2e::IdentityResponser>::value, "");
static_assert(!std::is_same<QueryConfigRequester, v2e::QueryConfigRequester>::value, "");

}  // namespace
}  // namespace v2eODM
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
