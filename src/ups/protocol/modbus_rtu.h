#pragma once
// Modbus RTU: raw bytes with a CRC-16 check, low byte first; every frame
// is preceded by a 10 ms pause.
#include <string>

#include "ups/protocol/checksum.h"
#include "ups/protocol/modbus.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace modbus {

class ModbusRTU : public Modbus {
public:
    // Exchanges through request (not owned).
    explicit ModbusRTU(Request* request) : m_request(request) {}

    bool ReadRegisters(std::uint8_t slave, std::uint8_t code, std::uint16_t address, std::uint16_t count,
                       Registers& registers) override;
    bool WriteRegisters(std::uint8_t slave, std::uint8_t code, std::uint16_t address, std::uint16_t count,
                        const Registers& values) override;
    int GetErrorMsg() const override { return m_error; }

    // Adds the CRC to the request bytes, sends them and reads expected bytes;
    // on success reply holds the reply without its CRC.
    bool Process(const std::string& request, std::string& reply, int expected);

private:
    Request* m_request;
    CheckSum m_checksum;
    int m_error = 0;
};

}  // namespace modbus
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
