#pragma once
#include <cstddef>
#include <memory>
#include <string>

#include "system/threadadaptor.h"

namespace veltranova {
namespace device {
namespace linux {
class DeviceManagerImp;
}
}  // namespace device

namespace kelo {
namespace driver {

// The handle of the running driver: while it exists the service thread runs
// the service's loop and the proxy manager probes and serves.
class Driver {
public:
    virtual ~Driver() = default;

    // Initialises the device manager with the connect location (a device's
    // connect location, or empty for any device), starts the service thread
    // and returns after the first probing pass has registered a proxy or
    // ended without one. Null only when the service thread could not be
    // started or the channel does not receive. Callers serialise creation
    // and deletion (the entry points take their turns in the order they
    // were called).
    static std::unique_ptr<Driver> CreateObject(const std::string& location);
    // Deletes the driver (possibly null): the service stops the proxy
    // manager and its loop, and the service thread is joined.
    static void DeleteObject(Driver* driver);

    // The device manager that creation initialises: the process-wide one
    // when null (the default). Tests point it at a manager with scan
    // folders of their own, so no real device is touched. Set while no
    // driver exists.
    static void SetDeviceManager(device::linux::DeviceManagerImp* manager);

protected:
    Driver() = default;
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;
};

// The service thread: runs the service's loop until its stop event.
class MyThread : public system::ThreadAdaptor {
public:
    MyThread();
    ~MyThread() override;

    // Starts the thread unless it runs already; true when it runs.
    bool Start();
    // Waits without limit for the thread to end.
    bool Join();

private:
    int OnRun() override;
};

class MyDriver : public Driver {
public:
    MyDriver();
    // Stops the service and joins the service thread when it was started.
    ~MyDriver() override;

    // Makes sure both sides of the channel receive, then starts the service
    // thread; true when it runs.
    bool Start();

private:
    MyThread m_thread;
    bool m_running = false;
};

// The steps the entry points share. Each takes effect in the order it was
// called: it joins the entry points' queue at once and runs when every start
// and stop called before it has finished, so creations and deletions never
// overlap. The queue is never destroyed: calls made while the process exits
// are served too.
enum class CreateOutcome { CREATED, EXISTED, FAILED };
// Creates the driver unless one exists. A start that a stop called after it
// calls off (before or during its probing pass) still makes its driver,
// without probing or ending the pass between two exchanges, and that stop
// deletes it.
CreateOutcome CreateTheDriver(const std::string& location);
// Deletes the driver when one exists. First, as it joins, calls off every
// start called before it and raises the stop of the probing pass of a start
// that is running, so that it waits for one exchange at most.
void DeleteTheDriver();

// For tests: how many starts and stops are queued, the running one
// included. Answers at once: a call joining the queue waits on nothing
// while it holds the queue's lock.
std::size_t QueuedEntryCalls();

}  // namespace driver
}  // namespace kelo
}  // namespace veltranova

// The native entry points, outside the project's namespace.

// The one driver; null while none exists. Written only by the entry point whose turn it is.
extern veltranova::kelo::driver::Driver* g_driver;

// 1 when it created the driver for the connect location; 0 when a driver
// exists already (it is left alone) or creation failed.
int CreateDriver(const std::string& location);
// Deletes the driver when one exists; always true.
bool DestroyDriver();
// Whether a driver exists.
bool IsDriverCreated();
