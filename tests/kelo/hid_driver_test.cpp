// The driver end to end over a simulated HID UPS: the real device manager
// scans a folder holding a hiddev node that the simulator answers, the real
// proxy manager probes it with the production families, and the requests go
// through Talk2Driver as the agent sends them. The service is built once per
// process, so the scenario runs in a child process of its own.
#include <linux/hiddev.h>

#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "device/linux/devicemanagerimp.h"
#include "device/linux/dynamic_load_usb.h"
#include "device/linux/hiddeviceimp.h"
#include "hid/linux/hidoperatorimp.h"
#include "kelo/driver/driver.h"
#include "kelo/driver/familytable.h"
#include "kelo/driver/proxymanagerimp.h"
#include "kelo/driver/service.h"
#include "kelo/driver/talk2driver.h"
#include "support/childrun.h"
#include "support/hiddevsim.h"
#include "support/hidrig.h"
#include "support/hidupsprofiles.h"
#include "support/tempdir.h"
#include "ups/complete/hidups/hidups.h"

namespace veltranova {
namespace kelo {
namespace test {
namespace {

using namespace std::chrono_literals;
namespace usage = veltranova::test::upsusage;

const char* const CHILD = "hiddriver";

std::string Ask(const std::string& request)
{
    std::string answer = "(none)";
    EXPECT_TRUE(Talk2Driver::Instance().Act(request, answer));
    return answer;
}

// Asks until the answer is the expected one; false after the limit.
bool AnswersEventually(const std::string& request, const std::string& expected,
                       std::chrono::milliseconds limit = 8000ms)
{
    return hidtest::Eventually([&] { return Ask(request) == expected; }, limit);
}

// The driver's surroundings in the child: a scan folder with one hiddev
// node, the simulator answering it, a device manager over the folder, the
// production proxy manager with short pauses between probing passes, and
// HID operators with a short polling tick.
class HidDriverScenario {
public:
    HidDriverScenario()
        : node(scan.MakeFile("hiddev0")),
          usb("libkelo-absent-1.0.so", "libkelo-absent-0.1.so"),
          devices(std::vector<std::string>{scan.Path()}, usb)
    {
        sim.Attach(node, veltranova::test::GeneralUpsProfile());
        installed = driver::Service::SetProxyManagerFactory([this](driver::ConverseBacker* backer) {
            return std::make_unique<driver::ProxyManagerImp>(backer, devices, driver::ProductionFamilies(),
                                                             BETWEEN_PASSES_MS);
        });
        driver::Driver::SetDeviceManager(&devices);
        ups::complete::hidups::HidUps::SetOperatorFactory([this](const device::Device& device) {
            hid::linux::HidOperatorEnvironment environment;
            environment.deviceManager = &devices;
            environment.information = &release;
            environment.clock = &clock;
            environment.tickMilliseconds = 50;
            environment.retryPauseMilliseconds = 10;
            const auto& hiddev = dynamic_cast<const device::linux::HidDeviceImp&>(device);
            return std::unique_ptr<hid::HidOperator>(
                std::make_unique<hid::linux::HidOperatorImp>(hiddev, environment));
        });
    }
    ~HidDriverScenario()
    {
        DestroyDriver();
        ups::complete::hidups::HidUps::SetOperatorFactory(nullptr);
    }

    static constexpr std::uint32_t BETWEEN_PASSES_MS = 100;

    veltranova::test::TempDir scan;
    const std::string node;
    veltranova::test::HiddevSim sim;
    device::linux::LoadLibUSB usb;
    device::linux::DeviceManagerImp devices;
    hidtest::FakeInformation release{7, 3, 0};  // a release with interrupt input
    hidtest::FakeClock clock;
    bool installed = false;
};

class HidDriverChild : public ::testing::TestWithParam<int> {};

TEST_P(HidDriverChild, ServesReadsSettingsSchedulesAndFindsTheUpsAgain)
{
    HidDriverScenario scenario;
    ASSERT_TRUE(scenario.installed);
    ASSERT_FALSE(scenario.node.empty());
    ASSERT_EQ(CreateDriver(""), 1);

    // Start: the UPS is the driver's first proxy.
    ASSERT_EQ(Ask("-1\n137\n").compare(0, 12, "-1;0\n137;0 0"), 0) << Ask("-1\n137\n");

    // A handful of reads.
    EXPECT_EQ(Ask("0\n0\n3\n8\n11\n326\n183\n"), "0;0\n0;0 232000\n3;0 100000\n8;0 1800\n11;0 0\n326;0 5\n183;0 0\n");
    EXPECT_EQ(Ask("0\n52\n"), "0;0\n52;0 SIM UPS 1500\n");

    // A setting, and one outside the range the UPS declares.
    EXPECT_EQ(Ask("0\n101 165\n69\n101 150\n"), "0;0\n101 165;0\n69;0 165\n101 150;4\n");
    EXPECT_EQ(scenario.sim.ReportValue(scenario.node, HID_REPORT_TYPE_FEATURE, veltranova::test::UPS_OUTPUT_REPORT,
                                       usage::LOW_VOLTAGE_TRANSFER),
              165);

    // A scheduled turn-off and its cancel.
    EXPECT_EQ(Ask("0\n128 30\n16\n"), "0;0\n128 30;0\n16;0 1\n");
    EXPECT_EQ(scenario.sim.ReportValue(scenario.node, HID_REPORT_TYPE_FEATURE, veltranova::test::UPS_OUTPUT_REPORT,
                                       usage::DELAY_BEFORE_SHUTDOWN),
              30);
    EXPECT_EQ(Ask("0\n131\n16\n"), "0;0\n131;0\n16;0 0\n");
    EXPECT_EQ(scenario.sim.ReportValue(scenario.node, HID_REPORT_TYPE_FEATURE, veltranova::test::UPS_OUTPUT_REPORT,
                                       usage::DELAY_BEFORE_SHUTDOWN),
              -1);

    // The device fails during the second of three statements: the first
    // keeps its answer, the second and the third fail, the proxy stops and
    // the driver finds the UPS again as its next proxy.
    scenario.sim.FailNext(scenario.node, HIDIOCSREPORT, 3);
    EXPECT_EQ(Ask("0\n0\n101 170\n3\n"), "0;0\n0;0 232000\n101 170;2\n3;2\n");
    EXPECT_TRUE(AnswersEventually("1\n0\n", "1;0\n0;0 232000\n"));

    // The device is removed: the proxy stops; it is found again once it is back.
    scenario.sim.Remove(scenario.node);
    EXPECT_TRUE(hidtest::Eventually([] { return Ask("1\n0\n") != "1;0\n0;0 232000\n"; }, 8000ms));
    scenario.sim.Attach(scenario.node, veltranova::test::GeneralUpsProfile());
    EXPECT_TRUE(AnswersEventually("2\n0\n11\n", "2;0\n0;0 232000\n11;0 0\n"));
    EXPECT_EQ(Ask("-1\n137\n").compare(0, 12, "-1;0\n137;0 2"), 0) << Ask("-1\n137\n");
}

INSTANTIATE_TEST_SUITE_P(Child, HidDriverChild, ::testing::ValuesIn(veltranova::test::OnlyInChild<int>(CHILD, {0})));
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(HidDriverChild);

TEST(HidDriver, ServesASimulatedHidUpsFromStartToReconnection)
{
    const veltranova::test::ChildRun run = veltranova::test::RunSelfInChild(CHILD, "Child/HidDriverChild.*");
    EXPECT_TRUE(run.Passed()) << run.output;
}

}  // namespace
}  // namespace test
}  // namespace kelo
}  // namespace veltranova
