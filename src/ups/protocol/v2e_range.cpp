/*
 * Decodes replies that list selectable values. The framed decoders let a frame responser check the
 * reply first, then split the text at commas and read the pieces. RangeResponser skips fields it
 * cannot use and stores its lists only at the end, while the option decoders stop at the first
 * unreadable piece and fill their lists as they go. A leading minus in a lone field, or in any
 * screen saver option, is an error answer and becomes the refusal code.
 */
#include "ups/protocol/v2e_range.h"
#include "ups/protocol/v2e_text.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2e {
namespace {

// A number that only blanks may follow.
bool ReadField(const std::string& text, int& value)
{
    // The rest after the number must be blanks: "12 " is read, "12V" is not.
    std::size_t end = 0;
    if (!helper::ReadLeadingInt(text, value, end)) {
        return false;
    }
    return text.find_first_not_of(' ', end) == std::string::npos;
}

// The UPS's code for its error answer -n.
int UpsCode(int negative)
{
    // -INT_MIN does not fit an int, so that value gets a code of its own.
    return negative == INT_MIN ? RESP_ERR_DATA_OUT_OF_RANGE : -negative;
}

// Cuts text at every separator; n separators give n + 1 pieces.
std::vector<std::string> Split(const std::string& text, char separator)
{
    // Empty pieces are kept: "a,,b" gives three, and an empty text gives one empty piece. The
    // result therefore has at least one element, which the callers' front() and group counts rely
    // on.
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (;;) {
        const std::size_t to = text.find(separator, from);
        if (to == std::string::npos) {
            pieces.push_back(text.substr(from));
            return pieces;
        }
        pieces.push_back(text.substr(from, to - from));
        from = to + 1;
    }
}

// Reads one option, "*" marking it current. 0 when read, else the code.
int ReadOption(std::string piece, int& value, bool& marked)
{
    // The star may stand before or after the number: "*3" and "3*" both give 3, marked. Text after
    // the number is not checked.
    const std::size_t star = piece.find('*');
    marked = star != std::string::npos;
    if (marked) {
        piece.erase(star, 1);
    }
    std::size_t end = 0;
    return helper::ReadLeadingInt(piece, value, end) ? 0 : RESP_ERR_NOT_NUMBER;
}

}  // namespace

// ---- ranges ----

bool RangeResponser::operator()(const std::string& reply)
{
    StringResponser frame;
    if (!frame(reply)) {
        return Refuse(frame.ErrorCode());
    }
    const std::vector<std::string> fields = Split(frame.text, ',');
    // Only a lone field can be an error answer: "-5" is refused with 5, while in "-5,10" the first
    // field is merely skipped.
    if (fields.size() == 1) {
        IntegerResponser whole;
        if (whole.Parse(fields.front()) && whole.value < 0) {
            return Refuse(UpsCode(whole.value));
        }
    }

    std::vector<int> newValues;
    std::vector<std::string> newTexts;
    // Stays true while no plain number has been stored; it decides below whether the texts are
    // kept.
    bool noPlain = true;
    for (const std::string& field : fields) {
        if (field.empty()) {
            continue;
        }
        const std::size_t plus = field.find('+');
        const std::size_t minus = field.find('-');
        const std::size_t star = field.find('*');
        if (plus == std::string::npos && minus == std::string::npos && star == std::string::npos) {
            // A plain value past the cap is skipped as a stepped item is.
            int value = 0;
            if (newValues.size() < static_cast<std::size_t>(MAX_VALUES) && ReadField(field, value)) {
                newValues.push_back(value);
                newTexts.push_back(field);
                noPlain = false;
            }
            continue;
        }
        // A stepped item needs a star and exactly one kind of sign. Since the sign separates start
        // from step, a negative start such as "-5+1*3" is skipped.
        if ((plus == std::string::npos) == (minus == std::string::npos) || star == std::string::npos) {
            continue;
        }
        const char sign = plus != std::string::npos ? '+' : '-';
        const std::size_t at = std::min(plus, minus);
        // A second sign or star, or a star ahead of the sign, would make the cuts below ambiguous
        // or give a wrong substring length.
        if (field.find(sign, at + 1) != std::string::npos ||
            field.find('*', star + 1) != std::string::npos || at > star) {
            continue;
        }
        int start = 0;
        int step = 0;
        int count = 0;
        if (!ReadField(field.substr(0, at), start) ||
            !ReadField(field.substr(at + 1, star - at - 1), step) ||
            !ReadField(field.substr(star + 1), count) || step == 0 || count == 0) {
            continue;
        }
        // The item stands for start and count further values; it must keep
        // the list within MAX_VALUES and every value within an int.
        const std::int64_t further = count > 0 ? count : 0;
        // "100+5*3" stands for 100, 105, 110 and 115, so it takes count + 1 places. With 996
        // values held it still fits; with 997 the whole item is dropped, not shortened.
        if (static_cast<std::int64_t>(newValues.size()) + 1 + further > MAX_VALUES) {
            continue;
        }
        const std::int64_t signedStep = sign == '-' ? -static_cast<std::int64_t>(step) : step;
        // Worked out in 64 bits so the product cannot overflow. The values run in one direction
        // from start, so checking the last one covers those between.
        const std::int64_t last = start + signedStep * further;
        if (last < INT_MIN || last > INT_MAX) {
            continue;
        }
        for (std::int64_t k = 0; k <= further; ++k) {
            const int value = static_cast<int>(start + signedStep * k);
            newValues.push_back(value);
            newTexts.push_back(std::to_string(value));
        }
    }

    // Zeros at the end are dropped, together with their texts: "96,100,0" leaves 96 and 100. This
    // must come before the reversal, which would move them to the front.
    while (!newValues.empty() && newValues.back() == 0) {
        newValues.pop_back();
        newTexts.pop_back();
    }
    // With stepped items only, the texts hold nothing but decimal forms; clearing them makes ToRaw
    // write out any value, listed or not.
    if (noPlain) {
        newTexts.clear();
    }
    // Only the first two values decide the direction: "120-5*2" gives 120, 115, 110 and is stored
    // as 110, 115, 120. Both lists turn together so that texts[i] still belongs to values[i].
    if (newValues.size() >= 2 && newValues[0] > newValues[1]) {
        std::reverse(newValues.begin(), newValues.end());
        std::reverse(newTexts.begin(), newTexts.end());
    }
    values = std::move(newValues);
    texts = std::move(newTexts);
    return Accept();
}

std::string RangeResponser::ToRaw(int value) const
{
    if (texts.empty()) {
        return std::to_string(value);
    }
    // The first match wins when a value is listed twice, say as "5" and "05".
    const auto found = std::find(values.begin(), values.end(), value);
    if (found == values.end()) {
        return std::string();
    }
    const std::size_t index = static_cast<std::size_t>(found - values.begin());
    return index < texts.size() ? texts[index] : std::string();
}

// ---- option lists ----

bool BypassFrequencyToleranceResponser::operator()(const std::string& reply)
{
    // This frame responser already turns an error answer into a refusal, so Parse has no check for
    // negative numbers.
    NoErrorStringResponser frame;
    if (!frame(reply)) {
        return Refuse(frame.ErrorCode());
    }
    return Parse(frame.text);
}

bool BypassFrequencyToleranceResponser::Parse(const std::string& payload)
{
    // A refusal partway leaves the options read so far, and current keeps its former value when no
    // piece is marked.
    options.clear();
    for (const std::string& piece : Split(payload, ',')) {
        int value = 0;
        bool marked = false;
        const int code = ReadOption(piece, value, marked);
        if (code != 0) {
            return Refuse(code);
        }
        options.push_back(value);
        if (marked) {
            current = value;
        }
    }
    return Accept();
}

bool ScreenSaverResponser::operator()(const std::string& reply)
{
    StringResponser frame;
    if (!frame(reply)) {
        return Refuse(frame.ErrorCode());
    }
    return Parse(frame.text);
}

bool ScreenSaverResponser::Parse(const std::string& payload)
{
    // Every decoding starts from an empty list: a reply decoded after a
    // refused one (a retried request) holds only its own options.
    options.clear();
    for (const std::string& piece : Split(payload, ',')) {
        int value = 0;
        bool marked = false;
        const int code = ReadOption(piece, value, marked);
        if (code != 0) {
            return Refuse(code);
        }
        // Checked for each option, not just a lone one: "1,-3" is refused with 3 after 1 has been
        // stored.
        if (value < 0) {
            return Refuse(UpsCode(value));
        }
        options.push_back(value);
        if (marked) {
            current = value;
        }
    }
    return Accept();
}

bool BypassVoltageWindowResponser::operator()(const std::string& reply)
{
    StringResponser frame;
    if (!frame(reply)) {
        return Refuse(frame.ErrorCode());
    }
    return Parse(frame.text);
}

bool BypassVoltageWindowResponser::Parse(const std::string& payload)
{
    lowerOptions.clear();
    upperOptions.clear();
    const std::vector<std::string> groups = Split(payload, ',');
    // Without a comma there are no two groups: a negative number is refused, and anything else is
    // accepted with both lists empty and the current values unchanged.
    if (groups.size() == 1) {
        IntegerResponser whole;
        if (whole.Parse(payload) && whole.value < 0) {
            return Refuse(UpsCode(whole.value));
        }
        return Accept();
    }
    // "10*;15,10;15*" gives 10 and 15 in both lists, with 10 current below and 15 above. Pieces of
    // a third group are stored nowhere, yet an unreadable one still refuses the reply.
    for (std::size_t group = 0; group < groups.size(); ++group) {
        for (const std::string& item : Split(groups[group], ';')) {
            int value = 0;
            bool marked = false;
            const int code = ReadOption(item, value, marked);
            if (code != 0) {
                return Refuse(code);
            }
            if (group == 0) {
                lowerOptions.push_back(value);
                if (marked) {
                    currentLower = value;
                }
            } else if (group == 1) {
                upperOptions.push_back(value);
                if (marked) {
                    currentUpper = value;
                }
            }
        }
    }
    return Accept();
}

// ---- multi dry relay ----

bool MultiDryRelayFunctionResponser::Parse(const std::string& payload)
{
    functions.clear();
    const std::size_t firstComma = payload.find(',');
    if (firstComma == std::string::npos) {
        width = 0;
        // Not a list, and the UPS gave no code of its own.
        return Refuse(ERR_NO_CODE);
    }
    // Pieces stay text so that leading zeros survive: "03,12" keeps "03", and the comma at index 2
    // makes width 2.
    const std::vector<std::string> pieces = Split(payload, ',');
    functions.insert(functions.end(), pieces.begin(), pieces.end());
    width = static_cast<int>(firstComma);
    return Accept();
}

}  // namespace v2e
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
