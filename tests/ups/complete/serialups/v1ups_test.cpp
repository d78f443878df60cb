// The V1 proxy over the simulated v1 UPS, served in-process: probe,
// start-up reading, status parsing, polling with the buzzer alignment, the
// battery calibration and the statements. Expected values are worked out
// by hand from the model tables (the published registry in v1models.h).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kelo/driver/statement.h"
#include "support/fakecomm.h"
#include "support/proxyharness.h"
#include "support/scopedcommfactory.h"
#include "support/simcore.h"
#include "support/v1sim.h"
#include "ups/complete/proxy.h"
#include "ups/complete/serialups/v1ups.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {
namespace {

using namespace std::chrono_literals;
using kelo::driver::Statement;
using test::V1Profile;
using test::V1Sim;

std::string Bytes(std::initializer_list<int> bytes)
{
    std::string text;
    for (const int byte : bytes) {
        text.push_back(static_cast<char>(byte));
    }
    return text;
}

// The start-up commands of a model without an operate-voltage table.
const std::vector<std::string> STARTUP_WITHOUT_OPERATE = {
    "\r", "F\r", Bytes({'R', 41, 13}), Bytes({'R', 61, 13}), Bytes({'R', 24, 13}), "D\r",
    Bytes({'R', 2, 13}), Bytes({'R', 4, 13}), Bytes({'R', 8, 13}), Bytes({'R', 15, 13}),
};

// A v1 UPS served in-process, and the proxy on a stub device.
struct Rig {
    explicit Rig(V1Profile profile) : sim(std::move(profile)), link(sim), factory(link) {}

    bool Probe() { return V1Ups::Probe(&device, info); }
    // Probes, builds and starts the proxy; true when it runs.
    bool Start()
    {
        Probe();
        proxy = std::make_unique<V1Ups>(&device, info);
        proxy->Start();
        return test::WaitStarted(*proxy, 10s);
    }
    Statement Ask(std::uint32_t id, std::vector<std::uint32_t> params = {})
    {
        return test::AskAll(*proxy, {{id, std::move(params)}}).front();
    }
    // Waits until the proxy stops; false after the limit.
    bool WaitStopped(std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (proxy->State() != PROXY_STOPPED) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    // The commands since the log was last cleared.
    std::vector<std::string> Commands() const { return sim.CommandTexts(); }
    // The same without the polls' status requests, which the proxy's timer
    // may put between any two statements.
    std::vector<std::string> CommandsBesidePolls() const
    {
        std::vector<std::string> commands = Commands();
        commands.erase(std::remove(commands.begin(), commands.end(), std::string("D\r")), commands.end());
        return commands;
    }

    V1Sim sim;
    test::SimComm link;
    test::ScopedCommFactory factory;
    test::StubDevice device;
    ExtraInfo info;
    std::unique_ptr<V1Ups> proxy;
};

V1Profile Quillmark()
{
    V1Profile profile;
    profile.model = "KJ500";
    profile.eeprom[61] = 0x10;  // AVR
    return profile;
}

// A Rackwarden model outside the "TD" series and outside the list without
// outlets, with its battery-mode output voltage off the setting.
V1Profile Rackwarden()
{
    V1Profile profile;
    profile.model = "TJ3000E";
    profile.eeprom[61] = 0x10;
    profile.eeprom[24] = 10;  // 130 V on battery; the setting reads 120 V
    return profile;
}

TEST(V1Probe, SetsTheLineAndIdentifies)
{
    Rig rig(Quillmark());
    ASSERT_TRUE(rig.Probe());
    EXPECT_EQ((std::vector<std::string>{"\r", "F\r"}), rig.Commands());
    EXPECT_EQ((std::vector<std::string>{"SetPinState(0x044,off)", "SetPinState(0x008,on)", "SetBaudrate(1200)",
                                        "IntervalOfSendWord(50)"}),
              rig.link.CallTexts());
    EXPECT_EQ(EXTRA_MODEL | EXTRA_FIRMWARE, rig.info.mask);
    EXPECT_EQ("KJ500", rig.info.model);
    EXPECT_EQ(0x01020304u, rig.info.firmware);

    // A name outside the registry: recognised, but nothing in the result;
    // the start-up then fails at the model without reading the EEPROM.
    V1Profile other = Quillmark();
    other.model = "XX900";
    Rig unknown(other);
    EXPECT_TRUE(unknown.Probe());
    EXPECT_EQ(0u, unknown.info.mask);
    unknown.sim.ClearLog();
    EXPECT_FALSE(unknown.Start());  // its probe, then the start-up up to the model
    EXPECT_EQ((std::vector<std::string>{"\r", "F\r", "\r", "F\r"}), unknown.Commands());
}

TEST(V1Probe, GivesUpAfterThreeIdentitiesOrARefusedLine)
{
    V1Profile silent = Quillmark();
    silent.faults.silenced = {'F'};
    Rig rig(silent);
    EXPECT_FALSE(rig.Probe());
    EXPECT_EQ((std::vector<std::string>{"\r", "F\r", "\r", "F\r", "\r", "F\r"}), rig.Commands());

    test::FakeComm fake;
    fake.FailPins(true);
    test::ScopedCommFactory factory(fake);
    test::StubDevice device;
    ExtraInfo info;
    EXPECT_FALSE(V1Ups::Probe(&device, info));
    EXPECT_TRUE(fake.Written().empty());
}

TEST(V1Startup, ReadsTheEepromInOrder)
{
    Rig rig(Quillmark());
    rig.Probe();
    rig.sim.ClearLog();
    ASSERT_TRUE(rig.Start());
    std::vector<std::string> commands = rig.Commands();
    // The probe of Start and then the start-up reading; the first poll may follow.
    commands.erase(commands.begin(), commands.begin() + 2);
    ASSERT_GE(commands.size(), STARTUP_WITHOUT_OPERATE.size());
    commands.resize(STARTUP_WITHOUT_OPERATE.size());
    EXPECT_EQ(STARTUP_WITHOUT_OPERATE, commands);

    struct Read {
        std::uint32_t id;
        std::vector<std::int32_t> values;
        std::vector<std::string> strings;
        std::uint32_t status;
    };
    const Read reads[] = {
        {0, {124000}, {}, 0},
        {2, {46290}, {}, 0},  // the Quillmark utility load table
        {3, {100000}, {}, 0},
        {4, {13800}, {}, 0},
        {38, {500}, {}, 0},
        {40, {120}, {}, 0},
        {42, {60000}, {}, 0},
        {52, {}, {"KJ500"}, 0},
        {53, {}, {"1.234"}, 0},
        {56, {}, {}, 3},
        {66, {}, {}, 3},
        {98, {}, {}, 4},  // no parameter
        {61, {1}, {}, 0},
        {68, {145}, {}, 0},
        {69, {90}, {}, 0},
        {70, {28}, {}, 0},
        {76, {1}, {}, 0},
        {78, {0}, {}, 0},
        {79, {1}, {}, 0},
        {172, {}, {}, 3},
        {174, {1}, {}, 0},  // AVR, not "TD"
        {173, {1}, {}, 0},
        {188, {8585}, {}, 0},
        {189, {515100}, {}, 0},
        {326, {2}, {}, 0},
        {340, {}, {}, 3},
    };
    for (const Read& read : reads) {
        const Statement answer = rig.Ask(read.id);
        EXPECT_EQ(read.status, answer.status) << read.id;
        EXPECT_EQ(read.values, answer.values) << read.id;
        EXPECT_EQ(read.strings, answer.strings) << read.id;
    }
    EXPECT_EQ((std::vector<std::int32_t>{140, 141, 142, 143, 144, 145, 146, 147, 148, 149, 150}), rig.Ask(57).values);
    // 98 is refused while there is no output voltage setting; 160 is served.
    EXPECT_EQ(3u, rig.Ask(98, {120}).status);
    rig.sim.ClearLog();
    EXPECT_EQ(0u, rig.Ask(160, {110}).status);
    EXPECT_EQ((std::vector<std::string>{Bytes({'Q', 24, 1, 13})}), rig.CommandsBesidePolls());
    EXPECT_EQ(1, static_cast<int>(rig.sim.Eeprom(24)));
}

TEST(V1Startup, RackwardenSettingAndOutlets)
{
    Rig rig(Rackwarden());
    rig.Probe();
    rig.sim.ClearLog();
    ASSERT_TRUE(rig.Start());
    std::vector<std::string> commands = rig.Commands();
    commands.erase(commands.begin(), commands.begin() + 2);
    const std::vector<std::string> expected = {
        "\r", "F\r", Bytes({'R', 41, 13}), Bytes({'R', 61, 13}), Bytes({'R', 43, 13}), Bytes({'R', 24, 13}),
        Bytes({'Q', 24, 0, 13}),  // the setting, 120 V, written to the battery-mode voltage
        "D\r", Bytes({'R', 2, 13}), Bytes({'R', 4, 13}), Bytes({'R', 8, 13}), Bytes({'R', 15, 13}),
    };
    ASSERT_GE(commands.size(), expected.size());
    commands.resize(expected.size());
    EXPECT_EQ(expected, commands);
    EXPECT_EQ((std::vector<std::int32_t>{120}), rig.Ask(66).values);
    EXPECT_EQ((std::vector<std::int32_t>{100, 110, 120, 127}), rig.Ask(56).values);
    EXPECT_EQ((std::vector<std::int32_t>{0, 1}), rig.Ask(172).values);
    EXPECT_EQ((std::vector<std::int32_t>{1}), rig.Ask(174).values);
    EXPECT_EQ(3u, rig.Ask(160, {120}).status);
    // A value between two rows writes the row the model picks; the cache
    // then holds what the UPS holds.
    rig.sim.ClearLog();
    EXPECT_EQ(0u, rig.Ask(98, {125}).status);
    EXPECT_EQ((std::vector<std::string>{Bytes({'Q', 43, 1, 13})}), rig.CommandsBesidePolls());
    EXPECT_EQ((std::vector<std::int32_t>{127}), rig.Ask(66).values);
    rig.sim.ClearLog();
    EXPECT_EQ(0u, rig.Ask(98, {127}).status);  // equal to the cache: nothing sent
    EXPECT_TRUE(rig.CommandsBesidePolls().empty());
}

TEST(V1Startup, ClassCodeAndTheOutputVoltageSettingBySeries)
{
    struct Case {
        const char* model;
        int avr;
        std::vector<std::int32_t> upsType;
        std::uint32_t setting66;  // status of 66 and 98
        std::uint32_t range56;
        std::uint32_t outlets172;
    };
    const Case cases[] = {
        {"TD1000", 0x10, {2}, 3, 3, 0},   // "TD": the setting is not usable, though the table exists
        {"TD1000", 0x00, {0}, 3, 3, 0},
        {"TJ3000E", 0x10, {1}, 0, 0, 0},
        {"TJ1500", 0x10, {1}, 0, 0, 3},   // one of the listed "TJ" models
        {"KJ500", 0x00, {0}, 3, 3, 3},
    };
    for (const Case& c : cases) {
        V1Profile profile;
        profile.model = c.model;
        profile.eeprom[61] = static_cast<std::uint8_t>(c.avr);
        Rig rig(profile);
        ASSERT_TRUE(rig.Start()) << c.model;
        EXPECT_EQ(c.upsType, rig.Ask(174).values) << c.model;
        EXPECT_EQ(c.setting66, rig.Ask(66).status) << c.model;
        EXPECT_EQ(c.setting66, rig.Ask(98, {120}).status) << c.model;
        EXPECT_EQ(c.range56, rig.Ask(56).status) << c.model;
        EXPECT_EQ(c.outlets172, rig.Ask(172).status) << c.model;
    }
}

TEST(V1Startup, StatusIsTriedTwice)
{
    // The first status record fails its complement check, the second comes.
    V1Profile once = Quillmark();
    once.faults.wrongComplementFor = 1;
    Rig rig(once);
    ASSERT_TRUE(rig.Start());
    EXPECT_LE(2u, rig.sim.CountOf("D\r"));

    V1Profile never = Quillmark();
    never.faults.wrongComplement = true;
    Rig failing(never);
    EXPECT_FALSE(failing.Start());
    EXPECT_EQ(2u, failing.sim.CountOf("D\r"));
    EXPECT_EQ(0u, failing.sim.CountOf(Bytes({'R', 2, 13})));
}

TEST(V1Status, DerivedProperties)
{
    struct Case {
        std::uint8_t flags;
        std::uint8_t load;
        std::uint8_t battery;
        std::vector<std::int32_t> charging;     // 26, 27, 173
        std::vector<std::int32_t> frequencies;  // 6, 7
        std::vector<std::int32_t> flagsRead;    // 11, 12, 19
    };
    // Quillmark, AVR supported. Battery byte 0xC4 gives 99782 (charging),
    // 0xC5 100000 (fully charged).
    const Case cases[] = {
        {0x01, 0x19, 0xC4, {1, 0, 0}, {60000, 60000}, {0, 0, 0}},
        {0x01, 0x19, 0xC5, {0, 0, 1}, {60000, 60000}, {0, 0, 0}},
        {0x05, 0x19, 0xC5, {0, 1, 0}, {60000, 60000}, {0, 0, 0}},     // self-test on utility
        {0xA1, 0x19, 0xC5, {0, 1, 0}, {0, 60000}, {1, 0, 0}},         // on battery, AVR 2 reads 0
        {0x21, 0x19, 0xC5, {0, 0, 1}, {60000, 60000}, {0, 0, 1}},     // AVR 2 on utility: 1
        {0xC1, 0x19, 0xC5, {0, 1, 0}, {0, 60000}, {1, 1, 0}},         // battery low on battery
        {0x41, 0x19, 0xC5, {0, 0, 1}, {60000, 60000}, {0, 0, 0}},     // battery low on utility: false
    };
    for (const Case& c : cases) {
        V1Profile profile = Quillmark();
        profile.flags = c.flags;
        profile.load = c.load;
        profile.battery = c.battery;
        Rig rig(profile);
        ASSERT_TRUE(rig.Start()) << int(c.flags);
        const std::vector<Statement> answers =
            test::AskAll(*rig.proxy, {{26, {}}, {27, {}}, {173, {}}, {6, {}}, {7, {}}, {11, {}}, {12, {}}, {19, {}}});
        EXPECT_EQ(c.charging, (std::vector<std::int32_t>{answers[0].values[0], answers[1].values[0],
                                                         answers[2].values[0]}))
            << int(c.flags) << " " << int(c.battery);
        EXPECT_EQ(c.frequencies, (std::vector<std::int32_t>{answers[3].values[0], answers[4].values[0]}))
            << int(c.flags);
        EXPECT_EQ(c.flagsRead,
                  (std::vector<std::int32_t>{answers[5].values[0], answers[6].values[0], answers[7].values[0]}))
            << int(c.flags);
    }
}

TEST(V1Status, OverloadHysteresis)
{
    V1Ups ups(nullptr, ExtraInfo());
    protocol::v1::StatusResponser status;
    const auto overloadAt = [&](int load) {
        status.load = load;
        ups.ParsingStatus(status);
        return ups.m_overload.value;
    };
    EXPECT_FALSE(overloadAt(100000));
    EXPECT_TRUE(overloadAt(100001));
    EXPECT_TRUE(overloadAt(95001));
    EXPECT_FALSE(overloadAt(95000));
}

TEST(V1Polling, SilentUpsIsProbedOnceThenStops)
{
    Rig rig(Quillmark());
    ASSERT_TRUE(rig.Start());
    rig.sim.ClearLog();
    test::V1Faults silentStatus;
    silentStatus.silenced = {'D'};
    rig.sim.SetFaults(silentStatus);
    ASSERT_TRUE(rig.WaitStopped(15s));
    EXPECT_EQ((std::vector<std::string>{"D\r", "D\r", "D\r", "\r", "F\r", "D\r"}), rig.Commands());
}

TEST(V1Polling, AnotherModelStopsWithoutAFourthStatus)
{
    Rig rig(Quillmark());
    ASSERT_TRUE(rig.Start());
    rig.sim.ClearLog();
    test::V1Faults silentStatus;
    silentStatus.silenced = {'D'};
    rig.sim.SetFaults(silentStatus);
    rig.sim.SetModel("KJ650");
    ASSERT_TRUE(rig.WaitStopped(15s));
    EXPECT_EQ((std::vector<std::string>{"D\r", "D\r", "D\r", "\r", "F\r"}), rig.Commands());
}

TEST(V1Polling, AUpsThatNeverEchoesTheToggleCannotHoldThePoll)
{
    Rig rig(Quillmark());
    ASSERT_TRUE(rig.Start());
    rig.sim.ClearLog();
    test::V1Faults noEcho;
    noEcho.noEcho = {'B'};
    rig.sim.SetFaults(noEcho);
    EXPECT_EQ(2u, rig.Ask(109, {0}).status);  // the setting stays: the poll tries again
    ASSERT_TRUE(rig.WaitStopped(30s));
    // After the statement's toggle, whenever the next poll came: four status
    // records, each followed by a toggle that is not echoed, and the stop.
    const std::vector<std::string> commands = rig.Commands();
    const auto toggled = std::find(commands.begin(), commands.end(), std::string("B\r"));
    ASSERT_NE(toggled, commands.end());
    const std::vector<std::string> poll(toggled + 1, commands.end());
    EXPECT_EQ((std::vector<std::string>{"D\r", "B\r", "D\r", "B\r", "D\r", "B\r", "D\r", "B\r"}), poll);
}

TEST(V1Polling, BuzzerFollowsTheAlarmSettingUnlessMuted)
{
    Rig rig(Quillmark());
    ASSERT_TRUE(rig.Start());
    // The alarm setting off: the next poll toggles the buzzer off.
    EXPECT_EQ(0u, rig.Ask(109, {0}).status);
    EXPECT_EQ(0, rig.sim.Flags() & 0x01);
    EXPECT_EQ(0u, rig.Ask(109, {0}).status);  // the buzzer already off: nothing sent
    // On again; a sounding alarm on battery, muted: every poll silences it.
    EXPECT_EQ(0u, rig.Ask(109, {1}).status);
    EXPECT_EQ(1, rig.sim.Flags() & 0x01);
    EXPECT_EQ(0u, rig.Ask(122).status);  // nothing sounds: the mute stays clear
    rig.sim.SetFlags(0x81);               // power failure, buzzer on: the alarm sounds
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (rig.Ask(14).values != std::vector<std::int32_t>{1} && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(0u, rig.Ask(122).status);
    const auto silenced = std::chrono::steady_clock::now() + 10s;
    while ((rig.sim.Flags() & 0x01) != 0 && std::chrono::steady_clock::now() < silenced) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(0, rig.sim.Flags() & 0x01);
    // Utility back: the mute ends and the buzzer follows the setting again.
    rig.sim.SetFlags(rig.sim.Flags() & 0x7F);
    const auto restored = std::chrono::steady_clock::now() + 10s;
    while ((rig.sim.Flags() & 0x01) == 0 && std::chrono::steady_clock::now() < restored) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(1, rig.sim.Flags() & 0x01);
}

TEST(V1Commands, WireTextAndStatus)
{
    struct Case {
        std::uint32_t id;
        std::vector<std::uint32_t> params;
        std::vector<std::string> wire;
        std::uint32_t status;
    };
    const std::vector<Case> cases = {
        {123, {}, {Bytes({'T', 45, 13})}, 0},
        {127, {60}, {Bytes({'S', 1, 0xCA, 'W', 13})}, 0},
        {128, {8585}, {Bytes({'S', 0xFF, 0xFE, 'W', 13})}, 0},
        {128, {8586}, {}, 4},
        {130, {60}, {}, 4},
        {130, {10, 20}, {Bytes({'S', 0, 76, 'R', 0, 0, 229, 13})}, 0},
        {130, {8585, 2189231}, {}, 4},
        {131, {}, {"CS\r"}, 0},
        {125, {}, {}, 4},
        {125, {1}, {}, 3},
        {100, {145}, {}, 0},  // the cached value: nothing sent
        {100, {147}, {Bytes({'Q', 2, 2, 13})}, 0},
        {107, {1}, {Bytes({'Q', 15, 2, 13})}, 0},
        {108, {0}, {Bytes({'Q', 15, 1, 13})}, 0},
        {166, {76}, {}, 0},
        {383, {}, {}, 0},
    };
    for (const Case& c : cases) {
        Rig rig(Quillmark());
        ASSERT_TRUE(rig.Start());
        rig.sim.ClearLog();
        const Statement answer = rig.Ask(c.id, c.params);
        EXPECT_EQ(c.status, answer.status) << c.id;
        EXPECT_EQ(c.wire, rig.CommandsBesidePolls()) << c.id;
    }
    Rig rig(Quillmark());
    ASSERT_TRUE(rig.Start());
    struct Word {
        std::uint32_t id;
        std::uint32_t status;
        std::vector<std::int32_t> values;
    };
    for (const Word& word : {Word{76, 0, {30}}, Word{0, 0, {3}}, Word{18, 0, {1}}, Word{160, 4, {}}, Word{172, 4, {}}}) {
        const Statement answer = rig.Ask(166, {word.id});
        EXPECT_EQ(word.status, answer.status) << word.id;
        EXPECT_EQ(word.values, answer.values) << word.id;
    }
    // A failed exchange answers 2 and leaves the cache.
    test::V1Faults noEcho;
    noEcho.noEcho = {'Q'};
    rig.sim.SetFaults(noEcho);
    EXPECT_EQ(2u, rig.Ask(101, {92}).status);
    EXPECT_EQ((std::vector<std::int32_t>{90}), rig.Ask(69).values);
    Statement untouched = rig.Ask(383);
    EXPECT_TRUE(untouched.values.empty());
}

TEST(V1Calibration, RepeatsTheSelfTestUntilTheBatteryRunsLow)
{
    // A Tessel99 model reports the battery-low flag on utility power too.
    V1Profile profile = Quillmark();
    profile.model = "400VA";
    Rig rig(profile);
    ASSERT_TRUE(rig.Start());
    rig.sim.ClearLog();
    EXPECT_EQ(0u, rig.Ask(124).status);
    EXPECT_EQ(1u, rig.sim.CountOf(Bytes({'T', 76, 13})));
    EXPECT_EQ(0u, rig.Ask(124).status);  // already running: no second test
    EXPECT_EQ(1u, rig.sim.CountOf(Bytes({'T', 76, 13})));
    EXPECT_TRUE(rig.sim.WaitForCommand(Bytes({'T', 0xE5, 13}), 7s));
    // The battery runs low: the calibration ends.
    rig.sim.SetFlags(0x41);
    // Two polls later the first record with the flag has been parsed.
    const std::size_t polls = rig.sim.CountOf("D\r");
    ASSERT_TRUE(rig.sim.WaitForCommand("D\r", 10s, polls + 2));
    const std::size_t tests = rig.sim.CountOf(Bytes({'T', 0xE5, 13}));
    std::this_thread::sleep_for(5500ms);
    EXPECT_EQ(tests, rig.sim.CountOf(Bytes({'T', 0xE5, 13})));
    // 126 with a failing cancel answers 2 and still ends a calibration.
    rig.sim.SetFlags(0x01);
    EXPECT_EQ(0u, rig.Ask(124).status);
    test::V1Faults noEcho;
    noEcho.noEcho = {'C'};
    rig.sim.SetFaults(noEcho);
    EXPECT_EQ(2u, rig.Ask(126).status);
    EXPECT_EQ(-1, rig.proxy->m_calibrationTimer);
}

// The device goes while a calibration runs, the removal coming from another
// thread as the device manager's does, and a 124 comes behind it: the UPS,
// which still answers, gets no self-test afterwards, neither the periodic
// one nor a new calibration's.
TEST(V1Calibration, RemovingTheDeviceEndsTheCalibration)
{
    Rig rig(Quillmark());
    ASSERT_TRUE(rig.Start());
    const std::string calibrationTest = Bytes({'T', 76, 13});
    const std::string periodicTest = Bytes({'T', 0xE5, 13});
    rig.sim.ClearLog();
    EXPECT_EQ(0u, rig.Ask(124).status);
    ASSERT_TRUE(rig.sim.WaitForCommand(periodicTest, 7s));
    // The proxy thread marks the proxy stopped; the notifier goes on
    // meanwhile, and the proxy thread with the polls, expiries and the 124.
    std::thread notifier([&rig] { rig.proxy->OnNotifyDeviceRemoved(&rig.device); });
    EXPECT_TRUE(rig.WaitStopped(5s));
    EXPECT_EQ(kelo::driver::DRV_ERR_DEVICE_FAILURE, rig.Ask(124).status);
    // One calibration period and some: an armed timer would have sent it.
    EXPECT_FALSE(rig.sim.WaitForCommand(periodicTest, 6s, rig.sim.CountOf(periodicTest) + 1));
    EXPECT_EQ(1u, rig.sim.CountOf(calibrationTest));
    notifier.join();
}

TEST(V1Calibration, StoppingWithTheTimerArmedLeavesNoExpiry)
{
    Rig rig(Quillmark());
    ASSERT_TRUE(rig.Start());
    EXPECT_EQ(0u, rig.Ask(124).status);
    rig.proxy->Stop();
    rig.proxy.reset();  // an expiry reaching a deleted proxy would fail under the sanitizers
    std::this_thread::sleep_for(11s);
}

}  // namespace
}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
