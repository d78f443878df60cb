#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "ups/protocol/codetable.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2e {

// The host's codes (REQ_ERR_* 100-199, set by a command builder that could
// not build its text; RESP_ERR_* 200-299, set by a reply decoder that
// refused a reply) are v2e codes as well.
using namespace hostcodes;

// The numeric codes the UPS sends (0-99, as a negative number in a reply).
enum : int {
    UPS_ERR_SUCCESS = 0,
    UPS_ERR_GENERAL_FAULT = 1,
    UPS_ERR_GENERAL_FAULT2 = 2,
    UPS_ERR_NOT_SUPPORT = 3,
    UPS_ERR_WRONG_PARAMETER = 4,
    UPS_ERR_GENERAL_FAULT9 = 9,
    UPS_ERR_ACCEPT_NOT_NOW = 10,
    UPS_ERR_OUT_OF_RANGE = 11,
    UPS_ERR_NOT_EXACT = 12,
    UPS_ERR_NOT_AVAILABLE = 13,
    UPS_ERR_OUTLET_CTL_FAIL = 20,
    UPS_ERR_OUTLET_NOT_SWITCHe = 21,
    UPS_ERR_OUTLET_NOT_SCH = 23,
    UPS_ERR_MEM_FAULT = 30,
    UPS_ERR_MEM_READY_ONLY = 31,
    UPS_ERR_MEM_ADDR_INVALID = 32,
    UPS_ERR_MEM_DENIED = 33,

    // A failure without a code of its own: an exchange that failed before
    // the decoder gave a verdict, or a refused reply that would otherwise
    // carry 0, the code of success. Deliberately absent from the table.
    ERR_NO_CODE = 215,
};

// Names and English messages of the codes above, and the code of a name.
// Filled once when made, never changed afterwards. Codes the UPS may send
// that are not listed have neither name nor message.
class ErrorCodeString : public CodeTable {
public:
    // A new, filled table on every call, owned by the caller.
    static std::unique_ptr<ErrorCodeString> Instance();

    ErrorCodeString();
};

}  // namespace v2e
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
