#pragma once
// A simulated UPS that speaks the v3 packet protocol, for the tests of the
// v3 link, its probe and the V3 proxy. It is written from the wire grammar
// alone and shares no code with the driver's v3 codec (its CRC-8 is
// table-driven, the driver's bitwise), so a fault in the codec is not
// mirrored here.
//
// Wire, both directions: header | payload | check byte. The header has
// bit 7 clear and bit 6 set on the last packet of a message; in request
// packets bits 0-5 hold the whole request's length (modulo 64), in reply
// packets that packet's own payload length. The check byte is a CRC-8
// (polynomial 0xD5, initial 0, MSB first) or the XOR of header and payload.
//
// The simulated UPS
//   - answers each request packet whose check byte it accepts with 0x40
//     (ACK); a packet whose check byte matches no accepted method, bytes
//     with bit 7 set (earlier families' probes) and partial packets (dropped
//     after 30 ms of quiet) get no answer;
//   - then sends the reply of a query (Profile::payloads, echo included, cut
//     into packets of Profile::packetSize), one burst per packet: the first
//     after the ACK (a burst of its own unless the fault ONE_BURST joins
//     them), each further one when the host acknowledges the one before
//     (0x40); a refusal (0xC0) gets the same packet again. Reply check bytes
//     use the method the request came with;
//   - changes item id - 0x40 on a write 0xC0-0xCA to the value bytes
//     written (the echo kept) and answers the ACK alone, optionally noting
//     the item in the change notice (command 0x09);
//   - answers commands it has no payload for with the ACK alone.
// Fault switches (V3Faults) bend this per command or for all commands.
//
// Every burst in both directions is logged, timed and decoded (Bursts());
// the host's bursts also go to the command log (raw bytes) of SimDevice.
// Transports: SimComm (in-process) and PtyServer (a pty master).
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "support/simcore.h"

namespace veltranova {
namespace test {

enum class V3Fault {
    NAK_ONCE,      // each request packet refused once, then taken
    NAK_ALWAYS,    // every request packet refused
    SILENT,        // no answer at all
    NEVER_ENDS,    // reply packets never carry the last bit: after the payload the last packet comes again and again
    WRONG_CHECK,   // reply packets with a wrong check byte
    WRONG_LENGTH,  // reply packet headers that say one byte more than they carry
    TWO_BYTES,     // the reply is a two-byte packet (header and one byte)
    NO_ACK,        // the first reply packet comes in place of the ACK
    ONE_BURST,     // the ACK and the first reply packet in one burst
    GARBAGE,       // bytes that are no packet in place of the reply
};

// Command id ALL_COMMANDS stands for every command.
constexpr int ALL_COMMANDS = -1;

struct V3Faults {
    std::map<int, std::set<V3Fault>> faults;  // command id (or ALL_COMMANDS) -> faults
    std::map<int, int> answerFromTry;         // command id -> n: the first n - 1 requests get no answer
    int silentFrom = -1;                      // >= 0: requests after this many get no answer
    int closeAfter = -1;                      // >= 0: after answering this many requests the port closes

    bool Has(int command, V3Fault fault) const;
    V3Faults& Set(int command, V3Fault fault);
};

struct V3Profile {
    std::string name;  // for test messages only
    bool acceptCrc = true;
    bool acceptXor = true;
    // Command id -> the whole reply, echo included for ids from 0x20 up.
    // The identity (0x08), the notice (0x09), the support lists (0x00-0x07)
    // and the texts (0x1D-0x1F) are payloads like any other.
    std::map<int, std::string> payloads;
    int packetSize = 8;         // reply payload bytes per packet (1 to 63)
    bool noticeOnWrite = false; // a write notes its item in the 0x09 reply until it is read
    int baudrate = 2400;        // SimComm answers only at this rate (0: any)
    V3Faults faults;
};

// The default UPS: support lists 53 0F 00 E0 (0-31), FF 03 00 E0 (32-63),
// FF 01 00 00 (128-159 and 192-223), identity "VNUSVN3", notice 0x00,
// model "SIM1500", firmware "02.05.01", serial "SN123456", and the status,
// rating (700 W, 500 VA, 24 V) and item replies of a small unit.
V3Profile V3DefaultProfile();

class V3Sim : public SimDevice {
public:
    using Clock = std::chrono::steady_clock;
    struct Burst {
        bool fromHost = false;
        std::string bytes;
        std::string text;  // decoded, e.g. "request 22 (crc)", "ack", "packet 42 22 44 (last)"
        Clock::time_point at;
    };

    explicit V3Sim(V3Profile profile = V3DefaultProfile());
    V3Sim(const V3Sim&) = delete;
    V3Sim& operator=(const V3Sim&) = delete;

    // ---- SimDevice ----
    std::size_t CommandLength(const std::string& pending) const override;
    int IdleDropMs() const override { return 30; }
    std::string Answer(const std::string& command) override;
    std::string Unsolicited() override;
    bool Closed() const override;
    void Close() override;
    int Baudrate() const override;

    // ---- run-time changes (any thread) ----
    void SetPayload(int command, const std::string& reply);  // empty: removed
    void SetFaults(const V3Faults& faults);
    void SetChecks(bool crc, bool xorCheck);
    void SetPacketSize(int size);
    void SetNoticeOnWrite(bool on);

    // ---- inspection ----
    std::string Payload(int command) const;
    std::vector<Burst> Bursts() const;
    // The command bytes of every request taken whole (check byte accepted).
    std::vector<std::string> Requests() const;
    std::size_t RequestCount(const std::string& bytes) const;

    // The check bytes of the wire, for tests that build packets by hand.
    static std::uint8_t Crc(const std::string& bytes);
    static std::uint8_t XorOf(const std::string& bytes);
    // The host's request of these bytes (at most one chunk) as one packet
    // with its CRC-8 check byte, as the command log holds it.
    static std::string RequestPacket(const std::string& bytes);

private:
    enum Method { NONE, CRC, XOR };
    std::string TakeRequest(const std::string& packet);      // lock held
    std::string ReplyTo(const std::string& request);          // lock held
    std::string NextPacket(bool again);                       // lock held
    std::string Seal(const std::string& headerAndPayload) const;  // lock held
    void Log(bool fromHost, const std::string& bytes, const std::string& text);  // lock held

    mutable std::mutex m_lock;
    V3Profile m_profile;
    std::string m_request;              // payload of a request still in packets
    Method m_method = CRC;              // of the request being answered
    int m_command = -1;                 // of the reply being sent
    std::vector<std::string> m_packets; // the reply's packets, sealed
    std::size_t m_next = 0;             // the packet the next ACK gets
    std::string m_pending;              // a packet waiting to go out on its own
    int m_pendingPolls = 0;             // looks at the input before it goes
    std::string m_lastRefused;          // NAK_ONCE: the packet refused last
    std::map<int, int> m_tries;
    std::vector<std::uint8_t> m_noticed;
    std::vector<Burst> m_bursts;
    std::vector<std::string> m_requests;
    int m_served = 0;
    bool m_closed = false;
};

}  // namespace test
}  // namespace veltranova
