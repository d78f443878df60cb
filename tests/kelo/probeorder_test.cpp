// The probing sequence of the driver: every family of ProductionFamilies()
// tries a silent serial line in table order on every probing pass, the v3
// family last. Each family is known by the first bytes its probe sends; a
// family in the table without a row here fails the test.
#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kelo/driver/familytable.h"
#include "support/childrun.h"
#include "support/proxyharness.h"
#include "support/pty.h"
#include "support/simcore.h"
#include "support/tempdir.h"
#include "ups/protocol/v2e_query.h"

namespace veltranova {
namespace test {
namespace {

using namespace std::chrono_literals;

// What each family's probe sends on a serial line (empty: nothing, the HID
// probe does not talk to a tty).
const std::map<unsigned, std::string>& FirstBytes()
{
    static const std::map<unsigned, std::string> rows = {
        {kelo::driver::PROXY_TYPE_V2EODM, "X19\r"},
        {kelo::driver::PROXY_TYPE_V2E, ups::protocol::v2e::IdentityRequester()()},
        {kelo::driver::PROXY_TYPE_HID, ""},
        {kelo::driver::PROXY_TYPE_V3, std::string("\x41\x08\x9D", 3)},
    };
    return rows;
}

// A line that keeps every byte written to it and answers nothing.
class SilentLine : public SimDevice {
public:
    std::size_t CommandLength(const std::string& pending) const override { return pending.size(); }
    std::string Answer(const std::string& command) override
    {
        Record(command);
        std::lock_guard<std::mutex> hold(m_lock);
        m_stream += command;
        return std::string();
    }
    bool Closed() const override { return false; }
    void Close() override {}

    std::string Stream() const
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_stream;
    }

private:
    mutable std::mutex m_lock;
    std::string m_stream;
};

// How many whole passes the stream holds: each family's bytes in table
// order, one pass after the other.
std::size_t PassesIn(const std::string& stream, const std::vector<std::string>& order)
{
    std::size_t passes = 0;
    std::size_t at = 0;
    for (;;) {
        for (const std::string& bytes : order) {
            at = stream.find(bytes, at);
            if (at == std::string::npos) {
                return passes;
            }
            at += bytes.size();
        }
        ++passes;
    }
}

const char* const CHILD = "probeorder";

class ProbeOrderChild : public ::testing::TestWithParam<int> {};

TEST_P(ProbeOrderChild, EveryPassTriesTheFamiliesInTableOrder)
{
    const kelo::driver::FamilyTable& families = kelo::driver::ProductionFamilies();
    ASSERT_FALSE(families.empty());
    EXPECT_EQ(families.back().type, kelo::driver::PROXY_TYPE_V3);
    std::vector<std::string> order;
    for (const kelo::driver::Family& family : families) {
        const auto row = FirstBytes().find(family.type);
        ASSERT_NE(row, FirstBytes().end()) << "no first bytes for proxy type " << family.type;
        if (!row->second.empty()) {
            order.push_back(row->second);
        }
    }

    Pty pty;
    ASSERT_TRUE(pty.Ok());
    SilentLine line;
    PtyServer server(line, pty.Master());
    ASSERT_TRUE(server.Start());
    TextLevelDriver driver(families, pty.Slave());
    ASSERT_TRUE(driver.Installed());
    ASSERT_TRUE(driver.Start());
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (PassesIn(line.Stream(), order) < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_GE(PassesIn(line.Stream(), order), 2u) << "bytes sent: " << line.Stream().size();
}

INSTANTIATE_TEST_SUITE_P(Child, ProbeOrderChild, ::testing::ValuesIn(OnlyInChild<int>(CHILD, {0})));
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ProbeOrderChild);

TEST(ProbeOrder, FamiliesTryASilentLineInTableOrderOnEveryPass)
{
    TempDir files;
    // The probes set the line's pins, which a bare pty refuses: the child
    // runs with the modem-line shim.
    const ChildRun run =
        RunSelfInChild(CHILD, "Child/ProbeOrderChild.*", ModemShimEnvironment(files.Path()));
    EXPECT_TRUE(run.Passed()) << run.output;
}

}  // namespace
}  // namespace test
}  // namespace veltranova
