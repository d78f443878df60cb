#pragma once
// The v3 reply decoders. A reply is the joined payload of the reply packets;
// for command ids from 0x20 up its first byte echoes the command id and the
// decoded part follows, for ids below 0x20 the whole reply is decoded. A
// decoder is handed to Request::Process and read afterwards: its fields mean
// something only after an exchange that returned true.
#include <cstdint>
#include <string>
#include <vector>

#include "ups/protocol/v3_requester.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v3 {

class Responser {
public:
    virtual ~Responser() = default;

    // Checks and decodes a whole reply; true when it is accepted.
    virtual bool operator()(const std::string& reply) = 0;
    // Decodes the decoded part of a reply.
    virtual bool Parse(const std::string& part) { return true; }
    // Whether the command has a reply at all.
    virtual bool IsNeedRead() const { return true; }
    // The command id the reply must echo (0: no echo).
    virtual CMD_ID CmdId() const { return 0; }
};

// A reply of a fixed length (0: any) that may echo its command id.
class QueryResponser : public Responser {
public:
    QueryResponser(std::uint32_t expected, CMD_ID echo) : expectedLength(expected), cmdId(echo) {}

    // Stores the reply in raw; refuses an empty reply, one of another length
    // than expectedLength (when not 0) and one whose first byte does not
    // echo cmdId (when not 0); otherwise Parse on the decoded part.
    bool operator()(const std::string& reply) override;
    bool Parse(const std::string& part) override { return true; }
    CMD_ID CmdId() const override { return cmdId; }

    std::uint32_t expectedLength;
    std::string raw;
    CMD_ID cmdId;
};

// All bytes of the decoded part as one little-endian number (none: 0).
class IntegerResponser : public QueryResponser {
public:
    IntegerResponser(std::uint32_t expected, CMD_ID echo) : QueryResponser(expected, echo) {}
    bool Parse(const std::string& part) override;

    std::uint32_t value = 0;
};

// As IntegerResponser, times 1000.
class ThousandResponser : public QueryResponser {
public:
    ThousandResponser(std::uint32_t expected, CMD_ID echo) : QueryResponser(expected, echo) {}
    bool Parse(const std::string& part) override;

    std::uint32_t value = 0;
};

// The first byte of the decoded part (an empty part is refused).
class OutputStatusResponser : public QueryResponser {
public:
    explicit OutputStatusResponser(std::uint32_t expected = 2, CMD_ID echo = CMD_OUTPUT_STATUS)
        : QueryResponser(expected, echo) {}
    bool Parse(const std::string& part) override;

    std::uint8_t value = 0;
};

class PresentStatusResponser : public QueryResponser {
public:
    explicit PresentStatusResponser(std::uint32_t expected = 2, CMD_ID echo = CMD_PRESENT_STATUS)
        : QueryResponser(expected, echo) {}
    bool Parse(const std::string& part) override;

    std::uint8_t value = 0;
};

class CapabilityResponser : public QueryResponser {
public:
    explicit CapabilityResponser(std::uint32_t expected = 2, CMD_ID echo = CMD_CAPABILITY)
        : QueryResponser(expected, echo) {}
    bool Parse(const std::string& part) override;

    std::uint8_t value = 0;
};

// The feature byte of command 0x0A (no echo): bit 0 boost, bit 1 buck fitted.
class FeatureAvailableResponser : public QueryResponser {
public:
    explicit FeatureAvailableResponser(std::uint32_t expected = 1, CMD_ID echo = 0) : QueryResponser(expected, echo) {}
    bool Parse(const std::string& part) override;

    std::uint8_t value = 0;
};

// Bytes 0-1 little-endian: watt; bytes 2-3: va.
class RatingWattVAResponser : public QueryResponser {
public:
    explicit RatingWattVAResponser(std::uint32_t expected = 5, CMD_ID echo = CMD_RATING_WATT_VA)
        : QueryResponser(expected, echo) {}
    bool Parse(const std::string& part) override;

    std::uint32_t watt = 0;
    std::uint32_t va = 0;
};

// Input and output voltage in whole volts, stored in millivolts.
class InputOutputVoltageResponser : public QueryResponser {
public:
    explicit InputOutputVoltageResponser(std::uint32_t expected = 5, CMD_ID echo = CMD_INPUT_OUTPUT_VOLTAGE)
        : QueryResponser(expected, echo) {}
    bool Parse(const std::string& part) override;

    std::uint32_t input = 0;
    std::uint32_t output = 0;
};

// Input and output voltage in tenths of a volt, stored in millivolts.
class InputOutputDeciVoltageResponser : public QueryResponser {
public:
    explicit InputOutputDeciVoltageResponser(std::uint32_t expected = 5,
                                             CMD_ID echo = CMD_INPUT_OUTPUT_DECI_VOLTAGE)
        : QueryResponser(expected, echo) {}
    bool Parse(const std::string& part) override;

    std::uint32_t input = 0;
    std::uint32_t output = 0;
};

// Byte 0: capacity in percent, stored in thousandths of a percent; bytes 1-2
// little-endian: battery voltage in tenths of a volt, stored in millivolts.
class CapacityBatteryVoltageResponser : public QueryResponser {
public:
    explicit CapacityBatteryVoltageResponser(std::uint32_t expected = 4, CMD_ID echo = CMD_CAPACITY_BATTERY_VOLTAGE)
        : QueryResponser(expected, echo) {}
    bool Parse(const std::string& part) override;

    std::uint32_t capacity = 0;
    std::uint32_t batteryVoltage = 0;
};

// The four transfer-voltage offsets of command 0x0B, one byte each, taken
// in reverse order (byte 3 first); further bytes are ignored.
class VoltageTransferRangeBoundResponser : public QueryResponser {
public:
    explicit VoltageTransferRangeBoundResponser(std::uint32_t expected = 4, CMD_ID echo = 0)
        : QueryResponser(expected, echo) {}
    bool Parse(const std::string& part) override;

    std::uint32_t lowTransferMinOffset = 0;
    std::uint32_t lowTransferMaxOffset = 0;
    std::uint32_t highTransferMinOffset = 0;
    std::uint32_t highTransferMaxOffset = 0;
};

// The battery replacement date: bytes 0-1 little-endian a packed date
// (years from 2000 in bits 15-9, month in bits 8-5, day in bits 4-0), byte 2
// one more byte. A date the local calendar does not have decodes to the text
// "999999" and 99, 99, 99; it is not a failure.
class BatteryReplaceDateResponser : public QueryResponser {
public:
    explicit BatteryReplaceDateResponser(std::uint32_t expected = 4, CMD_ID echo = CMD_BATTERY_REPLACE_DATE)
        : QueryResponser(expected, echo) {}
    bool Parse(const std::string& part) override;

    // True when the year is at least 1900, the month 1 to 12, the day 1 to
    // 31 and the local calendar keeps the date unchanged (midnight, no
    // daylight saving).
    static bool CheckDate(int year, int month, int day);

    int year = 0;
    int month = 0;
    int day = 0;
    std::string text;  // year, month and day, two digits each at least
    std::uint32_t extra = 0;
};

// The identity reply of command 0x08: exactly "VNUSVN3".
class ProtocolIdentifyResponser : public QueryResponser {
public:
    explicit ProtocolIdentifyResponser(std::uint32_t expected = 7, CMD_ID echo = 0) : QueryResponser(expected, echo) {}
    bool Parse(const std::string& part) override;
};

// A text reply of 1 to 16 bytes, taken whole (no echo, no length check).
class StringResponser : public QueryResponser {
public:
    StringResponser() : QueryResponser(0, 0) {}
    bool operator()(const std::string& reply) override;

    std::string text;
};

// Commands without a reply: the bare acknowledgement is the whole answer.
class DummyResponser : public Responser {
public:
    bool operator()(const std::string& reply) override { return true; }
    bool IsNeedRead() const override { return false; }
};

// The ids of the items changed on the UPS (command 0x09): 1 to 8 bytes,
// ended by a 0 byte or the reply's end.
class ChangedNoticeResponser : public Responser {
public:
    bool operator()(const std::string& reply) override;
    bool Parse(const std::string& part) override;

    std::vector<std::uint32_t> items;
};

// Items read by their own command; the decoding of the base.
class AlarmControlResponser : public IntegerResponser {
public:
    AlarmControlResponser() : IntegerResponser(2, CMD_ALARM_CONTROL) {}
};
class RemainCapacityLimitResponser : public IntegerResponser {
public:
    RemainCapacityLimitResponser() : IntegerResponser(2, CMD_REMAIN_CAPACITY_LIMIT) {}
};
class RemainTimeLimitResponser : public IntegerResponser {
public:
    RemainTimeLimitResponser() : IntegerResponser(3, CMD_REMAIN_TIME_LIMIT) {}
};
class LowVoltageTransferResponser : public IntegerResponser {
public:
    LowVoltageTransferResponser() : IntegerResponser(3, CMD_LOW_VOLTAGE_TRANSFER) {}
};
class HighVoltageTransferResponser : public IntegerResponser {
public:
    HighVoltageTransferResponser() : IntegerResponser(3, CMD_HIGH_VOLTAGE_TRANSFER) {}
};
class TestResponser : public IntegerResponser {
public:
    TestResponser() : IntegerResponser(2, CMD_TEST) {}
};
class OutputConfigVoltageResponser : public IntegerResponser {
public:
    OutputConfigVoltageResponser() : IntegerResponser(3, CMD_OUTPUT_CONFIG_VOLTAGE) {}
};
class RatingBatteryVoltageResponser : public IntegerResponser {
public:
    RatingBatteryVoltageResponser() : IntegerResponser(3, CMD_RATING_BATTERY_VOLTAGE) {}
};
class DelayStartupResponser : public IntegerResponser {
public:
    DelayStartupResponser() : IntegerResponser(3, CMD_DELAY_STARTUP) {}
};
class DelayShutdownResponser : public IntegerResponser {
public:
    DelayShutdownResponser() : IntegerResponser(3, CMD_DELAY_SHUTDOWN) {}
};
class RunTimeResponser : public IntegerResponser {
public:
    RunTimeResponser() : IntegerResponser(3, CMD_RUN_TIME) {}
};
class PresentWattResponser : public IntegerResponser {
public:
    PresentWattResponser() : IntegerResponser(3, CMD_PRESENT_WATT) {}
};
class PercentLoadResponser : public ThousandResponser {
public:
    PercentLoadResponser() : ThousandResponser(2, CMD_PERCENT_LOAD) {}
};

}  // namespace v3
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
