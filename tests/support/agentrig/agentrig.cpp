#include "support/agentrig/agentrig.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

// Set by the rig's build: the JVM, the compiled rig, the library under test,
// the scripts, the libraries to preload and why the rig cannot run.
#ifndef KELO_AGENT_JAVA
#error "KELO_AGENT_JAVA is set by the agent rig's build"
#endif

namespace veltranova {
namespace test {

namespace {

const char kMainClass[] = "com.veltranovasystems.kelo.agent.core.converse.DriverTransaction";

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

std::string AgentRigUnavailable()
{
    const std::string built = KELO_AGENT_UNAVAILABLE;
    if (!built.empty()) {
        return built;
    }
    if (::access(KELO_AGENT_JAVA, X_OK) != 0) {
        return std::string("no JVM at ") + KELO_AGENT_JAVA;
    }
    if (::access(KELO_AGENT_LIBRARY, R_OK) != 0) {
        return std::string("no driver library at ") + KELO_AGENT_LIBRARY;
    }
    return DeviceRig::Unavailable();
}

std::string AgentScriptFolder() { return KELO_AGENT_SCRIPTS; }

std::vector<std::string> AgentScripts()
{
    std::vector<std::string> names;
    DIR* folder = ::opendir(KELO_AGENT_SCRIPTS);
    if (folder == nullptr) {
        return names;
    }
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (EndsWith(name, ".txt") && name[0] != '.') {
            names.push_back(name.substr(0, name.size() - 4));
        }
    }
    ::closedir(folder);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<int> AgentScriptTtys(const std::string& scriptPath)
{
    std::vector<int> numbers;
    std::ifstream script(scriptPath);
    std::string line;
    while (std::getline(script, line)) {
        std::istringstream words(line);
        std::string mark, kind;
        int value = -1;
        if (!(words >> mark >> kind >> value) || mark != "#rig" || value < 0) {
            continue;
        }
        if (kind == "ttys") {
            for (int n = 0; n < value; ++n) {
                numbers.push_back(n);
            }
        } else if (kind == "tty") {
            numbers.push_back(value);
        }
    }
    return numbers;
}

RigRun RunAgentScript(const DeviceRig& rig, const std::string& scriptPath, std::chrono::seconds limit,
                      AgentLibrary library)
{
    const char* const path = library == AgentLibrary::TEST_HANDSHAKE ? KELO_AGENT_TEST_LIBRARY : KELO_AGENT_LIBRARY;
    const std::vector<std::string> command = {
        KELO_AGENT_JAVA,
        // A quick start-up and no files of the JVM's own outside the rig.
        "-Xshare:auto", "-XX:+UseSerialGC", "-XX:TieredStopAtLevel=1", "-XX:-UsePerfData", "-Xmx64m",
        "-cp", KELO_AGENT_CLASSES, kMainClass, path, scriptPath};
    const std::vector<std::string> environment = {
        std::string("LD_PRELOAD=") + KELO_AGENT_PRELOAD,
        // The JVM handles SIGSEGV itself and keeps memory AddressSanitizer
        // would call leaked; a sanitizer report still ends the run.
        "ASAN_OPTIONS=detect_leaks=0:handle_segv=0:allow_user_segv_handler=1:abort_on_error=1",
        "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1",
        "JAVA_TOOL_OPTIONS=", "_JAVA_OPTIONS=", "JDK_JAVA_OPTIONS="};
    return rig.Run(command, environment, limit);
}

}  // namespace test
}  // namespace veltranova
