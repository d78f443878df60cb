// The V3 proxy before and without a UPS: its small operations, the
// attributes it starts with, the rows of its dispatcher against the
// catalogue, and every statement on a proxy that never read a UPS.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kelo/driver/statement.h"
#include "kelo/driver/statementcatalogue.h"
#include "support/conversewalk.h"
#include "support/v3upsrig.h"
#include "ups/complete/serialups/v3ups.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {
namespace {

using kelo::driver::Statement;

using test::V3TestUps;

Statement Ask(V3TestUps& ups, std::uint32_t id, std::vector<std::uint32_t> params = {})
{
    Statement statement;
    statement.id = id;
    statement.params = std::move(params);
    ups.OnHandleConverse(&statement);
    return statement;
}

TEST(V3UpsOperations, MinutesAndRanges)
{
    struct MinuteCase {
        std::uint64_t seconds;
        std::uint64_t minutes;
    };
    const MinuteCase minutes[] = {
        {0, 1}, {1, 1}, {59, 1}, {60, 1}, {61, 2}, {120, 2}, {121, 3}, {3932100, 65535}, {3932101, 65536},
        {0xFFFFFFFFu, 71582789}, {0x1FFFFFFFEull, 143165577},
    };
    for (const MinuteCase& c : minutes) {
        EXPECT_EQ(V3Ups::ChangeToMinute64(c.seconds), c.minutes) << c.seconds;
        if (c.seconds <= 0xFFFFFFFFu) {
            EXPECT_EQ(V3Ups::ChangeToMinute(static_cast<unsigned int>(c.seconds)), c.minutes) << c.seconds;
        }
    }

    struct RangeCase {
        int low;
        int high;
        std::vector<int> list;
    };
    const RangeCase transfer[] = {
        {5, 4, {}}, {7, 7, {7}}, {198, 202, {198, 199, 200, 201, 202}}, {-2, 1, {-2, -1, 0, 1}},
        {2147483646, 2147483647, {2147483646, 2147483647}},
    };
    for (const RangeCase& c : transfer) {
        EXPECT_EQ(V3Ups::GetTransferVoltRange(c.low, c.high), c.list) << c.low << ".." << c.high;
    }

    struct OutputCase {
        int nominal;
        std::vector<int> list;
    };
    const OutputCase outputs[] = {
        {220, {220, 230, 240}}, {230, {220, 230, 240}}, {240, {220, 230, 240}}, {120, {120}},
        {100, {100}},           {110, {}},              {0, {}},                {-220, {}},
    };
    for (const OutputCase& c : outputs) {
        EXPECT_EQ(V3Ups::GetOutputVoltRange(c.nominal), c.list) << c.nominal;
    }
    EXPECT_EQ(V3Ups::GetBatteryThresholdRange(), (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
}

TEST(V3UpsOperations, ChangedSettingRows)
{
    V3TestUps ups(nullptr, ExtraInfo{});
    EXPECT_EQ(ups.GetPropValueID(128000), 0u);
    ups.ConfigChangedValueID();
    const std::pair<unsigned int, unsigned int> rows[] = {
        {128000, 76}, {129000, 70}, {130000, 381}, {131000, 69}, {132000, 68}, {135000, 178}, {136000, 66},
        {133000, 0},  {134000, 0},  {137000, 0},   {138000, 0},  {128, 0},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ups.GetPropValueID(row.first), row.second) << row.first;
    }
    EXPECT_EQ(ups.m_configValueIds.size(), 7u);
}

// Before start-up every record is unavailable: the attribute words show
// attribute flag 1 only, and no statement sends anything.
TEST(V3UpsOperations, AttributesBeforeStartUp)
{
    V3TestUps ups(nullptr, ExtraInfo{});
    const std::pair<std::uint32_t, std::int32_t> words[] = {
        {40, 0}, {66, 0}, {70, 1}, {69, 1}, {76, 1}, {68, 1}, {181, 1}, {323, 1},
    };
    for (const auto& word : words) {
        const Statement answer = Ask(ups, 166, {word.first});
        EXPECT_EQ(answer.status, kelo::driver::DRV_ERR_SUCCESS) << word.first;
        EXPECT_EQ(answer.values, std::vector<std::int32_t>{word.second}) << word.first;
    }
    for (const std::uint32_t id : {0u, 1u, 38u, 67u, 184u, 0xFFFFFFFFu}) {
        const Statement answer = Ask(ups, 166, {id});
        EXPECT_EQ(answer.status, kelo::driver::DRV_ERR_BAD_PARAMETER) << id;
        EXPECT_TRUE(answer.values.empty()) << id;
    }
    for (int feature = 0; feature <= 19; ++feature) {
        EXPECT_EQ(ups.FeatureSupported(feature), feature == FEATURE_ALWAYS) << feature;
    }
}

// The rows carry out exactly the ids the catalogue gives the family.
TEST(V3UpsOperations, CaseRowsAreTheCataloguedIds)
{
    const std::set<std::uint32_t> carried = test::CarriedIds(kelo::driver::FAMILY_V3);
    EXPECT_EQ(carried.size(), 54u);
    std::set<std::uint32_t> cased;
    for (const CaseRow<V3Ups>& row : V3Cases()) {
        EXPECT_NE(row.run, nullptr) << row.id;
        EXPECT_TRUE(cased.insert(row.id).second) << "two rows for " << row.id;
    }
    EXPECT_EQ(cased, carried);
}

// Every id with the walk's parameter sets on a proxy without a link:
// queries answer 3 or a constant, settings and commands cannot be written.
TEST(V3ConverseWalk, ProxyWithoutALink)
{
    V3TestUps ups(nullptr, ExtraInfo{});
    const test::WalkRules rules{kelo::driver::FAMILY_V3, test::CarriedIds(kelo::driver::FAMILY_V3), {0, 2, 3, 4}};
    test::WalkStatements(rules, [&ups](Statement& statement) { ups.OnHandleConverse(&statement); },
                         [] { return std::size_t{0}; });
}

// The statements this family does not carry out, and the frame's order of
// checks, as the table of the family's rules gives them.
TEST(V3ConverseFrame, StatementsWithoutACase)
{
    struct FrameCase {
        std::uint32_t id;
        std::vector<std::uint32_t> params;
        std::uint32_t status;
    };
    const FrameCase cases[] = {
        {5, {}, 0},    {95, {}, 4},   {95, {7}, 0}, {174, {}, 0},  {326, {}, 0},  {382, {}, 0},
        {130, {1}, 4}, {118, {1}, 4}, {166, {}, 4}, {184, {}, 4},  {380, {}, 4},  {29, {}, 3},
        {188, {}, 0},  {189, {}, 0},  {181, {}, 3}, {193, {}, 3},  {56, {}, 3},   {57, {}, 3},
    };
    V3TestUps ups(nullptr, ExtraInfo{});
    for (const FrameCase& c : cases) {
        Statement statement;
        statement.id = c.id;
        statement.params = c.params;
        statement.status = 99;
        ups.OnHandleConverse(&statement);
        EXPECT_EQ(statement.status, c.status) << c.id;
        if (c.id != 188 && c.id != 189) {
            EXPECT_TRUE(statement.values.empty() && statement.strings.empty()) << c.id;
        }
    }
    Statement untouched;
    untouched.id = 400;
    untouched.status = 99;
    ups.OnHandleConverse(&untouched);
    EXPECT_EQ(untouched.status, 99u);
    EXPECT_EQ(Ask(ups, 188).values, std::vector<std::int32_t>{1900800});
    EXPECT_EQ(Ask(ups, 189).values, std::vector<std::int32_t>{1900800});
}

}  // namespace
}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
