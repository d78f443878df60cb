#pragma once
// A Tavo proxy over the Modbus slave simulator through the in-process link,
// for the family-level tests. Two ways to drive it:
//   Prepare()  the start-up reading run on the test thread, no proxy thread:
//              the tests then call the proxy's operations directly
//   Start()    the proxy thread, polling and all, as its caller starts it
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kelo/driver/statement.h"
#include "support/modbusslave.h"
#include "support/scopedcommfactory.h"
#include "support/simcore.h"
#include "support/tavoprofile.h"
#include "ups/complete/extrainfo.h"
#include "ups/complete/serialups/tavoups.h"

namespace veltranova {
namespace test {

// The proxy with its thread-side operations opened to the test thread.
class TestTavo : public ups::complete::serialups::TavoUps {
public:
    using TavoUps::TavoUps;
    using TavoUps::OnHandleConverse;
    using TavoUps::OnPolling;
    using TavoUps::PollInterval;
};

class TavoRig {
public:
    // A slave with the Tavo register map on the given transports, and a
    // probe result naming the mode (0: none).
    explicit TavoRig(ModbusSlave::Transport transport = ModbusSlave::RTU_ONLY, int mode = 1);
    ~TavoRig();

    // Builds the proxy (once) without starting it.
    TestTavo& Ups();
    // The link and engine the proxy's start-up would make, then its
    // start-up reading and the configuration stamp; the result of
    // PrepareReady.
    bool Prepare();
    // Starts the proxy thread and waits for its start-up; true when running.
    bool Start(std::chrono::milliseconds limit = std::chrono::seconds(20));
    // One statement on the test thread (Prepare) or on the proxy thread
    // (Start).
    kelo::driver::Statement Ask(std::uint32_t id, std::vector<std::uint32_t> params = {});
    // The frames the slave got since the last ClearLog, as FrameHead texts.
    std::vector<std::string> Frames() const;

    ModbusSlave slave;
    SimComm link;
    StubDevice device;
    ups::complete::ExtraInfo info;

private:
    ScopedCommFactory m_factory;
    std::unique_ptr<TestTavo> m_ups;
    bool m_started = false;
};

}  // namespace test
}  // namespace veltranova
