#pragma once
// A simulated UPS served on a pty's master, and the whole driver at the text
// level over the production families with that pty's slave as its one
// device (run it in a child: the service is built once per process).
#include <utility>

#include "kelo/driver/familytable.h"
#include "support/proxyharness.h"
#include "support/pty.h"
#include "support/v2esim.h"

namespace veltranova {
namespace test {

template <class Sim>
struct Line {
    template <class... Args>
    explicit Line(Args&&... args) : sim(std::forward<Args>(args)...), server(sim, pty.Master())
    {
    }
    bool Ready() { return pty.Ok() && server.Start(); }
    Pty pty;
    Sim sim;
    PtyServer server;
};

// A v2e UPS (protocol 2.0) on a pty, and the driver over it.
struct V2eLine {
    V2eLine() : driver(kelo::driver::ProductionFamilies(), line.pty.Slave()) {}
    bool Ready() { return line.Ready() && driver.Installed(); }
    Line<V2eSim> line{V2eProfile20()};
    TextLevelDriver driver;
};

}  // namespace test
}  // namespace veltranova
