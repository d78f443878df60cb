// kelo_devrun: runs a command inside the device rig.
//
//   kelo_devrun [--ttys N] [--tty n]... [--v2e n] [--v3 n] [--timeout SECONDS] [--env NAME=value]... -- command [args...]
//
// --ttys N makes /dev/ttyUSB0 .. ttyUSB<N-1>, --tty n one /dev/ttyUSB<n>;
// none of them is answered (silent lines). --v2e n makes /dev/ttyUSB<n> and
// serves it with a simulated v2e UPS (protocol 2.7) while the command runs,
// --v3 n the same with a simulated v3 UPS (the default one). The command's output goes to this
// program's output as it comes. Exit status: the command's; 77 when the rig
// cannot be made here (not root, no mount namespaces), with the reason on
// standard error; 125 on a usage or set-up error; 124 when the command was
// killed at the time limit.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/devrig/devrig.h"
#include "support/simcore.h"
#include "support/v2esim.h"
#include "support/v3sim.h"

namespace {

int Usage()
{
    std::fprintf(stderr,
                 "usage: kelo_devrun [--ttys N] [--tty n]... [--v2e n] [--v3 n] [--timeout SECONDS] [--env NAME=value]... "
                 "-- command [args...]\n");
    return 125;
}

bool Number(const char* text, int& value)
{
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || parsed < 0 || parsed > 1000000) {
        return false;
    }
    value = static_cast<int>(parsed);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<int> ttys;
    std::vector<std::pair<int, bool>> simulated;  // line, v3 (else v2e)
    std::vector<std::string> environment;
    int timeout = 0;
    int at = 1;
    for (; at < argc && std::strcmp(argv[at], "--") != 0; ++at) {
        int value = 0;
        const bool hasValue = at + 1 < argc;
        if (std::strcmp(argv[at], "--ttys") == 0 && hasValue && Number(argv[at + 1], value)) {
            for (int n = 0; n < value; ++n) {
                ttys.push_back(n);
            }
        } else if (std::strcmp(argv[at], "--tty") == 0 && hasValue && Number(argv[at + 1], value)) {
            ttys.push_back(value);
        } else if ((std::strcmp(argv[at], "--v2e") == 0 || std::strcmp(argv[at], "--v3") == 0) && hasValue &&
                   Number(argv[at + 1], value)) {
            ttys.push_back(value);
            simulated.push_back({value, std::strcmp(argv[at], "--v3") == 0});
        } else if (std::strcmp(argv[at], "--timeout") == 0 && hasValue && Number(argv[at + 1], value)) {
            timeout = value;
        } else if (std::strcmp(argv[at], "--env") == 0 && hasValue && std::strchr(argv[at + 1], '=') != nullptr) {
            environment.push_back(argv[at + 1]);
        } else {
            return Usage();
        }
        ++at;
    }
    if (at + 1 >= argc) {
        return Usage();
    }
    const std::vector<std::string> command(argv + at + 1, argv + argc);

    veltranova::test::DeviceRig rig(ttys);
    std::vector<std::unique_ptr<veltranova::test::SimDevice>> sims;
    std::vector<std::unique_ptr<veltranova::test::PtyServer>> servers;
    for (const auto& line : simulated) {
        if (line.second) {
            sims.push_back(std::make_unique<veltranova::test::V3Sim>());
        } else {
            sims.push_back(std::make_unique<veltranova::test::V2eSim>(veltranova::test::V2eProfile27()));
        }
        servers.push_back(std::make_unique<veltranova::test::PtyServer>(*sims.back(), rig.Master(line.first)));
        if (!servers.back()->Start()) {
            std::fprintf(stderr, "kelo_devrun: cannot serve /dev/ttyUSB%d\n", line.first);
            return 125;
        }
    }
    const veltranova::test::RigRun run =
        rig.Run(command, environment, std::chrono::seconds(timeout), true);
    if (!run.unavailable.empty()) {
        std::fprintf(stderr, "kelo_devrun: skipped: %s\n", run.unavailable.c_str());
        return 77;
    }
    if (!run.error.empty()) {
        std::fprintf(stderr, "kelo_devrun: %s\n", run.error.c_str());
        return 125;
    }
    if (run.timedOut) {
        std::fprintf(stderr, "kelo_devrun: killed after %d s\n", timeout);
        return 124;
    }
    return run.status;
}
