#pragma once
// Decoders of the v2e replies about the battery system, the energy meter,
// the event codes and the fault result: battery-module status (P58:n) with
// its pack and equalizing flags, pack quantities (P57), cabinet models
// (P22), external-cabinet amounts (P23), energy consumption (P44), event
// codes (P66), outlet information (P37), battery replacement date (P26) and
// fault result (P14).
#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "ups/protocol/v2e.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2e {

// Pack flags of one battery module: byte 0 bits 6 to 3 give packBits[0] to
// [3], byte 1 bits 6 and 5 give packBits[4] and [5]. Bytes are not checked
// for regularity; bytes after the second are ignored.
class PackStatusResponser : public Responser {
public:
    // Frames the reply and decodes the trimmed payload.
    bool operator()(const std::string& reply) override;
    // The flag text alone, without framing; empty text: 209.
    bool Parse(const std::string& text);

    std::array<bool, 6> packBits{};
};

// Equalizing flags of one battery module: every byte appends one entry to
// each list, from bits 6, 5, 4, 3 and 0. Bytes are not checked.
class EqualizingStatusResponser : public Responser {
public:
    bool operator()(const std::string& reply) override;
    // The flag text alone, without framing; empty text: 209.
    bool Parse(const std::string& text);

    std::array<std::vector<bool>, 5> bitLists;
};

// One battery module: "count,info2,<count texts>,<count texts>,...,
// equalizing flags,pack flags". "NE" (no such module) gives 211. A count
// that is no whole number fails without a code.
class BatteryModuleStatusResponser : public Responser {
public:
    BatteryModuleStatusResponser() = default;
    bool operator()(const std::string& reply) override { return Parse(reply); }
    bool Parse(const std::string& reply);

    int info1 = 0;
    int info2 = 0;
    std::vector<std::string> info3;
    std::vector<std::string> info4;
    // Each keeps its own verdict; an empty flag field leaves it refused with
    // 209 while the module is accepted.
    EqualizingStatusResponser equalizing;
    PackStatusResponser pack;
};

// "type,field1,field2": type "a" 0, "m" 1, "M" 2, other text 0.
class BatteryPackQuantitiesResponser : public Responser {
public:
    bool operator()(const std::string& reply) override { return Parse(reply); }
    bool Parse(const std::string& reply);

    int packType = 0;
    int field1 = 0;
    int field2 = 0;
};

// Every field of the reply, untrimmed, empty ones included.
class BatteryCabinetModelsResponser : public Responser {
public:
    bool operator()(const std::string& reply) override;

    std::vector<std::string> models;
};

// Every non-empty field as a whole number.
class ParticularExtCabinetAmountResponser : public Responser {
public:
    bool operator()(const std::string& reply) override;

    std::vector<int> amounts;
};

// The energy count, checked as a 32-bit whole number and kept as written.
class CumulativeEnergyConsumptionResponser : public Responser {
public:
    bool operator()(const std::string& reply) override;

    std::string text;
};

// Event codes separated by ";", each of the form "Cnn.n"; others skipped.
class UpsEventCodeResultResponser : public Responser {
public:
    UpsEventCodeResultResponser() = default;
    bool operator()(const std::string& reply) override;

    std::vector<std::string> codes;

protected:
    // Whether every piece is a code, empty ones between two ";" included,
    // or only those of the form "Cnn.n" (v2e).
    explicit UpsEventCodeResultResponser(bool everyPiece) : everyPiece(everyPiece) {}

private:
    bool everyPiece = false;
};

// Numbers separated by ",".
class OutletInformationResponser : public Responser {
public:
    bool operator()(const std::string& reply) override;
    // The trimmed payload.
    bool Parse(const std::string& payload);

    std::vector<int> items;
};

// "yymmdd" or "999999" (no date), optionally followed by "," and extra text.
// A date part that is a lone negative number -n is the UPS's code n.
class BatteryReplacedDateResponser : public Responser {
public:
    BatteryReplacedDateResponser() = default;
    bool operator()(const std::string& reply) override;
    // The whole reply, framing included.
    bool Parse(const std::string& reply);
    // True when year-month-day is a real date of the local calendar, the
    // year 1900 or later.
    static bool CheckDate(int year, int month, int day);

    std::string date;
    std::string extra;
    bool hasExtra = false;

protected:
    // Whether a lone negative number is the UPS's code (v2e) or, like any
    // other text that is not six characters, no date.
    explicit BatteryReplacedDateResponser(bool errorReplies) : errorReplies(errorReplies) {}

private:
    bool errorReplies = true;
};

// Fault bytes turned into fault ids, with the bytes also kept as hex text.
// Two bytes are the short form, three or more the long one.
class FaultResultResponser : public Responser {
public:
    FaultResultResponser() = default;
    bool operator()(const std::string& reply) override;

    std::vector<unsigned int> faults;
    std::string faultText;

protected:
    // The fewest bytes read in the long form.
    explicit FaultResultResponser(std::size_t longFrom) : longFrom(longFrom) {}

private:
    std::size_t longFrom = 3;
};

}  // namespace v2e
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
