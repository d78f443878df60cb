// libFuzzer target of the v2e configuration decoders: the fixed-position
// replies, lists and single values, the setting flags, the outlet
// properties, the auto-restart setup result, the number and setup-result
// decoders and the identity and plug-and-play replies. The first byte picks
// the decoder.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ups/protocol/v2e_config.h"
#include "ups/protocol/v2e_identity.h"
#include "v2e_fuzz.h"

namespace {

using namespace v2efuzz;

// Follows the steps of Fixed for the numbers and their present bits, and adds the two product
// pairs, which Fixed would leave unread.
void RattingBattery(const std::string& reply) {
    v2e::RattingBatteryResponser battery;
    const bool accepted = battery(reply);
    Verdict(accepted, battery);
    TouchNumbers(battery.numbers, battery.present);
    // Each operand is widened before the addition, so the sum wraps as unsigned arithmetic instead
    // of overflowing a signed type. The read also happens after a refusal, so these members need a
    // defined value whatever the verdict.
    Touch(static_cast<std::size_t>(battery.firstProduct.first) + static_cast<std::size_t>(battery.secondProduct.second));
}

void TestPeriod(const std::string& reply) {
    v2e::ConfiguredTestPeriodRequesterResponser period;
    // Verdict takes the decoder by reference, so it sees the error code left by this decoding,
    // whichever argument is evaluated first.
    Verdict(period(reply), period);
    Touch(static_cast<std::size_t>(period.period) + static_cast<std::size_t>(period.unit) + period.present);
}

void BaudRates(const std::string& reply) {
    v2e::BaudRatesResponser rates;
    Verdict(rates(reply), rates);
    Touch(rates.rates);
}

void StatusUpdateTime(const std::string& reply) {
    v2e::StatusUpdateTimeResponser time;
    Verdict(time(reply), time);
    Touch(static_cast<std::size_t>(time.updateTime));
}

// This decoder has no refusal: the empty reply must be accepted too, and the copy must match byte
// for byte.
void Simple(const std::string& reply) {
    v2e::SimpleResponser simple;
    Require(simple(reply));
    Require(simple.reply == reply);
}

void MemoryByte(const std::string& reply) {
    v2e::QueryMemoryResponser memory;
    const bool accepted = memory(reply);
    Verdict(accepted, memory);
    if (accepted) {
        // Checked only after acceptance, as a refused reply promises no value. A byte 0xFF widened
        // through a signed char would arrive as -1 and fail the lower bound.
        Require(memory.value >= 0 && memory.value <= 255);
    }
    Touch(static_cast<std::size_t>(memory.value));
}

// The bounds are long long to match the parameters of Number. With both limits of a 32-bit int the
// range check cannot fail, so such entries test only the verdict rules.
constexpr long long kIntMin = -2147483648LL;
constexpr long long kIntMax = 2147483647LL;

// The bounds given to Number are inclusive: an accepted turn-on delay of 600 passes and 601 fails.
// A rule flag relaxes Verdict for that entry alone, so add one only where the decoder really fails
// without a code or accepts with one.
const Decoder kDecoders[] = {
    {"source", Fixed<v2e::SourceResponser>},
    {"power", Fixed<v2e::PowerResponser>},
    {"ratting battery", RattingBattery},
    {"configured battery", Fixed<v2e::ConfiguredBatteryResponser>},
    {"configured frequency", Fixed<v2e::ConfiguredFrequencyResponser>},
    {"configured test period", TestPeriod},
    {"minute list", ThousandList<v2e::MinuteListResponser>},
    {"baud rates", BaudRates},
    {"status update time", StatusUpdateTime},
    {"turn-on delay", Number<v2e::TurnOnDelayResponser, 0, 600>},
    {"voltage sensitivity", Number<v2e::VoltageSensitivityResponser, 0, 2, MAY_FAIL_UNCODED>},
    {"battery-to-line delay", Number<v2e::BatteryToLineDelayResponser, 0, 300, MAY_FAIL_UNCODED>},
    {"qualify bypass", Number<v2e::QualifyBypassResponser, 0, kIntMax>},
    {"dry relay function", Number<v2e::DryRelayFunctionResponser, 0, kIntMax>},
    {"enable", Enable<v2e::EnableResponser>},
    {"simple", Simple},
    {"flags", Flags<v2e::FlagResponser>},
    {"outlet properties", OutletProperties<v2e::OutletPropertyResponser>},
    {"auto-restart negative", AutoRestart<v2e::SetupAutoRestartResponser, false>},
    {"auto-restart positive", AutoRestart<v2e::SetupAutoRestartResponser, true>},
    {"string", Text<v2e::StringResponser>},
    {"no-error string", Text<v2e::NoErrorStringResponser>},
    {"integer", Number<v2e::IntegerResponser, kIntMin, kIntMax>},
    {"positive integer", Number<v2e::PositiveIntegerResponser, 0, kIntMax>},
    {"negative integer", Number<v2e::NegativeIntegerResponser, kIntMin, 0>},
    {"thousand", Number<v2e::ThousandResponser, kIntMin, kIntMax>},
    {"minute", Number<v2e::MinuteResponser, kIntMin, kIntMax>},
    {"negative error code", Code<v2e::NegativeErrorCodeResponser, MAY_ACCEPT_CODE>},
    {"positive error code", Code<v2e::PositiveErrorCodeResponser, MAY_ACCEPT_CODE>},
    {"error code", Code<v2e::ErrorCodeResponser, MAY_ACCEPT_CODE>},
    {"memory byte", MemoryByte},
    {"identity", Identity<v2e::IdentityResponser>},
    {"plug and play", Pnp<v2e::PnpResponser>},
};

}  // namespace

// Must keep C linkage and stay outside the unnamed namespace, or libFuzzer cannot find it. It is
// called many times in one process; the checks build their decoders locally, so no decoder state
// passes between inputs.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return Dispatch(kDecoders, data, size);
}
