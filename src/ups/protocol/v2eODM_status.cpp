/*
 * Gives the shared v2e status decoder its v2eODM tag table and compiles that decoder once, here.
 */
#include "ups/protocol/v2eODM_status.h"
#include "ups/protocol/v2e_statusrecord_impl.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2eODM {

using v2e::TagKind;

const v2e::StatusTag<StatusItems> StatusItems::TAGS[] = {
    {'X', ITEM_CHANGED_ITEMS, TagKind::CHANGE, nullptr},
};
// Counted here because the header declares TAGS without a size.
const std::size_t StatusItems::TAG_COUNT = sizeof TAGS / sizeof TAGS[0];

}  // namespace v2eODM

namespace v2e {
template class BasicStatusResponser<v2eODM::StatusItems>;
}  // namespace v2e

}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
