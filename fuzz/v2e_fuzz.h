#pragma once
// The v2e reply-decoder fuzz targets on the shared frame: every decoder's
// verdict is checked against the rules all of them share.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_frame.h"
#include "ups/protocol/v2e.h"

namespace v2efuzz {

namespace v2e = veltranova::ups::protocol::v2e;
using fuzzframe::Decoder;
using fuzzframe::Dispatch;
using fuzzframe::Require;
using fuzzframe::Touch;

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

}  // namespace v2efuzz
