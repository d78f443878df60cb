// What a status poll costs: the driver's own work per frame over the
// in-process link (the RTU pause before each frame left out), and the
// poll's time on a 9600 baud wire.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <gtest/gtest.h>

#include "support/tavorig.h"

namespace veltranova {
namespace test {
namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

TEST(TavoCost, AStatusPollCostsLittleBesidesTheWire)
{
    constexpr int POLLS = 15;
    constexpr double PAUSE_MS = 10.0;
    TavoRig rig;
    ASSERT_TRUE(rig.Prepare());
    // Per frame: the time from one command to the next, less the pause the
    // RTU codec makes before each frame (the slave answers in-process).
    std::vector<double> work;
    for (int poll = 0; poll < POLLS; ++poll) {
        rig.slave.ClearLog();
        const Clock::time_point start = Clock::now();
        ASSERT_TRUE(rig.Ups().OnPolling());
        const Clock::time_point end = Clock::now();
        const auto commands = rig.slave.Commands();
        ASSERT_EQ(commands.size(), 18u);
        for (std::size_t i = 0; i <= commands.size(); ++i) {
            const Clock::time_point from = i == 0 ? start : commands[i - 1].at;
            const Clock::time_point to = i == commands.size() ? end : commands[i].at;
            const double gap = std::chrono::duration<double, std::milli>(to - from).count();
            work.push_back(std::max(0.0, gap - (i == commands.size() ? 0.0 : PAUSE_MS)));
        }
    }
    // On the wire: every request and reply byte as 10 bits at 9600 baud.
    std::size_t bytes = 0;
    for (const std::string& command : rig.slave.CommandTexts()) {
        bytes += command.size();
    }
    bytes += 2 * 183 + 5 * 18;  // the replies: 2 bytes a register, 5 of frame each
    const double wireMs = bytes * 10 * 1000.0 / 9600 + 18 * PAUSE_MS;
    const double median = Median(work);
    std::printf("[ cost     ] driver work per frame: median %.3f ms; status poll on a 9600 baud wire: %zu bytes, "
                "%.0f ms with the pauses\n",
                median, bytes, wireMs);
    RecordProperty("work_per_frame_us", static_cast<int>(median * 1000));
    RecordProperty("poll_wire_ms", static_cast<int>(wireMs));
    EXPECT_LT(median, 1.0);
}

}  // namespace
}  // namespace test
}  // namespace veltranova
