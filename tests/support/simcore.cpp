/*
 * Plays a UPS for the tests: a SimDevice turns whole commands into replies, and two transports
 * feed it. SimComm does so inside the caller's Write and keeps the replies for Read; PtyServer
 * does so on a thread of its own over a pty master. Both collect written bytes in a line buffer,
 * cut commands off it with CommandLength and pass each to Respond, and both apply the device's
 * reply delay, idle drop and closing. Once the device babbles, commands still reach Answer but
 * their replies are dropped. The command log has its own lock and wakes waiting tests on each
 * record.
 */
#include "support/simcore.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "system/operationscope.h"

namespace veltranova {
namespace test {
namespace {

const char CR = '\r';
const int kLastReplyMs = 100;  // how long a closing port waits for its last reply to be read

}  // namespace

// ---------------------------------------------------------------- command log

void CommandLog::Record(const std::string& text)
{
    std::lock_guard<std::mutex> hold(m_logLock);
    m_log.push_back({text, Clock::now()});
    m_arrived.notify_all();
}

std::vector<CommandLog::Command> CommandLog::Commands() const
{
    std::lock_guard<std::mutex> hold(m_logLock);
    // A copy, so the caller can walk it while further commands are recorded.
    return m_log;
}

std::vector<std::string> CommandLog::CommandTexts() const
{
    std::lock_guard<std::mutex> hold(m_logLock);
    std::vector<std::string> texts;
    for (const Command& command : m_log) {
        texts.push_back(command.text);
    }
    return texts;
}

std::size_t CommandLog::CountOf(const std::string& text) const
{
    std::lock_guard<std::mutex> hold(m_logLock);
    std::size_t count = 0;
    for (const Command& command : m_log) {
        count += command.text == text ? 1 : 0;
    }
    return count;
}

// Matches are counted over all the log holds, so a command recorded before the call counts too.
// With count 2, one earlier occurrence and one new one end the wait.
bool CommandLog::WaitForCommand(const std::string& text, std::chrono::milliseconds timeout, std::size_t count) const
{
    std::unique_lock<std::mutex> hold(m_logLock);
    return m_arrived.wait_for(hold, timeout, [&] {
        std::size_t seen = 0;
        for (const Command& command : m_log) {
            seen += command.text == text ? 1 : 0;
        }
        return seen >= count;
    });
}

bool CommandLog::WaitForCommands(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> hold(m_logLock);
    // The size is that of the log now: a ClearLog during the wait sets the progress back to zero.
    return m_arrived.wait_for(hold, timeout, [&] { return m_log.size() >= count; });
}

void CommandLog::ClearLog()
{
    std::lock_guard<std::mutex> hold(m_logLock);
    m_log.clear();
}

// ---------------------------------------------------------------- device

namespace {

long long SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void SimDevice::Babble(int gapMs)
{
    // The time is stored before the gap, so a serving thread that sees the new gap also sees the
    // fresh start, and the first babble byte comes a full gap later. A gap of zero or less turns
    // BabbleDue off.
    m_lastBabble.store(SteadyMs());
    m_babbleGap.store(gapMs > 0 ? gapMs : 0);
}

void SimDevice::BabbleFromCommand(int n, int gapMs)
{
    // Stored before the counter that arms it, so a Respond that fires finds the right gap.
    m_armedGap.store(gapMs);
    // Holds how many commands still pass unharmed: n = 3 stores 2, so the third command from now
    // sets the babble off. Zero or less acts like 1.
    m_commandsBeforeBabble.store(n > 0 ? n - 1 : 0);
}

void SimDevice::BabbleFromCommand(const std::string& prefix, int gapMs)
{
    // Both ways of arming share this one gap, so the later call decides it for both. An empty
    // prefix disarms this trigger.
    m_armedGap.store(gapMs);
    std::lock_guard<std::mutex> hold(m_triggerLock);
    m_babbleTrigger = prefix;
}

std::string SimDevice::Respond(const std::string& command)
{
    int before = m_commandsBeforeBabble.load();
    // Takes one off the counter per command until it rests at -1, the disarmed state. Armed with
    // 2, successive commands find 2, 1 and 0, and the one that finds 0 fires. A failed exchange
    // reloads before, so no concurrent change is lost.
    while (before >= 0 && !m_commandsBeforeBabble.compare_exchange_weak(before, before - 1)) {
    }
    bool triggered = before == 0;
    {
        std::lock_guard<std::mutex> hold(m_triggerLock);
        if (!m_babbleTrigger.empty() && command.compare(0, m_babbleTrigger.size(), m_babbleTrigger) == 0) {
            // Cleared on the first match, so the trigger fires once.
            m_babbleTrigger.clear();
            triggered = true;
        }
    }
    if (triggered) {
        Babble(m_armedGap.load());
    }
    // Runs after a triggered Babble has begun, so the triggering command already loses its reply,
    // while whatever Answer changes in the device still happens.
    std::string reply = Answer(command);
    if (Babbling()) {
        reply.clear();  // heard and logged, but the line only babbles
    }
    return reply;
}

std::string SimDevice::BabbleDue()
{
    const int gap = m_babbleGap.load();
    if (gap <= 0) {
        return std::string();
    }
    const long long now = SteadyMs();
    long long last = m_lastBabble.load();
    // The exchange lets one caller claim a byte that is due. The next gap counts from now, not
    // from the missed moment: with a gap of 50 ms and a call 130 ms late, one byte comes, not two.
    if (now - last < gap || !m_lastBabble.compare_exchange_strong(last, now)) {
        return std::string();
    }
    return "7";  // no terminator, no handshake byte of any family
}

// The length includes the terminator, so "AB\r" gives 3; 0 means that the command is not complete
// yet.
std::size_t SimDevice::CommandLength(const std::string& pending) const
{
    const std::size_t end = pending.find(CR);
    return end == std::string::npos ? 0 : end + 1;
}

// ---------------------------------------------------------------- in-process link

SimComm::SimComm(SimDevice& sim) : m_sim(sim) {}

void SimComm::WaitOnSilence(bool wait)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_waitOnSilence = wait;
}

void SimComm::SetInputPins(unsigned pins)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_inputPins = pins & rs232::PINS_REPORTED;
}

std::vector<std::string> SimComm::Written() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_written;
}

std::vector<SimComm::Call> SimComm::Calls() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_calls;
}

std::vector<std::string> SimComm::CallTexts() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<std::string> texts;
    for (const Call& call : m_calls) {
        texts.push_back(call.Text());
    }
    return texts;
}

unsigned SimComm::OutputPins() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_outputPins;
}

// Appends without locking: the callers hold m_lock already, and taking it again here would
// deadlock.
void SimComm::Record(Call::Kind kind, int value, bool on, bool result)
{
    Call call;
    call.kind = kind;
    call.value = value;
    call.on = on;
    call.result = result;
    call.at = FakeComm::Clock::now();
    m_calls.push_back(call);
}

int SimComm::Write(const void* data, int length)
{
    if (length < 1 || data == nullptr) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_input.clear();  // even an empty write drains the port's input
        return 0;
    }
    const std::string bytes(static_cast<const char*>(data), static_cast<std::size_t>(length));
    if (m_sim.Closed()) {
        return -1;
    }
    const int rate = m_sim.Baudrate();
    std::lock_guard<std::mutex> hold(m_lock);
    m_readPastDeadline = false;  // a new exchange
    // Kept even when the rate is wrong and the device hears nothing, so Written shows what the
    // link sent, not what the UPS understood.
    m_written.push_back(bytes);
    m_input.clear();  // as the serial port discards unread input
    const CommandLog::Clock::time_point now = CommandLog::Clock::now();
    const int drop = m_sim.IdleDropMs();
    if (drop > 0 && !m_line.empty() && now - m_lastWrite >= std::chrono::milliseconds(drop)) {
        m_line.clear();  // the device gave up on a command that stopped coming
    }
    m_lastWrite = now;
    // A device rate of 0 accepts any rate. Otherwise the write still reports success, as a real
    // port cannot tell that the far end misheard.
    if (rate != 0 && rate != m_rate) {
        return length;  // at another rate the UPS hears noise
    }
    m_sim.Received(bytes);
    m_line += bytes;
    // One write may hold several commands or part of one: "A\rB\rC" yields two commands with the
    // default CommandLength, and "C" waits for the next write. The size check holds back a command
    // whose announced length has not fully arrived.
    for (std::size_t end = m_sim.CommandLength(m_line); end != 0 && end <= m_line.size();
         end = m_sim.CommandLength(m_line)) {
        const std::string command = m_line.substr(0, end);
        m_line.erase(0, end);
        {
            const int delay = m_sim.ReplyDelayMs();
            // Respond comes before the pause, so the command is handled on arrival and only its
            // reply is late. The delay was read earlier, so a change made by this command takes
            // effect from the next one.
            const std::string reply = m_sim.Respond(command);
            if (delay > 0 && !reply.empty()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            }
            // Appended, so the replies to several commands in one write are read in order.
            m_input += reply;
        }
    }
    return length;
}

int SimComm::Read(void* buffer, int size, int endChar, int expected)
{
    // -1 means no end character. The string is built by length, so even 0 works as an end
    // character.
    return Read(buffer, size, endChar == -1 ? std::string() : std::string(1, static_cast<char>(endChar)), expected);
}

int SimComm::Read(void* buffer, int size, const std::string& endChars, int expected)
{
    auto* bytes = static_cast<char*>(buffer);
    int total = 0;
    std::unique_lock<std::mutex> hold(m_lock);
    m_readPastDeadline = false;
    while (total < size) {
        if (m_input.empty()) {
            // Asked for only when no reply is pending, so replies go out first.
            m_input += m_sim.Unsolicited();
        }
        if (m_input.empty()) {
            if (m_sim.Closed()) {
                return total > 0 ? total : -1;  // the port is gone: the read fails
            }
            if (m_sim.Babbling()) {
                // The line would keep sending until the read's deadline.
                m_readPastDeadline = true;
                // Released before EndOperation, so that call does not run under the link's lock.
                // Bytes copied earlier in this read are given up: the result is -1 whatever total
                // holds.
                hold.unlock();
                system::EndOperation();
                return -1;
            }
            // A read expiry, after VTIME tenths of a second on request.
            const int tenths = m_readExpire / 100 < 0 ? 0 : (m_readExpire / 100 > 255 ? 255 : m_readExpire / 100);
            // Copied under the lock because the sleep runs without it, leaving other threads free
            // to use the link. The wait is in whole tenths: an expiry of 250 ms sleeps 200 ms, one
            // below 100 ms does not sleep, and 25.5 s is the most.
            const bool wait = m_waitOnSilence;
            hold.unlock();
            if (wait && tenths > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(tenths * 100));
            }
            return total;
        }
        // One read of the port returns everything that has arrived.
        const std::size_t count = std::min(m_input.size(), static_cast<std::size_t>(size - total));
        std::memcpy(bytes + total, m_input.data(), count);
        const std::string chunk = m_input.substr(0, count);
        m_input.erase(0, count);
        total += static_cast<int>(count);
        // The end character is looked for anywhere in the chunk, and what follows it is handed
        // over too: "AB\rCD" read into a large buffer returns 5 bytes, not 3.
        const bool terminated = !endChars.empty() && chunk.find_first_of(endChars) != std::string::npos;
        if (terminated || (expected != -1 && total >= expected)) {
            break;
        }
    }
    return total;
}

bool SimComm::ReadPastDeadline() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_readPastDeadline;
}

int SimComm::Baudrate() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_rate;
}

bool SimComm::SetBaudrate(int rate)
{
    std::lock_guard<std::mutex> hold(m_lock);
    const bool result = rate == 1200 || rate == 2400 || rate == 4800 || rate == 9600;
    if (result) {
        m_rate = rate;
        // Input that came in at the old rate is dropped. A refused rate leaves both rate and input
        // alone but is still recorded.
        m_input.clear();
    }
    Record(Call::SET_BAUDRATE, rate, false, result);
    return result;
}

bool SimComm::GetPinState(unsigned& pins)
{
    std::lock_guard<std::mutex> hold(m_lock);
    pins = m_inputPins;
    Record(Call::GET_PIN_STATE, static_cast<int>(m_inputPins), false, true);
    return true;
}

bool SimComm::SetPinState(unsigned pins, bool on)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // One pin that cannot be set refuses the whole call, so no part of the mask is applied.
    const bool result = (pins & rs232::PINS_NOT_SETTABLE) == 0;
    if (result) {
        // Only these three outputs are remembered; any other pin that passes the check is recorded
        // but leaves m_outputPins as it was.
        const unsigned outputs = pins & (rs232::PIN_TXD | rs232::PIN_DTR | rs232::PIN_RTS);
        m_outputPins = on ? (m_outputPins | outputs) : (m_outputPins & ~outputs);
    }
    Record(Call::SET_PIN_STATE, static_cast<int>(pins), on, result);
    return result;
}

int SimComm::IntervalOfSendWord() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_interval;
}

int SimComm::ExpireOfReading() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_readExpire;
}

int SimComm::ExpireOfWritting() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_writeExpire;
}

void SimComm::IntervalOfSendWord(int ms)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_interval = ms;
    Record(Call::SET_INTERVAL_OF_SEND_WORD, ms, false, true);
}

void SimComm::ExpireOfReading(int ms)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_readExpire = ms;
    Record(Call::SET_EXPIRE_OF_READING, ms, false, true);
}

void SimComm::ExpireOfWritting(int ms)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_writeExpire = ms;
    Record(Call::SET_EXPIRE_OF_WRITTING, ms, false, true);
}

// ---------------------------------------------------------------- pty server

PtyServer::PtyServer(SimDevice& sim, int fd) : m_sim(sim), m_fd(fd) {}

PtyServer::~PtyServer()
{
    // The thread uses this object and must be joined before the members go; destroying a joinable
    // std::thread would end the process.
    Stop();
}

bool PtyServer::Start()
{
    // Refuses a descriptor that is not open, and a second start before Stop has joined the first
    // thread, even if that thread has already returned.
    if (m_fd < 0 || ::fcntl(m_fd, F_GETFD) == -1 || m_thread.joinable()) {
        return false;
    }
    m_stop = false;
    m_thread = std::thread([this] { Serve(); });
    return true;
}

void PtyServer::Stop()
{
    m_stop = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void PtyServer::Close()
{
    m_sim.Close();
    ClosePort();
}

void PtyServer::ClosePort()
{
    // Close on a test's thread and Serve on its own may both get here; the lock and the flag let
    // one of them do the work.
    std::lock_guard<std::mutex> hold(m_closeLock);
    if (m_portClosed) {
        return;
    }
    // The descriptor stays valid for its owner but no longer holds the port.
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    // dup3 swaps the descriptor in one step, so its number is never free for another open to take,
    // and the owner's later close hits the right file.
    if (null != -1) {
        ::dup3(null, m_fd, O_CLOEXEC);
        ::close(null);
    }
    m_portClosed = true;
}

void PtyServer::Send(const std::string& bytes)
{
    const int gap = m_sim.ByteGapMs();
    // Without a gap the whole text goes out in one write. With one it goes byte by byte, with no
    // pause before the first: 4 bytes at 10 ms take at least 30 ms.
    const std::size_t step = gap > 0 ? 1 : bytes.size();
    std::size_t sent = 0;
    while (sent < bytes.size() && !m_stop) {
        if (gap > 0 && sent > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(gap));
        }
        const ssize_t wrote = ::write(m_fd, bytes.data() + sent, std::min(step, bytes.size() - sent));
        if (wrote <= 0) {
            if (wrote < 0 && errno == EINTR) {
                continue;
            }
            // Any failure other than an interrupted call drops the rest of the bytes.
            break;
        }
        sent += static_cast<std::size_t>(wrote);
    }
}

void PtyServer::Serve()
{
    std::string line;
    CommandLog::Clock::time_point lastInput{};
    while (!m_stop && !m_portClosed) {
        if (m_sim.Closed()) {
            ClosePort();
            return;
        }
        Send(m_sim.Unsolicited());
        Send(m_sim.BabbleDue());
        pollfd ready{m_fd, POLLIN, 0};
        // The short limit sets how soon an idle server notices a stop or a closing, and how often
        // it offers unsolicited bytes. A babble gap below 20 ms therefore stretches to about 20 ms
        // on an idle line.
        const int polled = ::poll(&ready, 1, 20);
        if (polled < 0 && errno != EINTR) {
            return;
        }
        if (polled <= 0) {
            continue;
        }
        if ((ready.revents & POLLIN) == 0) {
            // No slave open yet (or a hang-up between two opens): wait for one.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        char buffer[256];
        const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        if (got <= 0) {
            // Once ClosePort has run on another thread, the descriptor is /dev/null and reads as
            // end of file, which ends the thread. Other errors, such as the slave closing between
            // poll and read, are waited out.
            if (got == 0 || m_portClosed) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        const std::string bytes(buffer, static_cast<std::size_t>(got));
        const CommandLog::Clock::time_point now = CommandLog::Clock::now();
        const int drop = m_sim.IdleDropMs();
        if (drop > 0 && !line.empty() && now - lastInput >= std::chrono::milliseconds(drop)) {
            line.clear();  // the device gave up on a command that stopped coming
        }
        lastInput = now;
        // The device gets the raw bytes before any command is cut, so it also sees those that
        // never complete one.
        m_sim.Received(bytes);
        line += bytes;
        for (std::size_t end = m_sim.CommandLength(line); end != 0 && end <= line.size() && !m_stop;
             end = m_sim.CommandLength(line)) {
            const std::string command = line.substr(0, end);
            line.erase(0, end);
            const int delay = m_sim.ReplyDelayMs();
            const std::string reply = m_sim.Respond(command);
            if (delay > 0 && !reply.empty()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            }
            Send(reply);
            // Checked after the send, so a command that closes the device still gets its reply;
            // commands left in the line buffer are not carried out.
            if (m_sim.Closed()) {
                // A hang-up discards what the slave has not read yet: give the
                // last reply a moment to be read first.
                std::this_thread::sleep_for(std::chrono::milliseconds(kLastReplyMs));
                ClosePort();
                return;
            }
        }
    }
}

}  // namespace test
}  // namespace veltranova
