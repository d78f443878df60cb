/*
 * Converts a v1 UPS's status bytes and EEPROM steps by table lookup, then steadies the
 * measurements with filters. SetProperties stores region, AVR support, load and power state, and
 * the table choosers read these fields afresh on each call. A property that affects a conversion
 * must therefore be handed over before that conversion runs. The exact lookups serve the settings
 * in both directions; the measurements use LookupY and scale its result to thousandths.
 */
#include "ups/protocol/v1_model.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <string>

namespace veltranova {
namespace ups {
namespace protocol {
namespace v1 {

namespace {

// A whole decimal integer (an optional sign, digits, nothing else) that
// fits an int.
bool ReadInt(const std::string& text, int& out)
{
    if (text.empty()) {
        return false;
    }
    // strtol sets errno on overflow but never clears it, so a stale value would reject a good
    // number.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // Where long is wider than int, the two limits catch what strtol accepts; where both have 32
    // bits, errno does.
    if (errno != 0 || end == text.c_str() || *end != '\0' || value < std::numeric_limits<int>::min() ||
        value > std::numeric_limits<int>::max()) {
        return false;
    }
    out = static_cast<int>(value);
    return true;
}

// Text that is not a number leaves the field at its last value, so one bad property does not stop
// the walk.
void ReadIntInto(const std::string& text, int& field)
{
    int value = 0;
    if (ReadInt(text, value)) {
        field = value;
    }
}

void ReadBoolInto(const std::string& text, bool& field)
{
    if (text == "1") {
        field = true;
    } else if (text == "0") {
        field = false;
    }
}

int Clamp(int value, int low, int high)
{
    return value < low ? low : (value > high ? high : value);
}

// The low 16 bits of an argument as the signed value a lookup takes.
std::int16_t As16(int value)
{
    // Going through unsigned keeps the cut well defined for negatives: -3 becomes 65533 and then
    // -3 again, while 40000 wraps to -25536.
    const unsigned int low = static_cast<unsigned int>(value) & 0xFFFFu;
    return static_cast<std::int16_t>(low >= 0x8000u ? static_cast<int>(low) - 0x10000 : static_cast<int>(low));
}

}  // namespace

BasicModel::BasicModel()
    : m_inputVoltFilter(std::make_unique<BasicStaticly>(-1, 2, 2)),
      m_temperatureFilter(std::make_unique<BasicStaticly>(-1, 3, 3)),
      m_capacityFilter(std::make_unique<BasicSmoothly>(-1.0, 0.9)),
      m_loadFilter(std::make_unique<BasicSmoothly>(-1.0, 0.9)),
      m_frequencyFilter(std::make_unique<BasicSmoothly>(-1.0, 0.9)),
      m_capacityDirection(std::make_unique<BasicOriently>(-1, true))
{
}

BasicModel::~BasicModel() = default;

// ---- state ----

bool BasicModel::SetProperties(const Properties& properties)
{
    // The map's own order (byte-wise ascending keys); a bad nation code
    // stops the walk there.
    for (const auto& entry : properties) {
        const std::string& key = entry.first;
        const std::string& value = entry.second;
        if (key == Property::NATION) {
            int code = 0;
            if (!ReadInt(value, code)) {
                // Entries earlier in key order have already been applied at this point; later ones
                // keep their old values.
                return false;
            }
            if (code == 0) {
                m_nation = 0;
            } else if (code == 4) {
                m_nation = 1;
            } else if (code == 16) {
                m_nation = 2;
            } else {
                return false;
            }
        } else if (key == Property::AVR_SUPPORT) {
            ReadBoolInto(value, m_avrSupport);
        } else if (key == Property::OUTPUT_VOLT) {
            ReadIntInto(value, m_lineOutputVolt);
        } else if (key == Property::BATTERY_OUTOUT_VOLT) {
            ReadIntInto(value, m_batteryOutputVolt);
        } else if (key == Property::INPUT_VOLT) {
            ReadIntInto(value, m_inputVolt);
        } else if (key == Property::AVR_LEVEL) {
            ReadIntInto(value, m_avrLevel);
        } else if (key == Property::BATTERY_VOLT) {
            ReadIntInto(value, m_batteryVolt);
        } else if (key == Property::POWER_FAILURE) {
            ReadBoolInto(value, m_powerFailure);
        } else if (key == Property::TESTING) {
            ReadBoolInto(value, m_testing);
        } else if (key == Property::LOAD) {
            // Each load that parses shifts the pair, so AdjustCapacity sees the jump between the
            // last two loads handed over. Handing over the same load twice makes the jump 0.
            int load = 0;
            if (ReadInt(value, load)) {
                m_previousLoad = m_load;
                m_load = load;
                if (m_previousLoad == -1) {
                    m_previousLoad = load;  // the first load has no jump
                }
            }
        }
    }
    return true;
}

// ---- lookups ----

int BasicModel::LookupY(const _XY* table, int x) const
{
    return m_turn.LookupY(table, As16(x));
}

int BasicModel::ExactY(const _XY* table, int x) const
{
    // Starting at 0 gives a defined result should the lookup leave y unwritten.
    std::int16_t y = 0;
    m_turn.LookupExactY(table, As16(x), y);
    return y;
}

int BasicModel::ExactX(const _XY* table, int y) const
{
    std::int16_t x = 0;
    m_turn.LookupExactX(table, As16(y), x);
    return x;
}

const _XY* BasicModel::NextSubTable(const _XY* table)
{
    // One row for the header plus its count: a header with x = 3 moves on by 4 rows. The closing
    // row has count 0, so callers test for it before stepping, or they would leave the table.
    return table + 1 + (table[0].x > 0 ? table[0].x : 0);
}

// ---- settings ----

int BasicModel::TurnOutInputHi(int step) { return ExactY(TableInputHi(), step); }
int BasicModel::TurnOutInputLo(int step) { return ExactY(TableInputLo(), step); }
int BasicModel::TurnOutBatteryLo(int step) { return ExactY(TableBatteryLo(), step); }
int BasicModel::TurnOutBatteryOut(int step) { return ExactY(TableBatteryOut(), step); }
// Searches the same table as TurnOutInputHi, from value to step. A step is only meaningful under
// the region and AVR state it was made with.
int BasicModel::TurnInInputHi(int value) { return ExactX(TableInputHi(), value); }
int BasicModel::TurnInInputLo(int value) { return ExactX(TableInputLo(), value); }
int BasicModel::TurnInBatteryLo(int value) { return ExactX(TableBatteryLo(), value); }
int BasicModel::TurnInBatteryOut(int value) { return ExactX(TableBatteryOut(), value); }

// ---- measurements ----

int BasicModel::TurnOutInputVolt(int byte)
{
    return LookupY(TableInputVolt(), byte) * 1000;
}

int BasicModel::TurnOutOutputVolt(int)
{
    // The status byte is ignored; the output is derived from the input voltage property. Whole
    // volts go into the gain, so 121900 counts as 121 and, without AVR, yields 121000.
    int volts = m_inputVolt / 1000;
    if (m_avrSupport) {
        volts = m_turn.AvrMultiply(TableAvrLevel(), m_avrLevel, volts);
    }
    return volts * 1000;
}

int BasicModel::TurnOutLoad(int byte)
{
    // The first sub-table holds for utility power; on battery or in a test the same byte reads
    // through the second.
    const _XY* table = TableLoad();
    if (m_powerFailure || m_testing) {
        table = NextSubTable(table);
    }
    return LookupY(table, byte) * 10;
}

int BasicModel::TurnOutCapacity(int byte)
{
    return LookupY(TableCapacity(), byte) * 10;
}

int BasicModel::TurnOutBatteryVolt(int byte)
{
    // Estimates the voltage from the capacity table, whose rows are in hundredths of a percent:
    // 10000 gives 3800 + 10000 = 13800, or 13.8 V, and 0 gives 10 V.
    return LookupY(TableCapacity(), byte) * 38 / 100 + 10000;
}

int BasicModel::TurnOutTemperature(int byte)
{
    return LookupY(TableTemperature(), byte) * 1000;
}

int BasicModel::TurnOutFrequency(int byte)
{
    return LookupY(TableFrequency(), byte) * 10;
}

int BasicModel::TurnOutRuntime(int capacity)
{
    return RuntimeFrom(TableRuntime(), FullRuntime(), capacity);
}

// Interpolates between the two sub-tables whose load keys enclose the present load. With shares
// 4000 at key 50 and 2000 at key 100, a load of 75 gives 3000, that is 30 %, so 540 of 1800
// seconds.
int BasicModel::RuntimeFrom(const _XY* table, int fullRuntime, int capacity) const
{
    // Whole percent, to match the table's units; the clamp also turns a load not yet known (-1)
    // into 0.
    const int c = Clamp(capacity / 1000, 0, 100);
    const int l = Clamp(m_load / 1000, 0, 100);
    const _XY* previous = table;
    const _XY* current = table;
    // Stops at the first key not below the load, leaving its lower neighbour in previous.
    while (current[0].x != 0 && l > current[0].y) {
        previous = current;
        current = NextSubTable(current);
    }
    int share = 0;
    if (current[0].x == 0) {
        // Past the last key (a table always ends at key 100, so only a
        // malformed one gets here): the last sub-table's share.
        share = LookupY(previous, c);
    } else if (current[0].y == l || previous == current) {
        // An exact key needs no interpolation, and a load below the first key has no lower
        // neighbour.
        share = LookupY(current, c);
    } else {
        const int p = LookupY(previous, c);
        const int q = LookupY(current, c);
        share = p == q ? p : p + (l - previous[0].y) * (q - p) / (current[0].y - previous[0].y);
    }
    return static_cast<int>(share / 100.0 * fullRuntime / 100.0);
}

// ---- adjustments ----

int BasicModel::AdjustInputVolt(int value)
{
    return m_inputVoltFilter->Filter(value, LargerGapByPass(10000));
}

int BasicModel::AdjustTemperature(int value)
{
    return m_temperatureFilter->Filter(value, LargerGapByPass(5000));
}

int BasicModel::AdjustLoad(int value)
{
    return m_loadFilter->Filter(value, LargerGapByPass(10000));
}

int BasicModel::AdjustFrequency(int value)
{
    // In thousandths of a hertz: 0.1 Hz and 2 Hz.
    const LesserGapByPass small(100);
    const LargerGapByPass large(2000);
    return m_frequencyFilter->Filter(value, OrByPass(small, large));
}

int BasicModel::AdjustCapacity(int value)
{
    const int smoothed = m_capacityFilter->Filter(value, LargerGapByPass(10000));
    // Must precede the Filter call below, which works in the direction set here: maximum kept on
    // utility power, not on battery or in a test.
    m_capacityDirection->KeepMaximum(!m_powerFailure && !m_testing);
    // Widened because both loads come from text and may lie anywhere in int, where the difference
    // could overflow. The limit of 4000 is 4 percentage points, either way.
    const long long jump = static_cast<long long>(m_previousLoad) - m_load;
    if (jump > 4000 || jump < -4000) {
        return m_capacityDirection->Filter(smoothed, YesByPass());
    }
    return m_capacityDirection->Filter(smoothed, NoByPass());
}

int BasicModel::AdjustOutputVolt(int)
{
    // On utility power the input voltage is passed on, already in thousandths; the battery output
    // is held in whole volts and needs scaling.
    if (!m_powerFailure && !m_testing) {
        return m_inputVolt;
    }
    return m_batteryOutputVolt * 1000;
}

// ---- table choice ----

const _XY* BasicModel::TableInputHi() const
{
    if (m_nation == 1) {
        return m_avrSupport ? tbInputHiJpAvr : tbInputHiJp;
    }
    // This region has one table, with or without AVR.
    if (m_nation == 2) {
        return tbInputHiEu;
    }
    return m_avrSupport ? tbInputHiAvr : tbInputHi;
}

const _XY* BasicModel::TableInputLo() const
{
    if (m_nation == 1) {
        return m_avrSupport ? tbInputLoJpAvr : tbInputLoJp;
    }
    if (m_nation == 2) {
        return tbInputLoEu;
    }
    return m_avrSupport ? tbInputLoAvr : tbInputLo;
}

const _XY* BasicModel::TableBatteryLo() const { return tbBatteryLo; }

const _XY* BasicModel::TableBatteryOut() const
{
    return m_nation == 2 ? tbBatteryOutputEU : tbBatteryOutput;
}

const _XY* BasicModel::TableInputVolt() const
{
    // With AVR support, region 2 shares the default table.
    return m_nation == 2 && !m_avrSupport ? tbInputEu : tbInput;
}

const _XY* BasicModel::TableCapacity() const { return tbCapacity; }
const _XY* BasicModel::TableLoad() const { return tbLoad; }
const _XY* BasicModel::TableTemperature() const { return tbTemper; }
const _XY* BasicModel::TableFrequency() const { return tbFreq; }

const _GAIN* BasicModel::TableAvrLevel() const
{
    // Checked before the region, so a unit without AVR gets this table everywhere.
    if (!m_avrSupport) {
        return tbAvrNone;
    }
    return m_nation == 1 ? tbAvrJp : (m_nation == 2 ? tbAvrEu : tbAvr);
}

const _XY* BasicModel::TableRuntime(int number) const
{
    switch (number) {
    case 0:
        return tbTime0;
    case 2:
        return tbTime2;
    case 3:
        return tbTime3;
    default:
        return tbTime1;
    }
}

}  // namespace v1
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
