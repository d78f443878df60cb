/*
 * Turns a binary Modbus message into a line of hex text and the reply text back into bytes. The
 * register calls work out the reply length in characters and hand *this to the frame helpers,
 * while Process does one exchange over m_request. Each call overwrites m_error, so its outcome
 * must be read before the next one.
 */
#include "ups/protocol/modbus_ascii.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace modbus {

using frame::BytesOf;

char ModbusASCII::Num2Ascii(std::uint8_t value)
{
    if (value < 10) {
        return static_cast<char>('0' + value);
    }
    if (value < 16) {
        return static_cast<char>('A' + value - 10);
    }
    return '0';
}

std::uint8_t ModbusASCII::Ascii2Num(char digit)
{
    if (digit >= '0' && digit <= '9') {
        return static_cast<std::uint8_t>(digit - '0');
    }
    if (digit >= 'A' && digit <= 'F') {
        return static_cast<std::uint8_t>(digit - 'A' + 10);
    }
    return 0;
}

bool ModbusASCII::Process(const std::string& request, std::string& reply, int expected)
{
    m_error = MODBUS_OK;
    std::string bytes = request;
    bytes.push_back(static_cast<char>(m_checksum.CalcLRC(BytesOf(request), request.size())));
    std::string text(1, ':');
    for (const char byte : bytes) {
        // Unsigned first: where char is signed, 0x9C would shift to a negative number. Here it
        // splits into 9 and 12, sent as "9C".
        const auto value = static_cast<std::uint8_t>(byte);
        text.push_back(Num2Ascii(value >> 4));
        text.push_back(Num2Ascii(value & 0x0Fu));
    }
    text += "\r\n";

    const SimpleRequester requester(text);
    AsciiResponser responser(expected);
    if (m_request == nullptr || !m_request->Process(requester, responser)) {
        m_error = responser.Error() != 0 ? responser.Error() : MODBUS_ERR_SILENT;
        return false;
    }
    const std::string& digits = responser.Reply();
    if (digits.empty()) {
        m_error = MODBUS_ERR_SILENT;
        return false;
    }
    // Digits come in pairs; a lone last digit is half a byte and the frame
    // is refused rather than read short.
    if (digits.size() % 2 != 0) {
        m_error = MODBUS_ERR_FRAME;
        return false;
    }
    std::string decoded;
    decoded.reserve(digits.size() / 2);
    for (std::size_t at = 0; at + 1 < digits.size(); at += 2) {
        decoded.push_back(static_cast<char>(Ascii2Num(digits[at]) << 4 | Ascii2Num(digits[at + 1])));
    }
    // The LRC is tested before the code byte, since a damaged byte could pass for an exception. An
    // exception reply has the code's top bit set: 0x03 comes back as 0x83.
    if (!m_checksum.VerifyLRC(BytesOf(decoded), decoded.size())) {
        m_error = MODBUS_ERR_CHECK;
    } else if (decoded.size() >= 2 && static_cast<std::uint8_t>(decoded[1]) >= 0x81) {
        m_error = MODBUS_ERR_EXCEPTION;
    }
    if (m_error != MODBUS_OK) {
        return false;
    }
    // At least one digit pair was decoded, so size() - 1 cannot wrap.
    reply = decoded.substr(0, decoded.size() - 1);
    return true;
}

bool ModbusASCII::ReadRegisters(std::uint8_t slave, std::uint8_t code, std::uint16_t address, std::uint16_t count,
                                Registers& registers)
{
    // Colon 1, CR LF 2, two digits each for slave, code, byte count and LRC, then 4 per register:
    // 2 registers make 19.
    m_error = frame::Read(*this, 4 * count + 11, slave, code, address, count, registers);
    return m_error == MODBUS_OK;
}

bool ModbusASCII::WriteRegisters(std::uint8_t slave, std::uint8_t code, std::uint16_t address, std::uint16_t count,
                                 const Registers& values)
{
    // Slave, code, address and count come back as 12 digits; colon, LRC and CR LF bring them to 17
    // for any count.
    m_error = frame::Write(*this, 17, slave, code, address, count, values);
    return m_error == MODBUS_OK;
}

}  // namespace modbus
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
