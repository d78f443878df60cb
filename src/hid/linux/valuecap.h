#pragma once
#include <map>
#include <vector>

#include "hid/linux/hiddevio.h"
#include "hid/usage.h"

namespace veltranova {
namespace hid {
namespace linux {

// What discovery learned of one usage of one field: the usage path
// (application, physical and, when not 0, logical collection usage, then the
// usage code), the usage reference the kernel answered, the field
// information and the operator's collection map.
struct value_cap {
    std::vector<Usage> path;
    hiddev_usage_ref usageRef;
    hiddev_field_info fieldInfo;
    const std::map<Usage, int>* collections;
};

}  // namespace linux
}  // namespace hid
}  // namespace veltranova
