/*
 * Keeps the list that a multi-object wait runs over, in order of adding; an object added twice is
 * held twice, and one removal drops its first match.
 */
#include "system/wait.h"

#include <algorithm>

namespace veltranova {
namespace system {

bool WaitBase::Add(Waitable* object) {
    m_objects.push_back(object);
    return true;
}

bool WaitBase::Remove(Waitable* object) {
    const std::uintptr_t id = object->Id();
    const auto found =
        std::find_if(m_objects.begin(), m_objects.end(), [id](Waitable* held) { return held->Id() == id; });
    if (found == m_objects.end()) {
        return false;
    }
    m_objects.erase(found);
    return true;
}

}  // namespace system
}  // namespace veltranova
