/*
 * Builds the text of setup commands whose values need their own formatting. The constructors start
 * from the empty base form and then assign text themselves: Head supplies the item prefix, the
 * value follows, and CR ends the command. Only the date builder can mark itself refused, and it
 * then returns before assigning text.
 */
#include "ups/protocol/v2e_setup.h"

#include <cstdio>

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2e {
namespace {

const char CR = '\r';

std::string Head(int item) { return "C" + std::to_string(item) + ":"; }

}  // namespace

SetupDateAndTimeRequester::SetupDateAndTimeRequester() : SetupDateAndTimeRequester(std::time(nullptr)) {}

SetupDateAndTimeRequester::SetupDateAndTimeRequester(std::time_t now)
{
    std::tm local{};
    char digits[80] = {};
    if (localtime_r(&now, &local) == nullptr) {
        // A time the calendar cannot hold: nothing sensible to send.
        valid = false;
        errorCode = REQ_ERR_PARAM_OUT_OF_RANGE;
        return;
    }
    // tm_year counts from 1900 and tm_mon from 0, so 5 March 2024, 14:07:09 becomes 124 % 100 and
    // 2 + 1: "240305140709".
    std::snprintf(digits, sizeof digits, "%02d%02d%02d%02d%02d%02d", local.tm_year % 100, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    text = Head(47) + digits + CR;
}

SetupTestPeriodRequester::SetupTestPeriodRequester(unsigned int period, int code)
{
    // Periods under one day are sent as 0 minutes.
    const std::string minutes = period > 86399u ? std::to_string(period / 60u) : "0";
    text = Head(18);
    if (code == -1) {
        text += minutes;
    } else if (code >= 0 && code <= 2) {
        // 90000 s with code 1 gives "C18:1500,1"; with code 3 the seconds stay, "C18:90000,3".
        text += minutes + "," + std::to_string(code);
    } else if (code >= 3 && code <= 5) {
        text += std::to_string(period) + "," + std::to_string(code);
    }
    text += CR;
}

SetupRestartTimeRequester::SetupRestartTimeRequester(int time)
{
    // The division drops the remainder, so 90 s is sent as "1".
    const std::string field = time >= 1 && time <= 59 ? StartedTenths(time) : std::to_string(time / 60);
    text = Head(20) + field + CR;
}

SetupMultiDryRelayFunctionRequester::SetupMultiDryRelayFunctionRequester(const std::string& relays,
                                                                         const std::string& functions)
{
    text = Head(56);
    // Two empty texts also match in length and send a lone ",".
    if (relays.size() == functions.size()) text += relays + "," + functions;
    text += CR;
}

SetupBatteryPackQuantitiesRequester::SetupBatteryPackQuantitiesRequester(int type, int count)
{
    static const char* const LETTERS[] = {"a", "m", "M"};
    text = Head(57);
    // The range check guards the table index; type 5 with count 4 gives "C57:,4".
    if (type >= 0 && type <= 2) text += LETTERS[type];
    text += "," + std::to_string(count) + CR;
}

}  // namespace v2e
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
