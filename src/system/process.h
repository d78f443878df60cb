#pragma once
#include <cstdint>
#include <string>

namespace veltranova {
namespace system {

// A child process started with a path, arguments and a priority level.
class Process {
public:
    // Values of the state.
    enum { PROCESS_RUNNING = 0, PROCESS_EXITED = 1, PROCESS_NOT_STARTED = 2 };

    virtual ~Process() = default;
    virtual bool Create(const std::string& path, const std::string& arguments, const std::string& unused,
                        int priority) = 0;
    virtual bool Stop() = 0;
    virtual bool Wait(std::uint32_t milliseconds) = 0;
    virtual int GetState() = 0;
    virtual int GetPriority() = 0;
    virtual bool SetPriority(int priority) = 0;
    virtual int GetProcessId() = 0;
    virtual int GetExitCode() = 0;
};

}  // namespace system
}  // namespace veltranova
