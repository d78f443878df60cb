// The shared core of the simulated UPSes: framing by the simulator's own
// rule, partial commands dropped after a quiet spell, bytes the device
// sends on its own, and the input drain of every write.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/simcore.h"

namespace veltranova {
namespace test {
namespace {

// A binary device: a command is a length byte and that many bytes; the
// reply is the command reversed. It can also push a text once.
class LengthFramedDevice : public SimDevice {
public:
    std::size_t CommandLength(const std::string& pending) const override
    {
        if (pending.empty()) {
            return 0;
        }
        const std::size_t whole = 1 + static_cast<unsigned char>(pending[0]);
        return pending.size() >= whole ? whole : 0;
    }
    int IdleDropMs() const override { return 30; }
    std::string Answer(const std::string& command) override
    {
        Record(command);
        return std::string(command.rbegin(), command.rend());
    }
    std::string Unsolicited() override
    {
        std::string out;
        out.swap(push);
        return out;
    }
    bool Closed() const override { return false; }
    void Close() override {}

    std::string push;
};

std::string ReadAll(SimComm& comm)
{
    char buffer[64];
    const int got = comm.Read(buffer, sizeof buffer, -1, -1);
    return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
}

TEST(SimCore, FramesCommandsWithTheDevicesRule)
{
    LengthFramedDevice device;
    SimComm comm(device);
    // Two commands in one write, the second split over two writes.
    const std::string first("\x02" "ab" "\x03" "c", 5);
    ASSERT_EQ(5, comm.Write(first.data(), 5));
    EXPECT_EQ("ba\x02", ReadAll(comm));
    ASSERT_EQ(2, comm.Write("de", 2));
    EXPECT_EQ("edc\x03", ReadAll(comm));
    EXPECT_EQ((std::vector<std::string>{"\x02" "ab", "\x03" "cde"}), device.CommandTexts());
}

TEST(SimCore, DropsACommandThatStoppedComing)
{
    LengthFramedDevice device;
    SimComm comm(device);
    ASSERT_EQ(2, comm.Write("\x03x", 2));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    // The rest comes too late: the device started over with it.
    ASSERT_EQ(3, comm.Write("\x01yz", 3));
    EXPECT_EQ((std::vector<std::string>{"\x01y"}), device.CommandTexts());
}

TEST(SimCore, PushedBytesAreReadAndEveryWriteDrainsInput)
{
    LengthFramedDevice device;
    SimComm comm(device);
    device.push = "{1}";
    EXPECT_EQ("{1}", ReadAll(comm));
    EXPECT_EQ("", ReadAll(comm));
    // Input that waits is discarded by a write, even an empty one.
    ASSERT_EQ(2, comm.Write("\x01q", 2));
    EXPECT_EQ(0, comm.Write("", 0));
    EXPECT_EQ("", ReadAll(comm));
}

}  // namespace
}  // namespace test
}  // namespace veltranova
