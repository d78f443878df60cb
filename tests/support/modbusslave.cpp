/*
 * Turns one whole Modbus command into the bytes a slave would send back. Answer counts the
 * command, picks the fault that applies to it, checks the RTU or ASCII framing and strips it down
 * to a bare message of address, function code and data. Respond carries that message out on the
 * register map, and Frame puts a fresh check and framing around the reply. An empty string from
 * Respond or Answer means silence. The methods that arm faults and set registers share m_lock with
 * Answer.
 */
#include "support/modbusslave.h"

#include <cctype>
#include <cstdio>

namespace veltranova {
namespace test {

namespace {

constexpr std::uint8_t SLAVE_ADDRESS = 1;

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Two's complement of the byte sum modulo 256, so the bytes and their LRC add up to 0. For 01 03
// 00 00 00 0A the sum is 0x0E and the LRC 0xF2. The outer mask turns 0x100, the result for a sum
// of 0, into 0.
std::uint8_t Lrc(const std::string& bytes)
{
    unsigned sum = 0;
    for (const char c : bytes) {
        sum += static_cast<std::uint8_t>(c);
    }
    return static_cast<std::uint8_t>((0x100u - (sum & 0xFFu)) & 0xFFu);
}

std::string AsciiText(const std::string& bytes, bool lower)
{
    std::string text;
    char digits[3];
    for (const char c : bytes) {
        std::snprintf(digits, sizeof digits, lower ? "%02x" : "%02X", static_cast<unsigned>(static_cast<std::uint8_t>(c)));
        text += digits;
    }
    return text;
}

std::uint8_t At(const std::string& bytes, std::size_t i)
{
    return static_cast<std::uint8_t>(bytes[i]);
}

std::uint16_t WordAt(const std::string& bytes, std::size_t i)
{
    return static_cast<std::uint16_t>(At(bytes, i) << 8 | At(bytes, i + 1));
}

void PutWord(std::string& bytes, std::uint16_t word)
{
    bytes.push_back(static_cast<char>(word >> 8));
    bytes.push_back(static_cast<char>(word & 0xFF));
}

// The register kind a function code reads or writes; 0 for none.
std::uint32_t ReadKind(std::uint8_t code)
{
    switch (code) {
    case 0x03: return 3;
    case 0x04: return 4;
    case 0x65: return 0x75;
    default: return 0;
    }
}

// 0x06 and 0x10 store where 0x65 reads, so a value written with them can be read back that way and
// not with 0x03. No read code leads to kind 0x68: what 0x68 writes shows through Register and
// Writes, not on the wire.
std::uint32_t WriteKind(std::uint8_t code)
{
    switch (code) {
    case 0x06:
    case 0x10: return 0x75;
    case 0x68: return 0x68;
    default: return 0;
    }
}

}  // namespace

// Digits are paired across whatever stands between them. A last digit without a partner is
// dropped.
std::string FromHex(const std::string& hex)
{
    std::string bytes;
    int high = -1;
    for (const char c : hex) {
        const int digit = HexDigit(c);
        if (digit < 0) {
            continue;
        }
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<char>(high << 4 | digit));
            high = -1;
        }
    }
    return bytes;
}

std::string ToHex(const std::string& bytes)
{
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) {
            text += ' ';
        }
        text += AsciiText(bytes.substr(i, 1), false);
    }
    return text;
}

std::uint16_t SlaveCrc(const std::string& bytes)
{
    // Bit by bit, as the standard's first description has it.
    std::uint16_t crc = 0xFFFF;
    for (const char c : bytes) {
        crc ^= static_cast<std::uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit) {
            // The low bit has to be read before the shift drops it; it decides whether the
            // polynomial is applied.
            const bool carry = (crc & 1) != 0;
            crc >>= 1;
            if (carry) {
                crc ^= 0xA001;
            }
        }
    }
    return crc;
}

std::string WithCrc(const std::string& bytes)
{
    const std::uint16_t crc = SlaveCrc(bytes);
    std::string frame = bytes;
    frame.push_back(static_cast<char>(crc & 0xFF));
    frame.push_back(static_cast<char>(crc >> 8));
    return frame;
}

std::string AsciiFrame(const std::string& bytes)
{
    return ":" + AsciiText(bytes + std::string(1, static_cast<char>(Lrc(bytes))), false) + "\r\n";
}

std::string FrameHead(const std::string& command)
{
    std::string bytes = command;
    if (!command.empty() && command[0] == ':') {
        bytes = command.size() >= 3 ? FromHex(command.substr(1, command.size() - 3)) : std::string();
    }
    if (bytes.size() < 6) {
        return "?";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%02X %u %u", At(bytes, 1), static_cast<unsigned>(WordAt(bytes, 2)),
                  static_cast<unsigned>(WordAt(bytes, 4)));
    return text;
}

ModbusSlave::ModbusSlave(Transport transport) : m_transport(transport) {}

void ModbusSlave::SetRegister(std::uint32_t key, std::uint16_t value)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_registers[key] = value;
}

void ModbusSlave::SetRegisters(std::uint32_t firstKey, const std::vector<std::uint16_t>& values)
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (std::size_t i = 0; i < values.size(); ++i) {
        m_registers[firstKey + static_cast<std::uint32_t>(i)] = values[i];
    }
}

void ModbusSlave::RemoveRegister(std::uint32_t key)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_registers.erase(key);
}

std::uint16_t ModbusSlave::Register(std::uint32_t key) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    const auto found = m_registers.find(key);
    return found == m_registers.end() ? 0 : found->second;
}

bool ModbusSlave::HasRegister(std::uint32_t key) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_registers.count(key) != 0;
}

void ModbusSlave::SetTransport(Transport transport)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_transport = transport;
}

void ModbusSlave::IgnoreWritesTo(std::uint32_t key)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_ignored.insert(key);
}

void ModbusSlave::SetFault(Fault fault, int frame, int count)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (fault == Fault::NONE) {
        m_fault = m_frameFault = m_writeFault = Fault::NONE;
    } else if (frame <= 0) {
        m_fault = fault;
    } else {
        m_frameFault = fault;
        // Kept as an absolute count, since Answer raises m_frames before it compares. After 4
        // frames, frame 2 and count 3 hit frames 6, 7 and 8. Arming again replaces the earlier
        // frame fault, while a standing fault in m_fault stays and applies again once this one has
        // run out.
        m_faultFrame = m_frames + frame;
        m_faultFrames = count;
    }
}

void ModbusSlave::SetWriteFault(Fault fault, int count)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_writeFault = fault;
    m_writeFaults = count;
}

std::vector<ModbusSlave::Write> ModbusSlave::Writes() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_writes;
}

void ModbusSlave::ClearWrites()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_writes.clear();
}

int ModbusSlave::Frames() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_frames;
}

std::size_t ModbusSlave::CommandLength(const std::string& pending) const
{
    if (pending.empty()) {
        return 0;
    }
    if (pending[0] == ':') {
        const std::size_t end = pending.find('\n');
        return end == std::string::npos ? 0 : end + 1;
    }
    if (pending.size() < 2) {
        return 0;
    }
    std::size_t length = 0;
    switch (At(pending, 1)) {
    case 0x03:
    case 0x04:
    case 0x65:
    case 0x06:
        length = 8;
        break;
    case 0x10:
    case 0x68:
        if (pending.size() < 7) {
            return 0;
        }
        // Seven bytes up to and including the byte count, then the data and two bytes of CRC: two
        // registers have byte count 4 and make 13 bytes.
        length = 9 + At(pending, 6);
        break;
    default:
        return pending.size();
    }
    return pending.size() >= length ? length : 0;
}

// Holds m_lock to the end, so that a setter on another thread cannot change registers or faults in
// the middle of a command. The mutex is not recursive: Respond and Frame use the members directly
// and must not call Register or Frames, which lock it again.
std::string ModbusSlave::Answer(const std::string& command)
{
    Record(command);
    std::lock_guard<std::mutex> hold(m_lock);
    // Counted before any check, so a frame that is broken, for another address or in the wrong
    // mode also uses up its place in the range given to SetFault.
    ++m_frames;
    Fault fault = m_fault;
    if (m_frameFault != Fault::NONE && m_frames >= m_faultFrame) {
        fault = m_frameFault;
        // True on the last frame of the range: with first frame 6 and count 3 that is frame 8,
        // since 8 + 1 >= 9. The local fault still holds for this frame.
        if (m_frames + 1 >= m_faultFrame + m_faultFrames) {
            m_frameFault = Fault::NONE;
        }
    }

    const bool ascii = !command.empty() && command[0] == ':';
    // A write fault outranks the other two. The code is taken from the raw command, as the frame
    // is not checked yet: in ASCII its digits are characters 3 and 4, after the colon and two
    // digits of address.
    if (m_writeFault != Fault::NONE && m_writeFaults > 0) {
        int code = -1;
        if (ascii && command.size() >= 5) {
            code = HexDigit(command[3]) * 16 + HexDigit(command[4]);
        } else if (!ascii && command.size() >= 2) {
            code = At(command, 1);
        }
        if (code == 0x06 || code == 0x10 || code == 0x68) {
            fault = m_writeFault;
            if (--m_writeFaults == 0) {
                m_writeFault = Fault::NONE;
            }
        }
    }
    if ((ascii && m_transport == RTU_ONLY) || (!ascii && m_transport == ASCII_ONLY)) {
        return std::string();
    }
    std::string message;
    if (ascii) {
        if (command.size() < 5 || command.compare(command.size() - 2, 2, "\r\n") != 0 ||
            (command.size() - 3) % 2 != 0) {
            return std::string();
        }
        for (std::size_t i = 1; i + 2 < command.size(); i += 2) {
            const int high = HexDigit(command[i]);
            const int low = HexDigit(command[i + 1]);
            if (high < 0 || low < 0 || std::islower(static_cast<unsigned char>(command[i])) ||
                std::islower(static_cast<unsigned char>(command[i + 1]))) {
                return std::string();
            }
            message.push_back(static_cast<char>(high << 4 | low));
        }
        if (message.empty() || Lrc(message.substr(0, message.size() - 1)) != At(message, message.size() - 1)) {
            return std::string();
        }
        message.pop_back();
    } else {
        if (command.size() < 4 || WithCrc(command.substr(0, command.size() - 2)) != command) {
            return std::string();
        }
        message = command.substr(0, command.size() - 2);
    }
    // SILENCE ends here, before Respond, so a write met with it changes no register and is not
    // logged. The faults below bend the answer after the write has been carried out, even
    // EXCEPTION, which tells the master that it failed. Address 0 gets silence as well.
    if (message.size() < 2 || At(message, 0) != SLAVE_ADDRESS || fault == Fault::SILENCE) {
        return std::string();
    }

    std::string reply = Respond(message);
    if (reply.empty()) {
        return reply;
    }
    // These faults change the bytes before the check is made, so the check fits the bent reply and
    // only the content is wrong. Faults of the framing are left to Frame.
    switch (fault) {
    case Fault::OTHER_ADDRESS:
        reply[0] = 2;
        break;
    case Fault::OTHER_CODE:
        reply[1] = static_cast<char>(At(reply, 1) + 1);
        break;
    case Fault::EXCEPTION:
        reply = message.substr(0, 1) + std::string(1, static_cast<char>(At(message, 1) | 0x80)) + "\x04";
        break;
    case Fault::BYTE_COUNT:
        if (ReadKind(At(message, 1)) != 0 && reply.size() > 2) {
            reply[2] = static_cast<char>(At(reply, 2) + 1);
        }
        break;
    default:
        break;
    }
    return Frame(reply, ascii, fault);
}

// Needs at least address and code in message, and m_lock held by the caller. A read or write whose
// length does not fit its code gives an empty string, so the master meets silence and not an
// exception.
std::string ModbusSlave::Respond(const std::string& message)
{
    const std::uint8_t code = At(message, 1);
    std::string reply = message.substr(0, 2);
    if (const std::uint32_t kind = ReadKind(code)) {
        if (message.size() != 6) {
            return std::string();
        }
        const std::uint16_t address = WordAt(message, 2);
        const std::uint16_t count = WordAt(message, 4);
        if (count > 125) {
            reply[1] = static_cast<char>(code | 0x80);
            return reply + "\x03";  // illegal data value
        }
        std::string data;
        for (std::uint32_t i = 0; i < count; ++i) {
            // Kind and address make one key: code 0x65 with address 301 looks up 0x75012D. The
            // mask wraps past 0xFFFF to address 0 of the same kind instead of running into the
            // next kind.
            const auto found = m_registers.find(kind << 16 | ((address + i) & 0xFFFFu));
            if (found == m_registers.end()) {
                reply[1] = static_cast<char>(code | 0x80);
                return reply + "\x02";
            }
            PutWord(data, found->second);
        }
        reply.push_back(static_cast<char>(data.size()));
        return reply + data;
    }
    if (const std::uint32_t kind = WriteKind(code)) {
        Write write;
        write.code = code;
        if (code == 0x06) {
            if (message.size() != 6) {
                return std::string();
            }
            write.address = WordAt(message, 2);
            write.values.push_back(WordAt(message, 4));
        } else {
            if (message.size() < 7) {
                return std::string();
            }
            write.address = WordAt(message, 2);
            const std::uint16_t count = WordAt(message, 4);
            // The byte count field has eight bits, hence the mask; the second test compares the
            // full length. Two registers need byte count 4 and 11 bytes in all.
            if (At(message, 6) != ((2u * count) & 0xFFu) || message.size() != 7u + 2u * count) {
                return std::string();
            }
            for (std::uint32_t i = 0; i < count; ++i) {
                write.values.push_back(WordAt(message, 7 + 2 * i));
            }
        }
        // Every key is looked up before the first value is stored, so a block that touches one
        // ignored register changes nothing at all.
        for (std::size_t i = 0; i < write.values.size(); ++i) {
            if (m_ignored.count(kind << 16 | ((write.address + i) & 0xFFFFu)) != 0) {
                return std::string();
            }
        }
        for (std::size_t i = 0; i < write.values.size(); ++i) {
            m_registers[kind << 16 | ((write.address + i) & 0xFFFFu)] = write.values[i];
        }
        m_writes.push_back(write);
        return message.substr(0, 6);
    }
    reply[1] = static_cast<char>(code | 0x80);
    return reply + "\x01";  // illegal function
}

std::string ModbusSlave::Frame(const std::string& message, bool ascii, Fault fault) const
{
    if (!ascii) {
        std::string frame = WithCrc(message);
        if (fault == Fault::BAD_CHECK) {
            // XOR with a value other than 0 changes the byte in every case, so the check cannot
            // come out right by chance.
            frame.back() = static_cast<char>(At(frame, frame.size() - 1) ^ 0x5A);
        } else if (fault == Fault::SHORT) {
            frame.pop_back();
        } else if (fault == Fault::EXTRA_BYTES) {
            frame.push_back('\x55');  // not 00: that one would keep the CRC good
        }
        return frame;
    }
    std::uint8_t lrc = Lrc(message);
    if (fault == Fault::BAD_CHECK) {
        lrc = static_cast<std::uint8_t>(lrc ^ 0x5A);
    }
    std::string text = AsciiText(message, fault == Fault::LOWER_CASE);
    if (fault == Fault::ODD_DIGITS) {
        text.push_back('0');
    }
    text += AsciiText(std::string(1, static_cast<char>(lrc)), fault == Fault::LOWER_CASE);
    std::string frame = ":" + text + "\r\n";
    if (fault == Fault::SHORT) {
        frame.resize(frame.size() - 3);
    } else if (fault == Fault::EXTRA_BYTES) {
        // These digits follow the LF, so a reader that stops there finds them in front of the next
        // frame.
        frame += "00";
    }
    return frame;
}

}  // namespace test
}  // namespace veltranova
