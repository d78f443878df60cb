// What the Map UPS proxy's own work costs per exchange against a UPS that
// answers at once over the in-process link: the start-up reading (the gap
// between one command and the next is the driver's work on the reply and
// the next command, plus the simulator's answer) and a push-mode poll (two
// exchanges: the drain and the mode query with its records).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "support/masim.h"
#include "support/scopedcommfactory.h"
#include "support/simcore.h"
#include "ups/complete/serialups/mapups.h"
#include "ups/protocol/map_protocol.h"

namespace veltranova {
namespace test {
namespace {

using Clock = std::chrono::steady_clock;

// The proxy driven on the test thread, without its own.
class MeasuredMapUps : public ups::complete::serialups::MapUps {
public:
    explicit MeasuredMapUps(rs232::Comm& link) : MapUps(nullptr, ups::complete::ExtraInfo())
    {
        m_comm = std::make_unique<ForwardingComm>(link);
        m_request = std::make_unique<ups::protocol::ma::Request>(m_comm.get());
    }
    ~MeasuredMapUps() override { m_request.reset(); }
    using MapUps::OnPolling;
};

double Median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

TEST(MapUpsCost, DriverWorkPerExchangeStaysUnderOneMillisecond)
{
    MaProfile profile = MaStandardProfile();
    profile.pushIntervalMs = 3600 * 1000;
    MaSim sim(profile);
    SimComm link(sim);
    link.SetBaudrate(2400);
    MeasuredMapUps ups(link);

    const auto begin = Clock::now();
    ASSERT_TRUE(ups.PrepareReady());
    const double startupMs = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    const std::vector<CommandLog::Command> log = sim.Commands();
    std::vector<double> gaps;
    for (std::size_t n = 1; n < log.size(); ++n) {
        gaps.push_back(std::chrono::duration<double, std::milli>(log[n].at - log[n - 1].at).count());
    }
    const double startupMedian = Median(gaps);
    std::printf("MA start-up: %zu exchanges in %.1f ms, driver work per exchange %.3f ms (median)\n", log.size(),
                startupMs, startupMedian);
    EXPECT_EQ(log.size(), 49u);
    EXPECT_LT(startupMedian, 1.0);

    // The first poll switches push mode on; the later ones find nothing in
    // the drain and ask the mode, whose reply brings the records.
    ASSERT_TRUE(ups.OnPolling());
    std::vector<double> perExchange;
    for (int poll = 0; poll < 200; ++poll) {
        const auto start = Clock::now();
        ASSERT_TRUE(ups.OnPolling());
        perExchange.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count() / 2);
    }
    const double pollMedian = Median(perExchange);
    std::printf("MA push-mode poll: driver work per exchange %.3f ms (median of 200 polls)\n", pollMedian);
    EXPECT_LT(pollMedian, 1.0);
    EXPECT_EQ(sim.CountOf("(104)"), 201u);
}

}  // namespace
}  // namespace test
}  // namespace veltranova
