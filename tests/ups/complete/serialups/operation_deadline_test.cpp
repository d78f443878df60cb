// A read that fails at its deadline ends the operation it belongs to: a
// start-up reading (which then fails: the UPS is not served, and a sound
// line serves it again), the rest of a request, a walk inside a statement.
// Each family's simulator serves the proxy over the in-process link, which
// fails a read at once, as the port's deadline would, while the simulator
// babbles; BabbleFromCommand picks the command the babble begins with.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kelo/driver/statement.h"
#include "support/boreasim.h"
#include "support/masim.h"
#include "support/modbusslave.h"
#include "support/proxyharness.h"
#include "support/scopedcommfactory.h"
#include "support/simcore.h"
#include "support/tavoprofile.h"
#include "support/v1sim.h"
#include "support/v2esim.h"
#include "support/v3sim.h"
#include "ups/complete/extrainfo.h"
#include "ups/complete/proxy.h"
#include "ups/complete/serialups/boreaups.h"
#include "ups/complete/serialups/mapups.h"
#include "ups/complete/serialups/tavoups.h"
#include "ups/complete/serialups/v1ups.h"
#include "ups/complete/serialups/v2eODMups.h"
#include "ups/complete/serialups/v2eups.h"
#include "ups/complete/serialups/v3ups.h"

namespace veltranova {
namespace test {
namespace {

using kelo::driver::Statement;
using std::chrono::seconds;
using ups::complete::ExtraInfo;
using ups::complete::PROXY_STOPPED;
using namespace ups::complete::serialups;

constexpr int GAP_MS = 50;  // the babble's pace; the in-process link fails the read at once anyway

// The family's probe on the simulator, then its start-up reading with the
// line babbling from the reading's second command on: the reading fails
// there, with no further command, and the proxy is not served. Once the
// line is sound again a new proxy is served.
// secondCommand: where the reading's second exchange begins in the
// simulator's log (after the acknowledgement of a packet link's first reply).
template <typename Ups>
void StartUpEndsAtTheDeadline(SimDevice& sim, ExtraInfo info, const char* name, int secondCommand = 2)
{
    SimComm link(sim);
    const ScopedCommFactory factory(link);
    StubDevice device;
    ASSERT_TRUE(Ups::Probe(&device, info)) << name;

    sim.ClearLog();
    sim.BabbleFromCommand(secondCommand, GAP_MS);
    auto failed = std::make_unique<Ups>(&device, info);
    failed->Start();
    EXPECT_FALSE(WaitStarted(*failed, seconds(20))) << name;
    EXPECT_EQ(PROXY_STOPPED, failed->State()) << name;
    EXPECT_EQ(static_cast<std::size_t>(secondCommand), sim.Commands().size()) << name << ": " << ::testing::PrintToString(sim.CommandTexts());
    failed->Stop();
    failed->Join();

    sim.Babble(0);
    auto served = std::make_unique<Ups>(&device, info);
    served->Start();
    EXPECT_TRUE(WaitStarted(*served, seconds(20))) << name;
    served->Stop();
    served->Join();
}

TEST(OperationDeadline, AStartUpReadingEndsAndFailsAtItsFirstDeadlineFailure)
{
    {
        V2eSim sim(V2eProfile20());
        StartUpEndsAtTheDeadline<V2eUps>(sim, ExtraInfo{}, "v2e");
    }
    {
        V2eSim sim(V2eODMProfileBasic());
        StartUpEndsAtTheDeadline<V2eODMUps>(sim, ExtraInfo{}, "v2eODM");
    }
    {
        V3Sim sim;
        StartUpEndsAtTheDeadline<V3Ups>(sim, ExtraInfo{}, "v3", 3);
    }
    {
        BoreaSim sim(BoreaProfile230());
        StartUpEndsAtTheDeadline<BoreaUps>(sim, ExtraInfo{}, "borea");
    }
    {
        V1Profile profile;
        profile.model = "KJ500";
        profile.eeprom[61] = 0x10;
        V1Sim sim(profile);
        StartUpEndsAtTheDeadline<V1Ups>(sim, ExtraInfo{}, "v1");
    }
    {
        MaSim sim(MaStandardProfile());
        StartUpEndsAtTheDeadline<MapUps>(sim, ExtraInfo{}, "ma");
    }
    {
        ModbusSlave slave;
        LoadTavoRegisters(slave);
        StartUpEndsAtTheDeadline<TavoUps>(slave, ExtraInfo{}, "tavo");
    }
}

// A served v2e proxy on the in-process link, its polls and requests on its
// own thread.
struct ServedV2e {
    explicit ServedV2e(V2eProfile profile) : sim(std::move(profile)), link(sim), factory(link) {}
    ~ServedV2e()
    {
        if (proxy) {
            proxy->Stop();
            proxy->Join();
        }
    }
    bool Start()
    {
        if (!V2eUps::Probe(&device, info)) {
            return false;
        }
        proxy = std::make_unique<V2eUps>(&device, info);
        proxy->Start();
        return WaitStarted(*proxy, seconds(20));
    }
    // The statements as one request on a line that babbles from the
    // request's first command (the one that begins with `first`) on.
    std::vector<Statement> AskBabbling(const StatementList& statements, const std::string& first)
    {
        sim.ClearLog();
        sim.BabbleFromCommand(first, GAP_MS);
        return AskAll(*proxy, statements);
    }
    // What reached the line from the request's first command on, the
    // polls' status commands left out.
    std::vector<std::string> RequestCommands(const std::string& first) const
    {
        std::vector<std::string> commands = sim.CommandTexts();
        const auto begun = std::find_if(commands.begin(), commands.end(), [&first](const std::string& command) {
            return command.compare(0, first.size(), first) == 0;
        });
        commands.erase(commands.begin(), begun);
        commands.erase(std::remove(commands.begin(), commands.end(), "D\r"), commands.end());
        return commands;
    }

    V2eSim sim;
    SimComm link;
    ScopedCommFactory factory;
    StubDevice device;
    ExtraInfo info;
    std::unique_ptr<V2eUps> proxy;
};

// Each statement alone on a babbling line: the status of its failed
// exchange, the reference for the statements a deadline failure cut off.
std::uint32_t AloneOnABabblingLine(std::uint32_t id, const std::string& command)
{
    ServedV2e served(V2eProfile20());
    EXPECT_TRUE(served.Start());
    const std::vector<Statement> answers = served.AskBabbling({{id, {}}}, command);
    EXPECT_EQ(1u, served.RequestCommands(command).size()) << id;
    return answers.front().status;
}

TEST(OperationDeadline, ARequestSendsNothingAfterItsFirstDeadlineFailure)
{
    const std::uint32_t buzzerFailed = AloneOnABabblingLine(121, "TB\r");
    const std::uint32_t cancelFailed = AloneOnABabblingLine(126, "CT\r");
    EXPECT_NE(kelo::driver::DRV_ERR_SUCCESS, buzzerFailed);
    EXPECT_NE(kelo::driver::DRV_ERR_SUCCESS, cancelFailed);

    ServedV2e served(V2eProfile20());
    ASSERT_TRUE(served.Start());
    // The buzzer test's read fails at its deadline: the cancel test is
    // never written and answers as its failed exchange would; a statement
    // the cache answers answers as usual.
    const std::vector<Statement> answers = served.AskBabbling({{121, {}}, {126, {}}, {52, {}}}, "TB\r");
    ASSERT_EQ(3u, answers.size());
    EXPECT_EQ(buzzerFailed, answers[0].status);
    EXPECT_EQ(cancelFailed, answers[1].status);
    EXPECT_EQ(kelo::driver::DRV_ERR_SUCCESS, answers[2].status);
    EXPECT_EQ(std::vector<std::string>{V2eProfile20().model}, answers[2].strings);
    EXPECT_EQ(1u, served.RequestCommands("TB\r").size()) << ::testing::PrintToString(served.sim.CommandTexts());
}

TEST(OperationDeadline, SleepThenTurnOffEndsAtTheSleepsDeadlineFailure)
{
    // The sleep's read fails at its deadline: the turn-off is never written.
    ServedV2e served(V2eProfile20());
    ASSERT_TRUE(served.Start());
    const std::vector<Statement> answers = served.AskBabbling({{127, {60, 120}}}, "Z");
    EXPECT_NE(kelo::driver::DRV_ERR_SUCCESS, answers.front().status);
    EXPECT_EQ(1u, served.RequestCommands("Z").size()) << ::testing::PrintToString(served.sim.CommandTexts());
}

}  // namespace
}  // namespace test
}  // namespace veltranova
