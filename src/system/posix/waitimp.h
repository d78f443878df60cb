#pragma once
#include <cstdint>
#include <map>
#include <memory>

#include "system/mutex.h"
#include "system/posix/subject.h"
#include "system/synchronize.h"
#include "system/wait.h"

namespace veltranova {
namespace system {
namespace posix {

// One waited object of a WaitImp.
struct WaitContext {
    // Values of the state.
    enum { WAITING = 0, READY = 1, RETURNED = 2 };

    std::int32_t state = WAITING;
    Waitable* object = nullptr;
};

// A wait for threads and signals: each registers the wait's observer on its
// subject and notifies it when it becomes ready (a thread once, when its
// routine has returned; a signal on every Active).
//
// Lock order: a waited object's subject (and a signal's mutex) comes before
// the state lock; the state lock is released before the wait's own signal is
// activated, and no waited object's lock is taken while it is held.
class WaitImp : public WaitBase {
public:
    WaitImp();
    // Unregisters from every waited object; the objects stay the caller's.
    ~WaitImp() override;
    WaitImp(const WaitImp&) = delete;
    WaitImp& operator=(const WaitImp&) = delete;

    std::intptr_t ForOne(std::uint32_t milliseconds) override;
    std::intptr_t ForAll(std::uint32_t milliseconds) override;
    // Adding an object that is already held changes nothing.
    bool Add(Waitable* object) override;
    bool Remove(Waitable* object) override;

private:
    class ObserverImp : public Observer {
    public:
        explicit ObserverImp(WaitImp& wait) : m_wait(wait) {}
        void Notify(Subject* subject) override { m_wait.Notify(subject); }

    private:
        WaitImp& m_wait;
    };

    static Subject* SubjectOf(Waitable* object);
    void Notify(Subject* subject);
    // The first ready entry in map order, marked returned (a thread joined
    // first), or FAILED when none is ready.
    std::intptr_t ActiveWaitable();

    ObserverImp m_observer{*this};
    std::unique_ptr<Synchronize> m_signal;
    std::map<Subject*, WaitContext> m_entries;
    std::unique_ptr<Mutex> m_callLock;
    std::unique_ptr<Mutex> m_stateLock;
};

}  // namespace posix
}  // namespace system
}  // namespace veltranova
