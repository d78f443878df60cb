#pragma once
// Runs tests of the current test executable again in a child process with a
// changed environment: a preloaded shim, other libraries first on the search
// path. Process-wide state (a loaded library, a preload) needs a process of
// its own. Tests meant for the child are parameterised by OnlyInChild, so
// they exist in the child only and never show as skipped elsewhere.
#include <string>
#include <vector>

namespace veltranova {
namespace test {

struct ChildRun {
    int status = -1;     // exit status, 128 + signal when killed, -1 when not started
    std::string output;  // what the child wrote to standard output and error
    // True when the child exited 0 after running at least one test.
    bool Passed() const;
};

// Runs /proc/self/exe with --gtest_filter=filter. Each change is NAME=value
// and replaces NAME in the inherited environment; NAME= alone removes it.
// The child's marker variable KELO_CHILD is set to marker.
ChildRun RunSelfInChild(const std::string& marker, const std::string& filter,
                        const std::vector<std::string>& changes = {});

// True in a child started with this marker.
bool InChild(const char* marker);

// The parameter values of tests that run in the marker's child: the given
// values there, none in any other process.
template <typename Value>
std::vector<Value> OnlyInChild(const char* marker, std::vector<Value> values)
{
    return InChild(marker) ? values : std::vector<Value>();
}

// A changes entry that puts folders in front of LD_LIBRARY_PATH.
std::string PrependLibraryPath(const std::string& folders);

}  // namespace test
}  // namespace veltranova
