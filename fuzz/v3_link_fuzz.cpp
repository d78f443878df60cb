// libFuzzer target of the v3 packet link: a device answers one request with
// arbitrary bursts. The link must stay bounded (a limited number of reads on
// a clock that moves on), write nothing after its request packet but the
// handshake bytes 0x40 and 0xC0, and end with a verdict that agrees with its
// codes.
//
// Input: byte 0 picks the set-up (bit 0 strict, bit 1 XOR check bytes, bits
// 2-4 the decoder, bit 5 a ten-byte request in two packets), byte 1 the
// write that fails (0: none; n: the n-th write answers 0); then bursts, each
// a length byte (bit 7: a silent read, bit 6: a failed read; else the low 6
// bits count the bytes that follow) and its bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>

#include "fuzz_frame.h"
#include "rs232/comm.h"
#include "ups/protocol/v3.h"

namespace {

using namespace fuzzframe;
namespace v3 = veltranova::ups::protocol::v3;

class BurstComm : public veltranova::rs232::Comm {
public:
    struct Burst {
        int kind;  // 0 data, 1 silence, 2 failure
        std::string bytes;
    };

    int Write(const void* data, int length) override {
        ++writes;
        written.emplace_back(static_cast<const char*>(data), static_cast<std::size_t>(length > 0 ? length : 0));
        return writes == failingWrite ? 0 : length;
    }
    int Read(void* buffer, int size, int endChar, int expected) override {
        return Read(buffer, size, std::string(), expected);
    }
    int Read(void* buffer, int size, const std::string&, int) override {
        ++reads;
        Require(size > 0 && size <= v3::Request::RECEIVE_BUFFER_SIZE);
        if (bursts.empty()) {
            return 0;
        }
        Burst& burst = bursts.front();
        if (burst.kind != 0) {
            const int result = burst.kind == 1 ? 0 : -1;
            bursts.pop_front();
            return result;
        }
        // One read takes what fits; the rest comes with the next one.
        const std::size_t count = burst.bytes.size() < static_cast<std::size_t>(size) ? burst.bytes.size()
                                                                                      : static_cast<std::size_t>(size);
        std::memcpy(buffer, burst.bytes.data(), count);
        burst.bytes.erase(0, count);
        if (burst.bytes.empty()) {
            bursts.pop_front();
        }
        return static_cast<int>(count);
    }
    int Baudrate() const override { return 2400; }
    bool SetBaudrate(int) override { return true; }
    bool GetPinState(unsigned&) override { return true; }
    bool SetPinState(unsigned, bool) override { return true; }
    int IntervalOfSendWord() const override { return 0; }
    int ExpireOfReading() const override { return expire; }
    int ExpireOfWritting() const override { return 0; }
    void IntervalOfSendWord(int) override {}
    void ExpireOfReading(int ms) override { expire = ms; }
    void ExpireOfWritting(int) override {}

    std::deque<Burst> bursts;
    std::deque<std::string> written;
    int writes = 0;
    int failingWrite = 0;
    int reads = 0;
    int expire = 500;
};

// At most 2 tries of each request packet, then per reply packet one refused
// and one taken for at most 16 payload bytes, and a last refused pair: each
// a timed read of at most 200 ms on a clock that moves 7 ms per look.
constexpr int MAX_TIMED_READS = 2 * 2 + 2 * 16 + 2;
constexpr int MAX_READS_PER_TIMED_READ = 200 / 7 + 2;

void Exchange(v3::Request& request, BurstComm& comm, unsigned decoder, const v3::Requester& requester) {
    v3::PresentStatusResponser status;
    v3::StringResponser text;
    v3::ChangedNoticeResponser notice;
    v3::CapacityBatteryVoltageResponser capacity;
    v3::DummyResponser none;
    v3::Responser* responders[] = {&status, &text, &notice, &capacity, &none};
    v3::Responser& responser = *responders[decoder % 5];

    comm.written.clear();
    comm.reads = 0;
    const bool accepted = request.Process(requester, responser);
    Require(comm.reads <= MAX_TIMED_READS * MAX_READS_PER_TIMED_READ);
    Require(request.lastError >= v3::SUCCESS && request.lastError <= v3::HANDSHAKE_FAIL);
    Require(request.lastError != v3::CHECKSUM_FAIL);
    Require(accepted == (request.lastError == v3::SUCCESS));
    Require(!accepted || !request.hadError);
    // After the request's own packets only handshake bytes go out.
    std::size_t handshakes = 0;
    bool replying = false;
    for (const std::string& bytes : comm.written) {
        if (bytes.size() == 1 && (bytes[0] == '\x40' || bytes[0] == '\xC0')) {
            replying = true;
            ++handshakes;
            continue;
        }
        Require(!replying);
        Require(bytes.size() >= 3 && bytes.size() <= 10);
    }
    Require(handshakes <= 2 * 16 + 1);
    if (accepted && &responser == &text) {
        Require(!text.text.empty() && text.text.size() <= v3::Request::MAX_REPLY_LENGTH);
    }
    Touch(static_cast<std::size_t>(request.lastError));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const unsigned setup = data[0];
    BurstComm comm;
    comm.failingWrite = data[1];
    for (std::size_t at = 2; at < size;) {
        const std::uint8_t head = data[at++];
        if ((head & 0x80) != 0) {
            comm.bursts.push_back({1, std::string()});
        } else if ((head & 0x40) != 0) {
            comm.bursts.push_back({2, std::string()});
        } else {
            const std::size_t count = head & 0x3F;
            const std::size_t take = count < size - at ? count : size - at;
            comm.bursts.push_back({0, std::string(reinterpret_cast<const char*>(data) + at, take)});
            at += take;
        }
    }
    v3::Request request(&comm, 8, (setup & 2) != 0 ? v3::Checksum::METHOD_XOR : v3::Checksum::METHOD_CRC8, 2,
                        (setup & 1) != 0);
    Require(comm.expire == v3::Request::READ_EXPIRE_MS);
    std::int64_t now = 1000000;
    request.SetTimeSource([&now] { return now += 7; }, [&now](std::uint32_t ms) {
        Require(ms <= 350);
        now += ms;
    });
    v3::Requester requester((setup & 0x20) != 0 ? 0x30U : 0x22U);
    if ((setup & 0x20) != 0) {
        requester.bytes = "0123456789";
    }
    // Two exchanges: the second one paced after the first.
    Exchange(request, comm, (setup >> 2) & 7, requester);
    Exchange(request, comm, (setup >> 2) & 7, requester);
    return 0;
}
