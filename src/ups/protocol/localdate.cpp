/*
 * Converts between times and local calendar dates to find a year or test whether a date exists.
 */
#include "ups/protocol/localdate.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace helper {

int LocalYear(std::time_t when)
{
    std::tm local{};
    if (localtime_r(&when, &local) == nullptr) {
        return 1970;
    }
    return local.tm_year + 1900;
}

bool LocalCalendarKeeps(int year, int month, int day, int isdst)
{
    if (year < 1900 || month < 1 || month > 12 || day < 1 || day > 31) {
        return false;
    }
    std::tm wanted{};
    wanted.tm_year = year - 1900;
    wanted.tm_mon = month - 1;
    wanted.tm_mday = day;
    wanted.tm_isdst = isdst;
    // mktime normalises an impossible date instead of refusing it: 30 February 2023 becomes 2
    // March. It also rewrites wanted, so the result is compared with the arguments.
    const std::time_t when = std::mktime(&wanted);
    std::tm back{};
    if (when == static_cast<std::time_t>(-1) || localtime_r(&when, &back) == nullptr) {
        return false;
    }
    return back.tm_year == year - 1900 && back.tm_mon == month - 1 && back.tm_mday == day;
}

}  // namespace helper
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
