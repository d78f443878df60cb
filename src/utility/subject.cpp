#include "utility/subject.h"

#include <vector>

namespace veltranova {
namespace utility {

bool SubjectImp::Register(Observer& observer) {
    return m_observers.insert(&observer).second;
}

bool SubjectImp::Unregister(Observer& observer) {
    return m_observers.erase(&observer) != 0;
}

void SubjectImp::Broadcast() {
    Notify(nullptr);
}

void SubjectImp::Broadcast(Observer& excluded) {
    Notify(&excluded);
}

void SubjectImp::Notify(const Observer* excluded) {
    // A copy, so that an observer changing the set does not invalidate the
    // walk. The set is ordered by address, and so is the copy.
    const std::vector<Observer*> observers(m_observers.begin(), m_observers.end());
    for (Observer* observer : observers) {
        if (observer != excluded) {
            (*observer)(*this);
        }
    }
}

SubjectAdaptor::SubjectAdaptor() : m_imp(std::make_unique<SubjectImp>()) {}

SubjectAdaptor::~SubjectAdaptor() = default;

bool SubjectAdaptor::Register(Observer& observer) {
    return m_imp->Register(observer);
}

bool SubjectAdaptor::Unregister(Observer& observer) {
    return m_imp->Unregister(observer);
}

void SubjectAdaptor::Broadcast() {
    m_imp->Broadcast();
}

void SubjectAdaptor::Broadcast(Observer& excluded) {
    m_imp->Broadcast(excluded);
}

}  // namespace utility
}  // namespace veltranova
