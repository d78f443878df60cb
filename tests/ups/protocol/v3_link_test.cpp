/*
 * Drives the request side of the protocol over a scripted link and checks the bytes written, the
 * result and the error state left behind. An exchange sends the command in packets, waits for a
 * one-byte ACK or NAK to each, then, if the responser wants data, reads reply packets,
 * acknowledges them, joins their payloads and passes the result to the decoder. The fixture puts a
 * scripted link, a request and a hand-driven clock together, so time limits and pauses can be
 * tested without waiting. One last test uses the real clock to measure the read limit itself.
 */
#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/hexbytes.h"
#include "support/fakecomm.h"
#include "ups/protocol/v3.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v3 {
namespace {

const auto& B = test::HexBytes;
std::string Hex(const std::string& bytes) { return test::HexText(bytes); }
// Comparing hex text rather than raw bytes keeps failure messages readable, as most packets hold
// unprintable characters.
std::vector<std::string> Hex(const std::vector<std::string>& list) { return test::HexText(list); }

using test::FakeComm;

// A reply packet of the payload: header with its length (and the last bit),
// the payload and a check byte (not examined by the link).
std::string Packet(const std::string& payload, bool last = true)
{
    // The low bits hold the payload length and 0x40 marks the last packet: two bytes give 0x42 as
    // a last packet and 0x02 when more follow.
    std::string packet(1, static_cast<char>(payload.size() | (last ? 0x40 : 0)));
    packet += payload;
    // The check byte covers the header as well as the payload.
    return packet + Crc8().Calc(packet);
}

// Each string one burst: one read of the link returns it whole.
FakeComm::Script& Bursts(FakeComm::Script& script, const std::vector<std::string>& bursts)
{
    for (const std::string& burst : bursts) {
        // The silence ends the burst, so the next string is not run together with this one into a
        // single read.
        script.Reply(burst).ThenSilence();
    }
    return script;
}

// A clock that moves on by step at every look, and the pauses asked for.
struct TestTime {
    std::int64_t now = 1000000;
    // Each look at the clock adds this much. A value above 0 lets a loop that waits for a time
    // limit finish; 0 holds the clock still so that pauses can be compared exactly.
    std::int64_t step = 1;
    std::vector<std::uint32_t> sleeps;

    // Both callbacks keep a pointer to this object, so it must stay at its address for as long as
    // the request may use them.
    void Attach(Request& request)
    {
        // The step is added before the value is returned, so now equals the time the request saw
        // last.
        request.SetTimeSource([this] { return now += step; },
                              [this](std::uint32_t ms) {
                                  // A pause is recorded and also moves the clock, so the request
                                  // finds the time passed as after a real sleep.
                                  sleeps.push_back(ms);
                                  now += ms;
                              });
    }
};

// The link as every user builds it: chunks of 8, two tries, strict.
struct Link {
    explicit Link(Checksum::METHOD method = Checksum::METHOD_CRC8, bool strict = true)
        : request(&comm, 8, method, 2, strict)
    {
        comm.FlushInput(false);  // the queued reply packets stay when an ACK is written
        time.Attach(request);
    }
    // Must stay declared before the request: members are built in this order, and the request's
    // constructor already calls the link to set its read expiry.
    FakeComm comm;
    Request request;
    TestTime time;
};

TEST(V3Checksum, CatalogueVectorsAndFactory)
{
    // The XOR value can be worked out by hand: nine digits leave 0x30 from their high halves, and
    // 1 to 9 combined leave 1, which makes 0x31.
    const std::string digits = "123456789";
    EXPECT_EQ(static_cast<unsigned char>(Crc8().Calc(digits)), 0xBC);
    EXPECT_EQ(static_cast<unsigned char>(Xor().Calc(digits)), 0x31);
    EXPECT_EQ(Crc8().Calc(""), 0);
    EXPECT_EQ(Xor().Calc(""), 0);
    ASSERT_NE(Checksum::generateChecksum(Checksum::METHOD_CRC8), nullptr);
    EXPECT_EQ(Checksum::generateChecksum(Checksum::METHOD_CRC8)->Method(), Checksum::METHOD_CRC8);
    EXPECT_EQ(Checksum::generateChecksum(Checksum::METHOD_XOR)->Method(), Checksum::METHOD_XOR);
    // An unknown method gives a null pointer instead of a default, so callers have to be ready for
    // a missing checksum object.
    EXPECT_EQ(Checksum::generateChecksum(static_cast<Checksum::METHOD>(2)), nullptr);
}

TEST(V3ErrorCodes, NamesMessagesAndLookups)
{
    const auto table = ErrorCodeString::Instance();
    // The order matters: the index of each name is its numeric code, and the loop checks the
    // lookup in both directions.
    const char* names[] = {"SUCCESS",         "RESONSE_EMPTY", "NO_HANDSHAKE",  "CHECKSUM_FAIL",
                           "PAYLOAD_FORMAT_FAIL", "WRITE_FAIL", "RESPONSE_FAIL", "HANDSHAKE_FAIL"};
    for (int code = 0; code < 8; ++code) {
        EXPECT_EQ(table->GetName(code), names[code]);
        EXPECT_EQ(table->GetCode(names[code]), code);
    }
    EXPECT_EQ(table->GetMsg(RESONSE_EMPTY), "Response is empty");
    EXPECT_EQ(table->GetMsg(NO_HANDSHAKE), "UPS has not response an ACK/NACK package");
    EXPECT_EQ(table->GetMsg(HANDSHAKE_FAIL), "Handshake is not correct");
    // Codes outside 0 to 7 on either side get the same fallback text, while an unknown name gives
    // -1, which is no valid code.
    EXPECT_EQ(table->GetMsg(8), "Unknown Error Code");
    EXPECT_EQ(table->GetName(-1), "Unknown Error Code");
    EXPECT_EQ(table->GetCode("NO_SUCH"), -1);
    EXPECT_NE(ErrorCodeString::Instance(), table);  // a new table on every call
}

// The request packets as they go out, with the UPS acknowledging each.
TEST(V3Request, PacketsOnTheWire)
{
    struct Case {
        const char* name;
        Checksum::METHOD method;
        std::string request;
        std::vector<std::string> written;
    };
    // A packet is header, payload, check byte. For the identify query with XOR, 0x41 ^ 0x08 =
    // 0x49. The value 300 is 0x012C and goes out low byte first as 2C 01. The ten-byte request is
    // cut after 8 bytes; both headers carry the full length 10 (0x0A), and only the second has the
    // 0x40 bit. The literals are split after the header because a hex escape would otherwise
    // swallow the digits that follow it.
    const Case cases[] = {
        {"identify, CRC-8", Checksum::METHOD_CRC8, B("08"), {B("41 08 9D")}},
        {"identify, XOR", Checksum::METHOD_XOR, B("08"), {B("41 08 49")}},
        {"support list 0", Checksum::METHOD_CRC8, B("00"), {B("41 00 B4")}},
        {"capacity", Checksum::METHOD_CRC8, B("20"), {B("41 20 10")}},
        {"remaining time 300", Checksum::METHOD_CRC8, SetupIntegerRequester(0xC2, 300, 2).bytes,
         {B("43 C2 2C 01 63")}},
        {"remaining time 300, XOR", Checksum::METHOD_XOR, SetupIntegerRequester(0xC2, 300, 2).bytes,
         {B("43 C2 2C 01 AC")}},
        {"five bytes", Checksum::METHOD_CRC8, B("C2 01 02 03 04"),
         {"\x45" + B("C2 01 02 03 04") + Crc8().Calc("\x45" + B("C2 01 02 03 04"))}},
        {"ten bytes in two packets", Checksum::METHOD_XOR, "0123456789",
         {std::string("\x0A" "01234567") + Xor().Calc("\x0A" "01234567"), std::string("\x4A" "89") + Xor().Calc("\x4A" "89")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Link link(c.method);
        Bursts(link.comm.Unscripted(), {"\x40"});
        Requester requester(0);
        // Replacing the bytes sends an arbitrary request, whatever the constructor put there.
        requester.bytes = c.request;
        // Wants no reply, so the exchange ends with the last acknowledgement and no ACK of our own
        // shows up among the written packets.
        DummyResponser none;
        EXPECT_TRUE(link.request.Process(requester, none));
        EXPECT_EQ(Hex(link.comm.Written()), Hex(c.written));
        EXPECT_EQ(link.request.lastError, SUCCESS);
    }
}

TEST(V3Request, Builders)
{
    EXPECT_EQ(Hex(SetupIntegerRequester(0xC2, 300, 2).bytes), "C2 2C 01");
    EXPECT_EQ(Hex(SetupIntegerRequester(0xC5, 2, 1).bytes), "C5 02");
    // A size of 0 or below adds no value bytes, which leaves the bare command.
    EXPECT_EQ(Hex(SetupIntegerRequester(0xC5, 2, 0).bytes), "C5");
    EXPECT_EQ(Hex(SetupIntegerRequester(0xC5, 2, -1).bytes), "C5");
    // Just the low byte of the id is sent: 0x108 becomes 08.
    EXPECT_EQ(Hex(Requester(0x108).bytes), "08");
}

// Every way an exchange can end, one row each: what the UPS does, what the
// link then writes, and the codes it leaves.
TEST(V3Request, FailureTable)
{
    // Selects the decoder of a row. NONE stands for a write, where reading ends at the
    // acknowledgement.
    enum Reply { NONE, STATUS, TEXT };
    struct Case {
        const char* name;
        std::string request;  // the command bytes
        Reply reply;
        bool strict;
        std::vector<std::string> ackWrites;  // what the UPS answers the request packets with
        int writeAnswer;                     // what Write answers the request packet (-2: all)
        int ackAnswer;                       // what Write answers an ACK byte (-2: all)
        bool result;
        int lastError;
        bool hadError;
        std::vector<std::string> written;
    };
    // The packets expected on the wire are built with the CRC-8 code that the checksum test holds
    // against fixed values.
    const std::string status = B("41 22") + Crc8().Calc(B("41 22"));
    const std::string write = B("42 C5 02") + Crc8().Calc(B("42 C5 02"));
    const std::string good = Packet(B("22 44"));
    // A handshake is a header without a length: 0x40 accepts, 0xC0 asks for the packet again.
    const std::string ack = B("40"), nak = B("C0");
    // One byte over the 16 that a text reply may have. It arrives as 8 + 9 bytes; the first packet
    // is still acknowledged, the second is not.
    const std::string longText = "0123456789ABCDEFG";  // 17 bytes
    // The expected hadError separates two kinds of failure. It is true when receiving breaks down
    // after the request was acknowledged, and false when the request never got through or when a
    // complete reply was turned down by the decoder. A malformed packet of sufficient size is
    // answered with one NAK and read once more; the second bad one ends the exchange without
    // another NAK. Reads of one or two bytes fail at once, with no NAK. A wrong check byte in a
    // reply changes nothing.
    const std::vector<Case> cases = {
        {"success", B("22"), STATUS, true, {ack, good}, -2, -2, true, SUCCESS, false, {status, ack}},
        {"request written short", B("22"), STATUS, true, {ack, good}, 2, -2, false, WRITE_FAIL, false, {status}},
        {"request write fails", B("22"), STATUS, true, {ack, good}, -1, -2, false, WRITE_FAIL, false, {status}},
        {"silence after the request", B("22"), STATUS, true, {}, -2, -2, false, RESONSE_EMPTY, false, {status}},
        {"data where the last ACK was due, strict", B("22"), STATUS, true, {good}, -2, -2, false, NO_HANDSHAKE,
         false, {status}},
        {"data where a first ACK was due", "0123456789", NONE, false, {good}, -2, -2, false, NO_HANDSHAKE, false,
         {std::string("\x0A" "01234567") + Crc8().Calc("\x0A" "01234567")}},
        {"refused twice", B("22"), STATUS, true, {nak, nak}, -2, -2, false, HANDSHAKE_FAIL, false, {status, status}},
        {"refused once", B("22"), STATUS, true, {nak, ack, good}, -2, -2, true, SUCCESS, false,
         {status, status, ack}},
        {"silence where a reply packet is due", B("22"), STATUS, true, {ack}, -2, -2, false, RESONSE_EMPTY, true,
         {status}},
        {"a two-byte reply read", B("22"), STATUS, true, {ack, B("42 22")}, -2, -2, false, PAYLOAD_FORMAT_FAIL, true,
         {status}},
        {"a one-byte reply read", B("22"), STATUS, true, {ack, B("22")}, -2, -2, false, PAYLOAD_FORMAT_FAIL, true,
         {status}},
        {"wrong length twice", B("22"), STATUS, true, {ack, B("43 22 44 00"), B("43 22 44 00")}, -2, -2, false,
         PAYLOAD_FORMAT_FAIL, true, {status, nak}},
        {"bit 7 set twice", B("22"), STATUS, true, {ack, B("C2 22 44 00"), B("C2 22 44 00")}, -2, -2, false,
         PAYLOAD_FORMAT_FAIL, true, {status, nak}},
        {"wrong length once", B("22"), STATUS, true, {ack, B("43 22 44 00"), good}, -2, -2, true, SUCCESS, false,
         {status, nak, ack}},
        {"wrong check byte", B("22"), STATUS, true, {ack, B("42 22 44 00")}, -2, -2, true, SUCCESS, false,
         {status, ack}},
        {"acknowledgement not written", B("22"), STATUS, true, {ack, good}, -2, 0, false, WRITE_FAIL, true,
         {status, ack}},
        {"acknowledgement write fails", B("22"), STATUS, true, {ack, good}, -2, -1, false, WRITE_FAIL, true,
         {status, ack}},
        {"data after the ACK of a write", B("C5 02"), NONE, true, {ack + B("41 00 00")}, -2, -2, false,
         RESPONSE_FAIL, true, {write}},
        {"write acknowledged", B("C5 02"), NONE, true, {ack}, -2, -2, true, SUCCESS, false, {write}},
        {"reply refused by the decoder", B("22"), STATUS, true, {ack, Packet(B("21 44"))}, -2, -2, false,
         RESPONSE_FAIL, false, {status, ack}},
        {"strict clear: data is the reply", B("22"), STATUS, false, {good}, -2, -2, true, SUCCESS, false,
         {status, ack}},
        {"reply joined past 16 bytes", B("1D"), TEXT, true,
         {ack, Packet(longText.substr(0, 8), false), Packet(longText.substr(8))}, -2, -2, false,
         PAYLOAD_FORMAT_FAIL, true, {B("41 1D") + Crc8().Calc(B("41 1D")), ack}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Link link(Checksum::METHOD_CRC8, c.strict);
        link.time.step = 10;  // silent reads end within the 200 ms limit
        // Matches the request packets and leaves out the one-byte ACK and NAK writes, so that the
        // ACK can be given an answer of its own below.
        FakeComm::Script& script = link.comm.On([](const std::string& w) { return w != "\x40" && w != "\xC0"; });
        Bursts(script.Times(1), c.ackWrites);
        if (c.writeAnswer != -2) {
            script.WriteAnswers(c.writeAnswer);
        }
        if (c.ackAnswer != -2) {
            link.comm.On(B("40")).WriteAnswers(c.ackAnswer);
        }
        Requester requester(0);
        requester.bytes = c.request;
        PresentStatusResponser presentStatus;
        StringResponser text;
        DummyResponser none;
        // The casts give all three branches one type, which the conditional operator needs, as the
        // responsers are different classes.
        Responser& responser = c.reply == STATUS ? static_cast<Responser&>(presentStatus)
                               : c.reply == TEXT ? static_cast<Responser&>(text)
                                                 : static_cast<Responser&>(none);
        EXPECT_EQ(link.request.Process(requester, responser), c.result);
        EXPECT_EQ(link.request.lastError, c.lastError);
        EXPECT_EQ(link.request.hadError, c.hadError);
        EXPECT_EQ(Hex(link.comm.Written()), Hex(c.written));
        // Other rows leave the decoder unused or refusing, so its value is checked just where a
        // status was accepted.
        if (c.result && c.reply == STATUS) {
            EXPECT_EQ(presentStatus.value, 0x44);
        }
    }
}

TEST(V3Request, AckAndReplyInOneRead)
{
    Link link;
    // The burst is the ACK 40, header 44 (last packet, 4 bytes), payload 20 64 F0 00 and check
    // byte 3C. What follows the ACK in the same read must be kept as the start of the reply, or
    // the request would wait for data that has already arrived.
    Bursts(link.comm.Unscripted(), {B("40 44 20 64 F0 00 3C")});
    CapacityBatteryVoltageResponser capacity;
    ASSERT_TRUE(link.request.Process(Requester(CMD_CAPACITY_BATTERY_VOLTAGE), capacity));
    EXPECT_EQ(capacity.capacity, 100000U);
    EXPECT_EQ(capacity.batteryVoltage, 24000U);
    EXPECT_EQ(Hex(link.comm.Written()), Hex(std::vector<std::string>{B("41 20 10"), B("40")}));
    EXPECT_EQ(link.comm.Reads().size(), 1U);  // nothing more read for the reply
}

TEST(V3Request, RepliesInTwoPacketsAreJoined)
{
    Link link;
    // Header 08 announces eight bytes with more to follow, and 42 announces two final ones. The
    // payloads are joined without headers or check bytes.
    Bursts(link.comm.On(B("41 1D") + Crc8().Calc(B("41 1D"))),
           {B("40"), B("08 41 42 43 44 45 46 47 48 AA"), B("42 49 4A 90")});
    StringResponser text;
    ASSERT_TRUE(link.request.Process(Requester(CMD_MODEL_NAME), text));
    EXPECT_EQ(text.text, "ABCDEFGHIJ");
    // The request and one ACK for each of the two reply packets.
    EXPECT_EQ(link.comm.Written().size(), 3U);
    EXPECT_EQ(Hex(link.comm.Written().back()), "40");
    EXPECT_EQ(Hex(link.comm.Written()[1]), "40");
}

TEST(V3Request, EveryLinkGivenGetsTheReadExpiry)
{
    FakeComm first;
    FakeComm second;
    Request request(&first, 8, Checksum::METHOD_CRC8, 2, true);
    EXPECT_EQ(first.ExpireOfReading(), 100);
    // A request may be built without a link and given one later; Setup then has to do what the
    // constructor does for a link it receives.
    Request unbound(nullptr, 8, Checksum::METHOD_CRC8, 2, true);
    unbound.Setup(&second);
    EXPECT_EQ(second.ExpireOfReading(), 100);
    EXPECT_EQ(unbound.Link(), &second);
    EXPECT_EQ(second.CallTexts(), std::vector<std::string>{"ExpireOfReading(100)"});
}

// Without a link, a check-byte object or a command byte nothing goes out.
TEST(V3Request, NothingToSendWith)
{
    DummyResponser none;
    Request unbound(nullptr, 8, Checksum::METHOD_CRC8, 2, true);
    EXPECT_FALSE(unbound.Process(Requester(CMD_TEST), none));
    EXPECT_EQ(unbound.lastError, WRITE_FAIL);

    // The factory has no checksum for this value, so the request holds a null one and must give up
    // before writing.
    Link link(static_cast<Checksum::METHOD>(7));
    EXPECT_FALSE(link.request.Process(Requester(CMD_TEST), none));
    Requester empty(0);
    empty.bytes.clear();
    // With the checksum in place again, the next failure can only come from the empty command, and
    // the one after it from the chunk size of 0.
    link.request.checksum = Checksum::generateChecksum(Checksum::METHOD_CRC8);
    EXPECT_FALSE(link.request.Process(empty, none));
    link.request.chunkSize = 0;
    EXPECT_FALSE(link.request.Process(Requester(CMD_TEST), none));
    EXPECT_TRUE(link.comm.Written().empty());
}

TEST(V3Request, SingleSteps)
{
    Link link;
    // The first byte alone decides, so a NAK with a stray byte behind it is still a NAK. 0x41 has
    // a length in it and therefore counts as data.
    EXPECT_EQ(link.request.CheckHandShake("\x40", 1), Request::HANDSHAKE_ACK);
    EXPECT_EQ(link.request.CheckHandShake("\xC0\x01", 2), Request::HANDSHAKE_NAK);
    EXPECT_EQ(link.request.CheckHandShake("\x41", 1), Request::HANDSHAKE_DATA);

    bool last = false;
    std::string payload;
    // Two bytes cannot hold header, payload and check byte. This step leaves lastError alone, so
    // the code reported for short reads in the table above is set by its caller.
    EXPECT_FALSE(link.request.VerifyPacket("\x41\x22", 2, last, payload));
    EXPECT_EQ(link.request.lastError, SUCCESS);  // too short: no code
    // Header 0x42 announces two payload bytes, which takes four bytes in all, and three are given.
    EXPECT_FALSE(link.request.VerifyPacket("\x42\x22\x00", 3, last, payload));
    EXPECT_EQ(link.request.lastError, PAYLOAD_FORMAT_FAIL);
    // Each accepted packet adds to payload and sets last from the 0x40 bit; the refused ones
    // before it added nothing. After 22 44 and then 45 the payload is all three bytes.
    EXPECT_TRUE(link.request.VerifyPacket("\x02\x22\x44\x00", 4, last, payload));
    EXPECT_FALSE(last);
    EXPECT_TRUE(link.request.VerifyPacket("\x41\x45\x00", 3, last, payload));
    EXPECT_TRUE(last);
    EXPECT_EQ(payload, "\x22\x44\x45");

    link.comm.On(B("C0")).WriteAnswers(0);
    // Clears the code left by the packet checks, so the next check shows that a written ACK does
    // not touch it.
    link.request.lastError = SUCCESS;
    EXPECT_TRUE(link.request.WriteHandShake(Request::HANDSHAKE_ACK));
    EXPECT_EQ(link.request.lastError, SUCCESS);
    EXPECT_FALSE(link.request.WriteHandShake(Request::HANDSHAKE_NAK));
    EXPECT_EQ(link.request.lastError, WRITE_FAIL);

    // The first call gets past the opening silence and returns the two bytes. The second meets
    // nothing but silence until its time limit and returns 0, which is not an error value.
    link.comm.Feed({FakeComm::Silence(), FakeComm::Data(B("40 41")), FakeComm::Silence()});
    char buffer[8];
    EXPECT_EQ(link.request.ReadPacket(buffer, sizeof buffer), 2);
    EXPECT_EQ(link.request.ReadPacket(buffer, sizeof buffer), 0);
}

// The pauses, through the request's clock and sleep.
TEST(V3Request, PacingAfterRepliesAndFailures)
{
    Link link;
    // With the clock standing still between looks, the recorded pauses are exact.
    link.time.step = 0;
    Bursts(link.comm.On(B("41 22") + Crc8().Calc(B("41 22"))).Times(1), {B("40"), Packet(B("22 44"))});
    PresentStatusResponser status;
    ASSERT_TRUE(link.request.Process(Requester(CMD_PRESENT_STATUS), status));
    EXPECT_TRUE(link.time.sleeps.empty());  // a new request never waits
    EXPECT_EQ(link.request.lastReplyTime, link.time.now);

    // The next request 5 ms after the reply waits out the rest of 20 ms.
    Bursts(link.comm.On(B("41 22") + Crc8().Calc(B("41 22"))).Times(1), {B("40"), B("42 22")});
    link.time.now += 5;
    link.time.step = 0;
    EXPECT_FALSE(link.request.Process(Requester(CMD_PRESENT_STATUS), status));
    EXPECT_EQ(link.time.sleeps, std::vector<std::uint32_t>{15});
    // The two-byte reply was too short for a packet. The flag it leaves selects the longer pause
    // before the next exchange.
    EXPECT_TRUE(link.request.hadError);

    // After the failure while receiving: the rest of 350 ms from the last reply.
    link.time.sleeps.clear();
    // The failed exchange has not renewed the reply time, so the longer wait still counts from the
    // last good reply: 350 - 100 = 250 ms.
    const std::int64_t replied = link.request.lastReplyTime;
    link.time.now = replied + 100;
    Bursts(link.comm.On(B("41 22") + Crc8().Calc(B("41 22"))).Times(1), {B("40"), Packet(B("22 44"))});
    ASSERT_TRUE(link.request.Process(Requester(CMD_PRESENT_STATUS), status));
    EXPECT_EQ(link.time.sleeps, std::vector<std::uint32_t>{250});
    EXPECT_FALSE(link.request.hadError);

    // Long after the last reply: no pause; a write renews no reply time.
    link.time.sleeps.clear();
    // Exactly the 20 ms that must lie between a reply and the next request, so nothing is left to
    // wait.
    link.time.now += 20;
    Bursts(link.comm.On(B("42 C5 02") + Crc8().Calc(B("42 C5 02"))), {B("40")});
    const std::int64_t before = link.request.lastReplyTime;
    DummyResponser none;
    EXPECT_TRUE(link.request.Process(SetupIntegerRequester(0xC5, 2, 1), none));
    EXPECT_TRUE(link.time.sleeps.empty());
    EXPECT_EQ(link.request.lastReplyTime, before);

    // A clock that went backwards causes no pause.
    link.time.now = before - 1000;
    EXPECT_TRUE(link.request.Process(SetupIntegerRequester(0xC5, 2, 1), none));
    EXPECT_TRUE(link.time.sleeps.empty());
}

// On the real clock: a silent line ends the timed read after 200 ms of
// reads of the link's expiry (100 ms each).
TEST(V3Request, SilentLineEndsTheTimedRead)
{
    FakeComm comm;
    // Makes a silent read take its real time instead of returning at once; otherwise the measured
    // duration would say nothing about the link's expiry.
    comm.WaitOnSilence(true);
    Request request(&comm, 8, Checksum::METHOD_CRC8, 2, true);
    PresentStatusResponser status;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(request.Process(Requester(CMD_PRESENT_STATUS), status));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_EQ(request.lastError, RESONSE_EMPTY);
    EXPECT_GE(took.count(), 200);
    // Two silent reads of 100 ms reach the limit, and the upper bound shows that no third one was
    // started.
    EXPECT_LT(took.count(), 300);
}

}  // namespace
}  // namespace v3
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
