#pragma once
// The support lists through which a v3 UPS tells which command ids it
// knows: command k (0 to 7) answers four bytes, one flag per id from 32 k to
// 32 k + 31, least significant bit first. The lists cover write ids (0xC0
// and up) as well as query ids.
#include <array>
#include <cstdint>
#include <vector>

#include "ups/protocol/v3_requester.h"
#include "ups/protocol/v3_responser.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v3 {

class CmdSupportListResponser : public QueryResponser {
public:
    // Flags for the ids first to last, all clear.
    CmdSupportListResponser(std::uint32_t firstId, std::uint32_t lastId);
    // Bit b of byte k sets or clears the flag of id first + 8 k + b; bits
    // past last are ignored.
    bool Parse(const std::string& part) override;

    std::uint32_t first;
    std::uint32_t last;
    std::vector<bool> flags;  // flags[i]: id first + i
};

class Cmd0To31SupportListResponser : public CmdSupportListResponser {
public:
    Cmd0To31SupportListResponser() : CmdSupportListResponser(0, 31) {}
};
class Cmd32To63SupportListResponser : public CmdSupportListResponser {
public:
    Cmd32To63SupportListResponser() : CmdSupportListResponser(32, 63) {}
};
class Cmd64To95SupportListResponser : public CmdSupportListResponser {
public:
    Cmd64To95SupportListResponser() : CmdSupportListResponser(64, 95) {}
};
class Cmd96To127SupportListResponser : public CmdSupportListResponser {
public:
    Cmd96To127SupportListResponser() : CmdSupportListResponser(96, 127) {}
};
class Cmd128To159SupportListResponser : public CmdSupportListResponser {
public:
    Cmd128To159SupportListResponser() : CmdSupportListResponser(128, 159) {}
};
class Cmd160To191SupportListResponser : public CmdSupportListResponser {
public:
    Cmd160To191SupportListResponser() : CmdSupportListResponser(160, 191) {}
};
class Cmd192To223SupportListResponser : public CmdSupportListResponser {
public:
    Cmd192To223SupportListResponser() : CmdSupportListResponser(192, 223) {}
};
class Cmd224To255SupportListResponser : public CmdSupportListResponser {
public:
    Cmd224To255SupportListResponser() : CmdSupportListResponser(224, 255) {}
};

// The lists read from a UPS, ranges 0-31, 32-63, ..., 224-255 in that
// order; null for a list not read. Points to decoders it does not own.
struct CmdSupportList {
    // The flag of the first list whose range holds the id; false when none does.
    bool Available(CMD_ID id) const;

    std::array<const CmdSupportListResponser*, 8> lists{};
};

}  // namespace v3
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
