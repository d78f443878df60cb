#pragma once
// The decoding of BasicStatusResponser, included by the one source file of
// each dialect that instantiates it with its items.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "ups/protocol/v2e_statusrecord.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2e {
namespace statusrecord {

// A byte of a flag-byte run: bit 7 set, or 0x00.
inline bool IsFlagByte(unsigned char byte)
{
    return (byte & 0x80U) != 0 || byte == 0;
}

// The flag bytes that follow the first tag in reply, up to the first byte
// that is not a flag byte. found tells whether the tag is there at all.
inline std::string FlagRun(const std::string& reply, char tag, bool& found)
{
    const std::size_t at = reply.find(tag);
    found = at != std::string::npos;
    if (!found) {
        return std::string();
    }
    std::size_t end = at + 1;
    while (end < reply.size() && IsFlagByte(static_cast<unsigned char>(reply[end]))) {
        ++end;
    }
    return reply.substr(at + 1, end - at - 1);
}

// The leading decimal digits of text as a number; 0 when there are none.
// False when the number does not fit 32 bits unsigned.
inline bool LeadingDigits(const std::string& text, std::uint64_t& value)
{
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            break;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > UINT32_MAX) {
            return false;
        }
    }
    return true;
}

// The change code of item n.m, n * 1000 + m; false when it does not fit 32
// bits unsigned.
inline bool ChangeCode(const std::string& number, unsigned int& code)
{
    const std::size_t point = number.find('.');
    std::uint64_t n = 0;
    std::uint64_t m = 0;
    if (!LeadingDigits(number.substr(0, point), n)) {
        return false;
    }
    if (point != std::string::npos && !LeadingDigits(number.substr(point + 1), m)) {
        return false;
    }
    const std::uint64_t key = n * 1000 + m;
    if (key > UINT32_MAX) {
        return false;
    }
    code = static_cast<unsigned int>(key);
    return true;
}

// The measurement tags both dialects share: item i is tagged
// MEASUREMENT_LETTERS[i]; items 10 and 11 (R and C) carry minutes.
constexpr char MEASUREMENT_LETTERS[] = "IOYLBVTFHGRCQN";
constexpr std::size_t MEASUREMENT_COUNT = sizeof MEASUREMENT_LETTERS - 1;

inline int StatusValues::*MeasurementField(std::size_t item)
{
    static int StatusValues::*const FIELDS[MEASUREMENT_COUNT] = {
        &StatusValues::inputVoltage,    &StatusValues::outputVoltage,   &StatusValues::bypassVoltage,
        &StatusValues::load,            &StatusValues::capacity,        &StatusValues::batteryVoltage,
        &StatusValues::temperature,     &StatusValues::inputFrequency,  &StatusValues::outputFrequency,
        &StatusValues::bypassFrequency, &StatusValues::runtime,         &StatusValues::auxTime,
        &StatusValues::outputCurrent,   &StatusValues::bypassCurrent,
    };
    return FIELDS[item];
}

// The tag of letter: a shared measurement, one of the dialect's own tags, or
// none (false).
template <class Items>
bool FindTag(char letter, StatusTag<Items>& tag)
{
    for (std::size_t item = 0; item < MEASUREMENT_COUNT; ++item) {
        if (MEASUREMENT_LETTERS[item] == letter) {
            const bool minutes = item == 10 || item == 11;
            tag = {letter, static_cast<unsigned int>(item), minutes ? TagKind::MINUTES : TagKind::VALUE,
                   MeasurementField(item)};
            return true;
        }
    }
    for (std::size_t i = 0; i < Items::TAG_COUNT; ++i) {
        if (Items::TAGS[i].tag == letter) {
            tag = Items::TAGS[i];
            return true;
        }
    }
    return false;
}

}  // namespace statusrecord

template <class Items>
void BasicStatusResponser<Items>::Store(const StatusTag<Items>& tag, const std::string& number, bool marks[])
{
    const std::pair<int, bool> scaled = helper::TurnToNumber(number, hex, 1000);
    if (!scaled.second) {
        return;
    }
    switch (tag.kind) {
    case TagKind::VALUE:
        this->*tag.field = scaled.first;
        break;
    case TagKind::MINUTES:
        // Thousandths of a minute to whole seconds; the product is formed
        // in 64 bits, so large minute counts cannot overflow, and the
        // result (at most 6/100 of an int) always fits.
        this->*tag.field = static_cast<int>(static_cast<std::int64_t>(scaled.first) * 60 / 1000);
        break;
    case TagKind::CHANGE: {
        unsigned int code = 0;
        if (scaled.first == 0 || !statusrecord::ChangeCode(number, code)) {
            return;
        }
        changedItems.insert(code);
        break;
    }
    }
    marks[tag.item] = true;
}

template <class Items>
bool BasicStatusResponser<Items>::operator()(const std::string& reply)
{
    if (reply.empty()) {
        return Refuse(RESP_ERR_EMPTY);
    }
    if (reply.size() < 3 || reply.front() != '#' || reply.back() != '\r') {
        return Refuse(RESP_ERR_FORMAT_ESSENTIAL);
    }
    bool marks[Items::ITEM_COUNT] = {};

    const std::string numberChars = hex ? ".0123456789abcdef" : ".0123456789";
    std::size_t at = reply.find_first_not_of(numberChars, 1);
    while (at != std::string::npos) {
        const char letter = reply[at];
        const std::size_t begin = at + 1;
        const std::size_t end = reply.find_first_not_of(numberChars, begin);
        const std::size_t length = (end == std::string::npos ? reply.size() : end) - begin;
        StatusTag<Items> tag{};
        if (length > 0 && statusrecord::FindTag(letter, tag)) {
            Store(tag, reply.substr(begin, length), marks);
        }
        at = end;
    }

    bool found = false;
    const std::string conditionBytes = statusrecord::FlagRun(reply, 'S', found);
    if (found) {
        if (conditionBytes.empty()) {
            return Refuse(RESP_ERR_NO_FLAG_BYTE);
        }
        if (!condition.Parse(conditionBytes)) {
            return Refuse(condition.ErrorCode());
        }
    }
    const std::string outletBytes = statusrecord::FlagRun(reply, 'W', found);
    if (found) {
        if (outletBytes.empty()) {
            return Refuse(RESP_ERR_NO_FLAG_BYTE);
        }
        if (!outlets.Parse(outletBytes)) {
            return Refuse(outlets.ErrorCode());
        }
        marks[Items::ITEM_OUTLETS] = true;
    }

    bool any = condition.Valid();
    for (bool mark : marks) {
        any = any || mark;
    }
    if (!any) {
        return Refuse(RESP_ERR_NO_AVAILABLE_ITEM);
    }
    for (unsigned int item = 0; item < Items::ITEM_COUNT; ++item) {
        available[item] = marks[item];
    }
    return Accept();
}

template <class Items>
bool BasicStatusResponser<Items>::Available(AvaliableItem item) const
{
    if (item >= Items::ITEM_COUNT) {
        return false;
    }
    if (item >= Items::ITEM_CONDITION_FIRST && item <= Items::ITEM_CONDITION_LAST) {
        return condition.Available(item);
    }
    return available[item];
}

}  // namespace v2e
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
