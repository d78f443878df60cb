#include "ups/protocol/v2e_setup.h"

#include <cstdio>

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2e {
namespace {

const char CR = '\r';

std::string Head(int item) { return "C" + std::to_string(item) + ":"; }

// Started tenths of a minute for 1 to 59 s (".1" to ".10"); 0 s is ".0".
// Other values only reach it in builders that are never sent.
std::string Tenths(int seconds) { return "." + std::to_string(seconds / 6 + (seconds % 6 > 0 ? 1 : 0)); }

}  // namespace

SetupConfigRequester::SetupConfigRequester(int item, int value)
{
    text = Head(item) + std::to_string(value) + CR;
    if (item < 0) {
        valid = false;
        errorCode = REQ_ERR_INDEX_OUT_OF_RANGE;
    }
}

SetupConfigRequester::SetupConfigRequester(int item, int first, int second)
{
    text = Head(item) + std::to_string(first) + "," + std::to_string(second) + CR;
    if (item < 0 || first < 1 || second < 0) {
        valid = false;
        errorCode = REQ_ERR_INDEX_OUT_OF_RANGE;
    }
}

SetupConfigRequester::SetupConfigRequester(int item, std::string value)
{
    text = Head(item) + std::move(value) + CR;
    if (item < 0) {
        valid = false;
        errorCode = REQ_ERR_INDEX_OUT_OF_RANGE;
    }
}

SetupConfigRequester::SetupConfigRequester(int item, int number, const RangeResponser& range)
{
    const std::string raw = range.ToRaw(number);
    if (item < 0) {
        valid = false;
        errorCode = REQ_ERR_INDEX_OUT_OF_RANGE;
    } else if (raw.empty()) {
        // The UPS does not list the value: refuse it here rather than send
        // nothing and wait for a reply that never comes.
        valid = false;
        errorCode = REQ_ERR_PARAM_OUT_OF_RANGE;
        return;
    }
    text = Head(item) + raw + CR;
}

SetupOutletConfigRequester::SetupOutletConfigRequester(int item, int outlet, int delay)
{
    const std::string field = delay > 59 ? std::to_string(delay / 60) : Tenths(delay);
    text = Head(item) + std::to_string(outlet) + "," + field + CR;
    if (item < 0 || outlet < 1 || delay < 0) {
        valid = false;
        errorCode = REQ_ERR_INDEX_OUT_OF_RANGE;
    }
}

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
        text += minutes + "," + std::to_string(code);
    } else if (code >= 3 && code <= 5) {
        text += std::to_string(period) + "," + std::to_string(code);
    }
    text += CR;
}

SetupRestartTimeRequester::SetupRestartTimeRequester(int time)
{
    const std::string field = time >= 1 && time <= 59 ? Tenths(time) : std::to_string(time / 60);
    text = Head(20) + field + CR;
}

SetupMultiDryRelayFunctionRequester::SetupMultiDryRelayFunctionRequester(const std::string& relays,
                                                                         const std::string& functions)
{
    text = Head(56);
    if (relays.size() == functions.size()) text += relays + "," + functions;
    text += CR;
}

SetupBatteryPackQuantitiesRequester::SetupBatteryPackQuantitiesRequester(int type, int count)
{
    static const char* const LETTERS[] = {"a", "m", "M"};
    text = Head(57);
    if (type >= 0 && type <= 2) text += LETTERS[type];
    text += "," + std::to_string(count) + CR;
}

}  // namespace v2e
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
