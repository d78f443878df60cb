#pragma once
#include <cstdint>

namespace veltranova {
namespace hid {

// A HID usage: the usage page in the high 16 bits, the usage id in the low
// 16 bits. Usages are ordered and compared as unsigned 32-bit numbers.
class Usage {
public:
    // The word that ends an array of usages.
    static constexpr std::uint32_t END = 0xFFFFFFFFu;

    constexpr Usage(std::uint32_t value = 0) : m_value(value) {}
    constexpr Usage(std::uint16_t page, std::uint16_t id)
        : m_value(static_cast<std::uint32_t>(page) << 16 | id)
    {
    }

    constexpr std::uint32_t Value() const { return m_value; }
    constexpr std::uint16_t Page() const { return static_cast<std::uint16_t>(m_value >> 16); }
    constexpr std::uint16_t Id() const { return static_cast<std::uint16_t>(m_value & 0xFFFFu); }
    constexpr bool IsEnd() const { return m_value == END; }

    friend constexpr bool operator==(Usage a, Usage b) { return a.m_value == b.m_value; }
    friend constexpr bool operator!=(Usage a, Usage b) { return a.m_value != b.m_value; }
    friend constexpr bool operator<(Usage a, Usage b) { return a.m_value < b.m_value; }
    friend constexpr bool operator>(Usage a, Usage b) { return a.m_value > b.m_value; }
    friend constexpr bool operator<=(Usage a, Usage b) { return a.m_value <= b.m_value; }
    friend constexpr bool operator>=(Usage a, Usage b) { return a.m_value >= b.m_value; }

private:
    std::uint32_t m_value;
};

}  // namespace hid
}  // namespace veltranova
