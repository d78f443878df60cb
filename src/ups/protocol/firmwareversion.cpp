/*
 * Converts between the four bytes of a packed version and its text. The packed constructor writes
 * dotted text, while both part constructors go through FromParts, which packs first and then
 * writes the text from the packed bytes.
 */
#include "ups/protocol/firmwareversion.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace {

unsigned PartOf(std::uint32_t packed, int index)
{
    return (packed >> (24 - 8 * index)) & 0xFFu;
}

std::uint32_t Byte(int part)
{
    // Keeps the low eight bits, so 300 becomes 44; the unsigned result also lets a first part of
    // 128 or more be shifted by 24 without signed overflow.
    return static_cast<std::uint32_t>(part) & 0xFFu;
}

}  // namespace

FirmwareVersion::FirmwareVersion(std::uint32_t packedValue) : packed(packedValue)
{
    const unsigned third = PartOf(packed, 2);
    const unsigned fourth = PartOf(packed, 3);
    text = std::to_string(PartOf(packed, 0)) + "." + std::to_string(PartOf(packed, 1));
    if (third != 0 || fourth != 0) {
        text += "." + std::to_string(third);
    }
    if (fourth != 0) {
        text += "." + std::to_string(fourth);
    }
}

FirmwareVersion::FirmwareVersion(int first, int second, int third, int fourth)
{
    FromParts(first, second, third, fourth, 0, false);
}

FirmwareVersion::FirmwareVersion(int first, int second, int third, int fourth, int fifthPart)
{
    FromParts(first, second, third, fourth, fifthPart, true);
}

void FirmwareVersion::FromParts(int first, int second, int third, int fourth, int fifthPart, bool fiveParts)
{
    // Returning here leaves packed, text and fifth at their member defaults, which form the
    // invalid version.
    if (first < 1 || first > 255) {
        valid = false;
        return;
    }
    packed = Byte(first) << 24 | Byte(second) << 16 | Byte(third) << 8 | Byte(fourth);
    fifth = fiveParts ? fifthPart : 0;
    const unsigned c = PartOf(packed, 2);
    const unsigned d = PartOf(packed, 3);
    text = std::to_string(PartOf(packed, 0)) + "." + std::to_string(PartOf(packed, 1));
    // A later non-zero part forces the zeros before it to be written, so (1, 2, 0, 0, 5) gives
    // "1.2005".
    if (c != 0 || d != 0 || fifth != 0) {
        text += std::to_string(c);
    }
    if (d != 0 || fifth != 0) {
        text += std::to_string(d);
    }
    if (fifth != 0) {
        text += std::to_string(fifth);
    }
}

}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
