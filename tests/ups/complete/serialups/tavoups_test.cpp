// The Tavo proxy's probe, start-up, polling and lifecycle over the Modbus
// slave simulator on the in-process link.
#include <atomic>
#include <set>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kelo/driver/familytable.h"
#include "support/fakecomm.h"
#include "support/modbusslave.h"
#include "support/proxyharness.h"
#include "support/scopedcommfactory.h"
#include "support/tavorig.h"
#include "ups/complete/proxy.h"
#include "ups/complete/serialups/tavoups.h"
#include "utility/wallclock.h"

namespace veltranova {
namespace test {
namespace {

using ups::complete::EXTRA_MODBUS_MODE;
using ups::complete::serialups::TavoUps;
using namespace std::chrono_literals;

const std::vector<std::string> STATUS_FRAMES = {
    "03 1 20", "03 21 20", "03 41 16", "04 81 19", "04 101 1", "04 106 3", "04 110 3", "04 121 10", "04 133 10",
    "04 145 10", "04 157 10", "04 169 10", "04 181 10", "04 193 10", "04 205 10", "04 217 10", "04 229 10",
    "65 301 1",
};
const std::vector<std::string> CONFIG_FRAMES = {"04 106 1", "65 301 1", "65 303 5", "65 311 10",
                                                "65 325 4", "65 373 3", "65 381 3"};
const std::vector<std::string> INFORMATION_FRAMES = {"03 78 1", "04 120 1", "65 321 1", "65 323 1"};

std::vector<std::string> Joined(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

TEST(TavoUpsRegistry, HoldsTheStatusKeysAndEightyRows)
{
    ASSERT_EQ(ups::complete::serialups::g_StatusId.size(), 183u);
    std::set<std::uint32_t> unique(ups::complete::serialups::g_StatusId.begin(),
                                   ups::complete::serialups::g_StatusId.end());
    EXPECT_EQ(unique.size(), 183u);
    TavoRig rig;
    EXPECT_EQ(rig.Ups().m_properties.size(), 80u);
    EXPECT_EQ(rig.Ups().PollInterval(), 5000u);
    // Nothing in the library builds the family.
    for (const kelo::driver::Family& family : kelo::driver::ProductionFamilies()) {
        const auto* probe = family.probe.target<bool (*)(device::Device*, ups::complete::ExtraInfo&)>();
        EXPECT_TRUE(probe == nullptr || *probe != &TavoUps::Probe);
    }
}

// ---- probe ----

TEST(TavoUpsProbe, FindsTheModeThatAnswers)
{
    struct Case {
        ModbusSlave::Transport transport;
        bool found;
        int mode;
        std::vector<std::string> frames;
    };
    const std::string rtu1 = FromHex("01 03 00 0D 00 03 94 08");
    const std::vector<Case> cases = {
        {ModbusSlave::RTU_ONLY, true, 1, {rtu1, FromHex("01 03 00 13 00 03 F4 0E"), FromHex("01 03 00 19 00 03 D4 0C")}},
        {ModbusSlave::ASCII_ONLY, true, 2,
         {rtu1, ":0103000D0003EC\r\n", ":010300130003E6\r\n", ":010300190003E0\r\n"}},
        {ModbusSlave::RTU_AND_ASCII, true, 1, {rtu1, FromHex("01 03 00 13 00 03 F4 0E"), FromHex("01 03 00 19 00 03 D4 0C")}},
    };
    for (const Case& c : cases) {
        TavoRig rig(c.transport, 0);
        ups::complete::ExtraInfo info;
        info.mask = 0x1;
        EXPECT_EQ(TavoUps::Probe(&rig.device, info), c.found);
        EXPECT_EQ(info.mask, 0x1u | EXTRA_MODBUS_MODE);
        EXPECT_EQ(info.modbusMode, c.mode);
        EXPECT_EQ(rig.slave.CommandTexts(), c.frames);
        const std::vector<std::string> calls = rig.link.CallTexts();
        ASSERT_GE(calls.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 3),
                  (std::vector<std::string>{"SetPinState(0x044,off)", "SetPinState(0x008,on)", "SetBaudrate(9600)"}));
    }
}

TEST(TavoUpsProbe, RefusesASilentOrUnreachableDevice)
{
    {
        TavoRig rig;
        rig.slave.SetFault(ModbusSlave::Fault::SILENCE);
        ups::complete::ExtraInfo info;
        EXPECT_FALSE(TavoUps::Probe(&rig.device, info));
        EXPECT_EQ(info.mask, 0u);
        EXPECT_EQ(info.modbusMode, 0);
        EXPECT_EQ(rig.slave.CommandTexts().size(), 2u) << "one read in each mode";
    }
    StubDevice device;
    ups::complete::ExtraInfo info;
    {
        ScopedCommFactory none = ScopedCommFactory::NoLink();
        EXPECT_FALSE(TavoUps::Probe(&device, info));
        EXPECT_FALSE(TavoUps::Probe(nullptr, info));
    }
    for (const bool pins : {true, false}) {
        FakeComm fake;
        fake.FailPins(pins);
        fake.FailSetBaudrate(!pins);
        ScopedCommFactory factory(fake);
        EXPECT_FALSE(TavoUps::Probe(&device, info));
        EXPECT_TRUE(fake.Written().empty());
    }
    EXPECT_EQ(info.mask, 0u);
}

// ---- start-up and polling ----

TEST(TavoUpsStartUp, ReadsStatusConfigurationAndIdentityThenPollsEveryFiveSeconds)
{
    TavoRig rig;
    ASSERT_TRUE(rig.Start());
    EXPECT_EQ(rig.Ups().State(), ups::complete::PROXY_RUNNING);
    ASSERT_TRUE(rig.slave.WaitForCommands(29 + 18, 20s));
    EXPECT_EQ(rig.Frames(), Joined({STATUS_FRAMES, CONFIG_FRAMES, INFORMATION_FRAMES, STATUS_FRAMES}));
    // The first poll follows at once: from the start-up reading's last
    // frame to the poll's first. Above, room for a busy machine, well below
    // the 5 s a poll delayed by one period would wait.
    const auto first = rig.slave.Commands()[29].at;
    const auto gap = first - rig.slave.Commands()[28].at;
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(gap).count(), 2500);
    ASSERT_TRUE(rig.slave.WaitForCommands(29 + 2 * 18, 20s));
    const auto second = rig.slave.Commands()[29 + 18].at;
    EXPECT_GE(second - first, 4800ms);
    EXPECT_LE(second - first, 10000ms);  // the period with room for a busy machine
    const std::vector<std::string> frames = rig.Frames();
    EXPECT_EQ(std::vector<std::string>(frames.begin() + 47, frames.begin() + 65), STATUS_FRAMES);
    // The link: 500 ms read expiry, pins, 9600 baud.
    const std::vector<std::string> calls = rig.link.CallTexts();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 4),
              (std::vector<std::string>{"ExpireOfReading(500)", "SetPinState(0x044,off)", "SetPinState(0x008,on)",
                                        "SetBaudrate(9600)"}));
}

TEST(TavoUpsStartUp, AsciiModeTalksAsciiFromTheStart)
{
    TavoRig rig(ModbusSlave::ASCII_ONLY, 2);
    ASSERT_TRUE(rig.Start());
    for (const std::string& command : rig.slave.CommandTexts()) {
        EXPECT_EQ(command[0], ':');
    }
    EXPECT_EQ(rig.Ask(52).strings, std::vector<std::string>{"GX060DHC"});
}

TEST(TavoUpsStartUp, StopsWhenTheUpsCannotBeRead)
{
    struct Case {
        const char* what;
        int mode;
        bool silent;
        std::uint32_t missing;  // a register the slave lacks (0: none)
        std::size_t frames;
    };
    const std::vector<Case> cases = {
        // Two tries of the first status frame.
        {"silent", 1, true, 0, 2},
        // The configuration frames up to u303-u307 (an exception, read as a
        // short reply), twice.
        {"configuration fails", 1, false, TavoU(303), 18 + 2 * 3},
        // The identity reading fails in its last frame, twice.
        {"identity fails", 1, false, TavoU(323), 18 + 7 + 2 * 4},
        // No mode from the probe: no codec, nothing to send.
        {"no mode", 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        TavoRig rig(ModbusSlave::RTU_ONLY, c.mode);
        if (c.silent) {
            rig.slave.SetFault(ModbusSlave::Fault::SILENCE);
        }
        if (c.missing != 0) {
            rig.slave.RemoveRegister(c.missing);
        }
        EXPECT_FALSE(rig.Start()) << c.what;
        EXPECT_EQ(rig.Ups().State(), ups::complete::PROXY_STOPPED) << c.what;
        EXPECT_EQ(rig.slave.CommandTexts().size(), c.frames) << c.what;
    }
}

TEST(TavoUpsPolling, ARetriedPollIsGoodAndASilentUpsStopsTheProxy)
{
    TavoRig rig;
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.slave.WaitForCommands(47, 20s));
    // The next poll's first try fails in its fifth frame; the retry succeeds
    // and its values are decoded.
    rig.slave.SetRegister(TavoR3(13), 2400);
    rig.slave.SetFault(ModbusSlave::Fault::BAD_CHECK, 5);
    // The poll comes one 5 s period on; the limits leave a busy machine room.
    ASSERT_TRUE(rig.slave.WaitForCommands(47 + 5 + 18, 20s));
    const std::vector<std::int32_t> decoded = {240000, 231000, 232000};
    const auto decodedBy = std::chrono::steady_clock::now() + 10s;
    while (rig.Ask(0).values != decoded && std::chrono::steady_clock::now() < decodedBy) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(rig.Ups().State(), ups::complete::PROXY_RUNNING);
    EXPECT_EQ(rig.Ask(0).values, decoded);
    // Silence: the next poll fails both tries; at most two frames.
    const std::size_t before = rig.slave.CommandTexts().size();
    rig.slave.SetFault(ModbusSlave::Fault::SILENCE);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (rig.Ups().State() != ups::complete::PROXY_STOPPED && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(rig.Ups().State(), ups::complete::PROXY_STOPPED);
    EXPECT_EQ(rig.slave.CommandTexts().size(), before + 2);
}

TEST(TavoUpsPolling, ALostPortStopsTheProxyAtTheNextPoll)
{
    TavoRig rig;
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.slave.WaitForCommands(47, 20s));
    // A removal notice for another device changes nothing.
    StubDevice other("other0");
    rig.Ups().OnNotifyDeviceRemoved(&other);
    EXPECT_EQ(rig.Ups().State(), ups::complete::PROXY_RUNNING);
    rig.slave.Close();
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (rig.Ups().State() != ups::complete::PROXY_STOPPED && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(rig.Ups().State(), ups::complete::PROXY_STOPPED);
}

TEST(TavoUpsPolling, RemovingItsOwnDeviceStopsTheProxy)
{
    TavoRig rig;
    ASSERT_TRUE(rig.Start());
    rig.Ups().OnNotifyDeviceRemoved(&rig.device);
    EXPECT_EQ(rig.Ups().State(), ups::complete::PROXY_STOPPED);
}

TEST(TavoUpsPolling, APollNeverExceedsTwoTriesOfItsFrames)
{
    TavoRig rig;
    ASSERT_TRUE(rig.Prepare());
    // The last frame fails in both tries: 2 x 18 frames, and the poll fails.
    rig.slave.RemoveRegister(TavoU(301));
    rig.slave.ClearLog();
    EXPECT_FALSE(rig.Ups().OnPolling());
    EXPECT_EQ(rig.Frames(), Joined({STATUS_FRAMES, STATUS_FRAMES}));
    // A failed poll leaves the cache as the last good one decoded it.
    EXPECT_EQ(rig.Ask(0).values, (std::vector<std::int32_t>{230000, 231000, 232000}));
}

// ---- the configuration re-read ----

TEST(TavoUpsPolling, RereadsTheConfigurationAfterFiveMinutesOrAClockMovedBack)
{
    std::atomic<std::int64_t> now{1700000000000};
    utility::SetWallClock([&now] { return now.load(); });
    TavoRig rig;
    ASSERT_TRUE(rig.Prepare());
    rig.Ups().m_configStamp = now;
    struct Step {
        std::int64_t advance;
        bool reread;
    };
    const std::vector<Step> steps = {
        {5000, false}, {295000, false},  // exactly 300000 ms: not yet
        {1, true},                       // more: read again, the stamp moves
        {300000, false}, {1, true},
        {-1, true},                      // the clock moved back
        {-86400000, true},
        {299999, false},
    };
    for (const Step& step : steps) {
        now += step.advance;
        rig.slave.ClearLog();
        EXPECT_TRUE(rig.Ups().OnPolling());
        EXPECT_EQ(rig.Frames(), step.reread ? Joined({STATUS_FRAMES, CONFIG_FRAMES}) : STATUS_FRAMES)
            << "after " << step.advance;
    }
    // A failed re-read changes nothing and polling goes on.
    const unsigned count = rig.Ups().m_configChangeCount.value;
    rig.slave.SetRegister(TavoU(327), 221);
    rig.slave.RemoveRegister(TavoU(303));
    now += 300001;
    rig.slave.ClearLog();
    EXPECT_TRUE(rig.Ups().OnPolling());
    EXPECT_EQ(rig.slave.CommandTexts().size(), 18u + 2 * 3);
    EXPECT_EQ(rig.Ups().m_outputVoltageSetting.value, 220u);
    EXPECT_EQ(rig.Ups().m_configChangeCount.value, count);
    // Read again with the next poll only after another five minutes.
    rig.slave.ClearLog();
    EXPECT_TRUE(rig.Ups().OnPolling());
    EXPECT_EQ(rig.Frames(), STATUS_FRAMES);
    utility::SetWallClock(nullptr);
}

}  // namespace
}  // namespace test
}  // namespace veltranova
