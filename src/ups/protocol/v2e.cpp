#include "ups/protocol/v2e.h"
#include "ups/protocol/v2e_text.h"

#include <climits>
#include <cstddef>
#include <cstdint>

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2e {
namespace {

std::size_t SkipSpace(const std::string& text, std::size_t at)
{
    while (at < text.size() && IsSpace(text[at])) {
        ++at;
    }
    return at;
}

std::size_t SkipSign(const std::string& text, std::size_t at)
{
    return at < text.size() && (text[at] == '+' || text[at] == '-') ? at + 1 : at;
}

std::size_t SkipDigits(const std::string& text, std::size_t at)
{
    while (at < text.size() && IsDigit(text[at])) {
        ++at;
    }
    return at;
}

// The whole-number rule, as a standard stream reads an int: leading white
// space skipped, an optional sign, decimal digits. Answers 0 with value
// set, RESP_ERR_NOT_NUMBER when no int can be read (no digits, or beyond
// 32 bits) or RESP_ERR_NOT_EXACT_NUMBER when anything follows the number.
int ReadWhole(const std::string& text, int& value)
{
    std::size_t at = SkipSign(text, SkipSpace(text, 0));
    const bool negative = at > 0 && text[at - 1] == '-';
    const std::size_t digits = at;
    // Past the magnitude of INT_MIN the exact value no longer matters.
    const std::int64_t limit = static_cast<std::int64_t>(INT_MAX) + 1;
    std::int64_t magnitude = 0;
    for (; at < text.size() && IsDigit(text[at]); ++at) {
        if (magnitude <= limit) {
            magnitude = magnitude * 10 + (text[at] - '0');
        }
    }
    if (at == digits || magnitude > (negative ? limit : limit - 1)) {
        return RESP_ERR_NOT_NUMBER;
    }
    if (at != text.size()) {
        return RESP_ERR_NOT_EXACT_NUMBER;
    }
    value = static_cast<int>(negative ? -magnitude : magnitude);
    return 0;
}

// Where a number read as a standard stream reads a double ends: optional
// sign, digits with an optional full stop, an optional exponent. npos when
// no number can be read (no digit, or an exponent marker without digits).
std::size_t DecimalEnd(const std::string& text)
{
    std::size_t at = SkipSign(text, SkipSpace(text, 0));
    const std::size_t start = at;
    at = SkipDigits(text, at);
    std::size_t mantissa = at - start;
    if (at < text.size() && text[at] == '.') {
        const std::size_t fraction = at + 1;
        at = SkipDigits(text, fraction);
        mantissa += at - fraction;
    }
    if (mantissa == 0) {
        return std::string::npos;
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        const std::size_t exponent = SkipSign(text, at + 1);
        at = SkipDigits(text, exponent);
        if (at == exponent) {
            return std::string::npos;
        }
    }
    return at;
}

// The UPS reports an error as a negative number -n; its code is n. The
// magnitude of INT_MIN is no int and cannot be a code.
int UpsCode(int negative)
{
    return negative == INT_MIN ? RESP_ERR_DATA_OUT_OF_RANGE : -negative;
}

}  // namespace

// ---- bases ----

bool Responser::Refuse(int code)
{
    valid = false;
    // A refusal never reads as success.
    errorCode = code != 0 ? code : ERR_NO_CODE;
    return false;
}

bool Responser::Accept()
{
    valid = true;
    errorCode = 0;
    return true;
}

bool Request::Process(const Requester& requester, Responser& responser)
{
    if (!requester) {
        return false;
    }
    if (!m_request.Process(requester, responser)) {
        return false;
    }
    // An accepted reply may still carry an error code of the UPS.
    return !(!responser);
}

// ---- framing and text ----

bool StringResponser::operator()(const std::string& reply)
{
    if (reply.empty()) {
        return Refuse(RESP_ERR_EMPTY);
    }
    if (reply.size() <= 2 || reply.front() != '#' || reply.back() != '\r') {
        return Refuse(RESP_ERR_FORMAT_ESSENTIAL);
    }
    return Parse(reply.substr(1, reply.find('\r', 1) - 1));
}

bool StringResponser::Parse(const std::string& payload)
{
    const std::size_t first = payload.find_first_not_of(' ');
    if (first == std::string::npos) {
        text = payload;
    } else {
        text = payload.substr(first, payload.find_last_not_of(' ') - first + 1);
    }
    return Accept();
}

bool NoErrorStringResponser::operator()(const std::string& reply)
{
    StringResponser frame;
    if (!frame(reply)) {
        return Refuse(frame.ErrorCode());
    }
    int number = 0;
    if (ReadWhole(frame.text, number) == 0 && number <= 0) {
        return Refuse(UpsCode(number));  // 0 becomes ERR_NO_CODE
    }
    text = frame.text;
    return Accept();
}

// ---- numbers ----

bool IntegerResponser::operator()(const std::string& reply)
{
    StringResponser frame;
    if (!frame(reply)) {
        return Refuse(frame.ErrorCode());
    }
    return Parse(frame.text);
}

bool IntegerResponser::Parse(const std::string& payload)
{
    const int code = ReadWhole(payload, value);
    return code != 0 ? Refuse(code) : Accept();
}

bool PositiveIntegerResponser::Parse(const std::string& payload)
{
    if (!IntegerResponser::Parse(payload)) {
        return false;
    }
    return value < 0 ? Refuse(UpsCode(value)) : true;
}

bool NegativeIntegerResponser::Parse(const std::string& payload)
{
    if (!IntegerResponser::Parse(payload)) {
        return false;
    }
    return value > 0 ? Refuse(value) : true;
}

bool ThousandResponser::operator()(const std::string& reply)
{
    StringResponser frame;
    if (!frame(reply)) {
        return Refuse(frame.ErrorCode());
    }
    return Parse(frame.text);
}

bool ThousandResponser::Parse(const std::string& payload)
{
    if (payload.find('.') != std::string::npos) {
        const std::size_t end = DecimalEnd(payload);
        if (end == std::string::npos) {
            return Refuse(RESP_ERR_NOT_DECIMAL);
        }
        if (end != payload.size()) {
            return Refuse(RESP_ERR_NOT_EXACT_DECIMAL);
        }
        // Exact on the digits and truncated toward zero.
        const std::pair<int, bool> scaled = helper::TurnToNumber(payload, false, 1000);
        if (!scaled.second) {
            // Too large for an int in thousandths: no positive decimal this
            // decoder can keep.
            return Refuse(RESP_ERR_NOT_POSITIVE_DECIMAL);
        }
        if (scaled.first < 0) {
            return Refuse(RESP_ERR_NOT_POSITIVE_DECIMAL);
        }
        value = scaled.first;
        return Accept();
    }
    int whole = 0;
    const int code = ReadWhole(payload, whole);
    if (code != 0) {
        return Refuse(code);
    }
    if (whole < 0) {
        return Refuse(UpsCode(whole));
    }
    if (whole > INT_MAX / 1000) {
        return Refuse(RESP_ERR_DATA_OUT_OF_RANGE);
    }
    value = whole * 1000;
    return Accept();
}

MinuteResponser::operator int() const
{
    // Whole tenths of a minute, in seconds.
    return value / 100 * 6;
}

bool ThousandListResponser::operator()(const std::string& reply)
{
    StringResponser frame;
    if (!frame(reply)) {
        return Refuse(frame.ErrorCode());
    }
    return Parse(frame.text);
}

bool ThousandListResponser::Parse(const std::string& payload)
{
    items.clear();
    if (payload.empty()) {
        return Refuse(RESP_ERR_NOT_NUMBER);
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = payload.find(',', start);
        const std::string piece =
            payload.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (piece.empty()) {
            return Refuse(RESP_ERR_NOT_NUMBER);
        }
        ThousandResponser number;
        if (!number.Parse(piece)) {
            return Refuse(number.ErrorCode());
        }
        items.push_back(number.value);
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    value = items.front();
    return Accept();
}

// ---- setup and control results ----

bool NegativeErrorCodeResponser::operator()(const std::string& reply)
{
    IntegerResponser number;
    if (!number(reply)) {
        return Refuse(number.ErrorCode());
    }
    if (number.value > 0) {
        return Refuse(RESP_ERR_NOT_NEGATIVE_INTEGER);
    }
    if (number.value == INT_MIN) {
        return Refuse(RESP_ERR_DATA_OUT_OF_RANGE);
    }
    valid = true;
    errorCode = -number.value;
    return true;
}

bool PositiveErrorCodeResponser::operator()(const std::string& reply)
{
    IntegerResponser number;
    if (!number(reply)) {
        return Refuse(number.ErrorCode());
    }
    if (number.value < 0) {
        return Refuse(RESP_ERR_NOT_POSITIVE_INTEGER);
    }
    valid = true;
    errorCode = number.value;
    return true;
}

bool ErrorCodeResponser::operator()(const std::string& reply)
{
    IntegerResponser number;
    if (!number(reply)) {
        return Refuse(number.ErrorCode());
    }
    if (number.value == INT_MIN) {
        return Refuse(RESP_ERR_DATA_OUT_OF_RANGE);
    }
    valid = true;
    errorCode = number.value < 0 ? -number.value : number.value;
    return true;
}

bool QueryMemoryResponser::operator()(const std::string& reply)
{
    PositiveIntegerResponser number;
    if (!number(reply)) {
        return Refuse(number.ErrorCode());
    }
    if (number.value > 255) {
        return Refuse(RESP_ERR_DATA_OUT_OF_RANGE);
    }
    value = number.value;
    return Accept();
}

}  // namespace v2e
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
