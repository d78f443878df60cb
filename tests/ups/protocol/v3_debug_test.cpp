/*
 * Runs the two simulated UPS ends, one at byte level and one at request level, against the
 * protocol's decoders. The byte-level one remembers the command of the last query and serves its
 * reads in turn, acknowledgement then reply packet, with phase telling which comes next. That
 * phase outlives an exchange, so a test that leaves a reply unread has to set it back before
 * asking again. The request-level one hands canned replies straight to the decoder and settles
 * writes without it.
 */
#include <string>

#include <gtest/gtest.h>

#include "support/scopedcommfactory.h"
#include "ups/complete/extrainfo.h"
#include "ups/complete/serialups/v3ups.h"
#include "ups/protocol/v3_debug.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v3 {
namespace {

// A count of zero or below becomes an empty string, so silence and a failed read look the same to
// the tests.
std::string Read(debug::Comm& comm)
{
    char buffer[32];
    const int n = comm.Read(buffer, sizeof buffer, -1, -1);
    return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
}

TEST(V3DebugComm, AcknowledgesThenAnswersTheLastCommand)
{
    for (const Checksum::METHOD method : {Checksum::METHOD_CRC8, Checksum::METHOD_XOR}) {
        debug::Comm comm(method);
        // Header 0x41 is the last-packet bit 0x40 plus a length of 1; the command 0x22 and the
        // check byte follow. That byte is CRC-8 in both rounds, so the XOR round shows that a
        // query with the other kind of check byte is taken too.
        const std::string query = "\x41\x22" + std::string(1, Crc8().Calc("\x41\x22"));
        EXPECT_EQ(comm.Write(query.data(), 3), 3);
        EXPECT_EQ(comm.lastCmd, 0x22);
        EXPECT_EQ(Read(comm), "\x40");
        EXPECT_EQ(comm.phase, 1);
        // Length 2 with the last-packet bit gives 0x42, and the payload is the echoed command plus
        // one status byte. The check byte follows the method the link was built with.
        const std::string packet = std::string("\x42\x22\x44", 3);
        EXPECT_EQ(Read(comm), packet + Checksum::generateChecksum(method)->Calc(packet));
        EXPECT_EQ(comm.phase, 0);
        // The driver's handshake and a write too short for a command change nothing.
        EXPECT_EQ(comm.Write("\x40", 1), 1);
        EXPECT_EQ(comm.Write("\x45", 1), 1);
        EXPECT_EQ(comm.lastCmd, 0x22);
    }
}

TEST(V3DebugComm, ServesTheLinkAndKeepsItsPhaseAfterAWrite)
{
    debug::Comm comm;
    Request request(&comm, 8, Checksum::METHOD_CRC8, 2, true);
    CapacityBatteryVoltageResponser capacity;
    ASSERT_TRUE(request.Process(Requester(CMD_CAPACITY_BATTERY_VOLTAGE), capacity));
    EXPECT_EQ(capacity.capacity, 100000U);
    RatingWattVAResponser ratings;
    ASSERT_TRUE(request.Process(Requester(CMD_RATING_WATT_VA), ratings));
    EXPECT_EQ(ratings.watt, 700U);
    EXPECT_EQ(ratings.va, 500U);

    // A write is acknowledged and no reply is read, so the next request's
    // first read yields a reply packet where its acknowledgement was due.
    DummyResponser none;
    EXPECT_TRUE(request.Process(SetupIntegerRequester(CMD_TEST + SETUP_OFFSET, 2, 1), none));
    EXPECT_EQ(comm.phase, 1);
    PresentStatusResponser status;
    EXPECT_FALSE(request.Process(Requester(CMD_PRESENT_STATUS), status));
    EXPECT_EQ(request.lastError, NO_HANDSHAKE);

    // The identity text comes in two packets and is not the probe's.
    comm.phase = 0;
    StringResponser text;
    ASSERT_TRUE(request.Process(Requester(CMD_PROTOCOL_IDENTIFY), text));
    EXPECT_EQ(text.text.size(), 10U);
    EXPECT_NE(text.text.substr(0, 7), "VNUSVN3");
    // A command without a canned reply: nothing after the acknowledgement.
    EXPECT_FALSE(request.Process(Requester(0x30), status));
    EXPECT_EQ(request.lastError, RESONSE_EMPTY);
}

TEST(V3DebugComm, TheProbeFailsAtTheIdentification)
{
    debug::Comm comm;
    test::ScopedCommFactory factory(comm);
    test::StubDevice device;
    complete::ExtraInfo info;
    // The last command seen tells where the probe gave up, and a failed probe must leave the mask
    // at 0.
    EXPECT_FALSE(complete::serialups::V3Ups::Probe(&device, info));
    EXPECT_EQ(info.mask, 0U);
    EXPECT_EQ(comm.lastCmd, CMD_PROTOCOL_IDENTIFY);
}

// Counts the calls of a decoder.
class CountingResponser : public Responser {
public:
    // Accepts whatever it is given, so a false result from Process comes from the request and not
    // from the decoder.
    bool operator()(const std::string& reply) override
    {
        ++calls;
        last = reply;
        return true;
    }
    int calls = 0;
    std::string last;
};

TEST(V3DebugRequest, CannedRepliesAndWrites)
{
    debug::Request request;
    CountingResponser counting;
    // Writes are settled without running the decoder, so the count is still 0 after these four
    // calls, the last of which is a query that gets refused.
    EXPECT_TRUE(request.Process(SetupIntegerRequester(0xC5, 2, 1), counting));
    EXPECT_EQ(counting.calls, 0);
    EXPECT_TRUE(request.Process(SetupIntegerRequester(0xC8, 230, 2), counting));
    EXPECT_FALSE(request.Process(SetupIntegerRequester(0xCA, 1, 2), counting));
    EXPECT_FALSE(request.Process(Requester(0x89), counting));
    EXPECT_EQ(counting.calls, 0);

    ChangedNoticeResponser changed;
    ASSERT_TRUE(request.Process(Requester(0x0E), changed));
    EXPECT_EQ(changed.items, (std::vector<std::uint32_t>{0x80, 0x81, 0x82}));
    VoltageTransferRangeBoundResponser range;
    ASSERT_TRUE(request.Process(Requester(0x0C), range));
    EXPECT_EQ(range.lowTransferMinOffset, 20U);
    DelayStartupResponser startup;
    ASSERT_TRUE(request.Process(Requester(CMD_DELAY_STARTUP), startup));
    EXPECT_EQ(startup.value, 0xFFFFU);
    ProtocolIdentifyResponser identify;
    EXPECT_FALSE(request.Process(Requester(CMD_PROTOCOL_IDENTIFY), identify));
    EXPECT_TRUE(request.Process(Requester(0x2A), counting));
    EXPECT_EQ(counting.last[0], '\x2A');
}

}  // namespace
}  // namespace v3
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
