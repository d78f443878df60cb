#pragma once
// Decoders of the v2e configuration replies: the ratings, the source,
// battery and frequency settings, the test period, small lists and single
// values, the setting flags, the outlet properties and the auto-restart
// setup result. Comma-separated replies are split by QueryConfigResponser.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ups/protocol/v2e.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2e {

// Splits the trimmed payload at every "," into fields, each exactly as it
// stood (not trimmed, empty ones kept); there is always at least one. A
// reply that is one whole number below 0 is the UPS's error answer: its
// code is minus that number. Anything else is accepted here and judged by
// the caller.
class QueryConfigResponser : public Responser {
public:
    bool operator()(const std::string& reply) override;

    std::vector<std::string> fields;
};

// Fixed-position replies: numbers[i] keeps field i by the rule of its
// decoder, bit i of present tells that field i was sent non-empty (and,
// for most fields, accepted). An empty field keeps its number as it was.

// The rules by which a field of a fixed-position reply is read: a whole
// number, thousandths, minutes kept as seconds, a whole number or a
// product "a*b" ("axb", "aXb"); read and checked but not kept; not read
// but marked present; neither read nor marked.
enum class FieldRule { Whole, Thousand, Minute, Product, Checked, Skip, Ignore };

// Decodes a comma-separated reply of at least minFields fields (212 with
// fewer), field i by rules[i] and fields from count on by later, into
// numbers (count of them) and the bits of present; products keep no
// factors. Answers 0, or the code of the refusal (framing, a lone "-n", the
// first refused field).
int DecodeFixedReply(const std::string& reply, std::size_t minFields, const FieldRule* rules, std::size_t count,
                     FieldRule later, int* numbers, std::uint32_t& present);

// Output voltage, high and low transfer voltage, battery and runtime
// thresholds (whole numbers); at least 4 fields, later ones only checked.
class SourceResponser : public Responser {
public:
    bool operator()(const std::string& reply) override;

    std::array<int, 5> numbers{};
    std::uint32_t present = 0;
};

// Rated VA, watts and voltage (whole numbers), then two frequency bounds,
// the rated current and two more frequency bounds (thousandths); at least
// 5 fields, fields beyond the eighth ignored.
class PowerResponser : public Responser {
public:
    bool operator()(const std::string& reply) override;

    std::array<int, 8> numbers{};
    std::uint32_t present = 0;
};

// Battery ratings; at least 3 fields. Fields 1, 3 and 7 may be written as
// a product "a*b", "axb" or "aXb": the value is a times b and the factors
// are kept (field 1 in firstProduct with bits 9 and 10, fields 3 and 7 in
// secondProduct with bits 11 and 12). Fields 4 and 5 are minutes kept as
// seconds.
class RattingBatteryResponser : public Responser {
public:
    bool operator()(const std::string& reply) override;

    std::array<int, 9> numbers{};
    std::uint32_t present = 0;
    std::pair<int, int> firstProduct{0, 0};
    std::pair<int, int> secondProduct{0, 0};
};

// Restart capacity (whole number) and restart delay (minutes, kept as
// seconds).
class ConfiguredBatteryResponser : public Responser {
public:
    bool operator()(const std::string& reply) override;

    std::array<int, 2> numbers{};
    std::uint32_t present = 0;
};

// Output frequency setting and frequency tolerance (whole numbers); later
// fields only checked.
class ConfiguredFrequencyResponser : public Responser {
public:
    bool operator()(const std::string& reply) override;

    std::array<int, 2> numbers{};
    std::uint32_t present = 0;
};

// The test period in minutes, kept as seconds, and its unit; a unit of 3, 4
// or 5 means the period counts days. A period of days that does not fit an
// int in seconds is refused with 213.
class ConfiguredTestPeriodRequesterResponser : public Responser {
public:
    bool operator()(const std::string& reply) override;

    int period = 0;
    int unit = 0;
    std::uint32_t present = 0;
};

// ---- lists and single values ----

// The turn-off or turn-on delay of an outlet, in thousandths of a minute.
class MinuteListResponser : public ThousandListResponser {};

// Every field a whole number (an empty one is refused with 202).
class BaudRatesResponser : public Responser {
public:
    bool operator()(const std::string& reply) override;

    std::vector<int> rates;
};

// Every field a whole number; the last one is kept.
class StatusUpdateTimeResponser : public Responser {
public:
    bool operator()(const std::string& reply) override;

    int updateTime = 0;
};

// A whole number 0 to 600; any other value v is refused with the code -v
// (the UPS's error code for a negative one).
class TurnOnDelayResponser : public IntegerResponser {
public:
    bool Parse(const std::string& payload) override;
};

// A whole number 0 to 2; a negative -n is the UPS's code n; a value above 2
// fails without a code of its own.
class VoltageSensitivityResponser : public IntegerResponser {
public:
    bool Parse(const std::string& payload) override;
};

// A whole number 0 to 300; a negative -n is the UPS's code n; a value above
// 300 fails without a code of its own.
class BatteryToLineDelayResponser : public PositiveIntegerResponser {
public:
    bool Parse(const std::string& payload) override;
};

class QualifyBypassResponser : public PositiveIntegerResponser {};

class DryRelayFunctionResponser : public PositiveIntegerResponser {};

// A setting that is off (0) or on (1). Every other reply (a framing error,
// not a number, an error reply "-n", a number of 2 or more) is refused
// without a code: the decoder stays valid with code 0.
class EnableResponser : public Responser {
public:
    bool operator()(const std::string& reply) override;
    operator bool() const { return enabled; }

    bool enabled = false;
};

// Keeps the reply exactly as read and accepts anything.
class SimpleResponser : public Responser {
public:
    bool operator()(const std::string& reply) override;

    std::string reply;
};

// ---- setting flags ----

// The setting flags: up to five flag bytes (bit 7 set, or 0x00), each
// giving some flags and, with bit 7, their availability.
class FlagResponser : public Responser {
public:
    FlagResponser() = default;
    bool operator()(const std::string& reply) override;

    std::array<bool, 28> flags{};
    std::vector<bool> flagAvailable = std::vector<bool>(28, false);

protected:
    // How a marked second byte makes items 9 and 10 available: with the
    // others (secondByteMarksAll), or only those that are set (v2e); and
    // whether a decoding adds to the availability an earlier decoding of
    // the object found (v2eODM) or starts from none (v2e).
    FlagResponser(bool secondByteMarksAll, bool availabilityBuilds)
        : secondByteMarksAll(secondByteMarksAll), availabilityBuilds(availabilityBuilds)
    {
    }

private:
    bool secondByteMarksAll = false;
    bool availabilityBuilds = false;
};

// ---- outlet properties ----

// The fixed properties of one outlet.
class OutletProperty {
public:
    virtual ~OutletProperty() = default;
    virtual bool Switchable() const = 0;
    virtual bool CriticalLoaded() const = 0;
    virtual bool Available() const = 0;
    virtual bool Valid() const = 0;

protected:
    OutletProperty() = default;
    OutletProperty(const OutletProperty&) = default;
    OutletProperty& operator=(const OutletProperty&) = default;
};

// One byte per outlet, outlet 1 first: bit 0 switchable, bit 1 critically
// loaded, bit 7 available; a byte is regular with bit 7 set or as 0x00.
class OutletPropertyResponser : public Responser {
public:
    class OutletPropertyImp : public OutletProperty {
    public:
        // An outlet with every property false; never destroyed.
        static const OutletPropertyImp& NULL_OUTLET;

        bool Switchable() const override { return switchable; }
        bool CriticalLoaded() const override { return criticalLoaded; }
        bool Available() const override { return available; }
        bool Valid() const override { return valid; }

        // Fills this outlet from its byte; true when the byte is regular.
        bool Update(unsigned char byte);

        bool available = false;
        bool criticalLoaded = false;
        bool switchable = false;
        bool valid = false;
    };

    bool operator()(const std::string& reply) override;

    std::vector<OutletPropertyImp> properties;
};

// ---- auto-restart setup ----

// The result of the auto-restart setup, in the negative (positiveCodes
// false) or positive (true) error-code form. The UPS's code is passed on:
// an answer carrying a code other than 0 is no success.
class SetupAutoRestartResponser : public Responser {
public:
    explicit SetupAutoRestartResponser(bool positive) : positiveCodes(positive) {}
    bool operator()(const std::string& reply) override;

    bool positiveCodes;
};

}  // namespace v2e
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
