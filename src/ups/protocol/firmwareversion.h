#pragma once
#include <cstdint>
#include <string>

namespace veltranova {
namespace ups {
namespace protocol {

// A firmware version packed into 32 bits, first part in the top byte, with
// its text. Versions compare by the packed value as an unsigned number.
//
// Made from a packed value, the text is dotted: a.b, then .c when c or d is
// not 0, then .d when d is not 0 (bytes 1, 2, 0, 4 give "1.2.0.4").
// Made from parts, the text is the notation of the v2e identity reply: a.b
// and then the later parts written one after the other without separators,
// each only when it or a later part is not 0 ((1, 2, 0, 4) gives "1.204",
// (1, 2, 0, 0) gives "1.2", (1, 2, 3, 4, 5) gives "1.2345").
// The parts written are always read back from packed; each part given is
// kept to its byte.
//
// The part forms need a first part in 1..255 (a firmware text from a device
// can hold anything): otherwise the version is invalid: packed 0, which is
// below every valid version, an empty text and fifth 0.
class FirmwareVersion {
public:
    explicit FirmwareVersion(std::uint32_t packedValue = 0);
    FirmwareVersion(int first, int second, int third, int fourth);
    FirmwareVersion(int first, int second, int third, int fourth, int fifthPart);

    // False only for a part form given a first part outside 1..255.
    bool IsValid() const { return valid; }

    std::uint32_t packed = 0;
    std::string text;
    int fifth = 0;  // 0 unless the five-part form made it

    friend bool operator==(const FirmwareVersion& a, const FirmwareVersion& b) { return a.packed == b.packed; }
    friend bool operator!=(const FirmwareVersion& a, const FirmwareVersion& b) { return a.packed != b.packed; }
    friend bool operator<(const FirmwareVersion& a, const FirmwareVersion& b) { return a.packed < b.packed; }
    friend bool operator>(const FirmwareVersion& a, const FirmwareVersion& b) { return a.packed > b.packed; }
    friend bool operator<=(const FirmwareVersion& a, const FirmwareVersion& b) { return a.packed <= b.packed; }
    friend bool operator>=(const FirmwareVersion& a, const FirmwareVersion& b) { return a.packed >= b.packed; }

private:
    void FromParts(int first, int second, int third, int fourth, int fifthPart, bool fiveParts);

    bool valid = true;
};

}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
