#pragma once
#include <utility>

#include "hid/dirty.h"
#include "hid/usage.h"
#include "hid/usagevalue.h"

namespace veltranova {
namespace hid {

class Capability;
class Property;

// What every value class of the system offers beyond reading and writing.
class UsageValueBase : public UsageValue {
public:
    using UsageValue::operator=;

    // Another value of the same collection with the same report type, or
    // null.
    virtual UsageValue* GetSibling(Usage usage) const = 0;
    // Another value of the same collection with the given report type, or
    // null.
    virtual UsageValue* GetSibling(int reportType, Usage usage) const = 0;
    virtual Capability* GetCapability() const = 0;
    // The value's limits in engineering units (minimum, maximum).
    virtual std::pair<int, int> Range() const = 0;
    virtual Usage GetUsage() const = 0;
    // Marks the value, its report and its operator.
    virtual void SetDirty(Dirty::DirtyType marks) = 0;
    virtual Property* GetProperty() = 0;
};

}  // namespace hid
}  // namespace veltranova
