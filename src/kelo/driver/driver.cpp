#include "kelo/driver/driver.h"

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

#include "device/devicemanager.h"
#include "device/linux/devicemanagerimp.h"
#include "kelo/driver/service.h"
#include "kelo/driver/talk2driver.h"
#include "system/mutex.h"
#include "system/stopflag.h"
#include "system/system.h"

veltranova::kelo::driver::Driver* g_driver = nullptr;

namespace veltranova {
namespace kelo {
namespace driver {

namespace {

// Serialises the creations and deletions of the driver, and so every write
// of g_driver.
system::Mutex& DriverLock() {
    static const std::unique_ptr<system::Mutex> lock = system::System::Instance().CreateMutexLight();
    return *lock;
}

std::atomic<device::linux::DeviceManagerImp*> g_deviceManager{nullptr};

device::linux::DeviceManagerImp& DeviceManagerToInitialise() {
    if (device::linux::DeviceManagerImp* chosen = g_deviceManager.load()) {
        return *chosen;
    }
    // The process-wide manager is the Linux implementation.
    return static_cast<device::linux::DeviceManagerImp&>(device::DeviceManager::Instance());
}

// g_driver is also read without the lock (IsDriverCreated), so it is written
// and read atomically.
void PublishDriver(Driver* driver) { __atomic_store_n(&g_driver, driver, __ATOMIC_RELEASE); }

Driver* PublishedDriver() { return __atomic_load_n(&g_driver, __ATOMIC_ACQUIRE); }

// The starts under way, each with a stop flag of its own, from their first
// step (before they wait for the driver lock) until they return. A deletion
// raises them all before it waits for the driver lock, so a stop that comes
// after a start was called is never lost: the start makes no driver, or
// ends its probing pass between two exchanges and the deletion that waits
// for the lock deletes what it made.
system::Mutex& StartsLock() {
    static const std::unique_ptr<system::Mutex> lock = system::System::Instance().CreateMutexLight();
    return *lock;
}

std::vector<system::StopFlag*>& Starts() {
    static std::vector<system::StopFlag*> starts;
    return starts;
}

class PendingStart {
public:
    PendingStart() {
        system::MutexGuard guard(StartsLock());
        Starts().push_back(&m_calledOff);
    }
    ~PendingStart() {
        system::MutexGuard guard(StartsLock());
        std::vector<system::StopFlag*>& starts = Starts();
        starts.erase(std::find(starts.begin(), starts.end(), &m_calledOff));
    }
    PendingStart(const PendingStart&) = delete;
    PendingStart& operator=(const PendingStart&) = delete;

    system::StopFlag& CalledOff() { return m_calledOff; }

private:
    system::StopFlag m_calledOff;
};

void CallOffStarts() {
    system::MutexGuard guard(StartsLock());
    for (system::StopFlag* calledOff : Starts()) {
        calledOff->Set();
    }
}

// The creating thread, once its probing pass has begun: whether a stop has
// called this start off. Read under the starts' lock: a deletion that calls
// it off after this read finds the service built and abandons the pass
// itself.
bool CalledOffSinceThePassBegan() {
    system::MutexGuard guard(StartsLock());
    return system::StopRequested();
}

}  // namespace

std::unique_ptr<Driver> Driver::CreateObject(const std::string& location) {
    // A failed enumeration still gives a driver, whose probing finds no UPS.
    static_cast<void>(DeviceManagerToInitialise().Initialize(location));
    // A stop that came meanwhile (the start's flag is bound to this thread)
    // waits for the driver lock: nothing is built for it to delete.
    if (system::StopRequested()) {
        return nullptr;
    }
    auto driver = std::make_unique<MyDriver>();
    // The first call builds the service, whose proxy manager starts probing
    // at once; after a stop, probing starts again here, which lowers a stop
    // that the proxy manager was given since the enumeration began.
    Service& service = Service::Instance();
    service.StartFinding();
    if (CalledOffSinceThePassBegan()) {
        service.AbandonFinding();
    }
    if (!driver->Start()) {
        // Without the service thread no request would be answered. End the
        // probing again and run the queue to its stop event here, so that the
        // next driver's loop does not take that event for its own.
        service.Stop();
        service.Run();
        return nullptr;
    }
    service.WaitProxyEnumFinished();
    return driver;
}

void Driver::DeleteObject(Driver* driver) { std::unique_ptr<Driver> deleted(driver); }

void Driver::SetDeviceManager(device::linux::DeviceManagerImp* manager) { g_deviceManager.store(manager); }

MyThread::MyThread() : system::ThreadAdaptor(false) {}

MyThread::~MyThread() = default;

bool MyThread::Start() { return StartThread(); }

bool MyThread::Join() { return JoinThread(); }

int MyThread::OnRun() {
    Service::Instance().Run();
    return 0;
}

MyDriver::MyDriver() = default;

MyDriver::~MyDriver() {
    if (!m_running) {
        return;
    }
    Service& service = Service::Instance();
    // The stop is raised first, without waiting: the work in flight begins
    // no further exchange, so a request being carried is answered after its
    // exchange in flight. From then on requests are answered without the
    // service.
    service.AbandonFinding();
    Talk2Driver::Instance().CloseService();
    service.Stop();
    m_thread.Join();
}

bool MyDriver::Start() {
    m_running = m_thread.Start();
    if (m_running) {
        Talk2Driver::Instance().OpenService();
    }
    return m_running;
}

CreateOutcome CreateTheDriver(const std::string& location) {
    PendingStart pending;
    system::MutexGuard guard(DriverLock());
    if (PublishedDriver() != nullptr) {
        return CreateOutcome::EXISTED;
    }
    // Called off before the lock: the stop has gone through it or waits for
    // it, and has nothing to delete.
    if (pending.CalledOff().IsSet()) {
        return CreateOutcome::FAILED;
    }
    // Bound for the whole creation: an enumeration that asks for the stop
    // ends early, and the creation checks it after each step.
    const system::StopScope bound(pending.CalledOff());
    std::unique_ptr<Driver> driver = Driver::CreateObject(location);
    if (!driver) {
        return CreateOutcome::FAILED;
    }
    // g_driver owns the driver from now on; DeleteTheDriver takes it back.
    PublishDriver(driver.release());
    return CreateOutcome::CREATED;
}

void DeleteTheDriver() {
    // Before the lock, which a start holds for its whole probing pass: every
    // start called so far makes nothing more, and the pass under way ends
    // between two exchanges. The service is never built here.
    CallOffStarts();
    if (Service::Exists()) {
        Service::Instance().AbandonFinding();
    }
    system::MutexGuard guard(DriverLock());
    Driver::DeleteObject(PublishedDriver());
    PublishDriver(nullptr);
}

}  // namespace driver
}  // namespace kelo
}  // namespace veltranova

int CreateDriver(const std::string& location) {
    using veltranova::kelo::driver::CreateOutcome;
    try {
        return veltranova::kelo::driver::CreateTheDriver(location) == CreateOutcome::CREATED ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

bool DestroyDriver() {
    try {
        veltranova::kelo::driver::DeleteTheDriver();
    } catch (...) {
    }
    return true;
}

bool IsDriverCreated() { return veltranova::kelo::driver::PublishedDriver() != nullptr; }
