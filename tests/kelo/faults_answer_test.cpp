// A request whose answer is lost on its way still gets an answer. Every
// allocation a request to a served proxy makes fails in turn, once each:
// on the caller's thread, the channel's receive threads, the service thread
// (its handlers and its posts) and the proxy's thread. Each request returns
// within a bound with an answer for its proxy: the proxy's own, one whose
// statement failed, or "no such proxy" ("0;2"), the answer of a request the
// service could not carry; and the driver serves the next request, at once
// or after a stop and a start. Whole-driver scenarios over the fake proxy
// manager, in a child process (the service is built once per process).
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "kelo/driver/driver.h"
#include "kelo/driver/talk2driver.h"
#include "kelo/driverdoubles.h"
#include "support/boundedcall.h"
#include "support/childrun.h"
#include "support/faultinjector/faultinjector.h"

namespace veltranova {
namespace kelo {
namespace test {
namespace {

namespace faults = veltranova::test::faults;
using veltranova::test::WithinOrEnd;

// The fake answers at once: the bound only tells an answer from a hang.
constexpr std::chrono::milliseconds CALL_LIMIT(20000);

const std::string REQUEST = "0\n3 5\n";
const std::string LOST = "0;2\n";

// The answer to REQUEST, with the k-th allocation after the call began
// failing (k 0: none fails).
std::string AskFailing(long k)
{
    std::string answer;
    WithinOrEnd("a request", CALL_LIMIT, [&] {
        if (k > 0) {
            faults::Arm(faults::Kind::ALLOCATION, k);
        }
        Talk2Driver::Instance().Act(REQUEST, answer);
        faults::Disarm();
    });
    return answer;
}

// Starts a driver that serves a fresh fake proxy under id 0.
bool Serve(FakeProxyManager& fake)
{
    fake.Plan(std::make_shared<FakeProxy>(), 0);
    int created = 0;
    WithinOrEnd("a start", CALL_LIMIT, [&] { created = CreateDriver(""); });
    return created == 1;
}

void Stop()
{
    WithinOrEnd("a stop", CALL_LIMIT, [] { DestroyDriver(); });
}

const char* const CHILD = "lostanswer";
class LostAnswerChild : public ::testing::TestWithParam<int> {};

TEST_P(LostAnswerChild, EveryAllocationOfARequestFailingInTurn)
{
    FakeProxyManager& fake = InstallFakes();
    ASSERT_TRUE(Serve(fake));
    const std::string served = AskFailing(0);
    ASSERT_EQ(served.compare(0, 4, "0;0\n"), 0) << served;

    faults::Count(faults::Kind::ALLOCATION);
    WithinOrEnd("a counted request", CALL_LIMIT, [] {
        std::string answer;
        Talk2Driver::Instance().Act(REQUEST, answer);
    });
    faults::Disarm();
    const long calls = faults::Counted();
    ASSERT_GT(calls, 0);

    int lost = 0;
    int restarts = 0;
    for (long k = 1; k <= calls; ++k) {
        const std::string answer = AskFailing(k);
        EXPECT_EQ(answer.compare(0, 2, "0;"), 0) << "allocation " << k << ": " << answer;
        if (answer == LOST) {
            ++lost;
        }
        // A failure that stopped the proxy is mended by a stop and a start.
        if (AskFailing(0) != served) {
            ++restarts;
            Stop();
            ASSERT_TRUE(Serve(fake)) << "allocation " << k;
            EXPECT_EQ(AskFailing(0), served) << "allocation " << k;
        }
    }
    Stop();
    std::printf("%ld allocations of a request failed in turn: %d answers lost and answered \"%s\", %d restarts\n",
                calls, lost, "0;2", restarts);
    // The sweep reached the losses: the service's receive thread, handlers
    // and posts, and the requester's receive thread.
    EXPECT_GT(lost, 0);
}

INSTANTIATE_TEST_SUITE_P(Child, LostAnswerChild, ::testing::ValuesIn(veltranova::test::OnlyInChild<int>(CHILD, {0})));
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(LostAnswerChild);

TEST(LostAnswer, EveryRequestIsAnsweredWhateverAllocationFails)
{
    const veltranova::test::ChildRun run =
        veltranova::test::RunSelfInChild(CHILD, "Child/LostAnswerChild.*");
    std::printf("%s", run.output.c_str());
    EXPECT_TRUE(run.Passed()) << run.output;
}

}  // namespace
}  // namespace test
}  // namespace kelo
}  // namespace veltranova
