#pragma once
#include <atomic>
#include <memory>
#include <utility>

#include "hid/dirty.h"
#include "hid/property.h"
#include "hid/usagearrayvalue.h"
#include "hid/usagevaluebase.h"

namespace veltranova {
namespace hid {

class Capability;
class Module;
class Report;

// A value made by discovery: the raw (logical) value last read from the
// device or last written, converted on every read and write with the
// capability's logical and physical limits, unit and exponent. Conversions
// that do not fit are clamped. The raw value is one atomic word, so reads on
// any thread need no lock.
class UsageValueImpBase : public UsageValueBase, public SimpleDirty {
public:
    // The default property of a value: not set until SetActively or
    // SetConfigurable; values of input and output reports are active by
    // default, values of output and feature reports configurable.
    class PropertyBasic : public Property {
    public:
        explicit PropertyBasic(const UsageValueBase* value) : m_value(value) {}
        bool IsActively() const override;
        void SetActively(bool actively) override;
        bool IsConfigurable() const override;
        void SetConfigurable(bool configurable) override;

    private:
        int ReportType() const;

        int m_actively = 0;      // 0 not set, 1 true, 2 false
        int m_configurable = 0;  // the same coding
        const UsageValueBase* m_value;
    };

    // A value with raw value 0, no marks and a new PropertyBasic; an array
    // value (capability of value type 3) also gets its array.
    UsageValueImpBase(Module* module, Report* report, Capability* capability);
    ~UsageValueImpBase() override;

    using UsageValueBase::operator=;
    UsageValue& operator=(bool value) override;
    UsageValue& operator=(int value) override;
    UsageValue& operator=(unsigned int value) override;
    // The entry {its array, index}; without an array the entry reads 0 and
    // ignores writes.
    UsageArrayValueEntry operator[](int index) override;
    operator bool() const override;
    operator int() const override;
    operator unsigned int() const override;

    UsageValue* GetSibling(Usage usage) const override;
    UsageValue* GetSibling(int reportType, Usage usage) const override;
    Capability* GetCapability() const override { return m_capability; }
    std::pair<int, int> Range() const override;
    Usage GetUsage() const override;
    // Adds the marks to the value's own and marks its report (and through
    // it the operator).
    void SetDirty(DirtyType marks) override;
    Property* GetProperty() override { return m_property.get(); }

    // The raw value; an operator stores what it reads from the device.
    int RawValue() const { return m_raw.load(std::memory_order_acquire); }
    void StoreRawValue(int raw) { m_raw.store(raw, std::memory_order_release); }
    Module* GetModule() const { return m_module; }
    Report* GetReport() const { return m_report; }
    UsageArrayValue* GetArray() const { return m_array.get(); }

protected:
    // The conversions without anything around them.
    bool ReadBool() const;
    int ReadInt() const;
    unsigned int ReadUnsigned() const;
    // The assignments: each stores the raw value and marks the value with
    // DIRTY_FEATURE_WRITE and DIRTY_OUTPUT_WRITE.
    void WriteBool(bool value);
    void WriteInt(int value);
    void WriteUnsigned(unsigned int value);

private:
    // The raw value mapped into the physical range (before clamping), or
    // the raw value when either range is a single point.
    double MapToPhysical(int raw) const;
    // x1 mapped into the logical range (before clamping).
    double MapToLogical(double x1) const;
    void StoreWritten(int raw);

    std::atomic<int> m_raw{0};
    Module* m_module;
    Report* m_report;
    Capability* m_capability;
    std::unique_ptr<PropertyBasic> m_property;
    std::unique_ptr<UsageArrayValue> m_array;
};

}  // namespace hid
}  // namespace veltranova
