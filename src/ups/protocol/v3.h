#pragma once
// The v3 packet link. A request (a command byte, for writes followed by
// value bytes) goes out in packets of at most chunkSize payload bytes:
//
//   header | payload | check byte
//
// The header has bit 7 clear, bit 6 set on the last packet and the whole
// request's length modulo 64 in bits 0-5 (the same in every packet); the
// check byte (Checksum) covers header and payload. The UPS answers each
// packet with HANDSHAKE_ACK or HANDSHAKE_NAK (send it again). A command with
// a reply is then answered in reply packets of the same form, whose bits
// 0-5 hold that packet's own payload length; the link acknowledges each,
// refuses a malformed one once, and joins the payloads. The check byte of
// reply packets is not examined (UPSes are known to get it wrong); the
// header test and the decoder's own checks catch damaged replies.
//
// The link paces itself: a request waits until 20 ms have passed since the
// last reply received whole (350 ms after a failure while receiving). Every
// time is taken from a monotonic millisecond clock.
//
// One thread at a time; no lock.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ups/protocol/v3_checksum.h"
#include "ups/protocol/v3_errorcode.h"
#include "ups/protocol/v3_requester.h"
#include "ups/protocol/v3_responser.h"

namespace veltranova {
namespace rs232 {
class Comm;
}
namespace ups {
namespace protocol {
namespace v3 {

class Request {
public:
    // The class of the first byte read after a written packet.
    enum HANDSHAKE : int {
        HANDSHAKE_ACK = 0x40,
        HANDSHAKE_NAK = 0xC0,
        HANDSHAKE_DATA = 2,  // any other byte: the reply has begun
    };

    static constexpr int RECEIVE_BUFFER_SIZE = 128;
    // A timed read gives up when nothing has come for this long.
    static constexpr std::int64_t READ_LIMIT_MS = 200;
    // The read expiry the request gives every link it is handed.
    static constexpr int READ_EXPIRE_MS = 100;
    // Pauses between the last reply and the next request.
    static constexpr std::int64_t REPLY_PAUSE_MS = 20;
    static constexpr std::int64_t ERROR_PAUSE_MS = 350;
    // The longest joined reply any decoder takes; a longer one is refused
    // before its last packet is acknowledged.
    static constexpr std::size_t MAX_REPLY_LENGTH = 16;
    // A packet's payload length must fit the header's 6 bits.
    static constexpr int MAX_CHUNK_SIZE = 63;

    // The clock (monotonic milliseconds) and the pause (milliseconds) the
    // request paces itself with; tests put their own in.
    using Clock = std::function<std::int64_t()>;
    using Sleeper = std::function<void(std::uint32_t)>;

    // The link is borrowed (null: none yet, see Setup); a non-null link gets
    // its read expiry set to READ_EXPIRE_MS.
    Request(rs232::Comm* link, int chunk, Checksum::METHOD method, int tries, bool strictHandshake);

    // Gives the request its link (borrowed); a non-null link gets its read
    // expiry set to READ_EXPIRE_MS.
    void Setup(rs232::Comm* link);
    rs232::Comm* Link() const { return comm; }
    // Empty functions restore the monotonic clock and a pause that ends at
    // a stop (system::PauseUnlessStopped).
    void SetTimeSource(Clock now, Sleeper sleep);

    // One whole exchange: pacing, the request's packets, and, when the
    // responder wants one, the reply handed to the responder. True when the
    // request was accepted and the reply (if any) arrived whole and was
    // accepted; on false lastError tells why.
    bool Process(const Requester& requester, Responser& responser);

    // Sends the request packet by packet. On success count holds the bytes
    // read after the last packet and handshake the class of the first of
    // them (HANDSHAKE_ACK, or HANDSHAKE_DATA when the reply began without an
    // acknowledgement); buffer holds those bytes.
    bool SendRequest(const std::string& bytes, char* buffer, int size, int& count, int& handshake);
    // Reads reply packets until the last one and appends their payloads to
    // reply. With handshake HANDSHAKE_DATA the first count bytes of buffer
    // are the first packet.
    bool ReceiveResponse(char* buffer, int size, int count, int handshake, std::string& reply);

    // Single steps.
    // The HANDSHAKE class of the first byte (HANDSHAKE_DATA for no bytes).
    int CheckHandShake(const char* bytes, int count) const;
    // Writes the one byte; WRITE_FAIL and false when it was not written.
    bool WriteHandShake(HANDSHAKE handshake);
    // Checks one reply packet: false without a code under 3 bytes,
    // PAYLOAD_FORMAT_FAIL and false for a header that does not match;
    // otherwise sets last from bit 6, appends the payload and answers true.
    bool VerifyPacket(const char* bytes, int count, bool& last, std::string& payload);
    // The timed read: the first non-empty read of the link within
    // READ_LIMIT_MS, or 0. Stores no code.
    int ReadPacket(char* buffer, int size);

    int chunkSize;
    std::unique_ptr<Checksum> checksum;  // replace it to change the method
    int retries;
    bool strict;  // refuse reply data in place of the last acknowledgement
    int lastError = SUCCESS;
    std::int64_t lastReplyTime = 0;  // clock time of the last reply received whole
    bool hadError = false;           // the last exchange failed while receiving

private:
    std::int64_t Now() const;
    void Pause(std::int64_t ms) const;

    rs232::Comm* comm = nullptr;
    Clock m_now;
    Sleeper m_sleep;
};

}  // namespace v3
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
