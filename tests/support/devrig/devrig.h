#pragma once
// Runs a program with a /dev of its own, so the driver's real device
// enumeration, opening and probing run unchanged against simulated serial
// UPSes while the machine's /dev (and its real serial ports) stays untouched.
//
// The program runs in a forked child that enters a private mount namespace,
// makes every mount private, mounts a tmpfs over /dev and binds into it only
// null, zero, random, urandom, tty, ptmx, pts and a fresh shm, plus, for each
// simulated line, the slave of a pseudo-terminal as /dev/ttyUSB<n>. The
// masters stay with the caller: a simulator serves them while the program
// runs. The namespace and its mounts vanish when the program ends.
//
// Needs root and mount namespaces; Unavailable() says why not otherwise.
#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace veltranova {
namespace test {

// What a run inside the rig gave.
struct RigRun {
    int status = -1;      // exit status, 128 + signal when killed, -1 when not started
    std::string output;   // standard output and error of the program (when captured)
    bool timedOut = false;  // the program outlived the limit and was killed
    // Set when the rig could not be made here (no root, no mount
    // namespaces): the reason, for a test to skip with. Empty otherwise.
    std::string unavailable;
    // Set when making the rig failed for another reason (a mount, the exec).
    std::string error;
};

class DeviceRig {
public:
    // Simulated lines: for each number n, a pseudo-terminal whose slave the
    // program sees as /dev/ttyUSB<n>. Each line keeps its default terminal
    // settings until the program sets its own, like a real port.
    explicit DeviceRig(const std::vector<int>& ttyUsbNumbers = {});
    // Closes the pseudo-terminals.
    ~DeviceRig();
    DeviceRig(const DeviceRig&) = delete;
    DeviceRig& operator=(const DeviceRig&) = delete;

    // Why no rig can be made in this process (not root, mount namespaces
    // refused); empty when it can. Tries once in a throw-away child.
    static std::string Unavailable();

    // True when every requested pseudo-terminal was made.
    bool Ready() const { return m_ready; }
    // The simulator's side of /dev/ttyUSB<number>: read what the program
    // writes, write what it shall read. -1 for a number not simulated. The
    // rig also holds each slave open, so the master never sees a hang-up
    // while the program closes and reopens the line.
    int Master(int number) const;

    // Runs argv (argv[0] a path, or a name looked up in PATH) inside the rig
    // and waits for it, at most limit (zero: no limit) before killing it.
    // Each environment change is NAME=value and replaces NAME; "NAME=" alone
    // removes it. Standard input is /dev/null; standard output and error are
    // captured into RigRun::output, or with passThrough go to this process's
    // own output as they come.
    RigRun Run(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {},
               std::chrono::milliseconds limit = std::chrono::milliseconds(0), bool passThrough = false) const;

private:
    struct Line {
        int master = -1;
        int slave = -1;
        std::string slavePath;
    };
    std::map<int, Line> m_lines;
    bool m_ready = true;
};

}  // namespace test
}  // namespace veltranova
