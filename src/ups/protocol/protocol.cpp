#include "ups/protocol/protocol.h"

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>

#include "rs232/comm.h"
#include "system/lifelong.h"
#include "system/stopflag.h"

namespace veltranova {
namespace ups {
namespace protocol {

const std::string& Responser::Delimiters() const
{
    static const system::Lifelong<std::string> none;
    return *none;
}

bool NoFurtherTry(const rs232::Comm* link)
{
    return system::StopRequested() || (link != nullptr && link->ReadPastDeadline());
}

bool Request::WriteCommand(const std::string& command)
{
    // Once the work of this thread is being stopped no exchange begins.
    if (comm == nullptr || command.size() > static_cast<std::size_t>(INT_MAX) || system::StopRequested()) {
        return false;
    }
    const int length = static_cast<int>(command.size());
    // A short write: the UPS got half a command, a reply means nothing.
    return comm->Write(command.data(), length) >= length;
}

bool Request::Process(const Requester& requester, Responser& responser)
{
    if (!WriteCommand(requester())) {
        return false;
    }

    std::array<char, REPLY_BUFFER_SIZE> buffer{};
    const std::string& delimiters = responser.Delimiters();
    const int count = delimiters.empty()
                          ? comm->Read(buffer.data(), REPLY_BUFFER_SIZE, responser.Delimiter(), responser.ExactLength())
                          : comm->Read(buffer.data(), REPLY_BUFFER_SIZE, delimiters, responser.ExactLength());
    // A count beyond the buffer would be a fault of the link; nothing of it is trusted.
    if (count < 0 || count > REPLY_BUFFER_SIZE) {
        return false;
    }
    return responser(std::string(buffer.data(), static_cast<std::size_t>(count)));
}

namespace helper {
namespace {

constexpr std::uint64_t LARGEST_POSITIVE = static_cast<std::uint64_t>(INT_MAX);
constexpr std::uint64_t LARGEST_NEGATIVE = LARGEST_POSITIVE + 1;  // magnitude of INT_MIN

// The blanks a standard stream skips in the classic locale.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDecimalDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The value of c as a digit of base 10 or 16, -1 when it is none.
int DigitOf(char c, bool hex)
{
    if (IsDecimalDigit(c)) {
        return c - '0';
    }
    if (hex && c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (hex && c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Gives the signed result when its magnitude fits an int.
std::pair<int, bool> Signed(bool negative, std::uint64_t magnitude)
{
    if (magnitude > (negative ? LARGEST_NEGATIVE : LARGEST_POSITIVE)) {
        return {0, false};
    }
    if (!negative) {
        return {static_cast<int>(magnitude), true};
    }
    // -(magnitude - 1) - 1 stays inside int also for INT_MIN.
    return {-static_cast<int>(magnitude - 1) - 1, true};
}

const std::pair<int, bool> REFUSED{0, false};

// An integer of base 10 or 16 at text[at], times scale.
std::pair<int, bool> ScaledInteger(const std::string& text, std::size_t at, bool hex, std::uint64_t scale,
                                   bool negative)
{
    // A hex prefix must be followed by a digit, as a standard stream wants.
    if (hex && at + 1 < text.size() && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X')) {
        at += 2;
    }
    const std::uint64_t base = hex ? 16 : 10;
    std::uint64_t magnitude = 0;
    std::size_t digits = 0;
    for (; at < text.size() && DigitOf(text[at], hex) >= 0; ++at, ++digits) {
        // Past LARGEST_NEGATIVE the exact value no longer matters: stop growing.
        if (magnitude <= LARGEST_NEGATIVE) {
            magnitude = magnitude * base + static_cast<std::uint64_t>(DigitOf(text[at], hex));
        }
    }
    if (digits == 0) {
        return REFUSED;
    }
    if (scale == 0 || magnitude == 0) {
        return {0, true};
    }
    if (magnitude > LARGEST_NEGATIVE) {
        return REFUSED;
    }
    return Signed(negative, magnitude * scale);  // both at most 2^31: no wrap in 64 bits
}

// A decimal number with optional fraction and exponent at text[at], times
// scale, truncated toward zero; computed on the digits, without rounding.
std::pair<int, bool> ScaledDecimal(const std::string& text, std::size_t at, std::uint64_t scale, bool negative)
{
    std::string digits;  // every digit of the number, the full stop left out
    std::int64_t point = 0;  // digits before the full stop
    for (; at < text.size() && IsDecimalDigit(text[at]); ++at) {
        digits.push_back(text[at]);
        ++point;
    }
    if (at < text.size() && text[at] == '.') {
        for (++at; at < text.size() && IsDecimalDigit(text[at]); ++at) {
            digits.push_back(text[at]);
        }
    }
    if (digits.empty()) {
        return REFUSED;
    }
    // An exponent marker must be followed by digits (after an optional
    // sign), as a standard stream wants.
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        std::size_t mark = at + 1;
        bool down = false;
        if (mark < text.size() && (text[mark] == '+' || text[mark] == '-')) {
            down = text[mark] == '-';
            ++mark;
        }
        if (mark >= text.size() || !IsDecimalDigit(text[mark])) {
            return REFUSED;
        }
        std::int64_t exponent = 0;
        for (; mark < text.size() && IsDecimalDigit(text[mark]); ++mark) {
            if (exponent < 1000000) {  // anything this far out overflows or vanishes anyway
                exponent = exponent * 10 + (text[mark] - '0');
            }
        }
        point += down ? -exponent : exponent;
    }

    // The value is 0.digits times 10^point; drop leading zeros.
    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos || scale == 0) {
        return {0, true};
    }
    digits.erase(0, first);
    point -= static_cast<std::int64_t>(first);
    // The leading digit is not 0, so the whole part has point digits: more
    // than 10 of them is above 2^32, and scale is at least 1.
    if (point > 10) {
        return REFUSED;
    }
    const std::int64_t length = static_cast<std::int64_t>(digits.size());

    std::uint64_t whole = 0;
    for (std::int64_t i = 0; i < point; ++i) {
        whole = whole * 10 + (i < length ? static_cast<std::uint64_t>(digits[static_cast<std::size_t>(i)] - '0') : 0);
    }
    if (whole > LARGEST_NEGATIVE) {
        return REFUSED;
    }

    // floor(scale * 0.f1 f2 ... fn), from the last digit forward: each step
    // keeps carry = floor(scale * 0.fi ... fn), exact because flooring a
    // nested quotient equals flooring the whole. carry stays below scale.
    std::uint64_t carry = 0;
    const std::int64_t fractionStart = point > 0 ? point : 0;
    for (std::int64_t i = length - 1; i >= fractionStart; --i) {
        carry = (static_cast<std::uint64_t>(digits[static_cast<std::size_t>(i)] - '0') * scale + carry) / 10;
    }
    for (std::int64_t zeros = -point; zeros > 0 && carry != 0; --zeros) {
        carry /= 10;  // zeros between the full stop and the first digit
    }
    return Signed(negative, whole * scale + carry);
}

// Where a number's digits start, after the blanks a stream skips and an
// optional sign.
std::size_t NumberStart(const std::string& text, bool& negative)
{
    std::size_t at = 0;
    while (at < text.size() && IsBlank(text[at])) {
        ++at;
    }
    negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    return at;
}

}  // namespace

std::pair<int, bool> TurnToNumber(const std::string& text, bool hex, int scale)
{
    bool negative = false;
    const std::size_t at = NumberStart(text, negative);
    // The result's sign is the text's times the scale's; the work is on magnitudes.
    const std::int64_t wideScale = scale;
    const std::uint64_t scaleMagnitude = static_cast<std::uint64_t>(wideScale < 0 ? -wideScale : wideScale);
    const bool resultNegative = negative != (scale < 0);
    if (text.find('.') != std::string::npos) {
        return ScaledDecimal(text, at, scaleMagnitude, resultNegative);
    }
    return ScaledInteger(text, at, hex, scaleMagnitude, resultNegative);
}

bool ReadLeadingInt(const std::string& text, int& value, std::size_t& end)
{
    bool negative = false;
    std::size_t at = NumberStart(text, negative);
    const std::size_t digits = at;
    std::uint64_t magnitude = 0;
    for (; at < text.size() && IsDecimalDigit(text[at]); ++at) {
        if (magnitude <= LARGEST_NEGATIVE) {  // past it the exact value no longer matters
            magnitude = magnitude * 10 + static_cast<std::uint64_t>(text[at] - '0');
        }
    }
    if (at == digits) {
        return false;
    }
    const std::pair<int, bool> number = Signed(negative, magnitude);
    if (!number.second) {
        return false;
    }
    value = number.first;
    end = at;
    return true;
}

bool ReadLeadingInt(const std::string& text, int& value)
{
    std::size_t end = 0;
    return ReadLeadingInt(text, value, end);
}

}  // namespace helper

}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
