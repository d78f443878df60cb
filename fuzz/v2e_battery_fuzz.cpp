// libFuzzer target of the v2e battery, energy, event and fault decoders and
// of the memory block reply. The first byte picks the decoder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ups/protocol/v2e_battery.h"
#include "ups/protocol/v2e_memory.h"
#include "v2e_fuzz.h"

namespace {

using namespace v2efuzz;

// Reads every flag of both decoders into one sum. The lists in `bitLists` must all be as long as
// the first, and since callers come here after a refusal too, that has to hold for refused input
// as well.
void TouchFlags(const v2e::EqualizingStatusResponser& equalizing, const v2e::PackStatusResponser& pack) {
    std::size_t set = 0;
    for (const auto& list : equalizing.bitLists) {
        Require(list.size() == equalizing.bitLists[0].size());
        for (bool bit : list) {
            set += bit ? 1U : 0U;
        }
    }
    for (bool bit : pack.packBits) {
        set += bit ? 2U : 0U;
    }
    Touch(set);
}

// The verdict is taken with MAY_FAIL_UNCODED, unlike in the other functions here. The fields and
// both nested flag decoders are read whatever the verdict was.
void Module(const std::string& reply) {
    v2e::BatteryModuleStatusResponser module;
    Verdict(module(reply), module, MAY_FAIL_UNCODED);
    Touch(static_cast<std::size_t>(module.info1) + static_cast<std::size_t>(module.info2));
    Touch(module.info3);
    Touch(module.info4);
    TouchFlags(module.equalizing, module.pack);
}

// The flag texts alone, without framing.
void Flags(const std::string& text) {
    v2e::EqualizingStatusResponser equalizing;
    v2e::PackStatusResponser pack;
    const bool equalized = equalizing.Parse(text);
    const bool packed = pack.Parse(text);
    Verdict(equalized, equalizing);
    Verdict(packed, pack);
    // Only an empty text is refused. The first list gets one entry per character and TouchFlags
    // holds the others to the same length, so a text of 5 characters gives 5 entries in each list
    // and an empty one gives 0.
    Require(equalized == !text.empty() && packed == !text.empty());
    Require(equalizing.bitLists[0].size() == text.size());
    TouchFlags(equalizing, pack);
}

void FramedFlags(const std::string& reply) {
    v2e::EqualizingStatusResponser equalizing;
    v2e::PackStatusResponser pack;
    Verdict(equalizing(reply), equalizing);
    Verdict(pack(reply), pack);
    TouchFlags(equalizing, pack);
}

void PackQuantities(const std::string& reply) {
    v2e::BatteryPackQuantitiesResponser quantities;
    const bool accepted = quantities(reply);
    Verdict(accepted, quantities);
    if (accepted) {
        Require(quantities.packType >= 0 && quantities.packType <= 2);
    }
    // Each field is widened to size_t before the addition, so extreme values wrap instead of
    // overflowing a signed sum.
    Touch(static_cast<std::size_t>(quantities.packType) + static_cast<std::size_t>(quantities.field1) +
          static_cast<std::size_t>(quantities.field2));
}

void CabinetModels(const std::string& reply) {
    v2e::BatteryCabinetModelsResponser models;
    const bool accepted = models(reply);
    Verdict(accepted, models);
    if (accepted) {
        Require(!models.models.empty());
    }
    Touch(models.models);
}

void CabinetAmounts(const std::string& reply) {
    v2e::ParticularExtCabinetAmountResponser amounts;
    Verdict(amounts(reply), amounts);
    Touch(amounts.amounts);
}

void Energy(const std::string& reply) {
    v2e::CumulativeEnergyConsumptionResponser energy;
    Verdict(energy(reply), energy);
    Touch(energy.text);
}

void EventCodes(const std::string& reply) {
    v2e::UpsEventCodeResultResponser events;
    Verdict(events(reply), events);
    // The loop does not depend on the verdict, so codes left behind by a refused reply must also
    // start with 'C'.
    for (const std::string& code : events.codes) {
        Require(!code.empty() && code[0] == 'C');
    }
    Touch(events.codes);
}

void OutletInformation(const std::string& reply) {
    v2e::OutletInformationResponser outlets;
    Verdict(outlets(reply), outlets);
    Touch(outlets.items);
}

// A refused block leaves the bytes of the last accepted one.
void MemoryBlock(const std::string& reply) {
    v2e::QueryHugeMemoryResponser memory;
    const std::vector<int> before{1, 2, 3};
    // Known bytes go in before the decoding, so that a refusal which cleared or partly filled the
    // list shows up in the comparison below.
    memory.bytes = before;
    const bool accepted = memory(reply);
    Verdict(accepted, memory);
    if (!accepted) {
        Require(memory.bytes == before);
        return;
    }
    // For a reply of n characters, three times the byte count must lie in n - 2 to n, which leaves
    // one possible count: n = 13 allows 11 to 13, so 4 bytes. The subtraction is unsigned, so an
    // accepted reply shorter than 2 characters wraps to a huge bound and stops the run.
    Require(3 * memory.bytes.size() >= reply.size() - 2 && 3 * memory.bytes.size() < reply.size() + 1);
    for (int byte : memory.bytes) {
        Require(byte >= 0 && byte <= 255);
    }
    Touch(memory.bytes);
}

// The input's first byte selects an entry, so adding or reordering entries can send a saved input
// to another decoder.
const Decoder kDecoders[] = {
    {"battery module status", Module},
    {"equalizing and pack flags", Flags},
    {"framed flags", FramedFlags},
    {"battery pack quantities", PackQuantities},
    {"battery cabinet models", CabinetModels},
    {"external cabinet amounts", CabinetAmounts},
    {"cumulative energy consumption", Energy},
    {"event codes", EventCodes},
    {"outlet information", OutletInformation},
    {"battery replaced date", ReplacedDate<v2e::BatteryReplacedDateResponser>},
    {"fault result", Fault<v2e::FaultResultResponser>},
    {"memory block", MemoryBlock},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return Dispatch(kDecoders, data, size);
}
