#pragma once
#include <memory>

#include "kelo/driver/conversebacker.h"
#include "kelo/driver/transaction.h"

namespace veltranova {
namespace device {
class Device;
}

namespace ups {
namespace complete {

// States of a proxy, as State() returns them. A request to a proxy that is
// not running is answered with its state as the transaction result; 2 is
// never a proxy state (as a result it means that no proxy has the id).
enum : int {
    PROXY_RUNNING = 0,
    PROXY_STARTING = 1,
    PROXY_STOPPED = 3,
};

// What the proxy manager and the service see of a UPS proxy.
class Proxy {
public:
    virtual ~Proxy() = default;
    // The state word (PROXY_*); any thread.
    virtual int State() const = 0;
    // Takes the transaction over; it comes back exactly once through the
    // converse backer.
    virtual bool ReceiveConverse(std::unique_ptr<kelo::driver::Transaction> transaction) = 0;
    // Where finished transactions go (not owned); set before Start.
    virtual void SetConverseBacker(kelo::driver::ConverseBacker* backer) = 0;
    // The device has gone; families act only when it is their own.
    virtual void OnNotifyDeviceRemoved(device::Device* device) = 0;
    // Starts the proxy thread once.
    virtual int Start() = 0;
    // Returns once the family's start-up reading has returned.
    virtual void WaitReady() = 0;
};

}  // namespace complete
}  // namespace ups
}  // namespace veltranova
