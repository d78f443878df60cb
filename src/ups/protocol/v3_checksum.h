#pragma once
// The check byte that ends every v3 packet: a CRC-8 or an XOR over the
// header and the payload. Which of the two a UPS speaks is found by the probe.
#include <memory>
#include <string>

namespace veltranova {
namespace ups {
namespace protocol {
namespace v3 {

class Checksum {
public:
    enum METHOD : int {
        METHOD_CRC8 = 0,
        METHOD_XOR = 1,
    };

    // A new check-byte object of the method; null for a value that names none.
    static std::unique_ptr<Checksum> generateChecksum(METHOD method);

    explicit Checksum(METHOD kind) : method(kind) {}
    virtual ~Checksum() = default;

    // The check byte of the bytes.
    virtual char Calc(const std::string& bytes) const = 0;
    virtual METHOD Method() const { return method; }

protected:
    METHOD method;
};

// CRC-8 with polynomial 0xD5, initial value 0, most significant bit first,
// no reflection and no final XOR (0xBC for "123456789", 0 for no bytes).
class Crc8 : public Checksum {
public:
    Crc8() : Checksum(METHOD_CRC8) {}
    char Calc(const std::string& bytes) const override;
};

// The XOR of all bytes (0 for no bytes).
class Xor : public Checksum {
public:
    Xor() : Checksum(METHOD_XOR) {}
    char Calc(const std::string& bytes) const override;
};

}  // namespace v3
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
