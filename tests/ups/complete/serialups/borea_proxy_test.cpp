// The Borea proxy through the caller harness: the simulator on the master
// of a pseudo-terminal, the proxy on its slave as a serial device.
#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/boreasim.h"
#include "support/proxyharness.h"
#include "support/pty.h"
#include "support/scopedcommfactory.h"
#include "support/simcore.h"
#include "ups/complete/proxy.h"
#include "ups/complete/serialups/boreaups.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {
namespace {

using namespace std::chrono_literals;
using test::BoreaProfile;
using test::BoreaProfile230;

// A simulated UPS on a pty and the harness on its slave.
struct Rig {
    // The server and the harness use the pseudo-terminal and the simulator, so those two are
    // declared first and outlive them.
    explicit Rig(BoreaProfile profile) : sim(std::move(profile)), server(sim, pty.Master()), harness(pty.Slave())
    {
        // The outcome is stored and not asserted, because fatal assertions cannot be used in a
        // constructor; the tests check it themselves.
        started = pty.Ok() && server.Start() && harness.opened;
    }
    // Probes and starts the proxy.
    bool Run() { return started && harness.Probe() && harness.Start(); }
    // Waits until the proxy stops; false after the limit.
    bool WaitStopped(std::chrono::milliseconds limit)
    {
        // A steady clock keeps the limit right even if the system time is changed during the wait.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (harness.State() != PROXY_STOPPED) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    test::Pty pty;
    test::BoreaSim sim;
    test::PtyServer server;
    test::ProxyHarness<BoreaUps> harness;
    bool started = false;
};

TEST(BoreaProbe, RecognisesTheMakerHoweverWritten)
{
    struct Case {
        std::string identity;
        bool recognised;
        std::uint32_t firmware;
    };
    // Letter case, blanks and tabs do not matter, and the short form is accepted, but the name
    // must match as a whole: one letter more or a missing word is refused. The firmware takes one
    // byte per part from the top, with absent parts zero, so 1.2.3 gives 0x01020300 and 2.0 gives
    // 0x02000000. The eight digits of V01020304 are taken in pairs.
    const std::vector<Case> cases = {
        {"#Veltranova Systems,1.2.3,1000\r", true, 0x01020300u},
        {"#veltranova systems,2.0,1000\r", true, 0x02000000u},
        {"#VeLtRa NoVa\tSystems,1.5,700\r", true, 0x01050000u},
        {"#v n s,3.1,700\r", true, 0x03010000u},
        {"(Veltra Nova Systems V01020304 1K\r", true, 0x01020304u},
        {"#Other Power,1.0,1000\r", false, 0},
        {"#VNSX,1.0,1000\r", false, 0},
        {"#VELTRANOVA,1.0,1000\r", false, 0},
    };
    for (const Case& c : cases) {
        BoreaProfile profile = BoreaProfile230();
        profile.identity = c.identity;
        Rig rig(profile);
        ASSERT_TRUE(rig.started);
        EXPECT_EQ(rig.harness.Probe(), c.recognised) << c.identity;
        const ExtraInfo& info = rig.harness.info;
        EXPECT_EQ(info.model, "VN1000B") << c.identity;
        // The model is read before the maker is checked, so it stays in the record even when the
        // probe refuses the UPS; the firmware is added only for a recognised one.
        EXPECT_EQ(info.mask, c.recognised ? (EXTRA_MODEL | EXTRA_FIRMWARE) : EXTRA_MODEL) << c.identity;
        EXPECT_EQ(info.firmware, c.firmware) << c.identity;
    }
}

TEST(BoreaProbe, RetriesTheModelOnceAndGivesUpOnSilence)
{
    {
        BoreaProfile profile = BoreaProfile230();
        // The number tells how many MD commands go unanswered before the simulator replies again.
        profile.faults.ignore = {{"MD", 1}};
        Rig rig(profile);
        ASSERT_TRUE(rig.started);
        EXPECT_TRUE(rig.harness.Probe());
        // A lone carriage return goes ahead of each model request, the repeated one included. The
        // identity is asked for only once a model has come.
        EXPECT_EQ(rig.sim.CommandTexts(), (std::vector<std::string>{"\r", "MD\r", "\r", "MD\r", "I\r"}));
    }
    {
        BoreaProfile profile = BoreaProfile230();
        // Both attempts are lost, so the probe ends with nothing recorded and never asks for the
        // identity.
        profile.faults.ignore = {{"MD", 2}};
        Rig rig(profile);
        ASSERT_TRUE(rig.started);
        EXPECT_FALSE(rig.harness.Probe());
        EXPECT_EQ(rig.harness.info.mask, 0u);
        EXPECT_EQ(rig.sim.CountOf("I\r"), 0u);
    }
    {
        // No link at all.
        const test::ScopedCommFactory none = test::ScopedCommFactory::NoLink();
        // While the scoped factory lives, no link can be opened. Both calls must then simply
        // return false, with a null device as well.
        test::StubDevice device;
        ExtraInfo info;
        EXPECT_FALSE(BoreaUps::Probe(&device, info));
        EXPECT_FALSE(BoreaUps::Probe(nullptr, info));
    }
}

TEST(BoreaProxy, PollsAtOnceThenEveryPeriod)
{
    Rig rig(BoreaProfile230());
    ASSERT_TRUE(rig.Run());
    // Three status requests are needed: one from the start-up reading, one from the first poll and
    // one from the poll a full period later.
    ASSERT_TRUE(rig.sim.WaitForCommand("Q4\r", 20s, 3));
    std::vector<test::CommandLog::Clock::time_point> q4;
    for (const test::CommandLog::Command& command : rig.sim.Commands()) {
        if (command.text == "Q4\r") {
            q4.push_back(command.at);
        }
    }
    ASSERT_GE(q4.size(), 3u);
    // q4[0] is the start-up reading's; the first poll follows it at once.
    // The 2000 ms period from below; above, room for a busy machine.
    EXPECT_LT(q4[1] - q4[0], 1500ms);
    EXPECT_GT(q4[2] - q4[1], 1800ms);
    EXPECT_LT(q4[2] - q4[1], 6000ms);
    // A poll without faults is Q4 and QP, no setting.
    const std::vector<std::string> texts = rig.sim.CommandTexts();
    EXPECT_EQ(rig.sim.CountOf("QF\r"), 0u);
    for (const std::string& text : texts) {
        // Commands that switch settings or limits start with P. The log reaches back to the probe,
        // so this also shows that starting up changed nothing.
        EXPECT_NE(text[0], 'P') << text;
    }
    EXPECT_EQ(rig.harness.State(), PROXY_RUNNING);
}

TEST(BoreaProxy, FaultFlagReadsTheFaultCode)
{
    BoreaProfile profile = BoreaProfile230();
    Rig rig(profile);
    ASSERT_TRUE(rig.Run());
    // The letters are what the simulator reports in its status; D is the one that makes the proxy
    // ask for the fault code.
    rig.sim.SetLetters("D");
    ASSERT_TRUE(rig.sim.WaitForCommand("QF\r", 20s));
    // The start-up reading and the first poll account for two QP commands, so the third belongs to
    // a later poll.
    ASSERT_TRUE(rig.sim.WaitForCommand("QP\r", 5s, 2 + 1));
    kelo::driver::Statement codes = rig.harness.Ask(64);
    EXPECT_EQ(codes.values, std::vector<std::int32_t>{4});
    EXPECT_EQ(rig.harness.Ask(18).values, std::vector<std::int32_t>{1});
    rig.sim.SetLetters("");
    // Counted after the letters are cleared, so that the wait ends with a poll made since then.
    // The codes must then be gone and not linger from the fault.
    const std::size_t seen = rig.sim.CountOf("QP\r");
    ASSERT_TRUE(rig.sim.WaitForCommand("QP\r", 5s, seen + 1));
    EXPECT_TRUE(rig.harness.Ask(64).values.empty());
}

// One way of losing the UPS: which commands fall silent, what a new probe then finds, and how many
// requests the proxy makes before it stops.
struct LostCase {
    std::string what;
    std::set<std::string> silenced;
    std::string model;     // the model reply of the re-probe; empty: the same
    std::string identity;  // likewise for "I"
    std::size_t statusRequests;
    std::size_t probes;
};

TEST(BoreaProxy, ALostUpsEndsInStateThree)
{
    // After three failed polls the proxy probes once more. If the same UPS answers, it gets one
    // further try, which makes four status requests; a different model or firmware ends it at
    // three. Silencing only QP gives the same count as silencing Q4, so a poll fails if either
    // answer is missing.
    const std::vector<LostCase> cases = {
        {"silent status", {"Q4"}, "", "", 4, 1},
        {"status but never the settings", {"QP"}, "", "", 4, 1},
        {"another model", {"Q4"}, "VN2000B,700,1/1,220,230,2,12.0,11.5,13.8\r", "", 3, 1},
        {"another firmware", {"Q4"}, "", "#Veltranova Systems,1.2.4,1000\r", 3, 1},
    };
    for (const LostCase& c : cases) {
        Rig rig(BoreaProfile230());
        ASSERT_TRUE(rig.Run()) << c.what;
        // The first poll is complete at this point, so the changes below fall into the pause
        // before the next one.
        ASSERT_TRUE(rig.sim.WaitForCommand("QP\r", 5s, 2)) << c.what;
        if (!c.model.empty()) {
            // Ordinary polls do not ask for the model or the identity, so an exchanged UPS is
            // noticed only by the new probe.
            rig.sim.SetModel(c.model);
        }
        if (!c.identity.empty()) {
            rig.sim.SetIdentity(c.identity);
        }
        test::BoreaFaults faults;
        faults.silenced = c.silenced;
        // Cleared just before the faults begin, so the counts leave out the start-up and the good
        // polls.
        rig.sim.ClearLog();
        rig.sim.SetFaults(faults);
        ASSERT_TRUE(rig.WaitStopped(20s)) << c.what;
        EXPECT_EQ(rig.sim.CountOf("Q4\r"), c.statusRequests) << c.what;
        EXPECT_EQ(rig.sim.CountOf("MD\r"), c.probes) << c.what;
        EXPECT_EQ(rig.sim.CountOf("I\r"), c.probes) << c.what;
    }
}

TEST(BoreaProxy, ARecoveredStatusKeepsTheProxy)
{
    BoreaProfile profile = BoreaProfile230();
    Rig rig(profile);
    ASSERT_TRUE(rig.Run());
    ASSERT_TRUE(rig.sim.WaitForCommand("QP\r", 5s, 2));
    test::BoreaFaults faults;
    // Three lost requests are enough to cause the new probe, and the fourth is answered: the last
    // point at which the proxy can still recover.
    faults.ignore = {{"Q4", 3}};
    rig.sim.ClearLog();
    rig.sim.SetFaults(faults);
    // The settings are asked for only after a good status, so this QP marks the recovery.
    ASSERT_TRUE(rig.sim.WaitForCommand("QP\r", 10s));
    EXPECT_EQ(rig.sim.CountOf("Q4\r"), 4u);
    EXPECT_EQ(rig.sim.CountOf("MD\r"), 1u);
    EXPECT_EQ(rig.harness.State(), PROXY_RUNNING);
}

TEST(BoreaProxy, MutedAlarmsStayOffUntilUtilityPowerReturns)
{
    Rig rig(BoreaProfile230());
    ASSERT_TRUE(rig.Run());
    rig.sim.SetLetters("A");
    const auto deadline = std::chrono::steady_clock::now() + 6s;
    // The beeping becomes known through a poll, so the question is repeated until one has seen it.
    // Muting earlier would have no beeping alarm to act on.
    while (rig.harness.Ask(14).values != std::vector<std::int32_t>{1}) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the alarm never beeped";
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(rig.harness.Ask(122).status, 0u);
    ASSERT_TRUE(rig.sim.WaitForCommand("PDPBKCA\r", 20s));
    EXPECT_FALSE(rig.sim.SettingOn('a'));
    // Two more polls on battery: the alarms stay off.
    const std::size_t polls = rig.sim.CountOf("QP\r");
    // Two further polls would reveal a proxy that sends the command again or switches the alarms
    // back on.
    ASSERT_TRUE(rig.sim.WaitForCommand("QP\r", 6s, polls + 2));
    EXPECT_EQ(rig.sim.CountOf("PDPBKCA\r"), 1u);
    EXPECT_EQ(rig.sim.CountOf("PEPBKCA\r"), 0u);
    // The setting still reads as on: muting is kept apart from it, which is how the proxy knows to
    // restore the alarms later.
    EXPECT_EQ(rig.harness.Ask(76).values, std::vector<std::int32_t>{1});
    // Utility power returns: the alarms follow the setting again.
    rig.sim.SetLetters("");
    ASSERT_TRUE(rig.sim.WaitForCommand("PEPBKCA\r", 20s));
    EXPECT_TRUE(rig.sim.SettingOn('a'));
}

TEST(BoreaProxy, AlarmsFollowTheSettingWhenTheUpsChangesThem)
{
    Rig rig(BoreaProfile230());
    ASSERT_TRUE(rig.Run());
    ASSERT_TRUE(rig.sim.WaitForCommand("QP\r", 5s, 2));
    // Handed to the simulator directly and not over the link, so the proxy can learn of it only by
    // polling. Nothing was muted here, so the setting wins and the alarms are switched on again.
    rig.sim.Answer("PDA\r");  // someone at the panel silences the UPS
    ASSERT_TRUE(rig.sim.WaitForCommand("PEPBKCA\r", 20s));
    EXPECT_TRUE(rig.sim.SettingOn('a'));
}

TEST(BoreaProxy, OnlyItsOwnDeviceRemovalStopsIt)
{
    Rig rig(BoreaProfile230());
    ASSERT_TRUE(rig.Run());
    test::StubDevice other;
    // A removal notice names a device, and the proxy must ignore one that is not its own.
    rig.harness.RemoveDevice(other);
    EXPECT_EQ(rig.harness.State(), PROXY_RUNNING);
    rig.harness.RemoveDevice();
    // Checked without waiting: the proxy has stopped by the time the notice returns. The Stop
    // after it must cope with that.
    EXPECT_EQ(rig.harness.State(), PROXY_STOPPED);
    rig.harness.Stop();
}

TEST(BoreaProxy, StartFailsWithoutALinkOrAStatus)
{
    {
        BoreaProfile profile = BoreaProfile230();
        Rig rig(profile);
        ASSERT_TRUE(rig.started);
        // The probe comes before the fault, so it is the missing status alone that makes the start
        // fail.
        ASSERT_TRUE(rig.harness.Probe());
        test::BoreaFaults faults;
        faults.silenced = {"Q4"};
        rig.sim.SetFaults(faults);
        EXPECT_FALSE(rig.harness.Start());
        EXPECT_EQ(rig.harness.State(), PROXY_STOPPED);
    }
    {
        const test::ScopedCommFactory none = test::ScopedCommFactory::NoLink();
        test::StubDevice device;
        BoreaUps ups(&device, ExtraInfo{});
        // Start reports 1 even without a link. The failure shows only in the state, once WaitReady
        // has returned.
        ASSERT_EQ(ups.Start(), 1);
        ups.WaitReady();
        EXPECT_EQ(ups.State(), PROXY_STOPPED);
        ups.Stop();
    }
}

TEST(BoreaProxy, StopReturnsFromAnyState)
{
    {
        test::StubDevice device;
        BoreaUps never(&device, ExtraInfo{});
        never.Stop();  // not started
        // Stop on a proxy that was never started returns at once and leaves the state as it was.
        EXPECT_EQ(never.State(), PROXY_STARTING);
    }
    {
        Rig rig(BoreaProfile230());
        ASSERT_TRUE(rig.started);
        ASSERT_TRUE(rig.harness.Probe());
        // A second proxy on the harness's device, started directly: the harness's own Start would
        // be a less exact way to catch it halfway.
        BoreaUps ups(&rig.harness.Device(), rig.harness.info);
        ASSERT_EQ(ups.Start(), 1);
        // The probe sent the first I, so the second comes from the start-up reading, which Stop
        // has to interrupt.
        ASSERT_TRUE(rig.sim.WaitForCommand("I\r", 5s, 2));  // inside the start-up reading
        ups.Stop();
        EXPECT_EQ(ups.State(), PROXY_STOPPED);
    }
    {
        Rig rig(BoreaProfile230());
        ASSERT_TRUE(rig.Run());
        rig.harness.proxy->Stop();  // running
        EXPECT_EQ(rig.harness.State(), PROXY_STOPPED);
        // A second Stop finds nothing left to end and must return as well.
        rig.harness.proxy->Stop();  // stopped
    }
}

}  // namespace
}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
