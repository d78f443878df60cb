#pragma once
// The register engine: a caller names registers by key, the engine sorts
// them into runs of consecutive keys, cuts each run into frames of at most
// 20 registers and exchanges every frame with the function code of the
// register kind, writing the values read and an error number per key back.
//
// Register key: kind x 65536 + address. Kinds:
//   3     read with 0x03
//   4     read with 0x04
//   0x75  read with 0x65, written with 0x10
//   0x68  written with 0x68
// A kind without a code for the direction sends nothing and succeeds.
#include <cstdint>
#include <map>
#include <memory>

#include "ups/protocol/modbus.h"
#include "ups/protocol/protocol.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace modbus {

enum : std::uint32_t {
    KIND_HOLDING = 3,
    KIND_INPUT = 4,
    KIND_COMMAND = 0x68,
    KIND_SETTING = 0x75,
};

constexpr std::uint32_t RegisterKey(std::uint32_t kind, std::uint32_t address)
{
    return kind << 16 | (address & 0xFFFFu);
}

// The engine's modes: 0 no codec, 2 ASCII, anything else RTU.
enum : unsigned {
    MODE_NONE = 0,
    MODE_RTU = 1,
    MODE_ASCII = 2,
};

// One request of registers: the keys to read (each value 0) or to write
// (with their values), and after Process an error number per key.
struct RegisterData {
    std::map<std::uint32_t, std::uint16_t> values;
    std::map<std::uint32_t, int> errors;
    bool write = false;

    // A read: the caller fills values and errors with 0 for each key.
    RegisterData() = default;
    // A write of these keys and values.
    explicit RegisterData(const std::map<std::uint32_t, std::uint16_t>& writes) : values(writes), write(true) {}

    std::uint16_t Value(std::uint32_t key) const
    {
        const auto found = values.find(key);
        return found == values.end() ? 0 : found->second;
    }
    // The key was asked for (not: its frame succeeded).
    bool Available(std::uint32_t key) const { return values.count(key) != 0; }
};

class ModbusImp : public Request {
public:
    // The engine exchanges over comm (not owned) in mode.
    ModbusImp(rs232::Comm* comm, unsigned mode);
    ~ModbusImp() override;

    // Makes the codec of mode unless it is the current one.
    void SetMode(unsigned mode);
    unsigned Mode() const { return m_mode; }

    using Request::Process;
    // Exchanges every key of data; true when every frame succeeded. The
    // first failed frame ends it: its keys get its error number, later keys
    // keep theirs and LastError names it.
    bool Process(RegisterData& data);

    int LastError() const { return m_lastError; }

private:
    // One frame of count registers of kind at address, kept under the keys
    // from key on: sends it (or skips a kind without a code), stores what
    // came and the codec's error number; false when the frame failed.
    bool Frame(RegisterData& data, std::uint32_t kind, std::uint16_t address, std::uint32_t key,
               std::uint16_t count);

    unsigned m_mode = MODE_NONE;
    std::unique_ptr<Modbus> m_codec;
    unsigned m_maxRegisters = 20;
    int m_slave = 1;
    int m_lastError = 0;
};

}  // namespace modbus
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
