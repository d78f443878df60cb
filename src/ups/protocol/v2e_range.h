#pragma once
// Replies that list the values a setting may take: the selectable ranges
// of the output voltage, the transfer voltages and the battery and runtime
// thresholds, the option lists with the current option marked by "*", the
// bypass voltage window and the function list of the multi dry relay.
#include <string>
#include <vector>

#include "ups/protocol/v2e.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2e {

// A comma-separated list of selectable values. A field is a plain number
// or a stepped item start+step*count (or start-step*count) that stands for
// start and count further values step apart. Malformed fields are skipped;
// only broken framing or a lone negative number -n (code n) refuse the
// reply. An item that would bring the list above MAX_VALUES values, or a
// stepped one whose values would not fit an int, is skipped as well.
class RangeResponser : public Responser {
public:
    static constexpr int MAX_VALUES = 1000;

    ~RangeResponser() override = default;
    bool operator()(const std::string& reply) override;
    // The text to send for value: as the UPS wrote it when it listed plain
    // values (empty when value is not listed), else its decimal text.
    std::string ToRaw(int value) const;

    std::vector<int> values;
    // Empty, or texts[i] is how values[i] was written.
    std::vector<std::string> texts;
};

// Options (query 40) with "*" at the current one; a whole number 0 or
// below is the UPS's error answer.
class BypassFrequencyToleranceResponser : public Responser {
public:
    ~BypassFrequencyToleranceResponser() override = default;
    bool operator()(const std::string& reply) override;
    bool Parse(const std::string& payload);

    std::vector<int> options;
    int current = -1;
};

// Options (query 34) with "*" at the current one; a negative option -n is
// the UPS's error answer n. Each decoding starts from an empty list.
class ScreenSaverResponser : public Responser {
public:
    ~ScreenSaverResponser() override = default;
    bool operator()(const std::string& reply) override;
    bool Parse(const std::string& payload);

    std::vector<int> options;
    int current = 0;
};

// The bypass voltage window (query 28): lower options ";"-separated, a
// ",", then the upper options; "*" marks the current one of each. Each
// decoding starts from empty lists.
class BypassVoltageWindowResponser : public Responser {
public:
    ~BypassVoltageWindowResponser() override = default;
    bool operator()(const std::string& reply) override;
    bool Parse(const std::string& payload);

    std::vector<int> lowerOptions;
    std::vector<int> upperOptions;
    int currentLower = 0;
    int currentUpper = 0;
};

// The function of every dry relay (query 56), comma-separated and kept as
// written; width is the length of the first piece, to which the relay
// setup pads its numbers. A reply without a comma is refused with
// ERR_NO_CODE.
class MultiDryRelayFunctionResponser : public PositiveIntegerResponser {
public:
    ~MultiDryRelayFunctionResponser() override = default;
    bool Parse(const std::string& payload) override;

    std::vector<std::string> functions;
    int width = 0;
};

}  // namespace v2e
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
