#pragma once
// A fixed time zone and a fixed wall clock for one test, both restored when
// it ends. The clock is the driver's wall-clock seam; the zone is TZ.
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "utility/wallclock.h"

namespace veltranova {
namespace test {

class FixedClock {
public:
    FixedClock(const char* zone, std::time_t now) : FixedClock(zone)
    {
        Set(now);
    }
    // The zone alone; the clock stays the system's until Set.
    explicit FixedClock(const char* zone)
    {
        const char* old = std::getenv("TZ");
        m_hadZone = old != nullptr;
        if (m_hadZone) {
            m_oldZone = old;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    ~FixedClock()
    {
        utility::SetWallClock(nullptr);
        if (m_hadZone) {
            setenv("TZ", m_oldZone.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    FixedClock(const FixedClock&) = delete;
    FixedClock& operator=(const FixedClock&) = delete;

    void Set(std::time_t now)
    {
        SetMs(static_cast<std::int64_t>(now) * 1000);
    }
    void SetMs(std::int64_t ms)
    {
        utility::SetWallClock([ms] { return ms; });
    }

private:
    bool m_hadZone = false;
    std::string m_oldZone;
};

}  // namespace test
}  // namespace veltranova
