#pragma once
// How every serial UPS family, its probe and its proxy, makes the link of a
// device. One seam for all of them: tests put a scripted or simulated link
// in here; the default is rs232::Comm::CreateComm.
#include <functional>
#include <memory>

#include "device/device.h"
#include "rs232/comm.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

using CommFactory = std::function<std::unique_ptr<rs232::Comm>(device::Device&)>;

// An empty factory restores the default. Safe from any thread; a link being
// made while the factory changes comes from the one it started with.
void SetCommFactory(CommFactory factory);

// The link of a device from the factory in place (null when none could be
// made).
std::unique_ptr<rs232::Comm> MakeComm(device::Device& device);

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
