#pragma once
// The in-process rig of the Map UPS tests: an MA simulator behind a SimComm
// link that the comm-factory seam hands to the proxy and its probe, the
// proxy built, started and asked on its own thread, and the command log
// read back as the values each item got.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/masim.h"
#include "support/proxyharness.h"
#include "support/scopedcommfactory.h"
#include "support/simcore.h"
#include "ups/complete/extrainfo.h"
#include "ups/complete/serialups/mapups.h"

namespace veltranova {
namespace test {

// A link whose writes of some commands fail, as a broken port's do.
class FailingWritesComm : public ForwardingComm {
public:
    FailingWritesComm(rs232::Comm& target, std::set<std::string> failing)
        : ForwardingComm(target), m_failing(std::move(failing))
    {
    }
    int Write(const void* data, int length) override
    {
        const std::string text(static_cast<const char*>(data), length > 0 ? static_cast<std::size_t>(length) : 0);
        if (m_failing.count(text) != 0) {
            return -1;
        }
        return ForwardingComm::Write(data, length);
    }

private:
    std::set<std::string> m_failing;
};

class MapRig {
public:
    explicit MapRig(MaProfile profile = MaStandardProfile(), std::set<std::string> failingWrites = {})
        : sim(std::move(profile)),
          link(sim),
          m_factory([this, failingWrites](device::Device&) -> std::unique_ptr<rs232::Comm> {
              return std::make_unique<FailingWritesComm>(link, failingWrites);
          })
    {
    }
    ~MapRig() { Stop(); }

    bool Probe() { return ups::complete::serialups::MapUps::Probe(&device, info); }

    // Builds and starts the proxy; true when its start-up succeeded.
    bool Start()
    {
        ups = std::make_unique<ups::complete::serialups::MapUps>(&device, info);
        ups->SetConverseBacker(&backer);
        ups->Start();
        return WaitStarted(*ups, std::chrono::seconds(20));
    }

    kelo::driver::Statement Ask(std::uint32_t id, std::vector<std::uint32_t> params = {})
    {
        return AskAll(*ups, {{id, std::move(params)}}).front();
    }

    // Waits until the proxy has polled `count` times in all (each poll
    // with nothing pushed asks the push mode with one query).
    bool WaitForModeQueries(std::size_t count)
    {
        return sim.WaitForCommand("(104)", std::chrono::seconds(10), count);
    }

    void Stop()
    {
        if (ups) {
            ups->Stop();
            ups->Join();
            ups.reset();
        }
    }

    std::size_t LogSize() const { return sim.CommandTexts().size(); }

    // The values sent from log entry `from` on, each with the item the UPS
    // had selected ("081<2>"); the push switches of item 104 are left out.
    std::vector<std::string> ValuesSent(std::size_t from = 0) const
    {
        const std::vector<std::string> log = sim.CommandTexts();
        std::vector<std::string> values;
        std::string selected;
        for (std::size_t i = 0; i < log.size(); ++i) {
            const std::string& command = log[i];
            if (!command.empty() && command.front() == '(') {
                selected = command.substr(1, command.size() - 2);
            } else if (!command.empty() && command.front() == '<' && i >= from && selected != "104") {
                values.push_back(selected + command);
            }
        }
        return values;
    }

    std::vector<std::string> CommandsSince(std::size_t from) const
    {
        const std::vector<std::string> log = sim.CommandTexts();
        return std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(std::min(from, log.size())),
                                        log.end());
    }

    MaSim sim;
    SimComm link;
    StubDevice device;
    ups::complete::ExtraInfo info;
    RecordingBacker backer;
    std::unique_ptr<ups::complete::serialups::MapUps> ups;

private:
    ScopedCommFactory m_factory;
};

// Waits until the proxy's state is `state`; false after the limit.
inline bool WaitForState(const ups::complete::ProxyBase& proxy, int state, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (proxy.State() != state) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A profile whose push records come only with the answers to the mode
// query, so that each poll asks it once.
inline MaProfile QuietPushProfile(MaProfile profile = MaStandardProfile())
{
    profile.pushIntervalMs = 3600 * 1000;
    return profile;
}

}  // namespace test
}  // namespace veltranova
