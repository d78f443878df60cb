#pragma once
#include <string>

namespace veltranova {
namespace device {
namespace linux {

// One device node found by a scan: the scanned folder and the entry's name.
struct Dev {
    std::string directory;
    std::string name;
};

}  // namespace linux
}  // namespace device
}  // namespace veltranova
