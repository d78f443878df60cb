// Opening and closing the maker's bridges through both libusb APIs, run
// against the libusb doubles in a child process.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "device/device.h"
#include "device/linux/dynamic_load_usb.h"
#include "device/linux/enumerateh2c.h"
#include "device/linux/h2cdeviceimp.h"
#include "support/libusb/libusb_rig.h"

namespace veltranova {
namespace device {
namespace linux {
namespace {

using test::Bridge;
using test::BULK;
using test::Config;
using test::Interface;
using test::INTERRUPT;
using test::LibusbDouble;
using test::Setting;
using test::UsbDevice;

constexpr std::uint16_t MAKER = KELO_USB_VENDOR_ID;
// No file bears this name, so loading the newer generation fails and the table falls back to the
// older file, or to nothing when both absent names are given.
const char* const ABSENT_NEWER = "libkelo-absent-1.0.so.0";
const char* const ABSENT_OLDER = "libkelo-absent-0.1.so.4";

// Runs in the parent process and only reports: the suites that open bridges against the doubles
// are instantiated in the child alone.
TEST(H2cDeviceVariant, ChildTestsPass)
{
    // The trailing asterisk makes the filter match both H2cBridgeFull and H2cBridgeFullClose; a
    // new child suite must start with the same prefix or be added here.
    const test::ChildRun run = test::RunInLibraryVariant("full", "H2cBridgeFull*");
    EXPECT_TRUE(run.Passed()) << run.output;
}

// No library is loaded: any call through the table would crash.
TEST(H2cDevice, ClosedBridgeAnswersFromItsRecord)
{
    LoadLibUSB usb(ABSENT_NEWER, ABSENT_OLDER);
    // The literal name is never turned into a device, because Open is not called here.
    H2cDeviceImp bridge(DEVICE_TYPE_H2C_EX2, "0x10", "0x10", "2-1", 64, 32, usb);
    EXPECT_EQ(DEVICE_TYPE_H2C_EX2, bridge.Type());
    EXPECT_EQ("0x10", bridge.Name());
    EXPECT_EQ("2-1", bridge.ConnectLocation());
    EXPECT_EQ(64u, bridge.EndInMaxPacketSize());
    EXPECT_EQ(32u, bridge.EndOutMaxPacketSize());
    EXPECT_FALSE(bridge.IsOpen());
    // -1 stands for no interface; 0 cannot, as it is a valid interface number.
    EXPECT_EQ(-1, bridge.InterfaceNumber());
    EXPECT_FALSE(bridge.detach_hid_driver());
    // Close must accept a bridge that was never opened and leave it valid; only SetInvalid clears
    // that state.
    bridge.Close();
    EXPECT_FALSE(bridge.IsOpen());
    EXPECT_TRUE(bridge.IsValid());
    bridge.SetInvalid();
    EXPECT_FALSE(bridge.IsValid());
    EXPECT_TRUE(bridge.IsProtocolCompatiable(PROTOCOL_CLASS_SERIAL));
}

// The table is never initialised, so Open must refuse these names before it makes a library call.
// They cover an empty text, a text without the prefix and a prefix without digits.
TEST(H2cDevice, NameThatIsNoObjectDoesNotOpen)
{
    LoadLibUSB usb(ABSENT_NEWER, ABSENT_OLDER);
    for (const char* name : {"", "bridge", "0x"}) {
        H2cDeviceImp bridge(DEVICE_TYPE_H2C, name, name, "USB", 64, 32, usb);
        EXPECT_FALSE(bridge.Open(3, false)) << name;
    }
}

// ---------------------------------------------------------------------------
// Child: complete doubles; each case through either API.

enum class Api { Newer, Older };

// The library calls that opening and closing make, written once for both APIs.
enum Action { OPEN, DETACH, CONFIG, CLAIM, ALT, RELEASE, RESET, CLOSE };

// One expected library call, free of API names. Trailing members may be left out, so {RESET} has
// no arguments and {CLAIM, 0} has one.
struct Step {
    Action action;
    // -1 means that the call takes no such argument and RecordOf writes none.
    int first = -1;   // interface, configuration value
    int second = -1;  // alternate setting of ALT
};

// The enum value is the index into both arrays, so their order must follow Action exactly. A new
// action needs an entry at the same position in each.
const char* FunctionOf(Api api, Action action)
{
    static const char* const newer[] = {"libusb_open",
                                        "libusb_detach_kernel_driver",
                                        "libusb_set_configuration",
                                        "libusb_claim_interface",
                                        "libusb_set_interface_alt_setting",
                                        "libusb_release_interface",
                                        "libusb_reset_device",
                                        "libusb_close"};
    static const char* const older[] = {"usb_open",           "usb_detach_kernel_driver_np", "usb_set_configuration",
                                        "usb_claim_interface", "usb_set_altinterface",       "usb_release_interface",
                                        "usb_reset",          "usb_close"};
    return (api == Api::Newer ? newer : older)[action];
}

// Builds the text the double is expected to log. {ALT, 0, 1} becomes
// libusb_set_interface_alt_setting(d0,0,1) for the newer API and usb_set_altinterface(d0,1) for
// the older; {OPEN} gives just the function and (d0). Since d0 is fixed, a test can add only one
// device after the double is reset.
std::string RecordOf(Api api, const Step& step)
{
    std::string record = std::string(FunctionOf(api, step.action)) + "(d0";
    if (step.action == ALT) {
        // The older API selects the setting of the claimed interface.
        if (api == Api::Newer) {
            record += "," + std::to_string(step.first);
        }
        record += "," + std::to_string(step.second);
    } else if (step.first >= 0) {
        // The test is for >= 0 because interface 0 must be written out.
        record += "," + std::to_string(step.first);
    }
    return record + ")";
}

// The calls of the double that open, set up and close a device, in order.
std::vector<std::string> Actions(Api api, const LibusbDouble& library)
{
    std::vector<std::string> actions;
    for (const std::string& call : library.Calls()) {
        // Tries every action, so an Action added outside the range OPEN to CLOSE would be missed.
        // Calls that match none, such as descriptor reads, are dropped.
        for (int action = OPEN; action <= CLOSE; ++action) {
            const std::string function = FunctionOf(api, static_cast<Action>(action));
            // Comparing the opening bracket too keeps a longer function name that merely starts
            // with this one from matching.
            if (call.compare(0, function.size() + 1, function + "(") == 0) {
                actions.push_back(call);
            }
        }
    }
    return actions;
}

struct OpenCase {
    const char* name;
    kelofake_device device;
    // Each pair is an action and the value its function returns, 0 being success. Calls without a
    // queued result succeed.
    std::vector<std::pair<Action, int>> results;  // queued in order
    bool opens;
    // Both endpoints are -1 when nothing suitable was recorded. They keep their values when a
    // later step of Open fails.
    int endpointIn;
    int endpointOut;
    // -1 if no setting was suitable or the failed Open closed the bridge again; the chosen
    // interface if Open succeeded or the device itself refused to open.
    int interfaceAfterOpen;
    std::vector<Step> calls;  // of Open
};

// The calls of an Open in which every step succeeds: three driver detaches, then configuration,
// claim and setting, in that order.
std::vector<Step> Opening(int config, int interface, int alt)
{
    return {{OPEN},           {DETACH, interface}, {DETACH, interface},    {DETACH, interface},
            {CONFIG, config}, {CLAIM, interface},  {ALT, interface, alt}};
}

std::vector<Step> Plus(std::vector<Step> steps, const std::vector<Step>& more)
{
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

// A bridge with one configuration, one interface and one setting, so the endpoints alone decide
// whether it opens.
kelofake_device Single(std::initializer_list<kelofake_endpoint> endpoints)
{
    return UsbDevice(MAKER, 0x0601, 0x0200, 1, 1, 2, {Config({Interface({Setting(endpoints)})})});
}

std::vector<OpenCase> OpenCases()
{
    const kelofake_device standard = Bridge(0x0601, 0x0200, 1, 1, 2);
    const std::vector<Step> standardOpen = Opening(1, 0, 0);
    // A failure after the device was opened ends with these calls as well, whichever step failed.
    const std::vector<Step> closing = {{RELEASE, 0}, {RESET}, {CLOSE}};
    // A setting is taken if it has exactly two endpoints, at least one of them interrupt. In the
    // first case setting 0 of interface 0 has three endpoints and setting 1 has two bulk ones, so
    // interface 1 with 0x86 and 0x07 is chosen, giving Opening(1, 1, 0). A failed detach ends the
    // detaching but not the opening; a failed configuration, claim or setting ends both and closes
    // the device.
    return {
        {"FirstSettingWithTwoEndpointsAndAnInterruptOne",
         UsbDevice(MAKER, 0x0601, 0x0200, 1, 1, 2,
                   {Config({Interface({Setting({{0x81, INTERRUPT, 64}, {0x02, INTERRUPT, 64}, {0x83, BULK, 64}}),
                                       Setting({{0x84, BULK, 64}, {0x05, BULK, 64}})}),
                            Interface({Setting({{0x86, INTERRUPT, 8}, {0x07, INTERRUPT, 8}})})})}),
         {}, true, 0x86, 0x07, 1, Opening(1, 1, 0)},
        {"LaterConfigurationAndSetting",
         UsbDevice(MAKER, 0x0005, 0x0100, 1, 1, 2,
                   {Config({Interface({Setting({{0x81, BULK, 64}, {0x02, BULK, 64}})})}),
                    Config({Interface({Setting({{0x81, INTERRUPT, 64}}),
                                       Setting({{0x82, INTERRUPT, 64}, {0x03, INTERRUPT, 64}})})})}),
         {}, true, 0x82, 0x03, 0, Opening(2, 0, 1)},
        {"ThreeEndpointsCannotOpen",
         Single({{0x81, INTERRUPT, 64}, {0x02, INTERRUPT, 64}, {0x83, INTERRUPT, 64}}), {}, false, -1, -1, -1, {}},
        {"TwoBulkEndpointsCannotOpen", Single({{0x81, BULK, 64}, {0x02, BULK, 64}}), {}, false, -1, -1, -1, {}},
        {"InterruptInBulkOutRecordsOnlyIn", Single({{0x81, INTERRUPT, 64}, {0x02, BULK, 64}}), {}, true, 0x81, -1, 0,
         standardOpen},
        {"DetachStopsAtTheFirstFailure", standard, {{DETACH, 0}, {DETACH, -5}}, true, 0x81, 0x02, 0,
         {{OPEN}, {DETACH, 0}, {DETACH, 0}, {CONFIG, 1}, {CLAIM, 0}, {ALT, 0, 0}}},
        {"FirstDetachFails", standard, {{DETACH, -5}}, true, 0x81, 0x02, 0,
         {{OPEN}, {DETACH, 0}, {CONFIG, 1}, {CLAIM, 0}, {ALT, 0, 0}}},
        {"ConfigurationFailsAndCloses", standard, {{CONFIG, -1}}, false, 0x81, 0x02, -1,
         Plus({{OPEN}, {DETACH, 0}, {DETACH, 0}, {DETACH, 0}, {CONFIG, 1}}, {{RELEASE, 0}, {RESET}, {CLOSE}})},
        {"ClaimFailsAndCloses", standard, {{CLAIM, -6}}, false, 0x81, 0x02, -1,
         Plus({{OPEN}, {DETACH, 0}, {DETACH, 0}, {DETACH, 0}, {CONFIG, 1}, {CLAIM, 0}}, closing)},
        {"AltSettingFailsAndCloses", standard, {{ALT, -1}}, false, 0x81, 0x02, -1, Plus(standardOpen, closing)},
        {"DeviceDoesNotOpen", standard, {{OPEN, -3}}, false, 0x81, 0x02, 0, {{OPEN}}},
    };
}

// A table of the API under test, initialised, and its double, emptied.
class BridgeFixture {
protected:
    // Returns void because the ASSERT macros need it. Called from SetUp, a fatal failure here also
    // keeps gtest from running the test body.
    void Prepare(Api api)
    {
        m_api = api;
        // For the older API the newer file name is an absent one, which forces the fallback;
        // otherwise the newer library would be preferred.
        m_usb = std::make_unique<LoadLibUSB>(api == Api::Newer ? "libusb-1.0.so.0" : ABSENT_NEWER);
        ASSERT_TRUE(m_usb->init_usb_library());
        ASSERT_EQ(api == Api::Newer, m_usb->check_libusb10_initiated());
        m_double = LibusbDouble::Find(api == Api::Newer ? "libusb-1.0.so.0" : "libusb-0.1.so.4");
        ASSERT_TRUE(m_double.Loaded());
        // Comes after init_usb_library, so that calls made while loading are not in the log the
        // tests compare.
        m_double.Reset();
    }

    std::unique_ptr<H2cDeviceImp> MakeBridge(const kelofake_device& device)
    {
        const int index = m_double.AddDevice(device);
        // Open finds its device through the name, so this must be the address of the double's own
        // object in text form.
        const std::string name = DeviceObjectName(m_double.DeviceObject(index));
        return std::make_unique<H2cDeviceImp>(DEVICE_TYPE_H2C_EX2, name, name, "1-1", 64, 32, *m_usb);
    }

    std::vector<std::string> Records(const std::vector<Step>& steps) const
    {
        std::vector<std::string> records;
        for (const Step& step : steps) {
            records.push_back(RecordOf(m_api, step));
        }
        return records;
    }

    // At most one of the two handles may be set: the one of the API in use while open, and neither
    // once closed.
    void ExpectHandles(const H2cDeviceImp& bridge, bool open) const
    {
        EXPECT_EQ(open, bridge.IsOpen());
        EXPECT_EQ(open && m_api == Api::Newer, bridge.getDeviceHandleLibusb10() != nullptr);
        EXPECT_EQ(open && m_api == Api::Older, bridge.getDeviceHandleLibusb01() != nullptr);
    }

    Api m_api = Api::Newer;
    std::unique_ptr<LoadLibUSB> m_usb;
    LibusbDouble m_double;
};

// gtest finds these PrintTo overloads by argument type, so they must stay in the namespace of Api
// and OpenCase.
void PrintTo(Api api, std::ostream* out)
{
    *out << (api == Api::Newer ? "libusb-1.0" : "libusb-0.1");
}

void PrintTo(const OpenCase& c, std::ostream* out)
{
    *out << c.name;
}

using OpenParam = std::tuple<Api, OpenCase>;

// The shared helpers sit in a base without a parameter type, since this suite is parameterised by
// a tuple and the next by Api alone.
class H2cBridgeFull : public BridgeFixture, public ::testing::TestWithParam<OpenParam> {
protected:
    void SetUp() override
    {
        Prepare(std::get<0>(GetParam()));
    }
};

class H2cBridgeFullClose : public BridgeFixture, public ::testing::TestWithParam<Api> {
protected:
    void SetUp() override
    {
        Prepare(GetParam());
    }
};

TEST_P(H2cBridgeFull, OpensAndClosesAsTheDeviceAllows)
{
    const OpenCase& c = std::get<1>(GetParam());
    const std::unique_ptr<H2cDeviceImp> bridge = MakeBridge(c.device);
    // Queued before Open, in table order: {DETACH, 0}, {DETACH, -5} makes the first detach succeed
    // and the second fail.
    for (const auto& result : c.results) {
        m_double.QueueResult(FunctionOf(m_api, result.first), result.second);
    }

    EXPECT_EQ(c.opens, bridge->Open(3, false));
    EXPECT_EQ(Records(c.calls), Actions(m_api, m_double));
    ExpectHandles(*bridge, c.opens);
    EXPECT_EQ(c.endpointIn, bridge->EndpointIn());
    EXPECT_EQ(c.endpointOut, bridge->EndpointOut());
    EXPECT_EQ(c.interfaceAfterOpen, bridge->InterfaceNumber());
    // Only the newer API hands out descriptors that must be freed. All configurations here are
    // readable, so the counts must be equal.
    if (m_api == Api::Newer) {
        EXPECT_EQ(m_double.Count("libusb_get_config_descriptor"), m_double.Count("libusb_free_config_descriptor"));
    }

    // Closing an open bridge releases, resets and closes it; closing one that
    // did not open only forgets the interface.
    std::vector<Step> expected = c.calls;
    // If Open failed, expected stays as it was: Close must then add no library call, either
    // because Open already closed the device or because it never opened.
    if (c.opens) {
        expected = Plus(expected, {{RELEASE, c.interfaceAfterOpen}, {RESET}, {CLOSE}});
    }
    bridge->Close();
    EXPECT_EQ(Records(expected), Actions(m_api, m_double));
    ExpectHandles(*bridge, false);
    EXPECT_EQ(-1, bridge->InterfaceNumber());
}

TEST_P(H2cBridgeFullClose, DeletingAnOpenBridgeClosesIt)
{
    std::unique_ptr<H2cDeviceImp> bridge = MakeBridge(Bridge(0x0601, 0x0200, 1, 1, 2));
    ASSERT_TRUE(bridge->Open(3, false));
    // Its library calls land in the log too, which is why only the last three entries are compared
    // below.
    EXPECT_TRUE(bridge->detach_hid_driver());
    bridge.reset();
    const std::vector<std::string> actions = Actions(m_api, m_double);
    // Without three entries, end() - 3 would point before the start of the vector.
    ASSERT_GE(actions.size(), 3u);
    EXPECT_EQ(Records({{RELEASE, 0}, {RESET}, {CLOSE}}),
              std::vector<std::string>(actions.end() - 3, actions.end()));
}

std::string ParamName(const ::testing::TestParamInfo<OpenParam>& info)
{
    // gtest accepts only letters, digits and underscores and needs unique names, which binds the
    // name of each OpenCase. A result is Older_FirstDetachFails.
    return std::string(std::get<0>(info.param) == Api::Newer ? "Newer_" : "Older_") + std::get<1>(info.param).name;
}

// Both suites exist only in the child with the complete doubles.
const std::vector<Api> CHILD_APIS = test::OnlyInLibraryVariant<Api>("full", {Api::Newer, Api::Older});

// In the child, two APIs times eleven cases give 22 tests; elsewhere CHILD_APIS is empty and there
// are none.
INSTANTIATE_TEST_SUITE_P(, H2cBridgeFull,
                         ::testing::Combine(::testing::ValuesIn(CHILD_APIS), ::testing::ValuesIn(OpenCases())),
                         ParamName);
// Without this, gtest would report a failure in the parent, where the suite has no parameters.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(H2cBridgeFull);
INSTANTIATE_TEST_SUITE_P(, H2cBridgeFullClose, ::testing::ValuesIn(CHILD_APIS),
                         [](const ::testing::TestParamInfo<Api>& info) {
                             return std::string(info.param == Api::Newer ? "Newer" : "Older");
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(H2cBridgeFullClose);

}  // namespace
}  // namespace linux
}  // namespace device
}  // namespace veltranova
