#pragma once
// The local-calendar test of the battery replacement dates that the serial
// families decode.
#include <ctime>

namespace veltranova {
namespace ups {
namespace protocol {
namespace helper {

// The local calendar year of a time (for example 2026); the year of the
// epoch when the time cannot be converted.
int LocalYear(std::time_t when);

// True when the year is at least 1900, the month 1 to 12, the day 1 to 31,
// and midnight of that date, turned into a time and back into local time,
// keeps its year, month and day. isdst is handed to mktime as it is: -1
// lets the calendar decide daylight saving, 0 asks for standard time.
bool LocalCalendarKeeps(int year, int month, int day, int isdst);

}  // namespace helper
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
