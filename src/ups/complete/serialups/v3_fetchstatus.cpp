// The status poll and the change notices: eight status steps into the
// cache, the last of which asks which settings the UPS changed; each named
// setting is read again, the notice is counted and the statements of the
// settings read are stamped with the count.
#include <cstdint>

#include "ups/complete/serialups/v3_steps.h"
#include "ups/complete/serialups/v3ups.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

namespace v3 = protocol::v3;

namespace {

// Output status bits.
constexpr std::uint8_t OUTPUT_OVERLOAD = 0x1;
constexpr std::uint8_t OUTPUT_BOOST = 0x2;
constexpr std::uint8_t OUTPUT_BUCK = 0x4;
// Feature byte bits.
constexpr std::uint8_t FEATURE_BYTE_BOOST = 0x1;
constexpr std::uint8_t FEATURE_BYTE_BUCK = 0x2;

void Voltages(V3Ups& ups, bool& flag)
{
    const auto read = [&ups, &flag](unsigned int command, auto decoder) {
        ups.m_inputVolt.property.available = true;
        ups.m_outputVolt.property.available = true;
        flag = ups.Exchange(command, decoder);
        if (flag) {
            ups.m_inputVolt.value = decoder.input;
            ups.m_outputVolt.value = decoder.output;
        }
    };
    // Without either command the step has nothing to read, and the poll fails.
    if (ups.Listed(v3::CMD_INPUT_OUTPUT_DECI_VOLTAGE)) {
        read(v3::CMD_INPUT_OUTPUT_DECI_VOLTAGE, v3::InputOutputDeciVoltageResponser());
    } else if (ups.Listed(v3::CMD_INPUT_OUTPUT_VOLTAGE)) {
        read(v3::CMD_INPUT_OUTPUT_VOLTAGE, v3::InputOutputVoltageResponser());
    }
}

void CapacityAndBattery(V3Ups& ups, bool& flag)
{
    if (!ups.Listed(v3::CMD_CAPACITY_BATTERY_VOLTAGE)) {
        return;
    }
    ups.m_batteryCapacity.property.available = true;
    ups.m_batteryVolt.property.available = true;
    v3::CapacityBatteryVoltageResponser reply;
    flag = ups.Exchange(v3::CMD_CAPACITY_BATTERY_VOLTAGE, reply);
    if (flag) {
        ups.m_batteryCapacity.value = reply.capacity;
        ups.m_batteryVolt.value = reply.batteryVoltage;
    }
}

void Load(V3Ups& ups, bool& flag)
{
    if (!ups.Listed(v3::CMD_PERCENT_LOAD)) {
        return;
    }
    ups.m_outputLoad.property.available = true;
    v3::PercentLoadResponser reply;
    flag = ups.Exchange(v3::CMD_PERCENT_LOAD, reply);
    if (flag) {
        ups.m_outputLoad.value = reply.value;
    }
}

void OutputStatus(V3Ups& ups, bool& flag)
{
    if (!ups.Listed(v3::CMD_OUTPUT_STATUS)) {
        return;
    }
    v3::OutputStatusResponser reply;
    flag = ups.Exchange(v3::CMD_OUTPUT_STATUS, reply);
    if (!flag) {
        return;
    }
    const std::uint8_t status = static_cast<std::uint8_t>(reply.value);
    const std::uint8_t features = static_cast<std::uint8_t>(ups.m_featureAvailable.value);
    ups.m_overload.property.available = true;
    ups.m_avrLevel.property.available = true;
    ups.m_overload.value = (status & OUTPUT_OVERLOAD) != 0;
    // Boost wins over buck.
    unsigned int level = 0;
    if ((features & FEATURE_BYTE_BUCK) != 0 && (status & OUTPUT_BUCK) != 0) {
        level = 3;
    }
    if ((features & FEATURE_BYTE_BOOST) != 0 && (status & OUTPUT_BOOST) != 0) {
        level = 1;
    }
    ups.m_avrLevel.value = level;
}

void PresentStatus(V3Ups& ups, bool& flag)
{
    if (!ups.Listed(v3::CMD_PRESENT_STATUS)) {
        return;
    }
    v3::PresentStatusResponser reply;
    flag = ups.Exchange(v3::CMD_PRESENT_STATUS, reply);
    if (!flag) {
        return;
    }
    UPS_VALUE<bool>* const bits[] = {&ups.m_utilityPresent, &ups.m_charging,           &ups.m_discharging,
                                     &ups.m_fullyCharged,   &ups.m_runtimeLimitExpired, &ups.m_batteryLow};
    const unsigned int status = static_cast<std::uint8_t>(reply.value);
    for (unsigned int bit = 0; bit < 6; ++bit) {
        bits[bit]->property.available = true;
        bits[bit]->value = (status >> bit & 1u) != 0;
    }
}

void RunTime(V3Ups& ups, bool& flag)
{
    if (!ups.FeatureSupported(FEATURE_RUN_TIME)) {
        flag = true;
        return;
    }
    ups.m_runtime.property.available = true;
    v3::RunTimeResponser reply;
    flag = ups.Exchange(v3::CMD_RUN_TIME, reply);
    if (flag) {
        ups.m_runtime.value = reply.value;
    }
}

void PresentWatt(V3Ups& ups, bool& flag)
{
    if (!ups.Listed(v3::CMD_PRESENT_WATT)) {
        return;
    }
    v3::PresentWattResponser reply;
    flag = ups.Exchange(v3::CMD_PRESENT_WATT, reply);
    if (flag) {
        ups.m_presentWatt.value = reply.value;
    }
}

void ChangedNotice(V3Ups& ups, bool& flag)
{
    if (ups.Listed(v3::CMD_CHANGED_NOTICE)) {
        flag = ups.Exchange(v3::CMD_CHANGED_NOTICE, ups.m_changedNotice);
    }
    if (flag) {
        flag = ups.FetchNoticeItems();
    }
}

const V3Step STATUS_STEPS[] = {
    &Voltages, &CapacityAndBattery, &Load, &OutputStatus, &PresentStatus, &RunTime, &PresentWatt, &ChangedNotice,
};

// ---- the re-read of a changed setting ----

template <typename Decoder>
bool ReadValue(V3Ups& ups, unsigned int command, unsigned int& value)
{
    Decoder decoder;
    if (!ups.Exchange(command, decoder)) {
        return false;
    }
    value = decoder.value;
    return true;
}

// Reads the item named by a notice into the cache; false when the exchange
// failed or the item is not one that is read again.
bool ReadNoticeItem(V3Ups& ups, unsigned int item)
{
    switch (item) {
    case v3::CMD_ALARM_CONTROL: {
        unsigned int value = 0;
        if (!ReadValue<v3::AlarmControlResponser>(ups, item, value)) {
            return false;
        }
        ups.m_alarmEnabled.value = value != 1;
        return true;
    }
    case v3::CMD_REMAIN_CAPACITY_LIMIT:
        return ReadValue<v3::RemainCapacityLimitResponser>(ups, item, ups.m_capacityLimit.value);
    case v3::CMD_REMAIN_TIME_LIMIT:
        return ReadValue<v3::RemainTimeLimitResponser>(ups, item, ups.m_runtimeLimit.value);
    case v3::CMD_LOW_VOLTAGE_TRANSFER:
        return ReadValue<v3::LowVoltageTransferResponser>(ups, item, ups.m_lowTransferVolt.value);
    case v3::CMD_HIGH_VOLTAGE_TRANSFER:
        return ReadValue<v3::HighVoltageTransferResponser>(ups, item, ups.m_highTransferVolt.value);
    case v3::CMD_TEST:
        return ReadValue<v3::TestResponser>(ups, item, ups.m_testResult.value);
    case v3::CMD_OUTPUT_CONFIG_VOLTAGE:
        return ReadValue<v3::OutputConfigVoltageResponser>(ups, item, ups.m_outputVoltSetting.value);
    default:
        return false;
    }
}

// The items a notice leads to a re-read of; the delays (0x86, 0x87) and any
// other id are passed over.
bool ReadAgain(V3Ups& ups, unsigned int item)
{
    switch (item) {
    case v3::CMD_REMAIN_TIME_LIMIT:
        return ups.FeatureSupported(FEATURE_RUN_TIME) && ups.Listed(v3::CMD_REMAIN_TIME_LIMIT);
    case v3::CMD_ALARM_CONTROL:
    case v3::CMD_REMAIN_CAPACITY_LIMIT:
    case v3::CMD_LOW_VOLTAGE_TRANSFER:
    case v3::CMD_HIGH_VOLTAGE_TRANSFER:
    case v3::CMD_TEST:
    case v3::CMD_OUTPUT_CONFIG_VOLTAGE:
        return true;
    default:
        return false;
    }
}

// The key of an item's row in the changed-settings map.
constexpr unsigned int ItemKey(unsigned int item)
{
    return item * 1000;
}

}  // namespace

void V3Ups::ConfigChangedValueID()
{
    m_configValueIds[ItemKey(v3::CMD_ALARM_CONTROL)] = 76;
    m_configValueIds[ItemKey(v3::CMD_REMAIN_CAPACITY_LIMIT)] = 70;
    m_configValueIds[ItemKey(v3::CMD_REMAIN_TIME_LIMIT)] = 381;
    m_configValueIds[ItemKey(v3::CMD_LOW_VOLTAGE_TRANSFER)] = 69;
    m_configValueIds[ItemKey(v3::CMD_HIGH_VOLTAGE_TRANSFER)] = 68;
    m_configValueIds[ItemKey(v3::CMD_DELAY_STARTUP)] = 178;
    m_configValueIds[ItemKey(v3::CMD_OUTPUT_CONFIG_VOLTAGE)] = 66;
}

bool V3Ups::OnPolling()
{
    return FetchStatus();
}

bool V3Ups::FetchStatus()
{
    return RunV3Steps(*this, m_request.Link(), STATUS_STEPS);
}

bool V3Ups::FetchNoticeItems()
{
    if (m_changedNotice.items.empty()) {
        return true;
    }
    const unsigned int stamp = ++m_changeCounter.value;
    for (const unsigned int item : m_changedNotice.items) {
        if (!ReadAgain(*this, item)) {
            continue;
        }
        // A second attempt only after a failed first one; after two the
        // item is left. A failure at the read deadline, or under a stop,
        // ends the re-read, and with it the poll.
        if (!ReadNoticeItem(*this, item)) {
            if (protocol::NoFurtherTry(m_request.Link())) {
                return false;
            }
            if (!ReadNoticeItem(*this, item)) {
                continue;
            }
        }
        const unsigned int statement = GetPropValueID(ItemKey(item));
        if (statement != 0) {
            m_changeStamps.value[statement] = stamp;
        }
    }
    return true;
}

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
