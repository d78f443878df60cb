// libFuzzer target of the MA push-record decoder: the input, after its
// first bytes, is handed to one decoder in pieces whose cut points the first
// bytes choose, as reads of a push stream would split it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_frame.h"
#include "ups/protocol/map_protocol_initiative.h"

namespace {

using namespace fuzzframe;
namespace ma = veltranova::ups::protocol::ma;

class Checker : public ma::InitiativeResponseHandler {
public:
    using ma::InitiativeResponseHandler::OnResponse;
    void OnResponse(unsigned int index, unsigned int value) override {
        Require(index >= 1 && index < ma::InitiativeResponser::INDEX_COUNT && index != 0);
        Require(index <= 12 || value <= 1);  // a flag index reports 0 or 1
        last[index] = value;
        ++reports;
        Touch(value);
    }
    unsigned int last[ma::InitiativeResponser::INDEX_COUNT] = {};
    std::size_t reports = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t cuts = data[0] % 8;
    if (size < 1 + cuts) {
        return 0;
    }
    const std::string text(reinterpret_cast<const char*>(data) + 1 + cuts, size - 1 - cuts);
    std::vector<std::size_t> points;
    for (std::size_t i = 0; i < cuts; ++i) {
        points.push_back(text.empty() ? 0 : data[1 + i] % (text.size() + 1));
    }
    Checker checker;
    ma::InitiativeResponser decoder(checker);
    std::size_t from = 0;
    points.push_back(text.size());
    for (const std::size_t point : points) {
        const std::size_t to = point < from ? from : point;
        const std::size_t before = checker.reports;
        Require(decoder(text.substr(from, to - from)));
        Require(decoder.ErrorCode() == 0 && !(!decoder));
        // A call that reported something did update; one that did not may
        // still have applied an all-"X" flag word.
        Require(checker.reports == before || !decoder.NothingUpdated());
        Require(decoder.Pending().size() <= ma::InitiativeResponser::PENDING_LIMIT);
        for (unsigned int index = 1; index < ma::InitiativeResponser::INDEX_COUNT; ++index) {
            if (decoder.Available(index)) {
                Require(static_cast<unsigned int>(decoder.Value(index)) == checker.last[index]);
            }
        }
        Require(!decoder.Available(0) && !decoder.Available(ma::InitiativeResponser::INDEX_COUNT));
        from = to;
    }
    bool thrown = false;
    try {
        decoder.Value(ma::InitiativeResponser::INDEX_COUNT);
    } catch (const ma::IndexInvalidException&) {
        thrown = true;
    }
    Require(thrown);
    return 0;
}
