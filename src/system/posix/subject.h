#pragma once
#include <mutex>
#include <set>

#include "system/waitable.h"

namespace veltranova {
namespace system {
namespace posix {

class Subject;

// Something a subject tells when the object behind it becomes ready.
class Observer {
public:
    virtual ~Observer() = default;
    virtual void Notify(Subject* subject) = 0;
};

// What a multi-object wait registers its observer on.
class Subject {
public:
    virtual ~Subject() = default;
    virtual void RegisterObject(Observer* observer) = 0;
    virtual void UnregisterObject(Observer* observer) = 0;
};

// A set of observers without duplicates, ordered by address. Registering,
// unregistering and the notification walk exclude one another, so an observer
// that has been unregistered is never called again once UnregisterObject
// has returned.
class SubjectBase : public Subject {
public:
    SubjectBase() = default;
    SubjectBase(const SubjectBase&) = delete;
    SubjectBase& operator=(const SubjectBase&) = delete;

    // Registering an observer twice keeps one entry.
    void RegisterObject(Observer* observer) override;
    void UnregisterObject(Observer* observer) override;

    // Calls Notify(this) of every registered observer in the set's order, on
    // the calling thread.
    void NotifyObservers();

private:
    std::mutex m_lock;
    std::set<Observer*> m_observers;
};

// The observable part of a waitable object of this system: the subject it
// notifies when it becomes ready.
class WaitInternalBase : public WaitInternal {
public:
    SubjectBase& GetSubject() { return m_subject; }

private:
    SubjectBase m_subject;
};

}  // namespace posix
}  // namespace system
}  // namespace veltranova
