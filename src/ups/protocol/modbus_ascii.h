#pragma once
// Modbus ASCII: ':', two upper-case hexadecimal digits per byte (high
// nibble first) of the message and its LRC, then CR LF.
#include <cstdint>
#include <string>

#include "ups/protocol/checksum.h"
#include "ups/protocol/modbus.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace modbus {

class ModbusASCII : public Modbus {
public:
    // Exchanges through request (not owned).
    explicit ModbusASCII(Request* request) : m_request(request) {}

    bool ReadRegisters(std::uint8_t slave, std::uint8_t code, std::uint16_t address, std::uint16_t count,
                       Registers& registers) override;
    bool WriteRegisters(std::uint8_t slave, std::uint8_t code, std::uint16_t address, std::uint16_t count,
                        const Registers& values) override;
    int GetErrorMsg() const override { return m_error; }

    // Adds the LRC to the request bytes, sends them as text and reads
    // expected characters; on success reply holds the decoded bytes without
    // the LRC.
    bool Process(const std::string& request, std::string& reply, int expected);

    // '0'-'9' for 0-9, 'A'-'F' for 10-15, '0' for anything larger.
    static char Num2Ascii(std::uint8_t value);
    // The value of '0'-'9' and 'A'-'F'; 0 for any other character (lower-case
    // letters included).
    static std::uint8_t Ascii2Num(char digit);

private:
    Request* m_request;
    CheckSum m_checksum;
    int m_error = 0;
};

}  // namespace modbus
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
