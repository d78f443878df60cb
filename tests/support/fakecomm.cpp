/*
 * Answers a program's serial traffic from queues in memory. WriteOut picks a script by the written
 * bytes and copies its reply to the back of m_input; ReadWithin then drains that queue through
 * TakeChunk, one chunk per pass, until an end condition holds. The test and the code under test
 * may sit on different threads, so one non-recursive mutex, m_lock, guards scripts, input,
 * settings and records, and the scripts lock it too. Record and PinCallFails expect it held
 * already, while TakeChunk takes it itself, so ReadWithin must not hold it when calling.
 */
#include "support/fakecomm.h"

#include <cstdio>
#include <cstring>
#include <thread>

#include "support/scopedcommfactory.h"

namespace veltranova {
namespace test {

FakeComm::Script& FakeComm::Script::Reply(const std::vector<std::string>& chunks)
{
    std::lock_guard<std::mutex> hold(*m_lock);
    for (const std::string& bytes : chunks) {
        // Each string becomes a chunk of its own, so where the test splits a reply decides where
        // the reads split. An empty string makes a read of 0 bytes, which ends ReadWithin.
        m_reply.push_back(Data(bytes));
    }
    return *this;
}

FakeComm::Script& FakeComm::Script::ThenSilence()
{
    std::lock_guard<std::mutex> hold(*m_lock);
    m_reply.push_back(Silence());
    return *this;
}

FakeComm::Script& FakeComm::Script::ThenReadFailure()
{
    std::lock_guard<std::mutex> hold(*m_lock);
    m_reply.push_back(ReadFailure());
    return *this;
}

FakeComm::Script& FakeComm::Script::ThenPastDeadline()
{
    std::lock_guard<std::mutex> hold(*m_lock);
    m_reply.push_back(PastDeadline());
    return *this;
}

FakeComm::Script& FakeComm::Script::WriteAnswers(int result)
{
    std::lock_guard<std::mutex> hold(*m_lock);
    // A separate flag is needed because 0 and -1 are themselves valid scripted answers.
    m_answerSet = true;
    m_answer = result;
    return *this;
}

FakeComm::Script& FakeComm::Script::Times(int uses)
{
    std::lock_guard<std::mutex> hold(*m_lock);
    // Negative counts become 0 (never matches), since a stored -1 means without limit.
    m_usesLeft = uses < 0 ? 0 : uses;
    return *this;
}

std::string FakeComm::Call::Text() const
{
    char text[64];
    switch (kind) {
    case SET_BAUDRATE:
        std::snprintf(text, sizeof text, "SetBaudrate(%d)", value);
        break;
    case GET_PIN_STATE:
        std::snprintf(text, sizeof text, "GetPinState");
        break;
    case SET_PIN_STATE:
        std::snprintf(text, sizeof text, "SetPinState(0x%03x,%s)", static_cast<unsigned>(value), on ? "on" : "off");
        break;
    case SET_INTERVAL_OF_SEND_WORD:
        std::snprintf(text, sizeof text, "IntervalOfSendWord(%d)", value);
        break;
    case SET_EXPIRE_OF_READING:
        std::snprintf(text, sizeof text, "ExpireOfReading(%d)", value);
        break;
    case SET_EXPIRE_OF_WRITTING:
        std::snprintf(text, sizeof text, "ExpireOfWritting(%d)", value);
        break;
    }
    return text;
}

namespace {

// The device the links' base refers to; the fake never uses it.
device::Device& NoDevice()
{
    // A function-local static, so the reference stays good after the constructor has returned; all
    // fakes share it.
    static StubDevice device("fake0");
    return device;
}

}  // namespace

// Both built-in scripts keep the address of this object's m_lock, so a copied fake would have
// scripts locking another fake's mutex.
FakeComm::FakeComm()
    : rs232::CommImpBase(NoDevice()),
      m_unscripted(m_lock, [](const std::string&) { return true; }),
      m_emptyWrite(m_lock, [](const std::string& written) { return written.empty(); })
{
}

FakeComm::~FakeComm() = default;

FakeComm::Script& FakeComm::On(const std::string& command)
{
    // Compares all the bytes, so a script for "Q1" does not take "Q1\r". The lock is left to the
    // other overload; taking it here as well would deadlock.
    return On([command](const std::string& written) { return written == command; });
}

FakeComm::Script& FakeComm::On(Matcher matcher)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // The deque keeps earlier elements in place on push_back, which is what keeps the returned
    // references valid; a vector would move them. Each call of a chain locks anew, so finish a
    // script before its command can be written.
    m_scripts.push_back(Script(m_lock, std::move(matcher)));
    return m_scripts.back();
}

FakeComm::Script& FakeComm::Unscripted()
{
    return m_unscripted;
}

FakeComm::Script& FakeComm::OnEmptyWrite()
{
    std::lock_guard<std::mutex> hold(m_lock);
    // Asking for the script is enough to switch it on; until WriteAnswers is called the write
    // still answers 0.
    m_emptyWriteScripted = true;
    return m_emptyWrite;
}

void FakeComm::Feed(const std::vector<Chunk>& chunks)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // Goes behind whatever is already queued. While flushing is on, the next write or accepted
    // rate change discards it, so feed after the write or call FlushInput(false) first.
    m_input.insert(m_input.end(), chunks.begin(), chunks.end());
}

void FakeComm::SetInputPins(unsigned pins)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_inputPins = pins & rs232::PINS_REPORTED;
}

void FakeComm::FailPins(bool fail)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_failPins = fail;
}

void FakeComm::FailSetBaudrate(bool fail)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_failSetBaudrate = fail;
}

void FakeComm::WaitOnSilence(bool wait)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_waitOnSilence = wait;
}

void FakeComm::FlushInput(bool flush)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_flushInput = flush;
}

std::vector<FakeComm::WriteRecord> FakeComm::Writes() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_writes;
}

std::vector<std::string> FakeComm::Written() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<std::string> bytes;
    for (const WriteRecord& write : m_writes) {
        bytes.push_back(write.bytes);
    }
    return bytes;
}

std::vector<FakeComm::ReadRecord> FakeComm::Reads() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_reads;
}

std::vector<FakeComm::Call> FakeComm::Calls() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_calls;
}

std::vector<std::string> FakeComm::CallTexts() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<std::string> texts;
    for (const Call& call : m_calls) {
        texts.push_back(call.Text());
    }
    return texts;
}

unsigned FakeComm::OutputPins() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_outputPins;
}

std::size_t FakeComm::PendingInput() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    // Counts chunks, not bytes: a partly read chunk still counts as one, and so do queued silences
    // and failures.
    return m_input.size();
}

bool FakeComm::WaitForWrites(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> hold(m_lock);
    // The count covers all writes since the last ClearRecords, not since this call. The predicate
    // is tested before waiting, so writes already made return at once.
    return m_written.wait_for(hold, timeout, [&] { return m_writes.size() >= count; });
}

void FakeComm::ClearRecords()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_writes.clear();
    m_reads.clear();
    m_calls.clear();
}

void FakeComm::Record(Call::Kind kind, int value, bool on, bool result)
{
    Call call;
    call.kind = kind;
    call.value = value;
    call.on = on;
    call.result = result;
    call.at = Clock::now();
    m_calls.push_back(call);
}

int FakeComm::WriteOut(const void* data, int length)
{
    WriteRecord record;
    record.at = Clock::now();
    if (length > 0 && data != nullptr) {
        record.bytes.assign(static_cast<const char*>(data), static_cast<std::size_t>(length));
    }
    std::lock_guard<std::mutex> hold(m_lock);
    record.interval = m_interval;
    // Must come before the reply is queued, or the write would throw away its own answer. Writes
    // of no bytes flush as well.
    if (m_flushInput) {
        m_input.clear();  // as the serial port discards unread input
    }
    if (length < 1 && m_emptyWriteScripted) {
        record.result = m_emptyWrite.m_answerSet ? m_emptyWrite.m_answer : 0;
        m_input.insert(m_input.end(), m_emptyWrite.m_reply.begin(), m_emptyWrite.m_reply.end());
    } else if (length < 1) {
        record.result = 0;
    } else {
        Script* script = &m_unscripted;
        for (Script& candidate : m_scripts) {
            // Used-up scripts are passed over without running their matcher. With
            // On("I\r").Times(1).WriteAnswers(-1), the first "I\r" lowers the uses from 1 to 0 and
            // answers -1; the second goes on to later scripts and, if none matches, to
            // m_unscripted, which by default answers the length, 2.
            if (candidate.m_usesLeft != 0 && candidate.m_matcher(record.bytes)) {
                script = &candidate;
                break;
            }
        }
        // Only positive counts go down, so the -1 of an unlimited script stays as it is.
        if (script->m_usesLeft > 0) {
            --script->m_usesLeft;
        }
        record.result = script->m_answerSet ? script->m_answer : length;
        // Copied, not moved, because the script gives the same reply at its next use.
        m_input.insert(m_input.end(), script->m_reply.begin(), script->m_reply.end());
    }
    m_writes.push_back(record);
    m_written.notify_all();
    return record.result;
}

int FakeComm::TakeChunk(unsigned char* into, int room)
{
    std::unique_lock<std::mutex> hold(m_lock);
    if (!m_input.empty() && m_input.front().kind == Chunk::DATA) {
        Chunk& chunk = m_input.front();
        // The smaller of chunk and room: with 8 bytes queued and room for 5, this read takes 5 and
        // the next one finds the other 3 in front.
        const int count = static_cast<int>(chunk.bytes.size()) < room ? static_cast<int>(chunk.bytes.size()) : room;
        std::memcpy(into, chunk.bytes.data(), static_cast<std::size_t>(count));
        chunk.bytes.erase(0, static_cast<std::size_t>(count));
        if (chunk.bytes.empty()) {
            m_input.pop_front();
        }
        return count;
    }
    if (!m_input.empty() && m_input.front().kind == Chunk::FAILURE) {
        m_input.pop_front();
        return -1;
    }
    if (!m_input.empty() && m_input.front().kind == Chunk::DEADLINE) {
        m_input.pop_front();
        return PAST_DEADLINE;
    }
    if (!m_input.empty()) {
        // Removing the expiry lets the next read reach the chunk behind it.
        m_input.pop_front();  // a read expiry
    }
    // A silent read of the serial port returns after VTIME tenths of a second.
    const int tenths = m_readExpire / 100 < 0 ? 0 : (m_readExpire / 100 > 255 ? 255 : m_readExpire / 100);
    // Copied while the lock is held, because the sleep below runs without it so that the test can
    // go on scripting and inspecting.
    const bool wait = m_waitOnSilence;
    hold.unlock();
    // The default expiry of 500 ms gives 5 tenths and a 500 ms sleep; 250 ms gives 200 ms, and 99
    // ms none. Input fed during the sleep is left for the next read.
    if (wait && tenths > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(tenths * 100));
    }
    return 0;
}

int FakeComm::ReadWithin(void* buffer, int size, const std::string& endChars, int expected)
{
    ReadRecord record;
    record.at = Clock::now();
    record.size = size;
    record.endChars = endChars;
    record.expected = expected;
    auto* bytes = static_cast<unsigned char*>(buffer);
    int total = 0;
    bool pastDeadline = false;
    // The loop of the serial port, with TakeChunk as the port's read.
    while (size > 0) {
        const int got = TakeChunk(bytes + total, size - total);
        if (got == PAST_DEADLINE) {
            pastDeadline = true;
            break;
        }
        // A failed read ends the loop just as silence does, and the bytes so far are still
        // returned: "(230.1 " followed by a failure gives 7. Only the deadline turns the result
        // into -1.
        if (got <= 0) {
            break;
        }
        const unsigned char* chunk = bytes + total;
        total += got;
        bool terminated = false;
        // Only the new chunk needs searching, as a terminator in an earlier one would have ended
        // the loop. Its bytes are already in total, so "(230.1 " and then "50.0)\rAB" with "\r" as
        // terminator returns 7 + 8 = 15.
        for (int at = 0; at < got && !endChars.empty() && !terminated; ++at) {
            terminated = endChars.find(static_cast<char>(chunk[at])) != std::string::npos;
        }
        // An expected count of -1 means none is set. The count is checked only after a whole
        // chunk, so expecting 5 when 8 bytes arrive together returns 8 if the buffer has room.
        if (terminated || (expected != -1 && total >= expected) || total >= size) {
            break;
        }
    }
    // Past the deadline the caller gets -1, but the record still shows the bytes that had arrived.
    record.bytes.assign(static_cast<const char*>(buffer), static_cast<std::size_t>(total));
    std::lock_guard<std::mutex> hold(m_lock);
    m_reads.push_back(record);
    return pastDeadline ? -1 : total;
}

int FakeComm::Baudrate() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_rate;
}

bool FakeComm::SetBaudrate(int rate)
{
    std::lock_guard<std::mutex> hold(m_lock);
    const bool known = rate == 1200 || rate == 2400 || rate == 4800 || rate == 9600;
    const bool result = known && !m_failSetBaudrate;
    // A refused rate leaves both the rate and the unread input alone, yet the call is recorded
    // below with the rate asked for.
    if (result) {
        m_rate = rate;
        if (m_flushInput) {
            m_input.clear();  // the serial port discards unread input on a rate change
        }
    }
    Record(Call::SET_BAUDRATE, rate, false, result);
    return result;
}

void FakeComm::SetInputLines(InputLines lines)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_inputLines = std::move(lines);
    // Restarts the numbering, so a newly set function sees its first read as 1.
    m_pinReads = 0;
}

void FakeComm::FailPinCall(int n)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_pinCallsToFailure = n > 0 ? n : 0;
}

// Changes the countdown, so it must run exactly once per pin call. After FailPinCall(2) the first
// call takes the counter to 1 and passes, the second takes it to 0 and fails, and from then on
// only m_failPins decides.
bool FakeComm::PinCallFails()
{
    if (m_pinCallsToFailure > 0 && --m_pinCallsToFailure == 0) {
        return true;
    }
    return m_failPins;
}

bool FakeComm::GetPinState(unsigned& pins)
{
    std::lock_guard<std::mutex> hold(m_lock);
    const bool failed = PinCallFails();
    unsigned inputs = m_inputPins;
    if (!failed && m_inputLines) {
        // The function runs with the lock held, so it must not call the fake. Failed calls do not
        // reach it and do not advance the read number.
        inputs = m_inputLines(m_outputPins, ++m_pinReads) & rs232::PINS_REPORTED;
    }
    if (!failed) {
        // On failure the caller's variable keeps its old value, and the record holds 0.
        pins = inputs;
    }
    Record(Call::GET_PIN_STATE, static_cast<int>(failed ? 0 : inputs), false, !failed);
    return !failed;
}

bool FakeComm::SetPinState(unsigned pins, bool on)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // PinCallFails stands first so that a call with a refused mask still counts towards
    // FailPinCall. One pin that cannot be set refuses the whole mask, and no output changes.
    const bool result = !PinCallFails() && (pins & rs232::PINS_NOT_SETTABLE) == 0;
    if (result) {
        const unsigned outputs = pins & (rs232::PIN_TXD | rs232::PIN_DTR | rs232::PIN_RTS);
        // Only the pins named in the mask change; the other outputs keep their level.
        m_outputPins = on ? (m_outputPins | outputs) : (m_outputPins & ~outputs);
    }
    Record(Call::SET_PIN_STATE, static_cast<int>(pins), on, result);
    return result;
}

int FakeComm::IntervalOfSendWord() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_interval;
}

int FakeComm::ExpireOfReading() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_readExpire;
}

int FakeComm::ExpireOfWritting() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_writeExpire;
}

void FakeComm::IntervalOfSendWord(int ms)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // Stored as given, without a range check; WriteOut copies it into each later write record and
    // does not delay by it.
    m_interval = ms;
    Record(Call::SET_INTERVAL_OF_SEND_WORD, ms, false, true);
}

void FakeComm::ExpireOfReading(int ms)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // Besides being reported back, this sets how long TakeChunk sleeps on silence when
    // WaitOnSilence is on.
    m_readExpire = ms;
    Record(Call::SET_EXPIRE_OF_READING, ms, false, true);
}

void FakeComm::ExpireOfWritting(int ms)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_writeExpire = ms;
    Record(Call::SET_EXPIRE_OF_WRITTING, ms, false, true);
}

}  // namespace test
}  // namespace veltranova
