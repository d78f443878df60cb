#pragma once
// The v2e status record ("D"): live measurements, the keys of changed
// configuration items, the condition flag bytes and the outlet bytes; the
// three-phase replies ("DI", "DY", "DF", "DG", "DN"), the list of supported
// extended status commands and the protocol version.
#include <set>
#include <string>
#include <vector>

#include "ups/protocol/v2e.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2e {

// ---- status commands ----

class StatusRequester : public SimpleRequester {
public:
    StatusRequester() : SimpleRequester("D\r") {}
};

class InputVoltRequester : public SimpleRequester {
public:
    InputVoltRequester() : SimpleRequester("DI\r") {}
};

class BypassVoltRequester : public SimpleRequester {
public:
    BypassVoltRequester() : SimpleRequester("DY\r") {}
};

class InputFrequencyRequester : public SimpleRequester {
public:
    InputFrequencyRequester() : SimpleRequester("DF\r") {}
};

class BypassFrequencyRequester : public SimpleRequester {
public:
    BypassFrequencyRequester() : SimpleRequester("DG\r") {}
};

class BypassCurrentRequester : public SimpleRequester {
public:
    BypassCurrentRequester() : SimpleRequester("DN\r") {}
};

// ---- condition flags ----

// The condition bytes after tag "S". Each byte carries bit 7 as its
// availability mark; a byte with bit 7 clear must be 0x00. Items 16 to 48
// of the status record. Keeps state between parses: the beeper rule hides
// the beeper flag from the second consecutive parse that shows it sounding
// on utility power without a test.
class ConditionResponser : public Responser {
public:
    // Framing, then Parse of the payload.
    bool operator()(const std::string& reply) override;
    // The condition bytes alone: 209 when empty, 210 for an irregular byte.
    bool Parse(const std::string& bytes);
    // False above 50, else whether the item is available.
    bool Available(unsigned int item) const;
    // True when at least one item is available.
    bool Valid() const;

    bool powerFailure = false;
    bool batteryLow = false;
    bool alarmBeeping = false;
    bool testInProgress = false;
    bool shutdownPending = false;
    bool restorePending = false;
    bool upsFault = false;
    int avrLevel = 0;
    bool flag2_4 = false;
    bool flag2_3 = false;
    bool flag2_2 = false;
    bool flag2_1 = false;
    bool flag2_0 = false;
    bool fullyCharged = false;
    bool restoreThresholdPending = false;
    bool charging = false;
    bool discharging = false;
    bool capacityWarning = false;
    bool flag3_1 = false;
    bool batteryMissing = false;
    bool flag4_6 = false;
    bool flag4_5 = false;
    bool flag4_4 = false;
    bool flag4_3 = false;
    bool overload = false;
    bool flag4_1 = false;
    bool flag4_0 = false;
    bool outputOff = false;
    bool runtimeLimitExpired = false;
    bool alarmMuted = false;
    bool flag5_3 = false;
    bool flag5_2 = false;
    bool flag5_1 = false;
    bool available[51] = {};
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

        // An outlet with every field false.
        static const OutletStateImp NULL_OUTLET;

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

class StatusResponser : public Responser {
public:
    // The index into available: tags I O Y L B V T F H G R C Q N J E, the
    // condition items, the outlets and the changed items.
    enum AvaliableItem : unsigned int {
        ITEM_INPUT_VOLTAGE = 0,
        ITEM_OUTPUT_VOLTAGE = 1,
        ITEM_BYPASS_VOLTAGE = 2,
        ITEM_LOAD = 3,
        ITEM_CAPACITY = 4,
        ITEM_BATTERY_VOLTAGE = 5,
        ITEM_TEMPERATURE = 6,
        ITEM_INPUT_FREQUENCY = 7,
        ITEM_OUTPUT_FREQUENCY = 8,
        ITEM_BYPASS_FREQUENCY = 9,
        ITEM_RUNTIME = 10,
        ITEM_AUX_TIME = 11,
        ITEM_OUTPUT_CURRENT = 12,
        ITEM_BYPASS_CURRENT = 13,
        ITEM_VALUE_J = 14,
        ITEM_VALUE_E = 15,
        ITEM_CONDITION_FIRST = 16,
        ITEM_CONDITION_LAST = 48,
        ITEM_OUTLETS = 49,
        ITEM_CHANGED_ITEMS = 50,
        ITEM_COUNT = 51,
    };

    // hex reads the numbers as hexadecimal.
    explicit StatusResponser(bool hex = false) : hex(hex) {}

    // Decodes one record: 200, 201, 209 (a tag S or W without flag bytes),
    // 210 (from the condition bytes), 211 (nothing available).
    bool operator()(const std::string& reply) override;
    // False above 50; items 16 to 48 from condition.
    bool Available(AvaliableItem item) const;

    bool hex;
    bool available[ITEM_COUNT] = {};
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
    int valueJ = 0;
    int valueE = 0;
    int bypassCurrent = 0;
    std::set<unsigned int> changedItems;
    ConditionResponser condition;
    OutletStateResponser outlets;

private:
    void Store(char tag, const std::string& number, bool marks[]);
};

// ---- other status replies ----

// The phase values of "DI", "DY", "DF", "DG" or "DN", phase 1 first.
class ThreePhaseResponser : public ThousandListResponser {};

// The reply to query 41: one id per payload byte, the character that
// follows "D" in an extended status command ('I' for "DI").
class SupportExtendedStatusCommandResponser : public Responser {
public:
    bool operator()(const std::string& reply) override;
    // True when id is at most 89 and listed.
    bool Available(unsigned int id) const;

    std::vector<int> commands;
};

// The reply to query 19: major "." minor. 203 when either cannot be read.
// A payload without "." gives both parts the same number.
class ProtocolversionResponser : public Responser {
public:
    bool operator()(const std::string& reply) override;
    int Major() const { return major; }
    int Minor() const { return minor; }

    int major = 0;
    int minor = 0;
};

}  // namespace v2e
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
