#pragma once
// The V3 proxy against the v3 simulator over the in-process link, its
// operations called on the caller's own thread (start-up reading, polls,
// statements), the link's pacing left out, so a case takes milliseconds.
// No test framework: the benchmarks use it too (v3upsrig.h has the proxy
// on its own thread).
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kelo/driver/statement.h"
#include "support/hexbytes.h"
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

}  // namespace test
}  // namespace veltranova
