// The reading filters and pass-through predicates of the v1 models.
#include <gtest/gtest.h>

#include <vector>

#include "ups/protocol/filter.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace {

std::vector<int> Feed(Shift& filter, const std::vector<int>& readings, const ByPass& bypass)
{
    std::vector<int> out;
    for (const int reading : readings) {
        out.push_back(filter.Filter(reading, bypass));
    }
    return out;
}

TEST(Filters, SmoothlyAveragesExponentiallyAndTakesTheFirstReadingWhole)
{
    BasicSmoothly smooth(-1.0, 0.9);
    EXPECT_EQ((std::vector<int>{100, 101, 102}), Feed(smooth, {100, 115, 115}, NoByPass()));
    // A smoothed value of exactly -1.0 counts as empty: the next reading is
    // taken whole.
    BasicSmoothly atMinusOne(-1.0, 0.5);
    EXPECT_EQ(-1, atMinusOne.Filter(-1, NoByPass()));
    EXPECT_EQ(40, atMinusOne.Filter(40, NoByPass()));
    // A reading the predicate passes is taken whole.
    EXPECT_EQ(200, smooth.Filter(200, YesByPass()));
}

TEST(Filters, StaticlyHoldsAReadingUntilItPersists)
{
    struct Case {
        int threshold;
        std::vector<int> readings;
        std::vector<int> reported;
    };
    const Case cases[] = {
        {2, {230, 231, 229, 231, 232}, {230, 230, 230, 230, 232}},
        {3, {230, 230, 225, 225, 225}, {230, 230, 230, 230, 225}},
    };
    for (const Case& c : cases) {
        BasicStaticly filter(-1, c.threshold, c.threshold);
        EXPECT_EQ(c.reported, Feed(filter, c.readings, NoByPass())) << c.threshold;
    }
}

TEST(Filters, OrientlyMovesOneWayOnly)
{
    BasicOriently filter(-1, true);
    EXPECT_EQ((std::vector<int>{50, 50, 52}), Feed(filter, {50, 48, 52}, NoByPass()));
    filter.KeepMaximum(false);
    EXPECT_EQ((std::vector<int>{51, 51}), Feed(filter, {51, 53}, NoByPass()));
    EXPECT_EQ(60, filter.Filter(60, YesByPass()));
}

TEST(Filters, AverageOfTheLastReadings)
{
    BasicAverage filter(3);
    EXPECT_EQ((std::vector<int>{3, 4, 6, 9}), Feed(filter, {3, 6, 9, 12}, NoByPass()));
}

TEST(Filters, GapPredicates)
{
    const LargerGapByPass larger(10000);
    EXPECT_TRUE(larger(0, 10001));
    EXPECT_FALSE(larger(10000, 0));
    const LesserGapByPass lesser(100);
    EXPECT_TRUE(lesser(5000, 5099));
    EXPECT_FALSE(lesser(5000, 5100));
    // Readings at the ends of the int range do not overflow into a small gap.
    EXPECT_TRUE(larger(-2147483647 - 1, 2147483647));
    EXPECT_FALSE(lesser(-2147483647 - 1, 2147483647));
    const OrByPass either(lesser, larger);
    EXPECT_TRUE(either(0, 50));
    EXPECT_TRUE(either(0, 20000));
    EXPECT_FALSE(either(0, 5000));
}

}  // namespace
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
