#pragma once
// Shared frame of the v2e reply-decoder fuzz targets: the first input byte
// picks one decoder of a target's table, the remaining bytes are the reply
// it decodes. Every decoder's verdict is checked against the rules all of
// them share, and the decoded fields are folded into a sink so that none
// of the decoding is optimised away.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ups/protocol/v2e.h"

namespace v2efuzz {

namespace v2e = veltranova::ups::protocol::v2e;

// Stops the run at a broken rule; the fuzzer reports it as a crash.
inline void Require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

// Everything decoded ends up here.
inline volatile std::size_t sink = 0;

inline void Touch(std::size_t value) { sink = sink + value; }
inline void Touch(const std::string& text) { Touch(text.size() + (text.empty() ? 0U : static_cast<unsigned char>(text[0]))); }
template <typename T>
inline void Touch(const std::vector<T>& items) {
    Touch(items.size());
    for (const auto& item : items) {
        Touch(static_cast<std::size_t>(item));
    }
}
inline void Touch(const std::vector<std::string>& items) {
    Touch(items.size());
    for (const auto& item : items) {
        Touch(item);
    }
}

// How a decoder may fail and succeed.
enum Rules : unsigned {
    CODED = 0,              // a refusal carries a code; an acceptance none
    MAY_FAIL_UNCODED = 1,   // some failures have no code of their own
    MAY_ACCEPT_CODE = 2,    // an accepted reply may carry the UPS's code
};

// The verdict rules: false and !responser agree unless an accepted reply
// may carry a code; a refusal has a non-zero code unless the decoder has
// uncoded failures; an accepted reply without a carried code has code 0.
inline void Verdict(bool accepted, const v2e::Responser& responser, unsigned rules = CODED) {
    if (!accepted) {
        Require(!responser || (rules & MAY_FAIL_UNCODED) != 0);
        Require(responser.ErrorCode() != 0 || (rules & MAY_FAIL_UNCODED) != 0);
        return;
    }
    if ((rules & MAY_ACCEPT_CODE) == 0) {
        Require(responser.ErrorCode() == 0);
        Require(!(!responser));
    }
    Touch(static_cast<std::size_t>(responser.ErrorCode()));
}

// One row of a target's table.
struct Decoder {
    const char* name;
    void (*run)(const std::string& reply);
};

// Picks the decoder by the first byte and runs it on the rest.
template <std::size_t N>
int Dispatch(const Decoder (&decoders)[N], const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string reply(reinterpret_cast<const char*>(data) + 1, size - 1);
    decoders[data[0] % N].run(reply);
    return 0;
}

}  // namespace v2efuzz
