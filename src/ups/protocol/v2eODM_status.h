#pragma once
// The v2eODM status record (the reply to "B"): the tagged measurements I O
// Y L B V T F H G R C Q N, the change codes of changed settings ("X" tags),
// the condition flag bytes after "S" and the outlet bytes after "W". The
// record is the v2e one with the dialect's letters and items: no J or E
// tag, change tag "X", items 0 to 48.
#include <cstddef>

#include "ups/protocol/v2eODM.h"
#include "ups/protocol/v2e_statusrecord.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2eODM {

// The items of the v2eODM record: 0 to 13 the measurements in tag order,
// 14 to 46 the condition items, 47 the outlets, 48 the change codes.
struct StatusItems : v2e::StatusValues {
    enum AvaliableItem : unsigned int {
        ITEM_INPUT_VOLTAGE, ITEM_OUTPUT_VOLTAGE, ITEM_BYPASS_VOLTAGE, ITEM_LOAD, ITEM_CAPACITY,
        ITEM_BATTERY_VOLTAGE, ITEM_TEMPERATURE, ITEM_INPUT_FREQUENCY, ITEM_OUTPUT_FREQUENCY,
        ITEM_BYPASS_FREQUENCY, ITEM_RUNTIME, ITEM_AUX_TIME, ITEM_OUTPUT_CURRENT, ITEM_BYPASS_CURRENT,
        ITEM_CONDITION_FIRST = 14,
        ITEM_CONDITION_LAST = 46,
        ITEM_OUTLETS = 47,
        ITEM_CHANGED_ITEMS = 48,
        ITEM_COUNT = 49,
    };
    using Condition = v2e::BasicConditionResponser<ITEM_CONDITION_FIRST, ITEM_COUNT>;

    static const v2e::StatusTag<StatusItems> TAGS[];
    static const std::size_t TAG_COUNT;
};

// The condition flag bytes: items 14 to 46 of the record (bool fields by
// byte and bit, avrLevel the two-bit item 21), with the beeper rule for
// item 16.
using ConditionResponser = StatusItems::Condition;

// One outlet's state, and the outlet bytes after "W" (outlet n from 1 by
// Outlet(n); OutletStateImp::NULL_OUTLET beyond the list).
using OutletState = v2e::OutletState;
using OutletStateResponser = v2e::OutletStateResponser;

// Decodes one record: 200, 201, 209 (a tag S or W without flag bytes), 211
// (nothing available). Measurements (runtime and auxTime in seconds), the
// change codes (item * 1000 + sub-item) and the owned decoders carry over
// from an earlier decoding by the same object.
using StatusResponser = v2e::BasicStatusResponser<StatusItems>;

}  // namespace v2eODM

namespace v2e {
extern template class BasicStatusResponser<v2eODM::StatusItems>;
}  // namespace v2e

}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
