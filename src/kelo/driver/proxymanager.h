#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kelo/driver/conversebacker.h"
#include "ups/complete/proxybase.h"

namespace veltranova {
namespace kelo {
namespace driver {

// What the service and the driver's creation use of the proxy manager, which
// finds the UPS and owns its one proxy. The probing thread and the family
// factory live in the implementation.
class ProxyManager {
public:
    virtual ~ProxyManager() = default;

    // Waits without limit until the current run's first pass has registered a
    // proxy or ended without one.
    virtual bool WaitFindingFinish() = 0;
    // Starts the probing thread again after a Stop (a new driver): clears the
    // first-pass signal first. Does nothing while the thread runs.
    virtual void StartFinding() = 0;
    // The registered proxy when its id matches, else null. The proxy stays
    // valid for as long as the caller holds the pointer, even when the
    // probing thread removes it meanwhile.
    virtual std::shared_ptr<ups::complete::ProxyBase> FindProxy(std::uint32_t id) const = 0;
    // The registered proxies' ids with the device manager's current connect
    // location (statement 137), read under the proxy list's lock.
    virtual std::vector<std::pair<std::uint32_t, std::string>> ListProxies() const = 0;
    virtual bool GetDeviceReconnecting() const = 0;
    virtual std::string GetConnectLocation() const = 0;
    // Stops the registered proxy and ends the probing thread, in every phase
    // of a pass; returns once the thread has ended.
    virtual bool Stop() = 0;
    // Any thread, ahead of a Stop that must wait for something else first:
    // raises the stop everywhere without waiting for anything. The probes
    // of the pass under way and the registered or starting proxy begin no
    // further exchange, the pass registers no proxy and the probing thread
    // ends after it. Undone by StartFinding.
    virtual void AbandonFinding() {}
};

}  // namespace driver
}  // namespace kelo
}  // namespace veltranova
