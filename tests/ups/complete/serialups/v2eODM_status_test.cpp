// The V2eODM poll and status evaluation, and the re-read of changed
// settings, against the simulated UPS in-process.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/scopedcommfactory.h"
#include "support/simcore.h"
#include "support/v2esim.h"
#include "ups/complete/serialups/v2eODMups.h"
#include "ups/protocol/v2eODM_query.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {
namespace {

namespace odm = protocol::v2eODM;
using test::SimComm;
using test::StubDevice;
using test::V2eProfile;
using test::V2eSim;
using Strings = std::vector<std::string>;

class TestUps : public V2eODMUps {
public:
    using V2eODMUps::OnHandleConverse;
    using V2eODMUps::OnPolling;
    using V2eODMUps::V2eODMUps;
};

// A proxy after its start-up reading against the simulator, its log cleared.
struct Served {
    explicit Served(V2eProfile profile) : sim(std::move(profile))
    {
        comm.SetBaudrate(2400);
        ups.m_request = std::make_unique<odm::Request>(&comm);
        started = ups.PrepareReady();
        sim.ClearLog();
    }
    ~Served() { ups.m_request.reset(); }

    // One record as the UPS would send it, into the cache.
    void Apply(const std::string& payload)
    {
        odm::StatusResponser status;
        ASSERT_TRUE(status("#" + payload + "\r")) << payload;
        ups.ParsingStatus(status);
    }

    V2eSim sim;
    SimComm comm{sim};
    StubDevice device;
    TestUps ups{&device, ExtraInfo{}};
    bool started = false;
};

long Gap(const test::CommandLog::Command& a, const test::CommandLog::Command& b)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(b.at - a.at).count());
}

// ---- the poll ----

TEST(V2eODMPoll, UpToFourStatusRequestsThenTheProxyStops)
{
    {
        V2eProfile profile = test::V2eODMProfileBasic();
        Served s(profile);
        ASSERT_TRUE(s.started);
        test::V2eFaults faults;
        faults.answerFromTry = {{"B", 4}};  // the start-up's record was try 1
        s.sim.SetFaults(faults);
        EXPECT_TRUE(s.ups.OnPolling());
        const auto commands = s.sim.Commands();
        ASSERT_EQ(commands.size(), 3u);
        EXPECT_GE(Gap(commands[0], commands[1]), 10);
        EXPECT_GE(Gap(commands[1], commands[2]), 10);
    }
    {
        Served s(test::V2eODMProfileBasic());
        ASSERT_TRUE(s.started);
        test::V2eFaults silent;
        silent.silent = true;
        s.sim.SetFaults(silent);
        const auto before = s.ups.m_inputVoltage.value;
        EXPECT_FALSE(s.ups.OnPolling());
        EXPECT_EQ(s.sim.CommandTexts(), Strings(4, "B\r"));
        const auto commands = s.sim.Commands();
        EXPECT_GE(Gap(commands[0], commands[1]), 10);
        EXPECT_GE(Gap(commands[1], commands[2]), 10);
        EXPECT_EQ(s.ups.m_inputVoltage.value, before);
    }
}

// ---- the status evaluation ----

TEST(V2eODMStatus, RuntimeFilterAndAvailability)
{
    Served s(test::V2eODMProfileBasic());
    ASSERT_TRUE(s.started);
    struct Case {
        bool filter;
        Strings records;  // R in minutes
        std::vector<unsigned int> runtimes;
    };
    const Case cases[] = {
        {true, {"R10", "R0", "R0", "R0"}, {600, 600, 600, 0}},
        {true, {"R10", "R0", "R0", "R5"}, {600, 600, 600, 300}},
        {false, {"R10", "R0"}, {600, 0}},
    };
    for (const Case& c : cases) {
        s.ups.m_quirks = c.filter ? V2eODMUps::QUIRK_RUNTIME_ZERO_FILTER : 0u;
        s.ups.m_zeroRuntimeCount = 0;
        for (std::size_t i = 0; i < c.records.size(); ++i) {
            s.Apply(c.records[i]);
            EXPECT_EQ(s.ups.m_runtime.value, c.runtimes[i]) << c.records[i] << " at " << i;
        }
    }
    s.Apply("I230");
    EXPECT_FALSE(s.ups.m_runtime.property.available);
    s.Apply("R1");
    EXPECT_TRUE(s.ups.m_runtime.property.available);
}

TEST(V2eODMStatus, OverloadFromTheLoadWithHysteresis)
{
    Served s(test::V2eODMProfileBasic());
    ASSERT_TRUE(s.started);
    s.ups.m_quirks = V2eODMUps::QUIRK_OVERLOAD_FROM_LOAD;
    const struct {
        const char* record;
        bool overload;
    } steps[] = {
        {"O120L95", false},  {"O120L115", true}, {"O120L90", true},
        {"O120L85", false},  {"O100L100", true}, {"O0L10", true},  // no whole volt: it stays
        {"O120L85", false},
    };
    for (const auto& step : steps) {
        // The condition bit says otherwise; the quirk does not look at it.
        s.Apply(std::string(step.record) + "S\x80\x80\x80\x84");
        EXPECT_EQ(s.ups.m_overload.value, step.overload) << step.record;
    }
    s.ups.m_quirks = 0;
    s.Apply("O120L150S\x80\x80\x80\x80");
    EXPECT_FALSE(s.ups.m_overload.value);
}

TEST(V2eODMStatus, FaultResultWhileTheFaultBitIsSet)
{
    V2eProfile profile = test::V2eODMProfileBasic();
    for (auto& setting : profile.settings) {
        if (setting.query == "X71") {
            setting.payload = "\xA0\x87";  // fault ids 0, 16, 6, 15
        }
    }
    Served s(profile);
    ASSERT_TRUE(s.started);
    ASSERT_TRUE(s.ups.m_faultCodes.property.available);
    for (int poll = 0; poll < 2; ++poll) {
        s.Apply("I230S\x81\x80\xC0\x80\x80");
    }
    EXPECT_EQ(s.sim.CountOf("X71\r"), 2u);
    EXPECT_TRUE(s.ups.m_upsFault.value);
    EXPECT_EQ(s.ups.m_faultCodes.value, (std::vector<unsigned int>{0, 16, 6, 15}));
    s.Apply("I230S\x80\x80\xC0\x80\x80");
    EXPECT_EQ(s.sim.CountOf("X71\r"), 2u);
    EXPECT_FALSE(s.ups.m_upsFault.value);
}

TEST(V2eODMStatus, FullConditionRequiredIgnoresAShortRecord)
{
    Served s(test::V2eODMProfileBasic());
    ASSERT_TRUE(s.started);
    s.ups.m_quirks = V2eODMUps::QUIRK_FULL_CONDITION_REQUIRED;
    const unsigned int count = s.ups.m_configChangeCount.value;
    s.Apply("I240X27S\xC0\x80\xC0\x80");  // four condition bytes
    EXPECT_EQ(s.ups.m_inputVoltage.value.at(0), 230000u);
    EXPECT_FALSE(s.ups.m_powerFailure.value);
    EXPECT_EQ(s.ups.m_configChangeCount.value, count);
    EXPECT_TRUE(s.sim.CommandTexts().empty());
    s.Apply("I240S\xC0\x80\xC0\x80\x80");
    EXPECT_EQ(s.ups.m_inputVoltage.value.at(0), 240000u);
    EXPECT_TRUE(s.ups.m_powerFailure.value);
}

TEST(V2eODMStatus, RandomRecordsNeverBreakThePoll)
{
    Served s(test::V2eODMProfileOutlets());
    ASSERT_TRUE(s.started);
    std::mt19937 random(18);
    static const char BYTES[] = "IOYLBVTFHGRCQNXSW.-0123456789\x80\x81\x9F\xC0\xFF\x00";
    const std::string alphabet(BYTES, sizeof BYTES - 1);  // the NUL byte included
    const auto text = [&](std::size_t most) {
        std::string t;
        const std::size_t length = random() % (most + 1);
        for (std::size_t k = 0; k < length; ++k) {
            t += alphabet[random() % alphabet.size()];
        }
        return t;
    };
    const char tags[] = "IOYLBVTFHGRCQN";
    for (int i = 0; i < 300; ++i) {
        s.ups.m_quirks = static_cast<std::uint32_t>(random() & 0xFFFF);
        // A record of random bytes, as the UPS might garble it.
        odm::StatusResponser garbled;
        if (garbled("#" + text(40) + "\r")) {
            s.ups.ParsingStatus(garbled);
        }
        // And the simulator's record with random values, bytes and change tags.
        s.sim.SetStatusValue(tags[random() % 14], text(8));
        s.sim.SetConditionBytes(text(6));
        s.sim.SetOutletByte(static_cast<int>(random() % 4) + 1, static_cast<unsigned char>(random()));
        s.sim.Announce("X" + std::to_string(random() % 100) + "." + std::to_string(random() % 10));
        s.ups.OnPolling();
    }
    EXPECT_LE(s.ups.m_outletState.value.size(), 2u);  // the lists keep the length of the start-up
}

// ---- the re-read of changed settings ----

TEST(V2eODMReread, EachBlockRunsOnlyOnItsTrigger)
{
    Served s(test::V2eODMProfileOutlets());
    ASSERT_TRUE(s.started);
    s.ups.m_threePhaseInputVolt.value = false;  // only the re-read's queries in the log
    s.ups.m_threePhaseInputFrequency.value = false;
    const struct {
        const char* tags;
        Strings sent;
    } cases[] = {
        {"X88.1", {}},                 // block 12 reacts to 88000 only
        {"X27.2", {"X27\r"}},
        {"X27", {"X27\r"}},
        {"X4.1", {"X4\r"}},
        {"X87", {"X87\r"}},
        {"X38", {"X38:1\r"}},          // outlet 2 is not switchable
        {"X59", {"X59:1\r"}},
        {"X16", {"X16:1\r"}},
        {"X28.4", {"X5\r"}},
        {"X30", {"X30\r"}},
        {"X2", {"X2\r"}},
        {"X79", {"X79\r"}},
        {"X58", {"X58\r"}},
        {"X88", {"X88\r"}},
        {"X17", {"X17\r"}},
        {"X98", {"X98\r"}},
        {"X14", {"X14\r"}},
        {"X99", {"X99\r"}},
        {"X29", {"X29\r"}},
        {"X61", {"X61\r"}},
        {"X42", {"X42\r"}},
        {"X33", {"X33\r"}},
        {"X23", {"X23\r"}},
        {"X80", {"X80\r"}},
        {"X99X3", {"X99\r"}},          // no block of item 3
    };
    unsigned int count = s.ups.m_configChangeCount.value;
    for (const auto& c : cases) {
        s.sim.ClearLog();
        s.Apply(std::string("I230") + c.tags);
        EXPECT_EQ(s.sim.CommandTexts(), c.sent) << c.tags;
        EXPECT_EQ(s.ups.m_configChangeCount.value, ++count) << c.tags;
    }
    // An unavailable entry: 66 is not read for its own code.
    s.ups.m_outputVoltageSetting.property.available = false;
    s.ups.m_highTransferVoltage.property.available = false;
    s.ups.m_lowTransferVoltage.property.available = false;
    s.ups.m_batteryThreshold.property.available = false;
    s.sim.ClearLog();
    s.Apply("I230X27.1");
    EXPECT_TRUE(s.sim.CommandTexts().empty());
}

TEST(V2eODMReread, StampsOnlyWhatChangedAndTheStatementsFollow)
{
    Served s(test::V2eODMProfileBasic());
    ASSERT_TRUE(s.started);
    // 27000 with the output voltage and the low-battery threshold changed.
    s.sim.SetSetting("X27", "220,264,170,25");
    s.Apply("I230X27");
    EXPECT_EQ(s.ups.m_configChangeCount.value, 1u);
    EXPECT_EQ(s.ups.m_outputVoltageSetting.value, 220u);
    EXPECT_EQ(s.ups.m_batteryThreshold.value, 25u);
    EXPECT_EQ(s.ups.m_configChangeStamps.value, (std::map<unsigned int, unsigned int>{{66, 1}, {70, 1}}));
    // An unchanged reply stamps nothing; a block that stores what it reads
    // stamps on every read.
    s.Apply("I230X27X30");
    EXPECT_EQ(s.ups.m_configChangeStamps.value, (std::map<unsigned int, unsigned int>{{66, 1}, {70, 1}, {65, 2}}));
    // Battery rating item 4 is cached under 49 and stamped under 167.
    s.sim.SetSetting("X5", "24,2,9,4,30,60,2.27,1,2.0");
    s.Apply("I230X28.4");
    EXPECT_EQ(s.ups.m_extCabinetCount.value, 4u);
    EXPECT_EQ(s.ups.m_configChangeStamps.value.at(167), 3u);
    // The flag statements stamp their own ids.
    s.sim.SetSetting("X87", "\xC0\x80\x80\x80\x80");  // cold start (item 11) off
    s.Apply("I230X87");
    EXPECT_FALSE(s.ups.m_coldStart.value);
    EXPECT_EQ(s.ups.m_configChangeStamps.value.at(78), 4u);
    // 184 lists the ids stamped at its parameter or later; 183 the counter.
    kelo::driver::Statement count;
    count.id = 183;
    s.ups.OnHandleConverse(&count);
    EXPECT_EQ(count.values, std::vector<std::int32_t>{4});
    kelo::driver::Statement ids;
    ids.id = 184;
    ids.params = {3};
    s.ups.OnHandleConverse(&ids);
    EXPECT_EQ(ids.values, (std::vector<std::int32_t>{78, 167}));
}

}  // namespace
}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
