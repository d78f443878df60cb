#include "utility/debuglogger.h"

#include <cstdio>

namespace veltranova {
namespace utility {

namespace debug {

void DebugLogger::PrintLine(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace debug

namespace {
// Constant-initialised and trivially destructible, so Logger is valid before
// any other static initialiser runs and stays valid until the process ends.
debug::DebugLogger theDebugLogger;
}  // namespace

DebugLogger* Logger = &theDebugLogger;

}  // namespace utility
}  // namespace veltranova
