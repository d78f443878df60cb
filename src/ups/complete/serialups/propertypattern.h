#pragma once
// The property tables of the serial families whose proxies name each cache
// entry with its id and one attribute pattern in a single row (borea, v1):
// the constructor gives every listed record its pattern's flags and
// registers it under its id. An entry without a row keeps an all-clear
// record. Runs in the proxy's constructor.
#include <cstddef>
#include <map>

#include "ups/complete/valueproperty.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

// The attribute patterns (flags 1-4 are dynamic, settable, flag3 and flag4).
enum class Pattern {
    STATUS,                  // available, dynamic
    STATUS_UNAVAILABLE,      // dynamic, not yet available
    STATIC,                  // available
    SETTING,                 // available, settable, flag3, flag4
    SETTING_NO_FLAG4,        // available, settable, flag3
    OUTPUT_VOLTAGE_SETTING,  // available, settable, flag3 and the extra bit 0x20
};

// Gives record the pattern's flags; every other attribute is cleared.
inline void Apply(VALUE_PROPERTY& record, Pattern pattern)
{
    record = VALUE_PROPERTY{};
    record.available = pattern != Pattern::STATUS_UNAVAILABLE;
    record.dynamic = pattern == Pattern::STATUS || pattern == Pattern::STATUS_UNAVAILABLE;
    record.settable = pattern == Pattern::SETTING || pattern == Pattern::SETTING_NO_FLAG4 ||
                      pattern == Pattern::OUTPUT_VOLTAGE_SETTING;
    record.flag3 = record.settable;
    record.flag4 = pattern == Pattern::SETTING;
    record.extraBits = pattern == Pattern::OUTPUT_VOLTAGE_SETTING ? 0x20 : 0;
}

// One entry of a property table.
struct PatternRow {
    int id;
    VALUE_PROPERTY* record;
    Pattern pattern;
};

// Applies every row's pattern and registers its record under its id.
template <std::size_t N>
void ApplyPatternRows(const PatternRow (&rows)[N], std::map<int, VALUE_PROPERTY*>& properties)
{
    for (const PatternRow& row : rows) {
        Apply(*row.record, row.pattern);
        properties[row.id] = row.record;
    }
}

// The measurements and conditions every such family reads from its status
// record, with the same entry names and pattern (ids 0-8, 11, 12, 14-16).
template <typename Proxy>
void ApplyMeasurementRows(Proxy& ups, std::map<int, VALUE_PROPERTY*>& properties)
{
    const PatternRow rows[] = {
        {0, &ups.m_inputVoltage.property, Pattern::STATUS},
        {1, &ups.m_outputVoltage.property, Pattern::STATUS},
        {2, &ups.m_outputLoad.property, Pattern::STATUS},
        {3, &ups.m_batteryCapacity.property, Pattern::STATUS},
        {4, &ups.m_batteryVoltage.property, Pattern::STATUS},
        {5, &ups.m_temperature.property, Pattern::STATUS},
        {6, &ups.m_inputFrequency.property, Pattern::STATUS},
        {7, &ups.m_outputFrequency.property, Pattern::STATUS},
        {8, &ups.m_runtime.property, Pattern::STATUS},
        {11, &ups.m_powerFailure.property, Pattern::STATUS},
        {12, &ups.m_batteryLow.property, Pattern::STATUS},
        {14, &ups.m_alarmBeeping.property, Pattern::STATUS},
        {15, &ups.m_testInProgress.property, Pattern::STATUS},
        {16, &ups.m_shutdownPending.property, Pattern::STATUS},
    };
    ApplyPatternRows(rows, properties);
}

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
