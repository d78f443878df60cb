// The statements of the V1 proxy: reads from the cache, EEPROM settings,
// the alarm, tests, the battery calibration and the turn-off commands.
#include <cstdint>

#include "kelo/driver/statementcatalogue.h"
#include "system/lifelong.h"
#include "system/mutex.h"
#include "ups/complete/serialups/comparedsetting.h"
#include "ups/complete/serialups/converse.h"
#include "ups/complete/serialups/v1ups.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

namespace {

namespace v1 = protocol::v1;
using kelo::driver::Statement;

// The family code that statement 326 answers.
constexpr std::int32_t V1_FAMILY_CODE = 2;
// The longest turn-off delay the command carries (its count of 0.131 s
// ticks has two bytes), and the longest turn-off plus restart delay.
constexpr std::uint32_t MAX_TURN_OFF_DELAY = 8585;
constexpr std::uint64_t MAX_TURN_OFF_ON_DELAY = 2197815;
// What statement 189 answers, seconds.
constexpr std::int32_t MAX_RESTORE_DELAY = 515100;

int Signed(std::uint32_t parameter)
{
    return static_cast<int>(parameter);
}

// One exchange with an echo; its result code.
template <typename Requester, typename Echo>
unsigned int Exchange(V1Ups& ups, Requester& requester)
{
    Echo echo(requester);
    return ups.InvokeDeviceRequest(requester, echo);
}

void Settle(unsigned int result, Statement& statement)
{
    SettleExchange(result == 0 ? 0 : 1, statement);
}

// ---- queries ----

// 56: the list, while the output voltage setting is usable.
void OutputVoltageRange(V1Ups& ups, Statement& statement)
{
    if (!ups.m_outputVoltageSetting.property.available) {
        statement.status = kelo::driver::DRV_ERR_NOT_SUPPORTED;
        return;
    }
    AppendValue(ups.m_outputVoltageRange.value, statement);
}

void PropertyAttributes(V1Ups& ups, Statement& statement)
{
    AnswerPropertyAttributes(ups.m_properties, statement);
}

void Constant(std::int32_t value, Statement& statement)
{
    statement.values.push_back(value);
}

// ---- EEPROM settings ----

// The value of a setting as the UPS will hold it: the row the model's
// conversion picks for p, read back through the model, so that a read
// shows what the UPS holds even for a value between two rows.
template <int (v1::Tune::*TurnIn)(int), int (v1::Tune::*TurnOut)(int)>
unsigned int HeldValue(V1Ups& ups, int value)
{
    v1::Tune& tune = ups.m_request->GetModel()->GetTune();
    const int step = static_cast<signed char>((tune.*TurnIn)(value) & 0xFF);
    return static_cast<unsigned int>((tune.*TurnOut)(step));
}

template <typename Setup, UIntValue V1Ups::*Entry, int (v1::Tune::*TurnIn)(int), int (v1::Tune::*TurnOut)(int)>
void EepromSetting(V1Ups& ups, Statement& statement)
{
    if (ups.m_request == nullptr || ups.m_request->GetModel() == nullptr) {
        statement.status = kelo::driver::DRV_ERR_DEVICE_FAILURE;
        return;
    }
    const int value = Signed(statement.params[0]);
    UIntValue& entry = ups.*Entry;
    if (entry.value == statement.params[0]) {
        return;
    }
    const unsigned int held = HeldValue<TurnIn, TurnOut>(ups, value);
    Setup setup(value);
    const unsigned int result = Exchange<Setup, v1::SetupEEResponser>(ups, setup);
    Settle(result, statement);
    if (result == 0) {
        entry.value = held;
    }
}

// 98 only while the output voltage setting is usable, 160 only while not.
void SetupOutputVoltage(V1Ups& ups, Statement& statement)
{
    if (!ups.m_outputVoltageSetting.property.available) {
        statement.status = kelo::driver::DRV_ERR_NOT_SUPPORTED;
        return;
    }
    EepromSetting<v1::SetupOperateVoltRequester, &V1Ups::m_outputVoltageSetting, &v1::Tune::TurnInOperateVolt,
                  &v1::Tune::TurnOutOperateVolt>(ups, statement);
}

void SetupBatteryModeOutputVoltage(V1Ups& ups, Statement& statement)
{
    if (ups.m_outputVoltageSetting.property.available) {
        statement.status = kelo::driver::DRV_ERR_NOT_SUPPORTED;
        return;
    }
    EepromSetting<v1::SetupBatteryOutRequester, &V1Ups::m_batteryModeOutputVoltage, &v1::Tune::TurnInBatteryOut,
                  &v1::Tune::TurnOutBatteryOut>(ups, statement);
}

// 107 and 108 share the feature byte read at start-up.
template <bool ColdStart>
void SetupFeature(V1Ups& ups, Statement& statement)
{
    const bool on = statement.params[0] != 0;
    BoolValue& entry = ColdStart ? ups.m_coldStart : ups.m_autoRestart;
    SetCompared(entry, on, [&ups, on] {
        const bool autoRestart = ColdStart ? ups.m_autoRestart.value : on;
        const bool coldStart = ColdStart ? on : ups.m_coldStart.value;
        v1::SetupFeatureRequester setup(v1::SetupFeatureRequester::TurnIn(autoRestart, coldStart, ups.m_featureByte));
        return static_cast<int>(Exchange<v1::SetupFeatureRequester, v1::SetupEEResponser>(ups, setup));
    }, statement);
}

// 109: the setting first; then the buzzer follows it unless it has already.
void SetupAlarm(V1Ups& ups, Statement& statement)
{
    ups.m_alarmControl.value = statement.params[0] != 0;
    const system::MutexGuard hold(ups.m_lock.get());
    ups.m_alarmMuted = false;
    if (ups.m_buzzerState == ups.m_alarmControl.value) {
        return;
    }
    Settle(ups.ToggleBuzzer(), statement);  // the next status record tells the buzzer's state
}

// ---- commands ----

void MuteAlarm(V1Ups& ups, Statement&)
{
    if (!ups.m_alarmBeeping.value) {
        return;
    }
    const system::MutexGuard hold(ups.m_lock.get());
    ups.m_alarmMuted = true;  // the next poll silences the buzzer
}

template <int Seconds>
void SelfTest(V1Ups& ups, Statement& statement)
{
    v1::SelftestRequester test(Seconds);
    Settle(Exchange<v1::SelftestRequester, v1::SelftestResponser>(ups, test), statement);
}

void BatteryCalibration(V1Ups& ups, Statement& statement)
{
    if (ups.State() == PROXY_STOPPED) {
        // Behind a removal of the device, say: no test, and no calibration
        // that would outlast the proxy's work.
        statement.status = kelo::driver::DRV_ERR_DEVICE_FAILURE;
        return;
    }
    if (ups.m_calibrationTimer != -1) {
        return;  // already running
    }
    v1::SelftestRequester test(10);
    const unsigned int result = Exchange<v1::SelftestRequester, v1::SelftestResponser>(ups, test);
    Settle(result, statement);
    if (result == 0) {
        ups.ArmCalibration();
    }
}

void CancelTest(V1Ups& ups, Statement& statement)
{
    v1::SelftestRequester cancel(-1);
    Settle(Exchange<v1::SelftestRequester, v1::SelftestResponser>(ups, cancel), statement);
    ups.RemoveCalibration();
}

void TurnOffOn(V1Ups& ups, int off, int on, Statement& statement)
{
    v1::TurnOffOnRequester command(off, on);
    Settle(Exchange<v1::TurnOffOnRequester, v1::TurnOffOnResponser>(ups, command), statement);
}

// 127 and 128: a delay the command cannot carry is refused, never shortened.
void TurnOff(V1Ups& ups, Statement& statement)
{
    if (statement.params[0] > MAX_TURN_OFF_DELAY) {
        statement.status = kelo::driver::DRV_ERR_BAD_PARAMETER;
        return;
    }
    TurnOffOn(ups, Signed(statement.params[0]), -1, statement);
}

void TurnOffThenOn(V1Ups& ups, Statement& statement)
{
    const std::uint64_t off = statement.params[0];
    const std::uint64_t on = statement.params[1];
    if (off > MAX_TURN_OFF_DELAY || off + on > MAX_TURN_OFF_ON_DELAY) {
        statement.status = kelo::driver::DRV_ERR_BAD_PARAMETER;
        return;
    }
    TurnOffOn(ups, static_cast<int>(off), static_cast<int>(on), statement);
}

void CancelSchedule(V1Ups& ups, Statement& statement)
{
    TurnOffOn(ups, -1, -1, statement);
}

// 172: one flag per outlet.
void OutletCriticalLoaded(V1Ups& ups, Statement& statement)
{
    if (!ups.m_outletCriticalLoaded.property.available) {
        statement.status = kelo::driver::DRV_ERR_NOT_SUPPORTED;
        return;
    }
    for (const UPS_VALUE<bool>& outlet : ups.m_outletCriticalLoaded.value) {
        AppendValue(outlet.value, statement);
    }
}

const CaseRows<V1Ups>& Rows()
{
    static const system::Lifelong<CaseRows<V1Ups>> rows{CaseRows<V1Ups>{
        {0, &ValueCase<&V1Ups::m_inputVoltage>},
        {1, &ValueCase<&V1Ups::m_outputVoltage>},
        {2, &ValueCase<&V1Ups::m_outputLoad>},
        {3, &ValueCase<&V1Ups::m_batteryCapacity>},
        {4, &ValueCase<&V1Ups::m_batteryVoltage>},
        {5, &ValueCase<&V1Ups::m_temperature>},
        {6, &ValueCase<&V1Ups::m_inputFrequency>},
        {7, &ValueCase<&V1Ups::m_outputFrequency>},
        {8, &ValueCase<&V1Ups::m_runtime>},
        {11, &ValueCase<&V1Ups::m_powerFailure>},
        {12, &ValueCase<&V1Ups::m_batteryLow>},
        {14, &ValueCase<&V1Ups::m_alarmBeeping>},
        {15, &ValueCase<&V1Ups::m_testInProgress>},
        {16, &ValueCase<&V1Ups::m_shutdownPending>},
        {17, &ValueCase<&V1Ups::m_restorePending>},
        {18, &ValueCase<&V1Ups::m_upsFault>},
        {19, &ValueCase<&V1Ups::m_avrLevel>},
        {26, &ValueCase<&V1Ups::m_charging>},
        {27, &ValueCase<&V1Ups::m_discharging>},
        {34, &ValueCase<&V1Ups::m_overload>},
        {38, &GetCase<&V1Ups::m_ratedVa>},
        {40, &ValueCase<&V1Ups::m_ratedVoltage>},
        {42, &ValueCase<&V1Ups::m_freqBound1>},
        {45, &ValueCase<&V1Ups::m_freqBound4>},
        {52, &ValueCase<&V1Ups::m_modelName>},
        {53, &ValueCase<&V1Ups::m_firmwareVersion>},
        {56, &OutputVoltageRange},
        {57, &ValueCase<&V1Ups::m_highTransferRange>},
        {58, &ValueCase<&V1Ups::m_lowTransferRange>},
        {59, &ValueCase<&V1Ups::m_batteryThresholdRange>},
        {61, &ValueCase<&V1Ups::m_boostSupported>},
        {62, &ValueCase<&V1Ups::m_buckSupported>},
        {63, &ValueCase<&V1Ups::m_featureFlag63>},
        {66, &GetCase<&V1Ups::m_outputVoltageSetting>},
        {68, &ValueCase<&V1Ups::m_highTransferVoltage>},
        {69, &ValueCase<&V1Ups::m_lowTransferVoltage>},
        {70, &ValueCase<&V1Ups::m_batteryThreshold>},
        {76, &ValueCase<&V1Ups::m_alarmControl>},
        {78, &ValueCase<&V1Ups::m_coldStart>},
        {79, &ValueCase<&V1Ups::m_autoRestart>},
        {166, &PropertyAttributes},
        {172, &OutletCriticalLoaded},
        {173, &ValueCase<&V1Ups::m_fullyCharged>},
        {174, &ValueCase<&V1Ups::m_upsType>},
        {188, [](V1Ups&, Statement& statement) { Constant(static_cast<std::int32_t>(MAX_TURN_OFF_DELAY), statement); }},
        {189, [](V1Ups&, Statement& statement) { Constant(MAX_RESTORE_DELAY, statement); }},
        {326, [](V1Ups&, Statement& statement) { Constant(V1_FAMILY_CODE, statement); }},
        // Settings.
        {98, &SetupOutputVoltage},
        {100, &EepromSetting<v1::SetupInputHiRequester, &V1Ups::m_highTransferVoltage, &v1::Tune::TurnInInputHi,
                             &v1::Tune::TurnOutInputHi>},
        {101, &EepromSetting<v1::SetupInputLoRequester, &V1Ups::m_lowTransferVoltage, &v1::Tune::TurnInInputLo,
                             &v1::Tune::TurnOutInputLo>},
        {102, &EepromSetting<v1::SetupBatteryLoRequester, &V1Ups::m_batteryThreshold, &v1::Tune::TurnInBatteryLo,
                             &v1::Tune::TurnOutBatteryLo>},
        {160, &SetupBatteryModeOutputVoltage},
        {107, &SetupFeature<true>},
        {108, &SetupFeature<false>},
        {109, &SetupAlarm},
        // Commands.
        {122, &MuteAlarm},
        {123, &SelfTest<6>},
        {124, &BatteryCalibration},
        {126, &CancelTest},
        {127, &TurnOff},
        {128, &TurnOff},
        {130, &TurnOffThenOn},
        {131, &CancelSchedule},
    }};
    return *rows;
}

}  // namespace

const CaseTable<V1Ups>& V1Cases()
{
    static const CaseTable<V1Ups> table{&Rows()};
    return table;
}

void V1Ups::OnHandleConverse(kelo::driver::Statement* statement)
{
    Dispatch(kelo::driver::FAMILY_V1, V1Cases(), *this, statement);
}

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
