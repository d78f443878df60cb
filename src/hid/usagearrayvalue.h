#pragma once
#include <cstdint>

#include "utility/autobuffer.h"

namespace veltranova {
namespace hid {

class UsageValue;

// The elements of an array value: report count elements of bit size bits
// each, packed from the lowest bit of the first byte upwards as in a HID
// report.
class UsageArrayValue : public utility::SizedAutoBuffer {
public:
    // A zeroed buffer of ceil(bitSize x count / 8) bytes; empty when either
    // is not positive or the size exceeds what a buffer holds.
    UsageArrayValue(UsageValue* owner, int bitSize, int count);

    UsageValue* Owner() const { return m_owner; }
    int BitSize() const { return m_bitSize; }
    // The number of whole elements the buffer holds.
    int Count() const;

    // Element index, 0 for an index outside the array. Elements of up to 32
    // bits are read as unsigned numbers.
    int Get(int index) const;
    // Stores the low bit size bits of value as element index; an index
    // outside the array changes nothing.
    void Set(int index, int value);

private:
    UsageValue* m_owner;
    int m_bitSize;
};

// One element of an array value.
struct UsageArrayValueEntry {
    UsageArrayValue* array;
    int index;

    // The element, 0 without an array.
    operator int() const { return array != nullptr ? array->Get(index) : 0; }
    // Stores the element; without an array nothing is stored.
    UsageArrayValueEntry& operator=(int value)
    {
        if (array != nullptr) {
            array->Set(index, value);
        }
        return *this;
    }
};

}  // namespace hid
}  // namespace veltranova
