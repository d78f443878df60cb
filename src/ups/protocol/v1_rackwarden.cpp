/*
 * Turns raw status bytes of the Rackwarden models into readings and decides when a power failure
 * is over. SetProperties stores the operate voltage and the transfer limits; VoltageSet turns that
 * voltage and m_nation into one index shared by three parallel arrays of tables. The Adjust
 * methods keep state between records: input voltages go into a ring of three, frequencies into
 * slots picked by m_settle, and AdjustPowerFail reads both and moves m_settle. A frequency must
 * therefore be adjusted before the power-failure flag of the same record if it is to count in that
 * decision.
 */
#include "ups/protocol/v1_rackwarden.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace veltranova {
namespace ups {
namespace protocol {
namespace v1 {

namespace {

// Transfer voltages, one set per nominal voltage (row 0 holds it).
const _XY INPUT_HI_240[] = {{6, 240}, {-5, 270}, {-4, 272}, {-3, 274}, {-2, 276}, {-1, 278}, {0, 280},};
const _XY INPUT_HI_230[] = {{6, 230}, {-5, 270}, {-4, 272}, {-3, 274}, {-2, 276}, {-1, 278}, {0, 280},};
const _XY INPUT_HI_220[] = {{6, 220}, {-5, 258}, {-4, 260}, {-3, 262}, {-2, 264}, {-1, 266}, {0, 268},};
const _XY INPUT_HI_208[] = {{6, 208}, {-5, 243}, {-4, 245}, {-3, 247}, {-2, 249}, {-1, 251}, {0, 253},};
const _XY INPUT_HI_127[] = {{10, 127}, {-9, 141}, {-8, 142}, {-7, 143}, {-6, 144}, {-5, 145}, {-4, 146}, {-3, 147}, {-2, 148}, {-1, 149}, {0, 150},};
const _XY INPUT_HI_120[] = {{10, 120}, {-9, 138}, {-8, 139}, {-7, 140}, {-6, 141}, {-5, 142}, {-4, 143}, {-3, 144}, {-2, 145}, {-1, 146}, {0, 147},};
const _XY INPUT_HI_110[] = {{10, 110}, {-9, 126}, {-8, 127}, {-7, 128}, {-6, 129}, {-5, 130}, {-4, 131}, {-3, 132}, {-2, 133}, {-1, 134}, {0, 135},};
const _XY INPUT_HI_100[] = {{10, 100}, {-9, 114}, {-8, 115}, {-7, 116}, {-6, 117}, {-5, 118}, {-4, 119}, {-3, 120}, {-2, 121}, {-1, 122}, {0, 123},};
// Step 0 is the lowest limit here but the highest in the INPUT_HI tables, so the other steps
// narrow the window: at 240 the widest is 172 to 280.
const _XY INPUT_LO_240[] = {{6, 240}, {0, 172}, {1, 174}, {2, 176}, {3, 178}, {4, 180}, {5, 182},};
const _XY INPUT_LO_230[] = {{6, 230}, {0, 165}, {1, 167}, {2, 169}, {3, 171}, {4, 173}, {5, 175},};
const _XY INPUT_LO_220[] = {{6, 220}, {0, 158}, {1, 160}, {2, 162}, {3, 164}, {4, 166}, {5, 168},};
const _XY INPUT_LO_208[] = {{6, 208}, {0, 149}, {1, 151}, {2, 153}, {3, 155}, {4, 157}, {5, 159},};
const _XY INPUT_LO_127[] = {{10, 127}, {0, 93}, {1, 94}, {2, 95}, {3, 96}, {4, 97}, {5, 98}, {6, 99}, {7, 100}, {8, 101}, {9, 102},};
const _XY INPUT_LO_120[] = {{10, 120}, {0, 88}, {1, 89}, {2, 90}, {3, 91}, {4, 92}, {5, 93}, {6, 94}, {7, 95}, {8, 96}, {9, 97},};
const _XY INPUT_LO_110[] = {{10, 110}, {0, 80}, {1, 81}, {2, 82}, {3, 83}, {4, 84}, {5, 85}, {6, 86}, {7, 87}, {8, 88}, {9, 89},};
const _XY INPUT_LO_100[] = {{10, 100}, {0, 75}, {1, 76}, {2, 77}, {3, 78}, {4, 79}, {5, 80}, {6, 81}, {7, 82}, {8, 83}, {9, 84},};
// Battery-mode output voltages.
const _XY BATTERY_OUT_240[] = {{3, 240}, {-5, 230}, {0, 240}, {5, 250},};
const _XY BATTERY_OUT_230[] = {{3, 230}, {-5, 220}, {0, 230}, {5, 240},};
const _XY BATTERY_OUT_220[] = {{3, 220}, {-5, 210}, {0, 220}, {5, 230},};
const _XY BATTERY_OUT_208[] = {{3, 208}, {0, 208}, {1, 210}, {5, 220},};
const _XY BATTERY_OUT_127[] = {{3, 127}, {-7, 120}, {0, 127}, {3, 130},};
const _XY BATTERY_OUT_120[] = {{3, 120}, {-10, 110}, {0, 120}, {10, 130},};
const _XY BATTERY_OUT_110[] = {{3, 110}, {-10, 100}, {0, 110}, {10, 120},};
const _XY BATTERY_OUT_100[] = {{3, 100}, {0, 100}, {5, 105}, {10, 110},};
// Operate (nominal output) voltages.
const _XY OPERATE_VOLT_EU[] = {{4, 230}, {-2, 208}, {-1, 220}, {0, 230}, {1, 240},};
const _XY OPERATE_VOLT[] = {{4, 120}, {-2, 100}, {-1, 110}, {0, 120}, {1, 127},};
const _XY BATTERY_LO[] = {{8, 0}, {-6, 25}, {-5, 30}, {-3, 35}, {-2, 40}, {0, 45}, {2, 50}, {4, 55}, {6, 60},};
// Byte 0 reads as 0; from 1 on the value is the byte plus 50, so byte 180 gives 51 + 179 = 230.
const _XY INPUT_VOLT_EU[] = {{3, 0}, {0, 0}, {1, 51}, {255, 305},};
const _XY INPUT_VOLT[] = {{3, 0}, {29, 0}, {30, 30}, {255, 255},};
const _XY CAPACITY[] = {{2, 0}, {0, 0}, {100, 10000},};
const _XY LOAD[] = {{2, 0}, {0, 0}, {200, 20000},};
const _XY TEMPERATURE[] = {{2, 0}, {0, 0}, {200, 200},};
const _XY FREQUENCY[] = {{3, 0}, {0, 0}, {1, 4510}, {255, 7050},};
const _GAIN GAINS[] = {{1, 1}, {1, 1}, {1, 1}};

// By voltage set: 240, 230, 220, 208 (nation 2), then 127, 120, 110, 100.
const _XY* const INPUT_HI[] = {INPUT_HI_240, INPUT_HI_230, INPUT_HI_220, INPUT_HI_208,
                                INPUT_HI_127, INPUT_HI_120, INPUT_HI_110, INPUT_HI_100};
const _XY* const INPUT_LO[] = {INPUT_LO_240, INPUT_LO_230, INPUT_LO_220, INPUT_LO_208,
                                INPUT_LO_127, INPUT_LO_120, INPUT_LO_110, INPUT_LO_100};
const _XY* const BATTERY_OUT[] = {BATTERY_OUT_240, BATTERY_OUT_230, BATTERY_OUT_220, BATTERY_OUT_208,
                                   BATTERY_OUT_127, BATTERY_OUT_120, BATTERY_OUT_110, BATTERY_OUT_100};
// Leaves the field as it was when the key is absent, the text is empty or not wholly a decimal
// number, or the value does not fit an int: "120V" changes nothing.
void ReadIntInto(const Properties& properties, const char* key, int& field)
{
    const auto found = properties.find(key);
    if (found == properties.end() || found->second.empty()) {
        return;
    }
    // strtol sets errno on overflow but does not clear it, so an old ERANGE would otherwise reject
    // a good value.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(found->second.c_str(), &end, 10);
    if (errno == 0 && *end == '\0' && value >= -2147483647L - 1 && value <= 2147483647L) {
        field = static_cast<int>(value);
    }
}

}  // namespace

Rackwarden::Rackwarden() : m_outputVoltFilter(std::make_unique<BasicStaticly>(-1, 2, 2)) {}

// A refusal by the base class returns before the three fields here are touched. Missing or
// malformed values still give true and keep the earlier settings.
bool Rackwarden::SetProperties(const Properties& properties)
{
    if (!BasicModel::SetProperties(properties)) {
        return false;
    }
    ReadIntInto(properties, Property::CONFIG_OPERATE_VOLT, m_operateVolt);
    ReadIntInto(properties, Property::INPUT_LO_TRANSFER, m_lowLimit);
    ReadIntInto(properties, Property::INPUT_HI_TRANSFER, m_highLimit);
    return true;
}

// The result indexes INPUT_HI, INPUT_LO and BATTERY_OUT, so the numbers must follow their order.
// An operate voltage without a case, including the initial -1, falls to the 230 set for nation 2
// and to the 120 set otherwise.
int Rackwarden::VoltageSet() const
{
    if (m_nation == 2) {
        switch (m_operateVolt) {
        case 240:
            return 0;
        case 220:
            return 2;
        case 208:
            return 3;
        default:
            return 1;  // 230
        }
    }
    switch (m_operateVolt) {
    case 127:
        return 4;
    case 110:
        return 6;
    case 100:
        return 7;
    default:
        return 5;  // 120
    }
}

const _XY* Rackwarden::TableInputHi() const { return INPUT_HI[VoltageSet()]; }
const _XY* Rackwarden::TableInputLo() const { return INPUT_LO[VoltageSet()]; }
const _XY* Rackwarden::TableBatteryOut() const { return BATTERY_OUT[VoltageSet()]; }
const _XY* Rackwarden::TableBatteryLo() const { return BATTERY_LO; }
const _XY* Rackwarden::TableOperateVolt() const { return m_nation == 2 ? OPERATE_VOLT_EU : OPERATE_VOLT; }
const _XY* Rackwarden::TableInputVolt() const { return m_nation == 2 ? INPUT_VOLT_EU : INPUT_VOLT; }
const _XY* Rackwarden::TableCapacity() const { return CAPACITY; }
const _XY* Rackwarden::TableLoad() const { return LOAD; }
const _XY* Rackwarden::TableTemperature() const { return TEMPERATURE; }
const _XY* Rackwarden::TableFrequency() const { return FREQUENCY; }
const _GAIN* Rackwarden::TableAvrLevel() const { return GAINS; }

int Rackwarden::TurnOutOperateVolt(int step)
{
    std::int16_t volts = 0;
    // On a miss volts holds another row's value, such as 127 for step 5 outside nation 2, so it is
    // used only when the lookup returns true.
    if (m_turn.LookupExactY(TableOperateVolt(), static_cast<std::int16_t>(step), volts)) {
        return volts;
    }
    return ExactY(TableOperateVolt(), 0);  // no row: the nominal voltage
}

int Rackwarden::TurnInOperateVolt(int value)
{
    return ExactX(TableOperateVolt(), value);
}

int Rackwarden::TurnOutOutputVolt(int byte)
{
    // The byte counts only on utility; in a failure or a test the operate voltage is reported, so
    // 120 gives 120000.
    if (!m_powerFailure && !m_testing) {
        return LookupY(TableOutputVolt(), byte) * 1000;
    }
    return m_operateVolt * 1000;
}

int Rackwarden::TurnOutLoad(int byte)
{
    return LookupY(TableLoad(), byte) * 10;
}

int Rackwarden::TurnOutBatteryVolt(int byte)
{
    // A capacity lookup of 5000 gives 7600 + 40000 = 47600.
    return LookupY(TableCapacity(), byte) * 152 / 100 + 40000;
}

int Rackwarden::AdjustInputVolt(int value)
{
    const int adjusted = BasicModel::AdjustInputVolt(value);
    // The ring keeps the last three adjusted readings; -1 marks a slot not yet filled.
    m_recentInput[m_recentNext] = adjusted;
    m_recentNext = (m_recentNext + 1) % 3;
    return adjusted;
}

int Rackwarden::AdjustFrequency(int value)
{
    // The count picks the slot, and only AdjustPowerFail moves it: while m_settle stands still,
    // each new sample replaces the previous one.
    m_frequencies[m_settle % 5] = value;
    return BasicModel::AdjustFrequency(value);
}

int Rackwarden::AdjustOutputVolt(int value)
{
    if (!m_powerFailure && !m_testing) {
        return m_outputVoltFilter->Filter(value, NoByPass());
    }
    // The filter is still fed, but its answer is dropped and the reading goes out as it came.
    m_outputVoltFilter->Filter(value, YesByPass());
    return value;
}

bool Rackwarden::AdjustPowerFail(bool value)
{
    if (value) {
        // Restarts the settling count. Old frequency samples stay in the array, but the check
        // below reads only as many slots as have been counted.
        m_settle = 0;
        return true;
    }
    if (!m_powerFailure) {
        if (m_settle == 0) {
            return false;
        }
    } else {
        // Utility back after a failure: an input voltage outside the
        // transfer limits ends the failure at once.
        for (const int volts : m_recentInput) {
            if (volts != -1 && (volts / 1000 < m_lowLimit || volts / 1000 > m_highLimit)) {
                return false;
            }
        }
        // Counts records only while m_powerFailure is still set. At a count of 3, slots 0 to 2 are
        // compared; counts 1 to 4 still report a failure, and 5 ends it if the samples agree.
        ++m_settle;
    }
    // Still settling: the frequency samples so far must lie within 0.1 Hz.
    const int samples = m_settle > 4 ? 5 : m_settle % 5;
    int lowest = 0;
    int highest = 0;
    bool any = false;
    for (int i = 0; i < samples; ++i) {
        if (m_frequencies[i] == -1) {
            continue;
        }
        lowest = any ? std::min(lowest, m_frequencies[i]) : m_frequencies[i];
        highest = any ? std::max(highest, m_frequencies[i]) : m_frequencies[i];
        any = true;
    }
    // A spread of exactly 100 passes; 50000 and 50101 restart the count and report a failure. The
    // 64-bit subtraction cannot overflow.
    if (any && static_cast<long long>(highest) - lowest > 100) {
        m_settle = 0;
        return true;
    }
    return m_settle <= 4;
}

}  // namespace v1
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
