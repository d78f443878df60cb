#pragma once
#include "hid/capability.h"
#include "hid/linux/valuecap.h"

namespace veltranova {
namespace hid {
namespace linux {

// The capability of one usage discovered through hiddev.
class CapabilityImp : public Capability {
public:
    // reportType: 0 input, 1 output, 2 feature (the kernel's type - 1).
    CapabilityImp(int reportType, const value_cap& cap);

    int ReportType() const override { return m_reportType; }
    // 1 (signed) when the physical minimum is negative, or when there are no
    // physical limits and the logical minimum is negative; otherwise 2.
    int ValueType() const override { return m_valueType; }
    Usage UsageMin() const override { return Usage(m_cap.usageRef.usage_code); }
    Usage UsageMax() const override { return Usage(m_cap.usageRef.usage_code); }
    int ReportId() const override { return static_cast<int>(m_cap.fieldInfo.report_id); }
    int BitField() const override { return 0; }
    bool IsAlias() const override { return false; }
    bool IsRange() const override { return false; }
    bool IsAbsolute() const override { return (m_cap.fieldInfo.flags & HID_FIELD_RELATIVE) == 0; }
    bool HasNull() const override { return (m_cap.fieldInfo.flags & HID_FIELD_NULL_STATE) != 0; }
    int BitSize() const override { return 0; }
    int ReportCount() const override { return static_cast<int>(m_cap.fieldInfo.maxusage); }
    int Unit() const override { return static_cast<int>(m_cap.fieldInfo.unit); }
    int Exponent() const override { return static_cast<int>(m_cap.fieldInfo.unit_exponent); }
    int LogicalMin() const override { return m_cap.fieldInfo.logical_minimum; }
    int LogicalMax() const override { return m_cap.fieldInfo.logical_maximum; }
    int PhysicalMin() const override { return m_cap.fieldInfo.physical_minimum; }
    int PhysicalMax() const override { return m_cap.fieldInfo.physical_maximum; }

    const std::vector<Usage>& UsagePath() const { return m_cap.path; }
    // The record that reads or writes this usage; the operator hands the
    // kernel a copy of it, so it holds the value discovery (or the first
    // report fetch) read.
    const hiddev_usage_ref& UsageReference() const { return m_cap.usageRef; }
    hiddev_usage_ref& UsageReference() { return m_cap.usageRef; }
    const hiddev_field_info& FieldInfo() const { return m_cap.fieldInfo; }

private:
    int m_reportType;
    value_cap m_cap;
    int m_valueType;
};

}  // namespace linux
}  // namespace hid
}  // namespace veltranova
