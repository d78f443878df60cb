/*
 * Turns the raw bytes of v3 replies into numbers, dates, texts and id lists. For the decoders
 * built on QueryResponser, except the text one, the call operator checks length and echo, strips
 * the echo byte and hands the rest to the virtual Parse. The multi-byte Parse bodies check the
 * size again, because Byte and Word index without bounds checks and a decoder may be built to
 * accept any length. Results stay in the decoder's fields until its next reply.
 */
#include "ups/protocol/v3_responser.h"

#include <cstdio>
#include <ctime>

#include "ups/protocol/localdate.h"
#include "utility/wallclock.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v3 {
namespace {

// The cast to unsigned comes before widening: where char is signed, 0xFF would otherwise become
// 0xFFFFFFFF and spoil the higher bytes when Word or LittleEndian combines them.
std::uint32_t Byte(const std::string& part, std::size_t at)
{
    return static_cast<std::uint8_t>(part[at]);
}

// Bytes at and at + 1, least significant first.
std::uint32_t Word(const std::string& part, std::size_t at)
{
    return Byte(part, at) | (Byte(part, at + 1) << 8);
}

// The first byte of a part; an empty part is refused.
bool FirstByte(const std::string& part, std::uint8_t& value)
{
    if (part.empty()) {
        return false;
    }
    value = static_cast<std::uint8_t>(part[0]);
    return true;
}

// The part as one little-endian number; bytes past the fourth cannot add
// to a 32-bit value.
std::uint32_t LittleEndian(const std::string& part)
{
    std::uint32_t value = 0;
    // Stopping at four bytes also keeps the shift at 24 or less; shifting a 32-bit value by 32 is
    // undefined.
    for (std::size_t i = 0; i < part.size() && i < 4; ++i) {
        value |= Byte(part, i) << (8 * i);
    }
    return value;
}

std::string TwoDigits(int number)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d", number);
    return text;
}

}  // namespace

bool QueryResponser::operator()(const std::string& reply)
{
    // Stored before the checks, so a refused reply can still be read from raw.
    raw = reply;
    // The expected length counts the echo byte: 3 means the echo plus a two-byte value.
    if (reply.empty() || (expectedLength != 0 && reply.size() != expectedLength)) {
        return false;
    }
    if (cmdId == 0) {
        return Parse(reply);
    }
    if (static_cast<CMD_ID>(reply[0]) != cmdId) {
        return false;
    }
    return Parse(reply.substr(1));
}

bool IntegerResponser::Parse(const std::string& part)
{
    value = LittleEndian(part);
    return true;
}

bool ThousandResponser::Parse(const std::string& part)
{
    // The product wraps above 4294967; a one-byte percentage such as 75 gives 75000.
    value = LittleEndian(part) * 1000U;
    return true;
}

bool OutputStatusResponser::Parse(const std::string& part)
{
    return FirstByte(part, value);
}

bool PresentStatusResponser::Parse(const std::string& part)
{
    return FirstByte(part, value);
}

bool CapabilityResponser::Parse(const std::string& part)
{
    return FirstByte(part, value);
}

bool FeatureAvailableResponser::Parse(const std::string& part)
{
    return FirstByte(part, value);
}

bool RatingWattVAResponser::Parse(const std::string& part)
{
    if (part.size() < 4) {
        return false;
    }
    watt = Word(part, 0);
    va = Word(part, 2);
    return true;
}

bool InputOutputVoltageResponser::Parse(const std::string& part)
{
    if (part.size() < 4) {
        return false;
    }
    // Bytes E6 00 are 230 V and give 230000.
    input = Word(part, 0) * 1000U;
    output = Word(part, 2) * 1000U;
    return true;
}

bool InputOutputDeciVoltageResponser::Parse(const std::string& part)
{
    if (part.size() < 4) {
        return false;
    }
    input = Word(part, 0) * 100U;
    output = Word(part, 2) * 100U;
    return true;
}

bool CapacityBatteryVoltageResponser::Parse(const std::string& part)
{
    if (part.size() < 3) {
        return false;
    }
    capacity = Byte(part, 0) * 1000U;
    // The word starts at odd offset 1, after the capacity byte: 11 01 is 273 tenths, so 27300 mV.
    batteryVoltage = Word(part, 1) * 100U;
    return true;
}

bool VoltageTransferRangeBoundResponser::Parse(const std::string& part)
{
    if (part.size() < 4) {
        return false;
    }
    lowTransferMinOffset = Byte(part, 3);
    lowTransferMaxOffset = Byte(part, 2);
    highTransferMinOffset = Byte(part, 1);
    highTransferMaxOffset = Byte(part, 0);
    return true;
}

bool BatteryReplaceDateResponser::Parse(const std::string& part)
{
    if (part.size() < 3) {
        return false;
    }
    // Years counted from 2000: the FAT date layout shifted by 20 years.
    const std::int32_t packed = static_cast<std::int32_t>(Word(part, 0)) - 10240;
    // Signed arithmetic matters here: a word below 10240 goes negative, leaves a month of 0 or
    // less and so fails the date check. Bytes B1 58 are 22705; less 10240 that is 12465, giving
    // year 24, month 5, day 17 and text "240517".
    year = packed / 512;
    const std::int32_t rest = packed % 512;
    month = rest / 32;
    day = rest % 32;
    text = TwoDigits(year) + TwoDigits(month) + TwoDigits(day);
    extra = Byte(part, 2);
    // The two-digit year is checked within the century of the local clock.
    const int century = helper::LocalYear(utility::WallClockNow()) / 100 * 100;
    if (!CheckDate(century + year, month, day)) {
        text = "999999";
        year = month = day = 99;
    }
    return true;
}

bool BatteryReplaceDateResponser::CheckDate(int year, int month, int day)
{
    return helper::LocalCalendarKeeps(year, month, day, 0);
}

bool ProtocolIdentifyResponser::Parse(const std::string& part)
{
    return part == "VNUSVN3";
}

// Replaces the base operator, so a refused reply leaves both raw and text from the previous one.
bool StringResponser::operator()(const std::string& reply)
{
    constexpr std::size_t MAX_TEXT = 16;
    if (reply.empty() || reply.size() > MAX_TEXT) {
        return false;
    }
    raw = reply;
    text = reply;
    return true;
}

bool ChangedNoticeResponser::operator()(const std::string& reply)
{
    constexpr std::size_t MAX_ITEMS = 8;
    if (reply.empty() || reply.size() > MAX_ITEMS) {
        return false;
    }
    return Parse(reply);
}

bool ChangedNoticeResponser::Parse(const std::string& part)
{
    // Clearing first keeps a reused decoder from piling up ids; a leading 0 byte is accepted as an
    // empty list.
    items.clear();
    for (const char byte : part) {
        if (byte == 0) {
            break;
        }
        items.push_back(static_cast<std::uint8_t>(byte));
    }
    return true;
}

}  // namespace v3
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
