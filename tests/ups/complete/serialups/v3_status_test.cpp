// The V3 proxy's status poll and change notices against the v3 simulator:
// the voltage command the UPS lists, the run time it may not have, the AVR
// level and the present-status bits, the notices and their stamps, the
// re-read's retry, and a UPS that falls silent.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kelo/driver/statement.h"
#include "support/hexbytes.h"
#include "support/v3sim.h"
#include "support/v3upsrig.h"
#include "ups/complete/proxy.h"

namespace veltranova {
namespace test {
namespace {

using Values = std::vector<std::int32_t>;

// The UPS's list of commands 32-63 with some left out.
V3Profile WithList1(const std::string& list)
{
    V3Profile profile = V3DefaultProfile();
    profile.payloads[0x01] = list;
    return profile;
}

TEST(V3Status, VoltageCommandTheUpsLists)
{
    {
        V3DirectRig rig(WithList1(HexBytes("EF 03 00 E0")));  // 0x23, not 0x24
        ASSERT_TRUE(rig.Prepare());
        EXPECT_EQ(rig.sim.RequestCount(HexBytes("24")), 0u);
        EXPECT_EQ(rig.Ask(0).values, Values{222000});
        EXPECT_EQ(rig.Ask(1).values, Values{220000});
    }
    {
        V3DirectRig rig(WithList1(HexBytes("E7 03 00 E0")));  // neither
        EXPECT_FALSE(rig.Prepare());
        EXPECT_FALSE(rig.ups.FetchStatus());
    }
}

// Without 0x21 there is no run time: the step passes without an exchange
// and a notice of the remaining-time limit is passed over.
TEST(V3Status, UpsWithoutRunTime)
{
    V3DirectRig rig(WithList1(HexBytes("FD 03 00 E0")));
    ASSERT_TRUE(rig.Prepare());
    EXPECT_EQ(rig.sim.RequestCount(HexBytes("21")), 0u);
    EXPECT_EQ(rig.Ask(8).status, kelo::driver::DRV_ERR_NOT_SUPPORTED);
    rig.sim.SetPayload(0x82, HexBytes("82 09 00"));
    const std::size_t before = rig.sim.RequestCount(HexBytes("82"));
    ASSERT_TRUE(rig.PollWithNotice(HexBytes("82")));
    EXPECT_EQ(rig.sim.RequestCount(HexBytes("82")), before);
    EXPECT_EQ(rig.Ask(381).values, Values{5});
    EXPECT_EQ(rig.Ask(183).values, Values{1});
    EXPECT_EQ(rig.Ask(184, {1}).values, Values{});
}

TEST(V3Status, OutputStatusAndAvrLevel)
{
    struct Case {
        int features;
        int status;
        std::int32_t level;
        std::int32_t overload;
    };
    const Case cases[] = {
        {0x03, 0x06, 1, 0},  // boost wins over buck
        {0x02, 0x06, 3, 0},  // no boost fitted
        {0x01, 0x04, 0, 0},  // buck reported but not fitted
        {0x00, 0x02, 0, 0},  {0x03, 0x01, 0, 1}, {0x03, 0x07, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.features * 256 + c.status);
        V3Profile profile = V3DefaultProfile();
        profile.payloads[0x0A] = std::string(1, static_cast<char>(c.features));
        profile.payloads[0x28] = HexBytes("28") + static_cast<char>(c.status);
        V3DirectRig rig(profile);
        ASSERT_TRUE(rig.Prepare());
        EXPECT_EQ(rig.Ask(19).values, Values{c.level});
        EXPECT_EQ(rig.Ask(34).values, Values{c.overload});
    }
}

TEST(V3Status, PresentStatusBits)
{
    struct Case {
        int status;
        Values answers;  // 11, 26, 27, 173, 192, 12
    };
    const Case cases[] = {
        {0x00, {1, 0, 0, 0, 0, 0}}, {0x01, {0, 0, 0, 0, 0, 0}}, {0x02, {1, 1, 0, 0, 0, 0}},
        {0x04, {1, 0, 1, 0, 0, 0}}, {0x08, {1, 0, 0, 1, 0, 0}}, {0x10, {1, 0, 0, 0, 1, 0}},
        {0x20, {1, 0, 0, 0, 0, 1}}, {0xC1, {0, 0, 0, 0, 0, 0}}, {0x3F, {0, 1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        V3Profile profile = V3DefaultProfile();
        profile.payloads[0x22] = HexBytes("22") + static_cast<char>(c.status);
        V3DirectRig rig(profile);
        ASSERT_TRUE(rig.Prepare());
        Values answers;
        for (const std::uint32_t id : {11u, 26u, 27u, 173u, 192u, 12u}) {
            const kelo::driver::Statement answer = rig.Ask(id);
            ASSERT_EQ(answer.values.size(), 1u) << id;
            answers.push_back(answer.values.front());
        }
        EXPECT_EQ(answers, c.answers);
    }
}

// Each notice that names an item counts once; the settings read again are
// stamped with the count, the test result and the delays are not.
TEST(V3Status, NoticesCountAndStamp)
{
    struct Case {
        const char* name;
        std::vector<std::string> notices;
        std::int32_t counter;
        std::vector<std::pair<std::uint32_t, Values>> changed;  // 184 with p0 -> ids
        std::vector<std::pair<std::uint32_t, Values>> reads;
    };
    const Case cases[] = {
        {"no item", {HexBytes("00 81")}, 0, {{0, {}}}, {}},
        {"a limit and a delay", {HexBytes("81 86")}, 1, {{1, {70}}, {2, {}}}, {{70, {30}}}},
        {"the test result", {HexBytes("85")}, 1, {{0, {}}}, {{190, {5}}, {15, {1}}}},
        {"the low transfer voltage twice", {HexBytes("83"), HexBytes("83")}, 2, {{1, {69}}, {2, {69}}, {3, {}}},
         {{69, {205}}}},
        {"every setting", {HexBytes("80 81 82 83 84 85 87 88")}, 1,
         {{1, {66, 68, 69, 70, 76, 381}}}, {{76, {0}}, {70, {30}}, {381, {9}}, {68, {250}}, {66, {230}}}},
        {"an id of no item", {HexBytes("42 00")}, 1, {{0, {}}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        V3DirectRig rig;
        ASSERT_TRUE(rig.Prepare());
        rig.sim.SetPayload(0x80, HexBytes("80 01"));
        rig.sim.SetPayload(0x81, HexBytes("81 1E"));
        rig.sim.SetPayload(0x82, HexBytes("82 09 00"));
        rig.sim.SetPayload(0x83, HexBytes("83 CD 00"));
        rig.sim.SetPayload(0x84, HexBytes("84 FA 00"));
        rig.sim.SetPayload(0x85, HexBytes("85 05"));
        rig.sim.SetPayload(0x88, HexBytes("88 E6 00"));
        const std::size_t delays = rig.sim.RequestCount(HexBytes("86")) + rig.sim.RequestCount(HexBytes("87"));
        for (const std::string& notice : c.notices) {
            ASSERT_TRUE(rig.PollWithNotice(notice));
        }
        EXPECT_EQ(rig.sim.RequestCount(HexBytes("86")) + rig.sim.RequestCount(HexBytes("87")), delays);
        EXPECT_EQ(rig.Ask(183).values, Values{c.counter});
        for (const auto& changed : c.changed) {
            EXPECT_EQ(rig.Ask(184, {changed.first}).values, changed.second) << "since " << changed.first;
        }
        for (const auto& read : c.reads) {
            EXPECT_EQ(rig.Ask(read.first).values, read.second) << read.first;
        }
    }
}

// A notice the start-up's status read brings is read again but neither
// counted nor stamped: the start-up ends with no change behind it.
TEST(V3Status, ANoticeDuringStartUpLeavesNoStamp)
{
    V3DirectRig rig;
    rig.sim.SetPayload(0x81, HexBytes("81 1E"));
    rig.sim.SetPayload(0x09, HexBytes("81"));
    ASSERT_TRUE(rig.Prepare());
    rig.sim.SetPayload(0x09, std::string(1, '\0'));
    EXPECT_EQ(rig.Ask(70).values, Values{30});
    EXPECT_EQ(rig.Ask(183).values, Values{0});
    EXPECT_EQ(rig.Ask(184, {1}).values, Values{});
    ASSERT_TRUE(rig.PollWithNotice(HexBytes("83")));
    EXPECT_EQ(rig.Ask(183).values, Values{1});
    EXPECT_EQ(rig.Ask(184, {1}).values, Values{69});
}

// A notice for a setting the UPS did not list stores the value, but the
// record stays unavailable.
TEST(V3Status, NoticeOfAnUnlistedSetting)
{
    V3Profile profile = V3DefaultProfile();
    profile.payloads[0x04] = HexBytes("F7 01 00 00");  // no 0x83
    V3DirectRig rig(profile);
    ASSERT_TRUE(rig.Prepare());
    rig.sim.SetPayload(0x83, HexBytes("83 CD 00"));
    ASSERT_TRUE(rig.PollWithNotice(HexBytes("83")));
    EXPECT_EQ(rig.ups.m_lowTransferVolt.value, 205u);
    EXPECT_EQ(rig.Ask(69).status, kelo::driver::DRV_ERR_NOT_SUPPORTED);
    EXPECT_EQ(rig.Ask(184, {1}).values, Values{69});
}

// A re-read is tried twice; after two failures the item is left without a
// stamp, the notice is counted and the poll passes.
TEST(V3Status, ReReadIsTriedTwice)
{
    struct Case {
        int answerFromTry;  // of 0x81, whose first request is the start-up's
        std::int32_t threshold;
        Values changed;
    };
    const Case cases[] = {{3, 30, {69, 70}}, {4, 20, {69}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answerFromTry);
        V3DirectRig rig;
        ASSERT_TRUE(rig.Prepare());
        rig.sim.SetPayload(0x81, HexBytes("81 1E"));
        V3Faults faults;
        faults.answerFromTry[0x81] = c.answerFromTry;
        rig.sim.SetFaults(faults);
        ASSERT_TRUE(rig.PollWithNotice(HexBytes("81 83")));
        EXPECT_EQ(rig.sim.RequestCount(HexBytes("81")), 3u);
        EXPECT_EQ(rig.Ask(70).values, Values{c.threshold});
        EXPECT_EQ(rig.Ask(183).values, Values{1});
        EXPECT_EQ(rig.Ask(184, {1}).values, c.changed);
    }
}

// A UPS that falls silent fails the poll after three timed reads.
TEST(V3Status, SilentUpsFailsThePoll)
{
    V3DirectRig rig;
    ASSERT_TRUE(rig.Prepare());
    V3Faults faults;
    faults.faults[ALL_COMMANDS].insert(V3Fault::SILENT);
    rig.sim.SetFaults(faults);
    const std::size_t before = rig.sim.Requests().size();
    const std::size_t written = HexWritten(rig.sim).size();
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(rig.ups.OnPolling());
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_LT(took, std::chrono::milliseconds(1500));
    EXPECT_EQ(HexWritten(rig.sim).size(), written + 3);  // the first status step, three times
    EXPECT_EQ(rig.sim.Requests().size(), before);         // none answered
    // The records keep what the last good poll stored.
    EXPECT_EQ(rig.Ask(0).values, Values{220200});
}

}  // namespace
}  // namespace test
}  // namespace veltranova
