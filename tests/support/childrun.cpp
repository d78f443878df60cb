/*
 * Starts the running test executable again with posix_spawn, a filter and a changed environment,
 * and captures both its output streams through one pipe. RunSelfInChild marks the child with
 * KELO_CHILD, which InChild reads on the other side; Passed then judges the collected status and
 * text. The pipe is drained before the child is waited for, since a child blocked on a full pipe
 * would never exit.
 */
#include "support/childrun.h"
#include "support/environment.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>


namespace veltranova {
namespace test {


bool ChildRun::Passed() const
{
    // GoogleTest's summary line: "[  PASSED  ] N test(s)."
    static const std::string summary = "[  PASSED  ] ";
    // The last summary counts, and its number must be above 0: a filter that matches nothing exits
    // 0 with "0 tests".
    const std::size_t at = output.rfind(summary);
    return status == 0 && at != std::string::npos && std::atoi(output.c_str() + at + summary.size()) > 0;
}

ChildRun RunSelfInChild(const std::string& marker, const std::string& filter, const std::vector<std::string>& changes)
{
    std::vector<std::string> all = changes;
    all.push_back("KELO_CHILD=" + marker);
    all.push_back("GTEST_OUTPUT=");  // the child must not overwrite the parent's report

    std::vector<std::string> environment = MergedEnvironment(all);
    std::vector<char*> envp;
    for (std::string& text : environment) {
        envp.push_back(&text[0]);
    }
    envp.push_back(nullptr);
    std::string program = "/proc/self/exe";
    std::string filterArgument = "--gtest_filter=" + filter;
    char* argv[] = {&program[0], &filterArgument[0], nullptr};

    ChildRun run;
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // While the parent holds this write end, the read loop below would never see end of file.
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        return run;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
        if (got > 0) {
            run.output.append(buffer, static_cast<size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    close(pipeEnds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return run;
        }
    }
    // A child killed by SIGKILL (9) gives 137.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

bool InChild(const char* marker)
{
    const char* current = std::getenv("KELO_CHILD");
    return current != nullptr && std::strcmp(current, marker) == 0;
}

std::string PrependLibraryPath(const std::string& folders)
{
    const char* old = std::getenv("LD_LIBRARY_PATH");
    std::string path = folders;
    if (old != nullptr && *old != '\0') {
        // The colon is left out when folders is empty, as the loader takes an empty entry for the
        // current directory.
        path += path.empty() ? old : std::string(":") + old;
    }
    return "LD_LIBRARY_PATH=" + path;
}

}  // namespace test
}  // namespace veltranova
