#pragma once
// A simulated UPS that speaks the v1 single-letter protocol, for the tests
// of the V1 proxy. Written from the wire grammar alone: it shares nothing
// with the driver's v1 codec or model tables, and its EEPROM image,
// identity and status bytes are raw data the tests fill in.
//
// Wire: a command is framed by its first byte, since value and count bytes
// may be 0x0D: "R" a (3 bytes), "Q" a v (4), "T" n (3), "S" h l "W" (5) or
// "S" h l "R" x y z (8), "C" + letter (3), "F", "D", "B" (2), a lone CR (1).
//   CR          nothing (the wake-up)
//   F           the identity record (21 bytes)
//   D           the status record (14 bytes)
//   R a         "R" and the EEPROM byte at a
//   Q a v       stores v at a; echoes "Q a v"
//   B           flips the buzzer bit (bit 0 of the flag byte); echoes "B"
//   T n         sets the test bit (bit 2); echoes "T n"
//   S ...       sets the shutdown bit (bit 1); echoes the command without CR
//   CT, CS      clear the test or the shutdown bit; echo "CT" or "CS"
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "support/simcore.h"

namespace veltranova {
namespace test {

struct V1Faults {
    bool silent = false;
    std::set<char> silenced;     // commands (by first byte) that get no answer
    std::set<char> noEcho;       // setting and control commands answered with a wrong echo
    bool wrongComplement = false;  // status records with byte 10 not the complement of byte 9
    int wrongComplementFor = 0;    // only the next this many status records so
    int silentAfter = -1;        // >= 0: commands after this many get no answer
};

struct V1Profile {
    std::string model = "KJ500";   // padded to ten bytes with blanks
    int ratedVoltage = 120;
    int frequency = 60;
    std::string firmware = "1234";
    std::array<std::uint8_t, 256> eeprom{};
    // Status bytes 1-3 (input, output, load), 5-7 (battery, temperature,
    // frequency), the flag byte and the second flag byte.
    std::uint8_t input = 0x86, output = 0x86, load = 0x19, battery = 0xC5, temperature = 0x88, frequencyByte = 0xB2;
    std::uint8_t flags = 0x01, flags2 = 0x00;
    V1Faults faults;
};

class V1Sim : public SimDevice {
public:
    explicit V1Sim(V1Profile profile);

    std::size_t CommandLength(const std::string& pending) const override;
    std::string Answer(const std::string& command) override;
    bool Closed() const override;
    void Close() override;

    void SetFlags(std::uint8_t flags);
    std::uint8_t Flags() const;
    void SetStatusBytes(std::uint8_t input, std::uint8_t load, std::uint8_t battery);
    void SetModel(const std::string& model);
    void SetFaults(const V1Faults& faults);
    std::uint8_t Eeprom(int address) const;
    void SetEeprom(int address, std::uint8_t value);

private:
    mutable std::mutex m_lock;
    V1Profile m_profile;
    std::size_t m_served = 0;
    bool m_closed = false;
};

}  // namespace test
}  // namespace veltranova
