#pragma once
#include "hid/usage.h"

namespace veltranova {
namespace hid {

// Report types of the value model.
enum { REPORT_TYPE_INPUT = 0, REPORT_TYPE_OUTPUT = 1, REPORT_TYPE_FEATURE = 2 };

// Value types of a capability.
enum { VALUE_TYPE_BOOLEAN = 0, VALUE_TYPE_SIGNED = 1, VALUE_TYPE_UNSIGNED = 2, VALUE_TYPE_ARRAY = 3 };

// The description of one usage of one field of a HID report.
class Capability {
public:
    Capability() = default;
    virtual ~Capability() = default;
    Capability(const Capability&) = delete;
    Capability& operator=(const Capability&) = delete;

    virtual int ReportType() const = 0;  // REPORT_TYPE_*
    virtual int ValueType() const = 0;   // VALUE_TYPE_*
    virtual Usage UsageMin() const = 0;
    virtual Usage UsageMax() const = 0;
    virtual int ReportId() const = 0;
    virtual int BitField() const = 0;
    virtual bool IsAlias() const = 0;
    virtual bool IsRange() const = 0;
    virtual bool IsAbsolute() const = 0;
    virtual bool HasNull() const = 0;
    virtual int BitSize() const = 0;
    virtual int ReportCount() const = 0;
    virtual int Unit() const = 0;
    // The unit exponent as the device reports it; conversions read its low
    // four bits as a signed number (0x8 to 0xF mean -8 to -1).
    virtual int Exponent() const = 0;
    virtual int LogicalMin() const = 0;
    virtual int LogicalMax() const = 0;
    virtual int PhysicalMin() const = 0;
    virtual int PhysicalMax() const = 0;
};

}  // namespace hid
}  // namespace veltranova
