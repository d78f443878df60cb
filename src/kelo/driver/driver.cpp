#include "kelo/driver/driver.h"

#include <atomic>
#include <utility>

#include "device/devicemanager.h"
#include "device/linux/devicemanagerimp.h"
#include "kelo/driver/service.h"
#include "kelo/driver/talk2driver.h"
#include "system/mutex.h"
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

// True while a creation holds the driver lock: a deletion then first has
// the creation's probing pass abandoned, so that it need not wait for the
// whole pass.
std::atomic<bool> g_creating{false};

}  // namespace

std::unique_ptr<Driver> Driver::CreateObject(const std::string& location) {
    // A failed enumeration still gives a driver, whose probing finds no UPS.
    static_cast<void>(DeviceManagerToInitialise().Initialize(location));
    auto driver = std::make_unique<MyDriver>();
    // The first call builds the service, whose proxy manager starts probing
    // at once; after a stop, probing starts again here.
    Service& service = Service::Instance();
    service.StartFinding();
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
    // From here requests are answered without the service; one that is being
    // carried is answered first.
    Talk2Driver::Instance().CloseService();
    Service::Instance().Stop();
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
    system::MutexGuard guard(DriverLock());
    if (PublishedDriver() != nullptr) {
        return CreateOutcome::EXISTED;
    }
    g_creating.store(true);
    std::unique_ptr<Driver> driver = Driver::CreateObject(location);
    g_creating.store(false);
    if (!driver) {
        return CreateOutcome::FAILED;
    }
    // g_driver owns the driver from now on; DeleteTheDriver takes it back.
    PublishDriver(driver.release());
    return CreateOutcome::CREATED;
}

void DeleteTheDriver() {
    if (g_creating.load()) {
        // The creation built the service before it set out to wait.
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
