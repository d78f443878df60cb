#pragma once
// Shared frame of the Modbus fuzz targets: a serial link that replays the
// fuzzer's bytes as the slave's replies, one chunk per frame written, and
// the rules every outcome must keep.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "rs232/comm.h"

namespace modbusfuzz {

// Stops the run at a broken rule; the fuzzer reports it as a crash.
inline void Require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

// The error numbers the codec may give.
inline bool KnownError(int error) {
    return error == 1 || error == 2 || error == 3 || error == 4 || error == 7;
}

// Takes bytes from the front of the input.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    std::uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    std::string Bytes(std::size_t count) {
        const std::size_t take = count < m_size - m_at ? count : m_size - m_at;
        std::string bytes(reinterpret_cast<const char*>(m_data + m_at), take);
        m_at += take;
        return bytes;
    }
    std::string Rest() { return Bytes(m_size - m_at); }
    bool Empty() const { return m_at >= m_size; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

// Each write takes the next reply; a read hands it out in pieces of at most
// `piece` bytes (0: whole), the way the port's reads do, and ends at the
// expected length or when the reply is used up.
class ReplayComm : public veltranova::rs232::Comm {
public:
    ReplayComm(std::vector<std::string> replies, std::size_t piece) : m_replies(replies.begin(), replies.end()), m_piece(piece) {}

    int Write(const void* data, int length) override;
    int Read(void* buffer, int size, const std::string& endChars, int expected) override;
    int Read(void* buffer, int size, int endChar, int expected) override {
        return Read(buffer, size, endChar == -1 ? std::string() : std::string(1, static_cast<char>(endChar)), expected);
    }
    int Baudrate() const override { return 9600; }
    bool SetBaudrate(int) override { return true; }
    bool GetPinState(unsigned& pins) override {
        pins = 0;
        return true;
    }
    bool SetPinState(unsigned, bool) override { return true; }
    int IntervalOfSendWord() const override { return 0; }
    int ExpireOfReading() const override { return 500; }
    int ExpireOfWritting() const override { return 0; }
    void IntervalOfSendWord(int) override {}
    void ExpireOfReading(int) override {}
    void ExpireOfWritting(int) override {}

    std::vector<std::string> written;

private:
    std::deque<std::string> m_replies;
    std::string m_input;
    std::size_t m_piece;
};

}  // namespace modbusfuzz
