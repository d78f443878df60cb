/*
 * Supplies the v2e code table with its rows, each pairing a numeric UPS code with the name of its
 * constant and an English message. The constructor hands the rows to CodeTable, and Instance wraps
 * a newly made table for the caller. A further UPS code needs an enumerator in the header and a
 * row here, or it stays without name and message.
 */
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
};

}  // namespace

// Each call builds another table, so code with many lookups should keep the one it got.
std::unique_ptr<ErrorCodeString> ErrorCodeString::Instance()
{
    return std::make_unique<ErrorCodeString>();
}

// ROWS holds just the UPS's own codes; the host's codes are asked for through HostCodes::LISTED.
ErrorCodeString::ErrorCodeString() : CodeTable(ROWS, HostCodes::LISTED) {}

}  // namespace v2e
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
