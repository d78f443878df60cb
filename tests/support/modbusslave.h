#pragma once
// A simulated Modbus slave for the tests of the Modbus codec, the register
// engine and the Tavo proxy. Written from the serial-line standard alone,
// with its own CRC and LRC, so a fault of the driver's codec is not
// mirrored here.
//
// Slave address 1. Registers are data, keyed kind x 65536 + address:
//   0x03 reads kind 3, 0x04 kind 4, 0x65 kind 0x75 (laid out as 0x03)
//   0x10 writes kind 0x75, 0x68 kind 0x68 (laid out as 0x10), 0x06 kind 0x75
// A read of a register the map lacks gets exception 02 (illegal address).
// Writes are echoed (the request's first six bytes) and logged.
// It answers RTU frames, ASCII frames or both; a frame of the other mode,
// for another address or with a bad check gets silence, as on a bus.
//
// Faults bend the next answers (Fault); each is armed for every frame or
// for the k-th frame answered from now on. Every command received is in the
// log (CommandLog) as its wire bytes; the pty server and the in-process link
// of the simulator core serve it.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "support/simcore.h"

namespace veltranova {
namespace test {

// "01 03 0D" (blanks optional) to bytes, and back with blanks.
std::string FromHex(const std::string& hex);
std::string ToHex(const std::string& bytes);
// The slave's own checks: CRC-16/MODBUS appended low byte first, and an
// ASCII frame ':' + hex of the bytes and their LRC + CR LF.
std::uint16_t SlaveCrc(const std::string& bytes);
std::string WithCrc(const std::string& bytes);
std::string AsciiFrame(const std::string& bytes);
// A request frame of either mode as "code address count" in hex, decimal,
// decimal ("65 301 1"); "?" for less than six bytes.
std::string FrameHead(const std::string& command);

class ModbusSlave : public SimDevice {
public:
    enum Transport { RTU_ONLY, ASCII_ONLY, RTU_AND_ASCII };

    enum class Fault {
        NONE,
        SILENCE,          // no answer
        OTHER_ADDRESS,    // answered as slave 2
        OTHER_CODE,       // the function code plus one
        BAD_CHECK,        // the CRC or LRC spoiled
        SHORT,            // the last byte (RTU) or the last digit and CR LF (ASCII) missing
        EXTRA_BYTES,      // one byte (two digits) more after the frame
        EXCEPTION,        // code + 0x80 with exception code 04
        BYTE_COUNT,       // a read reply's byte count one more than its registers
        ODD_DIGITS,       // ASCII: one digit more before the LRC
        LOWER_CASE,       // ASCII: hexadecimal letters in lower case
    };

    struct Write {
        std::uint8_t code = 0;
        std::uint16_t address = 0;
        std::vector<std::uint16_t> values;
    };

    explicit ModbusSlave(Transport transport = RTU_ONLY);

    // ---- the register map ----
    void SetRegister(std::uint32_t key, std::uint16_t value);
    void SetRegisters(std::uint32_t firstKey, const std::vector<std::uint16_t>& values);
    void RemoveRegister(std::uint32_t key);
    std::uint16_t Register(std::uint32_t key) const;
    bool HasRegister(std::uint32_t key) const;
    void SetTransport(Transport transport);
    // Writes to this key get silence and change nothing.
    void IgnoreWritesTo(std::uint32_t key);

    // ---- faults ----
    // Arms fault for every later frame (frame 0) or for count frames from
    // the frame-th frame answered from now on (1 the next). NONE clears
    // every fault.
    void SetFault(Fault fault, int frame = 0, int count = 1);
    // Arms fault for the next count frames that write (0x06, 0x10, 0x68),
    // whatever reads come between: a statement's write is hit, not the
    // frames of a poll that runs beside it. NONE above clears it too.
    void SetWriteFault(Fault fault, int count = 1);

    // ---- inspection ----
    std::vector<Write> Writes() const;
    void ClearWrites();
    // Frames answered (or met with silence) so far.
    int Frames() const;

    // ---- SimDevice ----
    // Where the first command of pending ends: its length, 0 while it is
    // not complete. An ASCII frame ends with LF; an RTU frame's length
    // follows from its function code (unknown codes: all that is pending).
    std::size_t CommandLength(const std::string& pending) const override;
    // An RTU frame left half-sent is dropped after a pause, as a slave
    // drops it after 3.5 characters of silence.
    int IdleDropMs() const override { return 100; }
    // The reply to one whole command; empty for silence.
    std::string Answer(const std::string& command) override;
    bool Closed() const override { return m_closed.load(); }
    void Close() override { m_closed = true; }
    int Baudrate() const override { return 9600; }

private:
    std::string Respond(const std::string& message);  // message without its check
    std::string Frame(const std::string& message, bool ascii, Fault fault) const;

    std::atomic<bool> m_closed{false};
    mutable std::mutex m_lock;
    Transport m_transport;
    std::map<std::uint32_t, std::uint16_t> m_registers;
    std::set<std::uint32_t> m_ignored;
    Fault m_fault = Fault::NONE;
    Fault m_frameFault = Fault::NONE;
    int m_faultFrame = 0;  // the first frame count m_frameFault applies to
    int m_faultFrames = 0;  // how many frames from there
    Fault m_writeFault = Fault::NONE;
    int m_writeFaults = 0;  // how many write frames m_writeFault still applies to
    int m_frames = 0;
    std::vector<Write> m_writes;
};

}  // namespace test
}  // namespace veltranova
