#pragma once
#include <cstdint>

#include "hid/usagevalueimpbase.h"
#include "system/mutex.h"

namespace veltranova {
namespace hid {

class HidOperator;

namespace linux {

// A value of a hiddev operator: every conversion and assignment first asks
// the operator's error state (throwing the int 0 when it is in error), and
// assignments hold the operator's value lock from computing the raw value
// until the marks are set, so they never interleave with a read-write cycle.
class UsageValueImp : public UsageValueImpBase {
public:
    UsageValueImp(Module* module, Report* report, Capability* capability, system::Mutex& valueLock,
                  HidOperator& owner, std::uint16_t usageId);

    using UsageValueImpBase::operator=;
    UsageValue& operator=(bool value) override;
    UsageValue& operator=(int value) override;
    UsageValue& operator=(unsigned int value) override;
    operator bool() const override;
    operator int() const override;
    operator unsigned int() const override;
    // The page of UsageMin with the stored usage id.
    Usage GetUsage() const override;

private:
    system::Mutex& m_valueLock;
    HidOperator& m_operator;
    std::uint16_t m_usageId;
};

}  // namespace linux
}  // namespace hid
}  // namespace veltranova
