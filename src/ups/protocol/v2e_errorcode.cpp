#include "ups/protocol/v2e_errorcode.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2e {
namespace {

// The texts are kept exactly as the UPS tools have always shown them,
// spelling included.
const CodeRow ROWS[] = {
    {UPS_ERR_SUCCESS, "UPS_ERR_SUCCESS", "Successful operation / confirm"},
    {UPS_ERR_GENERAL_FAULT, "UPS_ERR_GENERAL_FAULT", "General faul(1)"},
    {UPS_ERR_GENERAL_FAULT2, "UPS_ERR_GENERAL_FAULT2", "General fault(2)"},
    {UPS_ERR_NOT_SUPPORT, "UPS_ERR_NOT_SUPPORT", "Command is not support"},
    {UPS_ERR_WRONG_PARAMETER, "UPS_ERR_WRONG_PARAMETER", "Wrong parameter"},
    {UPS_ERR_GENERAL_FAULT9, "UPS_ERR_GENERAL_FAULT9", "General fault(9)"},
    {UPS_ERR_ACCEPT_NOT_NOW, "UPS_ERR_ACCEPT_NOT_NOW", "Command not acceptable at right now"},
    {UPS_ERR_OUT_OF_RANGE, "UPS_ERR_OUT_OF_RANGE", "The value out of range"},
    {UPS_ERR_NOT_EXACT, "UPS_ERR_NOT_EXACT", "The value is not match exactly as listing"},
    {UPS_ERR_NOT_AVAILABLE, "UPS_ERR_NOT_AVAILABLE", "The value is not available"},
    {UPS_ERR_OUTLET_CTL_FAIL, "UPS_ERR_OUTLET_CTL_FAIL", "Outlet control fails"},
    {UPS_ERR_OUTLET_NOT_SWITCHe, "UPS_ERR_OUTLET_NOT_SWITCHe", "This outlet is not switchable"},
    {UPS_ERR_OUTLET_NOT_SCH, "UPS_ERR_OUTLET_NOT_SCH", "Schedule control is not support on this outlet"},
    {UPS_ERR_MEM_FAULT, "UPS_ERR_MEM_FAULT", "Memory fault"},
    {UPS_ERR_MEM_READY_ONLY, "UPS_ERR_MEM_READY_ONLY", "This memory address is read only"},
    {UPS_ERR_MEM_ADDR_INVALID, "UPS_ERR_MEM_ADDR_INVALID", "This memory address is not valid"},
    {UPS_ERR_MEM_DENIED, "UPS_ERR_MEM_DENIED", "Memory access denied"},
    {REQ_ERR_PARAM_OUT_OF_RANGE, "REQ_ERR_PARAM_OUT_OF_RANGE", "Command's paramenter out of range"},
    {REQ_ERR_DATA_OUT_OF_RANGE, "REQ_ERR_DATA_OUT_OF_RANGE", "Command's data out of range"},
    {REQ_ERR_INDEX_OUT_OF_RANGE, "REQ_ERR_INDEX_OUT_OF_RANGE", "Command's index out of range"},
    {RESP_ERR_EMPTY, "RESP_ERR_EMPTY", "Response is empty"},
    {RESP_ERR_FORMAT_ESSENTIAL, "RESP_ERR_FORMAT_ESSENTIAL", "Response's essential format not correct"},
    {RESP_ERR_NOT_NUMBER, "RESP_ERR_NOT_NUMBER", "Response is not a number"},
    {RESP_ERR_NOT_EXACT_NUMBER, "RESP_ERR_NOT_EXACT_NUMBER", "Response is not exactly number"},
    {RESP_ERR_NOT_NEGATIVE_INTEGER, "RESP_ERR_NOT_NEGATIVE_INTEGER", "Response is not a negative number"},
    {RESP_ERR_NOT_POSITIVE_INTEGER, "RESP_ERR_NOT_POSITIVE_INTEGER", "Response is not a positive number"},
    {RESP_ERR_NOT_DECIMAL, "RESP_ERR_NOT_DECIMAL", "Response is not decimal(with point)"},
    {RESP_ERR_NOT_EXACT_DECIMAL, "RESP_ERR_NOT_EXACT_DECIMAL", "Response is not exactly decimal(with point)"},
    {RESP_ERR_NOT_POSITIVE_DECIMAL, "RESP_ERR_NOT_POSITIVE_DECIMAL", "Response is not positive decimal(with point)"},
    {RESP_ERR_NO_FLAG_BYTE, "RESP_ERR_NO_FLAG_BYTE", "Response have no flag byte"},
    {RESP_ERR_FLAG_BYTE_IRREGULAR, "RESP_ERR_FLAG_BYTE_IRREGULAR", "Response have irregular flag byte"},
    {RESP_ERR_NO_AVAILABLE_ITEM, "RESP_ERR_NO_AVAILABLE_ITEM", "Response have no available item"},
    {RESP_ERR_TOO_LESS_ITEMS, "RESP_ERR_TOO_LESS_ITEMS", "Response item too few"},
    {RESP_ERR_DATA_OUT_OF_RANGE, "RESP_ERR_DATA_OUT_OF_RANGE", "Response's data out of range"},
    {RESP_ERR_INDEX_OUT_OF_RANGE, "RESP_ERR_INDEX_OUT_OF_RANGE", "Response's index out of range"},
};

}  // namespace

std::unique_ptr<ErrorCodeString> ErrorCodeString::Instance()
{
    return std::make_unique<ErrorCodeString>();
}

ErrorCodeString::ErrorCodeString() : CodeTable(ROWS) {}

}  // namespace v2e
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
