/*
 * Gives the MA result codes their symbolic names and English messages. A row of ROWS ties one code
 * to its two texts, and the constructor hands the whole array to the CodeTable base together with
 * the HostCodes::LISTED choice. Instance builds such a table on demand; the class adds no data or
 * lookup of its own.
 */
#include "ups/protocol/map_protocol_errorcode.h"

#include "ups/protocol/map_protocol.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace ma {
namespace {

// The texts stay as the UPS tools have always shown them, spelling included.
const CodeRow ROWS[] = {
    {MAP_ERR_SUCCESS_COMPLETE, "MAP_ERR_SUCCESS_COMPLETE", "Successful, there have no error."},
    {MAP_ERR_SUCCESS1, "MAP_ERR_SUCCESS1", "Successful, but operation will not take effect."},
    {MAP_ERR_SUCCESS2, "MAP_ERR_SUCCESS2", "Successful, but the writing value will be adjusted to fit."},
    {MAP_ERR_SUCCESS3, "MAP_ERR_SUCCESS3", "Successful, but it will take effect after rebooting."},
    {MAP_ERR_CMD_NOT_SUPPORT, "MAP_ERR_CMD_NOT_SUPPORT", "The UPS does not support this operation code."},
    {MAP_ERR_OUT_OF_RANGE, "MAP_ERR_OUT_OF_RANGE", "The setting value is out of range."},
    {MAP_ERR_INVALID_FORMATE, "MAP_ERR_INVALID_FORMATE", "Invalid setting format."},
    {MAP_ERR_ITEM_WRITE_DENY, "MAP_ERR_ITEM_WRITE_DENY", "This item is not allowed to write."},
    {MAP_ERR_FLAG_WRITE_DENY, "MAP_ERR_FLAG_WRITE_DENY", "This field is not allowed to write in flag operation."},
    {MAP_ERR_OPERATION_DENY, "MAP_ERR_OPERATION_DENY", "The operation is denied in this moment."},
    {MAP_ERR_HAVE_NOT_AUTHORITY, "MAP_ERR_HAVE_NOT_AUTHORITY", "Not yet to accuire the authority."},
    {MAP_ERR_INVALID_PARAMETER, "MAP_ERR_INVALID_PARAMETER", "The parameter is invalid."},
    {MAP_ERR_INVALID_SECOND_PARAMETER, "MAP_ERR_INVALID_SECOND_PARAMETER", "The second parameter is invalid."},
    {MAP_ERR_INVALID_THIRD_PARAMETER, "MAP_ERR_INVALID_THIRD_PARAMETER", "The third parameter is invalid."},
    {MAP_ERR_VALUE_WRITE_DENY, "MAP_ERR_VALUE_WRITE_DENY", "The writing value is not eactly match predefined."},
    {MAP_ERR_OPERATION_NOT_SUPPORT, "MAP_ERR_OPERATION_NOT_SUPPORT", "The UPS does not support this operation action."},
    {MAP_ERR_NOT_ASSIGNED_CODE, "MAP_ERR_NOT_ASSIGNED_CODE", "The operation code does not yet be assigned."},
    {MAP_ERR_HAVE_NOT_SUPER_AUTHORITY, "MAP_ERR_HAVE_NOT_SUPER_AUTHORITY", "Not yet to accuire the super authority."},
    {MAP_ERR_UPS_IN_ACTIVE_MOCE, "MAP_ERR_UPS_IN_ACTIVE_MOCE",
     "UPS is in Initiative mode, all operations are prohibited, except 104."},
};

}  // namespace

// Despite the name nothing is shared: two calls give two separate objects, so a caller that needs
// the table repeatedly should hold on to the pointer.
std::unique_ptr<ErrorCodeString> ErrorCodeString::Instance()
{
    // make_unique constructs the object from outside the class, so the default constructor has to
    // stay public.
    return std::make_unique<ErrorCodeString>();
}

// A code gets its name and message here only through a row in ROWS, so a new code needs a new row
// and no change to this constructor.
ErrorCodeString::ErrorCodeString() : CodeTable(ROWS, HostCodes::LISTED) {}

}  // namespace ma
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
