#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace veltranova {
namespace kelo {
namespace driver {

// Statement status codes.
enum : std::uint32_t {
    DRV_ERR_SUCCESS = 0,
    DRV_ERR_UPS_FAULT = 1,
    DRV_ERR_DEVICE_FAILURE = 2,
    DRV_ERR_NOT_SUPPORTED = 3,
    DRV_ERR_BAD_PARAMETER = 4,
    DRV_ERR_ACCEPT_NOT_NOW = 5,
    DRV_ERR_UNKNOWN_OPERATION = 6,
    DRV_ERR_OUTLET_CTL_FAIL = 8,
    DRV_ERR_OUTLET_NOT_SWITCHABLE = 9,
    DRV_ERR_OUTLET_NOT_SCHEDULABLE = 10,
};

// One numbered operation of a request and what its handler produced.
struct Statement {
    std::uint32_t id = 0;
    std::vector<std::uint32_t> params;  // from the request line, in order
    std::uint32_t status = 0;           // a statement status code (DRV_ERR_*)
    std::vector<std::int32_t> values;   // integer results, in order
    std::vector<std::string> strings;   // text results (bytes), in order
    std::vector<std::uint32_t> reserved;  // never filled nor written by the codec
};

}  // namespace driver
}  // namespace kelo
}  // namespace veltranova
