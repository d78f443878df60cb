/*
 * Implements the HID interfaces with fixed answers or plain members, so a test can hand code a
 * value and afterwards look at what that code did to it. Assignments to the value double end in
 * one place that stores and counts them, while its conversions, range and siblings answer from
 * what the test put in. The capability and property doubles are owned by the value and handed out
 * by pointer. The operator double stands apart: it finds no values and keeps only the set
 * registered for polling. None of the doubles takes a lock of its own.
 */
#pragma once
// Small doubles of the HID layer for tests that need a value or an operator
// without a device: a value that keeps what is written to it, and an
// operator whose only working part is the real notice map.
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "hid/capability.h"
#include "hid/hidoperator.h"
#include "hid/property.h"
#include "hid/usagearrayvalue.h"
#include "hid/usagevaluebase.h"

namespace veltranova {
namespace test {

// Describes one absolute 8-bit unsigned field; only the report type varies. Its logical limits are
// independent of the range a FakeValue is built with, so a value with range 0 to 100 still has a
// capability that says 0 to 255.
class FakeCapability : public hid::Capability {
public:
    explicit FakeCapability(int reportType) : m_reportType(reportType) {}
    int ReportType() const override { return m_reportType; }
    int ValueType() const override { return hid::VALUE_TYPE_UNSIGNED; }
    hid::Usage UsageMin() const override { return 0; }
    hid::Usage UsageMax() const override { return 0; }
    int ReportId() const override { return 0; }
    int BitField() const override { return 0; }
    bool IsAlias() const override { return false; }
    bool IsRange() const override { return false; }
    bool IsAbsolute() const override { return true; }
    bool HasNull() const override { return false; }
    int BitSize() const override { return 8; }
    int ReportCount() const override { return 1; }
    int Unit() const override { return 0; }
    int Exponent() const override { return 0; }
    int LogicalMin() const override { return 0; }
    int LogicalMax() const override { return 255; }
    int PhysicalMin() const override { return 0; }
    int PhysicalMax() const override { return 0; }

private:
    int m_reportType;
};

class FakeProperty : public hid::Property {
public:
    bool IsActively() const override { return false; }
    void SetActively(bool) override {}
    bool IsConfigurable() const override { return false; }
    void SetConfigurable(bool) override {}
};

// A value that keeps what was written and counts the writes.
class FakeValue : public hid::UsageValueBase {
public:
    FakeValue(std::uint32_t usage, int reportType, std::pair<int, int> range, int value)
        : m_usage(usage), m_capability(reportType), m_range(range), m_value(value)
    {
    }
    using hid::UsageValueBase::operator=;
    hid::UsageValue& operator=(bool value) override { return Store(value ? 1 : 0); }
    hid::UsageValue& operator=(int value) override { return Store(value); }
    // 4294967295 is kept as -1, and the conversion to unsigned int below turns it back into the
    // same number.
    hid::UsageValue& operator=(unsigned int value) override { return Store(static_cast<int>(value)); }
    hid::UsageArrayValueEntry operator[](int index) override
    {
        // Kept for the test to check; the entry handed back carries a null pointer and the index.
        lastIndex = index;
        return {nullptr, index};
    }
    operator bool() const override { return m_value != 0; }
    operator int() const override { return m_value; }
    operator unsigned int() const override { return static_cast<unsigned>(m_value); }
    // Both lookups ignore their arguments and answer the pointer the test planted, null until
    // then; the overload called decides which of the two it is.
    hid::UsageValue* GetSibling(hid::Usage) const override { return sibling; }
    hid::UsageValue* GetSibling(int, hid::Usage) const override { return typedSibling; }
    hid::Capability* GetCapability() const override { return &m_capability; }
    std::pair<int, int> Range() const override { return m_range; }
    hid::Usage GetUsage() const override { return m_usage; }
    // Marks add up over calls, so a test interested only in later ones resets dirty to 0 first.
    void SetDirty(hid::Dirty::DirtyType marks) override { dirty |= marks; }
    hid::Property* GetProperty() override { return &m_property; }

    // Changes the value without touching writes, so a test can tell its own changes from those of
    // the code under test.
    void Set(int value) { m_value = value; }

    int writes = 0;
    int lastIndex = -1;
    unsigned dirty = 0;
    hid::UsageValue* sibling = nullptr;
    hid::UsageValue* typedSibling = nullptr;

private:
    hid::UsageValue& Store(int value)
    {
        // Counts even when the value stays the same: assigning 5 twice gives two writes. The value
        // is not held to m_range.
        ++writes;
        m_value = value;
        return *this;
    }

    hid::Usage m_usage;
    // Mutable because the const GetCapability hands out a non-const pointer to it.
    mutable FakeCapability m_capability;
    std::pair<int, int> m_range;
    int m_value;
    FakeProperty m_property;
};

// An operator whose notice map is the real one; the rest does nothing.
class FakeOperator : public hid::HidOperator {
public:
    using hid::HidOperator::GetValueObject;
    hid::UsageValue* GetValueObject(int, hid::Usage, const std::vector<hid::Usage>&) override { return nullptr; }
    // The reference leads to a member, so it must not be used after the operator is gone.
    const std::string& TranslateToString(const hid::UsageValue&) override { return m_empty; }
    bool Refresh() override { return true; }
    bool Flush() override { return true; }
    // Registering the same pointer twice answers true, then false, and a single UnregisterPolled
    // takes it out again.
    bool RegisterPolled(hid::UsageValue* value) override { return polled.insert(value).second; }
    bool UnregisterPolled(hid::UsageValue* value) override { return polled.erase(value) != 0; }
    bool IsHidApplication(const hid::Usage&) override { return true; }
    bool Initialize(const hid::Identity&) override { return true; }
    bool IsIntInSupported() const override { return true; }
    bool IsGetInputReportSupported() const override { return true; }
    bool FetchIdentity(hid::Identity&) const override { return true; }
    bool IsError(bool) override { return false; }
    bool StopBackground() override { return true; }

    std::set<hid::UsageValue*> polled;

private:
    std::string m_empty;
};

}  // namespace test
}  // namespace veltranova
