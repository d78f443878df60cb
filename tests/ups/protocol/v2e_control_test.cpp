/*
 * Checks the text that control commands produce from delays in seconds and outlet numbers, then
 * how Request exchanges them with a scripted link. The table pairs each command with its expected
 * text and error code; a refused command has empty text and a nonzero code. The later tests pass
 * commands to Request::Process together with a decoder for the answer. They show that a refused
 * command stops before the link, and that a negative answer from the UPS makes Process fail with
 * the code in the decoder.
 */
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fakecomm.h"
#include "support/v2ebuilders.h"
#include "ups/protocol/v2e_control.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2e {
namespace {

using test::BuildCase;
using test::ExpectBuilt;
using test::Make;

using test::FakeComm;

// Rounding differs by command. Turn-off, sleep and turn-on round up, in tenths of 6 seconds and
// then in whole minutes: 7 seconds is ".2", 55 seconds already fills the tenth step and becomes a
// minute, and 61 seconds is two minutes. The battery test rounds down, so 119 seconds is still
// "01", and it caps long times at 99 minutes instead of refusing them.
TEST(V2eControl, BuildsEachCommandOrRefusesIt)
{
    // Covers negative delays and those beyond a limit. The 10-minute limit holds for the plain
    // turn-off and sleep only; a single outlet accepts 3600 seconds, and the off-on command
    // accepts 6000 as its off delay.
    const int PARAM = REQ_ERR_PARAM_OUT_OF_RANGE;
    // Outlet numbers below 1 are refused. For cancelling, 0 is therefore not a way to say "all
    // outlets"; that needs the constructor without an argument.
    const int INDEX = REQ_ERR_INDEX_OUT_OF_RANGE;
    // In the off-on rows the restore part is computed from the sum in seconds, not from the
    // rounded off delay: 60 and 60 give 120 seconds, or "0002". It stays in tenths up to and
    // including 60 seconds, so 55 and 0 give "S01" but "R.10" for the same time. The largest sum
    // is 65535 * 60 = 3932100 seconds; one more would round up to 65536 minutes. INT_MAX twice
    // does not even fit an int, yet must be refused rather than wrap around.
    const std::vector<BuildCase> cases = {
        // Turn-off and sleep: started tenths below a minute, started
        // minutes padded to 2 digits, at most 10 minutes.
        {"off 0", Make<TurnOffRequester>(0), "S0\r", 0},
        {"off 1", Make<TurnOffRequester>(1), "S.1\r", 0},
        {"off 7", Make<TurnOffRequester>(7), "S.2\r", 0},
        {"off 30", Make<TurnOffRequester>(30), "S.5\r", 0},
        {"off 54", Make<TurnOffRequester>(54), "S.9\r", 0},
        {"off 55", Make<TurnOffRequester>(55), "S01\r", 0},
        {"off 60", Make<TurnOffRequester>(60), "S01\r", 0},
        {"off 61", Make<TurnOffRequester>(61), "S02\r", 0},
        {"off 541", Make<TurnOffRequester>(541), "S10\r", 0},
        {"off 600", Make<TurnOffRequester>(600), "S10\r", 0},
        // Longer delays are refused rather than shortened to 10 minutes.
        {"off 601", Make<TurnOffRequester>(601), "", PARAM},
        {"off 3600", Make<TurnOffRequester>(3600), "", PARAM},
        {"off INT_MAX", Make<TurnOffRequester>(INT_MAX), "", PARAM},
        {"off -1", Make<TurnOffRequester>(-1), "", PARAM},
        {"sleep 120", Make<SleepRequester>(120), "Z02\r", 0},
        {"sleep 600", Make<SleepRequester>(600), "Z10\r", 0},
        {"sleep 601", Make<SleepRequester>(601), "", PARAM},

        // Turn-on: as above, the tenth tenth is "1", minutes unpadded and
        // without limit.
        {"on 0", Make<TurnOnRequester>(0), "W0\r", 0},
        {"on 6", Make<TurnOnRequester>(6), "W.1\r", 0},
        {"on 7", Make<TurnOnRequester>(7), "W.2\r", 0},
        {"on 59", Make<TurnOnRequester>(59), "W1\r", 0},
        {"on 60", Make<TurnOnRequester>(60), "W1\r", 0},
        {"on 61", Make<TurnOnRequester>(61), "W2\r", 0},
        {"on 7200", Make<TurnOnRequester>(7200), "W120\r", 0},
        {"on INT_MAX", Make<TurnOnRequester>(INT_MAX), "W35791395\r", 0},
        {"on -1", Make<TurnOnRequester>(-1), "", PARAM},
        {"on now 0", Make<TurnOnImmediatlyRequester>(0), "WI0\r", 0},
        {"on now 90", Make<TurnOnImmediatlyRequester>(90), "WI2\r", 0},

        // Single outlets: outlet first, counted from 1.
        {"outlet off 2, 0", Make<OutletTurnOffRequester>(2, 0), "S0:2\r", 0},
        {"outlet off 1, 90", Make<OutletTurnOffRequester>(1, 90), "S2:1\r", 0},
        {"outlet off 1, 3600", Make<OutletTurnOffRequester>(1, 3600), "S60:1\r", 0},
        {"outlet off 0", Make<OutletTurnOffRequester>(0, 0), "", INDEX},
        {"outlet off 1, -1", Make<OutletTurnOffRequester>(1, -1), "", PARAM},
        {"outlet on 3, 30", Make<OutletTurnOnRequester>(3, 30), "W.5:3\r", 0},
        {"outlet on 12, 59", Make<OutletTurnOnRequester>(12, 59), "W1:12\r", 0},
        {"outlet on -1", Make<OutletTurnOnRequester>(-1, 30), "", INDEX},

        // Off and on again: the restore delay is the sum of both delays.
        {"off-on 0, 0", Make<TurnOffOnRequester>(0, 0), "S00R0000\r", 0},
        {"off-on 30, 0", Make<TurnOffOnRequester>(30, 0), "S.5R.5\r", 0},
        {"off-on 55, 0", Make<TurnOffOnRequester>(55, 0), "S01R.10\r", 0},
        {"off-on 0, 30", Make<TurnOffOnRequester>(0, 30), "S00R.5\r", 0},
        {"off-on 0, 60", Make<TurnOffOnRequester>(0, 60), "S00R.10\r", 0},
        {"off-on 0, 61", Make<TurnOffOnRequester>(0, 61), "S00R0002\r", 0},
        {"off-on 60, 60", Make<TurnOffOnRequester>(60, 60), "S01R0002\r", 0},
        {"off-on 120, 600", Make<TurnOffOnRequester>(120, 600), "S02R0012\r", 0},
        {"off-on 6000, 0", Make<TurnOffOnRequester>(6000, 0), "S100R0100\r", 0},
        {"off-on 0, max", Make<TurnOffOnRequester>(0, 3932100), "S00R65535\r", 0},
        {"off-on 3932040, 60", Make<TurnOffOnRequester>(3932040, 60), "S65534R65535\r", 0},
        // A restore delay beyond 0xFFFF minutes is refused, not capped.
        {"off-on 1, max", Make<TurnOffOnRequester>(1, 3932100), "", PARAM},
        {"off-on INT_MAX twice", Make<TurnOffOnRequester>(INT_MAX, INT_MAX), "", PARAM},
        {"off-on -1, 10", Make<TurnOffOnRequester>(-1, 10), "", PARAM},
        {"off-on 10, -1", Make<TurnOffOnRequester>(10, -1), "", PARAM},

        {"cancel all", Make<CancelScheduleRequester>(), "C\r", 0},
        {"cancel outlet 2", Make<CancelScheduleRequester>(2), "CS:2\r", 0},
        {"cancel outlet 0", Make<CancelScheduleRequester>(0), "", INDEX},

        // Battery test: rounded down, at least one tenth, at most 99 minutes.
        {"test 0", Make<BatteryTestRequester>(0), "T.1\r", 0},
        {"test 11", Make<BatteryTestRequester>(11), "T.1\r", 0},
        {"test 12", Make<BatteryTestRequester>(12), "T.2\r", 0},
        {"test 59", Make<BatteryTestRequester>(59), "T.9\r", 0},
        {"test 60", Make<BatteryTestRequester>(60), "T01\r", 0},
        {"test 119", Make<BatteryTestRequester>(119), "T01\r", 0},
        {"test 600", Make<BatteryTestRequester>(600), "T10\r", 0},
        {"test 659", Make<BatteryTestRequester>(659), "T10\r", 0},
        {"test 5940", Make<BatteryTestRequester>(5940), "T99\r", 0},
        {"test 6000", Make<BatteryTestRequester>(6000), "T99\r", 0},
        {"test INT_MAX", Make<BatteryTestRequester>(INT_MAX), "T99\r", 0},
        {"test -1", Make<BatteryTestRequester>(-1), "", PARAM},

        {"quick test", Make<BatteryTestQuickRequester>(), "T\r", 0},
        {"calibrate", Make<BatteryCalibrateRequester>(), "TL\r", 0},
        {"buzzer", Make<BuzzerTestRequester>(), "TB\r", 0},
        {"indicators", Make<IndicatorTestRequester>(), "TI\r", 0},
        {"cancel test", Make<CancelBatteryTestRequester>(), "CT\r", 0},
    };
    for (const BuildCase& c : cases) {
        ExpectBuilt(c);
    }
}

TEST(V2eControl, ARefusedDelayIsNeverSent)
{
    FakeComm link;
    // Any command that got through would be answered with success, so the failure below can only
    // come from the refusal itself.
    link.Unscripted().Reply("#0\r");
    // Request is given the address of the link, so the link is declared first and outlives it.
    Request request(&link);
    const TurnOffRequester command(3600);
    NegativeErrorCodeResponser reply;
    EXPECT_FALSE(request.Process(command, reply));
    // The reason is found in the command, since no answer was there for the decoder to read.
    EXPECT_EQ(command.ErrorCode(), REQ_ERR_PARAM_OUT_OF_RANGE);
    EXPECT_TRUE(link.Written().empty());
}

TEST(V2eControl, SendsTheCommandAndReadsTheUpsVerdict)
{
    FakeComm link;
    // The script is keyed by the exact text sent, so a wrongly built command would not meet this
    // answer.
    link.On("S01R0002\r").Reply("#0\r");
    link.On("CS:2\r").Reply("#-23\r");
    Request request(&link);

    const TurnOffOnRequester offOn(60, 60);
    NegativeErrorCodeResponser accepted;
    EXPECT_TRUE(request.Process(offOn, accepted));

    const CancelScheduleRequester cancel(2);
    NegativeErrorCodeResponser refused;
    EXPECT_FALSE(request.Process(cancel, refused));
    EXPECT_EQ(refused.ErrorCode(), UPS_ERR_OUTLET_NOT_SCH);

    // Fixes both order and number: each command goes out once, and the refused one is not sent
    // again.
    EXPECT_EQ(link.Written(), (std::vector<std::string>{"S01R0002\r", "CS:2\r"}));
}

}  // namespace
}  // namespace v2e
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
