/*
 * Sends a Modbus message as raw bytes followed by its CRC and accepts a reply only when its own
 * CRC fits. The register calls work out the reply length in bytes and hand *this to the frame
 * helpers, while Process does one exchange over m_request and leaves its outcome in m_error.
 */
#include "ups/protocol/modbus_rtu.h"

#include <cstdint>

#include "system/thread.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace modbus {

using frame::BytesOf;

bool ModbusRTU::Process(const std::string& request, std::string& reply, int expected)
{
    m_error = MODBUS_OK;
    std::string frame = request;
    const std::uint16_t crc = m_checksum.CalcCRC(BytesOf(request), request.size());
    frame.push_back(static_cast<char>(crc >> 8));
    frame.push_back(static_cast<char>(crc & 0xFFu));

    // The pause marks the frame's start for the slave: 3.5 characters of
    // silence at 9600 baud and more.
    system::Thread::Sleep(0, 10, 0);
    const SimpleRequester requester(frame);
    Responser responser(expected);
    if (m_request == nullptr || !m_request->Process(requester, responser)) {
        // A failure for which the responser holds no error, a null m_request included, counts as
        // silence.
        m_error = responser.Error() != 0 ? responser.Error() : MODBUS_ERR_SILENT;
        return false;
    }
    const std::string& bytes = responser.Reply();
    if (bytes.empty()) {
        m_error = MODBUS_ERR_SILENT;
    } else if (!m_checksum.VerifyCRC(BytesOf(bytes), bytes.size())) {
        m_error = MODBUS_ERR_CHECK;
    } else if (static_cast<std::uint8_t>(bytes[1]) >= 0x81) {
        m_error = MODBUS_ERR_EXCEPTION;
    }
    if (m_error != MODBUS_OK) {
        return false;
    }
    // The two CRC bytes are cut off. reply is assigned only here, so a failed exchange leaves the
    // caller's string as it was.
    reply = bytes.substr(0, bytes.size() - 2);
    return true;
}

bool ModbusRTU::ReadRegisters(std::uint8_t slave, std::uint8_t code, std::uint16_t address, std::uint16_t count,
                              Registers& registers)
{
    // Slave, code, byte count and CRC take 5 bytes, each register 2 more: 20 registers make 45.
    m_error = frame::Read(*this, 2 * count + 5, slave, code, address, count, registers);
    return m_error == MODBUS_OK;
}

bool ModbusRTU::WriteRegisters(std::uint8_t slave, std::uint8_t code, std::uint16_t address, std::uint16_t count,
                               const Registers& values)
{
    // Slave, code, address, count and CRC: 1 + 1 + 2 + 2 + 2 bytes, whatever count is.
    m_error = frame::Write(*this, 8, slave, code, address, count, values);
    return m_error == MODBUS_OK;
}

}  // namespace modbus
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
