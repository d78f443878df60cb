#include "hid/hidoperatorimpbase.h"

namespace veltranova {
namespace hid {

HidOperatorImpBase::HidOperatorImpBase() = default;

HidOperatorImpBase::~HidOperatorImpBase()
{
    // Values first: they refer to their capabilities, reports and modules.
    m_values.clear();
    m_capabilities.clear();
    m_strings.clear();
    m_modules.clear();
    for (auto& reports : m_reports) {
        reports.clear();
    }
}

Report* HidOperatorImpBase::FindReport(int reportType, int id) const
{
    if (reportType < REPORT_TYPE_INPUT || reportType > REPORT_TYPE_FEATURE) {
        return nullptr;
    }
    const auto found = m_reports[reportType].find(id);
    return found != m_reports[reportType].end() ? found->second.get() : nullptr;
}

}  // namespace hid
}  // namespace veltranova
