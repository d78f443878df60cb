#pragma once
// The V3 proxy against the v3 simulator over the in-process link, in two
// forms:
//   V3DirectRig  the proxy's operations called on the test's own thread
//                (v3directrig.h);
//   V3ThreadRig  the proxy on its own thread as the proxy manager runs it:
//                the link through the comm factory, start, ready, a
//                transaction through a recording backer.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kelo/driver/statement.h"
#include "support/proxyharness.h"
#include "support/scopedcommfactory.h"
#include "support/simcore.h"
#include "support/v3directrig.h"
#include "support/v3sim.h"
#include "ups/complete/extrainfo.h"

namespace veltranova {
namespace test {

class V3ThreadRig {
public:
    explicit V3ThreadRig(V3Profile profile = V3DefaultProfile()) : sim(std::move(profile)), link(sim), factory(link) {}
    ~V3ThreadRig() { Stop(); }

    // The probe on the simulator, then the proxy built, started and awaited.
    bool ProbeAndStart()
    {
        if (!ups::complete::serialups::V3Ups::Probe(&device, info)) {
            return false;
        }
        sim.ClearLog();
        probeRequests = sim.Requests().size();
        proxy = std::make_unique<V3TestUps>(&device, info);
        proxy->SetConverseBacker(&backer);
        return proxy->Start() == 1 && WaitStarted(*proxy, std::chrono::seconds(20));
    }

    std::vector<kelo::driver::Statement> AskAll(const StatementList& statements)
    {
        std::vector<kelo::driver::Statement> answers = test::AskAll(*proxy, statements);
        proxy->SetConverseBacker(&backer);
        return answers;
    }

    // The requests of the proxy (after the probe's), as hex texts.
    std::vector<std::string> ProxyRequests() const
    {
        std::vector<std::string> all = HexRequests(sim);
        all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(probeRequests, all.size())));
        return all;
    }

    // Waits until the proxy has sent `count` requests.
    bool WaitForRequests(std::size_t count, std::chrono::milliseconds limit) const
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (ProxyRequests().size() < count) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    void Stop()
    {
        if (proxy) {
            proxy->Stop();
            proxy->Join();
            proxy.reset();
        }
    }

    V3Sim sim;
    SimComm link;
    ScopedCommFactory factory;
    StubDevice device;
    ups::complete::ExtraInfo info;
    RecordingBacker backer;
    std::unique_ptr<V3TestUps> proxy;
    std::size_t probeRequests = 0;
};

}  // namespace test
}  // namespace veltranova
