/*
 * Packs elements of a fixed bit width back to back and moves them one bit at a time, so an element
 * may start or end inside a byte. The constructor sizes and zeroes the buffer. Get and Set check
 * the index against Count, which is worked out from the buffer itself, so with an empty buffer Get
 * gives 0 and Set does nothing.
 */
#include "hid/usagearrayvalue.h"

#include <cstring>

namespace veltranova {
namespace hid {

namespace {

std::int32_t BytesOf(int bitSize, int count)
{
    if (bitSize < 1 || count < 1) {
        return 0;
    }
    // Multiplied in 64 bits so that the product cannot overflow. Adding 7 rounds up: 3 elements of
    // 12 bits are 36 bits and take 5 bytes.
    const std::int64_t bytes = (static_cast<std::int64_t>(bitSize) * count + 7) / 8;
    return bytes <= utility::AutoBuffer::kMaxBytes ? static_cast<std::int32_t>(bytes) : 0;
}

}  // namespace

UsageArrayValue::UsageArrayValue(UsageValue* owner, int bitSize, int count)
    : utility::SizedAutoBuffer(BytesOf(bitSize, count)), m_owner(owner), m_bitSize(bitSize)
{
    if (Block() != nullptr) {
        std::memset(Block(), 0, static_cast<std::size_t>(Size()));
    }
}

int UsageArrayValue::Count() const
{
    if (m_bitSize < 1 || Block() == nullptr) {
        return 0;
    }
    return static_cast<int>(static_cast<std::int64_t>(Size()) * 8 / m_bitSize);
}

int UsageArrayValue::Get(int index) const
{
    if (index < 0 || index >= Count()) {
        return 0;
    }
    const int bits = m_bitSize < 32 ? m_bitSize : 32;
    const std::int64_t first = static_cast<std::int64_t>(index) * m_bitSize;
    std::uint32_t value = 0;
    for (int bit = 0; bit < bits; ++bit) {
        // Element 1 of 12 bits starts at bit 12, which is bit 4 of byte 1.
        const std::int64_t at = first + bit;
        if ((Block()[at / 8] >> (at % 8) & 1u) != 0) {
            value |= std::uint32_t{1} << bit;
        }
    }
    return static_cast<int>(value);
}

void UsageArrayValue::Set(int index, int value)
{
    if (index < 0 || index >= Count()) {
        return;
    }
    const std::int64_t first = static_cast<std::int64_t>(index) * m_bitSize;
    for (int bit = 0; bit < m_bitSize; ++bit) {
        const std::int64_t at = first + bit;
        // Bits from 32 up are cleared, so a wide element keeps no old high bits.
        const bool set = bit < 32 && (static_cast<std::uint32_t>(value) >> bit & 1u) != 0;
        unsigned char& byte = Block()[at / 8];
        const unsigned char mask = static_cast<unsigned char>(1u << (at % 8));
        byte = set ? static_cast<unsigned char>(byte | mask) : static_cast<unsigned char>(byte & ~mask);
    }
}

}  // namespace hid
}  // namespace veltranova
