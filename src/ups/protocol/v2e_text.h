#pragma once
// Character classes of the v2e reply texts, independent of the locale: the
// white space a standard stream skips before a number, and ASCII digits.

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2e {

inline bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

}  // namespace v2e
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
