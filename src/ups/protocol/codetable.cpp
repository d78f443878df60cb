#include "ups/protocol/codetable.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace {

const std::string& Lookup(const std::map<int, std::string>& table, int code)
{
    static const std::string unknown("Unknown Error Code");
    const auto found = table.find(code);
    return found == table.end() ? unknown : found->second;
}

}  // namespace

const std::string& CodeTable::GetMessage(int code) const
{
    return Lookup(m_messages, code);
}

const std::string& CodeTable::GetName(int code) const
{
    return Lookup(m_names, code);
}

int CodeTable::GetCode(const std::string& name) const
{
    for (const auto& entry : m_names) {
        if (entry.second == name) {
            return entry.first;
        }
    }
    return -1;
}

}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
