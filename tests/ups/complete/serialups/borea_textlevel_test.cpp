// The Borea family at the text level: the whole driver over a family table
// that holds only it, in a child process (the service is built once per
// process). The library's own table never holds it.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kelo/driver/familytable.h"
#include "support/boreasim.h"
#include "support/childrun.h"
#include "support/proxyharness.h"
#include "support/pty.h"
#include "support/scopedcommfactory.h"
#include "support/simcore.h"
#include "ups/complete/serialups/boreaups.h"

namespace veltranova {
namespace test {
namespace {

using ups::complete::serialups::BoreaUps;

const char* const CHILD = "boreatextlevel";
// The type the test table gives the family; the library has none for it.
constexpr unsigned BOREA_TEST_TYPE = 40;

class BoreaTextLevelChild : public ::testing::TestWithParam<int> {};

TEST_P(BoreaTextLevelChild, ServesDropsAndServesAgain)
{
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    BoreaSim sim(BoreaProfile230());
    PtyServer server(sim, pty.Master());
    ASSERT_TRUE(server.Start());
    TextLevelDriver driver({{BOREA_TEST_TYPE, &BoreaUps::Probe, &kelo::driver::MakeProxy<BoreaUps>}}, pty.Slave());
    ASSERT_TRUE(driver.Installed());
    ASSERT_TRUE(driver.Start());
    EXPECT_TRUE(driver.AnswersEventually("0\n0\n52\n", "0;0\n0;0 230000\n52;0 VN1000B\n"));
    // The UPS falls silent: the proxy goes; answering again, it is proxy 1.
    BoreaFaults silent;
    silent.silent = true;
    sim.SetFaults(silent);
    EXPECT_TRUE(driver.AnswersEventually("0\n0\n", "0;2\n", std::chrono::seconds(30)));
    sim.SetFaults(BoreaFaults());
    EXPECT_TRUE(driver.AnswersEventually("1\n0\n", "1;0\n0;0 230000\n", std::chrono::seconds(30)));
}

INSTANTIATE_TEST_SUITE_P(Child, BoreaTextLevelChild, ::testing::ValuesIn(OnlyInChild<int>(CHILD, {0})));
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(BoreaTextLevelChild);

TEST(BoreaTextLevel, ServedByTheTextProtocolInAChild)
{
    const ChildRun run = RunSelfInChild(CHILD, "Child/BoreaTextLevelChild.*");
    EXPECT_TRUE(run.Passed()) << run.output;
}

TEST(BoreaTextLevel, TheLibraryNeitherProbesNorBuildsTheFamily)
{
    using ProbeFunction = bool (*)(device::Device*, ups::complete::ExtraInfo&);
    for (const kelo::driver::Family& family : kelo::driver::ProductionFamilies()) {
        EXPECT_LE(family.type, kelo::driver::PROXY_TYPE_V3);
        const ProbeFunction* probe = family.probe.target<ProbeFunction>();
        EXPECT_TRUE(probe == nullptr || *probe != &BoreaUps::Probe) << family.type;
        test::StubDevice device;
        // Building the family's proxy needs no traffic; it is not a Borea one.
        const auto proxy = family.create(&device, ups::complete::ExtraInfo{});
        EXPECT_EQ(dynamic_cast<BoreaUps*>(proxy.get()), nullptr) << family.type;
    }
}

}  // namespace
}  // namespace test
}  // namespace veltranova
