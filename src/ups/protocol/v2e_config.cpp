/*
 * Turns the text of UPS replies into numbers, lists, flags and outlet properties. Comma-separated
 * replies pass through Frame and QueryConfigResponser, then their fields go through the small
 * readers, for fixed positions under a table of FieldRule values. Flag and outlet replies skip the
 * splitting and are read byte by byte. Members are filled while reading, so a refusal halfway
 * leaves the earlier part stored. For the numbered replies the present mask tells which positions
 * the latest reply filled, because the numbers themselves are not cleared between replies.
 */
#include "ups/protocol/v2e_config.h"

#include <climits>
#include <cstddef>
#include <cstdint>

#include "system/lifelong.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2e {
namespace {

// Each reader answers 0 with out set, or the code of the refusal.
int ReadWhole(const std::string& field, int& out)
{
    IntegerResponser number;
    if (!number.Parse(field)) {
        return number.ErrorCode();
    }
    out = number.value;
    return 0;
}

int ReadThousand(const std::string& field, int& out)
{
    ThousandResponser number;
    if (!number.Parse(field)) {
        return number.ErrorCode();
    }
    out = number.value;
    return 0;
}

// Minutes read as thousandths, kept as whole tenths of a minute in seconds.
int ReadMinute(const std::string& field, int& out)
{
    MinuteResponser number;
    if (!number.Parse(field)) {
        return number.ErrorCode();
    }
    // MinuteResponser hands over its result through its conversion to int, where the two readers
    // above take the value member.
    out = static_cast<int>(number);
    return 0;
}

// A whole number, or "a*b" / "axb" / "aXb" giving a times b with the
// factors; found tells whether the product form was used.
int ReadProduct(const std::string& field, int& out, std::pair<int, int>& factors, bool& found)
{
    // The first mark splits the field: "12*7" gives a = 12, b = 7 and out = 84 with found true,
    // while "84" gives the same out with found false and the factors untouched.
    const std::size_t mark = field.find_first_of("*xX");
    found = mark != std::string::npos;
    if (!found) {
        return ReadWhole(field, out);
    }
    int a = 0;
    int b = 0;
    int code = ReadWhole(field.substr(0, mark), a);
    if (code == 0) {
        code = ReadWhole(field.substr(mark + 1), b);
    }
    if (code != 0) {
        return code;
    }
    // Multiplied in 64 bits, where two ints always fit. 65536*32768 is 2147483648, one more than
    // INT_MAX, and is refused instead of overflowing. The factors are stored only after this
    // check, so a refused product leaves them alone.
    const std::int64_t product = static_cast<std::int64_t>(a) * b;
    if (product > INT_MAX || product < INT_MIN) {
        return RESP_ERR_DATA_OUT_OF_RANGE;
    }
    factors = {a, b};
    out = static_cast<int>(product);
    return 0;
}

void SetBit(std::uint32_t& mask, std::size_t bit)
{
    // Shifting a 32-bit value by 32 or more is undefined, so fields from index 32 on get no
    // presence bit.
    if (bit < 32) {
        mask |= std::uint32_t{1} << bit;
    }
}

// The payload as framed and trimmed, or a refusal code.
int Frame(const std::string& reply, std::string& payload)
{
    StringResponser frame;
    if (!frame(reply)) {
        return frame.ErrorCode();
    }
    payload = frame.text;
    return 0;
}

// When the payload is a whole number below 0, the UPS's code (minus it);
// else 0.
int UpsError(const std::string& payload)
{
    int number = 0;
    if (ReadWhole(payload, number) != 0 || number >= 0) {
        return 0;
    }
    // INT_MIN has no positive counterpart in int, so negating it would overflow; it gets a code of
    // its own.
    return number == INT_MIN ? RESP_ERR_DATA_OUT_OF_RANGE : -number;
}

// Decodes the fields of a fixed-position reply by rules (fields beyond
// them by later). bitFirst sets a field's bit before reading it. A product
// field calls product(i, factors) to keep its factors and bits. Answers 0
// or the code of the first refused field.
template <typename Product>
int DecodeFixed(const std::vector<std::string>& fields, const FieldRule* rules, std::size_t count,
                FieldRule later, bool bitFirst, int* numbers, std::uint32_t& present, Product product)
{
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string& field = fields[i];
        // An empty field keeps its position but sets no bit and leaves numbers[i] as it was,
        // perhaps with the value of an earlier reply. Readers of numbers therefore have to look at
        // present first.
        if (field.empty()) {
            continue;
        }
        // Positions past the table share one rule, so a reply longer than the table still decodes.
        // Ignore passes over a field without a trace, Skip sets its bit without reading it, and
        // Checked reads it and sets its bit but drops the value.
        const FieldRule rule = i < count ? rules[i] : later;
        if (rule == FieldRule::Ignore) {
            continue;
        }
        // With bitFirst a field that is then refused still counts as present; without it the bit
        // is set only after a successful read.
        if (bitFirst) {
            SetBit(present, i);
        }
        int value = 0;
        int code = 0;
        switch (rule) {
        case FieldRule::Whole:
        case FieldRule::Checked:
            code = ReadWhole(field, value);
            break;
        case FieldRule::Thousand:
            code = ReadThousand(field, value);
            break;
        case FieldRule::Minute:
            code = ReadMinute(field, value);
            break;
        case FieldRule::Product: {
            std::pair<int, int> factors{0, 0};
            bool found = false;
            code = ReadProduct(field, value, factors, found);
            // The callback runs only for the "a*b" form; a plain number in a product field is
            // stored like any whole number.
            if (code == 0 && found) {
                product(i, factors);
            }
            break;
        }
        case FieldRule::Skip:
        case FieldRule::Ignore:
            break;
        }
        // Stops at the first refused field: the numbers and bits of the fields before it stay, and
        // the fields after it are not looked at.
        if (code != 0) {
            return code;
        }
        SetBit(present, i);
        // Checked and Skip store nothing, so numbers needs room only up to the last position whose
        // rule stores a value. A rule for later fields that stores would write at their index too,
        // with no limit here.
        if (rule != FieldRule::Checked && rule != FieldRule::Skip) {
            numbers[i] = value;
        }
    }
    return 0;
}

// For tables whose factors nobody keeps: a product field would still store its product in numbers,
// and the factors are dropped.
const auto kNoProduct = [](std::size_t, const std::pair<int, int>&) {};

}  // namespace

// Bits are only added to present, so the caller has to start it at 0 for each reply. minFields
// counts empty fields as well: "1,,," has four fields but sets only bit 0.
int DecodeFixedReply(const std::string& reply, std::size_t minFields, const FieldRule* rules, std::size_t count,
                     FieldRule later, int* numbers, std::uint32_t& present)
{
    QueryConfigResponser split;
    if (!split(reply)) {
        return split.ErrorCode();
    }
    if (split.fields.size() < minFields) {
        return RESP_ERR_TOO_LESS_ITEMS;
    }
    return DecodeFixed(split.fields, rules, count, later, false, numbers, present, kNoProduct);
}

// ---- splitter ----

bool QueryConfigResponser::operator()(const std::string& reply)
{
    std::string payload;
    const int framing = Frame(reply, payload);
    if (framing != 0) {
        return Refuse(framing);
    }
    // Cleared only once the frame is accepted, so after a framing refusal the fields of the
    // previous reply are still here.
    fields.clear();
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = payload.find(',', start);
        // Empty fields are kept to hold the positions: "12,,5" gives "12", "" and "5", a trailing
        // comma gives a last empty field, and an empty payload gives one empty field. The list
        // therefore has at least one entry after the loop.
        if (comma == std::string::npos) {
            fields.push_back(payload.substr(start));
            break;
        }
        fields.push_back(payload.substr(start, comma - start));
        start = comma + 1;
    }
    // Only a lone negative number is an error code: "-5" is refused with code 5, while "-5,3" is
    // data and keeps its negative first field.
    if (fields.size() == 1) {
        const int code = UpsError(fields.front());
        if (code != 0) {
            return Refuse(code);
        }
    }
    return Accept();
}

// ---- fixed-position replies ----

bool SourceResponser::operator()(const std::string& reply)
{
    // Only the fields of this reply count as present, also when the
    // decoder already took a refused one (a retried request).
    present = 0;
    QueryConfigResponser split;
    if (!split(reply)) {
        return Refuse(split.ErrorCode());
    }
    if (split.fields.size() < 4) {
        present = 0;
        return Refuse(RESP_ERR_TOO_LESS_ITEMS);
    }
    static const FieldRule rules[] = {FieldRule::Whole, FieldRule::Whole, FieldRule::Whole, FieldRule::Whole, FieldRule::Whole};
    // Fields after the fifth must still be whole numbers or empty, or the reply is refused; they
    // set their bits but are not stored.
    const int code = DecodeFixed(split.fields, rules, 5, FieldRule::Checked, false, numbers.data(),
                                 present, kNoProduct);
    return code != 0 ? Refuse(code) : Accept();
}

// Five fields are enough, though eight are decoded. With the shorter reply numbers[5] to
// numbers[7] keep what they held and bits 5 to 7 stay clear. Anything after the eighth field is
// ignored, without even a bit.
bool PowerResponser::operator()(const std::string& reply)
{
    present = 0;
    QueryConfigResponser split;
    if (!split(reply)) {
        return Refuse(split.ErrorCode());
    }
    if (split.fields.size() < 5) {
        present = 0;
        return Refuse(RESP_ERR_TOO_LESS_ITEMS);
    }
    static const FieldRule rules[] = {FieldRule::Whole,    FieldRule::Whole,    FieldRule::Whole,
                                 FieldRule::Thousand, FieldRule::Thousand, FieldRule::Thousand,
                                 FieldRule::Thousand, FieldRule::Thousand};
    const int code = DecodeFixed(split.fields, rules, 8, FieldRule::Ignore, false, numbers.data(),
                                 present, kNoProduct);
    return code != 0 ? Refuse(code) : Accept();
}

bool RattingBatteryResponser::operator()(const std::string& reply)
{
    present = 0;
    QueryConfigResponser split;
    if (!split(reply)) {
        return Refuse(split.ErrorCode());
    }
    if (split.fields.size() < 3) {
        present = 0;
        return Refuse(RESP_ERR_TOO_LESS_ITEMS);
    }
    static const FieldRule rules[] = {FieldRule::Thousand, FieldRule::Product, FieldRule::Thousand,
                                 FieldRule::Product,  FieldRule::Minute,  FieldRule::Minute,
                                 FieldRule::Thousand, FieldRule::Product, FieldRule::Thousand};
    // Keeps the factors beside the product and marks them with bits above those of the nine table
    // fields. "6*2" in field 1 stores 12 in numbers[1] and {6, 2} in firstProduct, and sets bits
    // 1, 9 and 10.
    const auto keep = [this](std::size_t field, const std::pair<int, int>& factors) {
        if (field == 1) {
            firstProduct = factors;
            present |= (1u << 9) | (1u << 10);
        } else {
            secondProduct = factors;
            present |= (1u << 11) | (1u << 12);
        }
    };
    const int code =
        DecodeFixed(split.fields, rules, 9, FieldRule::Skip, false, numbers.data(), present, keep);
    return code != 0 ? Refuse(code) : Accept();
}

// There is no minimum number of fields, as the splitter gives at least one. Bits are set before
// reading, so after a refusal present includes the refused field; fields after the second set
// their bits unread.
bool ConfiguredBatteryResponser::operator()(const std::string& reply)
{
    present = 0;
    QueryConfigResponser split;
    if (!split(reply)) {
        return Refuse(split.ErrorCode());
    }
    static const FieldRule rules[] = {FieldRule::Whole, FieldRule::Minute};
    const int code = DecodeFixed(split.fields, rules, 2, FieldRule::Skip, true, numbers.data(), present,
                                 kNoProduct);
    return code != 0 ? Refuse(code) : Accept();
}

// Both fields may be missing or empty; present then tells which arrived. Fields after the second
// are checked as whole numbers but not stored.
bool ConfiguredFrequencyResponser::operator()(const std::string& reply)
{
    present = 0;
    QueryConfigResponser split;
    if (!split(reply)) {
        return Refuse(split.ErrorCode());
    }
    static const FieldRule rules[] = {FieldRule::Whole, FieldRule::Whole};
    const int code = DecodeFixed(split.fields, rules, 2, FieldRule::Checked, false, numbers.data(),
                                 present, kNoProduct);
    return code != 0 ? Refuse(code) : Accept();
}

bool ConfiguredTestPeriodRequesterResponser::operator()(const std::string& reply)
{
    present = 0;
    QueryConfigResponser split;
    if (!split(reply)) {
        return Refuse(split.ErrorCode());
    }
    for (std::size_t i = 0; i < split.fields.size(); ++i) {
        const std::string& field = split.fields[i];
        if (field.empty()) {
            continue;
        }
        // Set before the field is read, so a refused field still counts as present, and fields
        // after the second leave nothing but their bit.
        SetBit(present, i);
        int value = 0;
        if (i == 0) {
            const int code = ReadMinute(field, value);
            if (code != 0) {
                return Refuse(code);
            }
            period = value;
        } else if (i == 1) {
            const int code = ReadWhole(field, value);
            if (code != 0) {
                return Refuse(code);
            }
            unit = value;
            // This relies on field 0 having been read first, as period is rescaled in place. A
            // period field of 7 is first read as seven minutes, 420 s; for units 3 to 5 it becomes
            // 420 * 1440 = 604800 s, seven days.
            if (unit >= 3 && unit <= 5) {
                // The period counts days: minutes of a day.
                if (period > INT_MAX / 1440 || period < INT_MIN / 1440) {
                    // The bound is checked by division before multiplying, since the product
                    // itself could overflow: 1491308 is the largest period that passes. On this
                    // refusal unit is already the new one and period is still unscaled.
                    return Refuse(RESP_ERR_DATA_OUT_OF_RANGE);
                }
                period *= 1440;
            }
        }
    }
    return Accept();
}

// ---- lists and single values ----

bool BaudRatesResponser::operator()(const std::string& reply)
{
    // Cleared before the reply is split, so after a refusal the list holds only the rates read
    // ahead of the refused field, or none, but no rates of an earlier reply.
    rates.clear();
    QueryConfigResponser split;
    if (!split(reply)) {
        return Refuse(split.ErrorCode());
    }
    for (const std::string& field : split.fields) {
        int value = 0;
        const int code = ReadWhole(field, value);
        if (code != 0) {
            return Refuse(code);
        }
        rates.push_back(value);
    }
    return Accept();
}

bool StatusUpdateTimeResponser::operator()(const std::string& reply)
{
    QueryConfigResponser split;
    if (!split(reply)) {
        return Refuse(split.ErrorCode());
    }
    for (const std::string& field : split.fields) {
        int value = 0;
        const int code = ReadWhole(field, value);
        if (code != 0) {
            return Refuse(code);
        }
        // Each field overwrites the one before, so the last one counts: "5,10" leaves 10.
        updateTime = value;
    }
    return Accept();
}

// Accepts 0 to 600. A refused number is negated into the code, so -5 gives code 5 and 601 gives
// -601.
bool TurnOnDelayResponser::Parse(const std::string& payload)
{
    if (!IntegerResponser::Parse(payload)) {
        return false;
    }
    if (value >= 0 && value <= 600) {
        return true;
    }
    // -v for every value but the one whose negation is no int.
    return Refuse(value == INT_MIN ? RESP_ERR_DATA_OUT_OF_RANGE : -value);
}

// Accepts 0 to 2; a negative number is the UPS's error code, so -3 is refused with code 3.
bool VoltageSensitivityResponser::Parse(const std::string& payload)
{
    if (!IntegerResponser::Parse(payload)) {
        return false;
    }
    if (value < 0) {
        return Refuse(value == INT_MIN ? RESP_ERR_DATA_OUT_OF_RANGE : -value);
    }
    // Above 2: no value of this setting, yet no code either.
    return value <= 2;
}

// Above 300 the answer is false without a call to Refuse, so this check adds no code of its own.
bool BatteryToLineDelayResponser::Parse(const std::string& payload)
{
    if (!PositiveIntegerResponser::Parse(payload)) {
        return false;
    }
    return value <= 300;
}

bool EnableResponser::operator()(const std::string& reply)
{
    // Any refusal keeps this decoder valid with code 0: the exchange fails
    // without a code.
    PositiveIntegerResponser number;
    // The code of the local decoder is deliberately not copied, and enabled keeps its earlier
    // value on a refusal.
    if (!number(reply) || number.value > 1) {
        return false;
    }
    enabled = number.value == 1;
    return true;
}

// Keeps the raw reply without checking its frame, and accepts whatever arrives.
bool SimpleResponser::operator()(const std::string& text)
{
    reply = text;
    return Accept();
}

// ---- setting flags ----

namespace {

bool Bit(unsigned char byte, int bit)
{
    return (byte >> bit) & 1u;
}

}  // namespace

// Reads up to five bytes, each with bit 7 as its mark and flags in the bits below. The flags land
// in flags[0] to flags[27], and flagAvailable tells which of them the UPS offers.
bool FlagResponser::operator()(const std::string& reply)
{
    // Unless availability builds up over several replies, it starts again from nothing, even if
    // this reply is then refused. The assign keeps the size, which the writes up to index 27 below
    // need.
    if (!availabilityBuilds) {
        flagAvailable.assign(flagAvailable.size(), false);
    }
    std::string payload;
    const int framing = Frame(reply, payload);
    if (framing != 0) {
        return Refuse(framing);
    }
    // Has to come before the bytes are read: the characters of a text such as "-5" have bit 7
    // clear, so the loop would report an irregular flag byte instead of code 5.
    const int upsCode = UpsError(payload);
    if (upsCode != 0) {
        return Refuse(upsCode);
    }
    // The bytes are taken from the reply as sent, right after "#"; the
    // frame holds at least as many as the trimmed payload.
    const std::size_t count = payload.size() < 5 ? payload.size() : 5;
    // A shorter payload leaves the flags of its missing bytes as they were, so flagAvailable
    // decides whether a flag means anything. Flags of bytes ahead of a refused one are already
    // stored.
    for (std::size_t j = 0; j < count; ++j) {
        const unsigned char byte = static_cast<unsigned char>(reply[1 + j]);
        const bool marked = Bit(byte, 7);
        if (!marked && byte != 0) {
            return Refuse(RESP_ERR_FLAG_BYTE_IRREGULAR);
        }
        switch (j) {
        case 0:
            // The flag order does not follow the bit order. 0xA4 has bits 7, 5 and 2 set, so
            // flags[0] and flags[1] are true, flags[2] to flags[5] are false, and all six are
            // available.
            flags[0] = Bit(byte, 5);
            flags[1] = Bit(byte, 2);
            flags[2] = Bit(byte, 6);
            flags[3] = Bit(byte, 4);
            flags[4] = Bit(byte, 3);
            flags[5] = Bit(byte, 1);
            if (marked) {
                for (std::size_t k = 0; k <= 5; ++k) {
                    flagAvailable[k] = true;
                }
            }
            break;
        case 1:
            // With 0xC8 (bits 7, 6 and 3) flags[6] and flags[9] are true. Without
            // secondByteMarksAll, items 6 to 9 are then available and item 10 is not, as its bit
            // is clear.
            flags[6] = Bit(byte, 6);
            flags[7] = Bit(byte, 5);
            flags[8] = Bit(byte, 4);
            flags[9] = Bit(byte, 3);
            flags[10] = Bit(byte, 2);
            if (marked) {
                flagAvailable[6] = flagAvailable[7] = flagAvailable[8] = true;
                // The last two items are there when marked, or (in v2e)
                // only when set.
                flagAvailable[9] = secondByteMarksAll || flags[9];
                flagAvailable[10] = secondByteMarksAll || flags[10];
            }
            break;
        case 2:
            // A regular byte is either marked or 0x00, which reads as false.
            flags[11] = Bit(byte, 6);
            flags[12] = Bit(byte, 5);
            flags[13] = Bit(byte, 4);
            if (marked) {
                flagAvailable[11] = flagAvailable[12] = flagAvailable[13] = true;
            }
            break;
        case 3:
            // All seven lower bits are in use here, with bit 0 first and bit 6 last: 0x81 sets
            // only flags[14] but makes items 14 to 20 available.
            flags[14] = Bit(byte, 0);
            flags[15] = Bit(byte, 5);
            flags[16] = Bit(byte, 4);
            flags[17] = Bit(byte, 3);
            flags[18] = Bit(byte, 2);
            flags[19] = Bit(byte, 1);
            flags[20] = Bit(byte, 6);
            if (marked) {
                for (std::size_t k = 14; k <= 20; ++k) {
                    flagAvailable[k] = true;
                }
            }
            break;
        default:
            // Reached only for the fifth byte, as count is at most 5. The bits run downwards, so
            // bit b is flags[27 - b].
            flags[21] = Bit(byte, 6);
            flags[22] = Bit(byte, 5);
            flags[23] = Bit(byte, 4);
            flags[24] = Bit(byte, 3);
            flags[25] = Bit(byte, 2);
            flags[26] = Bit(byte, 1);
            flags[27] = Bit(byte, 0);
            if (marked) {
                for (std::size_t k = 21; k <= 27; ++k) {
                    flagAvailable[k] = true;
                }
            }
            break;
        }
    }
    return Accept();
}

// ---- outlet properties ----

namespace {
// Never destroyed: proxy threads may still decode replies while the process
// exits.
const system::Lifelong<OutletPropertyResponser::OutletPropertyImp> g_nullOutletProperty;
}  // namespace

// Has to stay below g_nullOutletProperty: objects of one source file are initialised in the order
// of their definitions, and this reference is bound to that one.
const OutletPropertyResponser::OutletPropertyImp& OutletPropertyResponser::OutletPropertyImp::NULL_OUTLET =
    *g_nullOutletProperty;

// Stores the bits before judging the byte, so a refused one leaves its traces. 0x81 is an
// available, switchable outlet, 0x00 a valid entry that is not available, and 0x01 is refused
// because bits are set without the mark in bit 7.
bool OutletPropertyResponser::OutletPropertyImp::Update(unsigned char byte)
{
    valid = true;
    switchable = Bit(byte, 0);
    criticalLoaded = Bit(byte, 1);
    available = Bit(byte, 7);
    return available || byte == 0;
}

bool OutletPropertyResponser::operator()(const std::string& reply)
{
    std::string payload;
    const int framing = Frame(reply, payload);
    if (framing != 0) {
        return Refuse(framing);
    }
    const int upsCode = UpsError(payload);
    if (upsCode != 0) {
        return Refuse(upsCode);
    }
    if (payload.empty()) {
        return Refuse(RESP_ERR_NO_FLAG_BYTE);
    }
    // The list grows but never shrinks; entries past the payload are reset below instead of
    // removed.
    if (properties.size() < payload.size()) {
        properties.resize(payload.size());
    }
    for (std::size_t j = 0; j < payload.size(); ++j) {
        if (!properties[j].Update(static_cast<unsigned char>(payload[j]))) {
            // Leaves at once: entries before this byte are updated, those after it keep their
            // earlier state, and the reset of leftover entries does not run.
            return Refuse(RESP_ERR_FLAG_BYTE_IRREGULAR);
        }
    }
    // Outlets left from an earlier, longer reply are gone.
    for (std::size_t j = payload.size(); j < properties.size(); ++j) {
        properties[j] = OutletPropertyImp::NULL_OUTLET;
    }
    return Accept();
}

// ---- auto-restart setup ----

bool SetupAutoRestartResponser::operator()(const std::string& reply)
{
    // Two decoders for the two signs in which a UPS may write its code; positiveCodes picks the
    // one that reads this reply. The casts give both branches the common base type that the
    // reference needs.
    NegativeErrorCodeResponser negative;
    PositiveErrorCodeResponser positive;
    Responser& inner = positiveCodes ? static_cast<Responser&>(positive)
                                     : static_cast<Responser&>(negative);
    if (!inner(reply)) {
        return Refuse(inner.ErrorCode());
    }
    // Accepted; the UPS's code, if any, makes the setup fail with it.
    valid = true;
    // True is returned even when this code is not 0, so callers have to check the code as well as
    // the result.
    errorCode = inner.ErrorCode();
    return true;
}

}  // namespace v2e
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
