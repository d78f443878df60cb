#pragma once
// The v3 command ids and the request builders: a request is the command id,
// for writes followed by the new value in a few little-endian bytes.
#include <cstdint>
#include <string>

namespace veltranova {
namespace ups {
namespace protocol {
namespace v3 {

using CMD_ID = std::uint8_t;

enum : CMD_ID {
    // Support lists: command k answers the flags of ids 32 k to 32 k + 31.
    CMD_SUPPORT_LIST_0 = 0x00,
    CMD_SUPPORT_LIST_1 = 0x01,
    CMD_SUPPORT_LIST_2 = 0x02,
    CMD_SUPPORT_LIST_3 = 0x03,
    CMD_SUPPORT_LIST_4 = 0x04,
    CMD_SUPPORT_LIST_5 = 0x05,
    CMD_SUPPORT_LIST_6 = 0x06,
    CMD_SUPPORT_LIST_7 = 0x07,
    CMD_PROTOCOL_IDENTIFY = 0x08,
    CMD_CHANGED_NOTICE = 0x09,
    CMD_FEATURE_AVAILABLE = 0x0A,
    CMD_TRANSFER_RANGE_BOUND = 0x0B,
    CMD_MODEL_NAME = 0x1D,
    CMD_FIRMWARE_VERSION = 0x1E,
    CMD_SERIAL_NUMBER = 0x1F,
    // From here on the first reply byte echoes the command id.
    CMD_CAPACITY_BATTERY_VOLTAGE = 0x20,
    CMD_RUN_TIME = 0x21,
    CMD_PRESENT_STATUS = 0x22,
    CMD_INPUT_OUTPUT_VOLTAGE = 0x23,
    CMD_INPUT_OUTPUT_DECI_VOLTAGE = 0x24,
    CMD_PERCENT_LOAD = 0x25,
    CMD_PRESENT_WATT = 0x27,
    CMD_OUTPUT_STATUS = 0x28,
    CMD_CAPABILITY = 0x3D,
    CMD_RATING_WATT_VA = 0x3E,
    CMD_RATING_BATTERY_VOLTAGE = 0x3F,
    // Items: read by their id, written by their id + SETUP_OFFSET.
    CMD_ALARM_CONTROL = 0x80,
    CMD_REMAIN_CAPACITY_LIMIT = 0x81,
    CMD_REMAIN_TIME_LIMIT = 0x82,
    CMD_LOW_VOLTAGE_TRANSFER = 0x83,
    CMD_HIGH_VOLTAGE_TRANSFER = 0x84,
    CMD_TEST = 0x85,
    CMD_DELAY_SHUTDOWN = 0x86,
    CMD_DELAY_STARTUP = 0x87,
    CMD_OUTPUT_CONFIG_VOLTAGE = 0x88,
    CMD_BATTERY_REPLACE_DATE = 0x8A,
    SETUP_OFFSET = 0x40,
};

// The bytes of one request, fixed when built.
class Requester {
public:
    // The command id alone (its low 8 bits).
    explicit Requester(unsigned id);

    std::string bytes;
};

// A write: the command id followed by the n low-order bytes of value, least
// significant first; with n below 1 the id alone.
class SetupIntegerRequester : public Requester {
public:
    SetupIntegerRequester(unsigned id, std::uint32_t value, int n);
};

}  // namespace v3
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
