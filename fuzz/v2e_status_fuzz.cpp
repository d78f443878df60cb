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
using v2e::OutletStateResponser;
using v2e::StatusResponser;

void TouchCondition(const ConditionResponser& condition) {
    std::size_t marks = 0;
    for (unsigned int item = 0; item <= 51; ++item) {
        marks += condition.Available(item) ? 1U : 0U;
    }
    Require(!condition.Available(51));
    Require((marks != 0) == condition.Valid());
    Touch(marks + static_cast<std::size_t>(condition.avrLevel) + static_cast<std::size_t>(condition.beepCount) +
          (condition.powerFailure ? 1U : 0U) + (condition.overload ? 2U : 0U) + (condition.outputOff ? 4U : 0U));
}

void TouchOutlets(const OutletStateResponser& outlets) {
    Require(&outlets.Outlet(0) == &OutletStateResponser::OutletStateImp::NULL_OUTLET);
    const int count = static_cast<int>(outlets.outlets.size());
    Require(&outlets.Outlet(count + 1) == &OutletStateResponser::OutletStateImp::NULL_OUTLET);
    std::size_t on = 0;
    for (int n = 1; n <= count; ++n) {
        const v2e::OutletState& outlet = outlets.Outlet(n);
        on += (outlet.State() ? 1U : 0U) + (outlet.Available() ? 2U : 0U) + (outlet.Valid() ? 4U : 0U) +
              (outlet.ScheduleTurnOff() ? 8U : 0U) + (outlet.AutomaticTurnOn() ? 16U : 0U);
    }
    Touch(on);
}

// The same decoder twice: the condition bytes keep state between records.
void Status(const std::string& reply, bool hex) {
    StatusResponser status(hex);
    for (int round = 0; round < 2; ++round) {
        const bool accepted = status(reply);
        Verdict(accepted, status);
        if (!accepted) {
            continue;
        }
        std::size_t marks = 0;
        for (unsigned int item = 0; item <= StatusResponser::ITEM_COUNT; ++item) {
            marks += status.Available(static_cast<StatusResponser::AvaliableItem>(item)) ? 1U : 0U;
        }
        Require(marks != 0);  // a record with nothing available is refused
        Require(!status.Available(StatusResponser::ITEM_COUNT));
        Require(status.Available(StatusResponser::ITEM_CHANGED_ITEMS) == !status.changedItems.empty());
        for (unsigned int key : status.changedItems) {
            Touch(key);
        }
        Touch(marks + static_cast<std::size_t>(status.inputVoltage) + static_cast<std::size_t>(status.outputVoltage) +
              static_cast<std::size_t>(status.load) + static_cast<std::size_t>(status.capacity) +
              static_cast<std::size_t>(status.runtime) + static_cast<std::size_t>(status.auxTime) +
              static_cast<std::size_t>(status.temperature) + static_cast<std::size_t>(status.bypassCurrent) +
              static_cast<std::size_t>(status.valueJ) + static_cast<std::size_t>(status.valueE));
        TouchCondition(status.condition);
        TouchOutlets(status.outlets);
    }
}

void Decimal(const std::string& reply) { Status(reply, false); }
void Hex(const std::string& reply) { Status(reply, true); }

// The raw bytes after tag "S", twice for the beeper rule.
void Condition(const std::string& bytes) {
    ConditionResponser condition;
    for (int round = 0; round < 2; ++round) {
        const bool accepted = condition.Parse(bytes);
        Verdict(accepted, condition);
        if (accepted) {
            // A first byte with its availability mark makes items available.
            Require(condition.Valid() || (static_cast<unsigned char>(bytes[0]) & 0x80U) == 0);
            TouchCondition(condition);
        }
    }
}

// The raw bytes after tag "W", then a shorter record on the same decoder.
void Outlets(const std::string& bytes) {
    OutletStateResponser outlets;
    const bool accepted = outlets.Parse(bytes);
    Verdict(accepted, outlets);
    Require(accepted == !bytes.empty());
    Require(outlets.outlets.size() == bytes.size());
    TouchOutlets(outlets);
    if (bytes.size() > 1) {
        Require(outlets.Parse(bytes.substr(1)));
        Require(outlets.outlets.size() == bytes.size());
        Require(!outlets.Outlet(static_cast<int>(bytes.size())).Valid());
        TouchOutlets(outlets);
    }
}

void ThreePhase(const std::string& reply) {
    v2e::ThreePhaseResponser phases;
    const bool accepted = phases(reply);
    Verdict(accepted, phases);
    if (accepted) {
        Require(!phases.items.empty() && static_cast<int>(phases) == phases.items.front());
    }
    Touch(phases.items);
}

const Decoder kDecoders[] = {
    {"status", Decimal},
    {"status hex", Hex},
    {"condition bytes", Condition},
    {"outlet bytes", Outlets},
    {"three phase", ThreePhase},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return Dispatch(kDecoders, data, size);
}
