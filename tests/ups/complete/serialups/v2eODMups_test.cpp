// The V2eODM proxy as a class: its cache as built, the error map, the
// exchange with its single repeat, the link steps of its start-up, the
// handshake checksum and the probe.
#include "ups/complete/serialups/v2eODMups.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kelo/driver/statement.h"
#include "support/fakecomm.h"
#include "support/scopedcommfactory.h"
#include "support/simcore.h"
#include "support/v2eODM_testhandshake.h"
#include "support/v2esim.h"
#include "ups/protocol/v2eODM_setup.h"
#include "ups/protocol/v2eODM_value.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {
namespace {

using kelo::driver::DRV_ERR_SUCCESS;
using kelo::driver::Statement;
using test::FakeComm;
using test::ScopedCommFactory;
using test::SimComm;
using test::StubDevice;
using test::V2eODMAuth;
using test::V2eProfile;
using test::V2eSim;
using Strings = std::vector<std::string>;
using Values = std::vector<std::int32_t>;

// The using declarations make the handlers callable from the tests and inherit the constructors.
// The class adds no members and no behaviour.
class TestUps : public V2eODMUps {
public:
    using V2eODMUps::OnHandleConverse;
    using V2eODMUps::OnInit;
    using V2eODMUps::OnPolling;
    using V2eODMUps::V2eODMUps;
};

// Sends one statement through the proxy's handler and returns it with status and values filled in.
Statement Ask(V2eODMUps& ups, std::uint32_t id, std::vector<std::uint32_t> params = {})
{
    Statement statement;
    statement.id = id;
    statement.params = std::move(params);
    // The downcast is valid only if the object really is a TestUps, so a caller must not pass a
    // plain V2eODMUps.
    static_cast<TestUps&>(ups).OnHandleConverse(&statement);
    return statement;
}

// ---- construction ----

TEST(V2eODMUpsCache, FreshProxyHasItsTableOfAttributes)
{
    StubDevice device;
    TestUps ups(&device, ExtraInfo{});
    ASSERT_EQ(ups.m_properties.size(), 126u);
    // The attribute word of each pattern of the table: available 2,
    // attribute flags 1 to 4 as 1, 4, 8, 16.
    const struct {
        std::vector<int> ids;
        std::uint32_t word;
    } rows[] = {
        {{1, 2, 3, 4, 5, 7, 8, 9, 10, 19, 183, 0, 6, 64, 232, 233, 234, 11, 18, 20, 36, 158, 173, 192, 196}, 1},
        {{38, 45, 51, 168, 170, 52, 55, 227, 228, 56, 60, 199, 327, 382, 61, 187, 224, 226}, 0},
        {{65, 70, 73, 175, 178, 197, 198, 201, 208, 210, 212, 320, 80, 85, 203, 204, 207, 324, 181}, 28},
        {{66}, 8},
        {{67}, 12},
        {{68, 69}, 24},
        {{76}, 20},
        {{78, 79}, 16},
        {{174, 184}, 2},
    };
    for (const auto& row : rows) {
        for (int id : row.ids) {
            ASSERT_EQ(ups.m_properties.count(id), 1u) << id;
            EXPECT_EQ(AttributeWord(*ups.m_properties.at(id)), row.word) << id;
            // Statement 166 reports the attribute word of the id in its parameter, so the table is
            // checked in the cache and again as the driver sees it.
            const Statement answer = Ask(ups, 166, {static_cast<std::uint32_t>(id)});
            EXPECT_EQ(answer.status, DRV_ERR_SUCCESS) << id;
            EXPECT_EQ(answer.values, Values{static_cast<std::int32_t>(row.word)}) << id;
        }
    }
    // Every id but 174 and 184 unavailable; those two available, 0 and empty.
    for (const auto& entry : ups.m_properties) {
        EXPECT_EQ(entry.second->available, entry.first == 174 || entry.first == 184) << entry.first;
        // Pointers are compared: the table must refer to the very record that Record returns, or a
        // change through one would not show in the other.
        EXPECT_EQ(entry.second, ups.Record(entry.first)) << entry.first;
    }
    EXPECT_EQ(ups.m_upsType.value, 0u);
    EXPECT_TRUE(ups.m_configChangeStamps.value.empty());
    // Held but not registered; the record of 75 starts settable.
    for (int id : {75, 77, 86, 90, 91, 92, 93, 94, 172, 323, 329, 330}) {
        EXPECT_EQ(ups.m_properties.count(id), 0u) << id;
        // Record finds these ids although the property table does not list them, so a lookup in
        // the table alone would miss them.
        EXPECT_NE(ups.Record(id), nullptr) << id;
    }
    // 28 without the 2 for available: the record starts settable but not yet available.
    EXPECT_EQ(AttributeWord(*ups.Record(75)), 28u);
    EXPECT_EQ(ups.m_quirks, 0u);
    EXPECT_EQ(ups.GetPropValueID(27001), 0u);  // the map is filled by the start-up reading
}

TEST(V2eODMUpsCache, ConvertToDriverErrCode)
{
    StubDevice device;
    const TestUps ups(&device, ExtraInfo{});
    // The rows take codes from each group and their neighbours, up to the largest 32-bit value.
    // Neighbours may differ, as 4 maps to 4 but 5 maps to 2, so the mapping cannot be replaced by
    // a simple range.
    const struct {
        unsigned int code;
        unsigned int status;
    } rows[] = {
        {0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 4}, {5, 2}, {9, 1}, {10, 5}, {11, 4}, {13, 4}, {20, 8}, {21, 9},
        {23, 10}, {30, 1}, {33, 1}, {100, 4}, {101, 4}, {102, 4}, {200, 2}, {215, 2}, {4294967295u, 2},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ups.ConvertToDriverErrCode(row.code), row.status) << row.code;
    }
}

// ---- the exchange ----

TEST(V2eODMUpsExchange, RepeatsOnlyARefusedReplyAndOnlyWithTheQuirk)
{
    struct Case {
        const char* name;
        std::function<void(FakeComm&)> script;
        unsigned int code;
        std::size_t writesWithQuirk;
        std::size_t writesWithout;
    };
    // An error reply gives its number without the sign, so "#-4" returns 4, and text that is no
    // number returns 202. Both are replies that arrived and were refused, so the quirk sends the
    // command a second time. When the link breaks off there is no reply to refuse, and the command
    // goes out once even with the quirk.
    const Case cases[] = {
        {"error reply", [](FakeComm& f) { f.On("X\r").Reply("#-4\r"); }, 4, 2, 1},
        {"undecodable", [](FakeComm& f) { f.On("X\r").Reply("#abc\r"); }, 202, 2, 1},
        {"broken off", [](FakeComm& f) { f.On("X\r").WriteAnswers(1); }, SERIAL_ERR_NO_REPLY, 1, 1},
        {"accepted", [](FakeComm& f) { f.On("X\r").Reply("#0\r"); }, 0, 1, 1},
    };
    StubDevice device;
    for (const Case& c : cases) {
        for (bool quirk : {true, false}) {
            // A new proxy and a new link for each run, so the written commands counted below
            // belong to this exchange alone.
            TestUps ups(&device, ExtraInfo{});
            FakeComm link;
            c.script(link);
            ups.m_request = std::make_unique<protocol::v2eODM::Request>(&link);
            ups.m_quirks = quirk ? V2eODMUps::QUIRK_RETRY_ONCE : 0u;
            protocol::v2eODM::NegativeErrorCodeResponser reply;
            EXPECT_EQ(ups.InvokeDeviceRequest(protocol::v2eODM::SimpleRequester("X\r"), reply), c.code) << c.name;
            EXPECT_EQ(link.Written().size(), quirk ? c.writesWithQuirk : c.writesWithout) << c.name << quirk;
            // link is declared after ups and is therefore destroyed first. Dropping the request
            // here keeps ups from holding a pointer to a link that is gone.
            ups.m_request.reset();
        }
    }
    // A command that could not be built is never sent.
    TestUps ups(&device, ExtraInfo{});
    FakeComm link;
    ups.m_request = std::make_unique<protocol::v2eODM::Request>(&link);
    protocol::v2eODM::NegativeErrorCodeResponser reply;
    // The requester refuses the argument -1, and its code 102 comes back as the result of the
    // exchange without touching the link.
    EXPECT_EQ(ups.InvokeDeviceRequest(protocol::v2eODM::SetupConfigRequester(-1, 0), reply), 102u);
    EXPECT_TRUE(link.Written().empty());
    ups.m_request.reset();
}

// The on/off decoder refuses without a code of its own, and the date
// decoder takes any framed reply: neither reply is asked again, whatever the
// quirk says.
TEST(V2eODMUpsExchange, DecodersWithoutARefusalCodeAreNotRepeated)
{
    struct Case {
        const char* name;
        std::string command;
        std::string reply;
        unsigned int code;
        // Builds a new decoder for each run, so nothing decoded in the run with the quirk is left
        // for the run without it.
        std::function<std::unique_ptr<protocol::v2eODM::Responser>()> make;
        std::function<void(const protocol::v2eODM::Responser&)> check;  // may be empty
    };
    const auto enable = [] { return std::make_unique<protocol::v2eODM::EnableResponser>(); };
    const auto date = [] { return std::make_unique<protocol::v2eODM::BatteryReplacedDateResponser>(); };
    const Case cases[] = {
        {"on/off answered 2", "X14\r", "#2\r", SERIAL_ERR_NO_REPLY, enable, nullptr},
        {"on/off refused", "X23\r", "#-3\r", SERIAL_ERR_NO_REPLY, enable, nullptr},
        {"date refused", "X79\r", "#-3\r", 0, date,
         [](const protocol::v2eODM::Responser& r) {
             // The cast relies on make in the same row building this type. The refused reply still
             // counts as success, with 999999 as the date.
             EXPECT_EQ(static_cast<const protocol::v2eODM::BatteryReplacedDateResponser&>(r).date, "999999");
         }},
    };
    StubDevice device;
    for (const Case& c : cases) {
        for (bool quirk : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (quirk ? " with the quirk" : ""));
            TestUps ups(&device, ExtraInfo{});
            FakeComm link;
            link.On(c.command).Reply(c.reply);
            ups.m_request = std::make_unique<protocol::v2eODM::Request>(&link);
            ups.m_quirks = quirk ? V2eODMUps::QUIRK_RETRY_ONCE : 0u;
            const std::unique_ptr<protocol::v2eODM::Responser> reply = c.make();
            EXPECT_EQ(ups.InvokeDeviceRequest(protocol::v2eODM::SimpleRequester(c.command), *reply), c.code);
            // Exactly one write in both runs. In the on/off rows the result is an error, and yet
            // the quirk causes no repeat.
            EXPECT_EQ(link.Written(), Strings{c.command});
            if (c.check) {
                c.check(*reply);
            }
            ups.m_request.reset();
        }
    }
}

// ---- the link steps of the start-up ----

TEST(V2eODMUpsInit, IgnoresPinsStopsOnTheRateAndAppliesTheProbesInterval)
{
    StubDevice device;
    {
        // Pins that cannot be set: the rate and the start-up reading follow.
        FakeComm fake;
        // The start-up goes on after a pin failure, unlike the probe, which ends there.
        fake.FailPins(true);
        ScopedCommFactory factory(fake);
        TestUps ups(&device, ExtraInfo{});
        ups.OnInit();
        const Strings calls = fake.CallTexts();
        EXPECT_NE(std::find(calls.begin(), calls.end(), "SetBaudrate(2400)"), calls.end());
        ASSERT_FALSE(fake.Written().empty());
        EXPECT_EQ(fake.Written().front(), "\r");
        // The ExtraInfo here has no EXTRA_SEND_INTERVAL bit in its mask, so the interval must not
        // be set at all.
        for (const std::string& call : calls) {
            EXPECT_EQ(call.find("IntervalOfSendWord"), std::string::npos) << call;
        }
    }
    {
        // The rate cannot be set: false before any byte.
        FakeComm fake;
        fake.FailSetBaudrate(true);
        ScopedCommFactory factory(fake);
        TestUps ups(&device, ExtraInfo{});
        EXPECT_FALSE(ups.OnInit());
        EXPECT_TRUE(fake.Written().empty());
        // The request is created only after the rate has been set, so a failure there leaves the
        // proxy without one.
        EXPECT_EQ(ups.m_request, nullptr);
    }
    {
        // The probe's interval paces every command.
        FakeComm fake;
        ScopedCommFactory factory(fake);
        ExtraInfo info;
        // The interval counts only together with its mask bit, so both are set.
        info.mask = EXTRA_SEND_INTERVAL;
        info.sendInterval = 50;
        TestUps ups(&device, info);
        ups.OnInit();
        const Strings calls = fake.CallTexts();
        // Guards the begin() + 4 below, which would run past the end of a shorter list.
        ASSERT_GE(calls.size(), 4u);
        // The interval is set on the link after pins and rate and before the first command, so
        // even the wake-up is paced by it.
        EXPECT_EQ(Strings(calls.begin(), calls.begin() + 4),
                  (Strings{"SetPinState(0x044,off)", "SetPinState(0x008,on)", "SetBaudrate(2400)",
                           "IntervalOfSendWord(50)"}));
        for (const FakeComm::WriteRecord& write : fake.Writes()) {
            EXPECT_EQ(write.interval, 50) << write.bytes;
        }
    }
    {
        ScopedCommFactory factory = ScopedCommFactory::NoLink();
        TestUps ups(&device, ExtraInfo{});
        EXPECT_FALSE(ups.OnInit());
    }
}

// ---- the handshake ----

TEST(V2eODMHandshake, Crc16AndTheExpectedAnswers)
{
    const std::string check = "123456789";
    // 0x29B1 is the well-known check value of CRC-16 with polynomial 0x1021 and start value 0xFFFF
    // over "123456789". With length 0 the start value comes back unchanged.
    EXPECT_EQ(V2eODMUps::crc16(check.data(), 9, 0x1021, 0xFFFF), 0x29B1);
    EXPECT_EQ(V2eODMUps::crc16(check.data(), 0, 0x1021, 0xFFFF), 0xFFFF);
    // With the tests' values: challenge[0] picks the seed (its bits 1 and 0).
    const struct {
        const char* challenge;
        const char* answer;
    } rows[] = {
        {"0123456789ABCDEF", "3BEDF9770C784B7"},   // seed 0, a part of three digits
        {"1123456789ABCDEF", "843B65F1C441BA59"},  // seed 1
        {"2123456789ABCDEF", "67C12F4BE01462E"},   // seed 2
        {"3123456789ABCDEF", "8517CC2597F06046"},  // seed 3
        {"XnDCfTu5oQnxzGnm", "794F055888A15"},     // a part of 0 is "0"
    };
    for (const auto& row : rows) {
        EXPECT_EQ(V2eODMUps::ExpectedAnswer(row.challenge), row.answer) << row.challenge;
        // The test support computes the answer on its own. If the two disagreed, the simulator's
        // replies in the probe tests would not match what the proxy expects.
        EXPECT_EQ(test::V2eODMAnswer(test::TestHandshake(), row.challenge), row.answer) << row.challenge;
    }
}

// ---- the probe ----

// A probe against the simulator, in-process.
struct ProbeRun {
    explicit ProbeRun(V2eProfile profile) : sim(std::move(profile)) {}
    bool Probe() { return V2eODMUps::Probe(&device, info); }

    V2eSim sim;
    SimComm comm{sim};
    // While this object lives, Probe gets comm as its link, which leads to the simulator. It comes
    // after comm because it is built from it.
    ScopedCommFactory factory{comm};
    StubDevice device;
    ExtraInfo info;
};

// A probe result with every field set, to see that a failed probe keeps it.
ExtraInfo Prefilled()
{
    ExtraInfo info;
    info.mask = 0x2000;
    info.model = "before";
    info.serial = "S";
    info.firmware = 7;
    info.sendInterval = 9;
    return info;
}

// Compares the fields a probe could fill as well as the ones it should leave alone, so a partial
// write by a failed probe shows up.
bool SameInfo(const ExtraInfo& a, const ExtraInfo& b)
{
    return a.mask == b.mask && a.model == b.model && a.serial == b.serial && a.firmware == b.firmware &&
           a.sendInterval == b.sendInterval && a.portName == b.portName && a.firmwareText == b.firmwareText;
}

TEST(V2eODMProbe, HandshakeThenIdentityFillsExactlyItsFourFields)
{
    ProbeRun run(test::V2eODMProfileBasic());
    ASSERT_TRUE(run.Probe());
    const Strings calls = run.comm.CallTexts();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(Strings(calls.begin(), calls.begin() + 3),
              (Strings{"SetPinState(0x044,off)", "SetPinState(0x008,on)", "SetBaudrate(2400)"}));
    const Strings commands = run.sim.CommandTexts();
    // The handshake takes X19 twice, first to open it and then, after the challenge, to fetch the
    // answer. The identity is asked only when that answer is right.
    ASSERT_EQ(commands.size(), 5u);
    EXPECT_EQ(commands[0], "\r");
    EXPECT_EQ(commands[1], "X19\r");
    // The prefix "K19:" has 4 characters, the challenge 16 and the carriage return 1, so 21 in
    // all. The challenge itself is random and is checked by length only.
    ASSERT_EQ(commands[2].size(), 4u + 16u + 1u);
    EXPECT_EQ(commands[2].substr(0, 4), "K19:");
    EXPECT_EQ(commands[3], "X19\r");
    EXPECT_EQ(commands[4], "X41\r");
    EXPECT_EQ(run.info.mask, EXTRA_MODEL | EXTRA_FIRMWARE | EXTRA_SERIAL | EXTRA_SEND_INTERVAL);
    EXPECT_EQ(run.info.model, "ODM1500");
    EXPECT_EQ(run.info.firmware, 0x01020304u);
    EXPECT_EQ(run.info.serial, "ODM0001234");
    // The interval is 0 while its mask bit is set: the probe reports a value of 0, which is not
    // the same as reporting none.
    EXPECT_EQ(run.info.sendInterval, 0);
    EXPECT_TRUE(run.info.portName.empty());
}

TEST(V2eODMProbe, EveryWayToFailAndWhatWasSent)
{
    struct Case {
        const char* name;
        std::function<void(V2eProfile&)> bend;
        Strings commands;  // the challenge written as "K19:"
    };
    const Strings once = {"\r", "X19\r", "K19:", "X19\r"};
    // Silence and a refusal are handled differently. When X19 or X41 gets no reply, the probe
    // starts again from the wake-up, handshake included, and gives up after the second attempt. A
    // refused challenge or a wrong answer ends it at once, so the identity is never asked. A
    // single changed polynomial is enough to make the answer wrong.
    const Case cases[] = {
        {"silent X19: two attempts", [](V2eProfile& p) { p.faults.silenced = {"X19"}; },
         {"\r", "X19\r", "\r", "X19\r"}},
        {"challenge refused", [](V2eProfile& p) { p.auth.refuseChallenge = true; }, {"\r", "X19\r", "K19:"}},
        {"wrong answer", [](V2eProfile& p) { p.auth.form = V2eODMAuth::WRONG; }, once},
        {"lower-case answer", [](V2eProfile& p) { p.auth.form = V2eODMAuth::LOWER_CASE; }, once},
        {"other values", [](V2eProfile& p) { p.auth.values.polynomials[2] = 0x8BB7; }, once},
        {"identity never", [](V2eProfile& p) { p.faults.silenced = {"X41"}; },
         {"\r", "X19\r", "K19:", "X19\r", "X41\r", "\r", "X19\r", "K19:", "X19\r", "X41\r"}},
        {"silent UPS", [](V2eProfile& p) { p.faults.silent = true; }, {"\r", "X19\r", "\r", "X19\r"}},
        {"a v2e UPS", [](V2eProfile& p) { p = test::V2eProfile20(); }, {"\r", "X19\r", "K19:"}},
    };
    for (const Case& c : cases) {
        V2eProfile profile = test::V2eODMProfileBasic();
        c.bend(profile);
        ProbeRun run(profile);
        run.info = Prefilled();
        EXPECT_FALSE(run.Probe()) << c.name;
        Strings commands = run.sim.CommandTexts();
        // The challenge differs on every run, so it is cut to its prefix before the comparison
        // with the expected list, once its length has been checked.
        for (std::string& command : commands) {
            if (command.compare(0, 4, "K19:") == 0) {
                EXPECT_EQ(command.size(), 21u) << c.name;
                command = "K19:";
            }
        }
        EXPECT_EQ(commands, c.commands) << c.name;
        EXPECT_TRUE(SameInfo(run.info, Prefilled())) << c.name;
    }
}

// Parts of four digits read the same padded or not; a part below 0x1000
// written with a leading zero is not the answer. The challenge is random:
// probe until one has such a part (about one in four does).
TEST(V2eODMProbe, ZeroPaddedAnswerFailsWhereAPartIsShort)
{
    V2eProfile profile = test::V2eODMProfileBasic();
    profile.auth.form = V2eODMAuth::ZERO_PADDED;
    bool failedOnce = false;
    // With about one chance in four at each try, 60 tries that all miss a short part are far less
    // likely than one in a million. The loop ends at the first failure.
    for (int tries = 0; tries < 60 && !failedOnce; ++tries) {
        ProbeRun run(profile);
        const bool passed = run.Probe();
        const std::vector<std::string> challenges = run.sim.Challenges();
        // One challenge for each probe also shows that a wrong answer does not lead to a second
        // attempt.
        ASSERT_EQ(challenges.size(), 1u);
        const std::string answer = V2eODMUps::ExpectedAnswer(challenges[0]);
        // Sixteen digits mean that no part was short, so padding changes nothing and the probe
        // must pass. Both outcomes are checked on every turn, whichever the random challenge
        // brings.
        EXPECT_EQ(passed, answer.size() == 16u) << answer;
        EXPECT_EQ(run.sim.CountOf("X41\r"), passed ? 1u : 0u);
        failedOnce = !passed;
    }
    // Without this the test could pass without having met a short part.
    EXPECT_TRUE(failedOnce);
}

TEST(V2eODMProbe, PinOrRateFailureEndsBeforeAnyByte)
{
    for (bool pins : {true, false}) {
        FakeComm fake;
        if (pins) {
            fake.FailPins(true);
        } else {
            fake.FailSetBaudrate(true);
        }
        ScopedCommFactory factory(fake);
        StubDevice device;
        ExtraInfo info = Prefilled();
        EXPECT_FALSE(V2eODMUps::Probe(&device, info)) << pins;
        EXPECT_TRUE(fake.Written().empty()) << pins;
        EXPECT_TRUE(SameInfo(info, Prefilled())) << pins;
        // The link is made once, so a failure of pins or rate is not tried again.
        EXPECT_EQ(factory.Made(), 1);
    }
    // From here on no link can be had. The probe must return false for that, and also for a null
    // device.
    ScopedCommFactory none = ScopedCommFactory::NoLink();
    StubDevice device;
    ExtraInfo info;
    EXPECT_FALSE(V2eODMUps::Probe(&device, info));
    EXPECT_FALSE(V2eODMUps::Probe(nullptr, info));
}

}  // namespace
}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
