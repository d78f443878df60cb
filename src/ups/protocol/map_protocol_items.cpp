/*
 * Builds the texts sent for MA items and judges what comes back. Requesters prepare their text
 * when constructed, and a SetupRequester can swap it later through Composite. Value responders let
 * StringResponser unwrap the braces and then apply their own Parse, while SetupResponser reads a
 * code in brackets. The two push-mode responders pick their answer out of a stream of pushed
 * records and leave the remainder in kept for a later decoder.
 */
#include "ups/protocol/map_protocol_items.h"

#include <cstdint>
#include <cstdio>

#include "system/lifelong.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace ma {
namespace {

std::string QueryText(unsigned int item)
{
    // Room for the ten digits of the largest 32-bit item number and the terminator.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%03u", item);
    return "(" + std::string(digits) + ")";
}

std::string ValueText(const std::string& value)
{
    return "<" + value + ">";
}

// The position of a flag word's bit: the first character is bit 0.
std::uint8_t Bit(std::size_t position)
{
    // Position 3 gives 0x08; a position above 7 would be cut off by the cast and give 0.
    return static_cast<std::uint8_t>(1u << position);
}

}  // namespace

// ---- requesters ----

QueryRequester::QueryRequester(unsigned int queried)
{
    item = queried;
    text = QueryText(queried);
}

QueryInitiativeModeRequester::QueryInitiativeModeRequester() : QueryRequester(104) {}

SetupRequester::SetupRequester(unsigned int target, int value) : SetupRequester(target, std::to_string(value)) {}

SetupRequester::SetupRequester(unsigned int target, const std::string& value)
{
    // The text "<v>" carries no item number, so the UPS must be told the item beforehand.
    needsSelection = true;
    item = target;
    text = ValueText(value);
}

void SetupRequester::Composite(const std::string& value)
{
    // Item and selection stay as they were, so one requester can send several values to the same
    // item.
    text = ValueText(value);
}

void SetupRequester::Composite(int value)
{
    text = ValueText(std::to_string(value));
}

// WakeupText is static because it runs to produce the base's argument, before the base is
// constructed.
SetupWakeupTimeRequester::SetupWakeupTimeRequester(int seconds) : SetupRequester(92, WakeupText(seconds)) {}

std::string SetupWakeupTimeRequester::WakeupText(int seconds)
{
    if (seconds <= 0xFFFF) {
        return std::to_string(seconds);
    }
    // Whole minutes drop the remainder: 65536 seconds become "1092m", which is 65520 seconds.
    return std::to_string(seconds / 60) + "m";
}

SetupFlagRequester::SetupFlagRequester(unsigned int position, bool on)
    : SetupRequester(113, [position, on] {
          std::string word(8, 'X');
          // Position 2 switched on gives "XX1XXXXX"; a position of 8 or more leaves all eight "X",
          // which asks for no change.
          if (position < word.size()) {
              word[position] = on ? '1' : '0';
          }
          return word;
      }())
{
}

const std::string& TrivialRequester::operator()() const
{
    static const system::Lifelong<std::string> nothing;
    return *nothing;
}

// ---- responders ----

bool StringResponser::operator()(const std::string& reply)
{
    if (reply.empty()) {
        return Refuse(RESP_ERR_EMPTY);
    }
    // A value is tried first, so brackets matter only when the reply yields none.
    if (LastValue(reply, value)) {
        return Accept();
    }
    const std::size_t close = reply.rfind(']');
    const std::size_t open = reply.rfind('[');
    if (close == std::string::npos || open == std::string::npos || open > close) {
        return Refuse(RESP_ERR_FORMAT_ESSENTIAL);
    }
    int code = 0;
    const int judged = ParseInteger(reply.substr(open + 1, close - open - 1), code);
    if (judged != 0) {
        return Refuse(judged);
    }
    // A code reply where a value was asked for fails, "[0]" too.
    return Refuse(code < 0 ? ERR_NEGATIVE_CODE : code);
}

bool IntegerResponser::operator()(const std::string& reply)
{
    StringResponser text;
    if (!text(reply)) {
        return Refuse(text.ErrorCode());
    }
    // Parse is virtual, so a derived class changes how the value is read and keeps this handling
    // of the reply.
    return Parse(text.value);
}

bool IntegerResponser::Parse(const std::string& text)
{
    // The number goes into a local first, so a refused text leaves the earlier value in place.
    int number = 0;
    const int judged = ParseInteger(text, number);
    if (judged != 0) {
        return Refuse(judged);
    }
    value = number;
    return Accept();
}

bool QueryWakeupResponser::Parse(const std::string& text)
{
    // back() and size() - 1 below need at least one character.
    if (text.empty()) {
        return Refuse(RESP_ERR_FORMAT_ESSENTIAL);
    }
    const bool minutes = text.back() == 'm';
    int number = 0;
    const int judged = ParseInteger(text.substr(0, text.size() - 1), number);
    if (judged != 0) {
        return Refuse(judged);
    }
    // The product is formed in 64 bits: 35791395 minutes are 2147483700 seconds, more than an int
    // holds, and must reach the range check unwrapped.
    const std::int64_t seconds = minutes ? static_cast<std::int64_t>(number) * 60 : number;
    if (seconds > INT32_MAX || seconds < INT32_MIN) {
        return Refuse(RESP_ERR_NOT_NUMBER);  // no time an int can hold
    }
    value = static_cast<int>(seconds);
    return Accept();
}

bool FlagResponser::operator()(const std::string& reply)
{
    StringResponser text;
    if (!text(reply)) {
        return Refuse(text.ErrorCode());
    }
    return Parse(text.value);
}

// "X01000XX" gives mask 0x3E and flags 0x04. An unknown position has its flags bit at 0 as well,
// so mask must be consulted before a 0 is taken as off.
bool FlagResponser::Parse(const std::string& text)
{
    if (!IsFlagWord(text)) {
        return Refuse(ERR_FLAG_WORD);
    }
    // Both are set afresh so that a reused responder carries no bits over from an earlier word; a
    // refused word leaves them untouched.
    mask = 0xFF;
    flags = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '1') {
            flags |= Bit(i);
        } else if (text[i] == 'X') {
            mask &= static_cast<std::uint8_t>(~Bit(i));
        }
    }
    return Accept();
}

bool SetupResponser::operator()(const std::string& reply)
{
    if (reply.empty()) {
        return Refuse(RESP_ERR_EMPTY);
    }
    const std::size_t close = reply.rfind(']');
    const std::size_t open = reply.rfind('[');
    if (close == std::string::npos || open == std::string::npos || open > close) {
        return Refuse(RESP_ERR_FORMAT_ESSENTIAL);
    }
    return Parse(reply.substr(open + 1, close - open - 1));
}

bool SetupResponser::Parse(const std::string& text)
{
    int code = 0;
    const int judged = ParseInteger(text, code);
    if (judged != 0) {
        return Refuse(judged);
    }
    // Must precede the comparison below, which a negative number would pass as a success.
    if (code < 0) {
        return Refuse(ERR_NEGATIVE_CODE);
    }
    if (code > LAST_SUCCESS_CODE) {
        return Refuse(code);
    }
    return Accept(code);  // 1 to 3: a success with a reservation
}

const std::string& SetupInitiativeModeResponser::Delimiters() const
{
    static const system::Lifelong<std::string> end{"]"};
    return *end;
}

bool SetupInitiativeModeResponser::operator()(const std::string& reply)
{
    if (reply.empty()) {
        return Refuse(RESP_ERR_EMPTY);
    }
    // Stored before the search, so pushed records are kept even when no result is found among
    // them.
    kept = reply;
    const std::size_t open = reply.find('[');
    const std::size_t close = open == std::string::npos ? std::string::npos : reply.find(']', open);
    if (close == std::string::npos) {
        return Refuse(RESP_ERR_EMPTY);
    }
    const bool done = Parse(reply.substr(open + 1, close - open - 1));
    // The test looks at the code and not at done, so a refusal code below this limit is cut out
    // too. "(001){1200}[0](002){600}" leaves "(001){1200}(002){600}".
    if (ErrorCode() < REQ_ERR_PARAM_OUT_OF_RANGE) {
        kept.erase(open, close - open + 1);  // the UPS's result; the rest is pushed records
    }
    return done;
}

const std::string& QueryInitiativeModeResponser::Delimiters() const
{
    static const system::Lifelong<std::string> none;
    return *none;
}

// Brackets are searched before braces, so a code wins over a mode. In "(001){1}{0}(002){600}" the
// first braces belong to item 1 and are passed over; {0} sets mode 0 and kept becomes
// "(001){1}(002){600}".
bool QueryInitiativeModeResponser::operator()(const std::string& reply)
{
    if (reply.empty()) {
        return Refuse(RESP_ERR_EMPTY);
    }
    kept = reply;
    // A code reply anywhere answers the query.
    for (std::size_t open = reply.find('['); open != std::string::npos; open = reply.find('[', open + 1)) {
        const std::size_t close = reply.find(']', open);
        if (close == std::string::npos) {
            break;
        }
        int code = 0;
        if (ParseInteger(reply.substr(open + 1, close - open - 1), code) == 0) {
            kept.erase(open, close - open + 1);
            return Refuse(code < 0 ? ERR_NEGATIVE_CODE : code);
        }
        // Brackets without a number are skipped and the search goes on behind them.
        open = close;
    }
    // The mode is one digit in braces that do not follow an item number.
    for (std::size_t open = reply.find('{'); open != std::string::npos; open = reply.find('{', open + 1)) {
        const std::size_t close = reply.find('}', open);
        if (close == std::string::npos) {
            break;
        }
        const bool afterItem = open > 0 && reply[open - 1] == ')';
        if (close == open + 2 && !afterItem && (reply[open + 1] == '0' || reply[open + 1] == '1')) {
            mode = reply[open + 1] - '0';
            // Nothing has been erased from kept on this path, so positions in reply still fit it.
            kept.erase(open, 3);
            return Accept();
        }
    }
    return Refuse(RESP_ERR_EMPTY);
}

}  // namespace ma
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
