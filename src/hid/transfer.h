#pragma once

namespace veltranova {
namespace hid {

// The clamps of the value conversions. A range whose minimum equals its
// maximum leaves every value as it is.
class Transfer {
public:
    // v into [minimum, maximum], compared as signed numbers.
    static int RegularWithSigned(int v, long minimum, long maximum);
    // v into [minimum, maximum], compared as unsigned 32-bit numbers; a
    // negative minimum is no lower bound and a negative maximum no bound at
    // all.
    static int RegularWithUnsigned(int v, long minimum, long maximum);
};

}  // namespace hid
}  // namespace veltranova
