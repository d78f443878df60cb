#include "ups/protocol/v3_errorcode.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v3 {
namespace {

// The texts are kept exactly as the UPS tools have always shown them,
// spelling included.
const CodeRow ROWS[] = {
    {SUCCESS, "SUCCESS", "Successful operation / confirm"},
    {RESONSE_EMPTY, "RESONSE_EMPTY", "Response is empty"},
    {NO_HANDSHAKE, "NO_HANDSHAKE", "UPS has not response an ACK/NACK package"},
    {CHECKSUM_FAIL, "CHECKSUM_FAIL", "Checksum is not correct"},
    {PAYLOAD_FORMAT_FAIL, "PAYLOAD_FORMAT_FAIL", "Payload formation is not correct"},
    {WRITE_FAIL, "WRITE_FAIL", "Command cannot write"},
    {RESPONSE_FAIL, "RESPONSE_FAIL", "Response formation is not correct"},
    {HANDSHAKE_FAIL, "HANDSHAKE_FAIL", "Handshake is not correct"},
};

}  // namespace

std::unique_ptr<ErrorCodeString> ErrorCodeString::Instance()
{
    return std::make_unique<ErrorCodeString>();
}

ErrorCodeString::ErrorCodeString() : CodeTable(ROWS) {}

}  // namespace v3
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
