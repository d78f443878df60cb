#pragma once
// The agent's side for tests: runs a script of requests and expected answers
// through the library's JNI functions in a JVM of this build's word size,
// inside the device rig, so the library sees only the simulated lines.
//
// The script language is described in DriverTransaction.java next to this
// file. Besides its commands a script may ask for silent lines:
//   #rig ttys N    /dev/ttyUSB0 .. ttyUSB<N-1>
//   #rig tty n     /dev/ttyUSB<n>
// (AgentScriptTtys reads them; a test that serves lines makes its own rig).
#include <chrono>
#include <string>
#include <vector>

#include "support/devrig/devrig.h"

namespace veltranova {
namespace test {

// Why scripts cannot run with this build (no JVM or javac, a
// ThreadSanitizer build, no device rig here); empty when they can.
std::string AgentRigUnavailable();

// The folder of the driver's agent scripts, and the names of the scripts in
// it (file names without ".txt"), sorted.
std::string AgentScriptFolder();
std::vector<std::string> AgentScripts();

// The ttyUSB numbers a script's "#rig" lines ask for.
std::vector<int> AgentScriptTtys(const std::string& scriptPath);

// Which build of the library a script runs against: the delivered one, or
// the one that differs from it only in carrying the tests' v2eODM handshake
// values (support/v2eODM_testhandshake.h), which the v2eODM simulator speaks.
enum class AgentLibrary { DELIVERED, TEST_HANDSHAKE };

// Runs the script in the JVM against this build's libkelodriver.so (or its
// test-handshake build) inside rig, the modem-line shim preloaded.
// RigRun::status is 0 when every check passed; RigRun::output holds the
// rig's report.
RigRun RunAgentScript(const DeviceRig& rig, const std::string& scriptPath,
                      std::chrono::seconds limit = std::chrono::seconds(60),
                      AgentLibrary library = AgentLibrary::DELIVERED);

}  // namespace test
}  // namespace veltranova
