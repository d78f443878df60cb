#pragma once
// The table lookups through which every v1 model turns raw bytes into values
// and back. A table is an array of rows; row 0 holds the number n of data
// rows in x (its y is free for the table's own use), rows 1..n follow.
// Measurements use the interpolating lookups, EEPROM settings the exact
// ones, which never give a value between two rows. Every comparison is
// signed, every division truncates toward zero, and every result is cut to
// 16 bits (an interpolation sum wraps modulo 65536).
#include <cstdint>

namespace veltranova {
namespace ups {
namespace protocol {
namespace v1 {

struct _XY {
    std::int16_t x;
    std::int16_t y;
};

// A gain table: three rows, for AVR levels 1 to 3, no count row.
struct _GAIN {
    std::int16_t multiplier;
    std::int16_t divisor;
};

class Turn {
public:
    // y for x, clamped to the first and last rows and interpolated between
    // them; the x column must ascend.
    std::int16_t LookupY(const _XY* table, std::int16_t x) const;
    // x for y, the same walk keyed on the y column.
    std::int16_t LookupX(const _XY* table, int y) const;
    // The y of the first row at or beyond x in the table's direction (the
    // last row's past the end); true when that row's x equals x.
    bool LookupExactY(const _XY* table, std::int16_t x, std::int16_t& y) const;
    // The same with the columns swapped.
    bool LookupExactX(const _XY* table, std::int16_t y, std::int16_t& x) const;
    // value × multiplier / divisor of the level's row; level 0 gives value.
    int AvrMultiply(const _GAIN* gains, int level, int value) const;
};

}  // namespace v1
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
