#pragma once

namespace veltranova {
namespace hid {
namespace linux {

// The first, second and third number of a dotted kernel release.
struct kernel_version {
    unsigned first;
    unsigned second;
    unsigned third;
};

}  // namespace linux
}  // namespace hid
}  // namespace veltranova
