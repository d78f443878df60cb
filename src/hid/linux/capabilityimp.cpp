/*
 * Settles a usage's signedness once, at construction, from its field's limits.
 */
#include "hid/linux/capabilityimp.h"

namespace veltranova {
namespace hid {
namespace linux {

namespace {

int ValueTypeOf(const hiddev_field_info& field)
{
    // Physical limits 0 to 100 with logical minimum -1 give unsigned; with both physical limits 0,
    // the same minimum gives signed.
    if (field.physical_minimum < 0 ||
        (field.physical_minimum == 0 && field.physical_maximum == 0 && field.logical_minimum < 0)) {
        return VALUE_TYPE_SIGNED;
    }
    return VALUE_TYPE_UNSIGNED;
}

}  // namespace

CapabilityImp::CapabilityImp(int reportType, const value_cap& cap)
    : m_reportType(reportType), m_cap(cap), m_valueType(ValueTypeOf(cap.fieldInfo))
{
}

}  // namespace linux
}  // namespace hid
}  // namespace veltranova
