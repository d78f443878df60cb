/*
 * Keeps one raw word per value and converts it at each access, so no converted result is cached.
 * The operators pass to the Read and Write methods. A read maps the raw word to the physical
 * range, limits it there and then applies the power of ten; a write divides first, maps back to
 * the logical range, limits it there, stores the word and marks the value. Signed access to a
 * boolean skips the mapping and uses the low byte. Array elements lie in a separate buffer reached
 * by index.
 */
#include "hid/usagevalueimpbase.h"

#include <climits>
#include <cmath>
#include <cstdint>

#include "hid/capability.h"
#include "hid/module.h"
#include "hid/report.h"
#include "hid/transfer.h"
#include "hid/unitconversion.h"

namespace veltranova {
namespace hid {

namespace {

constexpr Dirty::DirtyType WRITTEN = Dirty::DIRTY_FEATURE_WRITE | Dirty::DIRTY_OUTPUT_WRITE;

// Physical units per logical unit of the capability, or 0 when either range
// is a single point (no mapping then).
double Ratio(const Capability& capability)
{
    // Subtracted in 64 bits, since the span of two 32-bit limits may not fit in 32.
    const std::int64_t physical = std::int64_t{capability.PhysicalMax()} - capability.PhysicalMin();
    const std::int64_t logical = std::int64_t{capability.LogicalMax()} - capability.LogicalMin();
    if (physical == 0 || logical == 0) {
        return 0.0;
    }
    return static_cast<double>(physical) / static_cast<double>(logical);
}

}  // namespace

// ---- PropertyBasic ----

int UsageValueImpBase::PropertyBasic::ReportType() const
{
    const Capability* capability = m_value != nullptr ? m_value->GetCapability() : nullptr;
    // Without a capability the value counts as input: active and not configurable unless set
    // otherwise.
    return capability != nullptr ? capability->ReportType() : REPORT_TYPE_INPUT;
}

bool UsageValueImpBase::PropertyBasic::IsActively() const
{
    // An explicit setting wins over the default from the report type, which is looked up at each
    // call and not stored.
    if (m_actively != 0) {
        return m_actively == 1;
    }
    return ReportType() != REPORT_TYPE_FEATURE;
}

void UsageValueImpBase::PropertyBasic::SetActively(bool actively)
{
    m_actively = actively ? 1 : 2;
}

bool UsageValueImpBase::PropertyBasic::IsConfigurable() const
{
    if (m_configurable != 0) {
        return m_configurable == 1;
    }
    return ReportType() != REPORT_TYPE_INPUT;
}

void UsageValueImpBase::PropertyBasic::SetConfigurable(bool configurable)
{
    m_configurable = configurable ? 1 : 2;
}

// ---- UsageValueImpBase ----

UsageValueImpBase::UsageValueImpBase(Module* module, Report* report, Capability* capability)
    : m_module(module), m_report(report), m_capability(capability), m_property(std::make_unique<PropertyBasic>(this))
{
    // A null capability is accepted here, but the conversions, Range and GetUsage dereference it.
    if (capability != nullptr && capability->ValueType() == VALUE_TYPE_ARRAY) {
        m_array = std::make_unique<UsageArrayValue>(this, capability->BitSize(), capability->ReportCount());
    }
}

UsageValueImpBase::~UsageValueImpBase() = default;

UsageValue& UsageValueImpBase::operator=(bool value)
{
    WriteBool(value);
    return *this;
}

UsageValue& UsageValueImpBase::operator=(int value)
{
    WriteInt(value);
    return *this;
}

UsageValue& UsageValueImpBase::operator=(unsigned int value)
{
    WriteUnsigned(value);
    return *this;
}

UsageArrayValueEntry UsageValueImpBase::operator[](int index)
{
    return UsageArrayValueEntry{m_array.get(), index};
}

UsageValueImpBase::operator bool() const
{
    return ReadBool();
}

UsageValueImpBase::operator int() const
{
    return ReadInt();
}

UsageValueImpBase::operator unsigned int() const
{
    return ReadUnsigned();
}

UsageValue* UsageValueImpBase::GetSibling(Usage usage) const
{
    return GetSibling(m_capability->ReportType(), usage);
}

UsageValue* UsageValueImpBase::GetSibling(int reportType, Usage usage) const
{
    return m_module != nullptr ? m_module->GetValueObject(reportType, usage) : nullptr;
}

std::pair<int, int> UsageValueImpBase::Range() const
{
    const Capability& capability = *m_capability;
    std::int64_t minimum = capability.PhysicalMin();
    std::int64_t maximum = capability.PhysicalMax();
    // Physical limits that are both 0 mean, as in HID, that none were declared, so the logical
    // limits stand in for them.
    if (minimum == 0 && maximum == 0) {
        minimum = capability.LogicalMin();
        maximum = capability.LogicalMax();
    }
    const int factor = ScaleOf(capability.Unit(), capability.Exponent()).rangeFactor;
    return {TruncToInt(static_cast<double>(minimum * factor)), TruncToInt(static_cast<double>(maximum * factor))};
}

Usage UsageValueImpBase::GetUsage() const
{
    return m_capability->UsageMin();
}

void UsageValueImpBase::SetDirty(DirtyType marks)
{
    // The qualified call reaches the inherited version; an unqualified one would call this
    // override again without end.
    SimpleDirty::SetDirty(marks);
    if (m_report != nullptr) {
        m_report->SetDirty(marks);
    }
}

bool UsageValueImpBase::ReadBool() const
{
    // Only the low byte decides: a raw value of 0x100 reads as false.
    return (RawValue() & 0xFF) != 0;
}

double UsageValueImpBase::MapToPhysical(int raw) const
{
    const double ratio = Ratio(*m_capability);
    if (ratio == 0.0) {
        return raw;
    }
    // The two products are truncated separately, which can differ from truncating once. With
    // logical 3 to 13 and physical 0 to 5 the ratio is 0.5, and raw 6 gives 3 - 1 = 2, where (6 -
    // 3) x 0.5 would truncate to 1.
    return m_capability->PhysicalMin() + std::trunc(raw * ratio) - std::trunc(m_capability->LogicalMin() * ratio);
}

int UsageValueImpBase::ReadInt() const
{
    const Capability& capability = *m_capability;
    if (capability.ValueType() == VALUE_TYPE_BOOLEAN) {
        return ReadBool() ? 1 : 0;
    }
    // The limits are in physical units, so they must be applied before the power of ten.
    const int physical = Transfer::RegularWithSigned(TruncToInt(MapToPhysical(RawValue())), capability.PhysicalMin(),
                                                     capability.PhysicalMax());
    const UnitScale scale = ScaleOf(capability.Unit(), capability.Exponent());
    return TruncToInt(ScaleByPowerOfTen(physical, scale.readPower));
}

unsigned int UsageValueImpBase::ReadUnsigned() const
{
    const Capability& capability = *m_capability;
    const int physical = Transfer::RegularWithUnsigned(TruncToWord(MapToPhysical(RawValue())), capability.PhysicalMin(),
                                                       capability.PhysicalMax());
    const UnitScale scale = ScaleOf(capability.Unit(), capability.Exponent());
    // The cast keeps a word from 0x80000000 up from being scaled as a negative number.
    return TruncToUnsigned(ScaleByPowerOfTen(static_cast<std::uint32_t>(physical), scale.readPower));
}

double UsageValueImpBase::MapToLogical(double x1) const
{
    const double ratio = Ratio(*m_capability);
    if (ratio == 0.0) {
        // Without both ranges the exponent is not applied either.
        return x1;
    }
    const UnitScale scale = ScaleOf(m_capability->Unit(), m_capability->Exponent());
    // The power of ten is undone before the division by the ratio. Truncation can cost a step on
    // the way back: with logical 0 to 255, physical 0 to 100 and no scaling, writing 50 stores
    // 127, which reads as 49.
    return m_capability->LogicalMin() + std::trunc(ScaleByPowerOfTen(x1, -scale.writePower) / ratio) -
           std::trunc(m_capability->PhysicalMin() / ratio);
}

void UsageValueImpBase::StoreWritten(int raw)
{
    // Stored before marking, so that the value is not marked while it still holds the old word.
    StoreRawValue(raw);
    SetDirty(WRITTEN);
}

void UsageValueImpBase::WriteBool(bool value)
{
    int raw = RawValue();
    // Replaces the low byte and keeps the rest: 0x1234 becomes 0x1201 for true and 0x1200 for
    // false. A failed exchange reloads raw, so the next try starts from the current word and a
    // store made meanwhile on another thread is not undone.
    while (!m_raw.compare_exchange_weak(raw, static_cast<int>((static_cast<unsigned>(raw) & ~0xFFu) | (value ? 1u : 0u)),
                                        std::memory_order_acq_rel)) {
    }
    SetDirty(WRITTEN);
}

void UsageValueImpBase::WriteInt(int value)
{
    const Capability& capability = *m_capability;
    if (capability.ValueType() == VALUE_TYPE_BOOLEAN) {
        WriteBool(value != 0);
        return;
    }
    const UnitScale scale = ScaleOf(capability.Unit(), capability.Exponent());
    // Integer division drops the fraction before mapping: with a divisor of 1000, 1999 becomes 1
    // and -1999 becomes -1.
    const int x1 = value / scale.writeDivisor;
    StoreWritten(
        Transfer::RegularWithSigned(TruncToInt(MapToLogical(x1)), capability.LogicalMin(), capability.LogicalMax()));
}

void UsageValueImpBase::WriteUnsigned(unsigned int value)
{
    const Capability& capability = *m_capability;
    const UnitScale scale = ScaleOf(capability.Unit(), capability.Exponent());
    // Units in thousandths divide the argument as a signed 32-bit number.
    const double x1 = scale.writeDivisor != 1 ? static_cast<double>(static_cast<int>(value) / scale.writeDivisor)
                                              : static_cast<double>(value);
    StoreWritten(
        Transfer::RegularWithUnsigned(TruncToWord(MapToLogical(x1)), capability.LogicalMin(), capability.LogicalMax()));
}

}  // namespace hid
}  // namespace veltranova
