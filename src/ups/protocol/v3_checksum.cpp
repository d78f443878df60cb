/*
 * Builds the check-byte calculator that a METHOD names and folds a packet's header and payload
 * into one byte.
 */
#include "ups/protocol/v3_checksum.h"

#include <cstdint>

namespace veltranova {
namespace ups {
namespace protocol {
namespace v3 {

std::unique_ptr<Checksum> Checksum::generateChecksum(METHOD method)
{
    switch (method) {
    case METHOD_CRC8:
        return std::make_unique<Crc8>();
    case METHOD_XOR:
        return std::make_unique<Xor>();
    }
    // Only a value outside the enumerators gets here; v3::Request::SendRequest answers the null
    // with WRITE_FAIL.
    return nullptr;
}

char Crc8::Calc(const std::string& bytes) const
{
    constexpr std::uint8_t POLYNOMIAL = 0xD5;
    std::uint8_t crc = 0;
    for (const char byte : bytes) {
        crc ^= static_cast<std::uint8_t>(byte);
        for (int bit = 0; bit < 8; ++bit) {
            // A set top bit, once shifted out, folds the polynomial in; a lone 0x01 shifts seven
            // times to 0x80, then becomes 0xD5.
            crc = (crc & 0x80U) != 0 ? static_cast<std::uint8_t>((crc << 1) ^ POLYNOMIAL)
                                     : static_cast<std::uint8_t>(crc << 1);
        }
    }
    return static_cast<char>(crc);
}

char Xor::Calc(const std::string& bytes) const
{
    std::uint8_t sum = 0;
    for (const char byte : bytes) {
        sum ^= static_cast<std::uint8_t>(byte);
    }
    return static_cast<char>(sum);
}

}  // namespace v3
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
