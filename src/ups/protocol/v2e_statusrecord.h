#pragma once
// The status record as both dialects of the v2e command set send it: "#",
// tagged measurements, the change codes of changed settings, the condition
// flag bytes after "S", the outlet bytes after "W" and CR. The dialects
// differ only in their tag letters and item numbers; each family names its
// record decoder as an instance of BasicStatusResponser with a table of its
// items, and its condition decoder as an instance of BasicConditionResponser
// with the number of its first condition item.
#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "ups/protocol/v2e.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2e {

// ---- condition flags ----

// The values of the condition flag bytes, by byte and bit.
struct ConditionFlags {
    // byte 1
    bool powerFailure = false;
    bool batteryLow = false;
    bool alarmBeeping = false;
    bool testInProgress = false;
    bool shutdownPending = false;
    bool restorePending = false;
    bool upsFault = false;
    // byte 2
    int avrLevel = 0;
    bool flag2_4 = false;
    bool flag2_3 = false;
    bool flag2_2 = false;
    bool flag2_1 = false;
    bool flag2_0 = false;
    // byte 3
    bool fullyCharged = false;
    bool restoreThresholdPending = false;
    bool charging = false;
    bool discharging = false;
    bool capacityWarning = false;
    bool flag3_1 = false;
    bool batteryMissing = false;
    // byte 4
    bool flag4_6 = false;
    bool flag4_5 = false;
    bool flag4_4 = false;
    bool flag4_3 = false;
    bool overload = false;
    bool flag4_1 = false;
    bool flag4_0 = false;
    // byte 5
    bool outputOff = false;
    bool runtimeLimitExpired = false;
    bool alarmMuted = false;
    bool flag5_3 = false;
    bool flag5_2 = false;
    bool flag5_1 = false;
};

// The condition bytes after tag "S". Each byte carries bit 7 as its
// availability mark; a byte with bit 7 clear must be 0x00. The 33 condition
// items are numbered from First; available holds Count items, those of the
// whole status record. Keeps state between parses: the beeper rule hides
// the beeper flag from the second consecutive parse that shows it sounding
// on utility power without a test.
template <unsigned First, unsigned Count>
class BasicConditionResponser : public Responser, public ConditionFlags {
public:
    // The item of the beeper flag.
    static constexpr unsigned BEEPER_ITEM = First + 2;

    // Framing, then Parse of the payload.
    bool operator()(const std::string& reply) override;
    // The condition bytes alone: 209 when empty, 210 for an irregular byte.
    bool Parse(const std::string& bytes);
    // False for an item beyond the record, else whether it is available.
    bool Available(unsigned int item) const;
    // True when at least one item is available.
    bool Valid() const;

    bool available[Count] = {};
    int beepCount = 0;
};

// ---- outlets ----

// The state of one switchable outlet.
class OutletState {
public:
    virtual ~OutletState() = default;
    virtual bool ScheduleTurnOff() const = 0;
    virtual bool ScheduleTurnOn() const = 0;
    virtual bool AutomaticTurnOff() const = 0;
    virtual bool AutomaticTurnOn() const = 0;
    virtual bool State() const = 0;
    virtual bool Available() const = 0;
    virtual bool Valid() const = 0;
};

// The outlet bytes after tag "W", outlet 1 first. Outlets of an earlier
// record with more outlets stay held but are reset (not valid).
class OutletStateResponser : public Responser {
public:
    class OutletStateImp : public OutletState {
    public:
        bool ScheduleTurnOff() const override { return scheduleTurnOff; }
        bool ScheduleTurnOn() const override { return scheduleTurnOn; }
        bool AutomaticTurnOff() const override { return automaticTurnOff; }
        bool AutomaticTurnOn() const override { return automaticTurnOn; }
        bool State() const override { return state; }
        bool Available() const override { return available; }
        bool Valid() const override { return valid; }
        // Fills the outlet from one byte and marks it valid; true when the
        // byte is regular (bit 7 set, or 0x00).
        bool Update(unsigned char byte);

        // An outlet with every field false; never destroyed.
        static const OutletStateImp& NULL_OUTLET;

    private:
        bool scheduleTurnOff = false;
        bool scheduleTurnOn = false;
        bool automaticTurnOff = false;
        bool automaticTurnOn = false;
        bool state = false;
        bool available = false;
        bool valid = false;
    };

    // Framing, then Parse of the payload.
    bool operator()(const std::string& reply) override;
    // The outlet bytes alone: 209 when empty; no byte is refused.
    bool Parse(const std::string& bytes);
    // Outlet n counted from 1; NULL_OUTLET when n is not held.
    const OutletState& Outlet(int n) const;

    std::vector<OutletStateImp> outlets;
};

// ---- the record ----

// The measurements both dialects carry, in thousandths (runtime and aux
// time in seconds).
struct StatusValues {
    int inputVoltage = 0;
    int outputVoltage = 0;
    int bypassVoltage = 0;
    int load = 0;
    int capacity = 0;
    int batteryVoltage = 0;
    int temperature = 0;
    int inputFrequency = 0;
    int outputFrequency = 0;
    int bypassFrequency = 0;
    int runtime = 0;
    int auxTime = 0;
    int outputCurrent = 0;
    int bypassCurrent = 0;
};

// How a tag's value is kept: as read (thousandths), as minutes turned into
// seconds, or as the change code of a changed setting.
enum class TagKind { VALUE, MINUTES, CHANGE };

// One tag of a dialect's record: its letter, its item and its field (none
// for a change code).
template <class Items>
struct StatusTag {
    char tag;
    unsigned int item;
    TagKind kind;
    int Items::*field;
};

// The status record of one dialect. Both dialects tag the measurements of
// items 0 to 13 "IOYLBVTFHGRCQN", in that order. Items gives the rest: the
// enumeration AvaliableItem with ITEM_CONDITION_FIRST, ITEM_CONDITION_LAST,
// ITEM_OUTLETS, ITEM_CHANGED_ITEMS and ITEM_COUNT, the condition decoder
// type Condition, and the table TAGS of the TAG_COUNT tags of its own (its
// change tag, further measurements) with the fields those name.
template <class Items>
class BasicStatusResponser : public Responser, public Items {
public:
    using AvaliableItem = typename Items::AvaliableItem;

    // hex reads the numbers as hexadecimal.
    explicit BasicStatusResponser(bool hex = false) : hex(hex) {}

    // Decodes one record: 200, 201, 209 (a tag S or W without flag bytes),
    // 210 (from the condition bytes), 211 (nothing available). Measurements,
    // change codes and the condition and outlet decoders carry over from an
    // earlier decoding by the same object; the item bits are replaced only
    // by a successful one.
    bool operator()(const std::string& reply) override;
    // False beyond the record's items; the condition items from condition.
    bool Available(AvaliableItem item) const;

    bool hex;
    bool available[Items::ITEM_COUNT] = {};
    std::set<unsigned int> changedItems;
    typename Items::Condition condition;
    OutletStateResponser outlets;

private:
    void Store(const StatusTag<Items>& tag, const std::string& number, bool marks[]);
};

}  // namespace v2e
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
