#pragma once
// Stand-ins for running the v3 code without a UPS. Neither is used by the
// driver; both answer the identification with a text other than the one the
// probe accepts, so neither passes for a v3 UPS.
//
// debug::Comm plays the UPS side of the packet link with canned replies:
// each read after a written packet alternates between the acknowledgement
// and the reply packet of the last command written. debug::Request skips
// the link and hands canned replies straight to the decoder; it follows an
// earlier numbering of the identification, change-notice and feature
// commands.
#include <cstdint>
#include <memory>
#include <string>

#include "rs232/comm.h"
#include "ups/protocol/v3.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v3 {
namespace debug {

class Comm : public rs232::Comm {
public:
    // The canned packets carry check bytes of this method (CRC-8 for a
    // value that names none).
    explicit Comm(Checksum::METHOD method = Checksum::METHOD_CRC8);
    ~Comm() override = default;

    // A handshake byte changes nothing; a packet of 2 bytes or more sets
    // lastCmd to its command byte. Answers length.
    int Write(const void* data, int length) override;
    // The terminators and the expected length are ignored: phase 0 answers
    // the acknowledgement, phases 1 and 2 the reply packets of lastCmd.
    int Read(void* buffer, int size, int endChar, int expected) override;
    int Read(void* buffer, int size, const std::string& endChars, int expected) override;
    int Baudrate() const override { return 0; }
    bool SetBaudrate(int rate) override { return true; }
    bool GetPinState(unsigned& pins) override { return true; }
    bool SetPinState(unsigned pins, bool on) override { return true; }
    int IntervalOfSendWord() const override { return 0; }
    int ExpireOfReading() const override { return 0; }
    int ExpireOfWritting() const override { return 0; }
    void IntervalOfSendWord(int ms) override {}
    void ExpireOfReading(int ms) override {}
    void ExpireOfWritting(int ms) override {}

    std::uint8_t lastCmd = 0;
    // 0: the next read answers the acknowledgement; 1: the reply (for 0x08
    // its first packet); 2: the second packet of the 0x08 reply.
    int phase = 0;
    std::unique_ptr<Checksum> checksum;
};

class Request {
public:
    // The decoder's result on the canned reply of a one-byte query; true
    // without calling the decoder for a write (first byte 0xC0 to 0xC8);
    // false for anything else.
    bool Process(const Requester& requester, Responser& responser);
};

}  // namespace debug
}  // namespace v3
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
