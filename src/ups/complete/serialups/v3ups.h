#pragma once
// The proxy of a UPS that speaks the v3 packet protocol over a serial or
// USB-to-serial link.
#include "ups/complete/extrainfo.h"
#include "ups/complete/proxybase.h"

namespace veltranova {
namespace device {
class Device;
}
namespace ups {
namespace complete {
namespace serialups {

class V3Ups : public ProxyBase {
public:
    // True when the device answers the v3 identification; the probe result
    // then holds the check method the UPS answered with, the port name, the
    // link's write expiry and the identity texts the UPS lists. Its own
    // link, released on every way out.
    static bool Probe(device::Device* device, ExtraInfo& info);
};

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
