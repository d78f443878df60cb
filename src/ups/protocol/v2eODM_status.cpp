#include "ups/protocol/v2eODM_status.h"
#include "ups/protocol/v2e_statusrecord_impl.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2eODM {

using v2e::TagKind;

const v2e::StatusTag<StatusItems> StatusItems::TAGS[] = {
    {'I', ITEM_INPUT_VOLTAGE, TagKind::VALUE, &StatusItems::inputVoltage},
    {'O', ITEM_OUTPUT_VOLTAGE, TagKind::VALUE, &StatusItems::outputVoltage},
    {'Y', ITEM_BYPASS_VOLTAGE, TagKind::VALUE, &StatusItems::bypassVoltage},
    {'L', ITEM_LOAD, TagKind::VALUE, &StatusItems::load},
    {'B', ITEM_CAPACITY, TagKind::VALUE, &StatusItems::capacity},
    {'V', ITEM_BATTERY_VOLTAGE, TagKind::VALUE, &StatusItems::batteryVoltage},
    {'T', ITEM_TEMPERATURE, TagKind::VALUE, &StatusItems::temperature},
    {'F', ITEM_INPUT_FREQUENCY, TagKind::VALUE, &StatusItems::inputFrequency},
    {'H', ITEM_OUTPUT_FREQUENCY, TagKind::VALUE, &StatusItems::outputFrequency},
    {'G', ITEM_BYPASS_FREQUENCY, TagKind::VALUE, &StatusItems::bypassFrequency},
    {'R', ITEM_RUNTIME, TagKind::MINUTES, &StatusItems::runtime},
    {'C', ITEM_AUX_TIME, TagKind::MINUTES, &StatusItems::auxTime},
    {'Q', ITEM_OUTPUT_CURRENT, TagKind::VALUE, &StatusItems::outputCurrent},
    {'N', ITEM_BYPASS_CURRENT, TagKind::VALUE, &StatusItems::bypassCurrent},
    {'X', ITEM_CHANGED_ITEMS, TagKind::CHANGE, nullptr},
};
const std::size_t StatusItems::TAG_COUNT = sizeof TAGS / sizeof TAGS[0];

}  // namespace v2eODM

namespace v2e {
template class BasicStatusResponser<v2eODM::StatusItems>;
}  // namespace v2e

}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
