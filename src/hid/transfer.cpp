/*
 * Clamps a 32-bit value into a field's range, read either as signed or as unsigned.
 */
#include "hid/transfer.h"

#include <cstdint>

namespace veltranova {
namespace hid {

int Transfer::RegularWithSigned(int v, long minimum, long maximum)
{
    if (minimum == maximum) {
        return v;
    }
    if (v < minimum) {
        return static_cast<int>(minimum);
    }
    if (v > maximum) {
        return static_cast<int>(maximum);
    }
    return v;
}

int Transfer::RegularWithUnsigned(int v, long minimum, long maximum)
{
    if (minimum == maximum) {
        return v;
    }
    // The same bits can end at opposite limits: for the range 0 to 255, -1 becomes 4294967295 here
    // and gives 255, while the signed clamp gives 0.
    const std::uint32_t value = static_cast<std::uint32_t>(v);
    if (minimum >= 0 && value < static_cast<std::uint32_t>(minimum)) {
        return static_cast<int>(minimum);
    }
    if (maximum < 0) {
        return v;
    }
    if (value > static_cast<std::uint32_t>(maximum)) {
        return static_cast<int>(maximum);
    }
    return v;
}

}  // namespace hid
}  // namespace veltranova
