#pragma once
#include <utility>

#include "hid/dirty.h"
#include "hid/usage.h"

namespace veltranova {
namespace hid {

class Capability;
class Property;
class UsageValue;

// Shortcuts that treat the value as the UsageValueBase every value class of
// the system is.
UsageValue* GetSibling(const UsageValue& value, Usage usage);
UsageValue* GetSibling(const UsageValue& value, int reportType, Usage usage);
Capability* GetCapability(const UsageValue& value);
std::pair<int, int> GetRange(const UsageValue& value);
Usage GetUsage(const UsageValue& value);
// Marks the value to be fetched at the next cycle (DIRTY_FEATURE_READ and
// DIRTY_INPUT_READ).
void SetDirtyIn(UsageValue& value);
Property* GetProperty(UsageValue& value);
// ValueType of the value's capability.
int GetValueType(const UsageValue& value);

}  // namespace hid
}  // namespace veltranova
