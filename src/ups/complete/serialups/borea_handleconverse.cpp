/*
 * Answers the statements put to a borea UPS by means of one table that pairs statement numbers
 * with functions. OnHandleConverse gives the statement and that table to Dispatch, and the
 * function of the matching row does the work. Value reads name a cache entry of BoreaUps, so they
 * depend on what start-up, polling and settings stored there. Settings and commands build a
 * requester and send it through InvokeDeviceRequest, after a range check where the number has a
 * limit. The mute sends nothing: it sets a flag that the next polling cycle acts on.
 */
#include <climits>
#include <cstdint>

#include "kelo/driver/statementcatalogue.h"
#include "system/lifelong.h"
#include "system/mutex.h"
#include "ups/complete/serialups/boreaups.h"
#include "ups/complete/serialups/comparedsetting.h"
#include "ups/complete/serialups/converse.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

namespace {

namespace borea = protocol::borea;
using kelo::driver::Statement;
using BoreaCase = Case<BoreaUps>;

// The family code that statement 326 answers.
constexpr std::int32_t BOREA_FAMILY_CODE = 1;
// What statements 188 and 189 answer, seconds.
constexpr std::int32_t BOREA_MAX_DELAY = 600;

// The largest parameters the command texts hold without shortening them.
constexpr std::uint32_t MAX_THOUSANDTHS_PARAM = INT_MAX / 1000;  // times 1000 still fits an int
// BOREA_MAX_DELAY gives the same figure to readers of 188 and 189. The constants are separate, so
// a change to one needs the same change to the other.
constexpr std::uint32_t MAX_TURN_OFF_DELAY = 600;                // ten minutes
// 5999 seconds is 99 minutes and 59 seconds; 6000 would make 100 minutes and need a third digit.
constexpr std::uint32_t MAX_TURN_OFF_ON_DELAY = 5999;            // 99 whole minutes
// Limits the sum of both delays: with an off delay of 5999 the on delay may be at most 594000.
constexpr std::uint64_t MAX_RESTART_SECONDS = 599999;            // 9999 whole minutes
constexpr std::uint32_t MAX_BYPASS_LOW_VOLTAGE = 999;            // three digits

// Called before anything is sent or cached, so a refused statement leaves the UPS and the cache as
// they were. It only sets the status; the caller has to return by itself.
void Refuse(Statement& statement)
{
    statement.status = kelo::driver::DRV_ERR_BAD_PARAMETER;
}

// A command that gets no reply.
int Send(BoreaUps& ups, const borea::Requester& requester)
{
    borea::SilenceResponser silence;
    return ups.InvokeDeviceRequest(requester, silence);
}

void RunCommand(BoreaUps& ups, const borea::Requester& requester, Statement& statement)
{
    SettleExchange(Send(ups, requester), statement);
}

// ---- settings ----

void SetupOutputVoltage(BoreaUps& ups, Statement& statement)
{
    const std::uint32_t volts = statement.params[0];
    // Tested on the unsigned parameter, before the cast and the multiplication: 2147483 times 1000
    // is 2147483000 and fits an int, 2147484 would overflow it.
    if (volts > MAX_THOUSANDTHS_PARAM) {
        Refuse(statement);
        return;
    }
    // The cache entry is in whole volts and the exchange in thousandths, so 230 is passed on as
    // 230 but sent as 230000.
    SetCompared(ups.m_outputVoltageSetting, static_cast<unsigned int>(volts), [&ups, volts] {
        const int voltage = static_cast<int>(volts) * 1000;
        // Unlike the other settings here, this one expects a reply; its responser is built from
        // the same voltage as the requester.
        borea::SetupOutputVoltResponser echo(voltage);
        return ups.InvokeDeviceRequest(borea::SetupOutputVoltRequester(voltage), echo);
    }, statement);
}

// A numeric setting whose requester takes thousandths.
template <typename Requester, UIntValue BoreaUps::*Entry, std::uint32_t Limit>
void SetupThousandths(BoreaUps& ups, Statement& statement)
{
    // Entry and Limit are template arguments so that each setting becomes a plain function that
    // fits a table row. Limit must not exceed MAX_THOUSANDTHS_PARAM, or the multiplication below
    // could overflow.
    const std::uint32_t value = statement.params[0];
    if (value > Limit) {
        Refuse(statement);
        return;
    }
    SetCompared(ups.*Entry, static_cast<unsigned int>(value),
                [&ups, value] { return Send(ups, Requester(static_cast<int>(value) * 1000)); }, statement);
}

// A flag setting: a non-zero parameter is on.
template <typename Requester, BoolValue BoreaUps::*Entry>
void SetupFlag(BoreaUps& ups, Statement& statement)
{
    const bool on = statement.params[0] != 0;
    SetCompared(ups.*Entry, on, [&ups, on] { return Send(ups, Requester(on)); }, statement);
}

// 109: the alarm setting is stored first, whatever the exchange does; the
// polling keeps bringing the UPS's alarms to it.
void SetupAlarm(BoreaUps& ups, Statement& statement)
{
    const bool on = statement.params[0] != 0;
    // Held over the store, the exchange and the unmuting, because the end of a polling cycle
    // settles the buzzer under the same lock. SetBuzzerState takes no lock itself.
    const system::MutexGuard hold(ups.m_lock.get());
    ups.m_alarmControl.value = on;
    // m_upsBuzzerOn is the last known state of the UPS and is not updated here; the next polling
    // cycle reads it anew. When it already agrees, nothing is sent.
    if (on != ups.m_upsBuzzerOn) {
        SettleExchange(ups.SetBuzzerState(on), statement);
    }
    // A new setting ends a mute only when it got through. After a failed exchange the mute stays,
    // so the polling goes on keeping the UPS silent.
    if (statement.status == kelo::driver::DRV_ERR_SUCCESS) {
        ups.m_alarmMuted = false;
    }
}

// ---- commands ----

// 122: no exchange; the next poll switches the alarms off.
void MuteAlarm(BoreaUps& ups, Statement&)
{
    // Without a beeping alarm there is nothing to mute, and a flag set now would last into the
    // next power failure and silence it from its start.
    if (ups.m_alarmBeeping.value) {
        const system::MutexGuard hold(ups.m_lock.get());
        ups.m_alarmMuted = true;
    }
}

template <typename Requester>
void Command(BoreaUps& ups, Statement& statement)
{
    RunCommand(ups, Requester(), statement);
}

void TimedBatteryTest(BoreaUps& ups, Statement& statement)
{
    // The parameter is handed on unscaled; this keeps values above INT_MAX out of the cast to int.
    if (statement.params[0] > static_cast<std::uint32_t>(INT_MAX)) {
        Refuse(statement);
        return;
    }
    RunCommand(ups, borea::BatteryTestRequester(static_cast<int>(statement.params[0])), statement);
}

// 127 and 128 send the same shutdown.
void TurnOff(BoreaUps& ups, Statement& statement)
{
    if (statement.params[0] > MAX_TURN_OFF_DELAY) {
        Refuse(statement);
        return;
    }
    RunCommand(ups, borea::TurnOffRequester(static_cast<int>(statement.params[0])), statement);
}

void TurnOffOn(BoreaUps& ups, Statement& statement)
{
    const std::uint32_t off = statement.params[0];
    const std::uint32_t on = statement.params[1];
    // The sum needs 64 bits: in 32 bits, 60 plus 4294967290 would wrap to 54 and pass. It bounds
    // the second delay too, so both casts below fit an int.
    if (off > MAX_TURN_OFF_ON_DELAY || static_cast<std::uint64_t>(off) + on > MAX_RESTART_SECONDS) {
        Refuse(statement);
        return;
    }
    RunCommand(ups, borea::TurnOffOnRequester(static_cast<int>(off), static_cast<int>(on)), statement);
}

// ---- reads ----

void PropertyAttributes(BoreaUps& ups, Statement& statement)
{
    AnswerPropertyAttributes(ups.m_properties, statement);
}

template <std::int32_t Value>
void Constant(BoreaUps&, Statement& statement)
{
    statement.values.push_back(Value);
}

// Settings have a number apart from that of their read: 149 to 157 write what 140 to 148 read,
// nine apart, and 98, 108 and 109 write what 66, 79 and 76 read. A new setting needs both rows,
// and a registered read also needs a property row in the constructor.
const CaseRows<BoreaUps>& Rows()
{
    static const system::Lifelong<CaseRows<BoreaUps>> rows{CaseRows<BoreaUps>{
        {0, &ValueCase<&BoreaUps::m_inputVoltage>},
        {1, &ValueCase<&BoreaUps::m_outputVoltage>},
        {2, &ValueCase<&BoreaUps::m_outputLoad>},
        {3, &ValueCase<&BoreaUps::m_batteryCapacity>},
        {4, &ValueCase<&BoreaUps::m_batteryVoltage>},
        {5, &ValueCase<&BoreaUps::m_temperature>},
        {6, &ValueCase<&BoreaUps::m_inputFrequency>},
        {7, &ValueCase<&BoreaUps::m_outputFrequency>},
        {8, &ValueCase<&BoreaUps::m_runtime>},
        {11, &ValueCase<&BoreaUps::m_powerFailure>},
        {12, &ValueCase<&BoreaUps::m_batteryLow>},
        {14, &ValueCase<&BoreaUps::m_alarmBeeping>},
        {15, &ValueCase<&BoreaUps::m_testInProgress>},
        {16, &ValueCase<&BoreaUps::m_shutdownPending>},
        {18, &ValueCase<&BoreaUps::m_upsFault>},
        {20, &ValueCase<&BoreaUps::m_statusFlag24>},
        {21, &ValueCase<&BoreaUps::m_statusFlag23>},
        {22, &ValueCase<&BoreaUps::m_statusFlag22>},
        {23, &ValueCase<&BoreaUps::m_statusFlag21>},
        {24, &ValueCase<&BoreaUps::m_statusFlag20>},
        {26, &ValueCase<&BoreaUps::m_charging>},
        {27, &ValueCase<&BoreaUps::m_discharging>},
        {30, &ValueCase<&BoreaUps::m_statusFlag46>},
        {31, &ValueCase<&BoreaUps::m_statusFlag45>},
        {32, &ValueCase<&BoreaUps::m_statusFlag44>},
        {34, &ValueCase<&BoreaUps::m_overload>},
        {38, &ValueCase<&BoreaUps::m_ratedVa>},
        {39, &ValueCase<&BoreaUps::m_ratedWatts>},
        {40, &ValueCase<&BoreaUps::m_ratedVoltage>},
        {41, &ValueCase<&BoreaUps::m_ratedCurrent>},
        {42, &ValueCase<&BoreaUps::m_freqBound1>},
        {43, &ValueCase<&BoreaUps::m_freqBound2>},
        {44, &ValueCase<&BoreaUps::m_freqBound3>},
        {45, &ValueCase<&BoreaUps::m_freqBound4>},
        {46, &ValueCase<&BoreaUps::m_ratedBatteryVoltage>},
        {47, &ValueCase<&BoreaUps::m_batteryCount>},
        {52, &ValueCase<&BoreaUps::m_modelName>},
        {53, &ValueCase<&BoreaUps::m_firmwareVersion>},
        {56, &ValueCase<&BoreaUps::m_outputVoltageOptions>},
        {63, &ValueCase<&BoreaUps::m_featureFlag63>},
        {64, &ValueCase<&BoreaUps::m_faultCodes>},
        {66, &ValueCase<&BoreaUps::m_outputVoltageSetting>},
        {68, &ValueCase<&BoreaUps::m_highTransferVoltage>},
        {69, &ValueCase<&BoreaUps::m_lowTransferVoltage>},
        {76, &ValueCase<&BoreaUps::m_alarmControl>},
        {79, &ValueCase<&BoreaUps::m_autoRestart>},
        {98, &SetupOutputVoltage},
        {108, &SetupFlag<borea::SetupAutoRestartRequester, &BoreaUps::m_autoRestart>},
        {109, &SetupAlarm},
        {122, &MuteAlarm},
        {123, &Command<borea::BatteryTestQuickRequester>},
        {124, &Command<borea::BatteryCalibrateRequester>},
        {125, &TimedBatteryTest},
        {126, &Command<borea::CancelBatteryTestRequester>},
        {127, &TurnOff},
        {128, &TurnOff},
        {130, &TurnOffOn},
        {131, &Command<borea::CancelScheduleRequester>},
        {140, &ValueCase<&BoreaUps::m_detectLowFrequency>},
        {141, &ValueCase<&BoreaUps::m_detectHighFrequency>},
        {142, &ValueCase<&BoreaUps::m_bypassLowVoltage>},
        {143, &ValueCase<&BoreaUps::m_bypassHighVoltage>},
        {144, &ValueCase<&BoreaUps::m_bypassAudible>},
        {145, &ValueCase<&BoreaUps::m_batteryModeAudible>},
        {146, &ValueCase<&BoreaUps::m_manualBypassAudible>},
        {147, &ValueCase<&BoreaUps::m_manualBatteryModeAudible>},
        {148, &ValueCase<&BoreaUps::m_bypassWhenOff>},
        {149, &SetupThousandths<borea::SetupDetectLowFreqRequester, &BoreaUps::m_detectLowFrequency,
                                MAX_THOUSANDTHS_PARAM>},
        {150, &SetupThousandths<borea::SetupDetectHighFreqRequester, &BoreaUps::m_detectHighFrequency,
                                MAX_THOUSANDTHS_PARAM>},
        {151, &SetupThousandths<borea::SetupBypassLowVoltRequester, &BoreaUps::m_bypassLowVoltage,
                                MAX_BYPASS_LOW_VOLTAGE>},
        {152, &SetupThousandths<borea::SetupBypassHighVoltRequester, &BoreaUps::m_bypassHighVoltage,
                                MAX_THOUSANDTHS_PARAM>},
        {153, &SetupFlag<borea::SetupBypassAudibleRequester, &BoreaUps::m_bypassAudible>},
        {154, &SetupFlag<borea::SetupBatteryModeAudibleRequester, &BoreaUps::m_batteryModeAudible>},
        {155, &SetupFlag<borea::SetupManualBypassAudibleRequester, &BoreaUps::m_manualBypassAudible>},
        {156, &SetupFlag<borea::SetupManualBatteryModeAudibleRequester, &BoreaUps::m_manualBatteryModeAudible>},
        {157, &SetupFlag<borea::SetupBypassWhenOffRequester, &BoreaUps::m_bypassWhenOff>},
        {158, &ValueCase<&BoreaUps::m_outputOff>},
        {162, &ValueCase<&BoreaUps::m_lowFrequencyOptions>},
        {163, &ValueCase<&BoreaUps::m_highFrequencyOptions>},
        {164, &ValueCase<&BoreaUps::m_bypassLowVoltageOptions>},
        {165, &ValueCase<&BoreaUps::m_bypassHighVoltageOptions>},
        {166, &PropertyAttributes},
        {173, &ValueCase<&BoreaUps::m_fullyCharged>},
        {174, &ValueCase<&BoreaUps::m_upsType>},
        {188, &Constant<BOREA_MAX_DELAY>},
        {189, &Constant<BOREA_MAX_DELAY>},
        {326, &Constant<BOREA_FAMILY_CODE>},
    }};
    return *rows;
}

}  // namespace

const CaseTable<BoreaUps>& BoreaCases()
{
    // The table keeps the address of the rows, so Rows() has to return a reference to lasting
    // storage, not a copy.
    static const CaseTable<BoreaUps> table{&Rows()};
    return table;
}

// Values and errors travel back in the statement itself. This runs on the same thread as the
// polling, so a command's exchange cannot fall into the middle of a polling cycle.
void BoreaUps::OnHandleConverse(kelo::driver::Statement* statement)
{
    Dispatch(kelo::driver::FAMILY_BOREA, BoreaCases(), *this, statement);
}

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
