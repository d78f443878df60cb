#pragma once
#include "hid/usagearrayvalue.h"

namespace veltranova {
namespace hid {

// One value of a report, read and written in engineering units (volts,
// amperes and hertz in thousandths, watts and volt-amperes whole, other
// units after the exponent only). Writing marks the value to be sent to the
// device at the next read-write cycle of its operator.
class UsageValue {
public:
    UsageValue() = default;
    virtual ~UsageValue() = default;
    UsageValue(const UsageValue&) = delete;
    UsageValue& operator=(const UsageValue&) = delete;

    virtual UsageValue& operator=(bool value) = 0;
    virtual UsageValue& operator=(int value) = 0;
    virtual UsageValue& operator=(unsigned int value) = 0;
    // An element of an array value.
    virtual UsageArrayValueEntry operator[](int index) = 0;
    virtual operator bool() const = 0;
    virtual operator int() const = 0;
    virtual operator unsigned int() const = 0;
};

}  // namespace hid
}  // namespace veltranova
