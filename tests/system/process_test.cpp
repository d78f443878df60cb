/*
 * Runs real child processes through ProcessImp and checks argument splitting, exit reporting,
 * waiting, stopping and priorities. Create starts the child and a later Wait collects it; the
 * state changes to exited in that Wait, not when the child ends. Where a test needs to know what
 * the child saw, a script in a temporary folder writes it to a file, which is read once Wait has
 * returned.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "system/posix/processimp.h"
#include "system/system.h"
#include "systemtesthelpers.h"

namespace veltranova {
namespace system {
namespace {

using posix::ProcessImp;

// A temporary folder with shell scripts for the child processes.
class ScriptFolder {
public:
    // mkdtemp overwrites the X characters in place, so it gets a writable, null-terminated copy of
    // the pattern. If it fails, the path stays empty and File would name entries in the root
    // folder, so tests assert Ok() first.
    ScriptFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/kelo-process-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) != nullptr) {
            m_path = buffer.data();
        }
    }
    // rmdir removes only an empty folder, so the files go first. A file not registered through
    // File would keep the folder in place; a registered name that was never created does no harm.
    ~ScriptFolder() {
        for (const std::string& file : m_files) {
            unlink(file.c_str());
        }
        rmdir(m_path.c_str());
    }
    ScriptFolder(const ScriptFolder&) = delete;
    ScriptFolder& operator=(const ScriptFolder&) = delete;

    // Registers the name for removal and returns the path, but creates nothing.
    std::string File(const std::string& name) {
        m_files.push_back(m_path + "/" + name);
        return m_files.back();
    }
    // An executable script with the given body.
    std::string Script(const std::string& name, const std::string& body) {
        const std::string path = File(name);
        // The temporary stream closes at the end of this statement, so the script is complete and
        // no longer open for writing when it is run.
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        chmod(path.c_str(), 0700);
        return path;
    }
    bool Ok() const { return !m_path.empty(); }

private:
    std::string m_path;
    std::vector<std::string> m_files;
};

// A missing file gives no lines, just like an empty one.
std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

struct ArgumentRow {
    std::string text;
    std::vector<std::string> expected;
};

TEST(ProcessImp, ArgumentTextIsSplitAtRunsOfSpaces) {
    ScriptFolder folder;
    ASSERT_TRUE(folder.Ok());
    const std::string output = folder.File("arguments");
    const std::string script =
        folder.Script("record", "for a in \"$@\"; do echo \"$a\"; done > '" + output + "'");
    // Each word is followed by a space, so the text also shows that a trailing space does not
    // count as one more argument.
    const std::string many = [] {
        std::string text;
        for (int word = 0; word < ProcessImp::MAX_ARGUMENTS; ++word) text += "w ";
        return text;
    }();
    // The last two rows sit exactly on the limits for text length and argument count; the next
    // test goes one past each.
    const std::vector<ArgumentRow> rows = {
        {"-a  -b", {"-a", "-b"}},
        {"", {}},
        {"   ", {}},
        {"  lead  trail  ", {"lead", "trail"}},
        {std::string(ProcessImp::MAX_ARGUMENT_TEXT, 'x'), {std::string(ProcessImp::MAX_ARGUMENT_TEXT, 'x')}},
        {many, std::vector<std::string>(ProcessImp::MAX_ARGUMENTS, "w")},
    };
    for (const ArgumentRow& row : rows) {
        SCOPED_TRACE(row.text.substr(0, 20));
        // Clears the previous row's result, so a child that writes nothing cannot pass with old
        // lines.
        unlink(output.c_str());
        ProcessImp process;
        ASSERT_TRUE(process.Create(script, row.text, "ignored", 0));
        ASSERT_TRUE(process.Wait(WAIT_INFINITE));
        EXPECT_EQ(process.GetExitCode(), 0);
        EXPECT_EQ(Lines(output), row.expected);
    }
}

TEST(ProcessImp, RefusesTooLongArgumentTextAndTooManyArguments) {
    std::string tooMany;
    // The <= makes one word more than the limit.
    for (int word = 0; word <= ProcessImp::MAX_ARGUMENTS; ++word) tooMany += "w ";
    const std::string rows[] = {std::string(ProcessImp::MAX_ARGUMENT_TEXT + 1, 'x'), tooMany};
    for (const std::string& text : rows) {
        SCOPED_TRACE(text.size());
        ProcessImp process;
        EXPECT_FALSE(process.Create("/bin/true", text, "", 0));
        EXPECT_EQ(process.GetState(), Process::PROCESS_NOT_STARTED);
        EXPECT_EQ(process.GetProcessId(), -1);
        // After a refused Create there is no child, so even an endless wait returns false at once.
        EXPECT_FALSE(process.Wait(WAIT_INFINITE));
    }
}

struct ExitRow {
    std::string body;  // empty: a program that does not exist
    int exitCode;
};

TEST(ProcessImp, WaitReportsANormalExitWithItsStatus) {
    ScriptFolder folder;
    ASSERT_TRUE(folder.Ok());
    // A missing program does not make Create fail: the object goes through the running state as
    // usual, and the failure shows only as exit code 255.
    const ExitRow rows[] = {{"exit 3", 3}, {"exit 0", 0}, {"", 255}};
    int index = 0;
    for (const ExitRow& row : rows) {
        SCOPED_TRACE(row.exitCode);
        const std::string path = row.body.empty() ? folder.File("missing")
                                                  : folder.Script("exit" + std::to_string(index++), row.body);
        auto process = System::Instance().CreateProcess();
        EXPECT_EQ(process->GetState(), Process::PROCESS_NOT_STARTED);
        ASSERT_TRUE(process->Create(path, "", "", 0));
        EXPECT_EQ(process->GetState(), Process::PROCESS_RUNNING);
        EXPECT_GT(process->GetProcessId(), 0);
        EXPECT_TRUE(process->Wait(WAIT_INFINITE));
        EXPECT_EQ(process->GetState(), Process::PROCESS_EXITED);
        EXPECT_EQ(process->GetExitCode(), row.exitCode);
        EXPECT_TRUE(process->Wait(0));  // stays ended
    }
}

TEST(ProcessImp, TimedWaitDoesNotCheckAndZeroChecksWithoutBlocking) {
    ProcessImp process;
    ASSERT_TRUE(process.Create("/bin/true", "", "", 0));
    // Until the child has certainly ended, without collecting it.
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(process.GetProcessId()), &info, WEXITED | WNOWAIT), 0);

    // The child has already ended, yet a wait with a time limit returns false and leaves the state
    // at running. Only the wait of 0 below collects it, which works because WNOWAIT left it to be
    // collected.
    EXPECT_FALSE(process.Wait(500));
    EXPECT_EQ(process.GetState(), Process::PROCESS_RUNNING);
    EXPECT_TRUE(process.Wait(0));
    EXPECT_EQ(process.GetState(), Process::PROCESS_EXITED);
}

TEST(ProcessImp, StoppedChildEndsByASignalAndKeepsItsState) {
    ProcessImp process;
    ASSERT_TRUE(process.Create("/bin/sleep", "30", "", 0));
    const testing::Stopwatch watch;
    EXPECT_FALSE(process.Wait(0));  // still running
    EXPECT_TRUE(process.Stop());
    // The endless wait does collect the child, but returns false because a signal ended it. State
    // and exit code stay as they were, so they cannot tell a stopped child from a running one.
    EXPECT_FALSE(process.Wait(WAIT_INFINITE));
    // Well below the 30 seconds of the sleep, so the signal ended the child and not its own exit.
    EXPECT_LT(watch.Milliseconds(), 10000);
    EXPECT_EQ(process.GetState(), Process::PROCESS_RUNNING);
    EXPECT_EQ(process.GetExitCode(), 0);
    // Collected: its process id may already name another process.
    EXPECT_FALSE(process.Stop());
    EXPECT_FALSE(process.Wait(WAIT_INFINITE));
}

// Used in both directions: in the first table niceness is the input and level the result, in the
// second level is the input and niceness the amount to add.
struct NicenessRow {
    int niceness;
    int level;
};

TEST(ProcessImp, PriorityLevelsOfNicenessFollowTheTable) {
    // The rows test the ends of the bands: 16 to 19 is level 1, 11 to 15 level 2, -1 to -9 level
    // 3, -10 to -14 level 4, -15 to -19 level 5. The lowest niceness, -20, reports 0.
    const NicenessRow rows[] = {
        {19, 1}, {16, 1}, {15, 2}, {11, 2}, {10, 0}, {0, 0}, {-20, 0}, {-1, 3},
        {-9, 3}, {-10, 4}, {-14, 4}, {-15, 5}, {-19, 5},
    };
    for (const NicenessRow& row : rows) {
        SCOPED_TRACE(row.niceness);
        EXPECT_EQ(ProcessImp::PriorityOfNiceness(row.niceness), row.level);
    }
    // Not the inverse of the first table: level 2 adds 10, which from niceness 0 gives 10, and
    // that reports level 0. Levels outside 0 to 5 change nothing.
    const NicenessRow changes[] = {{20, 1}, {10, 2}, {0, 0}, {-10, 3}, {-15, 4}, {-20, 5}, {0, 6}, {0, -1}};
    for (const NicenessRow& row : changes) {
        SCOPED_TRACE(row.level);
        EXPECT_EQ(ProcessImp::NicenessChangeOf(row.level), row.niceness);
    }
}

int Niceness() {
    errno = 0;
    return getpriority(PRIO_PROCESS, 0);
}

TEST(ProcessImp, SetPriorityChangesNicenessUnlessTheLevelIsReported) {
    // Niceness belongs to a thread on Linux: a thread of its own keeps the
    // rest of the tests at their priority.
    std::thread worker([] {
        // Lowering niceness may need rights the test lacks, so a failed call matters only if the
        // thread is not at 0 already. The skip leaves just this lambda, and the join still runs.
        if (setpriority(PRIO_PROCESS, 0, 0) != 0 && Niceness() != 0) {
            GTEST_SKIP() << "the test must start at niceness 0";
        }
        // The steps build on each other, each starting from the niceness the one before left. They
        // only ever raise it, which needs no special rights.
        ProcessImp process;
        EXPECT_EQ(process.GetPriority(), 0);
        EXPECT_TRUE(process.SetPriority(0));  // reported already
        EXPECT_EQ(Niceness(), 0);
        EXPECT_TRUE(process.SetPriority(2));  // +10
        EXPECT_EQ(Niceness(), 10);
        EXPECT_TRUE(process.SetPriority(0));  // 10 reports level 0: no change
        EXPECT_EQ(Niceness(), 10);
        EXPECT_TRUE(process.SetPriority(1));  // +20, up to the highest niceness
        EXPECT_EQ(Niceness(), 19);
        EXPECT_EQ(process.GetPriority(), 1);
    });
    worker.join();
}

TEST(ProcessImp, ChildRunsWithTheLowBitsOfThePriority) {
    ScriptFolder folder;
    ASSERT_TRUE(folder.Ok());
    const std::string output = folder.File("niceness");
    const std::string script = folder.Script("nice", "/usr/bin/nice > '" + output + "'");
    // The child starts from the niceness it inherits, so the expected value is worked out from the
    // parent's.
    const int parent = Niceness();
    ProcessImp process;
    // The 8 must be ignored, which leaves level 2.
    ASSERT_TRUE(process.Create(script, "", "", 8 + 2));  // level 2
    ASSERT_TRUE(process.Wait(WAIT_INFINITE));
    // A parent that already reports level 2 passes its niceness on unchanged, so 12 stays 12.
    // Otherwise 10 is added up to the cap: 0 gives 10, and 17 gives 19.
    const int expected = ProcessImp::PriorityOfNiceness(parent) == 2 ? parent : std::min(19, parent + 10);
    EXPECT_EQ(Lines(output), std::vector<std::string>{std::to_string(expected)});
}

}  // namespace
}  // namespace system
}  // namespace veltranova
