#pragma once
// The family-neutral core of the simulated UPSes: what every simulator
// shares whatever its wire grammar.
//
//   CommandLog  the commands a simulator received, timed, with waits
//   SimDevice   a simulated device: where a command ends (a framing hook),
//               the reply to a whole command, bytes it sends on its own
//   SimComm     an in-process rs232::Comm served by a SimDevice
//   PtyServer   serves a SimDevice on a file descriptor (a pty master) on a
//               thread of its own
//
// A simulator derives from SimDevice and implements its grammar in Answer;
// both transports then serve it. Thread-safe: a transport may serve the
// driver while the test thread changes the simulator and reads its log.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rs232/comm.h"
#include "support/fakecomm.h"

namespace veltranova {
namespace test {

class CommandLog {
public:
    using Clock = std::chrono::steady_clock;
    struct Command {
        std::string text;  // as received, terminator included
        Clock::time_point at;
    };

    // Adds one command, timed now, and wakes the waits.
    void Record(const std::string& text);

    std::vector<Command> Commands() const;
    std::vector<std::string> CommandTexts() const;
    std::size_t CountOf(const std::string& text) const;
    // Waits until `text` has come `count` times in all.
    bool WaitForCommand(const std::string& text, std::chrono::milliseconds timeout, std::size_t count = 1) const;
    // Waits until `count` commands have come in all.
    bool WaitForCommands(std::size_t count, std::chrono::milliseconds timeout) const;
    void ClearLog();

private:
    mutable std::mutex m_logLock;
    mutable std::condition_variable m_arrived;
    std::vector<Command> m_log;
};

class SimDevice : public CommandLog {
public:
    virtual ~SimDevice() = default;

    // The length of the first whole command at the front of `pending`, its
    // terminator included; 0 while it is not complete. The default ends a
    // command at its first CR.
    virtual std::size_t CommandLength(const std::string& pending) const;
    // Milliseconds of quiet after which the bytes of a command that is not
    // complete are dropped (0: kept until it completes).
    virtual int IdleDropMs() const { return 0; }
    // The wire bytes answering one whole command; empty for silence. The
    // simulator logs what it wants to log.
    virtual std::string Answer(const std::string& command) = 0;
    // Bytes the device sends on its own now (a push stream); empty: none.
    // Called whenever a transport looks for input.
    virtual std::string Unsolicited() { return std::string(); }
    // Bytes as they arrive, before framing (to time the gaps between them).
    virtual void Received(const std::string& /*bytes*/) {}
    // The device vanished: transports stop answering and close their port.
    virtual bool Closed() const = 0;
    virtual void Close() = 0;
    // The rate the device listens at (0: any); at another rate it hears noise.
    virtual int Baudrate() const { return 0; }
    // How much later than its command a reply comes.
    virtual int ReplyDelayMs() const { return 0; }
    // The pause between the bytes of a reply on a pty (0: the reply at once).
    virtual int ByteGapMs() const { return 0; }

    // Babble, for every simulator alike: from now on the line sends one
    // byte every gapMs and never a CR, and the device's replies are dropped
    // (it still hears and logs every command): a wrong rate, a floating
    // receive line, another device on the port. 0 ends it. Any thread; the
    // pty transport serves it.
    void Babble(int gapMs);
    // Babble from the n-th whole command from now on (1: the next one):
    // that command is heard and logged, and its reply is the first one
    // dropped.
    void BabbleFromCommand(int n, int gapMs);
    // Babble from the first whole command that begins with `prefix` on.
    void BabbleFromCommand(const std::string& prefix, int gapMs);
    bool Babbling() const { return m_babbleGap.load() > 0; }
    // The babble due now: one byte when gapMs has passed since the last.
    std::string BabbleDue();
    // What the transports send for one whole command: the simulator's
    // answer, nothing while the line babbles.
    std::string Respond(const std::string& command);

private:
    std::atomic<int> m_babbleGap{0};
    std::atomic<long long> m_lastBabble{0};  // steady-clock ms
    // Commands still answered before a babble armed by BabbleFromCommand
    // (-1: none armed), and its gap.
    std::atomic<int> m_commandsBeforeBabble{-1};
    std::atomic<int> m_armedGap{0};
    std::mutex m_triggerLock;
    std::string m_babbleTrigger;  // the command a babble waits for; empty: none
};

// An in-process serial link served by a simulator. Write hands every whole
// command to the simulator and queues its reply as input; Read follows the
// serial port: it ends at a terminator byte, at `expected` bytes, with a
// full buffer, or when the input runs out (a read expiry: at once, or after
// the read time-out with WaitOnSilence). While the simulator babbles, a read
// that finds no input left fails at once as the port's read deadline does:
// -1, ReadPastDeadline until the next write, the thread's operation ended. Like the serial port, Write (even
// of no bytes) and an accepted SetBaudrate discard unread input. Once the
// simulator is closed, Write answers -1 and Read answers -1 after the input
// queued before. Rate, pin, interval and expiry calls are recorded as
// FakeComm records them.
class SimComm : public rs232::Comm {
public:
    using Call = FakeComm::Call;
    explicit SimComm(SimDevice& sim);

    void WaitOnSilence(bool wait);
    void SetInputPins(unsigned pins);
    std::vector<std::string> Written() const;
    std::vector<Call> Calls() const;
    std::vector<std::string> CallTexts() const;
    unsigned OutputPins() const;

    int Write(const void* data, int length) override;
    int Read(void* buffer, int size, int endChar, int expected) override;
    int Read(void* buffer, int size, const std::string& endChars, int expected) override;
    bool ReadPastDeadline() const override;
    int Baudrate() const override;
    bool SetBaudrate(int rate) override;  // 1200, 2400, 4800, 9600
    bool GetPinState(unsigned& pins) override;
    bool SetPinState(unsigned pins, bool on) override;
    int IntervalOfSendWord() const override;
    int ExpireOfReading() const override;
    int ExpireOfWritting() const override;
    void IntervalOfSendWord(int ms) override;
    void ExpireOfReading(int ms) override;
    void ExpireOfWritting(int ms) override;

private:
    void Record(Call::Kind kind, int value, bool on, bool result);  // lock held

    SimDevice& m_sim;
    mutable std::mutex m_lock;
    std::string m_line;   // bytes of a command not complete yet
    std::string m_input;  // reply bytes not read yet
    CommandLog::Clock::time_point m_lastWrite{};
    std::vector<std::string> m_written;
    std::vector<Call> m_calls;
    int m_rate = 1200;
    unsigned m_inputPins = 0;
    unsigned m_outputPins = 0;
    int m_interval = 0;
    int m_readExpire = 500;
    int m_writeExpire = 0;
    bool m_waitOnSilence = false;
    bool m_readPastDeadline = false;
};

// Serves a simulator on a file descriptor it does not own (a pty master):
// reads bytes, frames them into commands with the simulator's hook, writes
// the replies and what the simulator sends on its own. The line's terminal
// settings are left as they are (the driver configures its side). Closing
// the port replaces the descriptor by /dev/null (dup3), so the pty's slave
// sees a hang-up while the owner's later close() stays harmless.
class PtyServer {
public:
    PtyServer(SimDevice& sim, int fd);
    ~PtyServer();  // Stop()
    PtyServer(const PtyServer&) = delete;
    PtyServer& operator=(const PtyServer&) = delete;

    bool Start();  // false when the descriptor is not valid or already started
    void Stop();   // joins the thread; the port stays open
    // The UPS vanishes: closes the simulator and the port.
    void Close();
    bool PortClosed() const { return m_portClosed.load(); }

private:
    void Serve();
    void Send(const std::string& bytes);
    void ClosePort();

    SimDevice& m_sim;
    int m_fd;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_portClosed{false};
    std::mutex m_closeLock;
};

}  // namespace test
}  // namespace veltranova
