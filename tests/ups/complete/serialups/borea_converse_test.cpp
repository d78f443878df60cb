// The statements of the Borea proxy: on a running proxy over the simulator
// on a pseudo-terminal, and offline for the failures of an exchange.
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kelo/driver/statementcatalogue.h"
#include "support/boreasim.h"
#include "support/fakecomm.h"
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
using kelo::driver::DRV_ERR_BAD_PARAMETER;
using kelo::driver::DRV_ERR_DEVICE_FAILURE;
using kelo::driver::DRV_ERR_NOT_SUPPORTED;
using kelo::driver::DRV_ERR_SUCCESS;
using kelo::driver::Statement;
using Values = std::vector<std::int32_t>;

// A UPS set to 220 V output.
test::BoreaProfile Profile220()
{
    test::BoreaProfile profile = test::BoreaProfile230();
    // Only the ratings differ from the 230 V profile. Statement 66 therefore reads 220 at first,
    // and setting 230 is a real change that has to be sent.
    profile.ratings = "220.0 004.3 024.0 50.0";
    return profile;
}

// Each test gets its own simulator, pseudo-terminal and running proxy, so settings changed by one
// test do not reach the next.
class BoreaConverse : public ::testing::Test {
protected:
    BoreaConverse() : sim(Profile220()), server(sim, pty.Master()), harness(pty.Slave()) {}
    void SetUp() override
    {
        // The proxy must be probed before it is started. A failed assertion here also keeps the
        // test body from running against a half-built fixture.
        ASSERT_TRUE(pty.Ok() && server.Start() && harness.opened);
        ASSERT_TRUE(harness.Probe());
        ASSERT_TRUE(harness.Start());
        // The start-up reading sends the first QP and the first poll the second. Waiting for both
        // leaves most of a period before the next poll.
        ASSERT_TRUE(sim.WaitForCommand("QP\r", 5s, 2));  // the first poll is done
    }
    // The commands other than the poll's since the log was cleared, once
    // the expected last one has come (a command without a reply reaches the
    // simulator after the statement is answered); with none expected, after
    // a moment in which a stray one would have come.
    std::vector<std::string> Sent(const std::vector<std::string>& expected) const
    {
        if (expected.empty()) {
            std::this_thread::sleep_for(150ms);
        } else {
            // The result is not checked: if the command never comes, the list returned below lacks
            // it and the caller's comparison fails with the texts shown.
            sim.WaitForCommand(expected.back(), 3s);
        }
        return Sent();
    }
    std::vector<std::string> Sent() const
    {
        std::vector<std::string> sent;
        for (const std::string& text : sim.CommandTexts()) {
            // A poll without faults consists of these two commands. With a fault flag set the poll
            // also sends QF, which would appear in the result, so the tests using this helper keep
            // the simulator free of faults.
            if (text != "Q4\r" && text != "QP\r") {
                sent.push_back(text);
            }
        }
        return sent;
    }

    // The order of these members matters. The server uses the simulator and the master side, and
    // the harness talks over the slave side, so each is built after what it needs and destroyed
    // before it.
    test::Pty pty;
    test::BoreaSim sim;
    test::PtyServer server;
    test::ProxyHarness<BoreaUps> harness;
};

TEST_F(BoreaConverse, Reads)
{
    struct Case {
        std::uint32_t id;
        std::vector<std::uint32_t> params;
        std::uint32_t status;
        Values values;
    };
    // The 166 rows return attribute words: 0x2E for property 66 is available (2), settable (4) and
    // flag3 (8) plus the extra bit 0x20. Statements 56 and 162 can be read themselves but have no
    // property record, so 166 refuses them. An empty list with success, as for 64, is a valid
    // answer and differs from not supported. The last two rows lack parameters that their
    // statements need.
    const std::vector<Case> cases = {
        {0, {}, DRV_ERR_SUCCESS, {230000}},
        {4, {}, DRV_ERR_SUCCESS, {27000}},
        {11, {}, DRV_ERR_SUCCESS, {0}},
        {38, {}, DRV_ERR_SUCCESS, {1000}},
        {40, {}, DRV_ERR_SUCCESS, {230}},
        {56, {}, DRV_ERR_SUCCESS, {200, 208, 220, 230, 240}},
        {63, {}, DRV_ERR_SUCCESS, {1}},
        {64, {}, DRV_ERR_SUCCESS, {}},
        {66, {}, DRV_ERR_SUCCESS, {220}},
        {68, {}, DRV_ERR_SUCCESS, {300}},
        {76, {}, DRV_ERR_SUCCESS, {1}},
        {140, {}, DRV_ERR_SUCCESS, {45}},
        {162, {}, DRV_ERR_SUCCESS, {40, 41, 42, 43, 44, 45, 46, 47, 48, 49}},
        {165, {}, DRV_ERR_SUCCESS, {221, 230, 240, 250, 260, 270, 280, 286}},
        {166, {0}, DRV_ERR_SUCCESS, {3}},
        {166, {38}, DRV_ERR_SUCCESS, {2}},
        {166, {66}, DRV_ERR_SUCCESS, {0x2E}},
        {166, {140}, DRV_ERR_SUCCESS, {0x1E}},
        {166, {162}, DRV_ERR_BAD_PARAMETER, {}},
        {166, {56}, DRV_ERR_BAD_PARAMETER, {}},
        {166, {}, DRV_ERR_BAD_PARAMETER, {}},
        {174, {}, DRV_ERR_SUCCESS, {3}},
        {188, {}, DRV_ERR_SUCCESS, {600}},
        {189, {}, DRV_ERR_SUCCESS, {600}},
        {326, {}, DRV_ERR_SUCCESS, {1}},
        {200, {}, DRV_ERR_NOT_SUPPORTED, {}},
        {9, {}, DRV_ERR_NOT_SUPPORTED, {}},
        {327, {}, DRV_ERR_NOT_SUPPORTED, {}},
        {382, {}, DRV_ERR_NOT_SUPPORTED, {}},
        {130, {100}, DRV_ERR_BAD_PARAMETER, {}},
        {125, {}, DRV_ERR_BAD_PARAMETER, {}},
    };
    test::StatementList list;
    for (const Case& c : cases) {
        list.push_back({c.id, c.params});
    }
    // The answers come back in the order of the questions, so they are matched by index; the size
    // is asserted first to keep that indexing in range.
    const std::vector<Statement> answers = harness.AskAll(list);
    ASSERT_EQ(answers.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(answers[i].status, cases[i].status) << cases[i].id;
        EXPECT_EQ(answers[i].values, cases[i].values) << cases[i].id;
    }
    // These two answer in strings and leave the numeric table above with one kind of result to
    // compare.
    const Statement model = harness.Ask(52);
    EXPECT_EQ(model.strings, std::vector<std::string>{"VN1000B"});
    EXPECT_EQ(harness.Ask(53).strings, std::vector<std::string>{"1.2.3"});
}

TEST_F(BoreaConverse, SettingsSendOnlyWhatChanges)
{
    sim.ClearLog();
    struct Case {
        std::uint32_t id;
        std::vector<std::uint32_t> params;
        std::vector<std::string> sent;
        std::uint32_t readId;
        Values read;
    };
    // The rows depend on each other, since each starts from the settings the earlier ones left.
    // The first 98 sends V230, the second finds 230 already set and sends nothing. Statement 149
    // with 45 repeats the starting value and is silent too. In 154 the 7 counts as on, which the
    // setting already is, and it reads back as 1. The limit texts have fixed forms: 81 becomes
    // 081, and 46 becomes 46.0.
    const std::vector<Case> cases = {
        {98, {230}, {"V230\r"}, 66, {230}},
        {98, {230}, {}, 66, {230}},
        {149, {45}, {}, 140, {45}},
        {149, {46}, {"PS46.0\r"}, 140, {46}},
        {150, {55}, {"PG55.0\r"}, 141, {55}},
        {151, {81}, {"PL081\r"}, 142, {81}},
        {152, {264}, {"PH264\r"}, 143, {264}},
        {108, {1}, {}, 79, {1}},
        {108, {0}, {"PDR\r"}, 79, {0}},
        {153, {0}, {"PDP\r"}, 144, {0}},
        {154, {7}, {}, 145, {1}},
        {155, {0}, {"PDK\r"}, 146, {0}},
        {156, {0}, {"PDC\r"}, 147, {0}},
        {157, {1}, {"PEO\r"}, 148, {1}},
    };
    for (const Case& c : cases) {
        sim.ClearLog();
        // The read is placed behind the setting in the same batch, so it shows the value the
        // setting left, also where no command was sent.
        const std::vector<Statement> answers = harness.AskAll({{c.id, c.params}, {c.readId, {}}});
        EXPECT_EQ(answers[0].status, DRV_ERR_SUCCESS) << c.id;
        EXPECT_EQ(Sent(c.sent), c.sent) << c.id;
        EXPECT_EQ(answers[1].values, c.read) << c.id;
    }
    // The simulator's own state is checked as well, which shows that the commands took effect and
    // not merely that the proxy remembers the values.
    EXPECT_EQ(sim.OutputVoltage(), "230");
    EXPECT_EQ(sim.Limit("PS"), "46.0");
    EXPECT_FALSE(sim.SettingOn('r'));
}

TEST_F(BoreaConverse, CommandsAndTheirLimits)
{
    struct Case {
        std::uint32_t id;
        std::vector<std::uint32_t> params;
        std::uint32_t status;
        std::vector<std::string> sent;
    };
    // Times are given in seconds and sent in minutes, so 600 becomes T10. In S02R0012 the second
    // number covers both parameters: 120 + 600 = 720 seconds, or 12 minutes. That is why {100,
    // 599900} is refused: together they make 10000 minutes, one too many for four digits. With
    // 4294967295 the sum would wrap to 99 in 32 bits and look harmless, so it must be refused as
    // well. 6000 seconds are 100 minutes, which two digits cannot hold.
    const std::vector<Case> cases = {
        {123, {}, DRV_ERR_SUCCESS, {"T\r"}},
        {124, {}, DRV_ERR_SUCCESS, {"TL\r"}},
        {125, {600}, DRV_ERR_SUCCESS, {"T10\r"}},
        {126, {}, DRV_ERR_SUCCESS, {"CT\r"}},
        {127, {60}, DRV_ERR_SUCCESS, {"S01\r"}},
        {128, {600}, DRV_ERR_SUCCESS, {"S10\r"}},
        {130, {120, 600}, DRV_ERR_SUCCESS, {"S02R0012\r"}},
        {131, {}, DRV_ERR_SUCCESS, {"C\r"}},
        {122, {}, DRV_ERR_SUCCESS, {}},  // the alarm does not beep: nothing
        // Values the command texts cannot hold are refused, nothing sent.
        {127, {601}, DRV_ERR_BAD_PARAMETER, {}},
        {128, {7200}, DRV_ERR_BAD_PARAMETER, {}},
        {130, {6000, 0}, DRV_ERR_BAD_PARAMETER, {}},
        {130, {100, 599900}, DRV_ERR_BAD_PARAMETER, {}},
        {130, {100, 4294967295u}, DRV_ERR_BAD_PARAMETER, {}},
        {125, {4294967295u}, DRV_ERR_BAD_PARAMETER, {}},
        {151, {1000}, DRV_ERR_BAD_PARAMETER, {}},
        {98, {2147484}, DRV_ERR_BAD_PARAMETER, {}},
        {149, {2147484}, DRV_ERR_BAD_PARAMETER, {}},
        {152, {4294967295u}, DRV_ERR_BAD_PARAMETER, {}},
    };
    for (const Case& c : cases) {
        // The log is emptied for each row so that a refused statement can be shown to have sent
        // nothing at all.
        sim.ClearLog();
        EXPECT_EQ(harness.Ask(c.id, c.params).status, c.status) << c.id;
        EXPECT_EQ(Sent(c.sent), c.sent) << c.id;
    }
    // The refused 98 must not have touched the cached voltage either.
    EXPECT_EQ(harness.Ask(66).values, Values{220});
}

TEST_F(BoreaConverse, AlarmSettingSwitchesTheBuzzer)
{
    sim.ClearLog();
    EXPECT_EQ(harness.Ask(109, {0}).status, DRV_ERR_SUCCESS);
    // One command switches the whole group of letters after PD, with A for the alarms among them.
    EXPECT_EQ(Sent({"PDPBKCA\r"}), std::vector<std::string>{"PDPBKCA\r"});
    EXPECT_EQ(harness.Ask(76).values, Values{0});
    // The next polls find the alarms off as set: nothing more.
    const std::size_t polls = sim.CountOf("QP\r");
    // Commands are counted from the last clearing of the log, so one more than the present count
    // means a new poll.
    ASSERT_TRUE(sim.WaitForCommand("QP\r", 5s, polls + 1));
    EXPECT_EQ(Sent(), std::vector<std::string>{"PDPBKCA\r"});
    sim.ClearLog();
    // Repeating the setting is answered with success but sends nothing, as the buzzer is already
    // off.
    EXPECT_EQ(harness.Ask(109, {0}).status, DRV_ERR_SUCCESS);
    EXPECT_TRUE(Sent({}).empty());
    EXPECT_EQ(harness.Ask(109, {1}).status, DRV_ERR_SUCCESS);
    EXPECT_EQ(Sent({"PEPBKCA\r"}), std::vector<std::string>{"PEPBKCA\r"});
}

// Pins the table of statements the proxy handles: a case added or dropped changes the count, and a
// case for a statement the family does not carry fails in the loop.
TEST(BoreaCases, EightySevenCarriedStatements)
{
    const std::vector<std::uint32_t> ids = BoreaCases().Ids();
    EXPECT_EQ(ids.size(), 87u);
    for (std::uint32_t id : ids) {
        EXPECT_TRUE(kelo::driver::IsCarriedBy(id, kelo::driver::FAMILY_BOREA)) << id;
    }
}

// A proxy whose exchanges go to a scripted link, without its thread.
struct Offline {
    // The request object is put in place by hand instead of through Start, so no thread runs and
    // no start-up reading disturbs the script. m_request takes ownership of it, while the link
    // stays with this struct.
    Offline() : ups(&device, ExtraInfo{}) { ups.m_request.reset(new protocol::borea::Request(&link)); }
    // The starting status can be chosen so that a test can tell a statement left alone from one
    // answered with success. Dispatch runs on the caller's thread, and the answer is complete on
    // return.
    Statement Run(std::uint32_t id, std::vector<std::uint32_t> params = {}, std::uint32_t status = 0)
    {
        Statement statement;
        statement.id = id;
        statement.params = std::move(params);
        statement.status = status;
        Dispatch(kelo::driver::FAMILY_BOREA, BoreaCases(), ups, &statement);
        return statement;
    }
    // The link and the device are declared before the proxy because it keeps pointers to both;
    // they are destroyed after it.
    test::FakeComm link;
    test::StubDevice device;
    BoreaUps ups;
};

TEST(BoreaConverseOffline, FailuresKeepTheCache)
{
    Offline offline;
    BoreaUps& ups = offline.ups;
    // The cache is filled by hand, as no reading has run. The values differ from those set below,
    // so a wrong update would show.
    ups.m_outputVoltageSetting.value = 220;
    ups.m_detectLowFrequency.value = 45;
    ups.m_alarmControl.value = true;
    ups.m_upsBuzzerOn = true;
    ups.m_alarmMuted = true;
    // A wrong echo refuses the output voltage.
    offline.link.On("V230\r").Reply("231V\r");
    EXPECT_EQ(offline.Run(98, {230}).status, DRV_ERR_DEVICE_FAILURE);
    // The new voltage is cached only after the UPS has echoed it, so the old 220 remains.
    EXPECT_EQ(ups.m_outputVoltageSetting.value, 220u);
    // A command that cannot be written.
    offline.link.On("PS46.0\r").WriteAnswers(0);
    EXPECT_EQ(offline.Run(149, {46}).status, DRV_ERR_DEVICE_FAILURE);
    EXPECT_EQ(ups.m_detectLowFrequency.value, 45u);
    offline.link.On("CT\r").WriteAnswers(-1);
    EXPECT_EQ(offline.Run(126).status, DRV_ERR_DEVICE_FAILURE);
    // The alarm setting is kept although the exchange failed; the mute stays.
    offline.link.On("PDPBKCA\r").WriteAnswers(1);
    // The write reports 1 for a command of eight characters, and such a short write counts as a
    // failure.
    EXPECT_EQ(offline.Run(109, {0}).status, DRV_ERR_DEVICE_FAILURE);
    EXPECT_FALSE(ups.m_alarmControl.value);
    EXPECT_TRUE(ups.m_alarmMuted);
    // Muting while the alarm beeps; an id above the catalogue comes back untouched.
    ups.m_alarmBeeping.value = true;
    // Cleared first, so that the flag found set afterwards can only come from statement 122.
    ups.m_alarmMuted = false;
    EXPECT_EQ(offline.Run(122).status, DRV_ERR_SUCCESS);
    EXPECT_TRUE(ups.m_alarmMuted);
    const Statement untouched = offline.Run(383, {1}, 77);
    // The 77 put in beforehand is still there, so neither an error nor a success was written.
    EXPECT_EQ(untouched.status, 77u);
    EXPECT_TRUE(untouched.values.empty());
}

TEST(BoreaConverseOffline, ExchangeResultCodes)
{
    Offline offline;
    BoreaUps& ups = offline.ups;
    protocol::borea::StatusResponser status;
    // Nothing is scripted for Q4 yet, so no reply comes and the code is 200. This has to run
    // before the script below gives Q4 an answer.
    EXPECT_EQ(ups.InvokeDeviceRequest(protocol::borea::StatusRequester(), status), 200);
    offline.link.On("Q4\r").Reply("#1\r");
    protocol::borea::StatusResponser framed;
    // A reply did arrive but does not have the form of a status answer: 201, kept apart from
    // silence.
    EXPECT_EQ(ups.InvokeDeviceRequest(protocol::borea::StatusRequester(), framed), 201);
    offline.link.On("QP\r").WriteAnswers(0);
    protocol::borea::ParameterResponser parameters;
    // A write that sends nothing gives 215, and no reply is waited for as a result.
    EXPECT_EQ(ups.InvokeDeviceRequest(protocol::borea::ParameterRequester(), parameters), 215);
    protocol::borea::SilenceResponser silence;
    // This command has no reply, so the silence that meant 200 for Q4 is success here.
    EXPECT_EQ(ups.InvokeDeviceRequest(protocol::borea::CancelScheduleRequester(), silence), 0);
    EXPECT_EQ(ups.SetBuzzerState(false), 0);
    EXPECT_EQ(offline.link.Written().back(), "PDPBKCA\r");
}

}  // namespace
}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
