// The tests, the switching of the output and the outlets, the schedules and
// the UPS clock. A control sends one command (the sleep command a second
// one when the first is refused) and answers the converted result; no
// control touches the cache, the status record shows the UPS's new state.
// A delay or length its command cannot carry is refused: status
// DRV_ERR_BAD_PARAMETER, nothing sent.
#include <cstdint>
#include <string>

#include "kelo/driver/statement.h"
#include "kelo/driver/statementcatalogue.h"
#include "ups/complete/serialups/v2eODM_converse.h"
#include "ups/complete/serialups/v2eODMups.h"
#include "ups/protocol/v2eODM.h"
#include "ups/protocol/v2eODM_setup.h"
#include "ups/protocol/v2e_setup.h"
#include "utility/wallclock.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

namespace {

namespace odm = protocol::v2eODM;
using kelo::driver::Statement;
using U = V2eODMUps;

// An outlet turn-on delay from 1 to 59 s is raised to this on the models
// with one of the outlet delay quirks.
constexpr std::uint32_t MIN_OUTLET_ON_DELAY = 60;

template <typename Command>
void PlainCommand(U& ups, Statement& statement)
{
    RunCommand(ups, Command(), statement);
}

// A command with one delay or length in seconds (p0).
template <typename Command>
void DelayCommand(U& ups, Statement& statement)
{
    RunCommand(ups, Command(AsInt(statement.params[0])), statement);
}

void TurnOffOn(U& ups, Statement& statement)
{
    RunCommand(ups, odm::TurnOffOnRequester(AsInt(statement.params[0]), AsInt(statement.params[1])), statement);
}

// A UPS that turns the output off but cannot sleep refuses the sleep
// command; the turn-off with the same delay follows, and its result is the
// answer.
void Sleep(U& ups, Statement& statement)
{
    if (RunCommand(ups, odm::SleepRequester(AsInt(statement.params[0])), statement) == 0) {
        return;
    }
    RunCommand(ups, odm::TurnOffRequester(AsInt(statement.params[0])), statement);
}

// p0 is the test length in seconds, sent in whole minutes (tenths below a
// minute).
void TimedTest(U& ups, Statement& statement)
{
    if (!TestLengthFits(statement.params[0])) {
        RefuseParameter(ups, statement);
        return;
    }
    RunCommand(ups, odm::BatteryTestRequester(AsInt(statement.params[0])), statement);
}

// p0 is the 0-based outlet index, the command carries the outlet number.
void OutletTurnOff(U& ups, Statement& statement)
{
    RunCommand(ups, odm::OutletTurnOffRequester(AsInt(statement.params[0] + 1), AsInt(statement.params[1])),
               statement);
}

void OutletTurnOn(U& ups, Statement& statement)
{
    std::uint32_t delay = statement.params[1];
    if ((ups.m_quirks & (U::QUIRK_OUTLET_ON_DELAY_MIN | U::QUIRK_OUTLET_ON_DELAY_MIN_B)) != 0 && delay - 1 <= 58) {
        delay = MIN_OUTLET_ON_DELAY;
    }
    RunCommand(ups, odm::OutletTurnOnRequester(AsInt(statement.params[0] + 1), AsInt(delay)), statement);
}

// p0 is the outlet number itself.
void OutletCancelSchedule(U& ups, Statement& statement)
{
    RunCommand(ups, odm::CancelScheduleRequester(AsInt(statement.params[0])), statement);
}

// The UPS clock set to the local date and time, where the UPS keeps one.
void SyncDateTime(U& ups, Statement& statement)
{
    if (!ups.m_dateTimeSupported.property.available || !ups.m_dateTimeSupported.value) {
        statement.status = kelo::driver::DRV_ERR_NOT_SUPPORTED;
        return;
    }
    std::string text;
    if (!protocol::v2e::LocalDateTimeText(utility::WallClockNow(), text)) {
        RefuseParameter(ups, statement);
        return;
    }
    RunCommand(ups, odm::SetupDateAndTimeRequester(text), statement);
}

}  // namespace

const V2eODMCaseRows& V2eODMControlCases()
{
    static const V2eODMCaseRows rows = {
        {121, &PlainCommand<odm::BuzzerTestRequester>},
        {122, &PlainCommand<odm::SetupMuteRequester>},
        {123, &PlainCommand<odm::BatteryTestQuickRequester>},
        {124, &PlainCommand<odm::BatteryCalibrateRequester>},
        {125, &TimedTest},
        {126, &PlainCommand<odm::CancelBatteryTestRequester>},
        {127, &Sleep},
        {128, &DelayCommand<odm::TurnOffRequester>},
        {129, &DelayCommand<odm::TurnOnRequester>},
        {130, &TurnOffOn},
        {131, &PlainCommand<odm::CancelScheduleRequester>},
        {132, &OutletTurnOff},
        {133, &OutletTurnOn},
        {134, &OutletCancelSchedule},
        {177, &PlainCommand<odm::IndicatorTestRequester>},
        {225, &SyncDateTime},
    };
    return rows;
}

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
