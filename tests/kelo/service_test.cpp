// The service as the agent sees it: request texts through Talk2Driver::Act to
// a running driver whose proxy manager is the fake of driverdoubles.h.
#include "kelo/driver/service.h"

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kelo/driver/driver.h"
#include "kelo/driver/talk2driver.h"
#include "kelo/driverdoubles.h"

namespace veltranova {
namespace kelo {
namespace test {
namespace {

struct Row {
    const char* request;
    std::string answer;
};

std::string Ask(const std::string& request) {
    std::string answer = "(none)";
    EXPECT_TRUE(Talk2Driver::Instance().Act(request, answer));
    return answer;
}

void ExpectAnswers(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        EXPECT_EQ(Ask(row.request), row.answer) << "request: " << row.request;
    }
}

class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_fake = &InstallFakes();
        DestroyDriver();
        m_fake->SetReconnecting(false);
    }
    void TearDown() override { DestroyDriver(); }

    // Starts the driver; its first finding serves proxy (none when null).
    void StartServing(std::shared_ptr<ups::complete::ProxyBase> proxy, std::uint32_t id = 0,
                      const std::string& location = std::string()) {
        m_fake->Plan(std::move(proxy), id, location);
        ASSERT_EQ(CreateDriver(""), 1);
    }

    FakeProxyManager* m_fake = nullptr;
};

TEST_F(ServiceTest, AnswersManagementAndMissingProxiesWithoutUps) {
    StartServing(nullptr);
    ExpectAnswers({
        {"-1\n137\n", "-1;0\n137;0\n"},
        {"-1\n138 4\n", "-1;0\n138 4;0 1\n"},
        {"-1\n138\n", "-1;0\n138;4\n"},
        {"-1\n328\n5\n", "-1;0\n328;0 0\n5;6\n"},
        // An unknown statement does not keep the others from being answered.
        {"-1\n5\n137\n138 0 9\n", "-1;0\n5;6\n137;0\n138 0 9;0 1\n"},
        {"7\n3\n", "7;2\n"},
        // Any other negative id matches no proxy.
        {"-2\n3\n", "-2;2\n"},
        // No readable proxy id: not carried out, still answered.
        {"no id\n137\n", "-1;2\n"},
        {"", "-1;2\n"},
    });
    m_fake->SetReconnecting(true);
    ExpectAnswers({{"-1\n328\n", "-1;0\n328;0 1\n"}});
}

TEST_F(ServiceTest, RoutesStatementsToTheServedProxy) {
    StartServing(std::make_shared<FakeProxy>(), 0, "ttyUSB3");
    const std::string fake = std::string(" 42 ") + FAKE_STRING;
    ExpectAnswers({
        {"-1\n137\n", "-1;0\n137;0 0 ttyUSB3\n"},
        {"-1\n138 0\n138 4\n", "-1;0\n138 0;0 0\n138 4;0 1\n"},
        // Carried out by the proxy, in request order, each on its own line.
        {"0\n3\n52\n3 7\n", "0;0\n3;0" + fake + "\n52;3\n3 7;0 42 7 " + FAKE_STRING + "\n"},
        {"0\n", "0;0\n"},
        {"1\n3\n", "1;2\n"},
    });
}

TEST_F(ServiceTest, AnswersAProxyThatIsNotRunningWithItsState) {
    // Its start-up reading failed; it stays registered until removed.
    StartServing(std::make_shared<FakeProxy>(false), 0, "ttyUSB3");
    ExpectAnswers({
        {"0\n3\n", "0;3\n"},
        {"-1\n137\n", "-1;0\n137;0 0 ttyUSB3\n"},
    });
}

// The proxy manager drops the served proxy while requests to it stream in:
// the service's use of a proxy it found never overlaps the proxy's deletion
// (the sanitizers would see it), and every request is answered by the
// proxy, as missing, or as stopped.
TEST_F(ServiceTest, AProxyDroppedWhileServingIsNeverUsedAfterItsDeletion) {
    StartServing(nullptr);
    const std::set<std::string> allowed = {"0;0\n3;0 42 " + std::string(FAKE_STRING) + "\n", "0;2\n", "0;3\n"};
    std::atomic<bool> done{false};
    std::atomic<int> unexpected{0};
    std::atomic<int> answered{0};
    std::thread requester([&] {
        while (!done.load()) {
            std::string answer;
            Talk2Driver::Instance().Act("0\n3\n", answer);
            if (allowed.count(answer) == 0) {
                ++unexpected;
            }
            ++answered;
        }
    });
    for (int round = 0; round < 30; ++round) {
        m_fake->ServeNow(std::make_shared<FakeProxy>(), 0, "ttyUSB3");
        const int before = answered.load();
        while (answered.load() < before + 3) {
            std::this_thread::yield();
        }
        m_fake->Forget();
    }
    done = true;
    requester.join();
    EXPECT_EQ(unexpected.load(), 0);
}

}  // namespace
}  // namespace test
}  // namespace kelo
}  // namespace veltranova
