/*
 * Checks the length and framing of Modbus replies, and builds and verifies the frame bodies both
 * transmission modes share. A responser first judges the raw reply; the frame functions then work
 * on bytes without the check value. Requests are built first and kept, because the reply checks
 * compare against their leading bytes.
 */
#include "ups/protocol/modbus.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace modbus {

bool Responser::operator()(const std::string& reply)
{
    // A negative expected length switches the rule off; a longer reply passes.
    if (m_expected >= 0 && reply.size() < static_cast<std::size_t>(m_expected)) {
        m_error = reply.empty() ? MODBUS_ERR_SILENT : MODBUS_ERR_SHORT;
        return false;
    }
    m_reply = reply;
    return true;
}

bool AsciiResponser::operator()(const std::string& reply)
{
    if (!Responser::operator()(reply)) {
        return false;
    }
    const std::size_t size = reply.size();
    if (size < 3 || reply[0] != ':' || reply[size - 2] != '\r' || reply[size - 1] != '\n') {
        // The base has already stored the whole reply, so a refused frame is removed again.
        m_reply.clear();
        m_error = MODBUS_ERR_FRAME;
        return false;
    }
    // ":0103\r\n" has 7 characters; the 4 after the colon, "0103", are kept.
    m_reply = reply.substr(1, size - 3);
    return true;
}

namespace frame {
namespace {

void PutWord(std::string& bytes, std::uint16_t word)
{
    bytes.push_back(static_cast<char>(word >> 8));
    bytes.push_back(static_cast<char>(word & 0xFFu));
}

std::uint8_t ByteAt(const std::string& bytes, std::size_t at)
{
    // Where char is signed, a byte such as 0xFF would otherwise widen to a negative number.
    return static_cast<std::uint8_t>(bytes[at]);
}

}  // namespace

std::string ReadRequest(std::uint8_t slave, std::uint8_t code, std::uint16_t address, std::uint16_t count)
{
    std::string bytes{static_cast<char>(slave), static_cast<char>(code)};
    PutWord(bytes, address);
    PutWord(bytes, count);
    return bytes;
}

std::string WriteRequest(std::uint8_t slave, std::uint8_t code, std::uint16_t address, std::uint16_t count,
                         const Registers& values)
{
    std::string bytes{static_cast<char>(slave), static_cast<char>(code)};
    PutWord(bytes, address);
    if (code != FUNC_WRITE_SINGLE) {
        PutWord(bytes, count);
        bytes.push_back(static_cast<char>((2u * count) & 0xFFu));
    }
    // The list is sent whole and not compared with count, so the caller must keep the two in
    // agreement.
    for (const std::uint16_t value : values) {
        PutWord(bytes, value);
    }
    return bytes;
}

int TakeReadReply(const std::string& request, const std::string& reply, std::uint16_t count, Registers& registers)
{
    if (reply.size() < 2 || reply[0] != request[0] || reply[1] != request[1]) {
        return MODBUS_ERR_FRAME;
    }
    // A byte count that disagrees with the length, or with the registers
    // asked for, is a reply not to be stored: the values would land on the
    // wrong registers.
    const std::size_t byteCount = reply.size() > 2 ? ByteAt(reply, 2) : 0;
    // For 2 registers the byte count must be 4 and the reply 7 bytes long. Registers are appended
    // only after this, so a refused reply leaves the list unchanged.
    if ((reply.size() > 2 && reply.size() != byteCount + 3) || byteCount != 2u * count) {
        return MODBUS_ERR_SHORT;
    }
    for (std::size_t at = 3; at + 1 < reply.size(); at += 2) {
        registers.push_back(static_cast<std::uint16_t>(ByteAt(reply, at) << 8 | ByteAt(reply, at + 1)));
    }
    return MODBUS_OK;
}

int CheckWriteReply(const std::string& request, const std::string& reply)
{
    // The six bytes cover slave, code, address and then the count, or the first value for code
    // 0x06.
    if (reply.size() < 6 || request.size() < 6 || reply.compare(0, 6, request, 0, 6) != 0) {
        return MODBUS_ERR_FRAME;
    }
    return MODBUS_OK;
}

}  // namespace frame

}  // namespace modbus
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
