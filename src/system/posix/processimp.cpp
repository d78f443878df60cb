#include "system/posix/processimp.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "system/thread.h"

namespace veltranova {
namespace system {
namespace posix {

namespace {

constexpr int kExecFailedStatus = 255;

// The calling thread's niceness; getpriority answers -1 both for a niceness
// of -1 and for an error, told apart by errno.
int CurrentNiceness() {
    errno = 0;
    const int niceness = getpriority(PRIO_PROCESS, 0);
    return (niceness == -1 && errno != 0) ? 0 : niceness;
}

}  // namespace

int ProcessImp::PriorityOfNiceness(int niceness) {
    if (niceness > 15) return 1;
    if (niceness >= 11) return 2;
    if (niceness >= 0 || niceness == -20) return 0;
    if (niceness >= -9) return 3;
    if (niceness >= -14) return 4;
    return 5;
}

int ProcessImp::NicenessChangeOf(int priority) {
    switch (priority) {
        case 1: return 20;
        case 2: return 10;
        case 3: return -10;
        case 4: return -15;
        case 5: return -20;
        default: return 0;
    }
}

int ProcessImp::GetPriority() { return PriorityOfNiceness(CurrentNiceness()); }

bool ProcessImp::SetPriority(int priority) {
    if (GetPriority() == priority) {
        return true;
    }
    // nice answers the new niceness, which may itself be -1; only errno tells
    // a failure.
    errno = 0;
    return !(nice(NicenessChangeOf(priority)) == -1 && errno != 0);
}

bool ProcessImp::Create(const std::string& path, const std::string& arguments, const std::string&, int priority) {
    if (arguments.size() > MAX_ARGUMENT_TEXT) {
        return false;
    }
    // Everything the child needs is prepared here: after fork, a child of a
    // threaded process may only make async-signal-safe calls.
    std::vector<std::string> words;
    std::string::size_type at = 0;
    while (at < arguments.size()) {
        const std::string::size_type begin = arguments.find_first_not_of(' ', at);
        if (begin == std::string::npos) {
            break;
        }
        const std::string::size_type end = arguments.find(' ', begin);
        words.push_back(arguments.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        at = end == std::string::npos ? arguments.size() : end;
    }
    if (words.size() > static_cast<std::size_t>(MAX_ARGUMENTS)) {
        return false;
    }
    std::string program = path;
    std::vector<char*> argv;
    argv.reserve(words.size() + 2);
    argv.push_back(&program[0]);
    for (std::string& word : words) {
        argv.push_back(&word[0]);
    }
    argv.push_back(nullptr);

    // The child starts with this thread's niceness, so the change that
    // SetPriority would make is worked out here; the child applies it with
    // the bare setpriority system call.
    const int level = priority & 0x7;
    const int niceness = CurrentNiceness();
    const bool changeNiceness = PriorityOfNiceness(niceness) != level && NicenessChangeOf(level) != 0;
    const int childNiceness = niceness + NicenessChangeOf(level);

    const pid_t child = fork();
    if (child == 0) {
        if (changeNiceness) {
            setpriority(PRIO_PROCESS, 0, childNiceness);
        }
        execv(argv[0], argv.data());
        _exit(kExecFailedStatus);
    }
    if (child < 0) {
        m_processId = -1;
        return false;
    }
    m_processId = static_cast<int>(child);
    m_state = PROCESS_RUNNING;
    m_exitCode = 0;
    m_collected = false;
    return true;
}

bool ProcessImp::Wait(std::uint32_t milliseconds) {
    if (m_state == PROCESS_EXITED) {
        return true;
    }
    if (m_processId <= 0 || m_collected) {
        return false;
    }
    int options = 0;
    if (milliseconds == 0) {
        options = WNOHANG;
    } else if (milliseconds != WAIT_INFINITE) {
        return false;
    }
    int status = 0;
    pid_t result = -1;
    do {
        result = waitpid(static_cast<pid_t>(m_processId), &status, options);
    } while (result == -1 && errno == EINTR);
    if (result != static_cast<pid_t>(m_processId)) {
        return false;
    }
    m_collected = true;
    if (!WIFEXITED(status)) {
        return false;
    }
    m_state = PROCESS_EXITED;
    m_exitCode = WEXITSTATUS(status);
    return true;
}

bool ProcessImp::Stop() {
    // Without a live child a signal could reach another process (kill of -1
    // even every process): send nothing.
    if (m_processId <= 0 || m_collected) {
        return false;
    }
    const pid_t child = static_cast<pid_t>(m_processId);
    kill(child, SIGTERM);
    Thread::Sleep(0, 1, 0);
    kill(child, SIGQUIT);
    Thread::Sleep(0, 1, 0);
    kill(child, SIGKILL);
    return true;
}

}  // namespace posix
}  // namespace system
}  // namespace veltranova
