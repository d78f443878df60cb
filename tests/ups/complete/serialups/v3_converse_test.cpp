// The V3 proxy's statements against the v3 simulator: the packets the
// settings and commands put on the wire and the cache after them, what is
// refused with nothing sent, writes the UPS refuses (the runtime limit's
// stopping the proxy), and every statement on a ready UPS.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kelo/driver/statement.h"
#include "support/conversewalk.h"
#include "support/hexbytes.h"
#include "support/proxyharness.h"
#include "support/v3sim.h"
#include "support/v3upsrig.h"
#include "ups/complete/proxy.h"

namespace veltranova {
namespace test {
namespace {

using kelo::driver::Statement;
using Values = std::vector<std::int32_t>;
using Params = std::vector<std::uint32_t>;

// The request packet of the bytes with its CRC-8 check byte, as hex.
std::string Packet(const std::string& bytes)
{
    return HexText(V3Sim::RequestPacket(bytes));
}

// What the host wrote while one statement ran, and its answer.
struct Sent {
    Statement answer;
    std::vector<std::string> packets;
};

Sent RunStatement(V3DirectRig& rig, std::uint32_t id, Params params)
{
    const std::size_t before = HexWritten(rig.sim).size();
    Sent sent;
    sent.answer = rig.Ask(id, std::move(params));
    const std::vector<std::string> written = HexWritten(rig.sim);
    sent.packets.assign(written.begin() + static_cast<std::ptrdiff_t>(before), written.end());
    return sent;
}

TEST(V3Writes, PacketsOnTheWireAndTheCacheAfter)
{
    struct Case {
        std::uint32_t id;
        Params params;
        std::vector<std::string> packets;
        std::uint32_t readId;  // 0: nothing to read back
        Values read;
    };
    const Case cases[] = {
        {109, {0}, {"42 C0 01 76"}, 76, {0}},
        {102, {30}, {"42 C1 1E 52"}, 70, {30}},
        {380, {300}, {"43 C2 2C 01 63"}, 381, {300}},
        {123, {}, {"42 C5 01 51"}, 0, {}},
        {124, {}, {Packet(HexBytes("C5 02"))}, 0, {}},
        {126, {}, {Packet(HexBytes("C5 03"))}, 0, {}},
        {128, {30}, {"43 C6 01 00 0F"}, 0, {}},
        {128, {0}, {Packet(HexBytes("C6 01 00"))}, 0, {}},
        {128, {90}, {Packet(HexBytes("C6 02 00"))}, 0, {}},
        {128, {3932100}, {Packet(HexBytes("C6 FF FF"))}, 0, {}},
        {130, {60, 120}, {"43 C6 01 00 0F", "43 C7 03 00 9A"}, 0, {}},
        {98, {230}, {Packet(HexBytes("C8 E6 00"))}, 66, {230}},
        {98, {65535}, {Packet(HexBytes("C8 FF FF"))}, 40, {65535}},
        {100, {250}, {Packet(HexBytes("C4 FA 00"))}, 68, {250}},
        {101, {200}, {Packet(HexBytes("C3 C8 00"))}, 69, {200}},
        {102, {255}, {Packet(HexBytes("C1 FF"))}, 70, {255}},
        {182, {0x2C6F}, {Packet(HexBytes("CA 6F 2C"))}, 181, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(DescribeStatement(c.id, c.params));
        V3DirectRig rig;
        ASSERT_TRUE(rig.Prepare());
        const Sent sent = RunStatement(rig, c.id, c.params);
        EXPECT_EQ(sent.answer.status, kelo::driver::DRV_ERR_SUCCESS);
        EXPECT_TRUE(sent.answer.values.empty());
        EXPECT_EQ(sent.packets, c.packets);
        if (c.readId != 0) {
            const Statement read = rig.Ask(c.readId);
            EXPECT_EQ(read.values, c.read);
            if (c.read.empty()) {
                EXPECT_EQ(read.status, kelo::driver::DRV_ERR_NOT_SUPPORTED);  // the date records stay
            }
        }
    }
}

// Settings equal to the cache, values wider than their field, delays of
// more minutes than the field holds, missing parameters: answered with
// nothing sent and the cache as it was.
TEST(V3Writes, NothingSentFor)
{
    struct Case {
        const char* name;
        std::uint32_t id;
        Params params;
        std::uint32_t status;
        std::uint32_t readId;
        Values read;
    };
    const Case cases[] = {
        {"the cached output voltage", 98, {220}, 0, 66, {220}},
        {"the alarm enabled again", 109, {5}, 0, 76, {1}},
        {"a runtime limit above 16 bits", 380, {70000}, 0, 381, {5}},
        {"the cached runtime limit", 380, {5}, 0, 381, {5}},
        {"a capacity limit above 8 bits", 102, {256}, 4, 70, {20}},
        {"an output voltage above 16 bits", 98, {65536 + 230}, 4, 66, {220}},
        {"a high transfer voltage above 16 bits", 100, {65536 + 250}, 4, 68, {240}},
        {"a low transfer voltage above 16 bits", 101, {0xFFFFFFFFu}, 4, 69, {210}},
        {"a replacement date above 16 bits", 182, {65536}, 4, 0, {}},
        {"a turn-off of 65536 minutes", 128, {3932101}, 4, 0, {}},
        {"a turn-off at the end of 32 bits", 128, {0xFFFFFFFFu}, 4, 0, {}},
        {"a restart after 65536 minutes", 130, {60, 3932100}, 4, 0, {}},
        {"a restart whose sum passes 32 bits", 130, {60, 0xFFFFFFFFu}, 4, 0, {}},
        {"a turn-off of 65536 minutes before a restart", 130, {3932101, 0}, 4, 0, {}},
        {"a restart without its second delay", 130, {60}, 4, 0, {}},
        {"a setting without its value", 102, {}, 4, 70, {20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        V3DirectRig rig;
        ASSERT_TRUE(rig.Prepare());
        const Sent sent = RunStatement(rig, c.id, c.params);
        EXPECT_EQ(sent.answer.status, c.status);
        EXPECT_TRUE(sent.packets.empty());
        if (c.readId != 0) {
            EXPECT_EQ(rig.Ask(c.readId).values, c.read);
        }
    }
}

// A write the UPS refuses answers 3 and leaves the cache; the restart's
// second delay goes out after a refused first one.
TEST(V3Writes, RefusedWrites)
{
    struct Case {
        const char* name;
        int refused;  // write command the UPS refuses
        std::uint32_t id;
        Params params;
        std::size_t packets;
        std::uint32_t readId;
        Values read;
    };
    const Case cases[] = {
        {"capacity limit", 0xC1, 102, {30}, 2, 70, {20}},
        {"alarm", 0xC0, 109, {0}, 2, 76, {1}},
        {"output voltage", 0xC8, 98, {230}, 2, 66, {220}},
        {"quick test", 0xC5, 123, {}, 2, 0, {}},
        {"turn-off", 0xC6, 128, {30}, 2, 0, {}},
        {"turn-off before a restart", 0xC6, 130, {60, 120}, 3, 0, {}},
        {"restart after a turn-off", 0xC7, 130, {60, 120}, 3, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        V3DirectRig rig;
        ASSERT_TRUE(rig.Prepare());
        V3Faults faults;
        faults.Set(c.refused, V3Fault::NAK_ALWAYS);
        rig.sim.SetFaults(faults);
        const Sent sent = RunStatement(rig, c.id, c.params);
        EXPECT_EQ(sent.answer.status, kelo::driver::DRV_ERR_NOT_SUPPORTED);
        EXPECT_EQ(sent.packets.size(), c.packets);  // a refused packet goes out twice
        if (c.readId != 0) {
            EXPECT_EQ(rig.Ask(c.readId).values, c.read);
        }
        EXPECT_EQ(rig.ups.State(), ups::complete::PROXY_STARTING);  // still serving
    }
}

// A UPS that refuses its runtime limit is lost: the statement answers 2,
// the rest of the transaction is still carried out and goes back, then the
// proxy stops.
TEST(V3Writes, RefusedRuntimeLimitStopsTheProxy)
{
    V3ThreadRig rig;
    ASSERT_TRUE(rig.ProbeAndStart());
    V3Faults faults;
    faults.Set(0xC2, V3Fault::NAK_ALWAYS);
    rig.sim.SetFaults(faults);
    const std::vector<Statement> answers = rig.AskAll({{380, {300}}, {0, {}}, {381, {}}, {52, {}}});
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[0].status, kelo::driver::DRV_ERR_DEVICE_FAILURE);
    EXPECT_EQ(answers[1].values, Values{220200});
    EXPECT_EQ(answers[2].values, Values{5});
    EXPECT_EQ(answers[3].strings, std::vector<std::string>{"SIM1500"});
    rig.proxy->Join();
    EXPECT_EQ(rig.proxy->State(), ups::complete::PROXY_STOPPED);
}

TEST(V3Queries, EdgesOfTheCache)
{
    {
        V3Profile profile = V3DefaultProfile();
        profile.payloads[0x88] = HexBytes("88 6E 00");  // 110 V
        V3DirectRig rig(profile);
        ASSERT_TRUE(rig.Prepare());
        EXPECT_EQ(rig.Ask(40).values, Values{110});
        EXPECT_EQ(rig.Ask(56).status, kelo::driver::DRV_ERR_NOT_SUPPORTED);
        EXPECT_TRUE(rig.Ask(56).values.empty());
    }
    V3DirectRig rig;
    ASSERT_TRUE(rig.Prepare());
    EXPECT_EQ(rig.Ask(184, {1}).status, kelo::driver::DRV_ERR_SUCCESS);
    EXPECT_TRUE(rig.Ask(184, {1}).values.empty());
    EXPECT_EQ(rig.Ask(166, {0}).status, kelo::driver::DRV_ERR_BAD_PARAMETER);
    EXPECT_EQ(rig.Ask(166, {66}).values, Values{2});
    EXPECT_EQ(rig.Ask(166, {68}).values, Values{7});
    EXPECT_EQ(rig.Ask(166, {69}).values, Values{3});
    EXPECT_EQ(rig.Ask(166, {323}).values, Values{1});
}

// Every id with the walk's parameter sets on a ready UPS: the frame's
// answers send nothing, and no status but 0, 2, 3 and 4 appears.
TEST(V3ConverseWalk, ReadyDefaultUps)
{
    V3DirectRig rig;
    ASSERT_TRUE(rig.Prepare());
    const WalkRules rules{kelo::driver::FAMILY_V3, CarriedIds(kelo::driver::FAMILY_V3), {0, 2, 3, 4}};
    WalkStatements(rules, [&rig](Statement& statement) { rig.ups.OnHandleConverse(&statement); },
                   [&rig] { return rig.sim.CommandTexts().size(); });
}

}  // namespace
}  // namespace test
}  // namespace veltranova
