// The statements of the Map UPS proxy. Queries come from the cache alone;
// settings and commands go to the UPS through InvokeDeviceRequest (which
// leaves push mode first), always sent and judged by the UPS. Every failed
// exchange answers DRV_ERR_DEVICE_FAILURE.
#include <algorithm>
#include <cstdint>
#include <string>

#include "kelo/driver/statementcatalogue.h"
#include "system/lifelong.h"
#include "ups/complete/serialups/converse.h"
#include "ups/complete/serialups/mapups.h"
#include "ups/protocol/map_protocol_items.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

namespace {

namespace ma = protocol::ma;
using kelo::driver::Statement;

// The outlet that has a shutdown and restart of its own (the switchable bank).
constexpr std::uint32_t SWITCHABLE_OUTLET = 1;
// A turn-off delay of 0xFFFF minutes, in seconds; the UPS takes it as 0xFFFF.
constexpr std::uint32_t DELAY_IN_MINUTES_SECONDS = 0xFFFFu * 60u;
// The pair works out as 65535 * 60 = 3932100 seconds; OutletSetting swaps exactly that parameter
// for 65535, and a value one second off goes out as it is.
constexpr int DELAY_IN_MINUTES = 0xFFFF;
// The output-voltage setting is cached in thousandths of a volt; item 63
// takes tenths.
constexpr std::uint32_t OUTPUT_VOLTAGE_FACTOR = 100;

// The statement's parameter as the UPS's signed value.
int Signed(std::uint32_t parameter)
{
    // A parameter above 0x7FFFFFFF turns negative here: 0xFFFFFFFF goes out as -1. Callers cache
    // the unsigned parameter, not this result.
    return static_cast<int>(parameter);
}

// One exchange with a fresh SetupResponser; a failure sets DRV_ERR_DEVICE_FAILURE.
bool Send(MapUps& ups, ma::Requester&& requester, Statement& statement)
{
    ma::SetupResponser result;
    if (!MapUps::IsSuccessful(ups.InvokeDeviceRequest(requester, result))) {
        statement.status = kelo::driver::DRV_ERR_DEVICE_FAILURE;
        return false;
    }
    // Success leaves statement.status as it came in. The returned true is what lets a caller go on
    // to its cache write or its next step.
    return true;
}

// ---- plain settings: item := parameter 0, the entry takes it ----

template <unsigned int Item, auto Entry>
void PlainSetting(MapUps& ups, Statement& statement)
{
    // The statement must carry at least one parameter by the time it gets here.
    const std::uint32_t parameter = statement.params[0];
    // The cache changes after the UPS has accepted the value, so a refused setting leaves the
    // former value for later queries.
    if (Send(ups, ma::SetupRequester(Item, Signed(parameter)), statement)) {
        (ups.*Entry).value = parameter;
    }
}

// 97: the period code of a period in minutes.
void TestPeriod(MapUps& ups, Statement& statement)
{
    const std::uint32_t minutes = statement.params[0];
    // The upper bounds belong to their band: 1440 minutes (a day) gives 1, 1441 gives 2, 10080 (a
    // week) still 2, 20160 (two weeks) 3, and anything longer 4.
    const int code = minutes == 0 ? 0 : minutes <= 1440 ? 1 : minutes <= 10080 ? 2 : minutes <= 20160 ? 3 : 4;
    if (Send(ups, ma::SetupRequester(81, code), statement)) {
        // The cache keeps the exact minutes, not the band: 2000 is sent as code 2 but stored as
        // 2000.
        ups.m_testPeriod.value = minutes;
    }
}

// 98: the parameter in the cache's unit; item 63 takes it in tenths, so a
// value that tenths cannot hold is refused before anything is sent.
void OutputVoltage(MapUps& ups, Statement& statement)
{
    const std::uint32_t millivolts = statement.params[0];
    // For example, 230000 passes and is sent as 2300, while 230050 leaves a remainder of 50 and
    // ends here with the cache untouched.
    if (millivolts % OUTPUT_VOLTAGE_FACTOR != 0) {
        statement.status = kelo::driver::DRV_ERR_BAD_PARAMETER;
        return;
    }
    // Dividing before the conversion keeps the number positive: even the largest parameter that
    // passes the test above gives 42949672, well inside an int.
    if (Send(ups, ma::SetupRequester(63, Signed(millivolts / OUTPUT_VOLTAGE_FACTOR)), statement)) {
        ups.m_outputVoltageSetting.value = millivolts;
    }
}

// ---- flag settings: one position of item 113 ----

template <unsigned int Position, auto Entry>
void FlagSetting(MapUps& ups, Statement& statement)
{
    // Any nonzero parameter counts as on, so 7 sends true and caches true.
    const bool on = statement.params[0] != 0;
    if (Send(ups, ma::SetupFlagRequester(Position, on), statement)) {
        (ups.*Entry).value = on;
    }
}

// 122: the alarm mute; nothing cached.
void MuteAlarm(MapUps& ups, Statement& statement)
{
    // The position is always sent as set and no parameter is read. Send's result can be dropped
    // because a failure is already in the status and no step follows.
    Send(ups, ma::SetupFlagRequester(1, true), statement);
}

// ---- outlet settings: parameter k to outlet k, switchable outlets only ----

template <unsigned int Item, auto Entry>
void OutletSetting(MapUps& ups, Statement& statement)
{
    const auto& switchable = ups.m_outletSwitchable.value;
    auto& target = (ups.*Entry).value;
    // Outlets and parameters pair up by index, so the shorter list sets the limit: surplus
    // parameters are ignored and outlets without one keep their setting. If either list is empty,
    // nothing is sent and the status stays as it was.
    const std::size_t count = std::min(switchable.size(), statement.params.size());
    for (std::size_t k = 0; k < count; ++k) {
        // A skipped outlet still uses up its parameter. With switchable flags {false, true} and
        // parameters {60, 120}, the 60 is dropped and 120 is sent for outlet 1.
        if (!switchable[k].value) {
            continue;
        }
        const std::uint32_t parameter = statement.params[k];
        // The swap is tied to item 75, the turn-off delay. The same 3932100 given for item 74 or
        // 76 is sent unchanged.
        const int sent = Item == 75 && parameter == DELAY_IN_MINUTES_SECONDS ? DELAY_IN_MINUTES : Signed(parameter);
        ma::SetupResponser result;
        ma::SetupRequester requester(Item, sent);
        if (!MapUps::IsSuccessful(ups.InvokeDeviceRequest(requester, result))) {
            statement.status = kelo::driver::DRV_ERR_DEVICE_FAILURE;
            // A failure does not end the loop: the remaining outlets are still tried. A later
            // success does not reset the status, so one failed outlet is enough to make the whole
            // statement report failure.
            continue;
        }
        // The target list can be shorter than the switchable list; the UPS then has the new value
        // but there is no element to store it in. What is stored is the parameter in seconds, so
        // the special delay is cached as 3932100 and not as 65535.
        if (k < target.size()) {
            target[k].value = parameter;
        }
    }
}

// ---- tests and the buzzer ----

void BuzzerTest(MapUps& ups, Statement& statement)
{
    Send(ups, ma::UserTestRequester(2), statement);
}

// The code is fixed by the table row: 1, 2 and 4 for statements 123, 124 and 126. Code 3 is left
// to TimedBatteryTest, since it needs the duration written beforehand.
template <int Code>
void BatteryTest(MapUps& ups, Statement& statement)
{
    Send(ups, ma::BatteryTestRequester(Code), statement);
}

// 125: the duration first; no test without it.
void TimedBatteryTest(MapUps& ups, Statement& statement)
{
    // The start request carries just its code, so the duration has to be in item 84 before it. If
    // the start then fails, the duration already written is not taken back.
    if (Send(ups, ma::SetupRequester(84, Signed(statement.params[0])), statement)) {
        Send(ups, ma::BatteryTestRequester(3), statement);
    }
}

// ---- switch control: the delays, then the code; each step after a success ----

bool ShutdownDelay(MapUps& ups, std::uint32_t seconds, Statement& statement)
{
    // The result must be checked before a switch code is sent: the code carries no time of its
    // own, so after a failed write the UPS would be left with whatever delay it held before.
    return Send(ups, ma::SetupRequester(91, Signed(seconds)), statement);
}

bool WakeupTime(MapUps& ups, std::uint32_t seconds, Statement& statement)
{
    return Send(ups, ma::SetupWakeupTimeRequester(Signed(seconds)), statement);
}

void SwitchCode(MapUps& ups, int code, Statement& statement)
{
    // This is the last step of a switch statement, so the outcome is left in the status. Delays
    // written before a code that fails stay in the UPS.
    Send(ups, ma::SwitchControlRequester(code), statement);
}

// Sleep and TurnOff run the same two steps, delay from parameter 0 and then the code; the code
// alone, 1 or 2, tells them apart.
void Sleep(MapUps& ups, Statement& statement)
{
    if (ShutdownDelay(ups, statement.params[0], statement)) {
        SwitchCode(ups, 1, statement);
    }
}

void TurnOff(MapUps& ups, Statement& statement)
{
    if (ShutdownDelay(ups, statement.params[0], statement)) {
        SwitchCode(ups, 2, statement);
    }
}

void TurnOn(MapUps& ups, Statement& statement)
{
    // Turning on depends on the wake-up time, so the shutdown delay in item 91 is left alone.
    if (WakeupTime(ups, statement.params[0], statement)) {
        SwitchCode(ups, 3, statement);
    }
}

void TurnOffOn(MapUps& ups, Statement& statement)
{
    // Two parameters are needed. With 60 and 300, item 91 takes 60, the wake-up time takes 300,
    // and then code 4 goes out. A failure at either write stops the rest, so the UPS may be left
    // with the new shutdown delay and its former wake-up time.
    if (ShutdownDelay(ups, statement.params[0], statement) && WakeupTime(ups, statement.params[1], statement)) {
        SwitchCode(ups, 4, statement);
    }
}

void CancelSchedule(MapUps& ups, Statement& statement)
{
    SwitchCode(ups, 5, statement);
}

// 132 and 133 act on the switchable bank only; any other outlet has no
// switch of its own and sends nothing.
bool SwitchableOutlet(const Statement& statement)
{
    // Outlets count from zero, so 1 is the second outlet, the same element that OnStatusChanged
    // updates as list[1].
    return statement.params[0] == SWITCHABLE_OUTLET;
}

void OutletTurnOff(MapUps& ups, Statement& statement)
{
    // The test comes before any exchange because the delay write below would already change the
    // UPS.
    if (!SwitchableOutlet(statement)) {
        statement.status = kelo::driver::DRV_ERR_OUTLET_NOT_SWITCHABLE;
        return;
    }
    // Parameter 0 names the outlet, so the delay is parameter 1. It goes into the same item 91
    // that TurnOff uses; code 7 in place of 2 is what makes this the outlet's own switch-off.
    if (ShutdownDelay(ups, statement.params[1], statement)) {
        SwitchCode(ups, 7, statement);
    }
}

void OutletTurnOn(MapUps& ups, Statement& statement)
{
    if (!SwitchableOutlet(statement)) {
        statement.status = kelo::driver::DRV_ERR_OUTLET_NOT_SWITCHABLE;
        return;
    }
    // As in TurnOn, the wake-up time comes first, here from parameter 1, and code 8 takes the
    // place of 3.
    if (WakeupTime(ups, statement.params[1], statement)) {
        SwitchCode(ups, 8, statement);
    }
}

void OutletCancelSchedule(MapUps& ups, Statement& statement)
{
    // No parameter is read, so the outlet named in the statement makes no difference.
    SwitchCode(ups, 9, statement);
}

// 166: per-outlet words for lists 91, 93 and 94; any other id from the map.
void PropertyAttributes(MapUps& ups, Statement& statement)
{
    // List 92 has a per-outlet row in QueryRows too, yet its attributes come from the property map
    // through the default branch.
    switch (statement.params[0]) {
    case 91:
        OutletWords<&MapUps::m_outletSwitchable>(ups, statement);
        return;
    case 93:
        OutletWords<&MapUps::m_outletTurnOnDelay>(ups, statement);
        return;
    case 94:
        OutletWords<&MapUps::m_outletThreshold>(ups, statement);
        return;
    default:
        AnswerPropertyAttributes(ups.m_properties, statement);
    }
}

const CaseRows<MapUps>& QueryRows()
{
    // The rows are built at the first call and shared by all later ones. They bind a statement id
    // to a cache entry at compile time, so these queries cause no exchange with the UPS.
    static const system::Lifelong<CaseRows<MapUps>> rows{CaseRows<MapUps>{
        {0, &GetCase<&MapUps::m_inputVoltage>},
        {1, &GetCase<&MapUps::m_outputVoltage>},
        {2, &GetCase<&MapUps::m_outputLoad>},
        {3, &GetCase<&MapUps::m_batteryCapacity>},
        {4, &GetCase<&MapUps::m_batteryVoltage>},
        {5, &GetCase<&MapUps::m_temperature>},
        {6, &GetCase<&MapUps::m_inputFrequency>},
        {7, &GetCase<&MapUps::m_outputFrequency>},
        {8, &GetCase<&MapUps::m_runtime>},
        {9, &GetCase<&MapUps::m_auxTime>},
        {10, &GetCase<&MapUps::m_outputCurrent>},
        {11, &GetCase<&MapUps::m_powerFailure>},
        {12, &GetCase<&MapUps::m_batteryLow>},
        {13, &GetCase<&MapUps::m_capacityWarning>},
        {14, &GetCase<&MapUps::m_alarmBeeping>},
        {15, &GetCase<&MapUps::m_testInProgress>},
        {16, &GetCase<&MapUps::m_shutdownPending>},
        {17, &GetCase<&MapUps::m_restorePending>},
        {18, &GetCase<&MapUps::m_upsFault>},
        {19, &GetCase<&MapUps::m_avrLevel>},
        {23, &GetCase<&MapUps::m_statusFlag21>},
        {24, &GetCase<&MapUps::m_statusFlag20>},
        {26, &GetCase<&MapUps::m_charging>},
        {27, &GetCase<&MapUps::m_discharging>},
        {28, &GetCase<&MapUps::m_statusFlag31>},
        {29, &GetCase<&MapUps::m_batteryMissing>},
        {32, &GetCase<&MapUps::m_statusFlag44>},
        {33, &GetCase<&MapUps::m_statusFlag43>},
        {34, &GetCase<&MapUps::m_overload>},
        {35, &GetCase<&MapUps::m_statusFlag41>},
        {36, &GetCase<&MapUps::m_statusFlag40>},
        {38, &GetCase<&MapUps::m_ratedVa>},
        {39, &GetCase<&MapUps::m_ratedWatts>},
        {40, &GetCase<&MapUps::m_ratedVoltage>},
        {41, &GetCase<&MapUps::m_ratedCurrent>},
        {42, &GetCase<&MapUps::m_freqBound1>},
        {45, &GetCase<&MapUps::m_freqBound4>},
        {46, &GetCase<&MapUps::m_ratedBatteryVoltage>},
        {47, &GetCase<&MapUps::m_batteryCount>},
        {50, &GetCase<&MapUps::m_batteryRating5>},
        {51, &GetCase<&MapUps::m_batteryRating6>},
        {52, &GetCase<&MapUps::m_modelName>},
        {53, &GetCase<&MapUps::m_firmwareVersion>},
        {55, &GetCase<&MapUps::m_manufacturer>},
        {57, &GetCase<&MapUps::m_highTransferRange>},
        {58, &GetCase<&MapUps::m_lowTransferRange>},
        {59, &GetCase<&MapUps::m_batteryThresholdRange>},
        {61, &GetCase<&MapUps::m_boostSupported>},
        {62, &GetCase<&MapUps::m_buckSupported>},
        {63, &GetCase<&MapUps::m_featureFlag63>},
        {66, &GetCase<&MapUps::m_outputVoltageSetting>},
        {68, &GetCase<&MapUps::m_highTransferVoltage>},
        {69, &GetCase<&MapUps::m_lowTransferVoltage>},
        {70, &GetCase<&MapUps::m_batteryThreshold>},
        {76, &GetCase<&MapUps::m_alarmControl>},
        {78, &GetCase<&MapUps::m_coldStart>},
        {79, &GetCase<&MapUps::m_autoRestart>},
        {86, &GetCase<&MapUps::m_outletScheduleTurnOff>},
        {87, &GetCase<&MapUps::m_outletScheduleTurnOn>},
        {89, &GetCase<&MapUps::m_outletAutomaticTurnOn>},
        {90, &GetCase<&MapUps::m_outletState>},
        {91, &OutletValuesCase<&MapUps::m_outletSwitchable>},
        {92, &OutletValuesCase<&MapUps::m_outletTurnOffDelay>},
        {93, &OutletValuesCase<&MapUps::m_outletTurnOnDelay>},
        {94, &OutletValuesCase<&MapUps::m_outletThreshold>},
        {158, &GetCase<&MapUps::m_outputOff>},
        {166, &PropertyAttributes},
        {167, &GetCase<&MapUps::m_extCabinetAmount>},
        {173, &GetCase<&MapUps::m_fullyCharged>},
    }};
    return *rows;
}

const CaseRows<MapUps>& SettingRows()
{
    // A row joins three numbers that are easy to mix up: statement 100 writes UPS item 61 and
    // updates m_highTransferVoltage, which query 68 then reads back.
    static const system::Lifelong<CaseRows<MapUps>> rows{CaseRows<MapUps>{
        {97, &TestPeriod},
        {98, &OutputVoltage},
        {100, &PlainSetting<61, &MapUps::m_highTransferVoltage>},
        {101, &PlainSetting<62, &MapUps::m_lowTransferVoltage>},
        {102, &PlainSetting<71, &MapUps::m_batteryThreshold>},
        {103, &PlainSetting<72, &MapUps::m_restartCapacity>},
        {104, &PlainSetting<73, &MapUps::m_restartDelay>},
        {107, &FlagSetting<2, &MapUps::m_coldStart>},
        {108, &FlagSetting<3, &MapUps::m_autoRestart>},
        {109, &FlagSetting<0, &MapUps::m_alarmControl>},
        {118, &OutletSetting<75, &MapUps::m_outletTurnOffDelay>},
        {119, &OutletSetting<76, &MapUps::m_outletTurnOnDelay>},
        {120, &OutletSetting<74, &MapUps::m_outletThreshold>},
        {122, &MuteAlarm},
        {171, &PlainSetting<77, &MapUps::m_extCabinetAmount>},
    }};
    return *rows;
}

const CaseRows<MapUps>& ControlRows()
{
    // These handlers write no cache entry. Their effect shows up later through the status, such as
    // m_testInProgress or m_shutdownPending in OnStatusChanged.
    static const system::Lifelong<CaseRows<MapUps>> rows{CaseRows<MapUps>{
        {121, &BuzzerTest},
        {123, &BatteryTest<1>},
        {124, &BatteryTest<2>},
        {125, &TimedBatteryTest},
        {126, &BatteryTest<4>},
        {127, &Sleep},
        {128, &TurnOff},
        {129, &TurnOn},
        {130, &TurnOffOn},
        {131, &CancelSchedule},
        {132, &OutletTurnOff},
        {133, &OutletTurnOn},
        {134, &OutletCancelSchedule},
    }};
    return *rows;
}

}  // namespace

// The dispatcher's cases; the tests hold their ids against the catalogue.
const CaseTable<MapUps>& MapCases()
{
    // The table holds the addresses of the three row sets, so they have to live as long as it
    // does. Calling the functions here also makes sure they are built first.
    static const CaseTable<MapUps> table{&QueryRows(), &SettingRows(), &ControlRows()};
    return table;
}

void MapUps::OnHandleConverse(kelo::driver::Statement* statement)
{
    // The handlers return nothing; what went wrong comes back to the caller in the statement's
    // status.
    Dispatch(kelo::driver::FAMILY_MA, MapCases(), *this, statement);
}

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
