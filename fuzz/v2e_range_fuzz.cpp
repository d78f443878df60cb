// libFuzzer target of the v2e range and option decoders: the selectable
// value lists (with the text each value is sent as), the option lists with
// their current option, the bypass voltage window and the dry relay
// functions. The first byte picks the decoder.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ups/protocol/v2e_range.h"
#include "v2e_fuzz.h"

namespace {

using namespace v2efuzz;

void DryRelays(const std::string& reply) {
    v2e::MultiDryRelayFunctionResponser relays;
    const bool accepted = relays(reply);
    Verdict(accepted, relays);
    if (accepted) {
        Require(relays.functions.size() >= 2);
        Require(relays.width >= 0 && static_cast<std::size_t>(relays.width) == relays.functions.front().size());
    }
    Touch(relays.functions);
}

const Decoder kDecoders[] = {
    {"range", Range<v2e::RangeResponser>},
    {"bypass frequency tolerance", Choices<v2e::BypassFrequencyToleranceResponser>},
    {"screen saver", Choices<v2e::ScreenSaverResponser>},
    {"bypass voltage window", VoltageWindow<v2e::BypassVoltageWindowResponser>},
    {"multi dry relay functions", DryRelays},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return Dispatch(kDecoders, data, size);
}
