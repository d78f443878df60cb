#include "ups/protocol/checksum.h"

#include <array>

namespace veltranova {
namespace ups {
namespace protocol {
namespace modbus {

namespace {

// The table method of the serial-line standard: one lookup per byte. The
// standard keeps the table as two byte tables; one table of words holds the
// same entries.
constexpr std::array<std::uint16_t, 256> BuildCrcTable()
{
    std::array<std::uint16_t, 256> table{};
    for (unsigned index = 0; index < 256; ++index) {
        std::uint16_t crc = static_cast<std::uint16_t>(index);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1u) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001u) : static_cast<std::uint16_t>(crc >> 1);
        }
        table[index] = crc;
    }
    return table;
}
constexpr std::array<std::uint16_t, 256> CRC_TABLE = BuildCrcTable();

}  // namespace

std::uint16_t CheckSum::CalcCRC(const std::uint8_t* bytes, std::size_t length)
{
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i) {
        crc = static_cast<std::uint16_t>((crc >> 8) ^ CRC_TABLE[(crc ^ bytes[i]) & 0xFFu]);
    }
    // The low byte goes on the wire first.
    return static_cast<std::uint16_t>(((crc & 0xFFu) << 8) | (crc >> 8));
}

bool CheckSum::VerifyCRC(const std::uint8_t* bytes, std::size_t length)
{
    if (length < 2) {
        return false;
    }
    const std::uint16_t crc = CalcCRC(bytes, length - 2);
    return bytes[length - 2] == (crc >> 8) && bytes[length - 1] == (crc & 0xFFu);
}

std::uint8_t CheckSum::CalcLRC(const std::uint8_t* bytes, std::size_t length)
{
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < length; ++i) {
        sum = static_cast<std::uint8_t>(sum + bytes[i]);
    }
    return static_cast<std::uint8_t>(-sum);
}

bool CheckSum::VerifyLRC(const std::uint8_t* bytes, std::size_t length)
{
    return length >= 1 && bytes[length - 1] == CalcLRC(bytes, length - 1);
}

}  // namespace modbus
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
