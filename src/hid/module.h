#pragma once
#include <map>

#include "hid/usage.h"

namespace veltranova {
namespace hid {

class UsageValue;

// The values of one collection, by report type and usage. It does not own
// them. Filled by discovery before the operator's threads start and not
// changed afterwards.
class Module {
public:
    // The value filed under the usage for the report type (0 input, 1
    // output, 2 feature), or null.
    UsageValue* GetValueObject(int reportType, Usage usage) const;
    // Files the value under its capability's UsageMin in the map of its
    // capability's ReportType, replacing a value filed there before. The
    // value must be a UsageValueBase with a capability.
    bool InsertUsageValue(UsageValue& value);

private:
    std::map<Usage, UsageValue*> m_values[3];  // input, output, feature
};

}  // namespace hid
}  // namespace veltranova
