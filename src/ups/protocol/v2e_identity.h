#pragma once
// What sits on a v2e serial link: the decoder of the identity reply (model,
// firmware, serial number, maker) and the serial plug-and-play
// identification, in which the modem-control lines make a device announce
// its identification string.
#include <cstdint>
#include <string>

#include "ups/protocol/firmwareversion.h"
#include "ups/protocol/v2e.h"

namespace veltranova {
namespace rs232 {
class Comm;
}
namespace ups {
namespace protocol {
namespace v2e {

// The reply to the identity query: at least four comma-separated items,
// model, firmware, serial number and maker, then up to two more. A reply
// that is one negative number -n is the UPS's error code n; fewer than four
// items is refused with 212. Each item is trimmed of blanks; an empty item
// leaves its field as it was. A firmware text that is no version is no
// refusal: firmwareNotNumeric tells the caller to use the text as sent.
class IdentityResponser : public Responser {
public:
    IdentityResponser() = default;
    bool operator()(const std::string& reply) override;

    std::string model = "Battery Backup";
    std::string firmware;  // as sent
    std::string serialNumber;
    std::string manufacturer;
    std::string item5;
    std::string item6;
    FirmwareVersion firmwareVersion;  // packed 0 until a version is decoded
    // The firmware text holds a character other than a digit or "." (or a
    // number too large for its byte): firmwareVersion is packed 0.
    bool firmwareNotNumeric = false;
    // Bit i set when item i+1 was sent non-empty (items beyond 32 set none).
    std::uint32_t present = 0;

protected:
    // Whether a firmware text of a digit, "." and three or four digits is
    // read in the v2e notation (parts written without separators, the four
    // digits as a fifth part), or, in the other dialect, three digits as the
    // packed parts with the dotted text ("1.234" is "1.2.3.4") and four as
    // any other text of digits and points.
    explicit IdentityResponser(bool v2eNotation) : v2eNotation(v2eNotation) {}

private:
    void DecodeFirmware();

    bool v2eNotation = true;
};

// An exchange that, for a requester whose text is exactly "PNP", runs the
// serial plug-and-play identification on its link instead of writing the
// text; any other requester is exchanged as by Request. The link's baud
// rate is 1200 only for the length of the identification; DTR and RTS end
// at the levels the link's pin state reported at the start (off with the
// serial link, which reports input pins only).
class RequestPnp : public Request {
public:
    explicit RequestPnp(rs232::Comm* comm = nullptr) : Request(comm), link(comm) {}

    bool Process(const Requester& requester, Responser& responser) override;
    void Setup(rs232::Comm* comm) override;

private:
    // One read of whatever the device sends (nothing is written); true when
    // the responser accepted it without a code.
    bool Attempt(Responser& responser);

    rs232::Comm* link;  // not owned
};

// A plug-and-play identification string: 7-bit characters sent with bit 7
// set, then "(", two revision characters, three of maker, four of product,
// optional fields each opened by "\" (the last followed by two hexadecimal
// checksum characters) and ")" as the last character. 200 for an empty
// read, 201 for anything else that is not such a string. The checksum is
// read only as a hexadecimal number, not compared.
class PnpResponser : public Responser {
public:
    bool operator()(const std::string& reply) override;

    std::string raw;  // the string with bit 7 of every byte cleared
    std::string manufacturer;
    std::string product;
    std::string serialNumber;
    std::string deviceClass;
    std::string compatibleId;
    std::string userName;
    std::string revision;  // major, ".", two-digit minor: "1.00"
};

}  // namespace v2e
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
