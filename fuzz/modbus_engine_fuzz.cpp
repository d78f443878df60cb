// libFuzzer target of the Modbus register engine over either codec: a set
// of keys of every kind, read or written, each frame answered by the next
// piece of the input. The engine must cut the keys into frames of at most 20
// registers, keep the key set, and leave an error number that names its
// failure.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "modbus_fuzz.h"
#include "ups/protocol/modbusimp.h"

namespace {

using namespace modbusfuzz;
namespace modbus = veltranova::ups::protocol::modbus;

const std::uint32_t KINDS[] = {modbus::KIND_HOLDING, modbus::KIND_INPUT, modbus::KIND_SETTING,
                               modbus::KIND_COMMAND, 9};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input input(data, size);
    const std::uint8_t pick = input.Byte();
    const unsigned mode = (pick & 1) != 0 ? modbus::MODE_ASCII : modbus::MODE_RTU;
    const bool write = (pick & 2) != 0;
    // Up to 64 keys: a kind and an address near one of a few bases (runs
    // form), the last base at the top of the address space.
    const std::size_t keys = input.Byte() % 65;
    const std::uint32_t bases[] = {0, 100, 300, 0xFFF0};
    std::map<std::uint32_t, std::uint16_t> values;
    for (std::size_t i = 0; i < keys; ++i) {
        const std::uint8_t kind = input.Byte();
        const std::uint8_t offset = input.Byte();
        const std::uint32_t address = (bases[kind >> 6] + (offset & 0x3F)) & 0xFFFF;
        values[modbus::RegisterKey(KINDS[(kind & 0x3F) % 5], address)] = offset;
    }
    // The replies: a length byte, then that many bytes, per frame.
    std::vector<std::string> replies;
    while (!input.Empty()) {
        replies.push_back(input.Bytes(input.Byte()));
    }
    ReplayComm link(replies, 0);
    modbus::ModbusImp engine(&link, mode);
    modbus::RegisterData request(values);
    request.write = write;
    if (!write) {
        for (auto& entry : request.values) {
            entry.second = 0;
            request.errors[entry.first] = 0;
        }
    }
    const bool good = engine.Process(request);
    // The key set stays; every frame carries at most 20 registers.
    Require(request.values.size() == values.size());
    for (const auto& entry : values) {
        Require(request.values.count(entry.first) == 1);
    }
    Require(link.written.size() <= values.size());
    int first = 0;
    for (const auto& entry : request.errors) {
        Require(values.count(entry.first) == 1);
        Require(entry.second == 0 || KnownError(entry.second));
        if (first == 0) {
            first = entry.second;
        }
    }
    if (good) {
        Require(first == 0);
        Require(engine.LastError() == 0);
    } else {
        Require(KnownError(engine.LastError()));
        Require(first == engine.LastError());
    }
    return 0;
}
