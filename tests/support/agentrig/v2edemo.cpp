// kelo_v2edemo: shows the driver serving a UPS. A simulated v2e UPS answers
// on /dev/ttyUSB0 of the device rig; the agent's Java class loads this
// build's library, starts the driver on that line, reads a few statements of
// the UPS (each printed with its name from the statement catalogue) and
// stops the driver. Exit status 0 when every call answered as expected, 77
// when the rig cannot run here.
#include <cstdio>
#include <string>

#include "kelo/driver/statementcatalogue.h"
#include "support/agentrig/agentrig.h"
#include "support/tempdir.h"
#include "support/v2esim.h"

namespace {

// The statements shown, in this order.
const unsigned int SHOWN[] = {52, 53, 54, 37, 0, 1, 2, 3, 4, 5, 8, 11, 12, 174, 183};

std::string Script()
{
    std::string script =
        "echo start(\"ttyUSB0\"): a simulated v2e UPS answers on /dev/ttyUSB0\n"
        "deadline 40000\n"
        "start ttyUSB0\n"
        "expectint 1\n"
        "echo -1/137 STMT_LIST_PROXIES\n"
        "show -1\\n137\\n\n";
    for (unsigned int id : SHOWN) {
        const char* name = veltranova::kelo::driver::StatementName(id);
        script += "echo 0/" + std::to_string(id) + " " + (name != nullptr ? name : "?") + "\n";
        script += "show 0\\n" + std::to_string(id) + "\\n\n";
        script += "match 0;0\\n" + std::to_string(id) + ";0( .*)?\\n\n";
    }
    script += "echo stop()\nstop\nexpectint 1\n";
    return script;
}

}  // namespace

int main()
{
    using namespace veltranova::test;
    const std::string unavailable = AgentRigUnavailable();
    if (!unavailable.empty()) {
        std::fprintf(stderr, "kelo_v2edemo: skipped: %s\n", unavailable.c_str());
        return 77;
    }
    DeviceRig rig({0});
    if (!rig.Ready()) {
        std::fprintf(stderr, "kelo_v2edemo: no pseudo-terminal for /dev/ttyUSB0\n");
        return 125;
    }
    V2eSim sim(V2eProfile27());
    V2ePtyServer server(sim, rig.Master(0));
    if (!server.Start()) {
        std::fprintf(stderr, "kelo_v2edemo: cannot serve /dev/ttyUSB0\n");
        return 125;
    }
    TempDir folder;
    const RigRun run = RunAgentScript(rig, folder.MakeFile("demo.txt", Script()), std::chrono::seconds(120));
    if (!run.unavailable.empty()) {
        std::fprintf(stderr, "kelo_v2edemo: skipped: %s\n", run.unavailable.c_str());
        return 77;
    }
    std::fputs(run.output.c_str(), stdout);
    if (!run.error.empty()) {
        std::fprintf(stderr, "kelo_v2edemo: %s\n", run.error.c_str());
        return 125;
    }
    return run.status == 0 && !run.timedOut ? 0 : 1;
}
