// libFuzzer target of the v2e status decoders: the status record in its
// decimal and hexadecimal form, the condition and outlet bytes alone and
// the three-phase replies. The first byte picks the decoder.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ups/protocol/v2e_status.h"
#include "v2e_fuzz.h"

namespace {

using namespace v2efuzz;
using v2e::ConditionResponser;
using v2e::StatusResponser;

// v2e only: the tags J and E.
void Extra(const std::string& reply) {
    StatusResponser status;
    if (status(reply)) {
        Touch(static_cast<std::size_t>(status.valueJ) + static_cast<std::size_t>(status.valueE));
    }
}

const Decoder kDecoders[] = {
    {"status", Record<StatusResponser, false>},
    {"status hex", Record<StatusResponser, true>},
    {"condition bytes", ConditionBytes<ConditionResponser, StatusResponser::ITEM_COUNT>},
    {"outlet bytes", OutletBytes},
    {"three phase", ThousandList<v2e::ThreePhaseResponser>},
    {"tags J and E", Extra},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return Dispatch(kDecoders, data, size);
}
