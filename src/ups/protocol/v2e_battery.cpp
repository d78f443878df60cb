#include "ups/protocol/v2e_battery.h"
#include "ups/protocol/v2e_text.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <utility>

#include "ups/protocol/localdate.h"
#include "ups/protocol/v2e_config.h"
#include "utility/wallclock.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2e {
namespace {

bool IsAlnum(char c)
{
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Blanks (0x20) off both ends, as the framing trims.
std::string Trim(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The whole-number rule: true with value set when text is exactly one int.
bool ReadWhole(const std::string& text, int& value)
{
    IntegerResponser number;
    if (!number.Parse(text)) {
        return false;
    }
    value = number.value;
    return true;
}

// The UPS's code for its negative answer -n; INT_MIN has no int magnitude.
int UpsCode(int negative)
{
    return negative == INT_MIN ? RESP_ERR_DATA_OUT_OF_RANGE : -negative;
}

// As strtol reads base 10 from the start of a short text: a text that does
// not start with a number reads as 0. Short texts only, so no overflow.
int ReadPrefix(const std::string& text)
{
    int value = 0;
    return helper::ReadLeadingInt(text, value) ? value : 0;
}

// The comma splitter shared with the configuration replies: answers 0 with
// fields set, otherwise its refusal code (framing, or a lone "-n": n).
int SplitFields(const std::string& reply, std::vector<std::string>& fields)
{
    QueryConfigResponser split;
    if (!split(reply)) {
        return split.ErrorCode();
    }
    fields = std::move(split.fields);
    return 0;
}

bool Bit(unsigned char byte, int bit)
{
    return ((byte >> bit) & 1U) != 0;
}

}  // namespace

// ---- pack and equalizing flags ----

bool PackStatusResponser::operator()(const std::string& reply)
{
    StringResponser frame;
    if (!frame(reply)) {
        return Refuse(frame.ErrorCode());
    }
    return Parse(frame.text);
}

bool PackStatusResponser::Parse(const std::string& text)
{
    if (text.empty()) {
        return Refuse(RESP_ERR_NO_FLAG_BYTE);
    }
    const auto first = static_cast<unsigned char>(text[0]);
    packBits[0] = Bit(first, 6);
    packBits[1] = Bit(first, 5);
    packBits[2] = Bit(first, 4);
    packBits[3] = Bit(first, 3);
    if (text.size() > 1) {
        const auto second = static_cast<unsigned char>(text[1]);
        packBits[4] = Bit(second, 6);
        packBits[5] = Bit(second, 5);
    }
    return Accept();
}

bool EqualizingStatusResponser::operator()(const std::string& reply)
{
    StringResponser frame;
    if (!frame(reply)) {
        return Refuse(frame.ErrorCode());
    }
    return Parse(frame.text);
}

bool EqualizingStatusResponser::Parse(const std::string& text)
{
    if (text.empty()) {
        return Refuse(RESP_ERR_NO_FLAG_BYTE);
    }
    static constexpr int kBits[5] = {6, 5, 4, 3, 0};
    // Every decoding starts from empty lists: a reply decoded after a
    // refused one (a retried request) holds only its own flags.
    for (std::vector<bool>& list : bitLists) {
        list.clear();
    }
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        for (std::size_t list = 0; list < bitLists.size(); ++list) {
            bitLists[list].push_back(Bit(byte, kBits[list]));
        }
    }
    return Accept();
}

// ---- battery module ----

bool BatteryModuleStatusResponser::Parse(const std::string& reply)
{
    info3.clear();
    info4.clear();
    std::vector<std::string> fields;
    const int code = SplitFields(reply, fields);
    if (code != 0) {
        return Refuse(code);
    }
    if (fields.size() == 1) {
        return Refuse(Trim(fields[0]) == "NE" ? RESP_ERR_NO_AVAILABLE_ITEM
                                              : RESP_ERR_FORMAT_ESSENTIAL);
    }
    int count = 0;
    if (!ReadWhole(Trim(fields[0]), count)) {
        return false;  // no code: the exchange ends without one
    }
    // Both the fixed fields and the second text list must lie inside the
    // reply; the first test wraps as 32-bit unsigned, so a count below -5
    // is always refused.
    const std::uint64_t n = fields.size();
    const std::uint32_t leastFixed = static_cast<std::uint32_t>(count) + 5U;
    const std::int64_t leastLists = 2 * static_cast<std::int64_t>(count) + 2;
    if (n < leastFixed || static_cast<std::int64_t>(n) < leastLists) {
        return Refuse(RESP_ERR_TOO_LESS_ITEMS);
    }
    info1 = count;
    const std::string second = Trim(fields[1]);
    if (!second.empty() && !ReadWhole(second, info2)) {
        info2 = count;  // not a number: the last number read
    }
    if (count > 0) {
        const auto c = static_cast<std::size_t>(count);
        info3.assign(fields.begin() + 2, fields.begin() + 2 + c);
        info4.assign(fields.begin() + 2 + c, fields.begin() + 2 + 2 * c);
    }
    equalizing.Parse(fields[fields.size() - 2]);
    pack.Parse(fields[fields.size() - 1]);
    return Accept();
}

// ---- pack quantities, cabinets ----

bool BatteryPackQuantitiesResponser::Parse(const std::string& reply)
{
    std::vector<std::string> fields;
    const int code = SplitFields(reply, fields);
    if (code != 0) {
        return Refuse(code);
    }
    if (fields.size() < 3) {
        return Refuse(RESP_ERR_TOO_LESS_ITEMS);
    }
    const std::string type = Trim(fields[0]);
    if (!fields[0].empty()) {
        packType = type == "m" ? 1 : type == "M" ? 2 : 0;
    }
    // A field that is no whole number takes the last number read.
    int last = 0;
    int* const members[2] = {&field1, &field2};
    for (std::size_t i = 0; i < 2; ++i) {
        if (fields[i + 1].empty()) {
            continue;
        }
        int value = 0;
        if (ReadWhole(Trim(fields[i + 1]), value)) {
            last = value;
        }
        *members[i] = last;
    }
    return Accept();
}

bool BatteryCabinetModelsResponser::operator()(const std::string& reply)
{
    std::vector<std::string> fields;
    const int code = SplitFields(reply, fields);
    if (code != 0) {
        return Refuse(code);
    }
    models = fields;
    return models.empty() ? Refuse(RESP_ERR_TOO_LESS_ITEMS) : Accept();
}

bool ParticularExtCabinetAmountResponser::operator()(const std::string& reply)
{
    amounts.clear();
    std::vector<std::string> fields;
    const int code = SplitFields(reply, fields);
    if (code != 0) {
        return Refuse(code);
    }
    for (const std::string& field : fields) {
        if (field.empty()) {
            continue;
        }
        IntegerResponser number;
        if (!number.Parse(field)) {
            return Refuse(number.ErrorCode());
        }
        amounts.push_back(number.value);
    }
    return Accept();
}

// ---- energy, events, outlets ----

bool CumulativeEnergyConsumptionResponser::operator()(const std::string& reply)
{
    StringResponser frame;
    if (!frame(reply)) {
        return Refuse(frame.ErrorCode());
    }
    IntegerResponser number;
    if (!number.Parse(frame.text)) {
        return Refuse(number.ErrorCode());
    }
    if (number.value < 0) {
        return Refuse(UpsCode(number.value));
    }
    text = frame.text;
    return Accept();
}

bool UpsEventCodeResultResponser::operator()(const std::string& reply)
{
    StringResponser frame;
    if (!frame(reply)) {
        return Refuse(frame.ErrorCode());
    }
    int number = 0;
    if (ReadWhole(frame.text, number) && number < 0) {
        return Refuse(UpsCode(number));
    }
    codes.clear();
    const std::string& payload = frame.text;
    std::size_t from = 0;
    while (from < payload.size()) {
        std::size_t end = payload.find(';', from);
        if (end == std::string::npos) {
            end = payload.size();
        }
        const std::string piece = payload.substr(from, end - from);
        if (everyPiece || (piece.size() == 5 && piece[0] == 'C' && piece[3] == '.')) {
            codes.push_back(piece);
        }
        from = end + 1;
    }
    return Accept();
}

bool OutletInformationResponser::operator()(const std::string& reply)
{
    StringResponser frame;
    if (!frame(reply)) {
        return Refuse(frame.ErrorCode());
    }
    return Parse(frame.text);
}

bool OutletInformationResponser::Parse(const std::string& payload)
{
    items.clear();
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = payload.find(',', from);
        const std::size_t end = comma == std::string::npos ? payload.size() : comma;
        int value = 0;
        if (!helper::ReadLeadingInt(payload.substr(from, end - from), value)) {
            return Refuse(RESP_ERR_NOT_NUMBER);
        }
        if (value < 0) {
            return Refuse(UpsCode(value));
        }
        items.push_back(value);
        if (comma == std::string::npos) {
            break;
        }
        from = comma + 1;
    }
    return Accept();
}

// ---- replacement date ----

bool BatteryReplacedDateResponser::operator()(const std::string& reply)
{
    StringResponser frame;
    if (!frame(reply)) {
        return Refuse(frame.ErrorCode());
    }
    return Parse(reply);
}

bool BatteryReplacedDateResponser::Parse(const std::string& reply)
{
    static constexpr char kNoDate[] = "999999";
    std::string datePart = reply;
    const std::size_t comma = reply.find(',');
    if (comma == std::string::npos) {
        hasExtra = false;
    } else {
        datePart = reply.substr(0, comma);
        const std::string rest = reply.substr(comma + 1);
        for (const char c : rest) {
            if (!IsAlnum(c)) {
                extra = rest;
                hasExtra = true;
                break;
            }
        }
    }
    StringResponser frame;
    if (!frame(datePart + "\r")) {
        return false;  // nothing before the comma: no code of its own
    }
    date = frame.text;
    if (date == kNoDate) {
        return Accept();
    }
    if (date.size() != 6) {
        date = kNoDate;
        int number = 0;
        if (errorReplies && ReadWhole(frame.text, number) && number < 0) {
            return Refuse(UpsCode(number));
        }
    }
    const std::string century = std::to_string(helper::LocalYear(utility::WallClockNow())).substr(0, 2);
    const int year = ReadPrefix(century + date.substr(0, 2));
    const int month = ReadPrefix(date.substr(2, 2));
    const int day = ReadPrefix(date.substr(4, 2));
    if (!CheckDate(year, month, day)) {
        date = kNoDate;
    }
    return Accept();
}

bool BatteryReplacedDateResponser::CheckDate(int year, int month, int day)
{
    return helper::LocalCalendarKeeps(year, month, day, -1);
}

// ---- fault result ----

bool FaultResultResponser::operator()(const std::string& reply)
{
    StringResponser frame;
    if (!frame(reply)) {
        return Refuse(frame.ErrorCode());
    }
    int number = 0;
    if (ReadWhole(frame.text, number) && number < 0) {
        return Refuse(UpsCode(number));
    }
    const std::string& payload = frame.text;
    // Each byte before the first comma as hex without leading zeros: the
    // UPS's own notation of its fault word.
    faultText = "0x";
    for (const char c : payload.substr(0, payload.find(','))) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(static_cast<unsigned char>(c)));
        faultText += hex;
    }
    faults.clear();
    if (payload.size() < 2) {
        return Refuse(RESP_ERR_TOO_LESS_ITEMS);
    }
    const auto byte = [&payload](std::size_t i) { return static_cast<unsigned char>(payload[i]); };
    if (payload.size() < longFrom) {
        struct Short {
            std::size_t byte;
            int bit;
            unsigned int id;
        };
        static constexpr Short kShort[] = {{0, 5, 0},  {0, 4, 17}, {0, 1, 11}, {0, 0, 14},
                                           {1, 2, 16}, {1, 1, 6},  {1, 0, 15}};
        for (const Short& entry : kShort) {
            if (Bit(byte(entry.byte), entry.bit)) {
                faults.push_back(entry.id);
            }
        }
        return Accept();
    }
    // Per byte: the lowest bit used (counting down from bit 6) and the id of
    // bit 6.
    struct Long {
        int lowest;
        unsigned int first;
    };
    static constexpr Long kLong[7] = {{1, 0}, {3, 6}, {1, 10}, {3, 16}, {3, 20}, {3, 24}, {1, 28}};
    for (std::size_t i = 0; i < 7 && i < payload.size(); ++i) {
        unsigned int id = kLong[i].first;
        for (int bit = 6; bit >= kLong[i].lowest; --bit, ++id) {
            if (Bit(byte(i), bit)) {
                faults.push_back(id);
            }
        }
    }
    return Accept();
}

}  // namespace v2e
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
