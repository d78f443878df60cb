#pragma once
// The codes a v3 exchange ends with (Request::lastError), with their names
// and English messages.
#include <memory>
#include <string>

#include "ups/protocol/codetable.h"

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

// Filled once when made, never changed afterwards; the host's codes are
// not v3 codes.
class ErrorCodeString : private CodeTable {
public:
    // A new, filled table on every call, owned by the caller.
    static std::unique_ptr<ErrorCodeString> Instance();

    ErrorCodeString();

    // The message or name of code; "Unknown Error Code" for a code not in
    // the table (that text lives as long as the process).
    const std::string& GetMsg(int code) const { return GetMessage(code); }
    using CodeTable::GetName;
    // The code whose name equals name exactly, -1 for none.
    using CodeTable::GetCode;
};

}  // namespace v3
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
