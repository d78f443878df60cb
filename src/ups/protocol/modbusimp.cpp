/*
 * Carries out a keyed register request as a series of Modbus frames. Process groups the keys into
 * runs and cuts them to frame size, Frame picks the codec call for one piece and stores its
 * results in the same RegisterData, and the codec sends its bytes back through this object's
 * inherited Request::Process. SetMode decides which codec that is, and without one Process fails
 * at once.
 */
#include "ups/protocol/modbusimp.h"

#include <vector>

#include "ups/protocol/modbus_ascii.h"
#include "ups/protocol/modbus_rtu.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace modbus {

ModbusImp::ModbusImp(rs232::Comm* comm, unsigned mode) : Request(comm)
{
    // m_mode starts as MODE_NONE, so passing that mode returns early in SetMode and leaves m_codec
    // null.
    SetMode(mode);
}

ModbusImp::~ModbusImp() = default;

void ModbusImp::SetMode(unsigned mode)
{
    if (mode == m_mode) {
        return;
    }
    m_mode = mode;
    if (mode == MODE_ASCII) {
        // The codec keeps a plain pointer to this engine, which owns it and so outlives it.
        m_codec = std::make_unique<ModbusASCII>(this);
    } else {
        m_codec = std::make_unique<ModbusRTU>(this);
    }
}

bool ModbusImp::Frame(RegisterData& data, std::uint32_t kind, std::uint16_t address, std::uint32_t key,
                      std::uint16_t count)
{
    const auto slave = static_cast<std::uint8_t>(m_slave);
    bool sent = true;
    bool good = true;
    if (!data.write) {
        Registers registers;
        if (kind == KIND_INPUT) {
            good = m_codec->ReadOnlyInputRegisters(slave, address, count, registers);
        } else if (kind == KIND_SETTING) {
            good = m_codec->ReadHoldingRegisters(slave, address, count, registers);
        } else if (kind == KIND_HOLDING) {
            good = m_codec->ReadOnlyHoldingRegisters(slave, address, count, registers);
        } else {
            sent = false;
        }
        if (sent && good) {
            // Both bounds matter: a short result leaves the remaining values as they were, and
            // surplus registers never spill into keys beyond this frame.
            for (std::size_t j = 0; j < registers.size() && j < count; ++j) {
                data.values[key + static_cast<std::uint32_t>(j)] = registers[j];
            }
        }
    } else {
        Registers values;
        for (std::uint32_t j = 0; j < count; ++j) {
            values.push_back(data.Value(key + j));
        }
        if (kind == KIND_COMMAND) {
            good = m_codec->WriteOnlyHoldingRegisters(slave, address, count, values);
        } else if (kind == KIND_SETTING) {
            good = m_codec->WriteHoldingRegisters(slave, address, count, values);
        } else {
            sent = false;
        }
    }
    const int error = m_codec->GetErrorMsg();
    for (std::uint32_t j = 0; j < count; ++j) {
        data.errors[key + j] = error;
    }
    return !sent || good;
}

bool ModbusImp::Process(RegisterData& data)
{
    if (!m_codec) {
        return false;
    }
    // The runs of consecutive keys, as (first key, length).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
    // The map yields keys in ascending order, so one pass finds the runs: 0x30001, 0x30002 and
    // 0x30005 give (0x30001, 2) and (0x30005, 1). Empty data gives no runs, and the call succeeds
    // without sending.
    for (const auto& entry : data.values) {
        if (!runs.empty() && runs.back().first + runs.back().second == entry.first) {
            ++runs.back().second;
        } else {
            runs.emplace_back(entry.first, 1);
        }
    }
    for (const auto& run : runs) {
        // 25 keys from 0x750010 become two frames of kind 0x75: 20 registers at address 0x10, then
        // 5 at 0x24.
        for (std::uint32_t offset = 0; offset < run.second; offset += m_maxRegisters) {
            const std::uint32_t count = run.second - offset < m_maxRegisters ? run.second - offset : m_maxRegisters;
            // The run's first key names the kind of all its frames; the
            // address wraps in 16 bits.
            const std::uint32_t kind = run.first >> 16 & 0xFFu;
            const auto address = static_cast<std::uint16_t>((run.first + offset) & 0xFFFFu);
            if (!Frame(data, kind, address, run.first + offset, static_cast<std::uint16_t>(count))) {
                // Written only on failure, so a later successful call does not clear it.
                m_lastError = m_codec->GetErrorMsg();
                return false;
            }
        }
    }
    return true;
}

}  // namespace modbus
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
