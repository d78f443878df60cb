#pragma once
#include <memory>
#include <set>

namespace veltranova {
namespace utility {

class Subject;

// Told by a subject it is registered with; observers are not owned by the
// subject, so they are never deleted through this interface.
class Observer {
public:
    virtual void operator()(Subject& subject) = 0;

protected:
    ~Observer() = default;
};

// A set of observers that can be told at once.
class Subject {
public:
    // True when the observer was not registered yet.
    virtual bool Register(Observer& observer) = 0;
    // True when the observer was registered.
    virtual bool Unregister(Observer& observer) = 0;
    // Calls every registered observer once.
    virtual void Broadcast() = 0;
    // Calls every registered observer once except the excluded one.
    virtual void Broadcast(Observer& excluded) = 0;
    virtual ~Subject() = default;
};

// Holds its observers without duplicates and calls them in address order.
class SubjectImp : public Subject {
public:
    bool Register(Observer& observer) override;
    bool Unregister(Observer& observer) override;
    // An observer may register or unregister observers while it is called;
    // the call goes to the observers registered when the broadcast began.
    void Broadcast() override;
    void Broadcast(Observer& excluded) override;

private:
    void Notify(const Observer* excluded);

    std::set<Observer*> m_observers;
};

// A subject that forwards every operation to a SubjectImp it owns; the
// observers are called with that SubjectImp.
class SubjectAdaptor : public Subject {
public:
    SubjectAdaptor();
    ~SubjectAdaptor() override;
    SubjectAdaptor(const SubjectAdaptor&) = delete;
    SubjectAdaptor& operator=(const SubjectAdaptor&) = delete;

    bool Register(Observer& observer) override;
    bool Unregister(Observer& observer) override;
    void Broadcast() override;
    void Broadcast(Observer& excluded) override;

private:
    std::unique_ptr<SubjectImp> m_imp;
};

}  // namespace utility
}  // namespace veltranova
