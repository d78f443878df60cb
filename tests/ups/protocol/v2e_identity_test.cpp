/*
 * Checks how a UPS is identified, by the comma-separated answer to its identity query and by the
 * plug-and-play string a device sends once the serial lines are toggled. The two decoders are
 * tested alone with tables of replies. PnpSequence then runs RequestPnp over a FakeComm and
 * compares the recorded pin and rate changes with the list built by Sequence, along with their
 * pauses and the restoring at the end. The last test sends the query through a serial device
 * object over a pseudo-terminal, with a second thread playing the UPS.
 */
#include "ups/protocol/v2e_identity.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "device/linux/serialdeviceimp.h"
#include "rs232/comm.h"
#include "support/fakecomm.h"
#include "support/pty.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2e {
namespace {

using test::FakeComm;
using test::Pty;
using Clock = std::chrono::steady_clock;

long long MsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// ---- identity reply ----

struct IdentityCase {
    const char* name;
    std::string reply;
    bool accepted;
    int code;
    std::string model;
    std::string firmware;
    std::string serial;
    // One number per byte, highest first: 2.10.3 gives 2, 0x0A, 3 and 0, so 0x020A0300.
    std::uint32_t packed;
    // Filled by the form with four digits after one point: 1.2345 splits into 1, 2, 3, 4 and 5.
    // The dotted 1.2.3.4.5 leaves it 0.
    int fifth;
    bool notNumeric;
    // One bit for each item that is not empty, the first item in bit 0: with only items two and
    // four filled it is 0x0A.
    std::uint32_t present;
};

class IdentityReply : public ::testing::TestWithParam<IdentityCase> {};

// Refused rows check the fields as well: a reply that fails must leave the starting values, such
// as the model "Battery Backup", untouched.
TEST_P(IdentityReply, DecodesOrRefuses)
{
    const IdentityCase& row = GetParam();
    IdentityResponser identity;
    EXPECT_EQ(identity(row.reply), row.accepted);
    EXPECT_EQ(!identity, !row.accepted);
    EXPECT_EQ(identity.ErrorCode(), row.code);
    EXPECT_EQ(identity.model, row.model);
    EXPECT_EQ(identity.firmware, row.firmware);
    EXPECT_EQ(identity.serialNumber, row.serial);
    EXPECT_EQ(identity.firmwareVersion.packed, row.packed);
    EXPECT_EQ(identity.firmwareVersion.fifth, row.fifth);
    EXPECT_EQ(identity.firmwareNotNumeric, row.notNumeric);
    EXPECT_EQ(identity.present, row.present);
}

// Three or four digits after a lone point are read one by one: 1.234 means 1, 2, 3, 4, not 1 and
// 234. With more points each part is one number and has to fit a byte, so 300 leaves packed 0 and
// sets notNumeric, though the reply itself is still accepted. Fewer than four items is a refusal,
// but a lone negative number is taken first as the UPS's code.
const IdentityCase kIdentityCases[] = {
    {"FourNumberForm", "#ModelA,1.234,ABC123,MAKER\r", true, 0, "ModelA", "1.234", "ABC123", 0x01020304, 0, false,
     0x0F},
    {"EmptyItemsKeepTheirFields", "#,2.10.3,,MAKER\r", true, 0, "Battery Backup", "2.10.3", "", 0x020A0300, 0, false,
     0x0A},
    {"FiveNumberForm", "#M,1.2345,S,K\r", true, 0, "M", "1.2345", "S", 0x01020304, 5, false, 0x0F},
    {"OneNumberForm", "#M,3.1,S,K\r", true, 0, "M", "3.1", "S", 0x03010000, 0, false, 0x0F},
    {"MoreThanFourNumbersIgnored", "#M,1.2.3.4.5,S,K\r", true, 0, "M", "1.2.3.4.5", "S", 0x01020304, 0, false,
     0x0F},
    {"NotNumeric", "#M,V1.2,S,K\r", true, 0, "M", "V1.2", "S", 0, 0, true, 0x0F},
    {"PartBeyondAByteIsNoVersion", "#M,1.300.2,S,K\r", true, 0, "M", "1.300.2", "S", 0, 0, true, 0x0F},
    {"HugePartDoesNotOverflow", "#M,99999999999999999999.1,S,K\r", true, 0, "M", "99999999999999999999.1", "S", 0,
     0, true, 0x0F},
    {"ItemsTrimmedAndLaterItemsCounted", "#  Model X , 1.234 ,S,K,E5,E6,7,\r", true, 0, "Model X", "1.234", "S",
     0x01020304, 0, false, 0x7F},
    {"TooFewItems", "#A,B,C\r", false, RESP_ERR_TOO_LESS_ITEMS, "Battery Backup", "", "", 0, 0, false, 0},
    {"ZeroIsNoErrorAnswer", "#0\r", false, RESP_ERR_TOO_LESS_ITEMS, "Battery Backup", "", "", 0, 0, false, 0},
    {"UpsErrorCode", "#-3\r", false, 3, "Battery Backup", "", "", 0, 0, false, 0},
    {"SmallestIntIsNoCode", "#-2147483648\r", false, RESP_ERR_DATA_OUT_OF_RANGE, "Battery Backup", "", "", 0, 0,
     false, 0},
    {"BareFrame", "#\r", false, RESP_ERR_FORMAT_ESSENTIAL, "Battery Backup", "", "", 0, 0, false, 0},
    {"Empty", "", false, RESP_ERR_EMPTY, "Battery Backup", "", "", 0, 0, false, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, IdentityReply, ::testing::ValuesIn(kIdentityCases),
                         [](const ::testing::TestParamInfo<IdentityCase>& info) { return info.param.name; });

TEST(IdentityReplyFields, KeepsMakerAndTheTwoExtraItems)
{
    // The seventh item is checked only through bit 6 of present, which makes 0x7F.
    IdentityResponser identity;
    ASSERT_TRUE(identity("#M,1.234,S,MAKER,E5,E6,E7\r"));
    EXPECT_EQ(identity.manufacturer, "MAKER");
    EXPECT_EQ(identity.item5, "E5");
    EXPECT_EQ(identity.item6, "E6");
    EXPECT_EQ(identity.present, 0x7Fu);
    EXPECT_EQ(identity.firmwareVersion.text, "1.234");
}

// ---- identification string ----

// The string as a device sends it: 7-bit characters with bit 7 set.
std::string High(const std::string& text)
{
    std::string bytes = text;
    for (char& c : bytes) {
        c = static_cast<char>(static_cast<unsigned char>(c) | 0x80u);
    }
    return bytes;
}

struct PnpCase {
    const char* name;
    std::string bytes;
    bool accepted;
    int code;
    std::string revision;
    std::string manufacturer;
    std::string product;
    std::vector<std::string> optional;  // serial, class, compatible, user
};

class PnpString : public ::testing::TestWithParam<PnpCase> {};

TEST_P(PnpString, DecodesOrRefuses)
{
    const PnpCase& row = GetParam();
    PnpResponser pnp;
    EXPECT_EQ(pnp(row.bytes), row.accepted);
    EXPECT_EQ(pnp.ErrorCode(), row.code);
    // Unlike the identity rows, refused rows promise nothing about the fields, so their empty
    // texts are not compared.
    if (!row.accepted) {
        return;
    }
    EXPECT_EQ(pnp.revision, row.revision);
    EXPECT_EQ(pnp.manufacturer, row.manufacturer);
    EXPECT_EQ(pnp.product, row.product);
    const std::vector<std::string> optional = {pnp.serialNumber, pnp.deviceClass, pnp.compatibleId, pnp.userName};
    EXPECT_EQ(optional, row.optional);
}

// Works on a copy, and at must lie inside it. In "(AdABC1234)" position 4 is the B.
std::string LackingBit7(std::string bytes, std::size_t at)
{
    bytes[at] = static_cast<char>(static_cast<unsigned char>(bytes[at]) & 0x7Fu);
    return bytes;
}

// After the opening bracket come two characters of revision, three of maker and four of product;
// "Ad" reads as 1.00 and "Ai", five further on, as 1.05. Text before the bracket is skipped, text
// after the closing one is refused. When backslash fields follow, the last two characters before
// the close are hexadecimal checksum digits and no part of the field: "SN7a" gives "SN". A fifth
// field is accepted but goes into none of the four optional texts.
const PnpCase kPnpCases[] = {
    {"NoOptionalFields", High("(AdABC1234)"), true, 0, "1.00", "ABC", "1234", {"", "", "", ""}},
    {"MinorWithLeadingZero", High("(AiABC1234)"), true, 0, "1.05", "ABC", "1234", {"", "", "", ""}},
    {"LeadingTextAndFourFields", High("xy(AdABC1234\\SN1\\CLS\\CID\\USER\\MORE3F)"), true, 0, "1.00", "ABC", "1234",
     {"SN1", "CLS", "CID", "USER"}},
    {"OneField", High("(AdABC1234\\SN7a)"), true, 0, "1.00", "ABC", "1234", {"SN", "", "", ""}},
    {"ByteWithoutBit7", LackingBit7(High("(AdABC1234)"), 4), false, RESP_ERR_FORMAT_ESSENTIAL, "", "", "", {}},
    {"CharacterAfterClose", High("(AdABC1234)x"), false, RESP_ERR_FORMAT_ESSENTIAL, "", "", "", {}},
    {"NoOpen", High("AdABC1234)"), false, RESP_ERR_FORMAT_ESSENTIAL, "", "", "", {}},
    {"ProductCutShort", High("(AdABC123)"), false, RESP_ERR_FORMAT_ESSENTIAL, "", "", "", {}},
    {"ChecksumNotHex", High("(AdABC1234\\SNZZ)"), false, RESP_ERR_FORMAT_ESSENTIAL, "", "", "", {}},
    {"FieldTooCloseToClose", High("(AdABC1234\\1)"), false, RESP_ERR_FORMAT_ESSENTIAL, "", "", "", {}},
    {"Empty", "", false, RESP_ERR_EMPTY, "", "", "", {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, PnpString, ::testing::ValuesIn(kPnpCases),
                         [](const ::testing::TestParamInfo<PnpCase>& info) { return info.param.name; });

TEST(PnpStringRaw, KeepsTheTextWithBit7Cleared)
{
    PnpResponser pnp;
    ASSERT_TRUE(pnp(High("xy(AdABC1234)")));
    EXPECT_EQ(pnp.raw, "xy(AdABC1234)");
}

// ---- plug-and-play sequence ----

const SimpleRequester kPnp("PNP");
// Plain 7-bit text. High(kId) is the form the decoder accepts; kId fed as it is makes a broken
// string.
const std::string kId = "(AdABC1234)";

// The line changes up to and including the raise before the first read.
const std::vector<std::string> kToggles = {
    "SetPinState(0x008,on)",  "SetPinState(0x040,off)", "SetPinState(0x008,off)", "SetPinState(0x040,off)",
    "SetPinState(0x008,on)",  "SetPinState(0x040,off)", "SetPinState(0x008,on)",  "SetPinState(0x040,on)",
};

// Builds the expected log of one plug-and-play exchange. The pin state is read before anything
// changes, because the end of the sequence puts both lines back to it, and the old rate returns
// last. rateChanged adds the two rate calls as a pair; secondAttempt adds one more drop and raise
// of both lines.
std::vector<std::string> Sequence(bool secondAttempt, bool rateChanged)
{
    std::vector<std::string> calls = {"GetPinState"};
    if (rateChanged) {
        calls.push_back("SetBaudrate(1200)");
    }
    calls.insert(calls.end(), kToggles.begin(), kToggles.end());
    if (secondAttempt) {
        for (const char* call : {"SetPinState(0x008,off)", "SetPinState(0x040,off)", "SetPinState(0x008,on)",
                                 "SetPinState(0x040,on)"}) {
            calls.push_back(call);
        }
    }
    // Both lines end as the pin state read first says: off.
    calls.push_back("SetPinState(0x008,off)");
    calls.push_back("SetPinState(0x040,off)");
    if (rateChanged) {
        calls.push_back("SetBaudrate(2400)");
    }
    return calls;
}

class PnpSequence : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Starting at 2400 makes the sequence switch to 1200 and back. ClearRecords comes last so
        // that these preparations stay out of the logs the tests compare.
        ASSERT_TRUE(fake.SetBaudrate(2400));
        fake.SetInputPins(rs232::PIN_DSR | rs232::PIN_CTS);
        // The identification arrives without a command; nothing may drop it.
        fake.FlushInput(false);
        fake.ClearRecords();
    }

    // The pauses between the line changes before the first read are at
    // least the 200 ms of the sequence.
    void ExpectPausesBeforeFirstRead()
    {
        const std::vector<FakeComm::Call> calls = fake.Calls();
        // The fixed positions below count on GetPinState at 0 and the rate change at 1, so this
        // helper fits only runs that change the rate. A failed ASSERT leaves just this helper; the
        // calling test goes on.
        ASSERT_GE(calls.size(), 10u);
        // Calls 2, 4, 6 and 8 start the groups of line changes.
        for (std::size_t at = 2; at + 2 <= 8; at += 2) {
            // Measured from the second call of one group to the first of the next, so 3 to 4, 5 to
            // 6 and 7 to 8.
            const long long pause = MsBetween(calls[at + 1].at, calls[at + 2].at);
            // MsBetween drops fractions, so a pause a hair short of 200 reads 199; the bound
            // leaves 5 ms for such slack.
            EXPECT_GE(pause, 195) << "after call " << at;
            EXPECT_LT(pause, 1500) << "after call " << at;
        }
        const std::vector<FakeComm::WriteRecord> writes = fake.Writes();
        ASSERT_FALSE(writes.empty());
        EXPECT_GE(writes[0].at, calls[9].at);
    }

    FakeComm fake;
};

TEST_F(PnpSequence, DeviceAnsweringInTheFirstWindowIsReadOnce)
{
    // The string is waiting before Process starts, so the first read finds it and the second drop
    // and raise must not happen.
    fake.Feed(High(kId));
    RequestPnp request(&fake);
    PnpResponser pnp;
    ASSERT_TRUE(request.Process(kPnp, pnp));
    EXPECT_EQ(pnp.manufacturer, "ABC");
    EXPECT_EQ(pnp.product, "1234");
    EXPECT_EQ(fake.CallTexts(), Sequence(false, true));
    EXPECT_EQ(fake.Written(), std::vector<std::string>{""});  // nothing but an empty write
    EXPECT_EQ(fake.Reads().size(), 1u);
    EXPECT_EQ(fake.Baudrate(), 2400);
    EXPECT_EQ(fake.OutputPins() & (rs232::PIN_DTR | rs232::PIN_RTS), 0u);
    ExpectPausesBeforeFirstRead();
}

TEST_F(PnpSequence, DeviceAnsweringAfterTheSecondToggleIsReadByTheSecondAttempt)
{
    // The leading silence uses up the first read, so the string is left for the second.
    fake.Feed({FakeComm::Silence(), FakeComm::Data(High(kId))});
    RequestPnp request;
    request.Setup(&fake);
    PnpResponser pnp;
    ASSERT_TRUE(request.Process(kPnp, pnp));
    EXPECT_EQ(pnp.ErrorCode(), 0);
    EXPECT_EQ(pnp.product, "1234");
    EXPECT_EQ(fake.CallTexts(), Sequence(true, true));
    EXPECT_EQ(fake.Reads().size(), 2u);
    EXPECT_EQ(fake.Baudrate(), 2400);
    ExpectPausesBeforeFirstRead();
    // The first window is held its 200 ms, then the lines stay off 200 ms.
    const std::vector<FakeComm::WriteRecord> writes = fake.Writes();
    ASSERT_EQ(writes.size(), 2u);
    // The two waits add up to 400 ms, and 390 allows a little timer slack.
    EXPECT_GE(MsBetween(writes[0].at, writes[1].at), 390);
    EXPECT_LT(MsBetween(writes[0].at, writes[1].at), 2000);
}

TEST_F(PnpSequence, SilentDeviceFailsWithTheResponsersCodeAndRestoresTheLink)
{
    // Nothing is fed, so both windows pass empty. The lines and the rate must be put back on
    // failure too.
    RequestPnp request(&fake);
    PnpResponser pnp;
    EXPECT_FALSE(request.Process(kPnp, pnp));
    EXPECT_EQ(pnp.ErrorCode(), RESP_ERR_EMPTY);
    EXPECT_EQ(fake.CallTexts(), Sequence(true, true));
    EXPECT_EQ(fake.Baudrate(), 2400);
    EXPECT_EQ(fake.OutputPins() & (rs232::PIN_DTR | rs232::PIN_RTS), 0u);
}

TEST_F(PnpSequence, BrokenStringInBothWindowsFailsWith201)
{
    // SetUp cleared the log before this call, so it has to be cleared again or the rate change
    // would head the recorded sequence.
    ASSERT_TRUE(fake.SetBaudrate(1200));
    fake.ClearRecords();
    // Bit 7 clear, one string in each window.
    fake.Feed({FakeComm::Data(kId), FakeComm::Silence(), FakeComm::Data(kId), FakeComm::Silence()});
    RequestPnp request(&fake);
    PnpResponser pnp;
    EXPECT_FALSE(request.Process(kPnp, pnp));
    EXPECT_EQ(pnp.ErrorCode(), RESP_ERR_FORMAT_ESSENTIAL);
    EXPECT_EQ(fake.CallTexts(), Sequence(true, false));  // at 1200 already: the rate is left alone
    EXPECT_EQ(fake.Reads().size(), 2u);
}

TEST_F(PnpSequence, OtherRequestersAreOrdinaryExchanges)
{
    // For a command other than the plug-and-play one, RequestPnp must touch neither pins nor rate
    // and send the text as it is.
    fake.On("P4\r").Reply("#ModelA,1.234,ABC123,MAKER\r");
    RequestPnp request(&fake);
    IdentityResponser identity;
    ASSERT_TRUE(request.Process(SimpleRequester("P4\r"), identity));
    EXPECT_EQ(identity.model, "ModelA");
    EXPECT_EQ(fake.Written(), std::vector<std::string>{"P4\r"});
    EXPECT_TRUE(fake.CallTexts().empty());
}

// ---- over a pseudo-terminal ----

// Plays the UPS: reads one command up to CR (within a few seconds) and, when
// it is the identity query, answers it.
void ScriptedUps(int master, const std::string& answer, std::string& received)
{
    // The deadline ends the thread even if no command comes, so the join in the test returns.
    const Clock::time_point until = Clock::now() + std::chrono::seconds(3);
    while (received.find('\r') == std::string::npos && Clock::now() < until) {
        pollfd ready{master, POLLIN, 0};
        // Waiting in steps of 100 ms brings the loop back to check the deadline; a bare read could
        // block past it.
        if (::poll(&ready, 1, 100) != 1) {
            continue;
        }
        char buffer[64];
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got <= 0) {
            return;
        }
        received.append(buffer, static_cast<std::size_t>(got));
    }
    // Anything else stays unanswered, so a wrong command makes the exchange fail.
    if (received == "P4\r") {
        (void)::write(master, answer.data(), answer.size());
    }
}

TEST(IdentityOverPty, QueryWrittenAndReplyDecoded)
{
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    device::linux::SerialDeviceImp device(pty.Dir(), pty.Name(), "ttyTest");
    ASSERT_TRUE(device.Open(device::OPEN_MODE_READ_WRITE, false));
    std::unique_ptr<rs232::Comm> link = rs232::Comm::CreateComm(device);
    ASSERT_NE(link, nullptr);
    link->ExpireOfReading(2000);

    // Shared with the thread without a lock, so the test may look at it only after join; it must
    // also outlive the thread.
    std::string received;
    std::thread ups(ScriptedUps, pty.Master(), std::string("#SmartUPS 1500, 2.10.3 ,XS0123,Veltra\r"),
                    std::ref(received));
    Request request(link.get());
    IdentityResponser identity;
    // Kept for later instead of asserted here: a failed ASSERT would return before join, and
    // destroying a joinable thread ends the program.
    const bool ok = request.Process(SimpleRequester("P4\r"), identity);
    ups.join();

    EXPECT_EQ(received, "P4\r");
    ASSERT_TRUE(ok);
    EXPECT_EQ(identity.model, "SmartUPS 1500");
    EXPECT_EQ(identity.firmware, "2.10.3");
    EXPECT_EQ(identity.firmwareVersion.packed, 0x020A0300u);
    EXPECT_EQ(identity.serialNumber, "XS0123");
    EXPECT_EQ(identity.manufacturer, "Veltra");
    EXPECT_EQ(identity.present, 0x0Fu);
}

}  // namespace
}  // namespace v2e
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
