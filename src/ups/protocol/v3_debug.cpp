/*
 * Plays a sample UPS from canned replies, at two depths. Comm imitates the link: Write remembers
 * the command byte, and successive Read calls hand out the acknowledgement and then the framed
 * reply, with phase carrying the position between calls. Request skips packets altogether and
 * gives the bare reply to the responder. Each has its own table because some command numbers
 * differ, and both tables end with the same echoed rows.
 */
#include "ups/protocol/v3_debug.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "system/lifelong.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v3 {
namespace debug {
namespace {

// Bytes of a literal, NULs included.
template <std::size_t N>
std::string Bytes(const char (&literal)[N])
{
    // N counts the literal's closing NUL, hence N - 1. Passing the length keeps inner NULs: the
    // reply to 0x29 stays three bytes, where a plain C-string conversion would stop after one.
    return std::string(literal, N - 1);
}

// The reply is bare payload: Comm::Read adds header and check byte, while Request::Process passes
// it on as it is.
struct Canned {
    CMD_ID id;
    std::string reply;  // the whole reply, echo included where the command has one
};

// The sample UPS: identity texts and the replies of the echoed status and
// item commands, shared by both stand-ins.
constexpr char IDENTITY[] = "VNUSDEBUG3";  // 10 characters: two packets on the link
constexpr char MODEL[] = "DBG1000";
constexpr char FIRMWARE[] = "01.02.03";
constexpr char SERIAL[] = "DB000001";

// Each reply here must begin with its own command id, as these commands echo it.
const std::vector<Canned>& EchoedReplies()
{
    static const system::Lifelong<std::vector<Canned>> replies{std::vector<Canned>{
        {0x20, Bytes("\x20\x64\xF0\x00")}, {0x21, Bytes("\x21\xC0\x12")},
        {0x22, Bytes("\x22\x44")},         {0x23, Bytes("\x23\xDE\x00\xDC\x00")},
        {0x24, Bytes("\x24\x9A\x08\x98\x08")}, {0x25, Bytes("\x25\x0A")},
        {0x26, Bytes("\x26\x1E\x00")},     {0x27, Bytes("\x27\x20\x00")},
        {0x28, Bytes("\x28\x02")},         {0x29, Bytes("\x29\x00\x00")},
        {0x80, Bytes("\x80\x02")},         {0x81, Bytes("\x81\x14")},
        {0x82, Bytes("\x82\x05\x00")},     {0x83, Bytes("\x83\xD2\x00")},
        {0x84, Bytes("\x84\xF0\x00")},     {0x85, Bytes("\x85\x06")},
        {0x86, Bytes("\x86\xFF\xFF")},     {0x87, Bytes("\x87\xFF\xFF")},
        {0x88, Bytes("\x88\xDC\x00")},
    }};
    return *replies;
}

// The replies of debug::Comm, in the present numbering (0x08 apart: it
// travels in two packets).
const std::vector<Canned>& LinkReplies()
{
    static const system::Lifelong<std::vector<Canned>> replies{[] {
        std::vector<Canned> table = {
            {0x00, Bytes("\x53\x0F\x00\xE0")}, {0x01, Bytes("\xFF\x03\x00\xE0")},
            {0x04, Bytes("\xFF\x01\x00\x00")}, {0x06, Bytes("\xFF\x01\x00\x00")},
            {0x09, Bytes("\x85\x00")},         {0x0A, Bytes("\x03")},
            {0x0B, Bytes("\x14\x0A\x0A\x14")}, {0x1D, MODEL},
            {0x1E, FIRMWARE},                  {0x1F, SERIAL},
            {0x3D, Bytes("\x3D\x01")},         {0x3E, Bytes("\x3E\xBC\x02\xF4\x01")},
            {0x3F, Bytes("\x3F\x18")},
        };
        table.insert(table.end(), EchoedReplies().begin(), EchoedReplies().end());
        return table;
    }()};
    return *replies;
}

// The replies of debug::Request, in the earlier numbering of the
// identification (0x08-0x0B), transfer range (0x0C), change notice (0x0E)
// and feature (0x0F) commands.
const std::vector<Canned>& QueryReplies()
{
    // The same id can mean different things in the two tables: 0x09 yields MODEL here but a
    // two-byte reply in LinkReplies.
    static const system::Lifelong<std::vector<Canned>> replies{[] {
        std::vector<Canned> table = {
            {0x00, Bytes("\x53\x0F\x00\xE0")}, {0x01, Bytes("\xFF\x03\x00\xE0")},
            {0x04, Bytes("\xFF\x01\x00\x00")}, {0x06, Bytes("\xFF\x01\x00\x00")},
            {0x08, IDENTITY},                  {0x09, MODEL},
            {0x0A, FIRMWARE},                  {0x0B, SERIAL},
            {0x0C, Bytes("\x14\x0A\x0A\x14")}, {0x0E, Bytes("\x80\x81\x82")},
            {0x0F, Bytes("\x03")},             {0x2A, Bytes("\x2A\x00")},
        };
        table.insert(table.end(), EchoedReplies().begin(), EchoedReplies().end());
        return table;
    }()};
    return *replies;
}

// The first matching row wins, so a table's own rows would hide an appended echoed row with the
// same id. The pointer refers into the table, which must outlive it; the static tables do.
const Canned* Find(const std::vector<Canned>& table, CMD_ID id)
{
    const auto found = std::find_if(table.begin(), table.end(), [id](const Canned& row) { return row.id == id; });
    return found == table.end() ? nullptr : &*found;
}

constexpr std::uint8_t ACK = 0x40;
constexpr std::uint8_t NAK = 0xC0;
// Must stay below the identity's 10 characters: an empty second payload would make a two-byte
// packet, which v3::Request::ReceiveResponse refuses.
constexpr std::size_t FIRST_IDENTITY_PACKET = 8;

}  // namespace

Comm::Comm(Checksum::METHOD method) : checksum(Checksum::generateChecksum(method))
{
    // Read uses checksum without a test, so an unknown method falls back to CRC-8 here.
    if (!checksum) {
        checksum = Checksum::generateChecksum(Checksum::METHOD_CRC8);
    }
}

int Comm::Write(const void* data, int length)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (bytes == nullptr || length < 1) {
        return length < 0 ? 0 : length;
    }
    // A handshake byte leaves the command; so does a write too short to
    // hold one after its header.
    if (bytes[0] != ACK && bytes[0] != NAK && length >= 2) {
        // Byte 0 is the packet header, so the command follows it: 0x41 0x20 and a check byte store
        // 0x20.
        lastCmd = bytes[1];
    }
    // Reporting the full length makes v3::Request count the write as complete.
    return length;
}

int Comm::Read(void* buffer, int size, int endChar, int expected)
{
    return Read(buffer, size, endChar == -1 ? std::string() : std::string(1, static_cast<char>(endChar)), expected);
}

int Comm::Read(void* buffer, int size, const std::string& endChars, int expected)
{
    if (buffer == nullptr || size < 1) {
        return 0;
    }
    auto* into = static_cast<char*>(buffer);
    // The acknowledgement comes alone, so v3::Request reads the reply separately. Phase 0 owes the
    // acknowledgement, 1 the first reply packet, 2 the rest of the identity.
    if (phase == 0) {
        into[0] = static_cast<char>(ACK);
        phase = 1;
        return 1;
    }
    std::string payload;
    bool last = true;
    if (lastCmd == CMD_PROTOCOL_IDENTIFY) {
        if (phase == 1) {
            payload.assign(IDENTITY, FIRST_IDENTITY_PACKET);
            last = false;
        } else {
            // Skips the eight characters already sent, leaving "G3".
            payload = IDENTITY + FIRST_IDENTITY_PACKET;
        }
    } else if (const Canned* canned = Find(LinkReplies(), lastCmd)) {
        payload = canned->reply;
    } else {
        // v3::Request::ReadPacket takes 0 as nothing yet and reads on until READ_LIMIT_MS has
        // passed.
        return 0;
    }
    // ACK has the same value as the last-packet bit, 0x40. The identity's headers are thus 0x08
    // and then 0x42.
    std::string packet(1, static_cast<char>((last ? ACK : 0) + payload.size()));
    packet += payload;
    packet += checksum->Calc(packet);
    // Phase moves on even if size cuts the packet below, so the cut bytes are not delivered later.
    phase = last ? 0 : 2;
    const std::size_t n = std::min(packet.size(), static_cast<std::size_t>(size));
    std::memcpy(into, packet.data(), n);
    return static_cast<int>(n);
}

bool Request::Process(const Requester& requester, Responser& responser)
{
    const std::string& bytes = requester.bytes;
    if (bytes.size() == 1) {
        // Only a lone command byte is looked up; the responder's verdict on the canned reply
        // becomes the result.
        if (const Canned* canned = Find(QueryReplies(), static_cast<CMD_ID>(bytes[0]))) {
            return responser(canned->reply);
        }
    }
    // The cast through uint8_t matters where char is signed: 0xC0 would otherwise turn negative
    // and miss the range. Commands 0xC0 to 0xC8 succeed without the responder being called; an
    // empty request counts as 0 and fails.
    const auto first = bytes.empty() ? 0U : static_cast<unsigned>(static_cast<std::uint8_t>(bytes[0]));
    return first >= 0xC0 && first <= 0xC8;
}

}  // namespace debug
}  // namespace v3
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
