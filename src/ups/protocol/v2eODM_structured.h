#pragma once
// v2eODM replies of several values: the identity, the configured source
// values, the rated power, the battery ratings, the value ranges of the
// settings, the capability flags, the fault result and the outlet
// properties. Rules v2e shares are the v2e decoders; where only a table
// differs, the v2e decoder is built with the dialect's table.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "ups/protocol/v2eODM.h"
#include "ups/protocol/v2e_battery.h"
#include "ups/protocol/v2e_config.h"
#include "ups/protocol/v2e_identity.h"
#include "ups/protocol/v2e_range.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2eODM {

// The identity (query 41): at least four comma-separated texts, model,
// firmware, serial number, maker, then up to two more; 212 with fewer. The
// firmware text is read as a version: a digit, "." and three digits as four
// parts ("1.234" is 1.2.3.4), otherwise up to four numbers between points;
// a text with other characters, or a part above 255, is not numeric
// (firmwareNotNumeric, version 0).
class IdentityResponser : public v2e::IdentityResponser {
public:
    IdentityResponser() : v2e::IdentityResponser(false) {}
};

// A comma-separated reply of N fixed-position fields, at least a given
// number of them (212 with fewer): numbers[i] keeps field i + 1 by the rule
// of its position, bit i of present tells that it was sent and decoded. The
// mask starts empty at each decoding; an empty field keeps its number as it
// was. A field the rule refuses refuses the reply with its code.
template <std::size_t N>
class FixedFieldResponser : public Responser {
public:
    bool operator()(const std::string& reply) override
    {
        present = 0;
        const int code = v2e::DecodeFixedReply(reply, m_least, m_rules, N, m_later, numbers.data(), present);
        return code != 0 ? Refuse(code) : Accept();
    }

    std::array<int, N> numbers{};
    std::uint32_t present = 0;

protected:
    // rules holds N rules; later is the rule of the fields after them.
    FixedFieldResponser(std::size_t least, const v2e::FieldRule* rules, v2e::FieldRule later)
        : m_least(least), m_rules(rules), m_later(later)
    {
    }

private:
    std::size_t m_least;
    const v2e::FieldRule* m_rules;
    v2e::FieldRule m_later;
};

// The configured source (query 27): output voltage, high and low transfer
// voltage, low-battery threshold, whole numbers; at least 4 fields, later
// ones checked as whole numbers but not kept.
class SourceResponser : public FixedFieldResponser<4> {
public:
    SourceResponser();
};

// The rated power (query 72): VA, watts and voltage (whole numbers), then
// five values in thousandths; at least 5 fields, fields after the eighth
// ignored.
class PowerResponser : public FixedFieldResponser<8> {
public:
    PowerResponser();
};

// The battery ratings (query 5): thousandths in fields 1, 3, 7 and 9, whole
// numbers or products "a*b" ("axb", "aXb", kept as a times b) in fields 2,
// 4 and 8, minutes kept as seconds in fields 5 and 6; at least 3 fields,
// fields after the ninth not decoded.
class RattingBatteryResponser : public FixedFieldResponser<9> {
public:
    RattingBatteryResponser();
};

// The values a setting may take (queries 15, 28, 51, 60): plain values and
// stepped series, at most 1000; ToRaw(value) gives the text to send.
using RangeResponser = v2e::RangeResponser;

// The capability flags (query 87): up to five flag bytes; a marked byte
// makes all its items available, the second byte items 6 to 10.
// Availability is only ever set: a later decoding adds to it.
class FlagResponser : public v2e::FlagResponser {
public:
    FlagResponser() : v2e::FlagResponser(true, true) {}
};

// The fault result (query 71): two to six bytes are the short form, seven
// or more the long one; fewer than two bytes 212.
class FaultResultResponser : public v2e::FaultResultResponser {
public:
    FaultResultResponser() : v2e::FaultResultResponser(7) {}
};

// One outlet's fixed properties, and the property bytes of query 43, outlet
// 1 first (OutletPropertyImp::NULL_OUTLET beyond the list).
using OutletProperty = v2e::OutletProperty;
using OutletPropertyResponser = v2e::OutletPropertyResponser;

}  // namespace v2eODM
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
