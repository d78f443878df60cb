/*
 * Builds the CR-ended text commands of a UPS protocol and turns its replies into fields, with
 * Request::Process joining one requester and one responser over the link. Replies that open with
 * "(" or "#" pass through FramedFields, which checks the frame and splits the body with
 * Separating; readings then go through ToThousandNumber and are held in thousandths. The parsers
 * from StatusResponser to UpsInformationResponser end in Accept or Refuse, which set parsed and
 * errorCode along with the return value. They store fields as they go, so a refused reply may
 * already have changed some members, and the result must be checked before the fields are used.
 */
#include "ups/protocol/borea.h"

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>

#include "rs232/comm.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace borea {
namespace {

constexpr char CR = '\r';

// Pads but does not cut: 7 at width 3 gives "007", while 1234 at width 3 stays "1234". Callers
// that need a fixed width limit the value first.
std::string ZeroPadded(int value, std::size_t width)
{
    std::string digits = std::to_string(value);
    if (digits.size() < width) {
        digits.insert(0, width - digits.size(), '0');
    }
    return digits;
}

// Whole hertz, a point and one digit of tenths; hundredths are dropped.
std::string FrequencyText(int frequency)
{
    // The value is in thousandths of a hertz: 49560 gives 49 and (495 % 10) = 5, so "49.5".
    return std::to_string(frequency / 1000) + "." + std::to_string((frequency / 100) % 10);
}

// The "S.n" form of a delay under one minute: tenths of a minute, at least 2.
std::string TenthsOfMinute(int delay)
{
    // Six seconds make a tenth of a minute: 45 gives "S.7", while 5 would give 0 and is raised to
    // "S.2".
    const int tenths = delay / 6;
    return "S." + std::to_string(tenths < 2 ? 2 : tenths);
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The blanks of the C locale, spelled out so that the result does not depend on the locale in
// force.
bool IsStreamBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Looks at the characters only. An empty field, "." and "1.2.3" pass here and are turned down
// later by ToThousandNumber; a signed number does not pass.
bool IsNumberField(const std::string& field)
{
    for (char c : field) {
        if (!IsDigit(c) && c != '.') {
            return false;
        }
    }
    return true;
}

bool IsUpperWord(const std::string& field)
{
    // The loop below would accept an empty field, so it is ruled out first.
    if (field.empty()) {
        return false;
    }
    for (char c : field) {
        if (c < 'A' || c > 'Z') {
            return false;
        }
    }
    return true;
}

bool IsLetterWord(const std::string& field)
{
    if (field.empty()) {
        return false;
    }
    for (char c : field) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
            return false;
        }
    }
    return true;
}

// A bit word such as "0101" also passes IsNumberField, so a caller that expects one must tell it
// from a reading by its place in the reply.
bool IsBitWord(const std::string& field)
{
    if (field.empty()) {
        return false;
    }
    for (char c : field) {
        if (c != '0' && c != '1') {
            return false;
        }
    }
    return true;
}

// Reads a decimal integer the way a stream does: blanks skipped, an optional
// sign, digits up to the first other character. False when no digit comes or
// the value leaves the range [-limit - 1, limit]. A negative value is given
// as its magnitude with negative set.
bool ReadDecimal(const std::string& text, std::size_t from, bool allowSign, std::uint64_t limit,
                 std::uint64_t& magnitude, bool& negative)
{
    std::size_t at = from;
    while (at < text.size() && IsStreamBlank(text[at])) {
        ++at;
    }
    negative = false;
    if (allowSign && at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    // A digit must follow the sign directly: "-5" is read, "- 5" is not.
    if (at >= text.size() || !IsDigit(text[at])) {
        return false;
    }
    magnitude = 0;
    // One more is allowed below zero, as in two's complement: with INT_MAX as limit, "-2147483648"
    // is read and "2147483648" is refused.
    const std::uint64_t bound = negative ? limit + 1 : limit;
    for (; at < text.size() && IsDigit(text[at]); ++at) {
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(text[at] - '0');
        // Checked after each digit, so with the 32-bit limits used here the 64-bit magnitude stops
        // growing long before it could wrap.
        if (magnitude > bound) {
            return false;
        }
    }
    return true;
}

// A signed 32-bit decimal read as a stream reads an int.
bool ReadInt(const std::string& text, long long& value)
{
    // Text after the digits is ignored: "3K" gives 3, which ParseCapacity relies on when it looks
    // at the suffix itself.
    std::uint64_t magnitude = 0;
    bool negative = false;
    if (!ReadDecimal(text, 0, true, static_cast<std::uint64_t>(INT_MAX), magnitude, negative)) {
        return false;
    }
    value = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
    return true;
}

// One part of a dotted firmware text: sign allowed, 0 when no digit comes.
// Parts are packed into bytes, so only their low 32 bits matter.
std::uint32_t FirmwarePart(const std::string& part)
{
    // Unlike ReadDecimal this cannot fail: "2b" gives 2, "b" gives 0, and a value too large for 32
    // bits wraps.
    std::size_t at = 0;
    while (at < part.size() && IsStreamBlank(part[at])) {
        ++at;
    }
    bool negative = false;
    if (at < part.size() && (part[at] == '+' || part[at] == '-')) {
        negative = part[at] == '-';
        ++at;
    }
    std::uint32_t value = 0;
    for (; at < part.size() && IsDigit(part[at]); ++at) {
        value = value * 10u + static_cast<std::uint32_t>(part[at] - '0');
    }
    return negative ? 0u - value : value;
}

// Puts a in the highest byte: 1, 2, 3, 4 gives 0x01020304. With 0, 0, 1, 256 the last part carries
// into the third and gives 0x200.
std::uint32_t Pack(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d)
{
    // Unsigned arithmetic: a part beyond 255 spills into its neighbour as
    // the packed form always did, without overflow.
    return a * (1u << 24) + b * (1u << 16) + c * (1u << 8) + d;
}

// The frame of the "(" and "#" replies: at least 3 bytes, the lead, a final
// CR. Gives the body between lead and CR.
bool Framed(const std::string& reply, const std::string& leads, std::string& body)
{
    // The size test stands first because front() and back() need a non-empty string.
    if (reply.size() < 3 || leads.find(reply.front()) == std::string::npos || reply.back() != CR) {
        return false;
    }
    // Two bytes go, the lead and the CR, so the body has at least one character.
    body = reply.substr(1, reply.size() - 2);
    return true;
}


// The fields of a "(" or "#" reply: 0, or the code that refuses it.
int FramedFields(const std::string& reply, const std::string& leads, char separator, std::vector<std::string>& fields)
{
    // The result doubles as a condition: callers enter their refusal branch on a non-zero code.
    // After 0 there is at least one field, which is why they may call front() and back() without a
    // test.
    if (reply.empty()) {
        return EMPTY_REPLY;
    }
    std::string body;
    if (!Framed(reply, leads, body)) {
        return BROKEN_FRAME;
    }
    return Separating(fields, body, separator) == 1 ? NO_FIELD : 0;
}

// Converts the number fields from `first` up to `end`; a field that is not
// a number ends them when it is the reply's last, else refuses.
// store(index, value) gets each, index counted from 0 at `first`. False on
// a refusal.
template <typename Store>
bool NumberFields(const std::vector<std::string>& fields, std::size_t first, std::size_t end, Store store)
{
    for (std::size_t i = first; i < end && i < fields.size(); ++i) {
        if (!IsNumberField(fields[i])) {
            // Lets a closing flag word through: it ends the readings without an error and is left
            // for the caller to interpret. The same word in the middle refuses the reply.
            if (i + 1 == fields.size()) {
                return true;
            }
            return false;
        }
        int value = 0;
        if (!ToThousandNumber(&value, fields[i])) {
            return false;
        }
        store(i - first, value);
    }
    return true;
}

// Stores into a fixed array of numbers, dropping those beyond it.
template <typename Array>
auto Into(Array& numbers)
{
    // The array is captured by reference, so the returned function must not outlive it. Surplus
    // readings are still converted and checked before they are dropped here.
    return [&numbers](std::size_t index, int value) {
        if (index < numbers.size()) {
            numbers[index] = value;
        }
    };
}

}  // namespace

// ---- requesters -----------------------------------------------------------

SetupOutputVoltRequester::SetupOutputVoltRequester(int voltage)
    : SimpleRequester("V" + std::to_string(voltage / 1000) + "\r")
{
}

// The duration is cut to whole minutes: 150 gives "T2", and anything from 0 to 59 gives "T0".
BatteryTestRequester::BatteryTestRequester(int duration)
    : SimpleRequester("T" + std::to_string(duration / 60) + "\r")
{
}

TurnOffRequester::TurnOffRequester(int delay) : SimpleRequester("")
{
    // Zero whole minutes selects the tenths form. 45 gives "S.7", 300 gives "S05", and 600 or more
    // gives "S10", the largest delay this command sends.
    const int minutes = delay / 60;
    text = (minutes != 0 ? "S" + ZeroPadded(minutes < 10 ? minutes : 10, 2) : TenthsOfMinute(delay)) + "\r";
}

TurnOffOnRequester::TurnOffOnRequester(int offDelay, int onDelay) : SimpleRequester("")
{
    // Sum in 64 bits: two large delays must not wrap into a short restart.
    long long restart = (static_cast<long long>(offDelay) + onDelay) / 60;
    // The restart time is the sum of both delays in minutes, kept between 1 and 9999 to fill its
    // four digits. Delays of 90 and 120 give 210 / 60 = 3 and the text "S01R0003"; 30 and 10 give
    // 0, raised to 1, and "S.5R0001".
    if (restart == 0) {
        restart = 1;
    } else if (restart > 9999) {
        restart = 9999;
    }
    const int minutes = offDelay / 60;
    // The off delay is capped at 99 minutes so that it stays within its two digits.
    text = offDelay <= 59 ? TenthsOfMinute(offDelay) : "S" + ZeroPadded(minutes < 99 ? minutes : 99, 2);
    text += "R" + ZeroPadded(static_cast<int>(restart), 4) + "\r";
}

SetupDetectLowFreqRequester::SetupDetectLowFreqRequester(int frequency)
    : SimpleRequester("PS" + FrequencyText(frequency) + "\r")
{
}

SetupDetectHighFreqRequester::SetupDetectHighFreqRequester(int frequency)
    : SimpleRequester("PG" + FrequencyText(frequency) + "\r")
{
}

// Thousandths of a volt become whole volts in three digits: 85000 gives "PL085". The high limit
// below is sent without padding.
SetupBypassLowVoltRequester::SetupBypassLowVoltRequester(int voltage)
    : SimpleRequester("PL" + ZeroPadded(voltage / 1000, 3) + "\r")
{
}

SetupBypassHighVoltRequester::SetupBypassHighVoltRequester(int voltage)
    : SimpleRequester("PH" + std::to_string(voltage / 1000) + "\r")
{
}

// With the letter A, on gives "PEA" and off gives "PDA".
SetupFlagRequester::SetupFlagRequester(bool on, char letter)
    : SimpleRequester(std::string("P") + (on ? 'E' : 'D') + letter + "\r")
{
}

// The text is rebuilt on each call, so changed masks take effect at the next one. The returned
// reference is to the text member and shows the new content after a further call.
const std::string& SetupMultiFlagRequester::operator()() const
{
    // The index is the bit number in both masks, so the order must not change. Enabling 0x05 and
    // disabling 0x02 gives "PEPKDB": P and K on, B off.
    static constexpr std::array<char, 7> LETTERS{{'P', 'B', 'K', 'C', 'R', 'O', 'A'}};
    const auto letters = [](int set, int cleared) {
        std::string out;
        for (std::size_t bit = 0; bit < LETTERS.size(); ++bit) {
            const int mask = 1 << bit;
            // A bit set in both masks contradicts itself and is left out of both letter groups.
            if ((set & mask) != 0 && (cleared & mask) == 0) {
                out += LETTERS[bit];
            }
        }
        return out;
    };
    text = "P";
    if (enableMask != 0) {
        text += "E" + letters(enableMask, disableMask);
    }
    if (disableMask != 0) {
        text += "D" + letters(disableMask, enableMask);
    }
    text += "\r";
    return text;
}

// ---- responder bases ------------------------------------------------------

bool Responser::Refuse(int code)
{
    // Returns false so that a parser can record the code and leave in one statement.
    parsed = false;
    errorCode = code;
    return false;
}

bool Responser::Accept()
{
    parsed = true;
    // Clears the code of an earlier refusal, since a responser can be given more than one reply.
    errorCode = 0;
    return true;
}

bool SilenceResponser::operator()(const std::string&)
{
    return Accept();
}

bool SimpleResponser::operator()(const std::string& text)
{
    // Keeps the reply as received, without a frame check; an empty one is accepted too.
    reply = text;
    return Accept();
}

// ---- field helpers --------------------------------------------------------

int Separating(std::vector<std::string>& fields, const std::string& text, char separator)
{
    // Old content is dropped first, so callers may pass a used vector.
    fields.clear();
    std::size_t position = 0;
    for (;;) {
        // Blanks before a field are skipped whatever the separator is. If nothing else is left,
        // the result is 1, as for an empty or blank text.
        const std::size_t start = text.find_first_not_of(' ', position);
        if (start == std::string::npos) {
            return 1;
        }
        const std::size_t end = text.find(separator, start);
        fields.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            return 0;
        }
        // A run of separators counts as one: "a,,b" gives two fields, and a separator at the very
        // end adds no empty field.
        position = text.find_first_not_of(separator, end);
        if (position == std::string::npos) {
            return 0;
        }
    }
}

// Converts a decimal text to thousandths, keeping one digit after the point: "230.5" gives 230500
// and "12.34" gives 12300. A null result pointer is allowed and makes the call a mere check.
bool ToThousandNumber(int* result, const std::string& text)
{
    const std::size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    std::string fraction;
    if (point != std::string::npos) {
        fraction = text.substr(point + 1);
        if (fraction.find('.') != std::string::npos) {
            return false;
        }
    }
    std::uint64_t magnitude = 0;
    bool negative = false;
    // The sign is kept apart from the magnitude because "-0" would lose it, and "-0.5" must still
    // become -500.
    if (!ReadDecimal(whole, 0, true, static_cast<std::uint64_t>(INT_MAX), magnitude, negative)) {
        return false;
    }
    long long value = static_cast<long long>(magnitude) * 1000;
    // A point with nothing after it is accepted: "5." gives 5000.
    if (!fraction.empty()) {
        std::size_t at = 0;
        while (at < fraction.size() && IsStreamBlank(fraction[at])) {
            ++at;
        }
        if (at >= fraction.size() || !IsDigit(fraction[at])) {
            return false;
        }
        value += (fraction[at] - '0') * 100;  // tenths; further digits dropped
    }
    // Applied after the tenths were added; the other way round "-1.5" would come out as -500.
    if (negative) {
        value = -value;
    }
    // The whole part alone was within int, but times 1000 it may not be: "2147483" passes,
    // "2147484" does not.
    if (value > INT_MAX || value < INT_MIN) {
        return false;
    }
    if (result != nullptr) {
        *result = static_cast<int>(value);
    }
    return true;
}

// ---- parsers --------------------------------------------------------------

bool StatusResponser::operator()(const std::string& reply)
{
    std::vector<std::string> fields;
    if (const int code = FramedFields(reply, "(", ' ', fields)) {
        return Refuse(code);
    }
    // A flag word at the end is tolerated here and read below; a non-number anywhere else refuses
    // the reply.
    if (!NumberFields(fields, 0, fields.size(), Into(numbers))) {
        return Refuse(BAD_NUMBER);
    }
    const std::string& word = fields.back();
    if (IsUpperWord(word)) {
        // The old flags are cleared only once a new word has come. A reply without one leaves
        // flags and mode as the previous reply set them.
        flagA = flagB = flagN = flagC = flagF = flagM = flagE = flagD = flagG = flagH = false;
        mode = 0;
        for (char letter : word) {
            switch (letter) {
            case 'A': flagA = true; break;
            case 'B': flagB = true; break;
            case 'N': flagN = true; break;
            case 'C': flagC = true; break;
            case 'F': flagF = true; break;
            case 'M': flagM = true; break;
            case 'E': flagE = true; break;
            case 'D': flagD = true; break;
            case 'G': flagG = true; break;
            case 'H': flagH = true; break;
            case 'I': mode = 1; break;
            case 'J': mode = 2; break;
            case 'K': mode = 3; break;
            case 'L': mode = 0; break;
            default: break;  // O to Z carry nothing
            }
        }
    }
    return Accept();
}

bool FaultStatusResponser::operator()(const std::string& reply)
{
    std::vector<std::string> fields;
    if (const int code = FramedFields(reply, "(", ' ', fields)) {
        return Refuse(code);
    }
    {
        // The first field is hexadecimal, so it is read here and not by NumberFields: "1F" gives
        // 31.
        const std::string& code = fields.front();
        std::size_t at = 0;
        while (at < code.size() && IsStreamBlank(code[at])) {
            ++at;
        }
        std::uint64_t value = 0;
        bool any = false;
        for (; at < code.size(); ++at) {
            const char c = code[at];
            int digit = -1;
            if (IsDigit(c)) {
                digit = c - '0';
            } else if (c >= 'a' && c <= 'f') {
                digit = c - 'a' + 10;
            } else if (c >= 'A' && c <= 'F') {
                digit = c - 'A' + 10;
            }
            // Reading ends at the first character that is no hex digit, so "2G" gives 2. A field
            // that starts with such a character is refused below.
            if (digit < 0) {
                break;
            }
            value = value * 16 + static_cast<std::uint64_t>(digit);
            // Tested per digit, so the value cannot wrap however long the field is: "7FFFFFFF"
            // passes, "80000000" does not.
            if (value > static_cast<std::uint64_t>(INT_MAX)) {
                return Refuse(BAD_NUMBER);
            }
            any = true;
        }
        if (!any) {
            return Refuse(BAD_NUMBER);
        }
        faultCode = static_cast<int>(value);
    }
    // The bit word is digits too; past the stored numbers it is not a
    // reading, so its size cannot refuse the reply.
    const bool bitWordAfterReadings = fields.size() > numbers.size() + 1 && IsBitWord(fields.back());
    // Starts at 1 because field 0 was the fault code. Taken as a reading, a bit word such as
    // "11000000" would exceed int once multiplied by 1000 and refuse a good reply.
    if (!NumberFields(fields, 1, bitWordAfterReadings ? fields.size() - 1 : fields.size(), Into(numbers))) {
        return Refuse(BAD_NUMBER);
    }
    const std::string& word = fields.back();
    if (IsBitWord(word)) {
        // Maps flags 0 to 4 to characters 0, 1, 2, 4 and 5; character 3 is passed over. "110010"
        // sets flags 0, 1 and 3. A shorter word leaves the flags it does not reach unchanged.
        static constexpr std::array<std::size_t, 5> POSITIONS{{0, 1, 2, 4, 5}};
        for (std::size_t flag = 0; flag < POSITIONS.size(); ++flag) {
            if (POSITIONS[flag] < word.size()) {
                faultFlags[flag] = word[POSITIONS[flag]] == '1';
            }
        }
    }
    return Accept();
}

bool ParameterResponser::operator()(const std::string& reply)
{
    std::vector<std::string> fields;
    if (const int code = FramedFields(reply, "(", ' ', fields)) {
        return Refuse(code);
    }
    // Four readings and the letter word after them make five.
    if (fields.size() < 5) {
        return Refuse(TOO_FEW_FIELDS);
    }
    int* const targets[] = {&detectLowFrequency, &detectHighFrequency, &bypassLowVoltage, &bypassHighVoltage};
    const auto store = [&targets](std::size_t index, int value) {
        if (index < 4) {
            *targets[index] = value;
        }
    };
    if (!NumberFields(fields, 0, fields.size(), store)) {
        return Refuse(BAD_NUMBER);
    }
    const std::string& word = fields.back();
    if (IsLetterWord(word)) {
        // E and D switch the state for the letters that follow, up to the next E or D: "EpbDk"
        // turns p and b on and k off. Settings whose letter does not appear keep their old value.
        bool state = true;
        for (char letter : word) {
            switch (letter) {
            case 'E': state = true; break;
            case 'D': state = false; break;
            case 'p': bypassAudible = state; break;
            case 'b': batteryModeAudible = state; break;
            case 'k': manualBypassAudible = state; break;
            case 'c': manualBatteryModeAudible = state; break;
            case 'r': autoRestart = state; break;
            case 'o': bypassWhenOff = state; break;
            case 'a': alarm = state; break;
            default: break;
            }
        }
    }
    return Accept();
}

bool RatingInformationResponser::operator()(const std::string& reply)
{
    std::vector<std::string> fields;
    if (const int code = FramedFields(reply, "#", ' ', fields)) {
        return Refuse(code);
    }
    if (fields.size() < 4) {
        return Refuse(TOO_FEW_FIELDS);
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        int value = 0;
        // Stricter than the status parsers: no closing word is tolerated, and fields beyond the
        // stored numbers must be valid as well.
        if (!IsNumberField(fields[i]) || !ToThousandNumber(&value, fields[i])) {
            return Refuse(BAD_NUMBER);
        }
        if (i < numbers.size()) {
            numbers[i] = value;
        }
    }
    return Accept();
}

bool ModelResponser::operator()(const std::string& reply)
{
    if (reply.empty()) {
        return Refuse(EMPTY_REPLY);
    }
    // This reply has no lead character; it runs to the first CR, and what follows that is ignored.
    const std::size_t cr = reply.find(CR);
    if (reply.size() < 2 || cr == std::string::npos) {
        return Refuse(BROKEN_FRAME);
    }
    std::vector<std::string> fields;
    if (Separating(fields, reply.substr(0, cr), ',') == 1) {
        return Refuse(NO_FIELD);
    }
    // Counted before any split, so a pair joined by a slash still counts as one field here.
    if (fields.size() < 9) {
        return Refuse(TOO_FEW_FIELDS);
    }
    modelName = fields.front();
    std::size_t index = 1;
    // There is no step in the loop header because a field that has just been split must be looked
    // at again under the same j.
    for (std::size_t j = 1; j < fields.size();) {
        const std::string& field = fields[j];
        if (IsNumberField(field)) {
            int value = 0;
            if (!ToThousandNumber(&value, field)) {
                return Refuse(BAD_NUMBER);
            }
            if (index <= numbers.size()) {
                numbers[index - 1] = value;
            }
            ++index;
            ++j;
            continue;
        }
        // A last field that is not a number ends the readings without an error.
        if (j + 1 == fields.size()) {
            break;
        }
        const std::size_t other = field.find_first_not_of("0123456789.");
        // Only the second number may be a pair: "220/230" becomes "220" and "230". The search
        // cannot come up empty, since IsNumberField has just found a character outside its set.
        if (index != 2 || field[other] != '/') {
            return Refuse(BAD_NUMBER);
        }
        // Two numbers joined by a slash count as two fields.
        const std::string after = field.substr(other + 1);
        // field refers to this very element, so the part after the slash had to be copied first.
        // After the insert the reference may dangle and must not be used.
        fields[j] = field.substr(0, other);
        fields.insert(fields.begin() + static_cast<std::ptrdiff_t>(j) + 1, after);
    }
    return Accept();
}

bool UpsInformationResponser::operator()(const std::string& reply)
{
    // The lead decides the layout: "#" means fields parted by commas, "(" fields parted by blanks.
    // An empty reply counts as blank layout and is refused by FramedFields.
    const bool comma = !reply.empty() && reply.front() == '#';
    std::vector<std::string> fields;
    if (const int code = FramedFields(reply, "#(", comma ? ',' : ' ', fields)) {
        return Refuse(code);
    }
    return comma ? ParseCommaLayout(fields) : ParseBlankLayout(fields);
}

bool UpsInformationResponser::ParseCommaLayout(const std::vector<std::string>& fields)
{
    if (fields.size() < 3) {
        return Refuse(TOO_FEW_FIELDS);
    }
    manufacturer = fields[0];
    // Parts the text lacks stay 0: "2.5" packs to 0x02050000. A fifth part and beyond is ignored.
    std::array<std::uint32_t, 4> parts{};
    const std::string& version = fields[1];
    std::size_t start = 0;
    // start may equal the size after a closing point; substr then gives an empty text, which
    // counts as 0.
    for (std::size_t part = 0; part < parts.size() && start <= version.size(); ++part) {
        const std::size_t point = version.find('.', start);
        parts[part] = FirmwarePart(version.substr(start, point == std::string::npos ? std::string::npos : point - start));
        if (point == std::string::npos) {
            break;
        }
        start = point + 1;
    }
    firmware = FirmwareVersion(Pack(parts[0], parts[1], parts[2], parts[3]));
    if (!ParseCapacity(fields[2])) {
        // ParseCapacity has already recorded its refusal code, so only the false is passed on.
        return false;
    }
    return Accept();
}

bool UpsInformationResponser::ParseBlankLayout(const std::vector<std::string>& fields)
{
    if (fields.size() < 5) {
        return Refuse(TOO_FEW_FIELDS);
    }
    manufacturer = fields[0] + " " + fields[1] + " " + fields[2];
    std::uint64_t number = 0;
    bool negative = false;
    // Reading starts at the second character, so the first may be anything. A field of one
    // character has no digits left and is refused, as is a negative number.
    if (!ReadDecimal(fields[3], 1, true, UINT32_MAX, number, negative) || negative) {
        return Refuse(BAD_FIRMWARE);
    }
    const auto n = static_cast<std::uint32_t>(number);
    // The number is taken apart in pairs of decimal digits: 12345678 gives 12, 34, 56 and 78.
    firmware = FirmwareVersion(Pack(n / 1000000, (n % 1000000) / 10000, (n % 10000) / 100, n % 100));
    if (!ParseCapacity(fields[4])) {
        return false;
    }
    return Accept();
}

bool UpsInformationResponser::ParseCapacity(const std::string& field)
{
    long long value = 0;
    if (!ReadInt(field, value)) {
        return Refuse(BAD_CAPACITY);
    }
    // A final capital K multiplies by 1000: "3K" gives 3000. The product is formed in 64 bits and
    // checked before it is narrowed, so "3000000K" is refused.
    if (!field.empty() && field.back() == 'K') {
        value *= 1000;
        if (value > INT_MAX || value < INT_MIN) {
            return Refuse(BAD_CAPACITY);
        }
    }
    capacity = static_cast<int>(value);
    return true;
}

bool SetupOutputVoltResponser::operator()(const std::string& reply)
{
    // The whole reply must match, CR included: 230000 expects "230V" and a CR. The division by
    // 1000 is the same as in the requester, so both sides drop the same remainder.
    return reply == std::to_string(voltage / 1000) + "V\r";
}

// ---- exchange -------------------------------------------------------------

bool Request::Process(const Requester& requester, Responser& responser)
{
    if (!WriteCommand(requester())) {
        return false;
    }
    // For a command without an answer, true means only that it was written.
    if (responser.Silence()) {
        return true;
    }
    std::array<char, BOREA_REPLY_SIZE> buffer{};
    const int count = comm->Read(buffer.data(), BOREA_REPLY_SIZE, responser.Delimiter(), responser.ExactLength());
    // The count is checked before it becomes a length, where a negative value would turn into a
    // huge one. Zero is let through and reaches the responser as an empty reply.
    if (count < 0 || count > BOREA_REPLY_SIZE) {
        return false;
    }
    return responser(std::string(buffer.data(), static_cast<std::size_t>(count)));
}

}  // namespace borea
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
