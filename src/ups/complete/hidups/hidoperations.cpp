// The operations through which the statements read and change the HID UPS:
// the features, the alarm, the schedules, the settings with their ranges and
// a few derived flags. Each first checks the proxy (IsError(true) throws the
// int 0 once it has failed). A read operation lets a failing value read
// throw on to the caller; a change operation stops the proxy on any failure
// of its device access, a Flush that fails included, and throws on.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "hid/capability.h"
#include "hid/hidoperator.h"
#include "hid/usagevalue.h"
#include "hid/valuefunctions.h"
#include "ups/complete/hidups/hidupsnotices.h"
#include "ups/complete/hidups/hidups.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace hidups {

namespace {

// Seconds: one week and two weeks, each less one second.
constexpr int ONE_WEEK_LESS_ONE = 604799;
constexpr int TWO_WEEKS_LESS_ONE = 1209599;
// Battery capacity limits are percentages.
constexpr int CAPACITY_LIMIT_TOP = 100;
constexpr int CAPACITY_LIMIT_STEP = 10;
// Runtime thresholds: from five minutes in whole minutes.
constexpr int RUNTIME_LIMIT_FIRST = 300;
constexpr int RUNTIME_LIMIT_STEP = 60;
// Alarm control values; units whose logical maximum reaches 4 use 4 to 6.
constexpr int ALARM_DISABLED = 1;
constexpr int ALARM_ENABLED = 2;
constexpr int ALARM_MUTED = 3;
constexpr int ALARM_HIGH_ENCODING_OFFSET = 3;
// Shutdown delay that asks for no shorter countdown on the units that
// rewrite their startup delay.
constexpr int REWRITE_SHORTEST_SHUTDOWN = 5;
// Thousandths of a volt per volt.
constexpr int MILLI = 1000;

// The range of a value with its smaller end first.
std::pair<int, int> OrderedRange(const hid::UsageValue& value)
{
    const std::pair<int, int> range = hid::GetRange(value);
    return {std::min(range.first, range.second), std::max(range.first, range.second)};
}

bool EndsDiffer(const hid::UsageValue* value)
{
    const std::pair<int, int> range = hid::GetRange(*value);
    return range.first != range.second;
}

// Whether v lies in the range the device declares for the value.
bool InDeclaredRange(const hid::UsageValue& value, std::int64_t v)
{
    const std::pair<int, int> range = OrderedRange(value);
    return v >= range.first && v <= range.second;
}

// The largest value of a delay usage: its physical maximum when declared,
// else its logical maximum.
int LargestDelay(const hid::UsageValue& value)
{
    const hid::Capability* const capability = hid::GetCapability(value);
    if (capability == nullptr) {
        return 0;
    }
    return capability->PhysicalMax() != 0 ? capability->PhysicalMax() : capability->LogicalMax();
}

// A delay value whose countdown runs: above 0, and not parked at its
// physical maximum (which some units report while no schedule is set).
bool Pending(const hid::UsageValue* delay)
{
    if (delay == nullptr) {
        return false;
    }
    const int v = static_cast<int>(*delay);
    const hid::Capability* const capability = hid::GetCapability(*delay);
    if (capability != nullptr && v == capability->PhysicalMax()) {
        return false;
    }
    return v > 0;
}

// Folds the 4-to-6 encoding of the alarm control onto 1 to 3.
int FoldAlarm(int v)
{
    return v < ALARM_HIGH_ENCODING_OFFSET + 1 ? v : v - ALARM_HIGH_ENCODING_OFFSET;
}

// The value an operation needs. The dispatcher checks for it first; a
// missing one is an operation the UPS does not offer (the statement answers
// DRV_ERR_NOT_SUPPORTED and the proxy goes on), never a dereference.
hid::UsageValue& Need(hid::UsageValue* value)
{
    if (value == nullptr) {
        throw HidUps::SlotMissing();
    }
    return *value;
}

}  // namespace

// ---- features ----

bool HidUps::FeatureSupported(FEATURE_SUPPORTED number)
{
    IsError(true);
    // A delay usage of a unit without schedule issue whose largest value
    // exceeds the bound.
    const auto longDelay = [this](FEATURE_SUPPORTED feature, UsageSlot slot, int bound) {
        if (HasScheduleIssue(feature)) {
            return false;
        }
        const hid::UsageValue* const delay = Slot(slot);
        return delay != nullptr && LargestDelay(*delay) > bound;
    };
    switch (number) {
    case FEATURE_BOOST:
        return Has(SLOT_Output_Boost);
    case FEATURE_BUCK:
        return Has(SLOT_Output_Buck);
    case FEATURE_LOAD:
        return Has(SLOT_Output_PercentLoad);
    case FEATURE_OVERLOAD:
        return Has(SLOT_Output_Overload);
    case FEATURE_SHUTDOWN_WEEK:
        return longDelay(number, SLOT_Output_DelayBeforeShutdown, ONE_WEEK_LESS_ONE);
    case FEATURE_RESTORE_WEEK:
        return longDelay(number, SLOT_Output_DelayBeforeStartup, ONE_WEEK_LESS_ONE);
    case FEATURE_RESTORE_TWO_WEEKS:
        return longDelay(number, SLOT_Output_DelayBeforeStartup, TWO_WEEKS_LESS_ONE);
    case FEATURE_ALWAYS:
        return true;
    case FEATURE_INPUT_FREQUENCY:
        return Has(SLOT_Input_ConfigFrequency) && Has(SLOT_Input_Frequency);
    case FEATURE_VOLTAGE_SENSITIVITY:
        return Select(SELECT_VOLTAGE_SENSITIVITY) != nullptr;
    case FEATURE_TRANSFER_RANGES: {
        const hid::UsageValue* const outputLow = Select(SELECT_OUTPUT_LOW_TRANSFER);
        const hid::UsageValue* const outputHigh = Select(SELECT_OUTPUT_HIGH_TRANSFER);
        if (outputLow != nullptr && outputHigh != nullptr) {
            return EndsDiffer(outputLow) && EndsDiffer(outputHigh);
        }
        const hid::UsageValue* const inputLow = Select(SELECT_INPUT_LOW_TRANSFER);
        const hid::UsageValue* const inputHigh = Select(SELECT_INPUT_HIGH_TRANSFER);
        if (inputLow == nullptr || inputHigh == nullptr) {
            return false;
        }
        return EndsDiffer(inputLow) && EndsDiffer(inputHigh);
    }
    case FEATURE_CAPACITY_LIMIT_RANGE: {
        const hid::UsageValue* const limit = Slot(SLOT_PowerSummary_RemainingCapacityLimit);
        return limit != nullptr && EndsDiffer(limit);
    }
    case FEATURE_RUNTIME:
        return Has(SLOT_PowerSummary_RunTimeToEmpty);
    }
    return false;  // 8, 12 and every number outside the list
}

// ---- ranges ----

const std::vector<int>& HidUps::TransferRange(hid::UsageValue* value, std::vector<int>& list)
{
    list.clear();
    if (value == nullptr) {
        return list;  // the statements ask only when the value exists
    }
    // Thousandths of a volt, listed as whole volts (truncating).
    const std::pair<int, int> range = OrderedRange(*value);
    if (range.first == range.second) {
        return list;
    }
    AppendSteps(list, range.first / MILLI, range.second / MILLI, 1);
    return list;
}

const std::vector<int>& HidUps::RangeLowVoltageTransfer()
{
    IsError(true);
    return TransferRange(Select(SELECT_LOW_TRANSFER), m_lowTransferRange);
}

const std::vector<int>& HidUps::RangeHighVoltageTransfer()
{
    IsError(true);
    return TransferRange(Select(SELECT_HIGH_TRANSFER), m_highTransferRange);
}

const std::vector<int>& HidUps::RangeRemainingCapacityLimit()
{
    IsError(true);
    std::vector<int>& list = m_capacityLimitRange;
    list.clear();
    const hid::UsageValue* const limit = Slot(SLOT_PowerSummary_RemainingCapacityLimit);
    if (limit == nullptr) {
        return list;
    }
    const std::pair<int, int> range = OrderedRange(*limit);
    if (range.first == range.second) {
        return list;
    }
    const int top = std::min(range.second, CAPACITY_LIMIT_TOP);
    if (top < range.first) {
        return list;
    }
    // 1 continues as 10, so a range from 1 lists 1, 10, 20, ...
    int first = range.first;
    if (first == 1) {
        list.push_back(1);
        first = CAPACITY_LIMIT_STEP;
    }
    AppendSteps(list, first, top, CAPACITY_LIMIT_STEP);
    return list;
}

const std::vector<int>& HidUps::RangeRemainingTimeLimit()
{
    IsError(true);
    std::vector<int>& list = m_runtimeLimitRange;
    if (!FeatureSupported(FEATURE_RUNTIME)) {
        return list;  // the statements ask only while the feature holds
    }
    const hid::UsageValue* const limit = Slot(SLOT_PowerSummary_RemainingTimeLimit);
    list.clear();
    if (limit == nullptr) {
        return list;
    }
    const int hi = OrderedRange(*limit).second;
    const int minutes = hi / RUNTIME_LIMIT_STEP;
    if (hi == RUNTIME_LIMIT_FIRST || minutes < RUNTIME_LIMIT_FIRST / RUNTIME_LIMIT_STEP) {
        return list;
    }
    AppendSteps(list, RUNTIME_LIMIT_FIRST, static_cast<std::int64_t>(minutes) * RUNTIME_LIMIT_STEP,
                RUNTIME_LIMIT_STEP);
    return list;
}

// ---- writing ----

void HidUps::AssignAndFlush(hid::UsageValue& value, int v)
{
    bool sent = false;
    try {
        value = v;
        sent = m_operator->Flush();
    } catch (...) {
    }
    if (!sent) {
        SetError(true);
    }
}

void HidUps::AssignAndFlush(hid::UsageValue& value, unsigned int v)
{
    bool sent = false;
    try {
        value = v;
        sent = m_operator->Flush();
    } catch (...) {
    }
    if (!sent) {
        SetError(true);
    }
}

// ---- alarm ----

int HidUps::AlarmState()
{
    IsError(true);
    return FoldAlarm(static_cast<int>(Need(Select(SELECT_ALARM_CONTROL))));
}

void HidUps::AlarmControl(int v)
{
    IsError(true);
    AssignAndFlush(Need(Select(SELECT_ALARM_CONTROL)), v);
}

namespace {

// Whether the alarm control value uses the 4-to-6 encoding.
bool HighAlarmEncoding(const hid::UsageValue& alarm)
{
    const hid::Capability* const capability = hid::GetCapability(alarm);
    return capability != nullptr && capability->LogicalMax() >= ALARM_HIGH_ENCODING_OFFSET + 1;
}

}  // namespace

void HidUps::EnableAlarm()
{
    IsError(true);
    const bool high = HighAlarmEncoding(Need(Select(SELECT_ALARM_CONTROL)));
    AlarmControl(high ? ALARM_ENABLED + ALARM_HIGH_ENCODING_OFFSET : ALARM_ENABLED);
}

void HidUps::DisableAlarm()
{
    IsError(true);
    const bool high = HighAlarmEncoding(Need(Select(SELECT_ALARM_CONTROL)));
    AlarmControl(high ? ALARM_DISABLED + ALARM_HIGH_ENCODING_OFFSET : ALARM_DISABLED);
}

void HidUps::MuteAlarm()
{
    IsError(true);
    hid::UsageValue& alarm = Need(Select(SELECT_ALARM_CONTROL));
    // The raw values: a unit of the 4-to-6 encoding is muted with 3 as well.
    int v = 0;
    try {
        v = static_cast<int>(alarm);
    } catch (...) {
        SetError(true);
    }
    if (v == ALARM_MUTED || v == ALARM_DISABLED) {
        return;
    }
    AssignAndFlush(alarm, ALARM_MUTED);
    // The notice takes the value off the polled ones once it leaves 3; a
    // notice already registered for the value stays.
    m_operator->RegisterNotice(&alarm, AlarmInputNotice(m_operator.get()));
    m_operator->RegisterPolled(&alarm);
}

bool HidUps::Beeping()
{
    IsError(true);
    if (static_cast<bool>(Need(Slot(SLOT_PowerSummary_PresentStatus_ACPresent)))) {
        return false;
    }
    IsError(true);
    return FoldAlarm(static_cast<int>(Need(Select(SELECT_ALARM_CONTROL)))) == ALARM_ENABLED;
}

// ---- power state and measurements ----

int HidUps::AvrLevel()
{
    IsError(true);
    const hid::UsageValue* const boost = Slot(SLOT_Output_Boost);
    if (boost != nullptr && static_cast<bool>(*boost)) {
        return 1;
    }
    const hid::UsageValue* const buck = Slot(SLOT_Output_Buck);
    if (buck != nullptr && static_cast<bool>(*buck)) {
        return 3;
    }
    return 0;
}

bool HidUps::FullyCharged()
{
    IsError(true);
    if (const hid::UsageValue* const fullyCharged = Slot(SLOT_PowerSummary_PresentStatus_FullyCharged)) {
        return static_cast<bool>(*fullyCharged);
    }
    if (!static_cast<bool>(Need(Slot(SLOT_PowerSummary_PresentStatus_ACPresent)))) {
        return false;
    }
    return static_cast<int>(Need(Slot(SLOT_PowerSummary_RemainingCapacity))) > 99;
}

int HidUps::Temperature()
{
    IsError(true);
    return static_cast<int>(Need(Slot(SLOT_Battery_Temperature)));
}

bool HidUps::RemainingTimeLimitExpired()
{
    IsError(true);
    const hid::UsageValue* const runtime = Slot(SLOT_PowerSummary_RunTimeToEmpty);
    const hid::UsageValue* const limit = Slot(SLOT_PowerSummary_RemainingTimeLimit);
    if ((m_quirks & HID_QUIRK_LIMIT_FROM_RUNTIME) != 0 && runtime != nullptr && limit != nullptr) {
        return static_cast<int>(*runtime) <= static_cast<int>(*limit);
    }
    return static_cast<bool>(Need(Slot(SLOT_PowerSummary_PresentStatus_RemainingTimeLimitExpired)));
}

bool HidUps::InputFrequencyFailure()
{
    IsError(true);
    const std::pair<int, int> range = OrderedRange(Need(Slot(SLOT_Input_ConfigFrequency)));
    const int frequency = static_cast<int>(Need(Slot(SLOT_Input_Frequency)));
    return frequency < range.first / MILLI || frequency > range.second / MILLI;
}

// ---- schedules ----

int HidUps::AbortValue(const hid::UsageValue& delay)
{
    const hid::Capability* const capability = hid::GetCapability(delay);
    if (capability != nullptr && (capability->PhysicalMin() != 0 || capability->PhysicalMax() != 0)) {
        return capability->PhysicalMin();
    }
    return -1;
}

bool HidUps::ShutdownSchedulePending()
{
    IsError(true);
    return Pending(Slot(SLOT_Output_DelayBeforeShutdown));
}

bool HidUps::RestoreSchedulePending()
{
    IsError(true);
    return Pending(Slot(SLOT_Output_DelayBeforeStartup));
}

int HidUps::ShutdownState()
{
    IsError(true);
    return static_cast<int>(Need(Slot(SLOT_Output_DelayBeforeShutdown))) > 0 ? 2 : 0;
}

int HidUps::RemainShutdownTime()
{
    IsError(true);
    if (ShutdownState() != 2) {
        return -1;
    }
    return static_cast<int>(Need(Slot(SLOT_Output_DelayBeforeShutdown)));
}

int HidUps::MaxShutdownDelay()
{
    IsError(true);
    if (HasScheduleIssue(FEATURE_SHUTDOWN_WEEK)) {
        return 0;
    }
    return LargestDelay(Need(Slot(SLOT_Output_DelayBeforeShutdown)));
}

int HidUps::MaxRestoreDelay()
{
    IsError(true);
    if (HasScheduleIssue(FEATURE_SHUTDOWN_WEEK)) {
        return 0;
    }
    return LargestDelay(Need(Slot(SLOT_Output_DelayBeforeStartup)));
}

int HidUps::MaxSleepDelay()
{
    return MaxShutdownDelay();
}

void HidUps::Off(int delay)
{
    IsError(true);
    hid::UsageValue& shutdown = Need(Slot(SLOT_Output_DelayBeforeShutdown));
    hid::UsageValue& startup = Need(Slot(SLOT_Output_DelayBeforeStartup));
    const int abort = AbortValue(startup);
    AssignAndFlush(startup, abort);
    if (m_rewriteStartupDelay && delay < REWRITE_SHORTEST_SHUTDOWN) {
        delay = REWRITE_SHORTEST_SHUTDOWN;
    }
    AssignAndFlush(shutdown, delay);
    if (m_rewriteStartupDelay) {
        AssignAndFlush(startup, abort);
    }
}

void HidUps::Sleep(int delay)
{
    IsError(true);
    hid::UsageValue& shutdown = Need(Slot(SLOT_Output_DelayBeforeShutdown));
    hid::UsageValue& startup = Need(Slot(SLOT_Output_DelayBeforeStartup));
    AssignAndFlush(startup, 0);
    if (m_rewriteStartupDelay && delay < REWRITE_SHORTEST_SHUTDOWN) {
        delay = REWRITE_SHORTEST_SHUTDOWN;
    }
    AssignAndFlush(shutdown, delay);
    if (m_rewriteStartupDelay) {
        AssignAndFlush(startup, 0);
    }
}

void HidUps::OffnOn(int offDelay, int onDelay)
{
    IsError(true);
    hid::UsageValue& shutdown = Need(Slot(SLOT_Output_DelayBeforeShutdown));
    hid::UsageValue& startup = Need(Slot(SLOT_Output_DelayBeforeStartup));
    AssignAndFlush(startup, onDelay);
    // No shortest countdown here: the restart delay carries the schedule.
    AssignAndFlush(shutdown, offDelay);
    if (m_rewriteStartupDelay) {
        AssignAndFlush(startup, onDelay);
    }
}

void HidUps::AbortShutdown()
{
    IsError(true);
    hid::UsageValue& shutdown = Need(Slot(SLOT_Output_DelayBeforeShutdown));
    int v = 0;
    try {
        v = static_cast<int>(shutdown);
    } catch (...) {
        SetError(true);
    }
    // Only the shutdown countdown is cancelled; a startup delay stays.
    if (v > 0) {
        AssignAndFlush(shutdown, AbortValue(shutdown));
    }
}

// ---- settings ----

int HidUps::LowVoltageTransfer()
{
    IsError(true);
    return static_cast<int>(Need(Select(SELECT_LOW_TRANSFER))) / MILLI;
}

int HidUps::HighVoltageTransfer()
{
    IsError(true);
    return static_cast<int>(Need(Select(SELECT_HIGH_TRANSFER))) / MILLI;
}

bool HidUps::WriteInDeclaredRange(hid::UsageValue* value, std::int64_t v)
{
    hid::UsageValue& setting = Need(value);
    if (!InDeclaredRange(setting, v)) {
        return false;
    }
    // Inside a declared range the value fits an int.
    AssignAndFlush(setting, static_cast<int>(v));
    return true;
}

bool HidUps::SetupLowVoltageTransfer(int volts)
{
    IsError(true);
    // In 64 bits: volts x 1000 of any int is compared, never wrapped.
    return WriteInDeclaredRange(Select(SELECT_LOW_TRANSFER), static_cast<std::int64_t>(volts) * MILLI);
}

bool HidUps::SetupHighVoltageTransfer(int volts)
{
    IsError(true);
    return WriteInDeclaredRange(Select(SELECT_HIGH_TRANSFER), static_cast<std::int64_t>(volts) * MILLI);
}

bool HidUps::SetupRemainingCapacityLimit(int v)
{
    IsError(true);
    return WriteInDeclaredRange(Slot(SLOT_PowerSummary_RemainingCapacityLimit), v);
}

bool HidUps::SetupRemainingTimeLimit(int v)
{
    IsError(true);
    return WriteInDeclaredRange(Slot(SLOT_PowerSummary_RemainingTimeLimit), v);
}

void HidUps::SetupVoltageSensitivity(unsigned int v)
{
    IsError(true);
    AssignAndFlush(Need(Select(SELECT_VOLTAGE_SENSITIVITY)), v);
}

void HidUps::SetupBatteryCapacityBeforeStartup(unsigned int v)
{
    IsError(true);
    AssignAndFlush(Need(Select(SELECT_RESTART_CAPACITY)), v);
}

void HidUps::SetupBatteryReplaceDate(unsigned int v)
{
    IsError(true);
    std::string digits = std::to_string(v);
    constexpr std::size_t DATE_DIGITS = 6;
    if (digits.size() < DATE_DIGITS) {
        digits.insert(0, DATE_DIGITS - digits.size(), '0');
    }
    m_batteryReplaceDate = digits;
}

std::string HidUps::getOemListString(OEM_DETECT_LIST v) const
{
    return v == OEM_DETECT_1 ? "1" : "0";
}

}  // namespace hidups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
