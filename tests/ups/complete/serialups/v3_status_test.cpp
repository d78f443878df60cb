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
#include "support/v3sim.h"
#include "support/v3upsrig.h"
#include "ups/complete/proxy.h"

namespace veltranova {
namespace test {
namespace {

using Values = std::vector<std::int32_t>;

std::string Bytes(std::initializer_list<int> bytes)
{
    std::string text;
    for (const int byte : bytes) {
        text += static_cast<char>(byte);
    }
    return text;
}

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
        V3DirectRig rig(WithList1(Bytes({0xEF, 0x03, 0x00, 0xE0})));  // 0x23, not 0x24
        ASSERT_TRUE(rig.Prepare());
        EXPECT_EQ(rig.sim.RequestCount(Bytes({0x24})), 0u);
        EXPECT_EQ(rig.Ask(0).values, Values{222000});
        EXPECT_EQ(rig.Ask(1).values, Values{220000});
    }
    {
        V3DirectRig rig(WithList1(Bytes({0xE7, 0x03, 0x00, 0xE0})));  // neither
        EXPECT_FALSE(rig.Prepare());
        EXPECT_FALSE(rig.ups.FetchStatus());
    }
}

// Without 0x21 there is no run time: the step passes without an exchange
// and a notice of the remaining-time limit is passed over.
TEST(V3Status, UpsWithoutRunTime)
{
    V3DirectRig rig(WithList1(Bytes({0xFD, 0x03, 0x00, 0xE0})));
    ASSERT_TRUE(rig.Prepare());
    EXPECT_EQ(rig.sim.RequestCount(Bytes({0x21})), 0u);
    EXPECT_EQ(rig.Ask(8).status, kelo::driver::DRV_ERR_NOT_SUPPORTED);
    rig.sim.SetPayload(0x82, Bytes({0x82, 0x09, 0x00}));
    const std::size_t before = rig.sim.RequestCount(Bytes({0x82}));
    ASSERT_TRUE(rig.PollWithNotice(Bytes({0x82})));
    EXPECT_EQ(rig.sim.RequestCount(Bytes({0x82})), before);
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
        profile.payloads[0x0A] = Bytes({c.features});
        profile.payloads[0x28] = Bytes({0x28, c.status});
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
        profile.payloads[0x22] = Bytes({0x22, c.status});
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
        {"no item", {Bytes({0x00, 0x81})}, 0, {{0, {}}}, {}},
        {"a limit and a delay", {Bytes({0x81, 0x86})}, 1, {{1, {70}}, {2, {}}}, {{70, {30}}}},
        {"the test result", {Bytes({0x85})}, 1, {{0, {}}}, {{190, {5}}, {15, {1}}}},
        {"the low transfer voltage twice", {Bytes({0x83}), Bytes({0x83})}, 2, {{1, {69}}, {2, {69}}, {3, {}}},
         {{69, {205}}}},
        {"every setting", {Bytes({0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x87, 0x88})}, 1,
         {{1, {66, 68, 69, 70, 76, 381}}}, {{76, {0}}, {70, {30}}, {381, {9}}, {68, {250}}, {66, {230}}}},
        {"an id of no item", {Bytes({0x42, 0x00})}, 1, {{0, {}}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        V3DirectRig rig;
        ASSERT_TRUE(rig.Prepare());
        rig.sim.SetPayload(0x80, Bytes({0x80, 0x01}));
        rig.sim.SetPayload(0x81, Bytes({0x81, 0x1E}));
        rig.sim.SetPayload(0x82, Bytes({0x82, 0x09, 0x00}));
        rig.sim.SetPayload(0x83, Bytes({0x83, 0xCD, 0x00}));
        rig.sim.SetPayload(0x84, Bytes({0x84, 0xFA, 0x00}));
        rig.sim.SetPayload(0x85, Bytes({0x85, 0x05}));
        rig.sim.SetPayload(0x88, Bytes({0x88, 0xE6, 0x00}));
        const std::size_t delays = rig.sim.RequestCount(Bytes({0x86})) + rig.sim.RequestCount(Bytes({0x87}));
        for (const std::string& notice : c.notices) {
            ASSERT_TRUE(rig.PollWithNotice(notice));
        }
        EXPECT_EQ(rig.sim.RequestCount(Bytes({0x86})) + rig.sim.RequestCount(Bytes({0x87})), delays);
        EXPECT_EQ(rig.Ask(183).values, Values{c.counter});
        for (const auto& changed : c.changed) {
            EXPECT_EQ(rig.Ask(184, {changed.first}).values, changed.second) << "since " << changed.first;
        }
        for (const auto& read : c.reads) {
            EXPECT_EQ(rig.Ask(read.first).values, read.second) << read.first;
        }
    }
}

// A notice for a setting the UPS did not list stores the value, but the
// record stays unavailable.
TEST(V3Status, NoticeOfAnUnlistedSetting)
{
    V3Profile profile = V3DefaultProfile();
    profile.payloads[0x04] = Bytes({0xF7, 0x01, 0x00, 0x00});  // no 0x83
    V3DirectRig rig(profile);
    ASSERT_TRUE(rig.Prepare());
    rig.sim.SetPayload(0x83, Bytes({0x83, 0xCD, 0x00}));
    ASSERT_TRUE(rig.PollWithNotice(Bytes({0x83})));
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
        rig.sim.SetPayload(0x81, Bytes({0x81, 0x1E}));
        V3Faults faults;
        faults.answerFromTry[0x81] = c.answerFromTry;
        rig.sim.SetFaults(faults);
        ASSERT_TRUE(rig.PollWithNotice(Bytes({0x81, 0x83})));
        EXPECT_EQ(rig.sim.RequestCount(Bytes({0x81})), 3u);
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
