#pragma once
#include <cstdint>

namespace veltranova {
namespace hid {

// HID unit codes the conversions recognise, as devices report them.
constexpr int UNIT_AMPERE = 0x00100001;
constexpr int UNIT_VOLT = 0x00F0D121;
constexpr int UNIT_WATT = 0x0000D121;  // also volt-ampere
constexpr int UNIT_HERTZ = 0x0000F001;

// How a unit turns raw-derived numbers into engineering units: volts,
// amperes and hertz in thousandths, watts and volt-amperes whole, other
// units after the exponent only.
struct UnitScale {
    // Reading multiplies by 10^readPower.
    int readPower;
    // Writing first divides (integer division) by this: 1000 or 1.
    int writeDivisor;
    // Then divides by 10^writePower.
    int writePower;
    // Limits (Range) are multiplied by this: 1000 or 1.
    int rangeFactor;
};

// The unit exponent of a field: its low four bits as a signed number, so
// 0x8 to 0xF stand for -8 to -1 (a kernel that already widened the exponent
// to a negative number gives the same result).
int UnitExponent(int exponent);

// The scale of a unit with the given unit exponent (as the device reports it).
UnitScale ScaleOf(int unit, int exponent);

// v x 10^power, with exact powers of ten: a negative power divides, so
// values that are whole multiples stay exact.
double ScaleByPowerOfTen(double v, int power);

// The whole part of v (toward zero) clamped into the int range; NaN gives 0.
int TruncToInt(double v);
// The whole part of v clamped into the unsigned 32-bit range; NaN gives 0.
std::uint32_t TruncToUnsigned(double v);
// The whole part of v as a 32-bit word: values from INT32_MIN to UINT32_MAX
// keep their bit pattern (so 0xFFFFFFFF stays all ones), others are clamped
// to the nearer end; NaN gives 0.
int TruncToWord(double v);

}  // namespace hid
}  // namespace veltranova
