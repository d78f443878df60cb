#include "system/posix/subject.h"

namespace veltranova {
namespace system {
namespace posix {

void SubjectBase::RegisterObject(Observer* observer) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_observers.insert(observer);
}

void SubjectBase::UnregisterObject(Observer* observer) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_observers.erase(observer);
}

void SubjectBase::NotifyObservers() {
    // The lock stays held across the calls: that is what makes an
    // unregistered observer safe to destroy. An observer must therefore not
    // register or unregister on this subject from inside Notify.
    std::lock_guard<std::mutex> guard(m_lock);
    for (Observer* observer : m_observers) {
        observer->Notify(this);
    }
}

}  // namespace posix
}  // namespace system
}  // namespace veltranova
