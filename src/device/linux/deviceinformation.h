#pragma once
#include <cstdint>

namespace veltranova {
namespace device {
namespace linux {

// The record an enumerator hands to its callback, one per device found.
struct DEVICE_INFORMATION {
    std::int32_t type = 0;
    char name[256] = {};
    char dir[256] = {};
    char location[256] = {};
    std::uint32_t inMaxPacket = 0;   // wMaxPacketSize of a bridge's interrupt IN endpoint
    std::uint32_t outMaxPacket = 0;  // wMaxPacketSize of a bridge's interrupt OUT endpoint
};

// Receives the records of an enumeration; answers whether to go on.
class EnumerateCallback {
public:
    virtual ~EnumerateCallback() = default;
    virtual bool operator()(const DEVICE_INFORMATION& information) = 0;
};

}  // namespace linux
}  // namespace device
}  // namespace veltranova
