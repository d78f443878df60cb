// libFuzzer target of the v2eODM value decoders: framing, text and
// setup-result replies, the number decoders, settings on and off, the
// auto-restart result, raw fields, configured frequencies, the replacement
// date, the choice lists, the voltage window, the event codes, the extended
// status letters and the plug-and-play identification. The first byte
// picks the decoder.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ups/protocol/v2eODM_pnp.h"
#include "ups/protocol/v2eODM_value.h"
#include "v2e_fuzz.h"

namespace {

using namespace v2efuzz;
namespace odm = veltranova::ups::protocol::v2eODM;

constexpr long long kIntMin = -2147483648LL;
constexpr long long kIntMax = 2147483647LL;

void Fields(const std::string& reply) {
    odm::QueryConfigResponser config;
    const bool accepted = config(reply);
    Verdict(accepted, config);
    Require(!accepted || !config.fields.empty());
    Touch(config.fields);
}

// Every piece is a code; a second decoding by the same object starts empty.
void EventCodes(const std::string& reply) {
    odm::UpsEventCodeResultResponser events;
    const bool accepted = events(reply);
    Verdict(accepted, events);
    const std::size_t first = events.codes.size();
    if (accepted) {
        Require(events(reply) && events.codes.size() == first);
    }
    Touch(events.codes);
}

void Letters(const std::string& reply) {
    odm::SupportExtendedStatusCommandResponser letters;
    const bool accepted = letters(reply);
    Verdict(accepted, letters);
    Require(!letters.Available(90));
    std::size_t listed = 0;
    for (unsigned code = 0; code <= 90; ++code) {
        listed += letters.Available(code) ? 1U : 0U;
    }
    Touch(listed);
}

const Decoder kDecoders[] = {
    {"string", Text<odm::StringResponser>},
    {"no-error string", Text<odm::NoErrorStringResponser>},
    {"negative error code", Code<odm::NegativeErrorCodeResponser, MAY_ACCEPT_CODE>},
    {"positive error code", Code<odm::PositiveErrorCodeResponser, MAY_ACCEPT_CODE>},
    {"error code", Code<odm::ErrorCodeResponser, MAY_ACCEPT_CODE>},
    {"integer", Number<odm::IntegerResponser, kIntMin, kIntMax>},
    {"positive integer", Number<odm::PositiveIntegerResponser, 0, kIntMax>},
    {"turn-on delay", Number<odm::TurnOnDelayResponser, 0, 600>},
    {"voltage sensitivity", Number<odm::VoltageSensitivityResponser, 0, 2, MAY_FAIL_UNCODED>},
    {"battery-to-line delay", Number<odm::BatteryToLineDelayResponser, 0, 300, MAY_FAIL_UNCODED>},
    {"qualify bypass", Number<odm::QualifyBypassResponser, 0, kIntMax>},
    {"thousand", Number<odm::ThousandResponser, 0, kIntMax>},
    {"minute", Number<odm::MinuteResponser, 0, kIntMax>},
    {"minute list", ThousandList<odm::MinuteListResponser>},
    {"enable", Enable<odm::EnableResponser>},
    {"auto-restart negative", AutoRestart<odm::SetupAutoRestartResponser, false>},
    {"auto-restart positive", AutoRestart<odm::SetupAutoRestartResponser, true>},
    {"fields", Fields},
    {"configured frequency", Fixed<odm::ConfiguredFrequencyResponser>},
    {"battery replaced date", ReplacedDate<odm::BatteryReplacedDateResponser>},
    {"bypass frequency tolerance", Choices<odm::BypassFrequencyToleranceResponser>},
    {"screen saver", Choices<odm::ScreenSaverResponser>},
    {"bypass voltage window", VoltageWindow<odm::BypassVoltageWindowResponser>},
    {"event codes", EventCodes},
    {"extended status letters", Letters},
    {"plug and play", Pnp<odm::PnpResponser>},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return Dispatch(kDecoders, data, size);
}
