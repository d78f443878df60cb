/*
 * Answers the v1 single-letter commands from a profile of raw bytes. CommandLength frames one
 * command within the pending bytes; Answer takes a framed command, applies the faults, and reads
 * or changes the profile. What the setting and control commands change stays in the profile, so
 * later status and EEPROM reads show it. Answer and the setters and getters share one lock, so a
 * test may alter the device while another thread is serving it.
 */
#include "support/v1sim.h"

#include <utility>

namespace veltranova {
namespace test {

namespace {

const char CR = '\r';

char B(int value)
{
    return static_cast<char>(static_cast<unsigned char>(value & 0xFF));
}

}  // namespace

V1Sim::V1Sim(V1Profile profile) : m_profile(std::move(profile)) {}

// 0 means that more bytes are needed: "Q" with two bytes pending gives 0, with four or more it
// gives 4.
std::size_t V1Sim::CommandLength(const std::string& pending) const
{
    if (pending.empty()) {
        return 0;
    }
    std::size_t length = 1;
    switch (pending[0]) {
    case 'R':
    case 'T':
    case 'C':
        length = 3;
        break;
    case 'Q':
        length = 4;
        break;
    case 'S':
        // The fourth byte tells the 5-byte form from the 8-byte one, so nothing can be framed
        // before it is there.
        if (pending.size() < 4) {
            return 0;
        }
        length = pending[3] == 'W' ? 5 : 8;
        break;
    case 'F':
    case 'D':
    case 'B':
        length = 2;
        break;
    default:
        length = 1;  // a lone CR, or noise taken byte by byte
        break;
    }
    return pending.size() >= length ? length : 0;
}

std::string V1Sim::Answer(const std::string& command)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_closed) {
        return std::string();
    }
    Record(command);
    const V1Faults& faults = m_profile.faults;
    // Counted before the faults are looked at, so silenced commands count too. With silentAfter 2
    // the third command is the first to stay unanswered.
    ++m_served;
    const char letter = command.empty() ? 0 : command[0];
    if (faults.silent || faults.silenced.count(letter) != 0 ||
        (faults.silentAfter >= 0 && m_served > static_cast<std::size_t>(faults.silentAfter))) {
        return std::string();
    }
    // The echo leaves out the final CR. The wrong echo raises the first character by one, so "B"
    // comes back as "C".
    const std::string echo = command.substr(0, command.size() - 1);
    const std::string wrong = echo.empty() ? std::string("?") : std::string(1, B(echo[0] + 1)) + echo.substr(1);
    const bool badEcho = faults.noEcho.count(letter) != 0;
    switch (letter) {
    case 'F': {
        // Model and firmware are cut or filled to ten and four bytes, which holds the record at 21
        // bytes.
        std::string model = m_profile.model.substr(0, 10);
        model.resize(10, ' ');
        std::string firmware = m_profile.firmware.substr(0, 4);
        firmware.resize(4, '0');
        return "." + model + "." + B(m_profile.ratedVoltage) + "." + B(m_profile.frequency) + "." + firmware + CR;
    }
    case 'D': {
        const std::uint8_t f = m_profile.flags;
        const std::uint8_t g = m_profile.flags2;
        bool wrong = faults.wrongComplement;
        // Each status record uses up one of wrongComplementFor; at 0 wrongComplement alone
        // decides. For flags 0x01 the right complement is 0xFE, the wrong one repeats 0x01.
        if (m_profile.faults.wrongComplementFor > 0) {
            --m_profile.faults.wrongComplementFor;
            wrong = true;
        }
        const std::uint8_t notF = wrong ? f : static_cast<std::uint8_t>(~f);
        return std::string{'#', B(m_profile.input), B(m_profile.output), B(m_profile.load), '.', B(m_profile.battery),
                           B(m_profile.temperature), B(m_profile.frequencyByte), '.', B(f), B(notF), B(g), B(~g), CR};
    }
    case 'R':
        // No CR ends this answer. The address passes through unsigned char because a plain char
        // above 0x7F can be negative and would index outside the array.
        return std::string{'R', B(m_profile.eeprom[static_cast<unsigned char>(command[1])])};
    case 'Q':
        // A command answered with a wrong echo changes nothing; B, T, S and C keep the same rule.
        if (!badEcho) {
            m_profile.eeprom[static_cast<unsigned char>(command[1])] = static_cast<std::uint8_t>(command[2]);
        }
        return badEcho ? wrong : echo;
    case 'B':
        if (!badEcho) {
            m_profile.flags ^= 0x01;
        }
        return badEcho ? wrong : echo;
    case 'T':
        if (!badEcho) {
            m_profile.flags |= 0x04;
        }
        return badEcho ? wrong : echo;
    case 'S':
        if (!badEcho) {
            m_profile.flags |= 0x02;
        }
        return badEcho ? wrong : echo;
    case 'C':
        if (!badEcho) {
            // "CT" turns flags 0x05 into 0x01. A letter other than T or S keeps all the bits and
            // is still echoed.
            m_profile.flags &= static_cast<std::uint8_t>(command[1] == 'T' ? ~0x04 : (command[1] == 'S' ? ~0x02 : 0xFF));
        }
        return badEcho ? wrong : echo;
    default:
        return std::string();  // the wake-up and noise get no answer
    }
}

bool V1Sim::Closed() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_closed;
}

void V1Sim::Close()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_closed = true;
}

void V1Sim::SetFlags(std::uint8_t flags)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_profile.flags = flags;
}

std::uint8_t V1Sim::Flags() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_profile.flags;
}

void V1Sim::SetStatusBytes(std::uint8_t input, std::uint8_t load, std::uint8_t battery)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_profile.input = input;
    m_profile.load = load;
    m_profile.battery = battery;
}

void V1Sim::SetModel(const std::string& model)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_profile.model = model;
}

void V1Sim::SetFaults(const V1Faults& faults)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_profile.faults = faults;
}

std::uint8_t V1Sim::Eeprom(int address) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    // The mask keeps the index within 0 to 255, so address 0x105 reads byte 5.
    return m_profile.eeprom[static_cast<std::size_t>(address & 0xFF)];
}

void V1Sim::SetEeprom(int address, std::uint8_t value)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_profile.eeprom[static_cast<std::size_t>(address & 0xFF)] = value;
}

}  // namespace test
}  // namespace veltranova
