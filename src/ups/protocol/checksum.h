#pragma once
// The two checks of Modbus serial frames: the CRC-16 of RTU frames and the
// LRC of ASCII frames.
#include <cstddef>
#include <cstdint>

namespace veltranova {
namespace ups {
namespace protocol {
namespace modbus {

class CheckSum {
public:
    // CRC-16/MODBUS (reflected polynomial 0xA001, initial value 0xFFFF) of
    // the bytes, with the byte sent first in the high half: "123456789"
    // gives 0x374B, sent as 37 4B. No bytes give 0xFFFF.
    static std::uint16_t CalcCRC(const std::uint8_t* bytes, std::size_t length);
    // True when the last two of length bytes are the CRC of the ones before
    // them (two bytes alone must be FF FF); false for fewer than two.
    static bool VerifyCRC(const std::uint8_t* bytes, std::size_t length);
    // The two's complement of the 8-bit sum of the bytes (0 for none).
    static std::uint8_t CalcLRC(const std::uint8_t* bytes, std::size_t length);
    // True when the last of length bytes is the LRC of the ones before it (one
    // byte alone must be 0); false for no bytes.
    static bool VerifyLRC(const std::uint8_t* bytes, std::size_t length);
};

}  // namespace modbus
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
