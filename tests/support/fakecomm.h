#pragma once
// A scripted stand-in for a serial link (rs232::Comm) for the unit tests of
// the protocol families.
//
// Each written command is matched against the scripts in the order they were
// made (exact bytes or a predicate); the first script that matches and has
// uses left decides what Write answers and which reply chunks become input.
// A command no script takes is answered by the Unscripted() script: accepted
// whole, no reply (silence).
//
// Input is a queue of chunks. Each read of the link takes what one read of a
// real port would: the next chunk (at most the room left in the buffer; the
// rest of a chunk stays first in the queue). Read follows the serial port's
// rules exactly: it ends when a chunk holds a byte of the terminator set
// (all bytes of that chunk count), when expected bytes have come, when the
// buffer is full, or when a read brings nothing: an empty queue, a Silence()
// chunk (a read expiry) or a ReadFailure() chunk (a failed read). A
// PastDeadline() chunk ends the read as the overall deadline does: -1,
// ReadPastDeadline() true until the next read or write, and the calling
// thread's operation ended (system::EndOperation). The fake is a link of
// the links' own base, whose Write and Read keep that mark and end the
// operation, so the tests see the production rules of both. Like the
// serial port, every Write and every accepted SetBaudrate first discard
// unread input (FlushInput(false) keeps it, as the USB bridges do).
// Writes are not paced; each record carries the interval in force.
//
// A silent read returns at once; with WaitOnSilence(true) it first waits as
// long as the serial port's VTIME would (the read expiry in whole tenths of
// a second, at most 25.5 s), for code that measures its own time-outs.
//
// Every write is recorded with its steady-clock time, every read with its
// parameters and result, and every pin, rate, interval and expiry call as a
// Call. Thread-safe: a family may run on its proxy thread while the test
// scripts and inspects.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <utility>
#include <mutex>
#include <string>
#include <vector>

#include "rs232/comm.h"

namespace veltranova {
namespace test {

class FakeComm : public rs232::CommImpBase {
public:
    using Clock = std::chrono::steady_clock;
    using Matcher = std::function<bool(const std::string& written)>;

    // One unit of input: the bytes one read of the port returns, a read
    // expiry (the read brings nothing) or a failed read.
    struct Chunk {
        enum Kind { DATA, SILENCE, FAILURE, DEADLINE };
        Kind kind = DATA;
        std::string bytes;
    };
    static Chunk Data(const std::string& bytes) { return Chunk{Chunk::DATA, bytes}; }
    static Chunk Silence() { return Chunk{Chunk::SILENCE, std::string()}; }
    static Chunk ReadFailure() { return Chunk{Chunk::FAILURE, std::string()}; }
    // The line kept sending until the read's deadline.
    static Chunk PastDeadline() { return Chunk{Chunk::DEADLINE, std::string()}; }

    // What a matching command gets. Built by chaining:
    //   fake.On("Q1\r").Reply({"(230.1 ", "50.0)\r"});
    //   fake.On("I\r").Times(1).WriteAnswers(-1);
    class Script {
    public:
        // Appends data chunks, one per read.
        Script& Reply(const std::vector<std::string>& chunks);
        Script& Reply(const std::string& chunk) { return Reply(std::vector<std::string>{chunk}); }
        // Appends a read expiry or a failed read after the chunks so far.
        Script& ThenSilence();
        Script& ThenReadFailure();
        // Appends a read that runs into its deadline.
        Script& ThenPastDeadline();
        // What Write answers (default: the length written): a short count,
        // 0 or -1. The reply is queued whatever the answer.
        Script& WriteAnswers(int result);
        // Matches only this many more commands (default: without limit).
        Script& Times(int uses);

    private:
        friend class FakeComm;
        Script(std::mutex& lock, Matcher matcher) : m_lock(&lock), m_matcher(std::move(matcher)) {}
        std::mutex* m_lock;
        Matcher m_matcher;
        std::vector<Chunk> m_reply;
        bool m_answerSet = false;
        int m_answer = 0;
        int m_usesLeft = -1;  // -1: without limit
    };

    struct WriteRecord {
        std::string bytes;   // what the caller handed over
        int result = 0;      // what Write answered
        int interval = 0;    // the send-word interval in force
        Clock::time_point at;
    };

    struct ReadRecord {
        int size = 0;
        std::string endChars;
        int expected = -1;
        std::string bytes;  // what Read stored
        Clock::time_point at;  // when Read began
    };

    struct Call {
        enum Kind {
            SET_BAUDRATE,          // value: the rate
            GET_PIN_STATE,         // value: the pins answered
            SET_PIN_STATE,         // value: the mask, on: the direction
            SET_INTERVAL_OF_SEND_WORD,
            SET_EXPIRE_OF_READING,
            SET_EXPIRE_OF_WRITTING,  // value: the milliseconds
        };
        Kind kind = SET_BAUDRATE;
        int value = 0;
        bool on = false;
        bool result = true;
        Clock::time_point at;
        // "SetBaudrate(2400)", "GetPinState", "SetPinState(0x044,off)",
        // "IntervalOfSendWord(50)", "ExpireOfReading(1000)", "ExpireOfWritting(0)".
        std::string Text() const;
    };

    FakeComm();
    ~FakeComm() override;
    FakeComm(const FakeComm&) = delete;
    FakeComm& operator=(const FakeComm&) = delete;

    // ---- scripting ----
    // A script for the commands of exactly these bytes, or that the matcher
    // takes. Matchers run with the fake's lock held: they must not call the
    // fake. The reference stays valid as long as the fake.
    Script& On(const std::string& command);
    Script& On(Matcher matcher);
    // The script for commands no other script takes.
    Script& Unscripted();
    // The script for writes of no bytes (a drain of the input); without it
    // such a write answers 0 and queues nothing.
    Script& OnEmptyWrite();
    // Queues input without a command (unsolicited bytes).
    void Feed(const std::vector<Chunk>& chunks);
    void Feed(const std::string& bytes) { Feed({Data(bytes)}); }
    // The input pins GetPinState reports (only the reportable ones are kept).
    void SetInputPins(unsigned pins);
    // Input pins worked out at each GetPinState from the output pins driven
    // then and the number of that read (1 for the first); replaces the fixed
    // pins while set (an empty function restores them).
    using InputLines = std::function<unsigned(unsigned outputs, int read)>;
    void SetInputLines(InputLines lines);
    // Makes SetPinState and GetPinState, or SetBaudrate, answer false.
    void FailPins(bool fail);
    // Makes the n-th pin call from now on (SetPinState or GetPinState,
    // counting from 1) answer false, once; 0 turns it off.
    void FailPinCall(int n);
    void FailSetBaudrate(bool fail);
    void WaitOnSilence(bool wait);
    void FlushInput(bool flush);

    // ---- inspection ----
    std::vector<WriteRecord> Writes() const;
    // Only the bytes of each write, in order.
    std::vector<std::string> Written() const;
    std::vector<ReadRecord> Reads() const;
    std::vector<Call> Calls() const;
    std::vector<std::string> CallTexts() const;
    // The output pins driven now: PIN_TXD (break), PIN_DTR, PIN_RTS.
    unsigned OutputPins() const;
    // Chunks of input not read yet.
    std::size_t PendingInput() const;
    // Waits until count writes have been made; false on time-out.
    bool WaitForWrites(std::size_t count, std::chrono::milliseconds timeout) const;
    // Forgets the records (not the scripts, the input or the settings).
    void ClearRecords();

    // ---- rs232::Comm ----
    int Baudrate() const override;
    // Like the serial port: 1200, 2400, 4800 and 9600 only; others answer
    // false and keep the rate.
    bool SetBaudrate(int rate) override;
    bool GetPinState(unsigned& pins) override;
    // Like the serial port: a mask with one of PINS_NOT_SETTABLE answers false.
    bool SetPinState(unsigned pins, bool on) override;
    int IntervalOfSendWord() const override;
    int ExpireOfReading() const override;
    int ExpireOfWritting() const override;
    void IntervalOfSendWord(int ms) override;
    void ExpireOfReading(int ms) override;
    void ExpireOfWritting(int ms) override;

protected:
    // ---- rs232::CommImpBase ----
    int WriteOut(const void* data, int length) override;
    // -1 only for a PastDeadline() chunk.
    int ReadWithin(void* buffer, int size, const std::string& endChars, int expected) override;

private:
    // One read of the port: copies at most room bytes of the next chunk;
    // answers the count, 0 for an expiry (or no input), -1 for a failure,
    // PAST_DEADLINE for a read that runs into its deadline.
    static constexpr int PAST_DEADLINE = -2;
    int TakeChunk(unsigned char* into, int room);
    void Record(Call::Kind kind, int value, bool on, bool result);

    mutable std::mutex m_lock;
    mutable std::condition_variable m_written;
    std::deque<Script> m_scripts;
    Script m_unscripted;
    Script m_emptyWrite;
    bool m_emptyWriteScripted = false;
    std::deque<Chunk> m_input;
    std::vector<WriteRecord> m_writes;
    std::vector<ReadRecord> m_reads;
    std::vector<Call> m_calls;
    int m_rate = 1200;
    unsigned m_inputPins = 0;
    unsigned m_outputPins = 0;
    int m_interval = 0;
    int m_readExpire = 500;
    int m_writeExpire = 0;
    bool PinCallFails();  // lock held
    bool m_failPins = false;
    InputLines m_inputLines;
    int m_pinReads = 0;
    int m_pinCallsToFailure = 0;
    bool m_failSetBaudrate = false;
    bool m_waitOnSilence = false;
    bool m_flushInput = true;
};

}  // namespace test
}  // namespace veltranova
