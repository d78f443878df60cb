// libFuzzer target of the Modbus reply readers: one read of 0 to 20
// registers or one write, in RTU or ASCII, answered by any bytes. The first
// bytes pick the mode, the operation, the count and how the reply arrives.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "modbus_fuzz.h"
#include "ups/protocol/checksum.h"
#include "ups/protocol/modbus_ascii.h"
#include "ups/protocol/modbus_rtu.h"

namespace {

using namespace modbusfuzz;
namespace modbus = veltranova::ups::protocol::modbus;

const std::uint8_t CODES[] = {0x03, 0x04, 0x65, 0x10, 0x68, 0x06, 0x03, 0x65};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input input(data, size);
    const std::uint8_t pick = input.Byte();
    const bool ascii = (pick & 1) != 0;
    const std::uint8_t code = CODES[(pick >> 1) & 7];
    const bool read = code == 0x03 || code == 0x04 || code == 0x65;
    const auto count = static_cast<std::uint16_t>(input.Byte() % 21);
    const auto address = static_cast<std::uint16_t>(input.Byte() << 8 | input.Byte());
    const std::size_t piece = input.Byte() % 8;
    ReplayComm link({input.Rest()}, piece);
    veltranova::ups::protocol::Request request(&link);
    modbus::ModbusRTU rtu(&request);
    modbus::ModbusASCII asciiCodec(&request);
    modbus::Modbus& codec = ascii ? static_cast<modbus::Modbus&>(asciiCodec) : rtu;

    modbus::Registers registers{0xBEEF};
    bool good = false;
    if (read) {
        good = codec.ReadRegisters(1, code, address, count, registers);
    } else {
        const modbus::Registers values(code == 0x06 ? 1 : count, 0x1234);
        good = codec.WriteRegisters(1, code, address, count, values);
    }
    const int error = codec.GetErrorMsg();
    Require(good == (error == 0));
    Require(good || KnownError(error));
    // A good read appends exactly the registers asked for; a failed one nothing.
    Require(registers.front() == 0xBEEF);
    Require(registers.size() == 1u + (good && read ? count : 0u));
    // One frame went out, whole and checked.
    Require(link.written.size() == 1);
    const std::string& frame = link.written.front();
    if (ascii) {
        Require(frame.size() >= 5 && frame[0] == ':' && frame.compare(frame.size() - 2, 2, "\r\n") == 0);
        Require((frame.size() - 3) % 2 == 0);
    } else {
        Require(modbus::CheckSum::VerifyCRC(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size()));
    }
    return 0;
}
