#pragma once
#include <string>

namespace veltranova {
namespace utility {

// Where diagnostic lines go.
class DebugLogger {
public:
    virtual void PrintLine(const std::string& text) = 0;

protected:
    // Loggers are not deleted through this interface.
    ~DebugLogger() = default;
};

namespace debug {

// Writes each line to standard output.
class DebugLogger : public utility::DebugLogger {
public:
    constexpr DebugLogger() = default;
    // Writes the text and a newline, then flushes standard output.
    void PrintLine(const std::string& text) override;
};

}  // namespace debug

// The program's logger: a debug::DebugLogger from the moment the library is
// loaded, never destroyed.
extern DebugLogger* Logger;

}  // namespace utility
}  // namespace veltranova
