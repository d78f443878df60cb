// The v1 table lookups.
#include <gtest/gtest.h>

#include "ups/protocol/v1_model.h"
#include "ups/protocol/v1_turn.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v1 {
namespace {

// The first row is a header whose x is the number of rows that follow, here 2. It must be kept in
// step with the rows, because the lookups get nothing but a pointer.
const _XY CAPACITY[] = {{2, 0}, {151, 0}, {197, 10000}};
// Six rows with falling x, to show that a lookup also works when the keys descend.
const _XY DESCENDING_X[] = {{6, 0}, {2, 110}, {1, 115}, {0, 120}, {-1, 124}, {-2, 128}, {-3, 130}};

// Outside the keys the end row's value is returned. Between them the result is linear and
// truncated: 160 lies 9 of 46 steps from 151 to 197, and 9 * 10000 / 46 = 1956.5 gives 1956.
TEST(V1Turn, LookupYClampsAndInterpolates)
{
    const Turn turn;
    struct Case {
        const _XY* table;
        int x;
        int y;
    };
    const Case cases[] = {
        {CAPACITY, 100, 0},     {CAPACITY, 151, 0},     {CAPACITY, 197, 10000}, {CAPACITY, 250, 10000},
        {CAPACITY, 174, 5000},  {CAPACITY, 160, 1956},
        // A descending y column: truncated toward zero.
        {BasicModel::tbFreq, 161, 6510}, {BasicModel::tbFreq, 177, 6030}, {BasicModel::tbFreq, 200, 5454},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.y, turn.LookupY(c.table, static_cast<std::int16_t>(c.x))) << c.x;
    }
    // The reverse walk on the y column.
    EXPECT_EQ(174, turn.LookupX(CAPACITY, 5000));
    // Values below or above the y column are held at the x of the nearest end row.
    EXPECT_EQ(151, turn.LookupX(CAPACITY, -5));
    EXPECT_EQ(197, turn.LookupX(CAPACITY, 20000));
}

TEST(V1Turn, RowsAtTheEndsOfTheRangeInterpolate)
{
    const Turn turn;
    const _XY wide[] = {{2, 0}, {-32768, 32767}, {32767, -32768}};
    // The rows span the whole 16-bit range, so the differences reach 65535 and need a wider type.
    // For 32766 the product 65534 * 65535 even exceeds a signed 32-bit int.
    EXPECT_EQ(-1, turn.LookupY(wide, 0));
    EXPECT_EQ(-32767, turn.LookupY(wide, 32766));
}

TEST(V1Turn, ExactLookupsFindTheRowAtOrBeyond)
{
    const Turn turn;
    struct Case {
        const _XY* table;
        int x;
        int y;
        bool exact;
    };
    const Case cases[] = {
        {BasicModel::tbInputHi, 3, 139, true},
        {BasicModel::tbInputHi, 9, 141, false},
        {BasicModel::tbInputHi, -9, 131, false},
        {DESCENDING_X, 5, 110, false},
        {DESCENDING_X, -7, 130, false},
        {DESCENDING_X, -1, 124, true},
    };
    for (const Case& c : cases) {
        std::int16_t y = 0;
        // False means only that the key has no row of its own. The output is written all the same,
        // so 9 yields the end value 141.
        EXPECT_EQ(c.exact, turn.LookupExactY(c.table, static_cast<std::int16_t>(c.x), y)) << c.x;
        EXPECT_EQ(c.y, y) << c.x;
    }
    std::int16_t step = 0;
    EXPECT_FALSE(turn.LookupExactX(BasicModel::tbBatteryLo, 16, step));
    EXPECT_EQ(-7, step);
    EXPECT_FALSE(turn.LookupExactX(BasicModel::tbBatteryLo, 99, step));
    EXPECT_EQ(7, step);
    EXPECT_TRUE(turn.LookupExactX(BasicModel::tbInputHi, 137, step));
    EXPECT_EQ(1, step);
}

TEST(V1Turn, AvrMultiply)
{
    const Turn turn;
    // The second argument selects the gain: 2 raises 100 to 120, 1 lowers 115 to 98, and 0 leaves
    // the voltage unchanged.
    EXPECT_EQ(120, turn.AvrMultiply(BasicModel::tbAvr, 2, 100));
    EXPECT_EQ(98, turn.AvrMultiply(BasicModel::tbAvr, 1, 115));
    EXPECT_EQ(115, turn.AvrMultiply(BasicModel::tbAvr, 0, 115));
}

}  // namespace
}  // namespace v1
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
