#include "ups/protocol/map_protocol_debug.h"

#include <string>
#include <utility>
#include <vector>

#include "system/lifelong.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace ma {
namespace debug {
namespace {

// Commands and their replies.
using Replies = std::vector<std::pair<std::string, std::string>>;

// The canned replies, looked up in this order.
const Replies& Table()
{
    static const system::Lifelong<Replies> table{Replies{
        {"(001)", "{1200}"}, {"(002)", "{600}"},      {"(003)", "{1200}"},     {"(004)", "{600}"},
        {"(005)", "{120}"},  {"(006)", "{30}"},       {"(007)", "{35}"},       {"(008)", "{100}"},
        {"(009)", "{120}"},  {"(010)", "{3000}"},     {"(011)", "{300}"},      {"(012)", "{30}"},
        {"(021)", "{00000000}"}, {"(022)", "{X01000XX}"}, {"(023)", "{00000000}"},
    }};
    return *table;
}

}  // namespace

bool Request::Process(const Requester& requester, Responser& responser)
{
    const std::string& text = requester();
    for (const auto& row : Table()) {
        if (row.first == text) {
            return responser(row.second);
        }
    }
    return false;
}

}  // namespace debug
}  // namespace ma
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
