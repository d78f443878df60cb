#pragma once
#include <string>

#include "system/process.h"

namespace veltranova {
namespace system {
namespace posix {

// A child process started with fork and execv. Priority levels map onto
// niceness: level 1 is the lowest priority (niceness above 15), 2 low
// (11 to 15), 0 normal (0 to 10, and -20), 3 high (-9 to -1), 4 higher
// (-14 to -10), 5 highest (-19 to -15).
class ProcessImp : public Process {
public:
    // The longest argument text and the most arguments Create accepts.
    static constexpr std::string::size_type MAX_ARGUMENT_TEXT = 1023;
    static constexpr int MAX_ARGUMENTS = 254;

    ProcessImp() = default;
    // Neither stops nor waits for the child.
    ~ProcessImp() override = default;
    ProcessImp(const ProcessImp&) = delete;
    ProcessImp& operator=(const ProcessImp&) = delete;

    // Runs the program at path (no shell, no search of PATH) with the
    // arguments split at spaces and the priority level (its low 3 bits) set
    // in the child. False, without starting anything, when the fork failed,
    // the argument text is longer than MAX_ARGUMENT_TEXT or holds more than
    // MAX_ARGUMENTS arguments. A program that cannot be run shows as a child
    // that exits with status 255.
    bool Create(const std::string& path, const std::string& arguments, const std::string& unused,
                int priority) override;
    // Sends SIGTERM, SIGQUIT and SIGKILL, 1 ms apart; neither waits nor
    // changes the state. False when there is no child that could receive them.
    bool Stop() override;
    // True once the child has ended by a normal exit. 0 checks without
    // blocking, WAIT_INFINITE blocks until the child ends; other values
    // return false without checking.
    bool Wait(std::uint32_t milliseconds) override;
    int GetState() override { return m_state; }
    // The level of the calling thread's niceness.
    int GetPriority() override;
    // Changes the calling thread's niceness by the level's amount, unless
    // GetPriority already reports the level.
    bool SetPriority(int priority) override;
    int GetProcessId() override { return m_processId; }
    int GetExitCode() override { return m_exitCode; }

    // The level GetPriority reports for a niceness.
    static int PriorityOfNiceness(int niceness);
    // The niceness change that SetPriority asks for a level.
    static int NicenessChangeOf(int priority);

private:
    int m_processId = -1;
    int m_state = PROCESS_NOT_STARTED;
    int m_exitCode = 0;
    // The child has been collected by waitpid (by a normal exit or a
    // signal): its process id may belong to another process by now.
    bool m_collected = false;
};

}  // namespace posix
}  // namespace system
}  // namespace veltranova
