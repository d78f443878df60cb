#pragma once
// Modbus register access over a serial link: the codec interface the
// register engine talks to, the reply checks its two transmission modes
// share and the responsers of their exchanges. A codec keeps nothing between
// operations but the error number of the latest exchange.
//
// Error numbers (GetErrorMsg):
//   0  the exchange succeeded
//   1  framing: no ':' or CR LF around an ASCII reply, an odd number of
//      digits, another slave address or function code, a write echo that
//      differs, a read reply shorter than two bytes
//   2  a short reply; a read reply whose byte count disagrees with its
//      length or with the registers asked for
//   3  no reply, the request not written whole, an empty ASCII text
//   4  the CRC or LRC check failed
//   7  an exception reply (function code 0x81 or above)
#include <cstdint>
#include <string>
#include <vector>

#include "ups/protocol/protocol.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace modbus {

using Registers = std::vector<std::uint16_t>;

enum : std::uint8_t {
    FUNC_READ_HOLDING = 0x03,
    FUNC_READ_INPUT = 0x04,
    FUNC_WRITE_SINGLE = 0x06,
    FUNC_WRITE_MULTIPLE = 0x10,
    FUNC_READ_SETTING = 0x65,   // laid out as 0x03
    FUNC_WRITE_COMMAND = 0x68,  // laid out as 0x10
};

enum : int {
    MODBUS_OK = 0,
    MODBUS_ERR_FRAME = 1,
    MODBUS_ERR_SHORT = 2,
    MODBUS_ERR_SILENT = 3,
    MODBUS_ERR_CHECK = 4,
    MODBUS_ERR_EXCEPTION = 7,
};

// The codec of one transmission mode. Read operations append the registers
// of a good reply to the list (never clearing it); write operations send the
// values in list order. False on failure, GetErrorMsg telling why.
class Modbus {
public:
    virtual ~Modbus() = default;

    virtual bool ReadHoldingRegisters(std::uint8_t slave, std::uint16_t address, std::uint16_t count,
                                      Registers& registers)
    {
        return ReadRegisters(slave, FUNC_READ_SETTING, address, count, registers);
    }
    virtual bool ReadOnlyHoldingRegisters(std::uint8_t slave, std::uint16_t address, std::uint16_t count,
                                          Registers& registers)
    {
        return ReadRegisters(slave, FUNC_READ_HOLDING, address, count, registers);
    }
    virtual bool ReadOnlyInputRegisters(std::uint8_t slave, std::uint16_t address, std::uint16_t count,
                                        Registers& registers)
    {
        return ReadRegisters(slave, FUNC_READ_INPUT, address, count, registers);
    }
    virtual bool ReadRegisters(std::uint8_t slave, std::uint8_t code, std::uint16_t address, std::uint16_t count,
                               Registers& registers) = 0;
    virtual bool WriteSingleRegisters(std::uint8_t slave, std::uint16_t address, const Registers& values)
    {
        return WriteRegisters(slave, FUNC_WRITE_SINGLE, address, 1, values);
    }
    virtual bool WriteMultipleRegisters(std::uint8_t slave, std::uint16_t address, std::uint16_t count,
                                        const Registers& values)
    {
        return WriteRegisters(slave, FUNC_WRITE_MULTIPLE, address, count, values);
    }
    virtual bool WriteHoldingRegisters(std::uint8_t slave, std::uint16_t address, std::uint16_t count,
                                       const Registers& values)
    {
        return WriteRegisters(slave, FUNC_WRITE_MULTIPLE, address, count, values);
    }
    virtual bool WriteOnlyHoldingRegisters(std::uint8_t slave, std::uint16_t address, std::uint16_t count,
                                           const Registers& values)
    {
        return WriteRegisters(slave, FUNC_WRITE_COMMAND, address, count, values);
    }
    virtual bool WriteRegisters(std::uint8_t slave, std::uint8_t code, std::uint16_t address, std::uint16_t count,
                                const Registers& values) = 0;
    virtual int GetErrorMsg() const = 0;
};

// Expects a reply of a length known in advance. Fewer bytes are refused:
// error 2 when some came, 3 when none did.
class Responser : public SimpleResponser {
public:
    explicit Responser(int expected) : m_expected(expected) {}
    bool operator()(const std::string& reply) override;
    int ExactLength() const override { return m_expected; }
    int Error() const { return m_error; }

protected:
    int m_expected;
    int m_error = 0;
};

// An ASCII reply: the length rule, then ':' first and CR LF last (else
// error 1). Keeps only the hexadecimal text between them.
class AsciiResponser : public Responser {
public:
    using Responser::Responser;
    bool operator()(const std::string& reply) override;
};

// The shared shape of the frames, the same in both modes (bytes without the
// check, 16-bit fields high byte first).
namespace frame {

// The bytes of a frame as the checks take them.
inline const std::uint8_t* BytesOf(const std::string& bytes)
{
    return reinterpret_cast<const std::uint8_t*>(bytes.data());
}

// slave, code, address, count.
std::string ReadRequest(std::uint8_t slave, std::uint8_t code, std::uint16_t address, std::uint16_t count);
// Code 0x06: slave, code, address, then each value. Any other code: slave,
// code, address, count, (2 x count) modulo 256, then each value.
std::string WriteRequest(std::uint8_t slave, std::uint8_t code, std::uint16_t address, std::uint16_t count,
                         const Registers& values);
// Checks the reply (without its check) to a read of count registers and
// appends its registers; the error number, 0 when they were appended.
int TakeReadReply(const std::string& request, const std::string& reply, std::uint16_t count, Registers& registers);
// Checks the echo of a write: its first six bytes are the request's.
int CheckWriteReply(const std::string& request, const std::string& reply);

// One read through a mode's codec: its Process(request, reply, expected)
// frames, sends and unframes, answering false (its error number set) on a
// failure. Answers the error number of the whole read.
template <typename Codec>
int Read(Codec& codec, int expected, std::uint8_t slave, std::uint8_t code, std::uint16_t address,
         std::uint16_t count, Registers& registers)
{
    const std::string request = ReadRequest(slave, code, address, count);
    std::string reply;
    if (!codec.Process(request, reply, expected)) {
        return codec.GetErrorMsg();
    }
    return TakeReadReply(request, reply, count, registers);
}

// One write through a mode's exchange, as Read. A single-register write
// without a value has nothing to send: error 3, nothing sent.
template <typename Codec>
int Write(Codec& codec, int expected, std::uint8_t slave, std::uint8_t code, std::uint16_t address,
          std::uint16_t count, const Registers& values)
{
    if (code == FUNC_WRITE_SINGLE && values.empty()) {
        return MODBUS_ERR_SILENT;
    }
    const std::string request = WriteRequest(slave, code, address, count, values);
    std::string reply;
    if (!codec.Process(request, reply, expected)) {
        return codec.GetErrorMsg();
    }
    return CheckWriteReply(request, reply);
}

}  // namespace frame

}  // namespace modbus
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
