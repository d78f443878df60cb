#include "ups/protocol/v3_requester.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v3 {

Requester::Requester(unsigned id) : bytes(1, static_cast<char>(id & 0xFFU)) {}

SetupIntegerRequester::SetupIntegerRequester(unsigned id, std::uint32_t value, int n) : Requester(id)
{
    for (int i = 0; i < n; ++i) {
        // The shift is taken modulo 32, as the word has 32 bits.
        bytes.push_back(static_cast<char>((value >> ((8 * i) % 32)) & 0xFFU));
    }
}

}  // namespace v3
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
