#include "ups/protocol/v3_errorcode.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v3 {
namespace {

struct Row {
    int code;
    const char* name;
    const char* message;
};

// The texts are kept exactly as the UPS tools have always shown them,
// spelling included.
const Row ROWS[] = {
    {SUCCESS, "SUCCESS", "Successful operation / confirm"},
    {RESONSE_EMPTY, "RESONSE_EMPTY", "Response is empty"},
    {NO_HANDSHAKE, "NO_HANDSHAKE", "UPS has not response an ACK/NACK package"},
    {CHECKSUM_FAIL, "CHECKSUM_FAIL", "Checksum is not correct"},
    {PAYLOAD_FORMAT_FAIL, "PAYLOAD_FORMAT_FAIL", "Payload formation is not correct"},
    {WRITE_FAIL, "WRITE_FAIL", "Command cannot write"},
    {RESPONSE_FAIL, "RESPONSE_FAIL", "Response formation is not correct"},
    {HANDSHAKE_FAIL, "HANDSHAKE_FAIL", "Handshake is not correct"},
};

const std::string& Unknown()
{
    static const std::string text = "Unknown Error Code";
    return text;
}

const std::string& Lookup(const std::map<int, std::string>& table, int code)
{
    const auto found = table.find(code);
    return found == table.end() ? Unknown() : found->second;
}

}  // namespace

std::unique_ptr<ErrorCodeString> ErrorCodeString::Instance()
{
    return std::make_unique<ErrorCodeString>();
}

ErrorCodeString::ErrorCodeString()
{
    for (const Row& row : ROWS) {
        m_messages.emplace(row.code, row.message);
        m_names.emplace(row.code, row.name);
    }
}

const std::string& ErrorCodeString::GetMsg(int code) const
{
    return Lookup(m_messages, code);
}

const std::string& ErrorCodeString::GetName(int code) const
{
    return Lookup(m_names, code);
}

int ErrorCodeString::GetCode(const std::string& name) const
{
    for (const auto& entry : m_names) {
        if (entry.second == name) {
            return entry.first;
        }
    }
    return -1;
}

}  // namespace v3
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
