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

template <typename T>
void TouchNumbers(const T& numbers, std::uint32_t present) {
    std::size_t sum = present;
    for (int number : numbers) {
        sum += static_cast<std::size_t>(number);
    }
    Touch(sum);
}

// A decoder of fixed fields: numbers and their present bits.
template <typename R>
void Fixed(const std::string& reply) {
    R decoder;
    Verdict(decoder(reply), decoder);
    TouchNumbers(decoder.numbers, decoder.present);
}

void RattingBattery(const std::string& reply) {
    v2e::RattingBatteryResponser battery;
    const bool accepted = battery(reply);
    Verdict(accepted, battery);
    TouchNumbers(battery.numbers, battery.present);
    Touch(static_cast<std::size_t>(battery.firstProduct.first) + static_cast<std::size_t>(battery.secondProduct.second));
}

void TestPeriod(const std::string& reply) {
    v2e::ConfiguredTestPeriodRequesterResponser period;
    Verdict(period(reply), period);
    Touch(static_cast<std::size_t>(period.period) + static_cast<std::size_t>(period.unit) + period.present);
}

// A decoder of one int-like value, accepted only within [low, high].
template <typename R, long long low, long long high, unsigned rules = CODED>
void Number(const std::string& reply) {
    R decoder;
    const bool accepted = decoder(reply);
    Verdict(accepted, decoder, rules);
    if (accepted) {
        const int value = static_cast<int>(decoder);
        Require(value >= low && value <= high);
        Touch(static_cast<std::size_t>(value));
    }
}

template <typename R, unsigned rules = CODED>
void Code(const std::string& reply) {
    R decoder;
    Verdict(decoder(reply), decoder, rules);
}

template <typename R>
void Text(const std::string& reply) {
    R decoder;
    const bool accepted = decoder(reply);
    Verdict(accepted, decoder);
    Touch(decoder.text);
}

void ThousandList(const std::string& reply) {
    v2e::MinuteListResponser list;
    const bool accepted = list(reply);
    Verdict(accepted, list);
    if (accepted) {
        Require(!list.items.empty() && static_cast<int>(list) == list.items.front());
    }
    Touch(list.items);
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

void Enable(const std::string& reply) {
    v2e::EnableResponser enable;
    Verdict(enable(reply), enable);
    Touch(enable ? 1U : 0U);
}

void Simple(const std::string& reply) {
    v2e::SimpleResponser simple;
    Require(simple(reply));
    Require(simple.reply == reply);
}

void Flags(const std::string& reply) {
    v2e::FlagResponser flags;
    Verdict(flags(reply), flags);
    Require(flags.flagAvailable.size() == flags.flags.size());
    std::size_t set = 0;
    for (std::size_t i = 0; i < flags.flags.size(); ++i) {
        set += (flags.flags[i] ? 1U : 0U) + (flags.flagAvailable[i] ? 2U : 0U);
    }
    Touch(set);
}

void OutletProperties(const std::string& reply) {
    v2e::OutletPropertyResponser outlets;
    Verdict(outlets(reply), outlets);
    std::size_t set = outlets.properties.size();
    for (const auto& outlet : outlets.properties) {
        set += (outlet.Switchable() ? 1U : 0U) + (outlet.CriticalLoaded() ? 2U : 0U) +
               (outlet.Available() ? 4U : 0U) + (outlet.Valid() ? 8U : 0U);
    }
    Touch(set);
}

template <bool positive>
void AutoRestart(const std::string& reply) {
    v2e::SetupAutoRestartResponser setup(positive);
    Verdict(setup(reply), setup, MAY_ACCEPT_CODE);  // the UPS's code makes the setup fail
}

void MemoryByte(const std::string& reply) {
    v2e::QueryMemoryResponser memory;
    const bool accepted = memory(reply);
    Verdict(accepted, memory);
    if (accepted) {
        Require(memory.value >= 0 && memory.value <= 255);
    }
    Touch(static_cast<std::size_t>(memory.value));
}

void Identity(const std::string& reply) {
    v2e::IdentityResponser identity;
    const bool accepted = identity(reply);
    Verdict(accepted, identity);
    if (accepted && identity.firmwareNotNumeric) {
        Require(identity.firmwareVersion.packed == 0);
    }
    Touch(identity.model);
    Touch(identity.firmware);
    Touch(identity.serialNumber);
    Touch(identity.manufacturer);
    Touch(identity.item5);
    Touch(identity.item6);
    Touch(identity.firmwareVersion.text);
    Touch(static_cast<std::size_t>(identity.firmwareVersion.packed) + identity.present);
}

void Pnp(const std::string& reply) {
    v2e::PnpResponser pnp;
    const bool accepted = pnp(reply);
    Verdict(accepted, pnp);
    if (accepted) {
        for (char c : pnp.raw) {
            Require((static_cast<unsigned char>(c) & 0x80U) == 0);
        }
    }
    Touch(pnp.raw);
    Touch(pnp.manufacturer);
    Touch(pnp.product);
    Touch(pnp.serialNumber);
    Touch(pnp.deviceClass);
    Touch(pnp.compatibleId);
    Touch(pnp.userName);
    Touch(pnp.revision);
}

constexpr long long kIntMin = -2147483648LL;
constexpr long long kIntMax = 2147483647LL;

const Decoder kDecoders[] = {
    {"source", Fixed<v2e::SourceResponser>},
    {"power", Fixed<v2e::PowerResponser>},
    {"ratting battery", RattingBattery},
    {"configured battery", Fixed<v2e::ConfiguredBatteryResponser>},
    {"configured frequency", Fixed<v2e::ConfiguredFrequencyResponser>},
    {"configured test period", TestPeriod},
    {"minute list", ThousandList},
    {"baud rates", BaudRates},
    {"status update time", StatusUpdateTime},
    {"turn-on delay", Number<v2e::TurnOnDelayResponser, 0, 600>},
    {"voltage sensitivity", Number<v2e::VoltageSensitivityResponser, 0, 2, MAY_FAIL_UNCODED>},
    {"battery-to-line delay", Number<v2e::BatteryToLineDelayResponser, 0, 300, MAY_FAIL_UNCODED>},
    {"qualify bypass", Number<v2e::QualifyBypassResponser, 0, kIntMax>},
    {"dry relay function", Number<v2e::DryRelayFunctionResponser, 0, kIntMax>},
    {"enable", Enable},
    {"simple", Simple},
    {"flags", Flags},
    {"outlet properties", OutletProperties},
    {"auto-restart negative", AutoRestart<false>},
    {"auto-restart positive", AutoRestart<true>},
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
    {"identity", Identity},
    {"plug and play", Pnp},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return Dispatch(kDecoders, data, size);
}
