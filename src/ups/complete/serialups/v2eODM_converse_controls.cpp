// The tests, the switching of the output and the outlets, the schedules and
// the UPS clock. A control sends one command (the sleep command a second
// one when the first is refused) and answers the converted result; no
// control touches the cache, the status record shows the UPS's new state.
// A delay or length its command cannot carry is refused: status
// DRV_ERR_BAD_PARAMETER, nothing sent.
#include <string>

#include "kelo/driver/statement.h"
#include "kelo/driver/statementcatalogue.h"
#include "system/lifelong.h"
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
    static const system::Lifelong<V2eODMCaseRows> rows{V2eODMCaseRows{
        {121, &PlainCommand<odm::BuzzerTestRequester>},
        {122, &PlainCommand<odm::SetupMuteRequester>},
        {123, &PlainCommand<odm::BatteryTestQuickRequester>},
        {124, &PlainCommand<odm::BatteryCalibrateRequester>},
        {125, &TimedTest},
        {126, &PlainCommand<odm::CancelBatteryTestRequester>},
        {127, &SleepOrTurnOff<odm::SleepRequester, odm::TurnOffRequester>},
        {128, &DelayCommand<odm::TurnOffRequester>},
        {129, &DelayCommand<odm::TurnOnRequester>},
        {130, &TwoDelayCommand<odm::TurnOffOnRequester>},
        {131, &PlainCommand<odm::CancelScheduleRequester>},
        {132, &OutletIndexCommand<odm::OutletTurnOffRequester>},
        {133, &OutletTurnOnCommand<odm::OutletTurnOnRequester,
                                   U::QUIRK_OUTLET_ON_DELAY_MIN | U::QUIRK_OUTLET_ON_DELAY_MIN_B>},
        {134, &OutletNumberCommand<odm::CancelScheduleRequester>},
        {177, &PlainCommand<odm::IndicatorTestRequester>},
        {225, &SyncDateTime},
    }};
    return *rows;
}

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
