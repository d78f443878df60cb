#pragma once
#include <cstdint>
#include <vector>

#include "system/waitable.h"

namespace veltranova {
namespace system {

// A wait for the first (ForOne) or all (ForAll) of several threads and
// signals. The caller owns the objects it adds.
class Wait {
public:
    // ForOne's results other than a ready object.
    static constexpr std::intptr_t FAILED = -1;
    static constexpr std::intptr_t TIMED_OUT = -2;

    virtual ~Wait() = default;
    // The Waitable that became ready (a thread returned is already joined),
    // TIMED_OUT on time-out or when nothing is held, FAILED on error.
    virtual std::intptr_t ForOne(std::uint32_t milliseconds) = 0;
    // The number of entries once each has been returned, or the first
    // FAILED / TIMED_OUT of its ForOne calls (the time-out applies to each).
    virtual std::intptr_t ForAll(std::uint32_t milliseconds) = 0;
    virtual bool Add(Waitable* object) = 0;
    virtual bool Remove(Waitable* object) = 0;
};

// A plain list of waitables, matched by Id.
class WaitBase : public Wait {
public:
    bool Add(Waitable* object) override;
    bool Remove(Waitable* object) override;

protected:
    std::vector<Waitable*> m_objects;
};

}  // namespace system
}  // namespace veltranova
