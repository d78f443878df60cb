// The v3 UPS simulator: its wire grammar byte by byte, its faults as the
// driver's link meets them, its writes and notices, and the driver's own
// work per exchange against it.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/hexbytes.h"
#include "support/simcore.h"
#include "support/v3sim.h"
#include "ups/protocol/v3.h"

namespace veltranova {
namespace test {
namespace {

// Bound by reference to the function itself, so B("41 08") yields the two bytes 0x41 and 0x08.
const auto& B = test::HexBytes;

namespace v3 = ups::protocol::v3;

// Returns what a single read of the link gives, so a test sees a reply burst by burst: the
// acknowledgement and the packet after it come from separate calls. Silence or a failed read gives
// an empty string.
std::string Read(SimComm& comm)
{
    char buffer[128];
    const int n = comm.Read(buffer, sizeof buffer, -1, -1);
    // The length comes from the count and not from a terminator, so zero bytes in a reply survive.
    // A negative count must not reach the cast, where it would become a huge length.
    return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
}

// The order of the members matters: comm is built on sim, and members are constructed in the order
// of their declaration and destroyed in reverse, so sim has to stay first.
struct Served {
    explicit Served(V3Profile profile = V3DefaultProfile()) : sim(std::move(profile)), comm(sim)
    {
        comm.SetBaudrate(2400);
    }
    bool Send(const std::string& bytes) { return comm.Write(bytes.data(), static_cast<int>(bytes.size())) > 0; }
    V3Sim sim;
    SimComm comm;
};

// The first byte of these packets is the payload length, with 0x40 added on the last packet: 0x41
// is one byte and last, 0x47 seven bytes and last. The check byte follows the payload, and a bare
// 0x40 is an acknowledgement.
TEST(V3Sim, AnswersTheIdentificationPacketByPacket)
{
    Served served;
    ASSERT_TRUE(served.Send(B("41 08 9D")));
    EXPECT_EQ(Read(served.comm), B("40"));
    EXPECT_EQ(Read(served.comm), B("47") + "VNUSVN3" + B("A0"));
    EXPECT_EQ(Read(served.comm), "");
    // The same with an XOR check byte: the reply's check byte is an XOR too.
    ASSERT_TRUE(served.Send(B("41 08 49")));
    // The check method is told from each request: 0x41 ^ 0x08 is 0x49, while the CRC of the same
    // two bytes is 0x9D.
    EXPECT_EQ(Read(served.comm), B("40"));
    const std::string packet = B("47") + "VNUSVN3";
    EXPECT_EQ(Read(served.comm), packet + static_cast<char>(V3Sim::XorOf(packet)));
    // Requests are recorded as their payload alone, so the two check methods look alike here; only
    // the burst texts tell them apart.
    EXPECT_EQ(served.sim.Requests(), (std::vector<std::string>{B("08"), B("08")}));
    const std::vector<V3Sim::Burst> bursts = served.sim.Bursts();
    // An exchange leaves three bursts: request, acknowledgement, packet. The count is asserted
    // because the indexes below reach 5.
    ASSERT_EQ(bursts.size(), 6U);
    EXPECT_EQ(bursts[0].text, "request 08 (crc)");
    EXPECT_TRUE(bursts[0].fromHost);
    EXPECT_EQ(bursts[1].text, "ack");
    EXPECT_FALSE(bursts[1].fromHost);
    EXPECT_EQ(bursts[2].text, "packet 47 56 4E 55 53 56 4E 33 A0 (last)");
    EXPECT_EQ(bursts[3].text, "request 08 (xor)");
    EXPECT_LE(bursts[0].at, bursts[5].at);
}

// Four bytes to a packet split the seven of SIM1500 into 04 + SIM1 and 43 + 500. The simulator
// holds its place until the host answers: 0xC0 brings the same packet again, 0x40 moves on.
TEST(V3Sim, TheNextPacketAfterTheHostsHandshake)
{
    Served served;
    served.sim.SetPacketSize(4);
    ASSERT_TRUE(served.Send(B("41 1D E4")));
    EXPECT_EQ(Read(served.comm), B("40"));
    const std::string first = Read(served.comm);
    EXPECT_EQ(first.substr(0, 5), B("04") + "SIM1");
    EXPECT_EQ(Read(served.comm), "");  // nothing until the host acknowledges
    ASSERT_TRUE(served.Send(B("C0")));
    EXPECT_EQ(Read(served.comm), first);  // refused: the same again
    ASSERT_TRUE(served.Send(B("40")));
    EXPECT_EQ(Read(served.comm).substr(0, 4), B("43") + "500");
    ASSERT_TRUE(served.Send(B("40")));
    EXPECT_EQ(Read(served.comm), "");
}

TEST(V3Sim, ForeignBytesAndPartialPacketsGetNoAnswer)
{
    Served served;
    // The last entry is a complete packet whose check byte fits neither method: 41 08 needs 9D as
    // a CRC or 49 as an XOR.
    for (const std::string& foreign : {std::string("\r"), std::string("P4\r"), B("9C 80 FF"), B("41 08 00")}) {
        ASSERT_TRUE(served.Send(foreign));
        EXPECT_EQ(Read(served.comm), "");
        // Without the pause, leftover bytes of one entry could be taken as the head of the next
        // one.
        std::this_thread::sleep_for(std::chrono::milliseconds(40));  // partial packets drop after 30 ms
    }
    // A packet in two writes close together is one packet.
    ASSERT_TRUE(served.Send(B("41")));
    // This write has to follow the first within those 30 ms, so nothing slow may go between the
    // two.
    ASSERT_TRUE(served.Send(B("22") + static_cast<char>(V3Sim::Crc(B("41 22")))));
    EXPECT_EQ(Read(served.comm), B("40"));
    // The single entry also shows that nothing sent in the loop above was taken for a request.
    EXPECT_EQ(served.sim.Requests(), std::vector<std::string>{B("22")});
    // A ten-byte request in two packets: each acknowledged.
    const std::string head = B("0A") + "01234567", tail = B("4A") + "89";
    ASSERT_TRUE(served.Send(head + static_cast<char>(V3Sim::Crc(head))));
    EXPECT_EQ(Read(served.comm), B("40"));
    // Both request headers count the whole ten bytes (0x0A, then 0x4A with the last-packet flag),
    // though the packets carry eight and two. Reply headers count their own packet, like the 04
    // and 43 of the previous test.
    ASSERT_TRUE(served.Send(tail + static_cast<char>(V3Sim::Crc(tail))));
    EXPECT_EQ(Read(served.comm), B("40"));
    EXPECT_EQ(served.sim.Requests().back(), "0123456789");
}

// The faults as the driver's link meets them.
TEST(V3Sim, FaultsThroughTheLink)
{
    struct Case {
        const char* name;
        int command;
        V3Faults faults;
        bool result;
        int lastError;
    };
    V3Faults closing;
    closing.closeAfter = 0;
    // Silent to the first request and answering from the second. Its case expects a failure, so
    // one Process call does not repeat a request that met silence, whereas a request refused once
    // is expected to succeed.
    V3Faults later;
    later.answerFromTry[v3::CMD_MODEL_NAME] = 2;
    // Several faults share a code: an endless reply, a wrong length, a two-byte packet and garbage
    // all end in PAYLOAD_FORMAT_FAIL, and a closed port reads like silence. A wrong check byte in
    // the reply is expected to pass with the text intact.
    const std::vector<Case> cases = {
        {"no fault", v3::CMD_MODEL_NAME, {}, true, v3::SUCCESS},
        {"refused once", v3::CMD_MODEL_NAME, V3Faults().Set(ALL_COMMANDS, V3Fault::NAK_ONCE), true, v3::SUCCESS},
        {"refused always", v3::CMD_MODEL_NAME, V3Faults().Set(v3::CMD_MODEL_NAME, V3Fault::NAK_ALWAYS), false,
         v3::HANDSHAKE_FAIL},
        {"silent", v3::CMD_MODEL_NAME, V3Faults().Set(v3::CMD_MODEL_NAME, V3Fault::SILENT), false, v3::RESONSE_EMPTY},
        {"a reply that never ends", v3::CMD_MODEL_NAME, V3Faults().Set(ALL_COMMANDS, V3Fault::NEVER_ENDS), false,
         v3::PAYLOAD_FORMAT_FAIL},
        {"a wrong check byte", v3::CMD_MODEL_NAME, V3Faults().Set(ALL_COMMANDS, V3Fault::WRONG_CHECK), true,
         v3::SUCCESS},
        {"a wrong length", v3::CMD_MODEL_NAME, V3Faults().Set(ALL_COMMANDS, V3Fault::WRONG_LENGTH), false,
         v3::PAYLOAD_FORMAT_FAIL},
        {"a two-byte packet", v3::CMD_MODEL_NAME, V3Faults().Set(ALL_COMMANDS, V3Fault::TWO_BYTES), false,
         v3::PAYLOAD_FORMAT_FAIL},
        {"a reply without ACK", v3::CMD_MODEL_NAME, V3Faults().Set(ALL_COMMANDS, V3Fault::NO_ACK), false,
         v3::NO_HANDSHAKE},
        {"ACK and packet in one burst", v3::CMD_MODEL_NAME, V3Faults().Set(ALL_COMMANDS, V3Fault::ONE_BURST), true,
         v3::SUCCESS},
        {"garbage", v3::CMD_MODEL_NAME, V3Faults().Set(ALL_COMMANDS, V3Fault::GARBAGE), false,
         v3::PAYLOAD_FORMAT_FAIL},
        {"the port closes", v3::CMD_MODEL_NAME, closing, false, v3::RESONSE_EMPTY},
        {"answered from the second try", v3::CMD_MODEL_NAME, later, false, v3::RESONSE_EMPTY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        V3Profile profile = V3DefaultProfile();
        profile.faults = c.faults;
        profile.payloads[v3::CMD_MODEL_NAME] = "SIMULATED-1500VA";  // 16 bytes, two packets
        // A new simulator and link for each case, so that request counts and one-time faults such
        // as NAK_ONCE start afresh.
        Served served(profile);
        v3::Request request(&served.comm, 8, v3::Checksum::METHOD_CRC8, 2, true);
        request.SetTimeSource(nullptr, [](std::uint32_t) {});
        v3::StringResponser text;
        EXPECT_EQ(request.Process(v3::Requester(static_cast<unsigned>(c.command)), text), c.result);
        EXPECT_EQ(request.lastError, c.lastError);
        if (c.result) {
            EXPECT_EQ(text.text, "SIMULATED-1500VA");
        }
    }
}

TEST(V3Sim, WritesChangeItemsAndRaiseNotices)
{
    Served served;
    v3::Request request(&served.comm, 8, v3::Checksum::METHOD_XOR, 2, true);
    request.SetTimeSource(nullptr, [](std::uint32_t) {});
    v3::DummyResponser none;
    // A write goes to the item's read command plus SETUP_OFFSET. The last argument is the width of
    // the value in bytes; 300 does not fit in one, so it takes two.
    ASSERT_TRUE(request.Process(v3::SetupIntegerRequester(v3::CMD_REMAIN_TIME_LIMIT + v3::SETUP_OFFSET, 300, 2), none));
    v3::RemainTimeLimitResponser limit;
    ASSERT_TRUE(request.Process(v3::Requester(v3::CMD_REMAIN_TIME_LIMIT), limit));
    EXPECT_EQ(limit.value, 300U);
    v3::ChangedNoticeResponser notice;
    ASSERT_TRUE(request.Process(v3::Requester(v3::CMD_CHANGED_NOTICE), notice));
    EXPECT_TRUE(notice.items.empty());  // the default notice: 0x00

    // Up to here a write raised no notice, which is why the list above is empty although the limit
    // had just been changed.
    served.sim.SetNoticeOnWrite(true);
    ASSERT_TRUE(request.Process(v3::SetupIntegerRequester(v3::CMD_ALARM_CONTROL + v3::SETUP_OFFSET, 1, 1), none));
    ASSERT_TRUE(request.Process(v3::SetupIntegerRequester(v3::CMD_TEST + v3::SETUP_OFFSET, 2, 1), none));
    ASSERT_TRUE(request.Process(v3::Requester(v3::CMD_CHANGED_NOTICE), notice));
    // The notice names items by their read commands, without the offset the writes used.
    EXPECT_EQ(notice.items, (std::vector<std::uint32_t>{0x80, 0x85}));
    // The responser still holds two items from the read before, so an empty list now also proves
    // that a new read replaces the old items.
    ASSERT_TRUE(request.Process(v3::Requester(v3::CMD_CHANGED_NOTICE), notice));
    EXPECT_TRUE(notice.items.empty());  // read once
    EXPECT_EQ(served.sim.Payload(v3::CMD_TEST), B("85 02"));
}

}  // namespace
}  // namespace test
}  // namespace veltranova
