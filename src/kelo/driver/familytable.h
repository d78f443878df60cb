#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "device/device.h"
#include "ups/complete/extrainfo.h"
#include "ups/complete/proxybase.h"

namespace veltranova {
namespace kelo {
namespace driver {

// Proxy factory types of the probed families; they are also the probe order.
enum : unsigned {
    PROXY_TYPE_V2EODM = 0,
    PROXY_TYPE_V2E = 1,
    PROXY_TYPE_HID = 2,
    PROXY_TYPE_V3 = 3,
};

// One UPS family as the proxy manager sees it.
//  - probe: called on a probe thread with the candidate device already open
//    for reading and writing; probes of different devices run at the same
//    time. True when the device is a UPS of this family; it may write into
//    the probe result in either case (what it wrote stays for the families
//    tried after it). It never closes the device.
//  - create: builds the family's proxy from the recognised device (kept, not
//    owned) and the probe result (copied); no device traffic. Null when the
//    proxy cannot be made.
struct Family {
    using Probe = std::function<bool(device::Device*, ups::complete::ExtraInfo&)>;
    using Create =
        std::function<std::shared_ptr<ups::complete::ProxyBase>(device::Device*, const ups::complete::ExtraInfo&)>;

    unsigned type = 0;
    Probe probe;
    Create create;
};

// The families a probe thread tries, in this order.
using FamilyTable = std::vector<Family>;

// The create function of a family whose proxy class takes
// (device::Device*, const ups::complete::ExtraInfo&).
template <class ProxyClass>
std::shared_ptr<ups::complete::ProxyBase> MakeProxy(device::Device* device, const ups::complete::ExtraInfo& info)
{
    return std::make_shared<ProxyClass>(device, info);
}

// The families the driver probes: v2eODM, v2e, HID, v3, in that order.
const FamilyTable& ProductionFamilies();

// The family factory: the proxy of the family of the given type in the table,
// made with the device and the probe result; null for a type the table does
// not list (or a family that could not make its proxy). The caller owns it.
std::shared_ptr<ups::complete::ProxyBase> CreateFamilyProxy(const FamilyTable& families, device::Device* device,
                                                            unsigned type, const ups::complete::ExtraInfo& info);

}  // namespace driver
}  // namespace kelo
}  // namespace veltranova
