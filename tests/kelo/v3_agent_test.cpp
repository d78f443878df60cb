// A simulated v3 UPS on /dev/ttyUSB0 of the device rig, served end to end
// through the agent's Java class: the probing sequence finds it after the
// other families' tries, the script reads it, follows a setting changed on
// the UPS's own panel, sees the UPS fall silent, finds it again and asks
// for every statement id in one request.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/signwatcher.h"
#include "support/simagent.h"
#include "support/tempdir.h"
#include "support/v3sim.h"

namespace veltranova {
namespace test {
namespace {

using Clock = std::chrono::steady_clock;

// The v3 simulator that also keeps when bytes arrived from the line, before
// framing: another family's probe bytes frame into no v3 command.
class ArrivalsV3Sim : public V3Sim {
public:
    using V3Sim::V3Sim;

    void Received(const std::string& /*bytes*/) override
    {
        std::lock_guard<std::mutex> hold(m_arrivalsLock);
        m_arrivals.push_back(Clock::now());
    }
    std::vector<Clock::time_point> Arrivals() const
    {
        std::lock_guard<std::mutex> hold(m_arrivalsLock);
        return m_arrivals;
    }

private:
    mutable std::mutex m_arrivalsLock;
    std::vector<Clock::time_point> m_arrivals;
};

using V3Agent = SimAgent<ArrivalsV3Sim>;

std::string EveryIdRequest(int proxy)
{
    std::string request = std::to_string(proxy) + "\\n";
    for (int id = 0; id <= 383; ++id) {
        request += std::to_string(id) + "\\n";
    }
    return request;
}

TEST_F(V3Agent, ServesFollowsLosesAndFindsTheUpsAgain)
{
    ASSERT_NO_FATAL_FAILURE(Serve(V3DefaultProfile()));
    ArrivalsV3Sim& sim = *m_sim;

    TempDir signs;
    const std::string panel = signs / "panel";
    const std::string vanish = signs / "vanish";
    const std::string back = signs / "back";
    const std::string found = signs / "found";
    Clock::time_point backAt;
    Clock::time_point foundAt;
    SignWatcher watcher({
        // The low transfer voltage set to 205 V on the panel: the UPS names
        // item 0x83 in its next change notice, once.
        {panel, [&sim] {
             const std::size_t notices = sim.RequestCount(std::string(1, '\x09'));
             sim.SetPayload(0x83, std::string("\x83\xCD\x00", 3));
             sim.SetPayload(0x09, std::string("\x83", 1));
             const auto limit = Clock::now() + std::chrono::seconds(10);
             while (sim.RequestCount(std::string(1, '\x09')) == notices && Clock::now() < limit) {
                 std::this_thread::sleep_for(std::chrono::milliseconds(2));
             }
             sim.SetPayload(0x09, std::string(1, '\0'));
         }},
        {vanish, [&sim] {
             V3Faults silent;
             silent.faults[ALL_COMMANDS].insert(V3Fault::SILENT);
             sim.SetFaults(silent);
         }},
        {back, [&sim, &backAt] {
             backAt = Clock::now();
             sim.SetFaults(V3Faults());
         }},
        {found, [&foundAt] { foundAt = Clock::now(); }},
    });

    const std::string script = signs.MakeFile(
        "v3.txt",
        "deadline 40000\n"
        "start ttyUSB0\n"
        "expectint 1\n"
        "request -1\\n137\\n\n"
        "expect -1;0\\n137;0 0 ttyUSB0\\n\n"
        "request 0\\n52\\n0\\n3\\n\n"
        "expect 0;0\\n52;0 SIM1500\\n0;0 220200\\n3;0 100000\\n\n"
        "touch " + panel + "\n"
        // The next poll reads the item again, counts the notice and stamps
        // the statement that reads it.
        "poll 15000 0\\n183\\n\n"
        "expect 0;0\\n183;0 1\\n\n"
        "request 0\\n69\\n183\\n184 1\\n\n"
        "expect 0;0\\n69;0 205\\n183;0 1\\n184 1;0 69\\n\n"
        "touch " + vanish + "\n"
        // One poll of three silent reads ends the proxy; the driver drops it
        // at once and is reconnecting until its next probing pass. The polls'
        // limits are several periods, for a busy machine.
        "poll 15000 0\\n0\\n\n"
        "expect 0;2\\n\n"
        "request -1\\n328\\n\n"
        "expect -1;0\\n328;0 1\\n\n"
        "touch " + back + "\n"
        "poll 60000 -1\\n137\\n\n"
        "expect -1;0\\n137;0 1 ttyUSB0\\n\n"
        "touch " + found + "\n"
        "request 1\\n69\\n183\\n\n"
        "expect 1;0\\n69;0 205\\n183;0 0\\n\n"
        // Every id at once: ids without a case answer 0, none is missing.
        "request " + EveryIdRequest(1) + "\n"
        "match 1;0\\n([0-9]+;[0234]( [^\\n]*)?\\n){384}\n"
        "stop\n"
        "expectint 1\n");
    ASSERT_NO_FATAL_FAILURE(RunScript(script));
    if (IsSkipped()) {
        return;
    }
    ASSERT_EQ(4u, watcher.Done());
    std::printf("the v3 UPS was found again %.1f s after it answered again\n",
                std::chrono::duration<double>(foundAt - backAt).count());
    // The wait between probing passes, on the line: from the last silent
    // poll's bytes (the line is quiet then until the UPS answers again) to
    // the next pass's first byte. At least the 10 s wait; above, the lost
    // proxy's removal and the pass's start with room for a busy machine.
    const std::vector<Clock::time_point> arrivals = sim.Arrivals();
    const auto nextPass = std::find_if(arrivals.begin(), arrivals.end(),
                                       [&backAt](const Clock::time_point& at) { return at > backAt; });
    ASSERT_NE(nextPass, arrivals.begin());
    ASSERT_NE(nextPass, arrivals.end());
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(*nextPass - *(nextPass - 1));
    std::printf("the next probing pass came %lld ms after the last silent poll\n",
                static_cast<long long>(waited.count()));
    // The figure stands here rather than the driver's constant, so a change
    // of that constant shows.
    EXPECT_GE(waited.count(), 10000);
    EXPECT_LE(waited.count(), 10000 + 5000);
}

}  // namespace
}  // namespace test
}  // namespace veltranova
