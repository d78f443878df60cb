/*
 * Turns the result codes of a protocol family into names and messages, and a name back into its
 * code. Making a table copies its rows into two maps keyed by code, the family's own rows first
 * and the shared host rows after them when asked for; the queries then only read those maps.
 * Lookups by code return references, so a caller that keeps one needs the table to stay alive.
 */
#include "ups/protocol/codetable.h"

#include "system/lifelong.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace {

const std::string& Lookup(const std::map<int, std::string>& table, int code)
{
    // A miss also returns a reference, so the fallback must outlive the call. Names and messages
    // share it: an unknown code gets the same text for both.
    static const system::Lifelong<std::string> unknown{"Unknown Error Code"};
    const auto found = table.find(code);
    return found == table.end() ? *unknown : found->second;
}

// The texts are kept exactly as the UPS tools have always shown them,
// spelling included.
const CodeRow HOST_CODE_ROWS[] = {
    {hostcodes::REQ_ERR_PARAM_OUT_OF_RANGE, "REQ_ERR_PARAM_OUT_OF_RANGE", "Command's paramenter out of range"},
    {hostcodes::REQ_ERR_DATA_OUT_OF_RANGE, "REQ_ERR_DATA_OUT_OF_RANGE", "Command's data out of range"},
    {hostcodes::REQ_ERR_INDEX_OUT_OF_RANGE, "REQ_ERR_INDEX_OUT_OF_RANGE", "Command's index out of range"},
    {hostcodes::RESP_ERR_EMPTY, "RESP_ERR_EMPTY", "Response is empty"},
    {hostcodes::RESP_ERR_FORMAT_ESSENTIAL, "RESP_ERR_FORMAT_ESSENTIAL", "Response's essential format not correct"},
    {hostcodes::RESP_ERR_NOT_NUMBER, "RESP_ERR_NOT_NUMBER", "Response is not a number"},
    {hostcodes::RESP_ERR_NOT_EXACT_NUMBER, "RESP_ERR_NOT_EXACT_NUMBER", "Response is not exactly number"},
    {hostcodes::RESP_ERR_NOT_NEGATIVE_INTEGER, "RESP_ERR_NOT_NEGATIVE_INTEGER", "Response is not a negative number"},
    {hostcodes::RESP_ERR_NOT_POSITIVE_INTEGER, "RESP_ERR_NOT_POSITIVE_INTEGER", "Response is not a positive number"},
    {hostcodes::RESP_ERR_NOT_DECIMAL, "RESP_ERR_NOT_DECIMAL", "Response is not decimal(with point)"},
    {hostcodes::RESP_ERR_NOT_EXACT_DECIMAL, "RESP_ERR_NOT_EXACT_DECIMAL", "Response is not exactly decimal(with point)"},
    {hostcodes::RESP_ERR_NOT_POSITIVE_DECIMAL, "RESP_ERR_NOT_POSITIVE_DECIMAL",
     "Response is not positive decimal(with point)"},
    {hostcodes::RESP_ERR_NO_FLAG_BYTE, "RESP_ERR_NO_FLAG_BYTE", "Response have no flag byte"},
    {hostcodes::RESP_ERR_FLAG_BYTE_IRREGULAR, "RESP_ERR_FLAG_BYTE_IRREGULAR", "Response have irregular flag byte"},
    {hostcodes::RESP_ERR_NO_AVAILABLE_ITEM, "RESP_ERR_NO_AVAILABLE_ITEM", "Response have no available item"},
    {hostcodes::RESP_ERR_TOO_LESS_ITEMS, "RESP_ERR_TOO_LESS_ITEMS", "Response item too few"},
    {hostcodes::RESP_ERR_DATA_OUT_OF_RANGE, "RESP_ERR_DATA_OUT_OF_RANGE", "Response's data out of range"},
    {hostcodes::RESP_ERR_INDEX_OUT_OF_RANGE, "RESP_ERR_INDEX_OUT_OF_RANGE", "Response's index out of range"},
};

}  // namespace

void CodeTable::Add(const CodeRow* rows, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        // emplace leaves an existing entry alone, so the first row of a duplicated code wins. A
        // family row with code 200 would keep its own name and message when the host rows follow.
        m_messages.emplace(rows[i].code, rows[i].message);
        m_names.emplace(rows[i].code, rows[i].name);
    }
}

void CodeTable::AddHostCodes()
{
    Add(HOST_CODE_ROWS, sizeof HOST_CODE_ROWS / sizeof HOST_CODE_ROWS[0]);
}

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
    // The map is keyed by code, so a name is searched entry by entry; if two codes share a name,
    // the lower one is returned.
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
