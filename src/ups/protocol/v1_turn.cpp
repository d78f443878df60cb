/*
 * Looks values up in tables whose first row holds the data row count in x and, in y, the answer
 * for an empty table. Interpolate needs the searched column in ascending order, clamps at both
 * ends and draws a straight line between rows; Exact takes either order and tells whether the key
 * has a row of its own. The Turn lookups choose which column is the key, and AvrMultiply scales a
 * value by a gain.
 */
#include "ups/protocol/v1_turn.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v1 {

namespace {

// The low 16 bits as a signed value (the sum wraps modulo 65536).
std::int16_t Cut(long long value)
{
    // A sum of 40000 is above 0x7FFF and comes back as 40000 - 65536 = -25536.
    const unsigned int low = static_cast<unsigned int>(static_cast<unsigned long long>(value) & 0xFFFFu);
    return static_cast<std::int16_t>(low >= 0x8000u ? static_cast<int>(low) - 0x10000 : static_cast<int>(low));
}

// The interpolating walk over one column, the other column answered.
template <typename KeyOf, typename ValueOf>
std::int16_t Interpolate(const _XY* table, int key, KeyOf keyOf, ValueOf valueOf)
{
    const int n = table[0].x;
    const _XY* d = table + 1;
    if (n < 1 || key <= keyOf(d[0])) {
        return n < 1 ? table[0].y : valueOf(d[0]);
    }
    int i = 1;
    while (i < n && key > keyOf(d[i])) {
        ++i;
    }
    if (i == n) {
        return valueOf(d[n - 1]);
    }
    if (keyOf(d[i]) == key) {
        return valueOf(d[i]);
    }
    // The product in 64 bits: far-apart rows cannot overflow it.
    const long long span = keyOf(d[i]) - keyOf(d[i - 1]);
    // The key lies strictly between two rows here, so span is positive. With rows {0, 0} and {108,
    // 20000}, key 50 gives 1000000 / 108 = 9259, cut toward zero.
    const long long step = static_cast<long long>(key - keyOf(d[i - 1])) * (valueOf(d[i]) - valueOf(d[i - 1])) / span;
    return Cut(valueOf(d[i - 1]) + step);
}

template <typename KeyOf, typename ValueOf>
bool Exact(const _XY* table, int key, std::int16_t& out, KeyOf keyOf, ValueOf valueOf)
{
    const int n = table[0].x;
    const _XY* d = table + 1;
    if (n < 1) {
        out = table[0].y;
        return false;
    }
    const bool ascending = keyOf(d[0]) < keyOf(d[n - 1]);
    for (int i = 0; i < n; ++i) {
        // Stops at the first row at or past the key: with keys -5, 0 and 5, key 2 answers the row
        // of 5 and returns false.
        if (ascending ? keyOf(d[i]) >= key : keyOf(d[i]) <= key) {
            out = valueOf(d[i]);
            return keyOf(d[i]) == key;
        }
    }
    out = valueOf(d[n - 1]);
    return false;
}

int X(const _XY& row) { return row.x; }
int Y(const _XY& row) { return row.y; }
std::int16_t XOut(const _XY& row) { return row.x; }
std::int16_t YOut(const _XY& row) { return row.y; }

}  // namespace

std::int16_t Turn::LookupY(const _XY* table, std::int16_t x) const
{
    return Interpolate(table, x, X, YOut);
}

std::int16_t Turn::LookupX(const _XY* table, int y) const
{
    return Interpolate(table, y, Y, XOut);
}

bool Turn::LookupExactY(const _XY* table, std::int16_t x, std::int16_t& y) const
{
    return Exact(table, x, y, X, YOut);
}

bool Turn::LookupExactX(const _XY* table, std::int16_t y, std::int16_t& x) const
{
    return Exact(table, y, x, Y, XOut);
}

int Turn::AvrMultiply(const _GAIN* gains, int level, int value) const
{
    // Other levels have no gain row, so the value passes unchanged.
    if (level < 1 || level > 3) {
        return value;
    }
    const _GAIN& gain = gains[level - 1];
    if (gain.divisor == 0) {
        return value;
    }
    // The product is formed in 64 bits before the division truncates it: 120000 * 265 / 295 gives
    // 107796.
    return static_cast<int>(static_cast<long long>(value) * gain.multiplier / gain.divisor);
}

}  // namespace v1
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
