#include "desktop/posix/alarmimp.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "system/lifelong.h"

extern char** environ;

namespace veltranova {
namespace desktop {

Alert& Alert::Instance() {
    // Never destroyed, so that a notification sent while the process ends
    // still finds a live object.
    static system::Lifelong<posix::AlarmImp> instance;
    return *instance;
}

namespace posix {
namespace {

// Closes the file descriptor it holds.
class Descriptor {
public:
    explicit Descriptor(int fd) noexcept : m_fd(fd) {}
    ~Descriptor() { Reset(-1); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int Get() const { return m_fd; }
    void Reset(int fd) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = fd;
    }

private:
    int m_fd;
};

// The spawn settings, released when done.
class SpawnSettings {
public:
    SpawnSettings() {
        m_actionsReady = ::posix_spawn_file_actions_init(&m_actions) == 0;
        m_attributesReady = ::posix_spawnattr_init(&m_attributes) == 0;
    }
    ~SpawnSettings() {
        if (m_actionsReady) {
            ::posix_spawn_file_actions_destroy(&m_actions);
        }
        if (m_attributesReady) {
            ::posix_spawnattr_destroy(&m_attributes);
        }
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    // The child reads from input, starts with no signal blocked (whatever the
    // calling thread blocks) and with the default action for SIGPIPE.
    bool Prepare(int input) {
        if (!m_actionsReady || !m_attributesReady) {
            return false;
        }
        sigset_t none;
        sigset_t pipeOnly;
        sigemptyset(&none);
        sigemptyset(&pipeOnly);
        sigaddset(&pipeOnly, SIGPIPE);
        return ::posix_spawn_file_actions_adddup2(&m_actions, input, STDIN_FILENO) == 0 &&
               ::posix_spawnattr_setsigmask(&m_attributes, &none) == 0 &&
               ::posix_spawnattr_setsigdefault(&m_attributes, &pipeOnly) == 0 &&
               ::posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
    }

    const posix_spawn_file_actions_t* Actions() const { return &m_actions; }
    const posix_spawnattr_t* Attributes() const { return &m_attributes; }

private:
    posix_spawn_file_actions_t m_actions;
    posix_spawnattr_t m_attributes;
    bool m_actionsReady = false;
    bool m_attributesReady = false;
};

// Starts program without arguments and with input as its standard input;
// the program is run directly, never through a shell or a PATH search.
// Returns the child's id, or -1 when it could not be started (the C library
// has then already collected the failed child).
pid_t Spawn(const std::string& program, int input) {
    SpawnSettings settings;
    if (!settings.Prepare(input)) {
        return -1;
    }
    std::vector<char> path(program.begin(), program.end());
    path.push_back('\0');
    char* const arguments[] = {path.data(), nullptr};
    pid_t child = -1;
    if (::posix_spawn(&child, path.data(), settings.Actions(), settings.Attributes(), arguments, environ) != 0) {
        return -1;
    }
    return child;
}

// Writes all of data to fd. SIGPIPE is blocked for this thread only (the
// process-wide disposition belongs to the host), so a reader that has gone
// away shows as EPIPE; the SIGPIPE this raised is then taken back before the
// mask is restored, unless one was already pending before.
void WriteAll(int fd, const std::string& data) {
    sigset_t pipeOnly;
    sigset_t previous;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    if (::pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous) != 0) {
        return;
    }
    sigset_t pending;
    sigemptyset(&pending);
    const bool alreadyPending = ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;

    bool broken = false;
    const char* next = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, next, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            broken = errno == EPIPE;
            break;
        }
        next += written;
        left -= static_cast<std::size_t>(written);
    }

    if (broken && !alreadyPending) {
        const timespec immediately{0, 0};
        while (::sigtimedwait(&pipeOnly, nullptr, &immediately) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// Waits for the child to end so that it leaves no zombie.
void Reap(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

AlarmImp::AlarmImp(std::string program) : m_program(std::move(program)) {}

void AlarmImp::Post(const std::string& text, const std::string& title, std::uint32_t level) {
    // Only an absolute path: a relative one would depend on the host's
    // working directory.
    if (m_program.empty() || m_program[0] != '/') {
        return;
    }
    const std::string message = title + " Notification" + "\n\n" + text;

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return;
    }
    // Both ends are close-on-exec, so no child started by another thread
    // meanwhile keeps the pipe open.
    Descriptor readEnd(ends[0]);
    Descriptor writeEnd(ends[1]);
    if (readEnd.Get() <= STDIN_FILENO) {
        // Duplicating a descriptor onto itself would keep its close-on-exec
        // flag, and the child would lose its input.
        const int moved = ::fcntl(readEnd.Get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        if (moved < 0) {
            return;
        }
        readEnd.Reset(moved);
    }

    const pid_t child = Spawn(m_program, readEnd.Get());
    readEnd.Reset(-1);
    if (child < 0) {
        return;
    }
    WriteAll(writeEnd.Get(), message);
    // Closing the pipe ends the program's input.
    writeEnd.Reset(-1);
    Reap(child);
}

}  // namespace posix
}  // namespace desktop
}  // namespace veltranova
