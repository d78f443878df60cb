/*
 * Turns the numeric result of a UPS exchange into the status a driver statement reports, by way of
 * a map that the caller owns. FillUpsErrorMap loads the fixed rows and MapUpsError then looks
 * codes up in the map it is handed, so the fill has to come first: against an empty map even code
 * 0 would read as a device failure. The constant table is the sole data held here.
 */
#include "ups/complete/serialups/serialfamily.h"

#include <iterator>

#include "kelo/driver/statement.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

namespace {

const std::pair<unsigned int, unsigned int> UPS_ERROR_MAP[] = {
    {0, kelo::driver::DRV_ERR_SUCCESS},
    {1, kelo::driver::DRV_ERR_UPS_FAULT},
    {2, kelo::driver::DRV_ERR_UPS_FAULT},
    {3, kelo::driver::DRV_ERR_NOT_SUPPORTED},
    {4, kelo::driver::DRV_ERR_BAD_PARAMETER},
    {9, kelo::driver::DRV_ERR_UPS_FAULT},
    {10, kelo::driver::DRV_ERR_ACCEPT_NOT_NOW},
    {11, kelo::driver::DRV_ERR_BAD_PARAMETER},
    {12, kelo::driver::DRV_ERR_BAD_PARAMETER},
    {13, kelo::driver::DRV_ERR_BAD_PARAMETER},
    {20, kelo::driver::DRV_ERR_OUTLET_CTL_FAIL},
    {21, kelo::driver::DRV_ERR_OUTLET_NOT_SWITCHABLE},
    {23, kelo::driver::DRV_ERR_OUTLET_NOT_SCHEDULABLE},
    {30, kelo::driver::DRV_ERR_UPS_FAULT},
    {31, kelo::driver::DRV_ERR_UPS_FAULT},
    {32, kelo::driver::DRV_ERR_UPS_FAULT},
    {33, kelo::driver::DRV_ERR_UPS_FAULT},
    // A command the driver could not build is a bad parameter of the statement.
    {100, kelo::driver::DRV_ERR_BAD_PARAMETER},
    {101, kelo::driver::DRV_ERR_BAD_PARAMETER},
    {102, kelo::driver::DRV_ERR_BAD_PARAMETER},
};

}  // namespace

void FillUpsErrorMap(std::map<unsigned int, unsigned int>& map)
{
    // insert keeps an entry whose key is already present, so a second call changes nothing.
    map.insert(std::begin(UPS_ERROR_MAP), std::end(UPS_ERROR_MAP));
}

unsigned int MapUpsError(const std::map<unsigned int, unsigned int>& map, unsigned int code)
{
    // For example, 215 (SERIAL_ERR_NO_REPLY) has no row and so becomes a device failure.
    const auto found = map.find(code);
    return found == map.end() ? kelo::driver::DRV_ERR_DEVICE_FAILURE : found->second;
}

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
