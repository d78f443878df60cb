#include "ups/protocol/v2e_status.h"

#include <climits>
#include <cstdint>
#include <sstream>

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2e {

namespace {

bool Bit(unsigned char byte, int bit)
{
    return ((byte >> bit) & 1U) != 0;
}

// A byte of a flag-byte run: bit 7 set, or 0x00.
bool IsFlagByte(unsigned char byte)
{
    return (byte & 0x80U) != 0 || byte == 0;
}

void Mark(bool marks[], unsigned int first, unsigned int last)
{
    for (unsigned int item = first; item <= last; ++item) {
        marks[item] = true;
    }
}

// The flag bytes that follow the first tag in reply, up to the first byte
// that is not a flag byte. found tells whether the tag is there at all.
std::string FlagRun(const std::string& reply, char tag, bool& found)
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
bool LeadingDigits(const std::string& text, std::uint64_t& value)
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

}  // namespace

// ---- ConditionResponser ----

bool ConditionResponser::operator()(const std::string& reply)
{
    StringResponser frame;
    if (!frame(reply)) {
        return Refuse(frame.ErrorCode());
    }
    return Parse(frame.text);
}

bool ConditionResponser::Parse(const std::string& bytes)
{
    if (bytes.empty()) {
        return Refuse(RESP_ERR_NO_FLAG_BYTE);
    }
    bool marks[51] = {};

    const auto b1 = static_cast<unsigned char>(bytes[0]);
    powerFailure = Bit(b1, 6);
    batteryLow = Bit(b1, 5);
    alarmBeeping = Bit(b1, 4);
    testInProgress = Bit(b1, 3);
    shutdownPending = Bit(b1, 2);
    restorePending = Bit(b1, 1);
    upsFault = Bit(b1, 0);
    if (Bit(b1, 7)) {
        Mark(marks, 16, 22);
    } else if (b1 != 0) {
        return Refuse(RESP_ERR_FLAG_BYTE_IRREGULAR);
    }

    // The beeper flag stays available while it was; from the second
    // consecutive parse that shows the beeper on utility power without a
    // test it is hidden.
    if (available[18]) {
        marks[18] = true;
    }
    if (alarmBeeping && !powerFailure && !testInProgress) {
        ++beepCount;
        if (beepCount >= 2) {
            marks[18] = false;
        }
    } else {
        beepCount = 0;
    }

    if (bytes.size() >= 2) {
        const auto b = static_cast<unsigned char>(bytes[1]);
        flag2_4 = Bit(b, 4);
        flag2_3 = Bit(b, 3);
        flag2_2 = Bit(b, 2);
        flag2_1 = Bit(b, 1);
        flag2_0 = Bit(b, 0);
        if (Bit(b, 7)) {
            avrLevel = (b >> 5) & 0x3;
            Mark(marks, 23, 28);
        } else if (b != 0) {
            return Refuse(RESP_ERR_FLAG_BYTE_IRREGULAR);
        }
    }
    if (bytes.size() >= 3) {
        const auto b = static_cast<unsigned char>(bytes[2]);
        if (!IsFlagByte(b)) {
            return Refuse(RESP_ERR_FLAG_BYTE_IRREGULAR);
        }
        fullyCharged = Bit(b, 6);
        restoreThresholdPending = Bit(b, 5);
        charging = Bit(b, 4);
        discharging = Bit(b, 3);
        capacityWarning = Bit(b, 2);
        flag3_1 = Bit(b, 1);
        batteryMissing = Bit(b, 0);
        if (Bit(b, 7)) {
            Mark(marks, 29, 35);
        }
    }
    if (bytes.size() >= 4) {
        const auto b = static_cast<unsigned char>(bytes[3]);
        if (!IsFlagByte(b)) {
            return Refuse(RESP_ERR_FLAG_BYTE_IRREGULAR);
        }
        flag4_6 = Bit(b, 6);
        flag4_5 = Bit(b, 5);
        flag4_4 = Bit(b, 4);
        flag4_3 = Bit(b, 3);
        overload = Bit(b, 2);
        flag4_1 = Bit(b, 1);
        flag4_0 = Bit(b, 0);
        if (Bit(b, 7)) {
            Mark(marks, 36, 42);
        }
    }
    if (bytes.size() >= 5) {
        const auto b = static_cast<unsigned char>(bytes[4]);
        if (!IsFlagByte(b)) {
            return Refuse(RESP_ERR_FLAG_BYTE_IRREGULAR);
        }
        outputOff = Bit(b, 6);
        runtimeLimitExpired = Bit(b, 5);
        alarmMuted = Bit(b, 4);
        flag5_3 = Bit(b, 3);
        flag5_2 = Bit(b, 2);
        flag5_1 = Bit(b, 1);
        if (Bit(b, 7)) {
            Mark(marks, 43, 48);
        }
    }

    for (unsigned int item = 0; item < 51; ++item) {
        available[item] = marks[item];
    }
    return Accept();
}

bool ConditionResponser::Available(unsigned int item) const
{
    return item <= 50 && available[item];
}

bool ConditionResponser::Valid() const
{
    for (bool mark : available) {
        if (mark) {
            return true;
        }
    }
    return false;
}

// ---- OutletStateResponser ----

const OutletStateResponser::OutletStateImp OutletStateResponser::OutletStateImp::NULL_OUTLET;

bool OutletStateResponser::OutletStateImp::Update(unsigned char byte)
{
    scheduleTurnOff = Bit(byte, 4);
    scheduleTurnOn = Bit(byte, 3);
    automaticTurnOff = Bit(byte, 2);
    automaticTurnOn = Bit(byte, 1);
    state = Bit(byte, 0);
    available = Bit(byte, 7);
    valid = true;
    return IsFlagByte(byte);
}

bool OutletStateResponser::operator()(const std::string& reply)
{
    StringResponser frame;
    if (!frame(reply)) {
        return Refuse(frame.ErrorCode());
    }
    return Parse(frame.text);
}

bool OutletStateResponser::Parse(const std::string& bytes)
{
    if (bytes.empty()) {
        return Refuse(RESP_ERR_NO_FLAG_BYTE);
    }
    if (outlets.size() < bytes.size()) {
        outlets.resize(bytes.size());
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        outlets[i].Update(static_cast<unsigned char>(bytes[i]));
    }
    for (std::size_t i = bytes.size(); i < outlets.size(); ++i) {
        outlets[i] = OutletStateImp::NULL_OUTLET;
    }
    return Accept();
}

const OutletState& OutletStateResponser::Outlet(int n) const
{
    if (n < 1 || static_cast<std::size_t>(n) > outlets.size()) {
        return OutletStateImp::NULL_OUTLET;
    }
    return outlets[static_cast<std::size_t>(n) - 1];
}

// ---- StatusResponser ----

void StatusResponser::Store(char tag, const std::string& number, bool marks[])
{
    const std::pair<int, bool> scaled = helper::TurnToNumber(number, hex, 1000);
    if (!scaled.second) {
        return;
    }
    const int value = scaled.first;
    int* field = nullptr;
    unsigned int item = 0;
    switch (tag) {
    case 'I': field = &inputVoltage; item = ITEM_INPUT_VOLTAGE; break;
    case 'O': field = &outputVoltage; item = ITEM_OUTPUT_VOLTAGE; break;
    case 'Y': field = &bypassVoltage; item = ITEM_BYPASS_VOLTAGE; break;
    case 'L': field = &load; item = ITEM_LOAD; break;
    case 'B': field = &capacity; item = ITEM_CAPACITY; break;
    case 'V': field = &batteryVoltage; item = ITEM_BATTERY_VOLTAGE; break;
    case 'T': field = &temperature; item = ITEM_TEMPERATURE; break;
    case 'F': field = &inputFrequency; item = ITEM_INPUT_FREQUENCY; break;
    case 'H': field = &outputFrequency; item = ITEM_OUTPUT_FREQUENCY; break;
    case 'G': field = &bypassFrequency; item = ITEM_BYPASS_FREQUENCY; break;
    case 'Q': field = &outputCurrent; item = ITEM_OUTPUT_CURRENT; break;
    case 'N': field = &bypassCurrent; item = ITEM_BYPASS_CURRENT; break;
    case 'J': field = &valueJ; item = ITEM_VALUE_J; break;
    case 'E': field = &valueE; item = ITEM_VALUE_E; break;
    case 'R':
    case 'C': {
        // Thousandths of a minute to whole seconds; the product is formed
        // in 64 bits, so large minute counts cannot overflow, and the
        // result (at most 6/100 of an int) always fits.
        const std::int64_t seconds = static_cast<std::int64_t>(value) * 60 / 1000;
        if (tag == 'R') {
            runtime = static_cast<int>(seconds);
            marks[ITEM_RUNTIME] = true;
        } else {
            auxTime = static_cast<int>(seconds);
            marks[ITEM_AUX_TIME] = true;
        }
        return;
    }
    case 'P': {
        if (value == 0) {
            return;
        }
        // The key of item n.m is n * 1000 + m; a key that does not fit 32
        // bits unsigned skips the tag.
        const std::size_t point = number.find('.');
        std::uint64_t n = 0;
        std::uint64_t m = 0;
        if (!LeadingDigits(number.substr(0, point), n)) {
            return;
        }
        if (point != std::string::npos && !LeadingDigits(number.substr(point + 1), m)) {
            return;
        }
        const std::uint64_t key = n * 1000 + m;
        if (key > UINT32_MAX) {
            return;
        }
        changedItems.insert(static_cast<unsigned int>(key));
        marks[ITEM_CHANGED_ITEMS] = true;
        return;
    }
    default:
        return;
    }
    *field = value;
    marks[item] = true;
}

bool StatusResponser::operator()(const std::string& reply)
{
    if (reply.empty()) {
        return Refuse(RESP_ERR_EMPTY);
    }
    if (reply.size() < 3 || reply.front() != '#' || reply.back() != '\r') {
        return Refuse(RESP_ERR_FORMAT_ESSENTIAL);
    }
    bool marks[ITEM_COUNT] = {};

    const std::string numberChars = hex ? ".0123456789abcdef" : ".0123456789";
    std::size_t at = reply.find_first_not_of(numberChars, 1);
    while (at != std::string::npos) {
        const char tag = reply[at];
        const std::size_t begin = at + 1;
        std::size_t end = reply.find_first_not_of(numberChars, begin);
        const std::size_t length = (end == std::string::npos ? reply.size() : end) - begin;
        if (length > 0) {
            Store(tag, reply.substr(begin, length), marks);
        }
        at = end;
    }

    bool found = false;
    const std::string conditionBytes = FlagRun(reply, 'S', found);
    if (found) {
        if (conditionBytes.empty()) {
            return Refuse(RESP_ERR_NO_FLAG_BYTE);
        }
        if (!condition.Parse(conditionBytes)) {
            return Refuse(condition.ErrorCode());
        }
    }
    const std::string outletBytes = FlagRun(reply, 'W', found);
    if (found) {
        if (outletBytes.empty()) {
            return Refuse(RESP_ERR_NO_FLAG_BYTE);
        }
        if (!outlets.Parse(outletBytes)) {
            return Refuse(outlets.ErrorCode());
        }
        marks[ITEM_OUTLETS] = true;
    }

    bool any = condition.Valid();
    for (bool mark : marks) {
        any = any || mark;
    }
    if (!any) {
        return Refuse(RESP_ERR_NO_AVAILABLE_ITEM);
    }
    for (unsigned int item = 0; item < ITEM_COUNT; ++item) {
        available[item] = marks[item];
    }
    return Accept();
}

bool StatusResponser::Available(AvaliableItem item) const
{
    if (item > ITEM_CHANGED_ITEMS) {
        return false;
    }
    if (item >= ITEM_CONDITION_FIRST && item <= ITEM_CONDITION_LAST) {
        return condition.Available(item);
    }
    return available[item];
}

// ---- other status replies ----

bool SupportExtendedStatusCommandResponser::operator()(const std::string& reply)
{
    NoErrorStringResponser screen;
    if (!screen(reply)) {
        return Refuse(screen.ErrorCode());
    }
    commands.clear();
    for (char c : screen.text) {
        commands.push_back(static_cast<signed char>(c));
    }
    return Accept();
}

bool SupportExtendedStatusCommandResponser::Available(unsigned int id) const
{
    if (id > 89) {
        return false;
    }
    for (int command : commands) {
        if (command == static_cast<int>(id)) {
            return true;
        }
    }
    return false;
}

bool ProtocolversionResponser::operator()(const std::string& reply)
{
    NoErrorStringResponser screen;
    if (!screen(reply)) {
        return Refuse(screen.ErrorCode());
    }
    const std::string& text = screen.text;
    const std::size_t point = text.find('.');
    // Without a point both parts stand for the whole text.
    const std::string before = point == std::string::npos ? text : text.substr(0, point);
    const std::string after = point == std::string::npos ? text : text.substr(point + 1);
    std::istringstream majorText(before);
    std::istringstream minorText(after);
    int readMajor = 0;
    int readMinor = 0;
    if (!(majorText >> readMajor) || !(minorText >> readMinor)) {
        return Refuse(RESP_ERR_NOT_EXACT_NUMBER);
    }
    major = readMajor;
    minor = readMinor;
    return Accept();
}

}  // namespace v2e
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
