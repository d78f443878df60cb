// Command texts of the v2e queries and setups: parameters in, exact text or
// request error code out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "support/v2ebuilders.h"
#include "ups/protocol/v2e_query.h"
#include "ups/protocol/v2e_range.h"
#include "ups/protocol/v2e_setup.h"
#include "ups/protocol/v2e_status.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2e {
namespace {

using test::BuildCase;
using test::Built;
using test::ExpectBuilt;
using test::Of;

// Range replies as the UPS gives them: plain items, and a stepped item.
RangeResponser Range(const std::string& reply)
{
    // A listed reply such as #0208,0220,0230 makes a setup of 220 send 0220, the UPS's own text,
    // and refuse 225; the stepped #200+5*10 lets 225 go out in plain decimals.
    RangeResponser range;
    // EXPECT_TRUE does not stop the helper, so a refused reply is reported with its text and the
    // range is still returned. ASSERT_TRUE could not stand here, since it needs a function that
    // returns void.
    EXPECT_TRUE(range(reply)) << reply;
    return range;
}

// A refused case gives its code; its text is never sent, so only the
// range refusal, which must send nothing, checks that the text is empty.
const std::vector<BuildCase>& Cases()
{
    // Each entry holds a lambda, so its requester, and a range reply it needs, is made when the
    // case runs and not while the table is filled. Setup values are converted: a delay from 60 s
    // on is cut to whole minutes, 119 s giving 1 and 659 s giving 10, while 30 s becomes 30 / 6 =
    // 5 tenths of a minute, written .5. A test period of 604800 s with code 1 is 604800 / 60 =
    // 10080 minutes, but with code 4 the 14 goes out as it is.
    static const std::vector<BuildCase> cases = {
        // queries
        {"P4", [] { return Of(QueryConfigRequester(4, -1)); }, "P4\r", 0},
        {"P11:2", [] { return Of(QueryConfigRequester(11, 2)); }, "P11:2\r", 0},
        {"P58:0", [] { return Of(QueryConfigRequester(58, 0)); }, "P58:0\r", 0},
        {"P-3", [] { return Of(QueryConfigRequester(-3, -1)); }, "P-3\r", 0},
        {"P58:T str", [] { return Of(QueryConfigStrRequester(58, "T")); }, "P58:T\r", 0},
        {"P58 str empty", [] { return Of(QueryConfigStrRequester(58, "")); }, "P58\r", 0},
        {"identity", [] { return Of(IdentityRequester()); }, "P4\r", 0},
        {"ratting", [] { return Of(RattingBatteryRequester()); }, "P3\r", 0},
        {"outlet off delay", [] { return Of(OutletTurnOffDelayRequester(2)); }, "P11:2\r", 0},
        {"outlet runtime", [] { return Of(OutletRuntimeThresholdRequester(1)); }, "P39:1\r", 0},
        {"event codes", [] { return Of(UpsEventCodeResultRequester()); }, "P66\r", 0},
        {"module 0", [] { return Of(BatteryModuleStatusRequest(0)); }, "P58:0\r", 0},
        {"module update time", [] { return Of(BatteryModuleStatusUpdateTimeRequest()); }, "P58:T\r", 0},
        {"status", [] { return Of(StatusRequester()); }, "D\r", 0},
        // form V
        {"V", [] { return Of(SetupConfigRequester(26, 80)); }, "C26:80\r", 0},
        {"V negative value", [] { return Of(SetupConfigRequester(1, -5)); }, "C1:-5\r", 0},
        {"V negative item", [] { return Of(SetupConfigRequester(-1, 5)); }, "", 102},
        {"mute", [] { return Of(SetupMuteRequester()); }, "C7:2\r", 0},
        {"requery", [] { return Of(SetupReQueryBatteryRequester(1)); }, "C58:1\r", 0},
        {"runtime V", [] { return Of(SetupBatteryRuntimeThresholdRequester(5)); }, "C32:5\r", 0},
        // form AB
        {"AB first 0", [] { return Of(SetupConfigRequester(38, 0, 5)); }, "", 102},
        {"AB second negative", [] { return Of(SetupConfigRequester(38, 1, -1)); }, "", 102},
        {"AB", [] { return Of(SetupConfigRequester(17, 2, 0)); }, "C17:2,0\r", 0},
        {"cabinets", [] { return Of(SetupParticularExtCabinetAmountRequester(3)); }, "C33:1,3\r", 0},
        {"cabinets negative", [] { return Of(SetupParticularExtCabinetAmountRequester(-1)); }, "", 102},
        {"window", [] { return Of(SetupBypassVoltageWindowRequester(1, 2)); }, "C38:1,2\r", 0},
        // form R
        {"R listed", [] { return Of(SetupOperateVoltRequester(220, Range("#0208,0220,0230\r"))); }, "C1:0220\r", 0},
        {"R not listed", [] { return Of(SetupOperateVoltRequester(225, Range("#0208,0220,0230\r"))); }, "", 100},
        {"R computed", [] { return Of(SetupOperateVoltRequester(225, Range("#200+5*10\r"))); }, "C1:225\r", 0},
        {"R runtime", [] { return Of(SetupBatteryRuntimeThresholdRequester(208, Range("#0208,0220,0230\r"))); }, "C32:0208\r", 0},
        {"R negative item", [] { return Of(SetupConfigRequester(-2, 220, Range("#0208,0220,0230\r"))); }, "", 102},
        // form T
        {"T", [] { return Of(SetupBatteryReplacedDateRequester("050324")); }, "C36:050324\r", 0},
        {"T negative item", [] { return Of(SetupConfigRequester(-1, std::string("x"))); }, "", 102},
        // form OD
        {"OD 0 s", [] { return Of(SetupTurnOffDelayRequester(1, 0)); }, "C15:1,.0\r", 0},
        {"OD 1 s", [] { return Of(SetupTurnOffDelayRequester(1, 1)); }, "C15:1,.1\r", 0},
        {"OD 30 s", [] { return Of(SetupSetupTurnOnDelayRequester(2, 30)); }, "C16:2,.5\r", 0},
        {"OD 54 s", [] { return Of(SetupSetupTurnOnDelayRequester(2, 54)); }, "C16:2,.9\r", 0},
        {"OD 59 s", [] { return Of(SetupSetupTurnOnDelayRequester(2, 59)); }, "C16:2,.10\r", 0},
        {"OD 60 s", [] { return Of(SetupSetupTurnOnDelayRequester(2, 60)); }, "C16:2,1\r", 0},
        {"OD 119 s", [] { return Of(SetupSetupTurnOnDelayRequester(2, 119)); }, "C16:2,1\r", 0},
        {"OD 659 s", [] { return Of(SetupOutletConfigRequester(15, 1, 659)); }, "C15:1,10\r", 0},
        {"OD outlet 0", [] { return Of(SetupOutletConfigRequester(15, 0, 30)); }, "", 102},
        {"OD negative delay", [] { return Of(SetupOutletConfigRequester(15, 1, -1)); }, "", 102},
        {"OD negative item", [] { return Of(SetupOutletConfigRequester(-1, 1, 1)); }, "", 102},
        // restart time
        {"C20 0 s", [] { return Of(SetupRestartTimeRequester(0)); }, "C20:0\r", 0},
        {"C20 30 s", [] { return Of(SetupRestartTimeRequester(30)); }, "C20:.5\r", 0},
        {"C20 57 s", [] { return Of(SetupRestartTimeRequester(57)); }, "C20:.10\r", 0},
        {"C20 90 s", [] { return Of(SetupRestartTimeRequester(90)); }, "C20:1\r", 0},
        {"C20 600 s", [] { return Of(SetupRestartTimeRequester(600)); }, "C20:10\r", 0},
        // test period
        {"C18 week", [] { return Of(SetupTestPeriodRequester(604800, 1)); }, "C18:10080,1\r", 0},
        {"C18 hour", [] { return Of(SetupTestPeriodRequester(3600, 1)); }, "C18:0,1\r", 0},
        {"C18 day", [] { return Of(SetupTestPeriodRequester(86400, 0)); }, "C18:1440,0\r", 0},
        {"C18 no code", [] { return Of(SetupTestPeriodRequester(604800, -1)); }, "C18:10080\r", 0},
        {"C18 raw", [] { return Of(SetupTestPeriodRequester(14, 4)); }, "C18:14,4\r", 0},
        {"C18 unknown code", [] { return Of(SetupTestPeriodRequester(604800, 9)); }, "C18:\r", 0},
        {"C18 largest", [] { return Of(SetupTestPeriodRequester(4294967295u, 5)); }, "C18:4294967295,5\r", 0},
        // multi dry relay, pack quantities
        {"C56", [] { return Of(SetupMultiDryRelayFunctionRequester("01", "03")); }, "C56:01,03\r", 0},
        {"C56 lengths differ", [] { return Of(SetupMultiDryRelayFunctionRequester("1", "03")); }, "C56:\r", 0},
        {"C57 m", [] { return Of(SetupBatteryPackQuantitiesRequester(1, 4)); }, "C57:m,4\r", 0},
        {"C57 M", [] { return Of(SetupBatteryPackQuantitiesRequester(2, 4)); }, "C57:M,4\r", 0},
        {"C57 unknown", [] { return Of(SetupBatteryPackQuantitiesRequester(7, 4)); }, "C57:,4\r", 0},
    };
    // The table is a function-local static, built on the first call and kept until the program
    // ends, so the returned reference stays valid.
    return cases;
}

TEST(V2eQuerySetup, BuildsTheExactCommandOrRefuses)
{
    for (const BuildCase& c : Cases()) {
        // The flag follows the code that the row expects, not the one the requester gives, and of
        // the refusals it is true for REQ_ERR_PARAM_OUT_OF_RANGE alone.
        ExpectBuilt(c, c.code == REQ_ERR_PARAM_OUT_OF_RANGE);
    }
}

// Fixes the time zone of the process to UTC for one test and puts the old setting back afterwards.
// C47 carries local time, so on a machine in another zone the exact texts would differ. The
// environment belongs to the whole process, so tests on this fixture must not run beside threads
// that read or change TZ.
class V2eDateSetup : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tz = std::getenv("TZ");
        hadTz = tz != nullptr;
        // getenv returns a pointer into the environment, which the setenv below may overwrite, so
        // the text is copied first.
        if (hadTz) oldTz = tz;
        // The last argument 1 makes setenv replace a value that is already there; with 0 a TZ of
        // the machine would stay in force.
        setenv("TZ", "UTC", 1);
        // The C library keeps its zone rules until TZ is read again, and not every local time
        // function does that itself.
        tzset();
    }
    void TearDown() override
    {
        // gtest calls TearDown also after a failed assertion in the test body. A variable that was
        // unset has to be removed again, since an unset TZ selects the system's default zone.
        if (hadTz)
            setenv("TZ", oldTz.c_str(), 1);
        else
            unsetenv("TZ");
        // Without this call later tests would go on with the UTC rules although the variable is
        // back.
        tzset();
    }
    bool hadTz = false;
    std::string oldTz;
};

TEST_F(V2eDateSetup, WritesTheLocalTimeOfTheGivenClock)
{
    // 9 March 2024, 14:05:07 UTC, and 31 December 1999, 23:59:59 UTC.
    EXPECT_EQ(Of(SetupDateAndTimeRequester(std::time_t{1709993107})).text, "C47:240309140507\r");
    // The year is cut to two digits, 1999 to 99. In a zone east of UTC this last second of the
    // year would already be written as 2000.
    EXPECT_EQ(Of(SetupDateAndTimeRequester(std::time_t{946684799})).text, "C47:991231235959\r");
    // Without an argument the time is not known to the test, so just the shape is checked: the
    // prefix C47: has 4 characters, the time 6 * 2 = 12 and the closing carriage return 1,
    // together 17.
    const Built now = Of(SetupDateAndTimeRequester());
    EXPECT_FALSE(now.unbuilt);
    EXPECT_EQ(now.text.size(), 17u);
}

}  // namespace
}  // namespace v2e
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
