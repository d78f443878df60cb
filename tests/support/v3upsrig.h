#pragma once
// The V3 proxy against the v3 simulator over the in-process link, in two
// forms:
//   V3DirectRig  the proxy's operations called on the test's own thread
//                (start-up reading, polls, statements), the link's pacing
//                left out, so a case takes milliseconds;
//   V3ThreadRig  the proxy on its own thread as the proxy manager runs it:
//                the link through the comm factory, start, ready, a
//                transaction through a recording backer.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kelo/driver/statement.h"
#include "support/hexbytes.h"
#include "support/proxyharness.h"
#include "support/scopedcommfactory.h"
#include "support/simcore.h"
#include "support/v3sim.h"
#include "ups/complete/extrainfo.h"
#include "ups/complete/serialups/v3ups.h"

namespace veltranova {
namespace test {

// The proxy with its protected operations in reach.
struct V3TestUps : ups::complete::serialups::V3Ups {
    using V3Ups::OnHandleConverse;
    using V3Ups::OnInit;
    using V3Ups::OnPolling;
    using V3Ups::V3Ups;
};

// Every request the simulator took whole, one hex text each ("C0 01").
inline std::vector<std::string> HexRequests(const V3Sim& sim)
{
    return HexText(sim.Requests());
}

// Every burst the host wrote (packets and handshake bytes), one hex text each.
inline std::vector<std::string> HexWritten(const V3Sim& sim)
{
    return HexText(sim.CommandTexts());
}

// What the probe of a UPS of the profile leaves: the check method, and the
// model, firmware and serial texts the default profile lists.
inline ups::complete::ExtraInfo ProbedInfo(int checksumMethod = 0)
{
    ups::complete::ExtraInfo info;
    info.mask = ups::complete::EXTRA_CHECKSUM | ups::complete::EXTRA_PORT_NAME | ups::complete::EXTRA_WRITE_EXPIRE |
                ups::complete::EXTRA_MODEL | ups::complete::EXTRA_FIRMWARE_TEXT | ups::complete::EXTRA_SERIAL;
    info.checksumMethod = checksumMethod;
    info.portName = "stub0";
    info.model = "SIM1500";
    info.firmwareText = "02.05.01";
    info.serial = "SN123456";
    return info;
}

class V3DirectRig {
public:
    explicit V3DirectRig(V3Profile profile = V3DefaultProfile(), const ups::complete::ExtraInfo& info = ProbedInfo())
        : sim(std::move(profile)), link(sim), ups(nullptr, info)
    {
        ups.m_comm = std::make_unique<ForwardingComm>(link);
        ups.m_request.SetTimeSource({}, [](std::uint32_t) {});
    }

    bool Prepare() { return ups.PrepareReady(); }

    kelo::driver::Statement Ask(std::uint32_t id, std::vector<std::uint32_t> params = {})
    {
        kelo::driver::Statement statement;
        statement.id = id;
        statement.params = std::move(params);
        ups.OnHandleConverse(&statement);
        return statement;
    }

    // One poll with the notice reply given, the notice cleared after it.
    bool PollWithNotice(const std::string& items)
    {
        sim.SetPayload(0x09, items);
        const bool polled = ups.FetchStatus();
        sim.SetPayload(0x09, std::string(1, '\0'));
        return polled;
    }

    V3Sim sim;
    SimComm link;
    V3TestUps ups;
};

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
