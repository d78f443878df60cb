/*
 * Supplies the Quillmark models with their lookup tables and AVR gains through overrides of the
 * virtual Table methods. In a table, x of row 0 is the number of data rows that follow and must
 * match them, because the lookups in Turn take their bounds from it. The transfer limits depend on
 * m_nation, and for nation 1 on m_avrSupport, both read at each call. The subclasses replace
 * single tables and inherit the rest.
 */
#include "ups/protocol/v1_quillmark.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v1 {

namespace {

const _XY QUILLMARK_INPUT_HI_JP[] = {
    {11, 0}, {-5, 120}, {-4, 121}, {-3, 122}, {-2, 123}, {-1, 124}, {0, 125},
    {1, 126}, {2, 127}, {3, 128}, {4, 129}, {5, 130},
};
// Nation 1 with AVR: the same steps and values as without.
const _XY QUILLMARK_INPUT_HI_JP_AVR[] = {
    {11, 0}, {-5, 120}, {-4, 121}, {-3, 122}, {-2, 123}, {-1, 124}, {0, 125},
    {1, 126}, {2, 127}, {3, 128}, {4, 129}, {5, 130},
};
const _XY QUILLMARK_INPUT_HI[] = {
    {11, 0}, {-5, 140}, {-4, 141}, {-3, 142}, {-2, 143}, {-1, 144}, {0, 145},
    {1, 146}, {2, 147}, {3, 148}, {4, 149}, {5, 150},
};
// With AVR the low range sits 10 higher than without: step 0 gives 80 here and 70 in the next
// table.
const _XY QUILLMARK_INPUT_LO_JP_AVR[] = {
    {11, 0}, {-5, 75}, {-4, 76}, {-3, 77}, {-2, 78}, {-1, 79}, {0, 80},
    {1, 81}, {2, 82}, {3, 83}, {4, 84}, {5, 85},
};
const _XY QUILLMARK_INPUT_LO_JP[] = {
    {11, 0}, {-5, 65}, {-4, 66}, {-3, 67}, {-2, 68}, {-1, 69}, {0, 70},
    {1, 71}, {2, 72}, {3, 73}, {4, 74}, {5, 75},
};
const _XY QUILLMARK_INPUT_LO[] = {
    {11, 0}, {-5, 85}, {-4, 86}, {-3, 87}, {-2, 88}, {-1, 89}, {0, 90},
    {1, 91}, {2, 92}, {3, 93}, {4, 94}, {5, 95},
};
const _XY QUILLMARK_BATTERY_OUT[] = {{3, 0}, {-1, 100}, {0, 105}, {1, 110}};
// On utility, then on battery or in a test.
const _XY QUILLMARK_LOAD[] = {{2, 0}, {0, 0}, {108, 20000}, {2, 0}, {0, 0}, {86, 20000}};
// Row level - 1 serves AVR levels 1 to 3, so AvrMultiply needs three rows in this order.
const _GAIN QUILLMARK_GAINS[] = {{265, 295}, {265, 235}, {295, 235}};

// PLACEHOLDER DATA from here on: stand-ins of the right shape for the
// tables of the two Quillmark models that bring their own.
const _XY OWN_TEMPERATURE[] = {
    {8, 0}, {0, 0}, {120, 25}, {140, 30}, {160, 36}, {180, 45}, {210, 62}, {240, 95}, {255, 130},
};
const _GAIN OWN_GAINS[] = {{115, 135}, {115, 100}, {135, 100}};
// Two complete tables back to back, each with its own count row. The second starts at index 3, so
// a data row added to the first would move it.
const _XY LOAD_24V[] = {{2, 0}, {0, 0}, {104, 20000}, {2, 0}, {0, 0}, {90, 20000}};
const _XY TEMPERATURE_24V[] = {
    {6, 0}, {0, 0}, {125, 25}, {150, 33}, {185, 47}, {225, 80}, {255, 135},
};
const _GAIN GAINS_24V[] = {{270, 300}, {270, 240}, {300, 240}};
const _GAIN GAINS_24V_JP[] = {{100, 113}, {100, 88}, {113, 88}};

}  // namespace

const _XY* Quillmark::TableInputHi() const
{
    if (m_nation == 1) {
        return m_avrSupport ? QUILLMARK_INPUT_HI_JP_AVR : QUILLMARK_INPUT_HI_JP;
    }
    return QUILLMARK_INPUT_HI;
}

const _XY* Quillmark::TableInputLo() const
{
    if (m_nation == 1) {
        return m_avrSupport ? QUILLMARK_INPUT_LO_JP_AVR : QUILLMARK_INPUT_LO_JP;
    }
    return QUILLMARK_INPUT_LO;
}

const _XY* Quillmark::TableBatteryOut() const { return QUILLMARK_BATTERY_OUT; }
const _XY* Quillmark::TableLoad() const { return QUILLMARK_LOAD; }
const _GAIN* Quillmark::TableAvrLevel() const { return QUILLMARK_GAINS; }

const _XY* QuillmarkOwnTemperature::TableTemperature() const { return OWN_TEMPERATURE; }
const _GAIN* QuillmarkOwnTemperature::TableAvrLevel() const { return OWN_GAINS; }

int Quillmark24V::TurnOutBatteryVolt(int byte)
{
    // Multiplying before dividing keeps precision in integers: a capacity lookup of 5000 gives
    // 3800 + 20000 = 23800, and 0 gives 20000.
    return LookupY(TableCapacity(), byte) * 76 / 100 + 20000;
}

const _XY* Quillmark24V::TableLoad() const { return LOAD_24V; }
const _XY* Quillmark24V::TableTemperature() const { return TEMPERATURE_24V; }
const _GAIN* Quillmark24V::TableAvrLevel() const { return m_nation == 1 ? GAINS_24V_JP : GAINS_24V; }

}  // namespace v1
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
