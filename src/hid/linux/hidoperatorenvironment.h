#pragma once
#include <cstdint>

namespace veltranova {
namespace device {
class DeviceManager;
}
namespace system {
class Information;
}
namespace hid {
namespace linux {

class TempoClock;

// What an operator takes from its surroundings. Null members stand for the
// process-wide objects; the periods are milliseconds.
struct HidOperatorEnvironment {
    // Receives the operator's removal notice; null: DeviceManager::Instance().
    device::DeviceManager* deviceManager = nullptr;
    // The kernel release that decides the workarounds; null:
    // System::Instance().GetInformation().
    system::Information* information = nullptr;
    // The time of day and pause of the burst tempo; null: TempoClock::System().
    TempoClock* clock = nullptr;
    // The polling tick.
    std::uint32_t tickMilliseconds = 1000;
    // The pause before a failed request of a cycle is tried again.
    std::uint32_t retryPauseMilliseconds = 1000;
};

}  // namespace linux
}  // namespace hid
}  // namespace veltranova
