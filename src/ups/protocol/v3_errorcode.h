#pragma once
// The codes a v3 exchange ends with (Request::lastError), with their names
// and English messages.
#include <map>
#include <memory>
#include <string>

namespace veltranova {
namespace ups {
namespace protocol {
namespace v3 {

enum ERROR_CODE : int {
    SUCCESS = 0,
    RESONSE_EMPTY = 1,        // nothing read within the time limit
    NO_HANDSHAKE = 2,         // reply data where an acknowledgement was due
    CHECKSUM_FAIL = 3,        // never produced: reply check bytes are not examined
    PAYLOAD_FORMAT_FAIL = 4,  // a reply packet too short or with a wrong header
    WRITE_FAIL = 5,           // a packet or a handshake byte not written whole
    RESPONSE_FAIL = 6,        // the decoder refused the reply, or an unexpected reply
    HANDSHAKE_FAIL = 7,       // a request packet refused on every try
};

// Filled once when made, never changed afterwards.
class ErrorCodeString {
public:
    // A new, filled table on every call, owned by the caller.
    static std::unique_ptr<ErrorCodeString> Instance();

    ErrorCodeString();

    // The message or name of code; "Unknown Error Code" for a code not in
    // the table (that text lives as long as the process).
    const std::string& GetMsg(int code) const;
    const std::string& GetName(int code) const;
    // The code whose name equals name exactly, -1 for none.
    int GetCode(const std::string& name) const;

private:
    std::map<int, std::string> m_messages;
    std::map<int, std::string> m_names;
};

}  // namespace v3
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
