#include "ups/protocol/v2e_statusrecord.h"

#include <cstddef>

#include "system/lifelong.h"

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

// One condition byte: the fields of bits 6 to 0 (none for a bit that
// carries no flag) and the items, counted from the first condition item,
// that its bit 7 makes available.
struct FlagByte {
    bool ConditionFlags::*bits[7];
    unsigned int firstItem;
    unsigned int lastItem;
};

const FlagByte FLAG_BYTES[5] = {
    {{&ConditionFlags::powerFailure, &ConditionFlags::batteryLow, &ConditionFlags::alarmBeeping,
      &ConditionFlags::testInProgress, &ConditionFlags::shutdownPending, &ConditionFlags::restorePending,
      &ConditionFlags::upsFault},
     0, 6},
    // Bits 6 and 5 are the two-bit AVR level.
    {{nullptr, nullptr, &ConditionFlags::flag2_4, &ConditionFlags::flag2_3, &ConditionFlags::flag2_2,
      &ConditionFlags::flag2_1, &ConditionFlags::flag2_0},
     7, 12},
    {{&ConditionFlags::fullyCharged, &ConditionFlags::restoreThresholdPending, &ConditionFlags::charging,
      &ConditionFlags::discharging, &ConditionFlags::capacityWarning, &ConditionFlags::flag3_1,
      &ConditionFlags::batteryMissing},
     13, 19},
    {{&ConditionFlags::flag4_6, &ConditionFlags::flag4_5, &ConditionFlags::flag4_4, &ConditionFlags::flag4_3,
      &ConditionFlags::overload, &ConditionFlags::flag4_1, &ConditionFlags::flag4_0},
     20, 26},
    {{&ConditionFlags::outputOff, &ConditionFlags::runtimeLimitExpired, &ConditionFlags::alarmMuted,
      &ConditionFlags::flag5_3, &ConditionFlags::flag5_2, &ConditionFlags::flag5_1, nullptr},
     27, 32},
};

void StoreBits(ConditionFlags& flags, unsigned char byte, const FlagByte& row)
{
    for (int bit = 6; bit >= 0; --bit) {
        bool ConditionFlags::*const field = row.bits[6 - bit];
        if (field != nullptr) {
            flags.*field = Bit(byte, bit);
        }
    }
}

}  // namespace

// ---- condition flags ----

template <unsigned First, unsigned Count>
bool BasicConditionResponser<First, Count>::operator()(const std::string& reply)
{
    StringResponser frame;
    if (!frame(reply)) {
        return Refuse(frame.ErrorCode());
    }
    return Parse(frame.text);
}

template <unsigned First, unsigned Count>
bool BasicConditionResponser<First, Count>::Parse(const std::string& bytes)
{
    if (bytes.empty()) {
        return Refuse(RESP_ERR_NO_FLAG_BYTE);
    }
    bool marks[Count] = {};
    const auto mark = [&marks](const FlagByte& row) { Mark(marks, First + row.firstItem, First + row.lastItem); };

    // Bytes 1 and 2 keep their flags also when irregular.
    const auto b1 = static_cast<unsigned char>(bytes[0]);
    StoreBits(*this, b1, FLAG_BYTES[0]);
    if (Bit(b1, 7)) {
        mark(FLAG_BYTES[0]);
    } else if (b1 != 0) {
        return Refuse(RESP_ERR_FLAG_BYTE_IRREGULAR);
    }

    // The beeper flag stays available while it was; from the second
    // consecutive parse that shows the beeper on utility power without a
    // test it is hidden.
    if (available[BEEPER_ITEM]) {
        marks[BEEPER_ITEM] = true;
    }
    if (alarmBeeping && !powerFailure && !testInProgress) {
        ++beepCount;
        if (beepCount >= 2) {
            marks[BEEPER_ITEM] = false;
        }
    } else {
        beepCount = 0;
    }

    if (bytes.size() >= 2) {
        const auto b = static_cast<unsigned char>(bytes[1]);
        StoreBits(*this, b, FLAG_BYTES[1]);
        if (Bit(b, 7)) {
            avrLevel = (b >> 5) & 0x3;
            mark(FLAG_BYTES[1]);
        } else if (b != 0) {
            return Refuse(RESP_ERR_FLAG_BYTE_IRREGULAR);
        }
    }
    // Bytes 3 to 5 store nothing when irregular; later bytes are not read.
    for (std::size_t k = 2; k < 5 && k < bytes.size(); ++k) {
        const auto b = static_cast<unsigned char>(bytes[k]);
        if (!IsFlagByte(b)) {
            return Refuse(RESP_ERR_FLAG_BYTE_IRREGULAR);
        }
        StoreBits(*this, b, FLAG_BYTES[k]);
        if (Bit(b, 7)) {
            mark(FLAG_BYTES[k]);
        }
    }

    for (unsigned int item = 0; item < Count; ++item) {
        available[item] = marks[item];
    }
    return Accept();
}

template <unsigned First, unsigned Count>
bool BasicConditionResponser<First, Count>::Available(unsigned int item) const
{
    return item < Count && available[item];
}

template <unsigned First, unsigned Count>
bool BasicConditionResponser<First, Count>::Valid() const
{
    for (bool mark : available) {
        if (mark) {
            return true;
        }
    }
    return false;
}

// The two dialects: v2e numbers its condition items from 16 in a record of
// 51 items, v2eODM from 14 in a record of 49.
template class BasicConditionResponser<16, 51>;
template class BasicConditionResponser<14, 49>;

// ---- outlets ----

namespace {
// Never destroyed: proxy threads may still decode records while the process
// exits.
const system::Lifelong<OutletStateResponser::OutletStateImp> g_nullOutletState;
}  // namespace

const OutletStateResponser::OutletStateImp& OutletStateResponser::OutletStateImp::NULL_OUTLET = *g_nullOutletState;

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

}  // namespace v2e
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
