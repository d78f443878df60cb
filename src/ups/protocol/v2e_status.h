#pragma once
// The v2e status record ("D"): live measurements, the keys of changed
// configuration items, the condition flag bytes and the outlet bytes; the
// three-phase replies ("DI", "DY", "DF", "DG", "DN"), the list of supported
// extended status commands and the protocol version.
#include <cstddef>
#include <string>
#include <vector>

#include "ups/protocol/v2e.h"
#include "ups/protocol/v2e_statusrecord.h"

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

// ---- the record ----

// The items of the v2e record: tags I O Y L B V T F H G R C Q N J E, the
// condition items, the outlets and the changed items ("P" tags).
struct StatusItems : StatusValues {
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
    using Condition = BasicConditionResponser<ITEM_CONDITION_FIRST, ITEM_COUNT>;

    static const StatusTag<StatusItems> TAGS[];
    static const std::size_t TAG_COUNT;

    int valueJ = 0;
    int valueE = 0;
};

// The condition bytes: items 16 to 48 of the record.
using ConditionResponser = StatusItems::Condition;

// Decodes one "D" record.
using StatusResponser = BasicStatusResponser<StatusItems>;
extern template class BasicStatusResponser<StatusItems>;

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
