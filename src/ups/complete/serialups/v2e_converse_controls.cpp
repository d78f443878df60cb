// The tests and controls (121-134, 177, 180) and the dry relay function
// setting (219). A control sends one command (the sleep command a second
// one when the first is refused) and answers the converted result; no
// control touches the cache, the status record shows the UPS's new state.
#include <cstdint>
#include <string>
#include <vector>

#include "kelo/driver/statementcatalogue.h"
#include "system/lifelong.h"
#include "ups/complete/serialups/v2e_converse.h"
#include "ups/complete/serialups/v2eups.h"
#include "ups/protocol/v2e_control.h"
#include "ups/protocol/v2e_errorcode.h"
#include "ups/protocol/v2e_setup.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

namespace {

namespace v2e = protocol::v2e;
using kelo::driver::Statement;

// ---- battery tests ----

// UPSes before protocol 2.0, and some later models, start a test without
// answering: an empty reply then counts as success.
void RunTest(V2eUps& ups, const v2e::Requester& command, Statement& statement)
{
    const unsigned int code = RunCommand(ups, command, statement);
    if (code == v2e::RESP_ERR_EMPTY &&
        (ups.m_protocolVersion.value < V2E_PROTOCOL_2_0 || (ups.m_quirks & QUIRK_EMPTY_TEST_REPLY_OK) != 0)) {
        statement.status = kelo::driver::DRV_ERR_SUCCESS;
    }
}

template <typename Command>
void PlainTest(V2eUps& ups, Statement& statement)
{
    RunTest(ups, Command(), statement);
}

// p0 is the test length in seconds, sent in whole minutes.
void TimedTest(V2eUps& ups, Statement& statement)
{
    if (!TestLengthFits(statement.params[0])) {
        RefuseParameter(ups, statement);
        return;
    }
    RunTest(ups, v2e::BatteryTestRequester(AsInt(statement.params[0])), statement);
}

// ---- the dry relay function ----

// The decimal text of a number padded with "0" to width characters; false
// when the number has more digits than that.
bool RelayField(std::uint32_t number, unsigned int width, std::string& field)
{
    const std::string digits = std::to_string(number);
    if (digits.size() > width) {
        return false;
    }
    field = std::string(width - digits.size(), '0') + digits;
    return true;
}

// p0 is the relay, p1 the function. A UPS with one relay (width 1) takes the
// function alone; a UPS with several takes both as texts of the relay
// field width. The request is sent even when the relay already has that
// function and whatever the allowed functions are.
void SetupDryRelayFunction(V2eUps& ups, Statement& statement)
{
    std::vector<std::string>& items = ups.m_dryRelayFunction.value;
    // The relay and function items are the first two of the list.
    if (!ups.m_dryRelayFunctionRange.property.available || !ups.m_multiDryRelay.property.available ||
        !ups.m_dryRelayFunction.property.available || items.size() < 2) {
        statement.status = kelo::driver::DRV_ERR_NOT_SUPPORTED;
        return;
    }
    const unsigned int width = ups.m_multiDryRelay.value;
    std::string relay;
    std::string function;
    if (width == 0 || !RelayField(statement.params[0], width, relay) ||
        !RelayField(statement.params[1], width, function)) {
        RefuseParameter(ups, statement);
        return;
    }
    if (width == 1) {
        // The relay is not sent, so its item keeps what the UPS reported.
        if (RunCommand(ups, v2e::SetupDryRelayFunctionRequester(AsInt(statement.params[1])), statement) ==
            v2e::UPS_ERR_SUCCESS) {
            items[1] = function;
        }
        return;
    }
    if (RunCommand(ups, v2e::SetupMultiDryRelayFunctionRequester(relay, function), statement) ==
        v2e::UPS_ERR_SUCCESS) {
        items[0] = relay;
        items[1] = function;
    }
}

}  // namespace

const V2eCaseRows& ControlCases()
{
    static const system::Lifelong<V2eCaseRows> rows{V2eCaseRows{
    {kelo::driver::STMT_BUZZER_TEST, &PlainCommand<v2e::BuzzerTestRequester>},
    {kelo::driver::STMT_MUTE_ALARM, &PlainCommand<v2e::SetupMuteRequester>},
    {kelo::driver::STMT_QUICK_TEST, &PlainTest<v2e::BatteryTestQuickRequester>},
    {kelo::driver::STMT_BATTERY_CALIBRATION, &PlainTest<v2e::BatteryCalibrateRequester>},
    {kelo::driver::STMT_TIMED_BATTERY_TEST, &TimedTest},
    {kelo::driver::STMT_CANCEL_TEST, &PlainCommand<v2e::CancelBatteryTestRequester>},
    {kelo::driver::STMT_SLEEP, &SleepOrTurnOff<v2e::SleepRequester, v2e::TurnOffRequester>},
    {kelo::driver::STMT_TURN_OFF, &DelayCommand<v2e::TurnOffRequester>},
    {kelo::driver::STMT_TURN_ON, &DelayCommand<v2e::TurnOnRequester>},
    {kelo::driver::STMT_TURN_OFF_ON, &TwoDelayCommand<v2e::TurnOffOnRequester>},
    {kelo::driver::STMT_CANCEL_SCHEDULE, &PlainCommand<v2e::CancelScheduleRequester>},
    {kelo::driver::STMT_OUTLET_TURN_OFF, &OutletIndexCommand<v2e::OutletTurnOffRequester>},
    {kelo::driver::STMT_OUTLET_TURN_ON,
     &OutletTurnOnCommand<v2e::OutletTurnOnRequester, QUIRK_OUTLET_ON_DELAY_MIN | QUIRK_OUTLET_ON_DELAY_MIN_B>},
    {kelo::driver::STMT_OUTLET_CANCEL_SCHEDULE, &OutletNumberCommand<v2e::CancelScheduleRequester>},
    {kelo::driver::STMT_INDICATOR_TEST, &PlainCommand<v2e::IndicatorTestRequester>},
    {kelo::driver::STMT_TURN_ON_IMMEDIATELY, &DelayCommand<v2e::TurnOnImmediatlyRequester>},
    {kelo::driver::STMT_SETUP_DRY_RELAY_FUNCTION, &SetupDryRelayFunction},
    }};
    return *rows;
}

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
