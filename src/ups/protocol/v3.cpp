#include "ups/protocol/v3.h"

#include <chrono>
#include <cstring>

#include "rs232/comm.h"
#include "system/stopflag.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v3 {
namespace {

constexpr std::uint8_t LAST_PACKET = 0x40;
constexpr std::uint8_t LENGTH_BITS = 0x3F;
constexpr std::uint8_t FOREIGN_BIT = 0x80;

std::int64_t MonotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

Request::Request(rs232::Comm* link, int chunk, Checksum::METHOD method, int tries, bool strictHandshake)
    : chunkSize(chunk), checksum(Checksum::generateChecksum(method)), retries(tries), strict(strictHandshake)
{
    Setup(link);
}

void Request::Setup(rs232::Comm* link)
{
    comm = link;
    if (comm != nullptr) {
        comm->ExpireOfReading(READ_EXPIRE_MS);
    }
}

void Request::SetTimeSource(Clock now, Sleeper sleep)
{
    m_now = std::move(now);
    m_sleep = std::move(sleep);
}

std::int64_t Request::Now() const
{
    return m_now ? m_now() : MonotonicMs();
}

void Request::Pause(std::int64_t ms) const
{
    if (m_sleep) {
        m_sleep(static_cast<std::uint32_t>(ms));
    } else {
        // The pause after a broken reply is long enough that a stop should
        // not wait for it.
        system::PauseUnlessStopped(static_cast<std::uint32_t>(ms));
    }
}

bool Request::Process(const Requester& requester, Responser& responser)
{
    // Pacing: the UPS needs a breather after its last reply, a longer one
    // after an exchange that broke off while it was answering. Nothing is
    // paced before the first reply; a negative elapsed time counts as longer
    // than any pause.
    const std::int64_t elapsed = Now() - lastReplyTime;
    const std::int64_t pause = hadError ? ERROR_PAUSE_MS : REPLY_PAUSE_MS;
    if (lastReplyTime != 0 && elapsed >= 0 && elapsed < pause) {
        Pause(pause - elapsed);
    }
    // Once the work of this thread is being stopped no exchange begins.
    if (system::StopRequested()) {
        lastError = WRITE_FAIL;
        return false;
    }
    hadError = false;

    char buffer[RECEIVE_BUFFER_SIZE];
    int count = 0;
    int handshake = HANDSHAKE_ACK;
    if (!SendRequest(requester.bytes, buffer, RECEIVE_BUFFER_SIZE, count, handshake)) {
        return false;
    }
    char* data = buffer;
    int room = RECEIVE_BUFFER_SIZE;
    if (handshake == HANDSHAKE_ACK && count > 1) {
        // The reply began in the same read as the acknowledgement.
        ++data;
        --room;
        --count;
        handshake = HANDSHAKE_DATA;
    }
    if (!responser.IsNeedRead()) {
        if (handshake == HANDSHAKE_DATA) {
            lastError = RESPONSE_FAIL;
            hadError = true;
            return false;
        }
        return true;
    }
    std::string reply;
    if (!ReceiveResponse(data, room, count, handshake, reply)) {
        hadError = true;
        return false;
    }
    lastReplyTime = Now();
    if (!responser(reply)) {
        lastError = RESPONSE_FAIL;
        return false;
    }
    return true;
}

bool Request::SendRequest(const std::string& bytes, char* buffer, int size, int& count, int& handshake)
{
    lastError = SUCCESS;
    // Nothing goes out without a link, a check-byte object, a command byte,
    // room to read the answer, or a chunk size the header can carry.
    if (comm == nullptr || !checksum || bytes.empty() || buffer == nullptr || size < 1 || chunkSize < 1 ||
        chunkSize > MAX_CHUNK_SIZE) {
        lastError = WRITE_FAIL;
        return false;
    }
    const std::size_t chunk = static_cast<std::size_t>(chunkSize);
    const std::size_t packets = (bytes.size() + chunk - 1) / chunk;
    const auto length = static_cast<std::uint8_t>(bytes.size() % 64);
    for (std::size_t i = 0; i < packets; ++i) {
        const bool last = i + 1 == packets;
        std::string packet(1, static_cast<char>(length | (last ? LAST_PACKET : 0)));
        packet += bytes.substr(i * chunk, chunk);
        packet += checksum->Calc(packet);
        int tries = 0;
        bool done = false;
        while (!done && tries < retries) {
            const int written = comm->Write(packet.data(), static_cast<int>(packet.size()));
            if (written < static_cast<int>(packet.size())) {
                lastError = WRITE_FAIL;
                return false;
            }
            count = ReadPacket(buffer, size);
            if (count == 0) {
                lastError = RESONSE_EMPTY;
                return false;
            }
            handshake = CheckHandShake(buffer, count);
            switch (handshake) {
            case HANDSHAKE_ACK:
                done = true;
                break;
            case HANDSHAKE_NAK:
                ++tries;
                break;
            default:
                if (!last || strict) {
                    lastError = NO_HANDSHAKE;
                    return false;
                }
                done = true;  // the bytes read are the start of the reply
                break;
            }
        }
        if (!done) {
            lastError = HANDSHAKE_FAIL;
            return false;
        }
    }
    return true;
}

bool Request::ReceiveResponse(char* buffer, int size, int count, int handshake, std::string& reply)
{
    int triesLeft = retries;
    bool haveData = handshake == HANDSHAKE_DATA;
    for (;;) {
        int n = 0;
        if (haveData) {
            n = count;
            haveData = false;
        } else {
            n = ReadPacket(buffer, size);
            if (n <= 0) {
                lastError = RESONSE_EMPTY;
                return false;
            }
        }
        if (n < 3) {
            // A stray byte or two: no packet to refuse.
            lastError = PAYLOAD_FORMAT_FAIL;
            return false;
        }
        bool last = false;
        std::string payload;
        if (VerifyPacket(buffer, n, last, payload)) {
            if (reply.size() + payload.size() > MAX_REPLY_LENGTH) {
                // Longer than any reply the decoders take: the UPS would
                // keep the link busy for nothing.
                lastError = PAYLOAD_FORMAT_FAIL;
                return false;
            }
            reply += payload;
            triesLeft = retries;
            if (!WriteHandShake(HANDSHAKE_ACK)) {
                return false;
            }
            if (last) {
                lastError = SUCCESS;  // a packet refused on the way was sent again whole
                return true;
            }
            continue;
        }
        lastError = PAYLOAD_FORMAT_FAIL;
        if (triesLeft > 1 && !WriteHandShake(HANDSHAKE_NAK)) {
            return false;
        }
        --triesLeft;
        if (triesLeft <= 0) {
            lastError = PAYLOAD_FORMAT_FAIL;
            return false;
        }
    }
}

int Request::CheckHandShake(const char* bytes, int count) const
{
    if (bytes == nullptr || count < 1) {
        return HANDSHAKE_DATA;
    }
    switch (static_cast<std::uint8_t>(bytes[0])) {
    case HANDSHAKE_ACK:
        return HANDSHAKE_ACK;
    case HANDSHAKE_NAK:
        return HANDSHAKE_NAK;
    default:
        return HANDSHAKE_DATA;
    }
}

bool Request::WriteHandShake(HANDSHAKE handshake)
{
    const char byte = static_cast<char>(handshake);
    // Anything short of the one byte (an error result included) is a
    // failed write.
    if (comm == nullptr || comm->Write(&byte, 1) < 1) {
        lastError = WRITE_FAIL;
        return false;
    }
    return true;
}

bool Request::VerifyPacket(const char* bytes, int count, bool& last, std::string& payload)
{
    if (bytes == nullptr || count < 3) {
        return false;
    }
    const auto header = static_cast<std::uint8_t>(bytes[0]);
    if ((header & FOREIGN_BIT) != 0 || (header & LENGTH_BITS) != count - 2) {
        lastError = PAYLOAD_FORMAT_FAIL;
        return false;
    }
    last = (header & LAST_PACKET) != 0;
    payload.append(bytes + 1, static_cast<std::size_t>(count - 2));
    return true;
}

int Request::ReadPacket(char* buffer, int size)
{
    if (comm == nullptr || buffer == nullptr || size < 1) {
        return 0;
    }
    const std::int64_t start = Now();
    for (;;) {
        const int got = comm->Read(buffer, size, -1, -1);
        if (got > 0) {
            return got > size ? size : got;
        }
        if (got < 0) {
            return 0;  // the link failed: nothing more will come
        }
        const std::int64_t elapsed = Now() - start;
        if (elapsed < 0 || elapsed >= READ_LIMIT_MS) {
            return 0;
        }
    }
}

}  // namespace v3
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
