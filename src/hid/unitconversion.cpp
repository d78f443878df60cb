/*
 * Supplies the arithmetic between raw device numbers and engineering units. ScaleOf picks the
 * powers and factors for a unit, ScaleByPowerOfTen applies a power, and the Trunc functions bring
 * the result back to 32 bits.
 */
#include "hid/unitconversion.h"

#include <climits>
#include <cmath>

namespace veltranova {
namespace hid {

namespace {

// 10^power for power >= 0, exact up to 10^22.
double PowerOfTen(int power)
{
    double result = 1.0;
    for (int i = 0; i < power; ++i) {
        result *= 10.0;
    }
    return result;
}

}  // namespace

int UnitExponent(int exponent)
{
    const int nibble = exponent & 0xF;
    return nibble >= 8 ? nibble - 16 : nibble;
}

UnitScale ScaleOf(int unit, int exponent)
{
    const int e = UnitExponent(exponent);
    switch (unit) {
    case UNIT_AMPERE:
        return {e + 2 + 3, 1000, e + 2, 1000};
    case UNIT_VOLT:
        // With exponent 7, readPower is 3 and writePower 0: raw 230 reads as 230000 thousandths,
        // and writing divides 230000 by 1000 and then by 1, giving 230 again.
        return {e - 7 + 3, 1000, e - 7, 1000};
    case UNIT_WATT:
        return {e - 7, 1, e - 7, 1};
    case UNIT_HERTZ:
        return {e + 3, 1000, e, 1000};
    default:
        return {e, 1, e, 1};
    }
}

double ScaleByPowerOfTen(double v, int power)
{
    return power >= 0 ? v * PowerOfTen(power) : v / PowerOfTen(-power);
}

int TruncToInt(double v)
{
    if (std::isnan(v)) {
        return 0;
    }
    const double whole = std::trunc(v);
    // The limits are tested before the cast, since converting a double outside the int range is
    // undefined.
    if (whole <= static_cast<double>(INT_MIN)) {
        return INT_MIN;
    }
    if (whole >= static_cast<double>(INT_MAX)) {
        return INT_MAX;
    }
    return static_cast<int>(whole);
}

std::uint32_t TruncToUnsigned(double v)
{
    if (std::isnan(v)) {
        return 0;
    }
    const double whole = std::trunc(v);
    if (whole <= 0.0) {
        return 0;
    }
    if (whole >= static_cast<double>(UINT32_MAX)) {
        return UINT32_MAX;
    }
    return static_cast<std::uint32_t>(whole);
}

int TruncToWord(double v)
{
    if (std::isnan(v)) {
        return 0;
    }
    const double whole = std::trunc(v);
    // The sign picks the range: 4294967295.0 goes the unsigned way and comes out as -1, all bits
    // set, where TruncToInt would stop at 2147483647.
    if (whole < 0.0) {
        return TruncToInt(whole);
    }
    return static_cast<int>(TruncToUnsigned(whole));
}

}  // namespace hid
}  // namespace veltranova
