// libFuzzer target of the v2eODM structured decoders: the identity, the
// fixed-position source, power and rating replies, the ranges with the
// settings built from them, the capability flags, the fault result and the
// outlet properties. The first byte picks the decoder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ups/protocol/v2eODM_setup.h"
#include "ups/protocol/v2eODM_structured.h"
#include "v2e_fuzz.h"

namespace {

using namespace v2efuzz;
namespace odm = veltranova::ups::protocol::v2eODM;

// A range, and the setting built from it for every value it lists and one
// it does not: the text the range gives, or refused with nothing to send.
void RangedSetting(const std::string& reply) {
    Range<odm::RangeResponser>(reply);
    odm::RangeResponser range;
    if (!range(reply)) {
        return;
    }
    std::vector<int> values = range.values;
    values.push_back(values.empty() ? 0 : values.back() + 1);
    for (int value : values) {
        const odm::SetupOperateVoltRequester setting(value, range);
        const std::string raw = range.ToRaw(value);
        if (raw.empty()) {
            Require(!setting && setting.ErrorCode() == odm::REQ_ERR_PARAM_OUT_OF_RANGE && setting().empty());
        } else {
            Require(!(!setting) && setting() == "K27:" + raw + "\r");
        }
        Touch(setting());
    }
}

void Faults(const std::string& reply) {
    Fault<odm::FaultResultResponser>(reply);
    odm::FaultResultResponser fault;
    if (fault(reply)) {
        for (unsigned id : fault.faults) {
            Require(id <= 33);
        }
    }
}

const Decoder kDecoders[] = {
    {"identity", Identity<odm::IdentityResponser>},
    {"source", Fixed<odm::SourceResponser>},
    {"power", Fixed<odm::PowerResponser>},
    {"ratting battery", Fixed<odm::RattingBatteryResponser>},
    {"range", RangedSetting},
    {"flags", Flags<odm::FlagResponser>},
    {"fault result", Faults},
    {"outlet properties", OutletProperties<odm::OutletPropertyResponser>},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return Dispatch(kDecoders, data, size);
}
