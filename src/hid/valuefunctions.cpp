/*
 * Lets code that holds a plain UsageValue reach the operations of UsageValueBase, by casting down
 * in Base and forwarding the call.
 */
#include "hid/valuefunctions.h"

#include "hid/capability.h"
#include "hid/usagevaluebase.h"

namespace veltranova {
namespace hid {

namespace {

const UsageValueBase& Base(const UsageValue& value)
{
    // Nothing checks this cast at run time: the object must really derive from UsageValueBase.
    return static_cast<const UsageValueBase&>(value);
}

UsageValueBase& Base(UsageValue& value)
{
    return static_cast<UsageValueBase&>(value);
}

}  // namespace

UsageValue* GetSibling(const UsageValue& value, Usage usage)
{
    return Base(value).GetSibling(usage);
}

UsageValue* GetSibling(const UsageValue& value, int reportType, Usage usage)
{
    return Base(value).GetSibling(reportType, usage);
}

Capability* GetCapability(const UsageValue& value)
{
    return Base(value).GetCapability();
}

std::pair<int, int> GetRange(const UsageValue& value)
{
    return Base(value).Range();
}

Usage GetUsage(const UsageValue& value)
{
    return Base(value).GetUsage();
}

void SetDirtyIn(UsageValue& value)
{
    // Both read marks are passed, so the caller need not know the report type.
    Base(value).SetDirty(Dirty::DIRTY_FEATURE_READ | Dirty::DIRTY_INPUT_READ);
}

Property* GetProperty(UsageValue& value)
{
    return Base(value).GetProperty();
}

int GetValueType(const UsageValue& value)
{
    // The value must have a capability; the pointer is not tested.
    return Base(value).GetCapability()->ValueType();
}

}  // namespace hid
}  // namespace veltranova
