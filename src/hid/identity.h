#pragma once

namespace veltranova {
namespace hid {

// The vendor, product and version of a HID device. In a wanted identity, -1
// in a field matches any value.
struct Identity {
    int vendor = -1;
    int product = -1;
    int version = -1;
};

}  // namespace hid
}  // namespace veltranova
