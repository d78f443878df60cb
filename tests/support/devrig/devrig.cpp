/*
 * Runs a program in a private mount namespace whose /dev holds a few real nodes and
 * pseudo-terminals under ttyUSB names. The constructor opens the terminal pairs; Run checks that
 * namespaces are allowed, lays out the child's work in a Plan, forks, and collects the output
 * until end of file or the limit. The child rebuilds /dev in a fixed order and then executes the
 * program. Two pipes lead back: one for the program's output, one that carries a Failure when a
 * step before the exec goes wrong.
 */
#include "support/devrig/devrig.h"
#include "support/environment.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>


namespace veltranova {
namespace test {

namespace {

// The nodes of the real /dev the program gets; the JVM needs no more.
const char* const kFiles[] = {"null", "zero", "random", "urandom", "tty", "ptmx"};

// The most nodes the new /dev can get (the child has no allocator).
constexpr std::size_t kMaxNodes = 64;

// Steps of the child that can fail, reported to the parent before exec.
enum Step : int {
    // Starting at 1 keeps 0 free for the blank Failure the parent reads into.
    kUnshare = 1,
    kPrivate,
    kOpenSource,
    kMountDev,
    kMakeNode,
    kBind,
    kMountShm,
    kStdio,
    kExec,
};

const char* StepName(int step)
{
    switch (step) {
        case kUnshare: return "unshare(CLONE_NEWNS)";
        case kPrivate: return "making / private";
        case kOpenSource: return "opening a node of the real /dev";
        case kMountDev: return "mounting a tmpfs on /dev";
        case kMakeNode: return "making a node in the new /dev";
        case kBind: return "binding a node into the new /dev";
        case kMountShm: return "mounting a tmpfs on /dev/shm";
        case kStdio: return "setting up standard input and output";
        case kExec: return "starting the program";
    }
    return "?";
}

// Sent as raw bytes between two copies of the same process, so the layout agrees. It is far
// smaller than PIPE_BUF, so the write arrives whole.
struct Failure {
    int step;
    int error;
};

// One node of the new /dev: where it comes from and where it goes.
struct Node {
    std::string source;  // in the real /dev
    std::string target;  // in the new one
    bool directory;
};

// Everything the child needs, made before the fork: after it, the child of
// a threaded process may only make system calls.
struct Plan {
    std::vector<Node> nodes;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    // These point into the strings of arguments and environment. Changing those vectors, or
    // copying the Plan, would leave the pointers aimed at the wrong memory.
    std::vector<char*> argv;
    std::vector<char*> envp;
    int output = -1;  // write end of the output pipe
    int status = -1;  // write end of the status pipe (close-on-exec)
};


// argv[0] as a path: names without a slash are looked up in PATH.
std::string ProgramPath(const std::string& name)
{
    if (name.find('/') != std::string::npos) {
        return name;
    }
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t from = 0;
    // With "/usr/bin:/bin" the first pass ends at 8 and tries "/usr/bin/" plus the name; the
    // second starts at 9, ends at 13 and sets from to 14, past the size of 13, which stops the
    // loop.
    while (from <= folders.size()) {
        std::size_t to = folders.find(':', from);
        if (to == std::string::npos) {
            to = folders.size();
        }
        const std::string candidate = folders.substr(from, to - from) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        from = to + 1;
    }
    // Nothing was found: the bare name goes to execve, which does not search PATH, so a missing
    // program is normally reported as a failed kExec step.
    return name;
}

[[noreturn]] void Fail(const Plan& plan, int step)
{
    // errno is saved before another system call can overwrite it. The child then leaves by _exit,
    // because exit would run handlers and flush stdio buffers inherited from the parent.
    const Failure failure{step, errno};
    ssize_t ignored = ::write(plan.status, &failure, sizeof failure);
    (void)ignored;
    ::_exit(127);
}

// "/proc/self/fd/<fd>" into buffer, without the allocator.
void DescriptorPath(int fd, char (&buffer)[32])
{
    static const char prefix[] = "/proc/self/fd/";
    std::memcpy(buffer, prefix, sizeof prefix - 1);
    char digits[12];
    int count = 0;
    // The digits come out lowest first and are copied back in reverse: 42 is stored as '2', '4'
    // and written as "42". Testing at the end lets descriptor 0 still produce one digit. The
    // prefix of 14 characters, ten digits at most and the terminator take 25 of the 32 bytes.
    do {
        digits[count++] = static_cast<char>('0' + fd % 10);
        fd /= 10;
    } while (fd > 0);
    char* out = buffer + sizeof prefix - 1;
    while (count > 0) {
        *out++ = digits[--count];
    }
    *out = '\0';
}

// The child: only system calls on what the plan holds.
[[noreturn]] void RunChild(const Plan& plan)
{
    if (::unshare(CLONE_NEWNS) != 0) {
        Fail(plan, kUnshare);
    }
    // Nothing done here may reach the parent's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        Fail(plan, kPrivate);
    }
    // The sources are opened in the new namespace (a bind needs a mount of
    // the caller's own namespace) and before the tmpfs covers them; the
    // binds then reach them through /proc/self/fd.
    int sources[kMaxNodes];
    const std::size_t count = plan.nodes.size();  // at most kMaxNodes, checked by the parent
    for (std::size_t i = 0; i < count; ++i) {
        // O_PATH names the node without opening the device behind it. A real open would allocate a
        // new terminal on ptmx and fail on tty when there is no controlling terminal.
        sources[i] = ::open(plan.nodes[i].source.c_str(), O_PATH | O_CLOEXEC);
        if (sources[i] < 0) {
            Fail(plan, kOpenSource);
        }
    }
    if (::mount("tmpfs", "/dev", "tmpfs", MS_NOSUID, "mode=755") != 0) {
        Fail(plan, kMountDev);
    }
    for (std::size_t i = 0; i < count; ++i) {
        const Node& node = plan.nodes[i];
        if (node.directory) {
            if (::mkdir(node.target.c_str(), 0755) != 0) {
                Fail(plan, kMakeNode);
            }
        } else {
            // A bind mount needs an existing target of the same kind, so a file node gets an empty
            // file and a directory node an empty directory.
            const int made = ::open(node.target.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (made < 0) {
                Fail(plan, kMakeNode);
            }
            ::close(made);
        }
        char source[32];
        DescriptorPath(sources[i], source);
        if (::mount(source, node.target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            Fail(plan, kBind);
        }
    }
    // The umask may trim the mode given to mkdir; the mode=1777 option sets the permissions that
    // programs see once the tmpfs covers the directory.
    if (::mkdir("/dev/shm", 01777) != 0 ||
        ::mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0) {
        Fail(plan, kMountShm);
    }
    // Opened without O_CLOEXEC on purpose of the dup2 below: if the inherited standard input was
    // closed, this open returns 0, and dup2 of 0 onto itself would not clear the flag.
    const int input = ::open("/dev/null", O_RDONLY);
    if (input < 0 || ::dup2(input, STDIN_FILENO) < 0 || ::dup2(plan.output, STDOUT_FILENO) < 0 ||
        ::dup2(plan.output, STDERR_FILENO) < 0) {
        Fail(plan, kStdio);
    }
    ::execve(plan.argv[0], plan.argv.data(), plan.envp.data());
    // execve returns only on failure. On success the status pipe closes by its close-on-exec flag,
    // which tells the parent that all steps worked.
    Fail(plan, kExec);
}

std::string Describe(const Failure& failure)
{
    return std::string(StepName(failure.step)) + ": " + std::strerror(failure.error);
}

// Separates a machine that cannot host the rig from a rig that broke. EPERM from unshare counts as
// refused, while EPERM from mounting the tmpfs on /dev is reported as an error.
bool Refused(const Failure& failure)
{
    // Namespaces or mount changes are not allowed in this process.
    return (failure.step == kUnshare || failure.step == kPrivate) &&
           (failure.error == EPERM || failure.error == EINVAL || failure.error == ENOSYS ||
            failure.error == EACCES || failure.error == ENOSPC || failure.error == EUSERS);
}

// Resetting the descriptor to -1 makes a second call on it harmless.
void CloseIfOpen(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Reaps the child and folds its end into one number: the exit status, or 128 plus the signal, so
// SIGKILL gives 137. A failed wait gives -1.
int WaitExit(pid_t child)
{
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

DeviceRig::DeviceRig(const std::vector<int>& ttyUsbNumbers)
{
    for (const int number : ttyUsbNumbers) {
        Line line;
        line.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[64];
        if (line.master < 0 || ::grantpt(line.master) != 0 || ::unlockpt(line.master) != 0 ||
            ::ptsname_r(line.master, name, sizeof name) != 0) {
            // A terminal that failed halfway is closed here and gets no entry, and m_ready makes
            // every later Run refuse to start.
            CloseIfOpen(line.master);
            m_ready = false;
            continue;
        }
        line.slavePath = name;
        // The rig keeps its own slave descriptor open. Without one, reads on the master fail with
        // EIO whenever the program has closed its end, so a simulator could not wait across a
        // reopen.
        line.slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (line.slave < 0) {
            m_ready = false;
        }
        // Stored even when the slave did not open, so that the destructor still closes the master.
        m_lines[number] = line;
    }
}

DeviceRig::~DeviceRig()
{
    for (auto& entry : m_lines) {
        CloseIfOpen(entry.second.slave);
        CloseIfOpen(entry.second.master);
    }
}

std::string DeviceRig::Unavailable()
{
    static std::once_flag once;
    static std::string reason;
    // The probe runs once in the process and later calls return the stored reason; an empty reason
    // means the rig can run.
    std::call_once(once, [] {
        if (::geteuid() != 0) {
            reason = "the device rig needs root for a private mount namespace (running as uid " +
                     std::to_string(::geteuid()) + ")";
            return;
        }
        // The probe happens in a throwaway child, so this process keeps its own namespace. Exit
        // status 1 means unshare failed, 2 that the mounts could not be made private, and a failed
        // fork counts as -1.
        const pid_t child = ::fork();
        if (child == 0) {
            if (::unshare(CLONE_NEWNS) != 0) {
                ::_exit(1);
            }
            ::_exit(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 ? 0 : 2);
        }
        const int status = child < 0 ? -1 : WaitExit(child);
        if (status != 0) {
            reason = std::string("mount namespaces are not allowed here: ") +
                     (status == 1 ? "unshare(CLONE_NEWNS) failed" : status == 2 ? "mounts cannot be made private"
                                                                                : "no child process");
        }
    });
    return reason;
}

// The descriptor stays owned by the rig, whose destructor closes it; callers must not. A number
// the rig was not built with gives -1.
int DeviceRig::Master(int number) const
{
    const auto found = m_lines.find(number);
    return found == m_lines.end() ? -1 : found->second.master;
}

RigRun DeviceRig::Run(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                      std::chrono::milliseconds limit, bool passThrough) const
{
    RigRun run;
    run.unavailable = Unavailable();
    if (!run.unavailable.empty()) {
        return run;
    }
    if (!m_ready || argv.empty()) {
        run.error = m_ready ? "no program to run" : "the pseudo-terminals could not be made";
        return run;
    }

    Plan plan;
    // Source and target are the same path here; they differ in meaning because the child opens the
    // source before the tmpfs covers /dev.
    for (const char* name : kFiles) {
        plan.nodes.push_back(Node{std::string("/dev/") + name, std::string("/dev/") + name, false});
    }
    plan.nodes.push_back(Node{"/dev/pts", "/dev/pts", true});
    for (const auto& entry : m_lines) {
        // A line with number 3 whose slave is /dev/pts/7 shows up in the child as /dev/ttyUSB3.
        // The seven fixed nodes leave room for 57 lines.
        plan.nodes.push_back(Node{entry.second.slavePath, "/dev/ttyUSB" + std::to_string(entry.first), false});
    }
    if (plan.nodes.size() > kMaxNodes) {
        run.error = "too many simulated lines";
        return run;
    }
    plan.arguments = argv;
    plan.arguments[0] = ProgramPath(argv[0]);
    plan.environment = MergedEnvironment(environment);
    // Pointers are taken only after the last change to the strings, including the path lookup
    // above.
    for (std::string& text : plan.arguments) {
        plan.argv.push_back(&text[0]);
    }
    plan.argv.push_back(nullptr);
    for (std::string& text : plan.environment) {
        plan.envp.push_back(&text[0]);
    }
    plan.envp.push_back(nullptr);

    // The parent closes both write ends right after the fork, since a read ends only when the last
    // copy is closed. Close-on-exec removes the child's originals, while its dup2 copies on
    // standard output and error survive.
    int outputPipe[2];
    int statusPipe[2];
    if (::pipe2(outputPipe, O_CLOEXEC) != 0) {
        run.error = std::string("pipe: ") + std::strerror(errno);
        return run;
    }
    if (::pipe2(statusPipe, O_CLOEXEC) != 0) {
        run.error = std::string("pipe: ") + std::strerror(errno);
        ::close(outputPipe[0]);
        ::close(outputPipe[1]);
        return run;
    }
    plan.output = outputPipe[1];
    plan.status = statusPipe[1];

    // Taken before the fork, so building the new /dev counts towards the limit.
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        RunChild(plan);
    }
    ::close(outputPipe[1]);
    ::close(statusPipe[1]);
    if (child < 0) {
        run.error = std::string("fork: ") + std::strerror(errno);
        ::close(outputPipe[0]);
        ::close(statusPipe[0]);
        return run;
    }

    // The status pipe closes at the exec; a failed step writes first.
    Failure failure{0, 0};
    ssize_t got;
    do {
        got = ::read(statusPipe[0], &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    ::close(statusPipe[0]);
    // A full record means a step failed and the child is exiting with 127, so it is reaped at
    // once. End of file with nothing read means the exec took place.
    if (got == static_cast<ssize_t>(sizeof failure)) {
        ::close(outputPipe[0]);
        WaitExit(child);
        (Refused(failure) ? run.unavailable : run.error) = Describe(failure);
        return run;
    }

    // Collects the output until the program and everything it started have
    // closed it, or the limit is over.
    const auto deadline = started + limit;
    bool killed = false;
    for (;;) {
        // A negative timeout makes poll wait without end, which serves both a limit of zero and
        // the time after the kill. With 1200 ms of a 5000 ms limit gone it is about 3800; a
        // deadline already past is clamped to 0, as a negative rest would mean waiting forever.
        int timeout = -1;
        if (limit.count() > 0 && !killed) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            timeout = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        pollfd ready{outputPipe[0], POLLIN, 0};
        const int polled = ::poll(&ready, 1, timeout);
        if (polled < 0 && errno == EINTR) {
            continue;
        }
        // The loop goes on after the kill, so output still in the pipe is collected. timedOut
        // tells this end apart from a program killed by someone else, which also gives status 137.
        if (polled == 0) {
            ::kill(child, SIGKILL);
            killed = true;
            run.timedOut = true;
            continue;
        }
        char buffer[4096];
        const ssize_t read = ::read(outputPipe[0], buffer, sizeof buffer);
        if (read < 0 && errno == EINTR) {
            continue;
        }
        if (read <= 0) {
            break;
        }
        // Passed-through text is not kept, so run.output stays empty in that mode.
        if (passThrough) {
            ssize_t ignored = ::write(STDOUT_FILENO, buffer, static_cast<size_t>(read));
            (void)ignored;
        } else {
            run.output.append(buffer, static_cast<size_t>(read));
        }
    }
    ::close(outputPipe[0]);
    run.status = WaitExit(child);
    return run;
}

}  // namespace test
}  // namespace veltranova
