// The start-up reading: the support lists, the ratings, the settings, the
// transfer ranges and the feature bytes, then the first status read. Each
// step is one row; the runner of v3_steps.h repeats a failed step and gives
// up after its third failure in a row.
#include <cstddef>

#include "rs232/comm.h"
#include "ups/complete/serialups/v3_steps.h"
#include "ups/complete/serialups/v3ups.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

namespace v3 = protocol::v3;

namespace {

// ---- support lists ----

void SupportList0(V3Ups& ups, bool& flag)
{
    flag = ups.Exchange(v3::CMD_SUPPORT_LIST_0, *ups.m_supportLists[0]);
}

// List 0 marks command k as supported.
bool List0Marks(const V3Ups& ups, unsigned int command)
{
    const protocol::v3::CmdSupportListResponser& list0 = *ups.m_supportLists[0];
    return command < list0.flags.size() && list0.flags[command];
}

template <unsigned int K>
void SupportList(V3Ups& ups, bool& flag)
{
    if (List0Marks(ups, K)) {
        flag = ups.Exchange(v3::CMD_SUPPORT_LIST_0 + K, *ups.m_supportLists[K]);
    }
}

// Every range whose support-list command list 0 marks becomes part of the
// support list; the others count as not listed.
void BuildSupportList(V3Ups& ups, bool&)
{
    for (unsigned int k = 0; k < 8; ++k) {
        ups.m_supportList.lists[k] = List0Marks(ups, k) ? ups.m_supportLists[k] : nullptr;
    }
}

// ---- items of one value ----

// A listed command marks its record available whatever the exchange gives,
// and stores the decoded value on success.
template <unsigned int Command, typename Decoder, UIntValue V3Ups::*Record>
void ReadItem(V3Ups& ups, bool& flag)
{
    if (!ups.Listed(Command)) {
        return;
    }
    (ups.*Record).property.available = true;
    Decoder decoder;
    flag = ups.Exchange(Command, decoder);
    if (flag) {
        (ups.*Record).value = decoder.value;
    }
}

void RatingWattVa(V3Ups& ups, bool& flag)
{
    if (!ups.Listed(v3::CMD_RATING_WATT_VA)) {
        return;
    }
    ups.m_ratingWatt.property.available = true;
    ups.m_ratingVA.property.available = true;
    v3::RatingWattVAResponser rating;
    flag = ups.Exchange(v3::CMD_RATING_WATT_VA, rating);
    if (flag) {
        ups.m_ratingWatt.value = rating.watt;
        ups.m_ratingVA.value = rating.va;
    }
}

void CapacityLimit(V3Ups& ups, bool& flag)
{
    if (ups.Listed(v3::CMD_REMAIN_CAPACITY_LIMIT)) {
        ups.m_capacityLimit.property.settable = false;
    }
    ReadItem<v3::CMD_REMAIN_CAPACITY_LIMIT, v3::RemainCapacityLimitResponser, &V3Ups::m_capacityLimit>(ups, flag);
}

void HighTransferVolt(V3Ups& ups, bool& flag)
{
    if (ups.Listed(v3::CMD_HIGH_VOLTAGE_TRANSFER)) {
        ups.m_highTransferVolt.property.settable = true;
    }
    ReadItem<v3::CMD_HIGH_VOLTAGE_TRANSFER, v3::HighVoltageTransferResponser, &V3Ups::m_highTransferVolt>(ups,
                                                                                                            flag);
}

// The transfer ranges lie around the configured output voltage; without
// it (0x88 not listed) there is nothing to lie around and they stay
// unavailable, though the exchange still counts.
void TransferRanges(V3Ups& ups, bool& flag)
{
    if (!ups.Listed(v3::CMD_TRANSFER_RANGE_BOUND)) {
        return;
    }
    const bool aroundSetting = ups.m_outputVoltSetting.property.available;
    ups.m_lowTransferRange.property.available = aroundSetting;
    ups.m_highTransferRange.property.available = aroundSetting;
    v3::VoltageTransferRangeBoundResponser bounds;
    flag = ups.Exchange(v3::CMD_TRANSFER_RANGE_BOUND, bounds);
    if (flag && aroundSetting) {
        const int nominal = static_cast<int>(ups.m_outputVoltSetting.value);
        ups.m_lowTransferRange.value = {nominal - static_cast<int>(bounds.lowTransferMinOffset),
                                        nominal - static_cast<int>(bounds.lowTransferMaxOffset)};
        ups.m_highTransferRange.value = {nominal + static_cast<int>(bounds.highTransferMinOffset),
                                         nominal + static_cast<int>(bounds.highTransferMaxOffset)};
    }
}

void FeatureByte(V3Ups& ups, bool& flag)
{
    if (ups.Listed(v3::CMD_FEATURE_AVAILABLE)) {
        flag = ups.Exchange(v3::CMD_FEATURE_AVAILABLE, ups.m_featureAvailable);
    }
}

void Capability(V3Ups& ups, bool& flag)
{
    if (!ups.Listed(v3::CMD_CAPABILITY)) {
        return;
    }
    ups.m_capability.property.available = true;
    v3::CapabilityResponser capability;
    flag = ups.Exchange(v3::CMD_CAPABILITY, capability);
    if (flag) {
        ups.m_capability.value = (capability.value & 0x1) != 0;
    }
}

void AlarmControl(V3Ups& ups, bool& flag)
{
    if (!ups.Listed(v3::CMD_ALARM_CONTROL)) {
        return;
    }
    ups.m_alarmEnabled.property.available = true;
    ups.m_alarmEnabled.property.settable = true;
    v3::AlarmControlResponser alarm;
    flag = ups.Exchange(v3::CMD_ALARM_CONTROL, alarm);
    if (flag) {
        ups.m_alarmEnabled.value = alarm.value != 1;
    }
}

// The bounds again; the reply is not kept.
void TransferRangesAgain(V3Ups& ups, bool& flag)
{
    if (ups.Listed(v3::CMD_TRANSFER_RANGE_BOUND)) {
        v3::VoltageTransferRangeBoundResponser bounds;
        flag = ups.Exchange(v3::CMD_TRANSFER_RANGE_BOUND, bounds);
    }
}

void BatteryReplaceDate(V3Ups& ups, bool& flag)
{
    if (!ups.Listed(v3::CMD_BATTERY_REPLACE_DATE)) {
        return;
    }
    for (VALUE_PROPERTY* property : {&ups.m_batteryReplaceDate.property, &ups.m_batteryReplaceDateValue.property}) {
        property->available = true;
        property->settable = true;
    }
    v3::BatteryReplaceDateResponser date;
    flag = ups.Exchange(v3::CMD_BATTERY_REPLACE_DATE, date);
    if (flag) {
        ups.m_batteryReplaceDate.value = date.text;
        ups.m_batteryReplaceDateValue.value = date.extra;
    }
}

// The 25 steps, in order.
const V3Step STARTUP_STEPS[] = {
    &SupportList0,
    &SupportList<1>,
    &SupportList<2>,
    &SupportList<3>,
    &SupportList<4>,
    &SupportList<5>,
    &SupportList<6>,
    &SupportList<7>,
    &BuildSupportList,
    &ReadItem<v3::CMD_RATING_BATTERY_VOLTAGE, v3::RatingBatteryVoltageResponser, &V3Ups::m_ratingBatteryVolt>,
    &RatingWattVa,
    &ReadItem<v3::CMD_OUTPUT_CONFIG_VOLTAGE, v3::OutputConfigVoltageResponser, &V3Ups::m_outputVoltSetting>,
    &CapacityLimit,
    &ReadItem<v3::CMD_REMAIN_TIME_LIMIT, v3::RemainTimeLimitResponser, &V3Ups::m_runtimeLimit>,
    &ReadItem<v3::CMD_LOW_VOLTAGE_TRANSFER, v3::LowVoltageTransferResponser, &V3Ups::m_lowTransferVolt>,
    &HighTransferVolt,
    &TransferRanges,
    &FeatureByte,
    &Capability,
    &AlarmControl,
    &ReadItem<v3::CMD_DELAY_STARTUP, v3::DelayStartupResponser, &V3Ups::m_startupDelay>,
    &ReadItem<v3::CMD_DELAY_SHUTDOWN, v3::DelayShutdownResponser, &V3Ups::m_shutdownDelay>,
    &TransferRangesAgain,
    &ReadItem<v3::CMD_TEST, v3::TestResponser, &V3Ups::m_testResult>,
    &BatteryReplaceDate,
};
static_assert(sizeof STARTUP_STEPS / sizeof STARTUP_STEPS[0] == 25, "the start-up reading has 25 steps");

}  // namespace

bool V3Ups::PrepareReady()
{
    ConfigChangedValueID();
    if (!m_comm || !m_comm->SetBaudrate(V3_BAUDRATE)) {
        return false;
    }
    m_request.Setup(m_comm.get());  // with the link's read expiry of 100 ms
    if (!m_comm->SetPinState(rs232::PIN_TXD | rs232::PIN_RTS, false) || !m_comm->SetPinState(rs232::PIN_DTR, true)) {
        return false;
    }
    UseProbedChecksum();

    m_modelName.property.available = (m_extraInfo.mask & EXTRA_MODEL) != 0;
    m_modelName.value = m_extraInfo.model;
    m_serialNumber.property.available = (m_extraInfo.mask & EXTRA_SERIAL) != 0;
    m_serialNumber.value = m_extraInfo.serial;
    if ((m_extraInfo.mask & EXTRA_FIRMWARE_TEXT) != 0) {
        m_firmwareVersion.property.available = true;
    }
    m_firmwareVersion.value = m_extraInfo.firmwareText;

    if (!RunV3Steps(*this, m_request.Link(), STARTUP_STEPS) || !FetchStatus()) {
        return false;
    }
    // The start-up ends with no change behind it: a notice its status read
    // brought was read again, but neither counts nor stamps.
    m_changeCounter.property.available = true;
    m_changeCounter.value = 0;
    m_changeStamps.value.clear();
    m_changeStamps.property.available = true;
    return true;
}

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
