// libFuzzer target of the v2eODM status decoders: the status record in its
// decimal and hexadecimal form, the condition and outlet bytes alone and
// the three-phase replies. The first byte picks the decoder.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ups/protocol/v2eODM_status.h"
#include "ups/protocol/v2eODM_value.h"
#include "v2e_fuzz.h"

namespace {

using namespace v2efuzz;
namespace odm = veltranova::ups::protocol::v2eODM;

const Decoder kDecoders[] = {
    {"status", Record<odm::StatusResponser, false>},
    {"status hex", Record<odm::StatusResponser, true>},
    {"condition bytes", ConditionBytes<odm::ConditionResponser, odm::StatusResponser::ITEM_COUNT>},
    {"outlet bytes", OutletBytes},
    {"three phase", ThousandList<odm::ThreePhaseResponser>},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return Dispatch(kDecoders, data, size);
}
