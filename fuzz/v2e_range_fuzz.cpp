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

void Range(const std::string& reply) {
    v2e::RangeResponser range;
    const bool accepted = range(reply);
    Verdict(accepted, range);
    Require(range.values.size() <= static_cast<std::size_t>(v2e::RangeResponser::MAX_VALUES));
    Require(range.texts.empty() || range.texts.size() == range.values.size());
    for (int value : range.values) {
        const std::string raw = range.ToRaw(value);
        if (range.texts.empty()) {
            Require(raw == std::to_string(value));
        }
        Touch(raw);
    }
    Touch(range.values);
    Touch(range.texts);
    // A value that is not listed has no text of its own.
    if (!range.texts.empty() && !range.values.empty()) {
        Touch(range.ToRaw(range.values.back() + 1));
    }
}

void FrequencyTolerance(const std::string& reply) {
    v2e::BypassFrequencyToleranceResponser tolerance;
    Verdict(tolerance(reply), tolerance);
    Touch(tolerance.options);
    Touch(static_cast<std::size_t>(tolerance.current));
}

// Options add up over replies: the second decode keeps the first's.
void ScreenSaver(const std::string& reply) {
    v2e::ScreenSaverResponser saver;
    const bool accepted = saver(reply);
    Verdict(accepted, saver);
    const std::size_t first = saver.options.size();
    if (accepted) {
        Require(saver(reply));
        Require(saver.options.size() == 2 * first);
    }
    Touch(saver.options);
    Touch(static_cast<std::size_t>(saver.current));
}

void VoltageWindow(const std::string& reply) {
    v2e::BypassVoltageWindowResponser window;
    Verdict(window(reply), window);
    Touch(window.lowerOptions);
    Touch(window.upperOptions);
    Touch(static_cast<std::size_t>(window.currentLower) + static_cast<std::size_t>(window.currentUpper));
}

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
    {"range", Range},
    {"bypass frequency tolerance", FrequencyTolerance},
    {"screen saver", ScreenSaver},
    {"bypass voltage window", VoltageWindow},
    {"multi dry relay functions", DryRelays},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return Dispatch(kDecoders, data, size);
}
