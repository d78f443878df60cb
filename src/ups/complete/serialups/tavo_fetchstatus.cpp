// The register map of the status block: which register feeds which cache
// entry and how it is scaled. One set of tables serves both the start-up
// availability (every register of an entry present) and the decoding of
// every poll.
#include <initializer_list>

#include "ups/complete/serialups/tavoups.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

using protocol::modbus::RegisterData;

namespace {

enum class Scale {
    RAW,
    X10,
    X100,
    CLAMPED_X100,  // a reading of 0x8000 or more (negative) counts as 0
    RUNTIME,       // tenths of a minute to whole minutes, then seconds
};

// Even the largest reading, 65535 at X100, gives 6553500 and fits a 32-bit unsigned int.
// UpdateStatus passes list and number readings through here; flags are compared raw.
unsigned int Scaled(std::uint16_t value, Scale scale)
{
    switch (scale) {
    case Scale::X10:
        return value * 10u;
    case Scale::X100:
        return value * 100u;
    case Scale::CLAMPED_X100:
        // The test is on the raw word, ahead of the factor: 0x7FFF gives 3276700, while 0x8000 to
        // 0xFFFF give 0 instead of a huge positive number.
        return value >= 0x8000u ? 0u : value * 100u;
    case Scale::RUNTIME:
        // Dividing first drops the tenths: 125 becomes 12 and then 720 seconds, not 750, and a
        // reading below 10 becomes 0.
        return value / 10u * 60u;
    case Scale::RAW:
        break;
    }
    return value;
}

// A list of consecutive R3 registers, one value per register.
struct ListRow {
    UIntListValue TavoUps::*entry;
    std::uint32_t first;
    std::uint32_t count;
    Scale scale;
};
// Together with the R3 rows of NUMBERS these cover addresses 1 to 56 once each; 49 and 54 to 56
// are single numbers. A row for an address outside that range also needs its key in BuildStatusIds
// to be polled.
const ListRow LISTS[] = {
    {&TavoUps::m_bypassVoltage, 1, 3, Scale::X100},       {&TavoUps::m_bypassCurrent, 4, 3, Scale::X100},
    {&TavoUps::m_bypassFrequency, 7, 3, Scale::X10},      {&TavoUps::m_r3_10_12, 10, 3, Scale::X10},
    {&TavoUps::m_inputVoltage, 13, 3, Scale::X100},       {&TavoUps::m_inputCurrent, 16, 3, Scale::X100},
    {&TavoUps::m_inputFrequency, 19, 3, Scale::X10},      {&TavoUps::m_r3_22_24, 22, 3, Scale::X10},
    {&TavoUps::m_outputVoltage, 25, 3, Scale::X100},      {&TavoUps::m_outputCurrent, 28, 3, Scale::X100},
    {&TavoUps::m_outputFrequency, 31, 3, Scale::X10},     {&TavoUps::m_r3_34_36, 34, 3, Scale::X10},
    {&TavoUps::m_r3_37_39, 37, 3, Scale::CLAMPED_X100},   {&TavoUps::m_r3_40_42, 40, 3, Scale::CLAMPED_X100},
    {&TavoUps::m_r3_43_45, 43, 3, Scale::CLAMPED_X100},   {&TavoUps::m_outputLoad, 46, 3, Scale::X100},
    {&TavoUps::m_batteryVoltage, 50, 2, Scale::X100},     {&TavoUps::m_r3_52_53, 52, 2, Scale::CLAMPED_X100},
};

struct NumberRow {
    UIntValue TavoUps::*entry;
    std::uint32_t key;
    Scale scale;
};
const NumberRow NUMBERS[] = {
    {&TavoUps::m_temperature, R3(49), Scale::X100}, {&TavoUps::m_r3_54, R3(54), Scale::X100},
    {&TavoUps::m_runtime, R3(55), Scale::RUNTIME},  {&TavoUps::m_batteryCapacity, R3(56), Scale::X100},
    {&TavoUps::m_i4_99, I4(99), Scale::RAW},        {&TavoUps::m_i4_101, I4(101), Scale::RAW},
    {&TavoUps::m_u301, U(301), Scale::RAW},
};

// A flag that is true when its status word equals one of two values.
struct FlagRow {
    BoolValue TavoUps::*entry;
    std::uint32_t key;
    std::uint16_t equals;
    std::uint16_t orEquals;
};
// Several rows may read one register. I4(82) drives four flags: 1 sets m_charging and
// m_i4_82FlagA, 2 sets m_charging and m_i4_82FlagB, 3 sets m_discharging, and 0 leaves all four
// clear.
const FlagRow FLAGS[] = {
    {&TavoUps::m_outputOff, I4(81), 0, 0},       {&TavoUps::m_statusFlag52, I4(81), 2, 2},
    {&TavoUps::m_charging, I4(82), 1, 2},        {&TavoUps::m_i4_82FlagA, I4(82), 1, 1},
    {&TavoUps::m_i4_82FlagB, I4(82), 2, 2},      {&TavoUps::m_discharging, I4(82), 3, 3},
    {&TavoUps::m_batteryMissing, I4(83), 0, 0},  {&TavoUps::m_i4_84, I4(84), 1, 1},
    {&TavoUps::m_i4_85, I4(85), 1, 1},           {&TavoUps::m_i4_86, I4(86), 1, 1},
    {&TavoUps::m_i4_87, I4(87), 1, 1},           {&TavoUps::m_powerFailure, I4(88), 1, 1},
    {&TavoUps::m_i4_89, I4(89), 1, 1},           {&TavoUps::m_i4_90, I4(90), 1, 1},
    {&TavoUps::m_i4_91, I4(91), 1, 1},           {&TavoUps::m_statusFlag46, I4(92), 1, 1},
    {&TavoUps::m_i4_93, I4(93), 1, 1},           {&TavoUps::m_i4_94, I4(94), 1, 1},
    {&TavoUps::m_i4_95, I4(95), 1, 1},           {&TavoUps::m_statusFlag44, I4(96), 1, 1},
    {&TavoUps::m_i4_97, I4(97), 1, 1},           {&TavoUps::m_testInProgress, I4(98), 1, 1},
    {&TavoUps::m_statusFlag51, I4(106), 1, 1},   {&TavoUps::m_batteryLow, I4(107), 1, 1},
    {&TavoUps::m_i4_108, I4(108), 1, 1},         {&TavoUps::m_i4_110, I4(110), 1, 1},
    {&TavoUps::m_i4_111, I4(111), 1, 1},         {&TavoUps::m_i4_112, I4(112), 1, 1},
};

// The register of module m's column c.
constexpr std::uint32_t ModuleKey(std::size_t module, std::size_t column)
{
    // Modules are 12 addresses apart, so module 2, column 3 is I4(148): 121 + 3 + 24. Columns must
    // stay below 12 or they would run into the next module's block. BuildStatusIds spells out the
    // same formula and has to change with this one.
    return I4(static_cast<std::uint32_t>(121 + column + 12 * module));
}

// Column 0 flags a module whose register is not 1; the others one whose
// register is 1.
bool ModuleFlag(std::size_t column, std::uint16_t value)
{
    return column == 0 ? value != 1 : value == 1;
}

bool AllPresent(const RegisterData& data, std::initializer_list<std::uint32_t> keys)
{
    for (const std::uint32_t key : keys) {
        if (!data.Available(key)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Decides which entries UpdateStatus may fill; an entry marked unavailable here is skipped there
// even if its register turns up in a later poll.
void TavoUps::SetStatusAvailability(const RegisterData& data)
{
    for (const ListRow& row : LISTS) {
        bool present = true;
        for (std::uint32_t i = 0; i < row.count; ++i) {
            present = present && data.Available(R3(row.first + i));
        }
        (this->*row.entry).property.available = present;
    }
    for (const NumberRow& row : NUMBERS) {
        (this->*row.entry).property.available = data.Available(row.key);
    }
    for (const FlagRow& row : FLAGS) {
        (this->*row.entry).property.available = data.Available(row.key);
    }
    for (std::size_t column = 0; column < TAVO_MODULE_COLUMNS; ++column) {
        bool present = true;
        for (std::size_t module = 0; module < TAVO_MODULES; ++module) {
            // A column is offered for all modules or for none: one register missing in one module
            // makes the whole column unavailable.
            present = present && data.Available(ModuleKey(module, column));
        }
        m_moduleFlags[column].property.available = present;
    }
    m_fullyCharged.property.available = AllPresent(data, {R3(56), I4(82), I4(83)});
    // Copied after the LISTS loop, which has just settled m_outputLoad; placed earlier it would
    // pick up the old setting.
    m_statusFlag43.property.available = m_outputLoad.property.available;
}

// Relies on the availability that SetStatusAvailability left and does not change it. A register
// missing from this poll is treated by type: lists are rebuilt from what is present, while the
// entries of NUMBERS and FLAGS keep their last value.
void TavoUps::UpdateStatus(const RegisterData& data)
{
    for (const ListRow& row : LISTS) {
        UIntListValue& entry = this->*row.entry;
        if (!entry.property.available) {
            continue;
        }
        // Without clearing, each poll would append to the readings of the one before. The list
        // then holds just the registers present now, so it can be shorter than row.count, even
        // empty.
        entry.value.clear();
        for (std::uint32_t i = 0; i < row.count; ++i) {
            const std::uint32_t key = R3(row.first + i);
            if (data.Available(key)) {
                entry.value.push_back(Scaled(data.Value(key), row.scale));
            }
        }
    }
    for (const NumberRow& row : NUMBERS) {
        UIntValue& entry = this->*row.entry;
        if (entry.property.available && data.Available(row.key)) {
            entry.value = Scaled(data.Value(row.key), row.scale);
        }
    }
    for (const FlagRow& row : FLAGS) {
        BoolValue& entry = this->*row.entry;
        if (entry.property.available && data.Available(row.key)) {
            const std::uint16_t value = data.Value(row.key);
            entry.value = value == row.equals || value == row.orEquals;
        }
    }
    for (std::size_t column = 0; column < TAVO_MODULE_COLUMNS; ++column) {
        FlagListValue& entry = m_moduleFlags[column];
        if (!entry.property.available) {
            continue;
        }
        entry.value.clear();
        for (std::size_t module = 0; module < TAVO_MODULES; ++module) {
            const std::uint32_t key = ModuleKey(module, column);
            if (data.Available(key)) {
                entry.value.push_back(ModuleFlag(column, data.Value(key)));
            }
        }
    }
    // Fully charged: capacity 100.0 %, neither charging nor discharging,
    // battery connected.
    if (m_fullyCharged.property.available && data.Available(I4(82))) {
        // AllPresent stands first so that the values are read only once their keys are known to be
        // there. The capacity is compared as the raw register, 1000, not as the cached
        // m_batteryCapacity, which would be 100000. If R3(56) or I4(83) is missing the flag turns
        // false; if I4(82) is missing this step is skipped and the old value stays.
        m_fullyCharged.value = AllPresent(data, {R3(56), I4(83)}) && data.Value(R3(56)) == 1000 &&
                               data.Value(I4(82)) == 0 && data.Value(I4(83)) == 1;
    }
    // No register decides this flag: it stands whenever the load is known.
    if (m_statusFlag43.property.available) {
        m_statusFlag43.value = true;
    }
}

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
