// The Tavo start-up reading: configuration entries and their change
// tracking, identity and the model text.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/tavorig.h"
#include "ups/complete/serialups/tavoups.h"

namespace veltranova {
namespace test {
namespace {

using Values = std::vector<std::int32_t>;

TEST(TavoStartUp, FillsEveryConfigurationEntry)
{
    TavoRig rig;
    ASSERT_TRUE(rig.Prepare());
    struct Expect {
        std::uint32_t id;
        std::int32_t value;
    };
    // u375 = 0x0F3F: bits 0-2 7, 3-5 7, 6-7 0, 8-9 3, 10-11 3.
    const std::vector<Expect> expected = {
        {40, 230}, {42, 50000}, {45, 50000}, {66, 220}, {318, 2}, {203, 0}, {67, 50}, {197, 7}, {198, 7},
        {178, 3}, {268, 0}, {267, 3}, {266, 6}, {265, 5}, {65, 7200}, {47, 20}, {269, 12}, {270, 13}, {271, 14},
        {272, 18}, {273, 19}, {274, 17}, {275, 7}, {276, 15}, {277, 16}, {278, 3600}, {279, 120}, {280, 180},
        {281, 180}, {282, 4}, {283, 1}, {284, 4}, {63, 1}, {174, 4}, {38, 60000}, {317, 20000}, {253, 3},
    };
    for (const Expect& e : expected) {
        const kelo::driver::Statement answer = rig.Ask(e.id);
        EXPECT_EQ(answer.status, 0u) << e.id;
        EXPECT_EQ(answer.values, Values{e.value}) << e.id;
    }
    EXPECT_EQ(rig.Ups().m_u375, 0x0F3F);
    // Attribute words: configuration 30, status 3, entry 63 2; ids outside
    // the registry 4.
    for (const Expect& e : std::vector<Expect>{{66, 30}, {203, 30}, {0, 3}, {63, 2}, {262237, 3}, {316, 3}}) {
        EXPECT_EQ(rig.Ask(166, {static_cast<std::uint32_t>(e.id)}).values, Values{e.value}) << e.id;
    }
    for (const std::uint32_t id : {38u, 232u, 311u, 9u, 0xFFFFFFFFu}) {
        EXPECT_EQ(rig.Ask(166, {id}).status, 4u) << id;
    }
}

TEST(TavoStartUp, AnUnreadConfigurationEntryIsUnavailable)
{
    TavoRig rig;
    EXPECT_EQ(rig.Ask(166, {66}).values, Values{28});
    EXPECT_EQ(rig.Ask(66).status, 3u);
    EXPECT_EQ(rig.Ask(183).status, 3u);
    EXPECT_EQ(rig.Ask(184, {0}).status, 3u);
    EXPECT_EQ(rig.Ask(63).values, Values{0}) << "available from the start, false";
}

TEST(TavoStartUp, CountsEachReadingThatChangedSomething)
{
    TavoRig rig;
    ASSERT_TRUE(rig.Prepare());
    // The first reading maps every non-zero value to 1; u301 was stored by
    // the status reading just before, and bits 6-7 and I4 106 are 0.
    EXPECT_EQ(rig.Ask(183).values, Values{1});
    const Values first = {40, 42, 45, 47, 65, 66, 67, 178, 197, 198, 265, 266, 267, 269, 270, 271, 272, 273, 274,
                          275, 276, 277, 278, 279, 280, 281, 282, 283, 318};
    EXPECT_EQ(rig.Ask(184, {0}).values, first);
    EXPECT_EQ(rig.Ask(184, {1}).values, first);
    EXPECT_TRUE(rig.Ask(184, {2}).values.empty());
    EXPECT_EQ(rig.Ask(184, {2}).status, 0u);

    // Nothing changed: nothing moves.
    ASSERT_TRUE(rig.Ups().FetchConfigProperty());
    EXPECT_EQ(rig.Ask(183).values, Values{1});
    // Two values in one reading share the new counter value; I4 106 going
    // from 1 to 2 is no change of the flag.
    rig.slave.SetRegister(TavoU(327), 221);
    rig.slave.SetRegister(TavoU(375), 0x0F7F);  // bits 6-7 become 1
    rig.slave.SetRegister(TavoI4(106), 1);
    ASSERT_TRUE(rig.Ups().FetchConfigProperty());
    EXPECT_EQ(rig.Ask(183).values, Values{2});
    EXPECT_EQ(rig.Ask(184, {2}).values, (Values{66, 203, 268}));
    rig.slave.SetRegister(TavoI4(106), 2);
    ASSERT_TRUE(rig.Ups().FetchConfigProperty());
    EXPECT_EQ(rig.Ask(183).values, Values{2});
    EXPECT_EQ(rig.Ask(203).values, Values{1});
    // u301 changed between the poll and the re-read counts as a change.
    rig.slave.SetRegister(TavoU(301), 6);
    ASSERT_TRUE(rig.Ups().FetchConfigProperty());
    EXPECT_EQ(rig.Ask(184, {3}).values, Values{284});
    // The counter's own operation.
    rig.Ups().ConfigPropertyChange();
    EXPECT_EQ(rig.Ask(183).values, Values{4});
}

TEST(TavoStartUp, BuildsTheModelTextFromTheSeriesCode)
{
    struct Case {
        std::uint16_t series;  // R3 78
        std::uint16_t rating;  // u321
        std::uint16_t unit;    // u323
        std::uint16_t modules;  // I4 120
        std::string model;
        std::int32_t ratedVa;
    };
    const std::vector<Case> cases = {
        {1, 60, 20, 7, "GX60DHCX", 60000},
        {1 + 64, 60, 50, 7, "WBNL3T150RU", 150000},  // only the low six bits count
        {2, 60, 20, 7, "GX060DHC", 60000},
        {2, 5, 20, 7, "GX005DHC", 5000},
        {2, 1200, 20, 7, "GX1200DHC", 1200000},
        {3, 100, 20, 7, "BNL3T100RU", 100000},
        {5, 100, 20, 7, "BNL3T100RU", 100000},
        {4, 60, 50, 0x0007, "WBNL3T150RU", 150000},
        {4, 60, 50, 0, "WBNL3T50RU", 50000},
        {4, 60, 25, 0xFFFF, "WBNL3T400RU", 400000},
        {6, 60, 20, 7, ups::complete::serialups::TavoUps::s_modelClass1, 60000},
        {6, 80, 20, 7, ups::complete::serialups::TavoUps::s_modelClass2, 80000},
        {0, 120, 20, 7, ups::complete::serialups::TavoUps::s_modelClass2, 120000},
        {63, 121, 20, 7, ups::complete::serialups::TavoUps::s_modelClass3, 121000},
    };
    for (const Case& c : cases) {
        TavoRig rig;
        rig.slave.SetRegister(TavoR3(78), c.series);
        rig.slave.SetRegister(TavoU(321), c.rating);
        rig.slave.SetRegister(TavoU(323), c.unit);
        rig.slave.SetRegister(TavoI4(120), c.modules);
        ASSERT_TRUE(rig.Prepare());
        EXPECT_EQ(rig.Ask(52).strings, std::vector<std::string>{c.model}) << c.series << " " << c.rating;
        EXPECT_EQ(rig.Ask(38).values, Values{c.ratedVa}) << c.series << " " << c.rating;
        EXPECT_EQ(rig.Ask(317).values, Values{c.unit * 1000}) << c.series;
        EXPECT_EQ(rig.Ask(174).values, Values{4});
    }
    EXPECT_NE(ups::complete::serialups::TavoUps::s_modelClass1, ups::complete::serialups::TavoUps::s_modelClass2);
    EXPECT_NE(ups::complete::serialups::TavoUps::s_modelClass2, ups::complete::serialups::TavoUps::s_modelClass3);
}

}  // namespace
}  // namespace test
}  // namespace veltranova
