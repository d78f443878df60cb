// The device rig: the program inside sees a /dev with only the nodes it
// needs and the simulated lines, bytes cross each line both ways, and the
// machine's own /dev is left as it was.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>

#include "support/devrig/devrig.h"

namespace veltranova {
namespace test {
namespace {

// GTEST_SKIP returns from the enclosing function, so this must stand directly in a test body,
// ahead of the first DeviceRig; in a helper it would leave only the helper.
#define SKIP_WITHOUT_RIG()                                      \
    do {                                                        \
        const std::string why = DeviceRig::Unavailable();       \
        if (!why.empty()) {                                     \
            GTEST_SKIP() << why;                                \
        }                                                       \
    } while (false)

// What arrives on fd within a second, up to count bytes.
std::string ReadSome(int fd, std::size_t count)
{
    std::string got;
    // One deadline covers the whole read: each poll gets only the time left, so bytes that trickle
    // in cannot stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (got.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        // The check on left comes first because poll takes a negative timeout as no limit. On a
        // timeout or error the caller gets what has arrived so far.
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        char buffer[64];
        // Asks for no more than is still missing, so bytes beyond count stay in the line.
        const ssize_t read = ::read(fd, buffer, std::min(sizeof buffer, count - got.size()));
        if (read <= 0) {
            break;
        }
        got.append(buffer, static_cast<std::size_t>(read));
    }
    return got;
}

TEST(DeviceRig, ShowsOnlyTheNeededNodesAndTheSimulatedLines)
{
    SKIP_WITHOUT_RIG();
    // Taken before the rig exists, so the last check also holds on a machine with a real ttyUSB3.
    const bool hadTtyUsb3 = ::access("/dev/ttyUSB3", F_OK) == 0;
    DeviceRig rig({0, 3});
    ASSERT_TRUE(rig.Ready());
    // Waits in the line until the program reads it.
    ASSERT_EQ(3, ::write(rig.Master(0), "in\n", 3));
    // tr turns the listing's newlines into blanks, so the pts from echo follows on the same line;
    // LC_ALL=C fixes the sort order. Raw mode without echo keeps the terminal from altering or
    // returning bytes.
    const RigRun run = rig.Run({"/bin/sh", "-c",
                                "ls -A /dev | tr '\\n' ' '; ls -A /dev/pts >/dev/null && echo pts;"
                                "stty raw -echo < /dev/ttyUSB3; printf out > /dev/ttyUSB3;"
                                "head -n 1 < /dev/ttyUSB0"},
                               {"LC_ALL=C"}, std::chrono::seconds(10));
    ASSERT_TRUE(run.error.empty()) << run.error;
    EXPECT_EQ(0, run.status) << run.output;
    EXPECT_EQ("null ptmx pts random shm tty ttyUSB0 ttyUSB3 urandom zero pts\nin\n", run.output);
    EXPECT_EQ("out", ReadSome(rig.Master(3), 3));
    EXPECT_EQ(-1, rig.Master(1));
    // The machine's /dev did not change.
    EXPECT_EQ(hadTtyUsb3, ::access("/dev/ttyUSB3", F_OK) == 0);
}

TEST(DeviceRig, PassesTheEnvironmentAndTheExitStatus)
{
    SKIP_WITHOUT_RIG();
    DeviceRig rig;
    const RigRun run = rig.Run({"sh", "-c", "echo \"$RIG_WORD\"; exit 3"}, {"RIG_WORD=here"});
    ASSERT_TRUE(run.error.empty()) << run.error;
    EXPECT_EQ(3, run.status);
    EXPECT_EQ("here\n", run.output);
}

TEST(DeviceRig, KillsAProgramThatOutlivesTheLimit)
{
    SKIP_WITHOUT_RIG();
    DeviceRig rig;
    const auto begin = std::chrono::steady_clock::now();
    const RigRun run = rig.Run({"sleep", "30"}, {}, std::chrono::milliseconds(200));
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_TRUE(run.timedOut);
    // SIGKILL is 9, so the status is 137, as a shell reports it.
    EXPECT_EQ(128 + SIGKILL, run.status);
    // The lower bound leaves 50 ms of slack; the upper one is far below the 30 seconds of sleep,
    // so Run did not wait for the natural end.
    EXPECT_GE(took, std::chrono::milliseconds(150));
    EXPECT_LT(took, std::chrono::seconds(5));
}

TEST(DeviceRig, ReportsAProgramThatCannotStart)
{
    SKIP_WITHOUT_RIG();
    DeviceRig rig;
    const RigRun run = rig.Run({"/nonexistent/program"});
    EXPECT_TRUE(run.unavailable.empty());
    EXPECT_NE(std::string::npos, run.error.find("starting the program")) << run.error;
}

}  // namespace
}  // namespace test
}  // namespace veltranova
