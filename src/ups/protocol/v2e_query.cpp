#include "ups/protocol/v2e_query.h"

#include <utility>

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2e {

QueryConfigStrRequester::QueryConfigStrRequester(int item, std::string subItem)
{
    text = "P" + std::to_string(item);
    if (!subItem.empty()) text += ":" + std::move(subItem);
    text += '\r';
}

}  // namespace v2e
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
