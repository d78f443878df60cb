// The start-up reading of the Tavo UPS: status (which also decides which
// status values exist), configuration (with the change tracking that
// statements 183 and 184 report) and identity (rated power, model text,
// class code). The configuration reading runs again from polling.
#include <array>
#include <bitset>
#include <string>
#include <vector>

#include "system/lifelong.h"
#include "ups/complete/serialups/tavoups.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

using protocol::modbus::RegisterData;

namespace {

// How a configuration register becomes its entry's value.
struct Transform {
    unsigned factor;  // after the bit field
    unsigned shift;   // bit field: (raw >> shift) modulo 2^width
    unsigned width;   // 16: the whole register
};
constexpr Transform RAW{1, 0, 16};
constexpr Transform PER_HOUR{3600, 0, 16};
constexpr Transform PER_MINUTE{60, 0, 16};
constexpr Transform THOUSANDTHS{1000, 0, 16};
// Both ends are inclusive: Bits(3, 5) gives shift 3 and width 3.
constexpr Transform Bits(unsigned low, unsigned high)
{
    return Transform{1, low, high - low + 1};
}

unsigned int Apply(const Transform& transform, std::uint16_t raw)
{
    // The mask is formed in unsigned arithmetic, so width 16 gives 0xFFFF and keeps the whole
    // register. With Bits(3, 5), raw 0x0128 shifts to 0x25 and masks to 5.
    const unsigned field = (static_cast<unsigned>(raw) >> transform.shift) & ((1u << transform.width) - 1u);
    // The largest product, 65535 * 3600 = 235926000, still fits 32 bits.
    return field * transform.factor;
}

// Ties a register to a cache entry through a member pointer, so one constant table serves any
// TavoUps object. Several rows may share a key: U(375) feeds five entries, one per bit field.
struct ConfigRow {
    std::uint32_t key;
    UIntValue TavoUps::*entry;
    Transform transform;
    std::array<unsigned, 2> ids;  // the statements the change map records (0: none)
};
// The keys used here also stand in CONFIG_KEYS, which is the list actually requested; a row with a
// new key needs that key added there too. A single id in braces leaves the second one 0.
const ConfigRow CONFIG_ROWS[] = {
    {U(325), &TavoUps::m_ratedVoltage, RAW, {40}},
    {U(326), &TavoUps::m_frequencyValue, THOUSANDTHS, {42, 45}},
    {U(327), &TavoUps::m_outputVoltageSetting, RAW, {66}},
    {U(304), &TavoUps::m_u304, RAW, {318}},
    {U(328), &TavoUps::m_outputFrequencySetting, RAW, {67}},
    {U(375), &TavoUps::m_bypassVoltageWindow1, Bits(0, 2), {197}},
    {U(375), &TavoUps::m_bypassVoltageWindow2, Bits(3, 5), {198}},
    {U(375), &TavoUps::m_turnOnDelay, Bits(8, 9), {178}},
    {U(375), &TavoUps::m_u375Bits6_7, Bits(6, 7), {268}},
    {U(375), &TavoUps::m_u375Bits10_11, Bits(10, 11), {267}},
    {U(306), &TavoUps::m_u306, RAW, {266}},
    {U(305), &TavoUps::m_u305, RAW, {265}},
    {U(320), &TavoUps::m_testPeriod, PER_HOUR, {65}},
    {U(311), &TavoUps::m_batteryCount, RAW, {47}},
    {U(312), &TavoUps::m_u312, RAW, {269}},
    {U(313), &TavoUps::m_u313, RAW, {270}},
    {U(314), &TavoUps::m_u314, RAW, {271}},
    {U(318), &TavoUps::m_u318, RAW, {272}},
    {U(319), &TavoUps::m_u319, RAW, {273}},
    {U(317), &TavoUps::m_u317, RAW, {274}},
    {U(307), &TavoUps::m_u307, RAW, {275}},
    {U(315), &TavoUps::m_u315, RAW, {276}},
    {U(316), &TavoUps::m_u316, RAW, {277}},
    {U(381), &TavoUps::m_u381, PER_HOUR, {278}},
    {U(382), &TavoUps::m_u382, PER_MINUTE, {279}},
    {U(383), &TavoUps::m_u383, PER_MINUTE, {280}},
    {U(373), &TavoUps::m_u373, PER_MINUTE, {281}},
    {U(374), &TavoUps::m_u374, RAW, {282}},
    {U(303), &TavoUps::m_u303, RAW, {283}},
    {U(301), &TavoUps::m_u301, RAW, {284}},
};

// The 27 configuration registers: 7 frames in key order. Never destroyed,
// like the information registers after them: a proxy thread may still read
// them while the process exits.
const system::Lifelong<std::vector<std::uint32_t>> CONFIG_KEYS{std::vector<std::uint32_t>{
    U(327), U(328), U(375), U(305), U(306), U(320), U(311), U(312), U(313), U(314), U(318), U(319), U(317), U(307),
    U(315), U(316), U(381), U(382), U(383), U(373), U(374), U(303), U(301), U(325), U(326), U(304), I4(106),
}};

const system::Lifelong<std::vector<std::uint32_t>> INFORMATION_KEYS{
    std::vector<std::uint32_t>{U(321), U(323), R3(78), I4(120)}};

// Power-class limits of the fallback model texts.
constexpr unsigned CLASS_1_LIMIT = 60000;
constexpr unsigned CLASS_2_LIMIT = 120000;

}  // namespace

// Runs the three readings in order and stops at the first that fails, leaving in place whatever
// was set before it. The change counter is zeroed ahead of the configuration reading because that
// reading may already raise it, when a register differs from the value the entry holds at that
// point.
bool TavoUps::PrepareReady()
{
    m_configChangeCount.property.available = true;
    m_configChangeCount.value = 0;
    m_configChangedIds.property.available = true;
    if (!FetchStatusProperty()) {
        return false;
    }
    m_featureFlag63.property.available = true;
    m_featureFlag63.value = true;
    if (!FetchConfigProperty()) {
        return false;
    }
    return FetchInformationProperty();
}

bool TavoUps::FetchStatusProperty()
{
    RegisterData data = ReadOf(m_statusIds);
    if (InvokeDeviceRequest(data) != 0) {
        return false;
    }
    // One reply serves both steps: it first settles which status entries exist, then supplies
    // their values.
    SetStatusAvailability(data);
    UpdateStatus(data);
    return true;
}

// Called at the first difference found in a configuration reading, before an id is stored, so the
// ids of that reading take the raised count.
void TavoUps::ConfigPropertyChange()
{
    ++m_configChangeCount.value;
}

// A failed exchange returns before the cache, the availability flags or the counter are touched.
// Success means the exchange worked, even if some registers were not available.
bool TavoUps::FetchConfigProperty()
{
    RegisterData data = ReadOf(*CONFIG_KEYS);
    if (InvokeDeviceRequest(data) != 0) {
        return false;
    }
    // The counter rises once per reading in which anything changed; every
    // statement changed in it maps to that counter value.
    bool changed = false;
    // With the counter at 7, a change in U(326) raises it to 8 and maps statements 42 and 45 to 8;
    // a later change in the same reading also maps to 8.
    const auto record = [&](const std::array<unsigned, 2>& ids) {
        if (!changed) {
            changed = true;
            ConfigPropertyChange();
        }
        for (const unsigned id : ids) {
            if (id != 0) {
                m_configChangedIds.value[id] = m_configChangeCount.value;
            }
        }
    };
    for (const ConfigRow& row : CONFIG_ROWS) {
        UIntValue& entry = this->*row.entry;
        // Availability follows the latest reply. An entry that drops out keeps its old value and
        // records no change, and is compared with that old value once it returns.
        entry.property.available = data.Available(row.key);
        if (!entry.property.available) {
            continue;
        }
        const unsigned int value = Apply(row.transform, data.Value(row.key));
        // The converted values are compared, not the registers, so a change in bits 3 to 5 of
        // U(375) records statement 198 and leaves its other fields' statements alone.
        if (value != entry.value) {
            record(row.ids);
        }
        entry.value = value;
    }
    // Handled apart from the table because the register is reduced to a bool: going from 1 to 2 is
    // no change. It shares the record step, so the counter still rises at most once per reading.
    m_manualBypassMode.property.available = data.Available(I4(106));
    if (m_manualBypassMode.property.available) {
        const bool value = data.Value(I4(106)) != 0;
        if (value != m_manualBypassMode.value) {
            record({203, 0});
        }
        m_manualBypassMode.value = value;
    }
    // The whole register is kept beside its separate bit fields; when it is unavailable the last
    // copy stays.
    if (data.Available(U(375))) {
        m_u375 = data.Value(U(375));
    }
    return true;
}

bool TavoUps::FetchInformationProperty()
{
    RegisterData data = ReadOf(*INFORMATION_KEYS);
    if (InvokeDeviceRequest(data) != 0) {
        return false;
    }
    m_upsType.property.available = true;
    m_upsType.value = 4;
    m_ratedVa.property.available = data.Available(U(321));

    // Read before its availability is checked, but used below only where U(321) was available.
    const unsigned rating = data.Value(U(321));
    // The modular form: the installed power modules times the unit rating.
    const auto modular = [&]() {
        // Returning false leaves the model text and rated power untouched, so the fallback at the
        // end takes over.
        if (!data.Available(I4(120)) || !data.Available(U(323))) {
            return false;
        }
        const unsigned unit = data.Value(U(323));
        // One set bit counts as one module, wherever it stands: mask 0x000F with a unit rating of
        // 25 gives 4 modules, a total of 100, the text "WBNL3T100RU" and 100000 in m_ratedVa. An
        // empty mask counts as a single unit.
        const unsigned modules = static_cast<unsigned>(std::bitset<16>(data.Value(I4(120))).count());
        const unsigned total = modules == 0 ? unit : unit * modules;
        m_modelName.value = "WBNL3T" + std::to_string(total) + "RU";
        m_ratedVa.value = total * 1000;
        return true;
    };
    bool built = false;
    if (data.Available(R3(78)) && m_ratedVa.property.available) {
        m_ratedVa.value = rating * 1000;
        // Only the low six bits select the form, so 66 is treated like 2.
        switch (data.Value(R3(78)) % 64) {
        case 1:
            // A unit rating of 50 switches this type to the modular form; an absent or different
            // one keeps the plain text.
            if (!data.Available(U(323)) || data.Value(U(323)) != 50) {
                m_modelName.value = "GX" + std::to_string(rating) + "DHCX";
                built = true;
            } else {
                built = modular();
            }
            break;
        case 2: {
            std::string digits = std::to_string(rating);
            // Pads to at least three digits: 40 gives "GX040DHC", while 120 stays as it is.
            if (digits.size() < 3) {
                digits.insert(0, 3 - digits.size(), '0');
            }
            m_modelName.value = "GX" + digits + "DHC";
            built = true;
            break;
        }
        case 3:
        case 5:
            m_modelName.value = "BNL3T" + std::to_string(rating) + "RU";
            built = true;
            break;
        case 4:
            built = modular();
            break;
        default:
            break;
        }
    }
    if (built) {
        m_modelName.property.available = true;
    } else {
        // Reached when the type is unknown or unavailable, or the modular form lacked a register.
        // Text and rated power then both depend on U(321) alone.
        m_modelName.property.available = data.Available(U(321));
        if (m_ratedVa.property.available) {
            m_ratedVa.value = rating * 1000;
            // The limits are inclusive and in the unit of m_ratedVa: a rating of 60 gives 60000
            // and class 1, 61 gives class 2.
            m_modelName.value = m_ratedVa.value <= CLASS_1_LIMIT   ? s_modelClass1
                                : m_ratedVa.value <= CLASS_2_LIMIT ? s_modelClass2
                                                                   : s_modelClass3;
        }
    }
    // Set independently of the model text, so it is filled even when the fallback was used.
    m_ratingPerUnit.property.available = data.Available(U(323));
    if (m_ratingPerUnit.property.available) {
        m_ratingPerUnit.value = data.Value(U(323)) * 1000u;
    }
    return true;
}

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
