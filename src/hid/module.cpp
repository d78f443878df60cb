/*
 * Files values in one map per report type and finds them again by usage. Both methods check the
 * type first because it indexes the array of three maps: type 3 is answered with null or false.
 */
#include "hid/module.h"

#include "hid/capability.h"
#include "hid/usagevaluebase.h"

namespace veltranova {
namespace hid {

UsageValue* Module::GetValueObject(int reportType, Usage usage) const
{
    if (reportType < REPORT_TYPE_INPUT || reportType > REPORT_TYPE_FEATURE) {
        return nullptr;
    }
    const auto& values = m_values[reportType];
    const auto found = values.find(usage);
    return found != values.end() ? found->second : nullptr;
}

bool Module::InsertUsageValue(UsageValue& value)
{
    const Capability* capability = static_cast<UsageValueBase&>(value).GetCapability();
    if (capability == nullptr) {
        return false;
    }
    const int reportType = capability->ReportType();
    if (reportType < REPORT_TYPE_INPUT || reportType > REPORT_TYPE_FEATURE) {
        return false;
    }
    // Only the lowest usage becomes a key, so looking up a higher usage of the same capability
    // doesn't find this value.
    m_values[reportType][capability->UsageMin()] = &value;
    return true;
}

}  // namespace hid
}  // namespace veltranova
