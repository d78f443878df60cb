#include "kelo/driver/driver.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

#include "device/devicemanager.h"
#include "device/linux/devicemanagerimp.h"
#include "kelo/driver/service.h"
#include "kelo/driver/talk2driver.h"
#include "system/lifelong.h"
#include "system/stopflag.h"
#include "system/system.h"

veltranova::kelo::driver::Driver* g_driver = nullptr;

namespace veltranova {
namespace kelo {
namespace driver {

namespace {

std::atomic<device::linux::DeviceManagerImp*> g_deviceManager{nullptr};

device::linux::DeviceManagerImp& DeviceManagerToInitialise() {
    if (device::linux::DeviceManagerImp* chosen = g_deviceManager.load()) {
        return *chosen;
    }
    // The process-wide manager is the Linux implementation.
    return static_cast<device::linux::DeviceManagerImp&>(device::DeviceManager::Instance());
}

// g_driver is also read outside the entry points' turns (IsDriverCreated),
// so it is written and read atomically.
void PublishDriver(Driver* driver) { __atomic_store_n(&g_driver, driver, __ATOMIC_RELEASE); }

Driver* PublishedDriver() { return __atomic_load_n(&g_driver, __ATOMIC_ACQUIRE); }

// The entry points' turns. Every start and stop joins one queue when it is
// called and does its work only at the front, once every call before it has
// finished, so the calls take effect in the order they were made, from
// however many threads: a start never runs ahead of a stop called before it
// (and so never lowers that stop's raised stop), and creations and deletions
// never overlap. A stop, as it joins, calls off every start queued ahead of
// it and, when a start is at the front, raises the stop of its probing pass,
// so that it waits for one exchange at most.
enum class EntryKind { START, STOP };

class EntryTurn;

// The queue and its lock. Built in static storage and never destroyed: a
// start or stop made while the process exits (from an exit handler, or a
// thread still inside an entry point) is served after the static
// destructors have run. The turns are linked through themselves, so joining
// and leaving allocate nothing: a stop always gets its turn.
struct EntryQueue {
    std::mutex lock;
    std::condition_variable frontChanged;
    // Under lock, in the order the calls joined; the front one runs.
    EntryTurn* front = nullptr;
    EntryTurn* back = nullptr;
    std::size_t count = 0;
};

EntryQueue& TheEntryQueue() {
    static system::Lifelong<EntryQueue> queue;
    return *queue;
}

// Holds the calling entry point's turn from its call until it returns.
class EntryTurn {
public:
    explicit EntryTurn(EntryKind kind)
        : m_kind(kind), m_calledOff(kind == EntryKind::START ? std::make_unique<system::StopFlag>() : nullptr),
          m_place(*this) {
        // A start at the front may be in its probing pass, past its check
        // of the flag: that pass is stopped here, once this call has joined
        // and outside the queue's lock, since stopping it waits for the
        // proxy manager's run lock. No other pass needs it: a stop at the
        // front stops the pass itself, and the starts behind the front are
        // called off as this call joins, before they probe.
        if (m_place.StartAtFront() && Service::Exists()) {
            Service::Instance().AbandonFinding();
        }
        EntryQueue& queue = TheEntryQueue();
        std::unique_lock<std::mutex> hold(queue.lock);
        queue.frontChanged.wait(hold, [this, &queue] { return queue.front == this; });
    }
    EntryTurn(const EntryTurn&) = delete;
    EntryTurn& operator=(const EntryTurn&) = delete;

    // Raised by a later stop: the start makes its driver without probing,
    // and that stop deletes it. Starts only.
    system::StopFlag& CalledOff() { return *m_calledOff; }

private:
    // The turn's place in the queue, from its joining until the turn ends:
    // a member, so that it is left also when the turn's constructor is left
    // by an exception, and no turn stays queued.
    class Place {
    public:
        // Joins at the back. A stop, as it joins, calls off every start
        // queued ahead of it and learns whether a start is at the front.
        explicit Place(EntryTurn& turn) : m_turn(turn) {
            EntryQueue& queue = TheEntryQueue();
            const std::lock_guard<std::mutex> hold(queue.lock);
            if (turn.m_kind == EntryKind::STOP) {
                for (EntryTurn* earlier = queue.front; earlier != nullptr; earlier = earlier->m_next) {
                    if (earlier->m_kind == EntryKind::START) {
                        earlier->m_calledOff->Set();
                    }
                }
                m_startAtFront = queue.front != nullptr && queue.front->m_kind == EntryKind::START;
            }
            turn.m_previous = queue.back;
            (queue.back != nullptr ? queue.back->m_next : queue.front) = &turn;
            queue.back = &turn;
            ++queue.count;
        }
        // Leaves the queue, from the front once the turn has run, from
        // wherever it is when its constructor failed.
        ~Place() {
            EntryQueue& queue = TheEntryQueue();
            const std::lock_guard<std::mutex> hold(queue.lock);
            (m_turn.m_previous != nullptr ? m_turn.m_previous->m_next : queue.front) = m_turn.m_next;
            (m_turn.m_next != nullptr ? m_turn.m_next->m_previous : queue.back) = m_turn.m_previous;
            --queue.count;
            queue.frontChanged.notify_all();
        }
        Place(const Place&) = delete;
        Place& operator=(const Place&) = delete;

        bool StartAtFront() const { return m_startAtFront; }

    private:
        EntryTurn& m_turn;
        bool m_startAtFront = false;
    };

    const EntryKind m_kind;
    // A start's flag; a stop has none, so that it allocates nothing.
    const std::unique_ptr<system::StopFlag> m_calledOff;
    // The neighbours in the queue, under its lock.
    EntryTurn* m_previous = nullptr;
    EntryTurn* m_next = nullptr;
    // Last: the turn joins once the rest of it is made.
    Place m_place;
};

// The creating thread: whether a later stop has called this start off (its
// flag is bound to the creating thread). Read under the queue's lock, where
// a stop raises the flag: a stop that calls this start off after the read
// finds it at the front and abandons its pass, begun before the read,
// itself.
bool CalledOff() {
    const std::lock_guard<std::mutex> hold(TheEntryQueue().lock);
    return system::StopRequested();
}

}  // namespace

std::unique_ptr<Driver> Driver::CreateObject(const std::string& location) {
    // A failed enumeration still gives a driver, whose probing finds no UPS.
    static_cast<void>(DeviceManagerToInitialise().Initialize(location));
    auto driver = std::make_unique<MyDriver>();
    // The first call builds the service, whose proxy manager starts probing
    // at once; after a stop, probing starts again here, which lowers a stop
    // that the proxy manager was given since this start was called. A start
    // called off before that does not probe again, and one called off by the
    // check after it abandons the pass at once: its driver is made all the
    // same, and the stop that called it off deletes it.
    Service& service = Service::Instance();
    if (!CalledOff()) {
        service.StartFinding();
    }
    if (CalledOff()) {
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
    // Without both sides of the channel receiving no request is answered. A
    // side whose receive thread could not be made is tried again here, at
    // every creation, so a failed one does not lose the channel for good.
    // The service's queue is made ready here too, so that the service thread
    // only runs it and cannot fail before it answers.
    try {
        Service& service = Service::Instance();
        if (!service.Listen() || !Talk2Driver::Instance().Listen() || !service.Prepare()) {
            return false;
        }
        m_running = m_thread.Start();
    } catch (...) {
        return false;
    }
    if (m_running) {
        Talk2Driver::Instance().OpenService();
    }
    return m_running;
}

CreateOutcome CreateTheDriver(const std::string& location) {
    EntryTurn turn(EntryKind::START);
    if (PublishedDriver() != nullptr) {
        return CreateOutcome::EXISTED;
    }
    // Bound to this thread for the whole creation, where the creation's
    // checks read it (an enumeration that asked for the stop would end early
    // too: the tests' does, the production one does not ask).
    const system::StopScope bound(turn.CalledOff());
    std::unique_ptr<Driver> driver = Driver::CreateObject(location);
    if (!driver) {
        return CreateOutcome::FAILED;
    }
    // g_driver owns the driver from now on; DeleteTheDriver takes it back.
    PublishDriver(driver.release());
    return CreateOutcome::CREATED;
}

void DeleteTheDriver() {
    EntryTurn turn(EntryKind::STOP);
    Driver::DeleteObject(PublishedDriver());
    PublishDriver(nullptr);
}

std::size_t QueuedEntryCalls() {
    EntryQueue& queue = TheEntryQueue();
    const std::lock_guard<std::mutex> hold(queue.lock);
    return queue.count;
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
