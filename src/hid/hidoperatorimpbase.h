#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hid/capability.h"
#include "hid/dirty.h"
#include "hid/hidoperator.h"
#include "hid/module.h"
#include "hid/report.h"
#include "hid/usagevalueimpbase.h"

namespace veltranova {
namespace hid {

// The platform-neutral part of an operator: what discovery builds and the
// operator's own marks (the union of what its reports were marked with since
// the last cycle). Everything here is built by discovery before the
// operator's threads start and keeps its shape afterwards.
class HidOperatorImpBase : public HidOperator, public Dirty {
public:
    ~HidOperatorImpBase() override;

    // The reports of a report type (0 input, 1 output, 2 feature) by id.
    const std::map<int, std::unique_ptr<Report>>& Reports(int reportType) const { return m_reports[reportType]; }
    const std::vector<std::unique_ptr<Module>>& Modules() const { return m_modules; }
    const std::vector<std::unique_ptr<Capability>>& Capabilities() const { return m_capabilities; }
    const std::vector<std::unique_ptr<UsageValueImpBase>>& Values() const { return m_values; }

protected:
    HidOperatorImpBase();

    // The report of the type and id, null when there is none.
    Report* FindReport(int reportType, int id) const;

    std::map<int, std::unique_ptr<Report>> m_reports[3];  // input, output, feature
    std::vector<std::unique_ptr<Module>> m_modules;       // by collection index
    std::map<int, std::string> m_strings;                 // string cache, by string index
    std::vector<std::unique_ptr<Capability>> m_capabilities;
    std::vector<std::unique_ptr<UsageValueImpBase>> m_values;
};

}  // namespace hid
}  // namespace veltranova
