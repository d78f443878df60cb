#pragma once
// The values of the v2eODM device handshake. They are the maker's and a
// setting of the build: the delivered library links the source made from the
// build's settings, tests link values of their own. They are never logged
// and never answered in a statement.
#include <cstdint>

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

struct V2eODMHandshake {
    // The seed words; the selection rule picks one from the challenge.
    std::uint16_t seeds[4];
    // One generator polynomial per answer part, in answer order.
    std::uint16_t polynomials[4];
    // The challenge character that picks the seed (0-15), and which of its
    // bits (0-7) gives the index's high bit and which its low bit.
    unsigned position;
    unsigned highBit;
    unsigned lowBit;
};

// The values in force; defined by exactly one linked values source.
const V2eODMHandshake& V2eODMHandshakeValues();

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
