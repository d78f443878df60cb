// The v2eODM command builders: queries, settings and controls, each with
// the exact bytes it writes or the code that keeps it unsent.
#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fakecomm.h"
#include "support/v2ebuilders.h"
#include "ups/protocol/v2eODM_query.h"
#include "ups/protocol/v2eODM_setup.h"
#include "ups/protocol/v2eODM_structured.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2eODM {
namespace {

using test::BuildCase;
using test::ExpectBuilt;
using test::Make;

// A query is a letter code, or X with a number, closed by CR, and an index follows after a colon.
// The second argument -1 means no index: 41, -1 gives X41, while 38, 0 still gives X38:0 and -2,
// -3 gives X-2:-3. A negative query number is therefore written as it stands, unlike the setting
// builder below, which refuses the number -1. The wake-up row shows that SimpleRequester adds
// nothing to its text, so its caller supplies the CR.
TEST(V2eOdmQueries, BuildEveryQuery)
{
    // A row holds a label, the request, the expected bytes with their CR, and the expected error
    // code, where 0 stands for a command that may be sent. Two named queries meet a generic row on
    // the same bytes: IdentityRequester and 41 both give X41, and OutletTurnOffDelayRequester(1)
    // and 38, 1 both give X38:1.
    const std::vector<BuildCase> cases = {
        {"generic 41", Make<QueryConfigRequester>(41, -1), "X41\r", 0},
        {"generic 38:1", Make<QueryConfigRequester>(38, 1), "X38:1\r", 0},
        {"generic 38:0", Make<QueryConfigRequester>(38, 0), "X38:0\r", 0},
        {"generic -2:-3", Make<QueryConfigRequester>(-2, -3), "X-2:-3\r", 0},
        {"sensitivity", Make<VoltageSensitivityRequester>(), "X2\r", 0},
        {"frequency", Make<ConfiguredFrequencyRequester>(), "X4\r", 0},
        {"ratings", Make<RattingBatteryRequester>(), "X5\r", 0},
        {"wiring", Make<WiringFaultDetectRequester>(), "X14\r", 0},
        {"threshold range", Make<RangeBatteryThresholdRequester>(), "X15\r", 0},
        {"outlet threshold 2", Make<OutletThresholdRequester>(2), "X16:2\r", 0},
        {"eco", Make<EcoModeRequester>(), "X17\r", 0},
        {"authenticate", Make<AuthenticateRequester>(), "X19\r", 0},
        {"pack type", Make<BatteryPackTypeRequester>(), "X23\r", 0},
        {"source", Make<SourceRequester>(), "X27\r", 0},
        {"voltage range", Make<RangeOperateVoltRequester>(), "X28\r", 0},
        {"screen saver", Make<ScreenSaverRequester>(), "X29\r", 0},
        {"test period", Make<ConfiguredTestPeriodRequester>(), "X30\r", 0},
        {"bypass tolerance", Make<BypassFrequencyToleranceRequester>(), "X33\r", 0},
        {"outlet off delay 1", Make<OutletTurnOffDelayRequester>(1), "X38:1\r", 0},
        {"identity", Make<IdentityRequester>(), "X41\r", 0},
        {"battery to line", Make<BatteryToLineDelayRequester>(), "X42\r", 0},
        {"outlet properties", Make<OutletPropertyRequester>(), "X43\r", 0},
        {"high range", Make<RangeHighTransferRequester>(), "X51\r", 0},
        {"extended letters", Make<SupportExtendedStatusCommandRequester>(), "X53\r", 0},
        {"on delay", Make<TurnOnDelayRequester>(), "X58\r", 0},
        {"outlet on delay 3", Make<OutletTurnOnDelayRequester>(3), "X59:3\r", 0},
        {"low range", Make<RangeLowTransferRequester>(), "X60\r", 0},
        {"qualify bypass", Make<QualifyBypassRequester>(), "X61\r", 0},
        {"faults", Make<FaultResultRequester>(), "X71\r", 0},
        {"power", Make<PowerRequester>(), "X72\r", 0},
        {"replaced date", Make<BatteryReplacedDateRequester>(), "X79\r", 0},
        {"events", Make<UpsEventCodeResultRequester>(), "X80\r", 0},
        {"flags", Make<FlagRequester>(), "X87\r", 0},
        {"voltage window", Make<BypassVoltageWindowRequester>(), "X88\r", 0},
        {"manual bypass", Make<ManualBypassModeRequester>(), "X98\r", 0},
        {"generator", Make<GeneratorModeRequester>(), "X99\r", 0},
        {"status", Make<StatusRequester>(), "B\r", 0},
        {"input volts", Make<InputVoltRequester>(), "BI\r", 0},
        {"bypass volts", Make<BypassVoltRequester>(), "BY\r", 0},
        {"input frequency", Make<InputFrequencyRequester>(), "BF\r", 0},
        {"bypass frequency", Make<BypassFrequencyRequester>(), "BG\r", 0},
        {"bypass current", Make<BypassCurrentRequester>(), "BN\r", 0},
        {"wake-up", Make<SimpleRequester>(std::string("\r")), "\r", 0},
    };
    for (const BuildCase& c : cases) {
        ExpectBuilt(c);
    }
}

// A setting is K, its number, a colon and the value, with a comma before a second value. The sign
// of a single value is not checked, so an on delay of -1 goes out as K73:-1, but a pair needs a
// first value of at least 1 and a second of at least 0. The test period is given in seconds and
// sent in minutes: 86400 / 60 = 1440 and 604800 / 60 = 10080, while 86399, one second short of a
// day, and -5 are sent as 0.
TEST(V2eOdmSettings, BuildEverySettingOrRefuseIt)
{
    // INDEX is expected for a negative setting number and for a pair with a bad member, even where
    // that member is a delay, as in outlet 1 with -1 s. PARAM is expected for a value missing from
    // the decoded list. A refused row also expects empty bytes, so no half-built command is left
    // behind.
    const int INDEX = REQ_ERR_INDEX_OUT_OF_RANGE;
    const int PARAM = REQ_ERR_PARAM_OUT_OF_RANGE;
    // The range settings judge their value against a decoded reply, so the replies are decoded
    // before the table is built. The ASSERT ends the test if that fails, because the rows below
    // would otherwise be judged against a range that holds nothing useful.
    RangeResponser listed;
    ASSERT_TRUE(listed("#220,230,240\r"));
    // This is the other form of a range reply: a start, a step and a count, here 160 in steps of
    // 5, where 160 + 5 * 4 is 180. In this form the value is not held to the range: 1000 lies far
    // above 180 and is still built as K5:1000, whereas the listed form refuses 225 between 220 and
    // 230.
    RangeResponser stepped;
    ASSERT_TRUE(stepped("#160+5*4\r"));
    // Outlet delays arrive in seconds and are scaled on the way out. Below a minute the unit is a
    // tenth of six seconds, counted up: 6 s gives .1 and 30 s gives .5. From a minute on, the
    // division drops the rest, so 119 s gives 1 and 600 s gives 10. The outlet number is checked
    // along with the delay, and outlet 0 is refused.
    const std::vector<BuildCase> cases = {
        {"generic 60:2", Make<SetupConfigRequester>(60, 2), "K60:2\r", 0},
        {"generic -1", Make<SetupConfigRequester>(-1, 2), "", INDEX},
        {"pair 18:1,0", Make<SetupConfigRequester>(18, 1, 0), "K18:1,0\r", 0},
        {"pair 18:0,5", Make<SetupConfigRequester>(18, 0, 5), "", INDEX},
        {"pair 18:1,-1", Make<SetupConfigRequester>(18, 1, -1), "", INDEX},
        {"text 12", Make<SetupConfigRequester>(12, std::string("261226235959")), "K12:261226235959\r", 0},
        {"listed 230", Make<SetupOperateVoltRequester>(230, listed), "K27:230\r", 0},
        // A value the UPS does not list is refused, nothing is written.
        {"not listed 225", Make<SetupOperateVoltRequester>(225, listed), "", PARAM},
        {"stepped 170", Make<SetupHighTransferRequester>(170, stepped), "K72:170\r", 0},
        {"stepped 1000", Make<SetupLowTransferRequester>(1000, stepped), "K5:1000\r", 0},
        {"plain 41", Make<SetupBatteryThresholdRequester>(20), "K41:20\r", 0},

        {"test period 86399", Make<SetupTestPeriodRequester>(86399), "K1:0\r", 0},
        {"test period 86400", Make<SetupTestPeriodRequester>(86400), "K1:1440\r", 0},
        {"test period 604800", Make<SetupTestPeriodRequester>(604800), "K1:10080\r", 0},
        {"test period -5", Make<SetupTestPeriodRequester>(-5), "K1:0\r", 0},
        {"freq tolerance", Make<SetupFreqToleranceRequester>(3), "K2:3\r", 0},
        {"outlet threshold", Make<SetupOutletThresholdRequester>(2, 30), "K4:2,30\r", 0},
        {"outlet threshold 0", Make<SetupOutletThresholdRequester>(0, 30), "", INDEX},
        {"screen saver", Make<SetupScreenSaverRequester>(5), "K8:5\r", 0},
        {"date and time", Make<SetupDateAndTimeRequester>(std::string("261226101500")), "K12:261226101500\r", 0},
        {"overload bypass", Make<SetupOverloadBypassRequester>(1), "K15:1\r", 0},
        {"voltage window", Make<SetupBypassVoltageWindowRequester>(90, 140), "K18:90,140\r", 0},
        {"authenticate", Make<SetupAuthenticateRequester>(std::string("0123456789ABCDEF")),
         "K19:0123456789ABCDEF\r", 0},
        {"cold start", Make<SetupColdStartRequester>(1), "K28:1\r", 0},
        {"pack type", Make<SetupBatteryPackTypeRequester>(0), "K31:0\r", 0},
        {"manual bypass", Make<SetupManualBypassModeRequester>(1), "K33:1\r", 0},
        {"bypass tolerance", Make<SetupBypassFrequencyToleranceRequester>(4), "K36:4\r", 0},
        {"follow up", Make<SetupFreqFollowUpRequester>(1), "K39:1\r", 0},
        {"qualify bypass", Make<SetupQualifyBypassRequester>(2), "K40:2\r", 0},
        {"replaced date", Make<SetupBatteryReplacedDateRequester>(std::string("261226")), "K42:261226\r", 0},
        {"eco", Make<SetupEcoModeRequester>(1), "K50:1\r", 0},
        {"auto restart", Make<SetupAutoRestartRequester>(0), "K51:0\r", 0},
        {"wiring", Make<SetupWiringFaultDetectRequester>(1), "K53:1\r", 0},
        {"buzzer", Make<SetupBuzzerRequester>(1), "K60:1\r", 0},
        {"mute", Make<SetupMuteRequester>(), "K60:2\r", 0},
        {"sensitivity", Make<SetupVoltageSensitivityRequester>(2), "K61:2\r", 0},
        {"battery to line", Make<SetupBatteryToLineDelayRequester>(300), "K69:300\r", 0},
        {"generator", Make<SetupGeneratorModeRequester>(0), "K70:0\r", 0},
        {"on delay", Make<SetupTurnOnDelayRequester>(-1), "K73:-1\r", 0},
        {"forced bypass", Make<SetupForcedBypassRequester>(1), "K87:1\r", 0},
        {"60 Hz", Make<SetupFreq60HzRequester>(1), "K90:1\r", 0},

        // Outlet delays: started tenths below a minute, whole minutes above.
        {"outlet 1, 0 s", Make<SetupOutletConfigRequester>(89, 1, 0), "K89:1,.0\r", 0},
        {"outlet 1, 30 s", Make<SetupOutletConfigRequester>(89, 1, 30), "K89:1,.5\r", 0},
        {"outlet 1, 59 s", Make<SetupOutletConfigRequester>(89, 1, 59), "K89:1,.10\r", 0},
        {"outlet 1, 119 s", Make<SetupOutletConfigRequester>(89, 1, 119), "K89:1,1\r", 0},
        {"outlet 0", Make<SetupOutletConfigRequester>(89, 0, 30), "", INDEX},
        {"outlet 1, -1 s", Make<SetupOutletConfigRequester>(89, 1, -1), "", INDEX},
        {"off delay outlet 2", Make<SetupTurnOffDelayRequester>(2, 600), "K89:2,10\r", 0},
        {"on delay outlet 3", Make<SetupSetupTurnOnDelayRequester>(3, 6), "K91:3,.1\r", 0},
    };
    for (const BuildCase& c : cases) {
        ExpectBuilt(c);
    }
}

// Off and on delays round up, so the UPS does not act earlier than asked. Up to 54 s they are sent
// as started tenths of a minute: 1 s gives .1 and 54 s gives .9. At 55 s the tenths would reach
// ten, so a full minute is sent, and 61 s already gives 2. Off and sleep pad minutes to two
// digits, M02 and N02, and stop at 600 s; the on command does not pad, G2, and takes 3600 s as
// G60.
TEST(V2eOdmControls, BuildEveryControlOrRefuseIt)
{
    // PARAM goes with a delay or duration the command cannot carry, INDEX with an outlet number
    // below 1. CancelScheduleRequester without an argument is not the same as with 0: the first
    // cancels the whole schedule with K, the second names outlet 0 and is refused.
    const int PARAM = REQ_ERR_PARAM_OUT_OF_RANGE;
    const int INDEX = REQ_ERR_INDEX_OUT_OF_RANGE;
    // In the off-on command the on part counts from the start, so it carries the sum of both
    // delays: 120 + 3600 s is 62 minutes, sent as E0062, and 10 + 20 s is five tenths, sent as
    // E.5. The limit applies to the sum too: 3932100 s is exactly 65535 minutes, and the one
    // second of off delay pushes it over. A battery test rounds down instead, 119 s giving 01,
    // with .1 as its shortest and 99 minutes as its longest duration.
    const std::vector<BuildCase> cases = {
        {"off 0", Make<TurnOffRequester>(0), "M0\r", 0},
        {"off 1", Make<TurnOffRequester>(1), "M.1\r", 0},
        {"off 30", Make<TurnOffRequester>(30), "M.5\r", 0},
        {"off 54", Make<TurnOffRequester>(54), "M.9\r", 0},
        {"off 55", Make<TurnOffRequester>(55), "M01\r", 0},
        {"off 60", Make<TurnOffRequester>(60), "M01\r", 0},
        {"off 61", Make<TurnOffRequester>(61), "M02\r", 0},
        {"off 600", Make<TurnOffRequester>(600), "M10\r", 0},
        // Beyond the ten minutes the command carries: refused, not shortened.
        {"off 601", Make<TurnOffRequester>(601), "", PARAM},
        {"off 3600", Make<TurnOffRequester>(3600), "", PARAM},
        {"off -1", Make<TurnOffRequester>(-1), "", PARAM},
        {"sleep 90", Make<SleepRequester>(90), "N02\r", 0},
        {"sleep 601", Make<SleepRequester>(601), "", PARAM},
        {"on 0", Make<TurnOnRequester>(0), "G0\r", 0},
        {"on 30", Make<TurnOnRequester>(30), "G.5\r", 0},
        {"on 55", Make<TurnOnRequester>(55), "G1\r", 0},
        {"on 61", Make<TurnOnRequester>(61), "G2\r", 0},
        {"on 3600", Make<TurnOnRequester>(3600), "G60\r", 0},
        {"on -1", Make<TurnOnRequester>(-1), "", PARAM},
        {"off-on 0, 0", Make<TurnOffOnRequester>(0, 0), "M00E0000\r", 0},
        {"off-on 30, 60", Make<TurnOffOnRequester>(30, 60), "M.5E0002\r", 0},
        {"off-on 120, 3600", Make<TurnOffOnRequester>(120, 3600), "M02E0062\r", 0},
        {"off-on 60, 0", Make<TurnOffOnRequester>(60, 0), "M01E.10\r", 0},
        {"off-on 10, 20", Make<TurnOffOnRequester>(10, 20), "M.2E.5\r", 0},
        // An on delay beyond 0xFFFF minutes is refused, not capped.
        {"off-on 1, 0xFFFF min", Make<TurnOffOnRequester>(1, 3932100), "", PARAM},
        {"off-on -1, 0", Make<TurnOffOnRequester>(-1, 0), "", PARAM},
        {"off-on 0, -1", Make<TurnOffOnRequester>(0, -1), "", PARAM},
        {"test 0", Make<BatteryTestRequester>(0), "A.1\r", 0},
        {"test 30", Make<BatteryTestRequester>(30), "A.5\r", 0},
        {"test 59", Make<BatteryTestRequester>(59), "A.9\r", 0},
        {"test 60", Make<BatteryTestRequester>(60), "A01\r", 0},
        {"test 119", Make<BatteryTestRequester>(119), "A01\r", 0},
        {"test 600", Make<BatteryTestRequester>(600), "A10\r", 0},
        {"test 7200", Make<BatteryTestRequester>(7200), "A99\r", 0},
        {"test INT_MAX", Make<BatteryTestRequester>(INT_MAX), "A99\r", 0},
        {"test -1", Make<BatteryTestRequester>(-1), "", PARAM},
        {"outlet off 2, 0", Make<OutletTurnOffRequester>(2, 0), "M0:2\r", 0},
        {"outlet on 1, 120", Make<OutletTurnOnRequester>(1, 120), "G2:1\r", 0},
        {"outlet off 0", Make<OutletTurnOffRequester>(0, 30), "", INDEX},
        {"outlet on 0", Make<OutletTurnOnRequester>(0, 30), "", INDEX},
        {"cancel all", Make<CancelScheduleRequester>(), "K\r", 0},
        {"cancel outlet 1", Make<CancelScheduleRequester>(1), "KM:1\r", 0},
        {"cancel outlet 0", Make<CancelScheduleRequester>(0), "", INDEX},
        {"quick test", Make<BatteryTestQuickRequester>(), "A\r", 0},
        {"calibrate", Make<BatteryCalibrateRequester>(), "AH\r", 0},
        {"cancel test", Make<CancelBatteryTestRequester>(), "KA\r", 0},
        {"buzzer test", Make<BuzzerTestRequester>(), "AU\r", 0},
        {"indicator test", Make<IndicatorTestRequester>(), "AJ\r", 0},
    };
    for (const BuildCase& c : cases) {
        ExpectBuilt(c);
    }
}

// The tables check what is built; this test checks that Request honours a refusal. Each of the
// three refusals has a different cause: an outlet index, a delay and an unlisted value.
TEST(V2eOdmControls, ARefusedCommandIsNeverWritten)
{
    test::FakeComm link;
    // Whatever is written gets the success reply, so a refused command that slipped out would make
    // Process return true and fail the test. A false result can then only come from the refusal
    // itself.
    link.Unscripted().Reply("#0\r");
    Request request(&link);
    RangeResponser listed;
    ASSERT_TRUE(listed("#220,230\r"));
    NegativeErrorCodeResponser reply;
    EXPECT_FALSE(request.Process(CancelScheduleRequester(0), reply));
    EXPECT_FALSE(request.Process(TurnOffRequester(3600), reply));
    EXPECT_FALSE(request.Process(SetupOperateVoltRequester(225, listed), reply));
    // The decoder was not run by the three refusals and still reads as not failed. The reason for
    // a refusal has to be taken from the requester, not from the reply.
    EXPECT_FALSE(!reply);
    EXPECT_TRUE(link.Written().empty());
    // The counter-check on the same link, range and decoder: a listed value does go out. Without
    // it, an empty write record could also mean a link that records nothing.
    EXPECT_TRUE(request.Process(SetupOperateVoltRequester(230, listed), reply));
    EXPECT_EQ(link.Written(), std::vector<std::string>{"K27:230\r"});
}

}  // namespace
}  // namespace v2eODM
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
