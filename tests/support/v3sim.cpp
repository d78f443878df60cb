/*
 * Plays the UPS end of a packet protocol in which requests and replies both travel in checked
 * packets, each acknowledged by a single byte. CommandLength finds where one command ends in the
 * received bytes; Answer takes that command and either steps through the current reply (ACK, NAK)
 * or hands a packet to TakeRequest. Parts gather in m_request until the last one, then ReplyTo
 * builds the sealed packets in m_packets, which NextPacket hands out. The first packet is usually
 * held in m_pending and fetched through Unsolicited. Public members that touch state take m_lock,
 * while the private steps run with it already held and must not lock again.
 */
#include "support/v3sim.h"

#include <array>
#include <cstdio>

#include "support/hexbytes.h"

namespace veltranova {
namespace test {
namespace {

// Has the same value as LAST: an ACK is a header with the last-packet bit and length 0, so a
// length of 0 can never begin a packet.
constexpr std::uint8_t ACK = 0x40;
constexpr std::uint8_t NAK = 0xC0;
constexpr std::uint8_t LAST = 0x40;
constexpr std::uint8_t FOREIGN = 0x80;
constexpr std::size_t REQUEST_CHUNK = 8;  // the host's payload bytes per request packet
// Writes past this many unread notices still change their item but are no longer listed.
constexpr std::size_t MAX_NOTICE = 8;

// Takes the length from the array type, so zero bytes inside the literal survive and only the
// terminator is dropped: Bytes("\x00") is one byte, where a plain std::string conversion would be
// empty.
template <std::size_t N>
std::string Bytes(const char (&literal)[N])
{
    return std::string(literal, N - 1);
}

// CRC-8, polynomial 0xD5, from a table of the 256 byte remainders.
const std::array<std::uint8_t, 256>& CrcTable()
{
    static const std::array<std::uint8_t, 256> table = [] {
        std::array<std::uint8_t, 256> t{};
        for (unsigned n = 0; n < 256; ++n) {
            unsigned r = n;
            for (int i = 0; i < 8; ++i) {
                // Bits shifted above bit 7 are left in r, since the test looks at 0x80 alone and
                // the final cast drops them. For n = 1, seven shifts give 0x80, the eighth gives
                // 0x100 ^ 0xD5 = 0x1D5, stored as 0xD5.
                r = (r & 0x80U) != 0 ? ((r << 1) ^ 0xD5U) : (r << 1);
            }
            t[n] = static_cast<std::uint8_t>(r);
        }
        return t;
    }();
    return table;
}

}  // namespace

bool V3Faults::Has(int command, V3Fault fault) const
{
    // A fault set for ALL_COMMANDS adds to those of the single command; an entry for the command
    // does not override it.
    for (const int key : {command, ALL_COMMANDS}) {
        const auto found = faults.find(key);
        if (found != faults.end() && found->second.count(fault) != 0) {
            return true;
        }
    }
    return false;
}

V3Faults& V3Faults::Set(int command, V3Fault fault)
{
    faults[command].insert(fault);
    return *this;
}

// From 0x20 on, each payload starts with its own command number, the echo that a write in ReplyTo
// keeps. The texts at 0x1D to 0x1F are repeated in ProbedInfo (v3directrig.h), so change both
// together.
V3Profile V3DefaultProfile()
{
    V3Profile profile;
    profile.name = "default";
    profile.payloads = {
        {0x00, Bytes("\x53\x0F\x00\xE0")},
        {0x01, Bytes("\xFF\x03\x00\xE0")},
        {0x04, Bytes("\xFF\x01\x00\x00")},
        {0x06, Bytes("\xFF\x01\x00\x00")},
        {0x08, "VNUSVN3"},
        {0x09, Bytes("\x00")},
        {0x0A, Bytes("\x03")},
        {0x0B, Bytes("\x14\x0A\x0A\x14")},
        {0x1D, "SIM1500"},
        {0x1E, "02.05.01"},
        {0x1F, "SN123456"},
        {0x20, Bytes("\x20\x64\xF0\x00")},
        {0x21, Bytes("\x21\xC0\x12")},
        {0x22, Bytes("\x22\x44")},
        {0x23, Bytes("\x23\xDE\x00\xDC\x00")},
        {0x24, Bytes("\x24\x9A\x08\x98\x08")},
        {0x25, Bytes("\x25\x0A")},
        {0x26, Bytes("\x26\x1E\x00")},
        {0x27, Bytes("\x27\x20\x00")},
        {0x28, Bytes("\x28\x02")},
        {0x29, Bytes("\x29\x00\x00")},
        {0x3D, Bytes("\x3D\x01")},
        {0x3E, Bytes("\x3E\xBC\x02\xF4\x01")},
        {0x3F, Bytes("\x3F\x18\x00")},
        {0x80, Bytes("\x80\x02")},
        {0x81, Bytes("\x81\x14")},
        {0x82, Bytes("\x82\x05\x00")},
        {0x83, Bytes("\x83\xD2\x00")},
        {0x84, Bytes("\x84\xF0\x00")},
        {0x85, Bytes("\x85\x06")},
        {0x86, Bytes("\x86\xFF\xFF")},
        {0x87, Bytes("\x87\xFF\xFF")},
        {0x88, Bytes("\x88\xDC\x00")},
    };
    return profile;
}

std::uint8_t V3Sim::Crc(const std::string& bytes)
{
    std::uint8_t crc = 0;
    for (const char c : bytes) {
        // The cast keeps the index within 0 to 255; a plain char may be negative.
        crc = CrcTable()[crc ^ static_cast<std::uint8_t>(c)];
    }
    return crc;
}

std::uint8_t V3Sim::XorOf(const std::string& bytes)
{
    std::uint8_t sum = 0;
    for (const char c : bytes) {
        sum ^= static_cast<std::uint8_t>(c);
    }
    return sum;
}

// Builds a request that fits one packet, so bytes must hold 1 to 8 bytes: CommandLength would
// expect only the remainder of a longer one. The check covers the header too; C0 01 becomes 42 C0
// 01 and its CRC.
std::string V3Sim::RequestPacket(const std::string& bytes)
{
    std::string packet = std::string(1, static_cast<char>(LAST | bytes.size())) + bytes;
    packet += static_cast<char>(Crc(packet));
    return packet;
}

V3Sim::V3Sim(V3Profile profile) : m_profile(std::move(profile)) {}

// Returns 0 while more bytes are needed. The shortest packet is three bytes, so Answer can tell a
// lone byte from a packet by size alone.
std::size_t V3Sim::CommandLength(const std::string& pending) const
{
    if (pending.empty()) {
        return 0;
    }
    const auto header = static_cast<std::uint8_t>(pending[0]);
    const std::size_t length = header & 0x3FU;
    if (header == ACK || header == NAK || (header & FOREIGN) != 0 || length == 0) {
        return 1;  // a handshake byte, or a byte that starts no packet
    }
    // The header holds the whole request's length: every packet but the
    // last carries a full chunk, the last what is left.
    const std::size_t payload = (header & LAST) != 0 ? (length - 1) % REQUEST_CHUNK + 1 : REQUEST_CHUNK;
    return pending.size() >= payload + 2 ? payload + 2 : 0;
}

std::string V3Sim::Answer(const std::string& command)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_closed || command.empty()) {
        return std::string();
    }
    Record(command);
    const auto first = static_cast<std::uint8_t>(command[0]);
    if (command.size() == 1) {
        if (first == ACK) {
            Log(true, command, "ack");
            return NextPacket(false);
        }
        if (first == NAK) {
            Log(true, command, "nak");
            return NextPacket(true);
        }
        Log(true, command, "foreign");
        return std::string();
    }
    return TakeRequest(command);
}

// Checks one packet, applies the refusal faults and joins the parts of a request. A packet with a
// bad check gets silence and leaves m_request alone, so the same part can be sent again.
std::string V3Sim::TakeRequest(const std::string& packet)
{
    // A new request ends a reply still in packets.
    m_packets.clear();
    m_next = 0;
    m_pending.clear();
    const auto header = static_cast<std::uint8_t>(packet[0]);
    const std::string sealed = packet.substr(0, packet.size() - 1);
    const auto check = static_cast<std::uint8_t>(packet.back());
    Method method = NONE;
    // CRC is tried first, so it wins when both methods are accepted and both happen to match.
    if (m_profile.acceptCrc && Crc(sealed) == check) {
        method = CRC;
    } else if (m_profile.acceptXor && XorOf(sealed) == check) {
        method = XOR;
    }
    if (method == NONE) {
        Log(true, packet, "packet with a check byte not accepted");
        return std::string();
    }
    const std::string payload = sealed.substr(1);
    // The command number is the first byte of the whole request, so for later parts it comes from
    // what was gathered, not from this packet.
    const int command = static_cast<std::uint8_t>((m_request.empty() ? payload : m_request)[0]);
    const bool last = (header & LAST) != 0;
    Log(true, packet, std::string(last ? "request " : "request part ") + HexText(m_request + payload) +
                          (method == CRC ? " (crc)" : " (xor)"));
    const V3Faults& faults = m_profile.faults;
    if (faults.Has(command, V3Fault::SILENT)) {
        m_request.clear();
        return std::string();
    }
    // NAK_ONCE refuses a packet unless it equals the one just refused, so an identical repeat gets
    // through. Accepting it clears m_lastRefused, and the same bytes are refused again next time.
    // A refused payload is not added to m_request, so the repeat does not double it.
    if (faults.Has(command, V3Fault::NAK_ALWAYS) || (faults.Has(command, V3Fault::NAK_ONCE) && packet != m_lastRefused)) {
        m_lastRefused = packet;
        Log(false, Bytes("\xC0"), "nak");
        return Bytes("\xC0");
    }
    m_lastRefused.clear();
    m_request += payload;
    if (!last) {
        Log(false, Bytes("\x40"), "ack");
        return Bytes("\x40");
    }
    const std::string request = m_request;
    m_request.clear();
    // Must be set before ReplyTo, as Seal closes the reply with the method of the request's last
    // packet.
    m_method = method;
    return ReplyTo(request);
}

// Counts and records a complete request, then either acknowledges it alone or cuts the reply into
// packets. Order matters: a request that closes the port is neither counted nor recorded, while
// one silenced by silentFrom or answerFromTry is both.
std::string V3Sim::ReplyTo(const std::string& request)
{
    const int command = static_cast<std::uint8_t>(request[0]);
    const V3Faults& faults = m_profile.faults;
    // With closeAfter 2, two requests are served and the third closes the port.
    if (faults.closeAfter >= 0 && m_served >= faults.closeAfter) {
        m_closed = true;
        Log(false, std::string(), "port closed");
        return std::string();
    }
    ++m_served;
    const int tries = ++m_tries[command];
    m_requests.push_back(request);
    // m_served already includes this request, so silentFrom 2 answers the first two and silences
    // the third onwards.
    if (faults.silentFrom >= 0 && m_served > faults.silentFrom) {
        return std::string();
    }
    for (const int key : {command, ALL_COMMANDS}) {
        const auto from = faults.answerFromTry.find(key);
        // Tries are counted per command even under ALL_COMMANDS, and both entries must be
        // satisfied. A value of 3 leaves tries 1 and 2 unanswered.
        if (from != faults.answerFromTry.end() && tries < from->second) {
            return std::string();
        }
    }
    const std::string ack = Bytes("\x40");
    std::string reply;
    if (command >= 0xC0 && command <= 0xCA) {
        // A write: the item takes the value bytes, its echo kept.
        const int item = command - 0x40;
        const auto found = m_profile.payloads.find(item);
        if (found != m_profile.payloads.end() && request.size() > 1) {
            found->second = std::string(1, static_cast<char>(item)) + request.substr(1);
            if (m_profile.noticeOnWrite && m_noticed.size() < MAX_NOTICE) {
                m_noticed.push_back(static_cast<std::uint8_t>(item));
            }
        }
        Log(false, ack, "ack");
        return ack;
    }
    // Queued notices take precedence over the stored 0x09 payload and are dropped as soon as the
    // reply is built, whether or not the host receives it.
    if (command == 0x09 && !m_noticed.empty()) {
        reply.assign(m_noticed.begin(), m_noticed.end());
        m_noticed.clear();
    } else {
        const auto found = m_profile.payloads.find(command);
        if (found == m_profile.payloads.end() || found->second.empty()) {
            Log(false, ack, "ack");
            return ack;
        }
        reply = found->second;
    }
    // Seal and NextPacket look up their faults by m_command, so it has to be set before any packet
    // is made.
    m_command = command;
    const bool neverEnds = faults.Has(command, V3Fault::NEVER_ENDS);
    const bool wrongLength = faults.Has(command, V3Fault::WRONG_LENGTH);
    if (faults.Has(command, V3Fault::GARBAGE)) {
        m_packets.push_back(Bytes("\x9C\x37\xA5\x11\xFE"));
    } else if (faults.Has(command, V3Fault::TWO_BYTES)) {
        // Header and one payload byte without the check byte, so the packet stops short of what
        // its header promises.
        m_packets.push_back(std::string(1, static_cast<char>(LAST | 1)) + reply.substr(0, 1));
    } else {
        // The header has six length bits, hence the limit of 63. Unlike in requests, each header
        // states its own packet's length: a 5-byte reply at size 3 goes out with headers 03 and
        // 42.
        const std::size_t size = m_profile.packetSize < 1 ? 1 : (m_profile.packetSize > 63 ? 63 : m_profile.packetSize);
        for (std::size_t at = 0; at < reply.size(); at += size) {
            const std::string part = reply.substr(at, size);
            const bool lastPacket = at + size >= reply.size() && !neverEnds;
            // The false length is put in before sealing, so the check byte still matches and only
            // the length is wrong.
            const std::size_t said = part.size() + (wrongLength ? 1 : 0);
            m_packets.push_back(Seal(std::string(1, static_cast<char>((lastPacket ? LAST : 0) | (said & 0x3F))) + part));
        }
    }
    if (faults.Has(command, V3Fault::NO_ACK)) {
        return NextPacket(false);
    }
    Log(false, ack, "ack");
    // Taking the packet now moves m_next to 1, so a NAK from the host repeats this first packet.
    const std::string first = NextPacket(false);
    if (faults.Has(command, V3Fault::ONE_BURST)) {
        return ack + first;
    }
    m_pending = first;
    m_pendingPolls = 1;
    return ack;
}

std::string V3Sim::Seal(const std::string& headerAndPayload) const
{
    std::uint8_t check = m_method == XOR ? XorOf(headerAndPayload) : Crc(headerAndPayload);
    if (m_profile.faults.Has(m_command, V3Fault::WRONG_CHECK)) {
        check = static_cast<std::uint8_t>(~check);
    }
    return headerAndPayload + static_cast<char>(check);
}

// Advances to the next packet, or with again repeats the one last handed out. An ACK after the
// last packet finds nothing left and is answered with silence.
std::string V3Sim::NextPacket(bool again)
{
    if (m_packets.empty()) {
        return std::string();
    }
    std::size_t index = 0;
    if (again) {
        if (m_next == 0) {
            return std::string();
        }
        index = m_next - 1;
    } else {
        index = m_next++;
    }
    if (index >= m_packets.size()) {
        if (!m_profile.faults.Has(m_command, V3Fault::NEVER_ENDS)) {
            return std::string();  // the reply is complete
        }
        // Under NEVER_ENDS the final packet, which carries no LAST bit, is repeated for each
        // further ACK.
        index = m_packets.size() - 1;
    }
    const std::string& packet = m_packets[index];
    const bool last = !packet.empty() && (static_cast<std::uint8_t>(packet[0]) & LAST) != 0;
    Log(false, packet, "packet " + HexText(packet) + (last ? " (last)" : ""));
    return packet;
}

std::string V3Sim::Unsolicited()
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_pending.empty() || m_closed) {
        return std::string();
    }
    // The packet waits for one more look at the input, so the ACK before it
    // ends a read of its own.
    if (m_pendingPolls > 0) {
        --m_pendingPolls;
        return std::string();
    }
    std::string packet;
    packet.swap(m_pending);
    return packet;
}

bool V3Sim::Closed() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_closed;
}

void V3Sim::Close()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_closed = true;
}

int V3Sim::Baudrate() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_profile.baudrate;
}

// An empty reply removes the entry: the command then gets a bare ACK, and a write to that item
// changes nothing.
void V3Sim::SetPayload(int command, const std::string& reply)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (reply.empty()) {
        m_profile.payloads.erase(command);
    } else {
        m_profile.payloads[command] = reply;
    }
}

// The request and try counters are not reset, so thresholds also count requests made before this
// call.
void V3Sim::SetFaults(const V3Faults& faults)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_profile.faults = faults;
}

void V3Sim::SetChecks(bool crc, bool xorCheck)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_profile.acceptCrc = crc;
    m_profile.acceptXor = xorCheck;
}

// Takes effect with the next reply; packets already cut stay as they are. Values out of range are
// limited in ReplyTo.
void V3Sim::SetPacketSize(int size)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_profile.packetSize = size;
}

void V3Sim::SetNoticeOnWrite(bool on)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_profile.noticeOnWrite = on;
}

std::string V3Sim::Payload(int command) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    const auto found = m_profile.payloads.find(command);
    return found == m_profile.payloads.end() ? std::string() : found->second;
}

std::vector<V3Sim::Burst> V3Sim::Bursts() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_bursts;
}

std::vector<std::string> V3Sim::Requests() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_requests;
}

// Matches whole requests byte for byte, repeats included.
std::size_t V3Sim::RequestCount(const std::string& bytes) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    std::size_t count = 0;
    for (const std::string& request : m_requests) {
        count += request == bytes ? 1 : 0;
    }
    return count;
}

// The time is that of logging, so a held first packet is stamped when built, before Unsolicited
// releases it.
void V3Sim::Log(bool fromHost, const std::string& bytes, const std::string& text)
{
    m_bursts.push_back({fromHost, bytes, text, Clock::now()});
}

}  // namespace test
}  // namespace veltranova
