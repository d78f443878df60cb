// The V3 proxy's start-up against the v3 simulator: the exchanges of the
// default UPS and the first poll right after them, the answers that
// follow, the XOR check taken from the probe, the retry rule of the steps,
// the line settings, the support lists' edge cases, the feature answers of
// two UPSes, and what the reading costs.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kelo/driver/statement.h"
#include "support/proxyharness.h"
#include "support/scopedcommfactory.h"
#include "support/hexbytes.h"
#include "support/v3sim.h"
#include "support/v3upsrig.h"
#include "ups/complete/proxy.h"
#include "ups/complete/serialups/v3ups.h"

namespace veltranova {
namespace test {
namespace {

using namespace std::chrono_literals;
using kelo::driver::Statement;
using ups::complete::serialups::FEATURE_ALWAYS;

std::vector<std::string> Split(const std::string& texts)
{
    std::vector<std::string> list;
    std::string::size_type at = 0;
    while (at < texts.size()) {
        const std::string::size_type end = texts.find(',', at);
        list.push_back(texts.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? texts.size() : end + 1;
    }
    return list;
}

const char* const DEFAULT_STARTUP = "00,01,04,06,3F,3E,88,81,82,83,84,0B,0A,3D,80,87,86,0B,85";
const char* const STATUS_STEPS = "24,20,25,28,22,21,27,09";

TEST(V3Startup, DefaultUpsIsReadThenPolledAtOnceAndAnswers)
{
    V3ThreadRig rig;
    ASSERT_TRUE(rig.ProbeAndStart());
    EXPECT_EQ(rig.info.checksumMethod, 0);
    // Start-up, its status read and the first poll.
    ASSERT_TRUE(rig.WaitForRequests(35, 20s));
    std::vector<std::string> expected = Split(DEFAULT_STARTUP);
    for (int pass = 0; pass < 2; ++pass) {
        for (const std::string& step : Split(STATUS_STEPS)) {
            expected.push_back(step);
        }
    }
    std::vector<std::string> sent = rig.ProxyRequests();
    sent.resize(expected.size());
    EXPECT_EQ(sent, expected);
    // The first poll follows at once: from the start-up reading's last
    // burst to the poll's status command, in the simulator's log. Above,
    // room for a busy machine, well below the 2 s a poll delayed by one
    // period would wait.
    const std::vector<CommandLog::Command> bursts = rig.sim.Commands();
    const std::string status = V3Sim::RequestPacket(HexBytes("24"));
    const auto isStatus = [&status](const CommandLog::Command& burst) { return burst.text == status; };
    const auto startupStatus = std::find_if(bursts.begin(), bursts.end(), isStatus);
    ASSERT_NE(startupStatus, bursts.end());
    const auto firstPoll = std::find_if(startupStatus + 1, bursts.end(), isStatus);
    ASSERT_NE(firstPoll, bursts.end());
    const auto gap = firstPoll->at - (firstPoll - 1)->at;
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(gap).count(), 1000);

    struct Answer {
        std::uint32_t id;
        std::vector<std::uint32_t> params;
        std::uint32_t status;
        std::vector<std::int32_t> values;
        std::vector<std::string> strings;
    };
    std::vector<int> high;
    std::vector<int> low;
    for (int volt = 230; volt <= 240; ++volt) {
        high.push_back(volt);
        low.push_back(volt - 30);
    }
    const std::vector<Answer> answers = {
        {0, {}, 0, {220200}, {}},        {1, {}, 0, {220000}, {}},   {2, {}, 0, {10000}, {}},
        {3, {}, 0, {100000}, {}},        {4, {}, 0, {24000}, {}},    {8, {}, 0, {4800}, {}},
        {11, {}, 0, {1}, {}},            {19, {}, 0, {1}, {}},       {27, {}, 0, {1}, {}},
        {38, {}, 0, {500}, {}},          {39, {}, 0, {700}, {}},     {40, {}, 0, {220}, {}},
        {46, {}, 0, {24}, {}},           {56, {}, 0, {220, 230, 240}, {}},
        {57, {}, 0, high, {}},           {58, {}, 0, low, {}},
        {59, {}, 0, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}, {}},
        {66, {}, 0, {220}, {}},          {68, {}, 0, {240}, {}},     {69, {}, 0, {210}, {}},
        {70, {}, 0, {20}, {}},           {76, {}, 0, {1}, {}},       {15, {}, 0, {0}, {}},
        {190, {}, 0, {6}, {}},           {381, {}, 0, {5}, {}},      {183, {}, 0, {0}, {}},
        {188, {}, 0, {1900800}, {}},     {189, {}, 0, {1900800}, {}},
        {181, {}, 3, {}, {}},            {29, {}, 3, {}, {}},        {323, {}, 3, {}, {}},
        {166, {40}, 0, {2}, {}},         {166, {70}, 0, {3}, {}},    {166, {76}, 0, {7}, {}},
        {166, {181}, 0, {1}, {}},        {166, {0}, 4, {}, {}},
        {52, {}, 0, {}, {"SIM1500"}},    {53, {}, 0, {}, {"02.05.01"}}, {54, {}, 0, {}, {"SN123456"}},
        {184, {0}, 0, {}, {}},           {193, {}, 0, {0}, {}},
    };
    StatementList asked;
    for (const Answer& answer : answers) {
        asked.push_back({answer.id, answer.params});
    }
    const std::vector<Statement> got = rig.AskAll(asked);
    ASSERT_EQ(got.size(), answers.size());
    for (std::size_t n = 0; n < answers.size(); ++n) {
        SCOPED_TRACE(answers[n].id);
        EXPECT_EQ(got[n].status, answers[n].status);
        EXPECT_EQ(got[n].values, answers[n].values);
        EXPECT_EQ(got[n].strings, answers[n].strings);
    }
}

TEST(V3Startup, XorUpsIsSpokenToWithTheProbedCheck)
{
    V3Profile profile = V3DefaultProfile();
    profile.acceptCrc = false;
    V3ThreadRig rig(profile);
    ASSERT_TRUE(rig.ProbeAndStart());
    EXPECT_EQ(rig.info.checksumMethod, 1);
    const std::vector<std::string> written = HexWritten(rig.sim);
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.front(), "41 00 41");
    EXPECT_EQ(rig.AskAll({{0, {}}}).front().values, std::vector<std::int32_t>{220200});
}

// A step is tried again after a failure; its third failure in a row ends
// the start-up, whatever the other steps would have given.
TEST(V3Startup, StepsAreTriedThreeTimes)
{
    struct Case {
        const char* name;
        int command;
        int answerFromTry;
        bool ready;
    };
    const Case cases[] = {
        {"ratings answer on the third try", 0x3E, 3, true},
        {"ratings never answer", 0x3E, 4, false},
        {"support list 0 never answers", 0x00, 4, false},
        {"test item answers on the second try", 0x85, 2, true},
        {"first status read never answers", 0x22, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        V3Profile profile = V3DefaultProfile();
        profile.faults.answerFromTry[c.command] = c.answerFromTry;
        V3DirectRig rig(profile);
        EXPECT_EQ(rig.Prepare(), c.ready);
        const std::string command = std::string(1, static_cast<char>(c.command));
        EXPECT_EQ(rig.sim.RequestCount(command), static_cast<std::size_t>(c.ready ? c.answerFromTry : 3));
        if (!c.ready) {
            // Nothing follows the step that gave up.
            EXPECT_EQ(HexText(rig.sim.Requests().back()), HexText(command));
        }
    }
}

// A link whose line settings fail as the test says.
class RefusingComm : public ForwardingComm {
public:
    RefusingComm(rs232::Comm& target, int pinRefusals, bool refuseRate)
        : ForwardingComm(target), m_pinRefusals(pinRefusals), m_refuseRate(refuseRate)
    {
    }
    bool SetPinState(unsigned pins, bool on) override
    {
        if (m_pinRefusals != 0) {
            if (m_pinRefusals > 0) {
                --m_pinRefusals;
            }
            return false;
        }
        return ForwardingComm::SetPinState(pins, on);
    }
    bool SetBaudrate(int rate) override { return !m_refuseRate && ForwardingComm::SetBaudrate(rate); }

private:
    int m_pinRefusals;  // -1: every call
    bool m_refuseRate;
};

// The proxy's own link: the first line settings' results are not looked
// at, the start-up reading's are; a refused rate or no link at all stop
// the proxy before anything is sent.
TEST(V3Startup, LineSettings)
{
    struct Case {
        const char* name;
        bool link;
        int pinRefusals;
        bool refuseRate;
        bool running;
    };
    const Case cases[] = {
        {"pins refused once each at the link's start", true, 2, false, true},
        {"pins refused in the reading", true, 3, false, false},
        {"pins always refused", true, -1, false, false},
        {"rate refused", true, 0, true, false},
        {"no link", false, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        V3Sim sim;
        SimComm link(sim);
        ScopedCommFactory factory([&link, &c](device::Device&) -> std::unique_ptr<rs232::Comm> {
            if (!c.link) {
                return nullptr;
            }
            return std::make_unique<RefusingComm>(link, c.pinRefusals, c.refuseRate);
        });
        StubDevice device;
        V3TestUps ups(&device, ProbedInfo());
        ASSERT_EQ(ups.Start(), 1);
        WaitStarted(ups, 20s);
        EXPECT_EQ(ups.State(), c.running ? ups::complete::PROXY_RUNNING : ups::complete::PROXY_STOPPED);
        if (!c.running) {
            EXPECT_TRUE(sim.Requests().empty());
        }
        ups.Stop();
        ups.Join();
    }
}

// Support lists that leave out parts of the command set.
TEST(V3Startup, SupportListEdges)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::string>> payloads;
        bool ready;
        const char* requests;
    };
    const Case cases[] = {
        // Only the commands below 0x20 can be listed; without a voltage
        // command every status read fails.
        {"list 0 marks no further list", {{0x00, std::string("\x01\x0F\x00\xE0", 4)}}, false,
         "00,0B,0A,0B"},
        // Entry 0 stays empty: none of 0x00-0x1F counts as listed.
        {"list 0 does not mark itself", {{0x00, std::string("\x52\x0F\x00\xE0", 4)}}, true,
         "00,01,04,06,3F,3E,88,81,82,83,84,3D,80,87,86,85,24,20,25,28,22,21,27"},
        {"no configured output voltage", {{0x04, std::string("\xFF\x00\x00\x00", 4)}}, true,
         "00,01,04,06,3F,3E,81,82,83,84,0B,0A,3D,80,87,86,0B,85,24,20,25,28,22,21,27,09"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        V3Profile profile = V3DefaultProfile();
        for (const auto& payload : c.payloads) {
            profile.payloads[payload.first] = payload.second;
        }
        V3DirectRig rig(profile);
        EXPECT_EQ(rig.Prepare(), c.ready);
        EXPECT_EQ(HexRequests(rig.sim), Split(c.requests));
    }
}

// Without the configured output voltage the transfer ranges have nothing
// to lie around: they stay unavailable, though their bounds were read.
TEST(V3Startup, TransferRangesNeedTheOutputVoltage)
{
    V3Profile profile = V3DefaultProfile();
    profile.payloads[0x04] = std::string("\xFF\x00\x00\x00", 4);
    V3DirectRig rig(profile);
    ASSERT_TRUE(rig.Prepare());
    for (const std::uint32_t id : {40u, 56u, 57u, 58u, 66u}) {
        EXPECT_EQ(rig.Ask(id).status, kelo::driver::DRV_ERR_NOT_SUPPORTED) << id;
        EXPECT_TRUE(rig.Ask(id).values.empty()) << id;
    }
    EXPECT_FALSE(rig.ups.FeatureSupported(ups::complete::serialups::FEATURE_TRANSFER_RANGES));
    EXPECT_EQ(rig.Ask(166, {40}).values, std::vector<std::int32_t>{0});
    EXPECT_EQ(rig.Ask(68).values, std::vector<std::int32_t>{240});
}

TEST(V3Startup, FeaturesOfTwoUpses)
{
    V3Profile sparse = V3DefaultProfile();
    sparse.name = "sparse";
    sparse.payloads[0x01] = std::string("\x10\x00\x00\x20", 4);  // 0x24 and 0x3D
    sparse.payloads[0x06] = std::string("\x48\x00\x00\x00", 4);  // 0xC3 and 0xC6
    sparse.payloads[0x0A] = std::string("\x01", 1);              // boost only
    sparse.payloads[0x3D] = std::string("\x3D\x00", 2);
    struct Case {
        V3Profile profile;
        const char* features;  // '1' at the position of each value 0-19 that is supported
    };
    const Case cases[] = {
        {V3DefaultProfile(), "11111111010111110010"},
        {sparse, "10000000000000100000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile.name);
        V3DirectRig rig(c.profile);
        ASSERT_TRUE(rig.Prepare());
        std::string features;
        for (int feature = 0; feature <= 19; ++feature) {
            features += rig.ups.FeatureSupported(feature) ? '1' : '0';
        }
        EXPECT_EQ(features, c.features);
        EXPECT_TRUE(rig.ups.FeatureSupported(FEATURE_ALWAYS));
    }
}

}  // namespace
}  // namespace test
}  // namespace veltranova
