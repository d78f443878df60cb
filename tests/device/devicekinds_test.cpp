/*
 * Checks the serial, hiddev and bridge device classes through their own objects, without a device
 * manager. The serial tests open a terminal made in a temporary folder and count the process's
 * descriptors on it through /proc, so a leaked or doubly opened node shows up. The hiddev tests
 * attach a model to a path in a simulator, open that path and read back the simulator's counts of
 * opens and closes. The last test compares the protocol classes of the three kinds without opening
 * anything.
 */
#include <dirent.h>
#include <fcntl.h>
#include <linux/hiddev.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "device/linux/dynamic_load_usb.h"
#include "device/linux/h2cdeviceimp.h"
#include "device/linux/hiddeviceimp.h"
#include "device/linux/serialdeviceimp.h"
#include "support/hiddevsim.h"
#include "support/tempdir.h"

namespace veltranova {
namespace device {
namespace linux {
namespace {

using test::HiddevModel;
using test::HiddevSim;
using test::TempDir;

// How many descriptors of this process are open on the file at path.
int DescriptorsOn(const std::string& path)
{
    // The links under /proc/self/fd hold resolved paths, so the wanted path is resolved too;
    // compared as given, a path through a symbolic link would match nothing.
    char wanted[PATH_MAX] = {};
    // A path that cannot be resolved answers -1 instead of 0, so a test expecting no descriptors
    // fails when the node itself has gone.
    if (::realpath(path.c_str(), wanted) == nullptr) {
        return -1;
    }
    int count = 0;
    DIR* folder = ::opendir("/proc/self/fd");
    while (const dirent* entry = ::readdir(folder)) {
        // readlink writes no terminator. The zeroed array and the byte held back from the size
        // keep the text terminated for strcmp.
        char target[PATH_MAX] = {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t size = ::readlink(link.c_str(), target, sizeof target - 1);
        // The entries "." and ".." are folders, not links, so readlink fails on them with -1 and
        // the size check drops them.
        if (size > 0 && std::strcmp(target, wanted) == 0) {
            ++count;
        }
    }
    ::closedir(folder);
    return count;
}

// ---- serial tty nodes ----

class SerialDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes the test framework skip the test body, so the tests can rely
        // on a terminal at ttyS5.
        m_slave = m_root.MakeTerminal("ttyS5");
        ASSERT_FALSE(m_slave.empty());
    }

    TempDir m_root;
    std::string m_slave;
};

TEST_F(SerialDevice, OpensATerminalWithTheModesAccessBlockingAndCloseOnExec)
{
    // The mode is matched as a whole value, not bit by bit: 3, 2 and 1 give read-write, write-only
    // and read-only, while 7, which also has both low bits set, falls back to read-only just as 0
    // does.
    const struct {
        unsigned mode;
        int access;
    } cases[] = {{3, O_RDWR}, {2, O_WRONLY}, {1, O_RDONLY}, {0, O_RDONLY}, {7, O_RDONLY}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        SerialDeviceImp device(m_root.Path(), "ttyS5", "ttyS5");
        ASSERT_TRUE(device.Open(c.mode, false));
        EXPECT_TRUE(device.IsOpen());
        const int fd = device.FileDesc();
        EXPECT_TRUE(::isatty(fd));
        const int status = ::fcntl(fd, F_GETFL);
        // O_RDONLY is zero and cannot be tested as a flag, so the access bits are masked out and
        // compared as one value.
        EXPECT_EQ(status & O_ACCMODE, c.access);
        EXPECT_EQ(status & O_NONBLOCK, 0) << "the kept descriptor must block";
        // Close-on-exec belongs to the descriptor and not to the open file, hence F_GETFD here and
        // F_GETFL above.
        EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
        // Exactly one descriptor also proves that no second one, such as from a probing open,
        // stays behind.
        EXPECT_EQ(DescriptorsOn(m_slave), 1);

        device.Close();
        EXPECT_FALSE(device.IsOpen());
        EXPECT_EQ(device.FileDesc(), -1);
        EXPECT_EQ(DescriptorsOn(m_slave), 0);
        device.Close();  // closing a closed device does nothing
    }
}

TEST_F(SerialDevice, OpeningAnOpenDeviceIsRefusedAndKeepsTheFirstDescriptor)
{
    SerialDeviceImp device(m_root.Path(), "ttyS5", "ttyS5");
    ASSERT_TRUE(device.Open(3, false));
    const int first = device.FileDesc();
    // A second open that went ahead would replace the stored descriptor, and the first could then
    // no longer be closed through the device.
    EXPECT_FALSE(device.Open(3, false));
    EXPECT_EQ(device.FileDesc(), first);
    EXPECT_TRUE(::isatty(first));
    EXPECT_EQ(DescriptorsOn(m_slave), 1);
}

TEST_F(SerialDevice, DeletingAnOpenDeviceClosesIt)
{
    auto device = std::make_unique<SerialDeviceImp>(m_root.Path(), "ttyS5", "ttyS5");
    ASSERT_TRUE(device->Open(3, false));
    // The device is still open here, so the count can drop to zero only if the destructor closes
    // the descriptor.
    device.reset();
    EXPECT_EQ(DescriptorsOn(m_slave), 0);
}

TEST_F(SerialDevice, RefusesWhatIsNoOpenableTerminal)
{
    // This file exists and can be opened, so its refusal has to come from a terminal check on the
    // open descriptor, unlike the missing node, where the open itself fails.
    const std::string plain = m_root.MakeFile("ttyS9", "not a terminal");
    ASSERT_FALSE(plain.empty());
    const struct {
        const char* what;
        std::string dir;
        std::string name;
    } cases[] = {
        {"plain file", m_root.Path(), "ttyS9"},
        {"missing node", m_root.Path(), "ttyS7"},
        {"empty folder", "", "ttyS5"},
        {"empty name", m_root.Path(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SerialDeviceImp device(c.dir, c.name, c.name);
        EXPECT_FALSE(device.Open(3, false));
        EXPECT_FALSE(device.IsOpen());
        EXPECT_EQ(device.FileDesc(), -1);
    }
    EXPECT_EQ(DescriptorsOn(plain), 0) << "the refused plain file must be closed again";
    EXPECT_EQ(DescriptorsOn(m_slave), 0);
}

TEST_F(SerialDevice, NeverBecomesTheControllingTerminal)
{
    // A session leader without a controlling terminal acquires the first
    // terminal it opens unless the open says otherwise.
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    // An assertion failing in the child would not reach the parent's test result, so the child
    // reports through its exit code. It leaves with _exit, which runs no exit handlers and does
    // not flush output buffers copied from the parent.
    if (child == 0) {
        // setsid makes the child a session leader without a controlling terminal, the one state in
        // which an open can acquire one. It fails for a process group leader, which a freshly
        // forked child is not.
        if (::setsid() == -1) {
            ::_exit(2);
        }
        // After the open, tcgetsid answers -1 when the terminal is not the caller's controlling
        // terminal, so -1 is the wanted result and becomes exit code 0.
        SerialDeviceImp device(m_root.Path(), "ttyS5", "ttyS5");
        if (!device.Open(3, false)) {
            ::_exit(3);
        }
        ::_exit(::tcgetsid(device.FileDesc()) == -1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit code, so this must hold before WEXITSTATUS is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: became the controlling terminal; 2, 3: set-up failed";
}

TEST_F(SerialDevice, IdentifiesItself)
{
    // The name and the location differ, so swapping the two constructor arguments would be
    // noticed.
    SerialDeviceImp device(m_root.Path(), "ttyS5", "ttyS5-location");
    EXPECT_EQ(device.Type(), DEVICE_TYPE_SERIAL);
    EXPECT_EQ(device.Name(), "ttyS5");
    EXPECT_EQ(device.ConnectLocation(), "ttyS5-location");
    EXPECT_FALSE(device.IsOpen());
    EXPECT_TRUE(device.IsValid());
    device.SetInvalid();
    EXPECT_FALSE(device.IsValid());
}

// ---- hiddev nodes ----

constexpr std::uint32_t UPS = 0x00840004;
constexpr const char* HID_DIR = "/sim/usb/hid";
// Must stay HID_DIR, a slash and the name hiddev0 that the tests pass to the device; otherwise the
// device would open a path the simulator has no model for.
constexpr const char* HID_PATH = "/sim/usb/hid/hiddev0";

class HidDevice : public ::testing::Test {
protected:
    // The framework builds a new fixture for each test, so the counts of opens and closes begin
    // afresh and can be compared with fixed numbers.
    HiddevSim m_sim;
};

TEST_F(HidDevice, KeepsOnlyTheMakersUps)
{
    const std::uint16_t vendor = KELO_USB_VENDOR_ID;
    // The changed models start from the accepted one and alter a single property, so a wrong
    // result points at the check for that property.
    const struct {
        const char* what;
        HiddevModel model;
        bool accepted;
    } cases[] = {
        {"the maker's UPS", HiddevModel::Ups(), true},
        {"second application is the UPS",
         [] {
             HiddevModel m = HiddevModel::Ups();
             m.applications = {0x00010002, UPS};
             return m;
         }(),
         true},
        {"vendor-page application before the UPS",
         [] {
             HiddevModel m = HiddevModel::Ups();
             m.applications = {0xFF000001, UPS};
             return m;
         }(),
         true},
        {"bridge collection",
         [] {
             HiddevModel m = HiddevModel::Ups();
             // The UPS application stays in place here; the added collection alone must turn
             // acceptance into refusal.
             m.collections.push_back({0xFF01001D, 0, 1});
             return m;
         }(),
         false},
        {"another vendor",
         [vendor] {
             HiddevModel m = HiddevModel::Ups();
             m.vendor = static_cast<std::uint16_t>(vendor + 1);
             return m;
         }(),
         false},
        {"another product",
         [] {
             HiddevModel m = HiddevModel::Ups();
             m.product = 0x0502;
             return m;
         }(),
         false},
        {"no UPS application",
         [] {
             HiddevModel m = HiddevModel::Ups();
             m.applications = {0x00010002, 0x000C0001};
             return m;
         }(),
         false},
        {"no application",
         [] {
             HiddevModel m = HiddevModel::Ups();
             m.applications.clear();
             return m;
         }(),
         false},
        {"device information fails", HiddevModel::Ups().Fail(HIDIOCGDEVINFO), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_sim.Attach(HID_PATH, c.model);
        // The simulator's count runs on across the cases, so each case is measured against its own
        // starting value.
        const int closesBefore = m_sim.Closes();
        {
            // The inner block destroys the device before the final counts. An accepted device is
            // closed by Close and then destroyed, a refused one is closed inside Open; both must
            // add exactly one close, so a destructor closing again would show.
            HidDeviceImp device(HID_DIR, "hiddev0", "USB");
            EXPECT_EQ(device.Open(3, false), c.accepted);
            EXPECT_EQ(device.IsOpen(), c.accepted);
            EXPECT_EQ(m_sim.OpenDescriptors(), c.accepted ? 1 : 0);
            if (c.accepted) {
                EXPECT_GE(device.FileDesc(), HiddevSim::FIRST_DESCRIPTOR);
                EXPECT_TRUE(HidDeviceImp::IsHidUps(device.FileDesc()));
                device.Close();
                EXPECT_EQ(device.FileDesc(), -1);
            } else {
                EXPECT_EQ(device.FileDesc(), -1);
            }
        }
        EXPECT_EQ(m_sim.Closes(), closesBefore + 1);
        EXPECT_EQ(m_sim.OpenDescriptors(), 0);
    }
}

TEST_F(HidDevice, OpensWithTheModesAccessAndCloseOnExec)
{
    m_sim.Attach(HID_PATH, HiddevModel::Ups());
    const struct {
        unsigned mode;
        int access;
    } cases[] = {{3, O_RDWR}, {2, O_WRONLY}, {1, O_RDONLY}, {0, O_RDONLY}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        HidDeviceImp device(HID_DIR, "hiddev0", "USB");
        ASSERT_TRUE(device.Open(c.mode, false));
        // Compared whole, not masked: mode 3 must give O_RDWR | O_CLOEXEC and nothing more, so any
        // extra open flag fails the test.
        EXPECT_EQ(m_sim.LastOpenFlags(), c.access | O_CLOEXEC);
    }
}

TEST_F(HidDevice, OpeningAnOpenDeviceIsRefusedAndKeepsTheFirstDescriptor)
{
    m_sim.Attach(HID_PATH, HiddevModel::Ups());
    HidDeviceImp device(HID_DIR, "hiddev0", "USB");
    ASSERT_TRUE(device.Open(3, false));
    const int first = device.FileDesc();
    EXPECT_FALSE(device.Open(3, false));
    EXPECT_EQ(device.FileDesc(), first);
    // The count stays at one, so the second call must be refused before it opens the node, not
    // open it and close it again.
    EXPECT_EQ(m_sim.Opens(), 1);
    EXPECT_EQ(m_sim.OpenDescriptors(), 1);
}

TEST_F(HidDevice, RefusesMissingOrUnnamedNodesAndClosesWhenDeleted)
{
    m_sim.Attach(HID_PATH, HiddevModel::Ups());
    EXPECT_FALSE(HidDeviceImp(HID_DIR, "hiddev1", "USB").Open(3, false));
    EXPECT_FALSE(HidDeviceImp("", "hiddev0", "USB").Open(3, false));
    EXPECT_FALSE(HidDeviceImp(HID_DIR, "", "USB").Open(3, false));
    // Checked before the successful open below, which would raise the count.
    EXPECT_EQ(m_sim.Opens(), 0);

    auto device = std::make_unique<HidDeviceImp>(HID_DIR, "hiddev0", "USB");
    ASSERT_TRUE(device->Open(3, false));
    device.reset();
    EXPECT_EQ(m_sim.OpenDescriptors(), 0);
}

TEST_F(HidDevice, TellsABridgeCollection)
{
    HiddevModel bridge = HiddevModel::Ups();
    bridge.collections.push_back({0xFF01001D, 0, 1});
    m_sim.Attach("/sim/bridge", bridge);
    m_sim.Attach("/sim/ups", HiddevModel::Ups());
    // The helpers take a bare descriptor, so the nodes are opened through the simulator directly
    // and the test has to close them itself.
    const int bridgeFd = m_sim.Open("/sim/bridge", O_RDWR);
    const int upsFd = m_sim.Open("/sim/ups", O_RDWR);
    EXPECT_TRUE(HidDeviceImp::IsH2cUps(bridgeFd));
    EXPECT_FALSE(HidDeviceImp::IsH2cUps(upsFd));
    // The bridge model is otherwise the accepted UPS, so IsHidUps must look at the collections as
    // well as at the vendor, product and applications.
    EXPECT_FALSE(HidDeviceImp::IsHidUps(bridgeFd));
    EXPECT_EQ(m_sim.OpenDescriptors(), 2) << "the helpers close nothing";
    m_sim.Close(bridgeFd);
    m_sim.Close(upsFd);
}

TEST_F(HidDevice, GetModelNameStaysInsideItsBuffers)
{
    const std::string longName(300, 'N');
    // The length goes in as the buffer size with room for the terminator and comes out as the
    // characters written without it: "Kelo" with 5 gives 4, 300 letters with 5 also give 4, and
    // 300 letters with 400 give 255.
    const struct {
        const char* what;
        std::string name;
        int length;
        std::string expected;
    } cases[] = {
        {"fits", "Kelo HID UPS", 64, "Kelo HID UPS"},
        {"exactly fits", "Kelo", 5, "Kelo"},
        {"cut to the buffer", longName, 5, "NNNN"},
        {"longer than the name field", longName, 400, std::string(255, 'N')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HiddevModel model = HiddevModel::Ups();
        model.name = c.name;
        m_sim.Attach(HID_PATH, model);
        const int fd = m_sim.Open(HID_PATH, O_RDWR);
        // A guard area after the caller's buffer must stay untouched.
        std::string memory(static_cast<std::size_t>(c.length) + 16, '#');
        int length = c.length;
        ASSERT_TRUE(HidDeviceImp::GetModelName(fd, 0, &memory[0], &length));
        EXPECT_EQ(length, static_cast<int>(c.expected.size()));
        EXPECT_STREQ(memory.c_str(), c.expected.c_str());
        // With a length of 5 the memory has 21 bytes, and bytes 5 to 20 must still be the filler.
        EXPECT_EQ(memory.substr(static_cast<std::size_t>(c.length)), std::string(16, '#'));
        m_sim.Close(fd);
    }
}

TEST_F(HidDevice, GetModelNameRefusesBadArgumentsAndFailedRequests)
{
    m_sim.Attach(HID_PATH, HiddevModel::Ups());
    // HIDIOCGNAME builds the buffer length into the request number, so the failure set up with
    // length 0 has to apply to the request whatever length GetModelName asks for.
    m_sim.Attach("/sim/nameless", HiddevModel::Ups().Fail(HIDIOCGNAME(0)));
    const int fd = m_sim.Open(HID_PATH, O_RDWR);
    const int nameless = m_sim.Open("/sim/nameless", O_RDWR);
    char buffer[8] = "#######";
    const struct {
        const char* what;
        int fd;
        char* buffer;
        int length;
    } cases[] = {
        {"null buffer", fd, nullptr, 8},
        {"zero length", fd, buffer, 0},
        {"negative length", fd, buffer, -1},
        {"failed request", nameless, buffer, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int length = c.length;
        EXPECT_FALSE(HidDeviceImp::GetModelName(c.fd, 0, c.buffer, &length));
        // A refusal must leave both the length and the buffer as they were, so a caller never sees
        // a half-written result.
        EXPECT_EQ(length, c.length);
        EXPECT_STREQ(buffer, "#######");
    }
    // The loop always passes the address of a length, so the null pointer needs a call of its own.
    int length = 8;
    EXPECT_FALSE(HidDeviceImp::GetModelName(fd, 0, buffer, nullptr));
    EXPECT_FALSE(HidDeviceImp::GetModelName(fd + 1000, 0, buffer, &length)) << "not an open descriptor";
    m_sim.Close(fd);
    m_sim.Close(nameless);
}

// ---- every kind ----

TEST(DeviceKinds, CarryTheirProtocolClasses)
{
    // Declared before the bridges that are built on it, so it is destroyed after them. Neither
    // library name needs to load, as no device is opened here.
    LoadLibUSB usb("libkelo-none-1.0.so", "libkelo-none-0.1.so");
    const SerialDeviceImp serial("/nowhere", "ttyS0", "ttyS0");
    const HidDeviceImp hid("/nowhere", "hiddev0", "USB");
    const H2cDeviceImp bridgeEx(DEVICE_TYPE_H2C_EX, "0x1", "0x1", "USB", 64, 64, usb);
    const H2cDeviceImp bridge(DEVICE_TYPE_H2C, "0x1", "0x1", "USB", 64, 64, usb);
    const H2cDeviceImp bridgeEx2(DEVICE_TYPE_H2C_EX2, "0x1", "0x1", "USB", 64, 64, usb);
    const struct {
        const Device& device;
        int type;
        bool serialLink;
        bool hid;
    } cases[] = {
        {serial, DEVICE_TYPE_SERIAL, true, false},
        {hid, DEVICE_TYPE_HID, false, true},
        {bridgeEx, DEVICE_TYPE_H2C_EX, true, false},
        {bridge, DEVICE_TYPE_H2C, true, false},
        {bridgeEx2, DEVICE_TYPE_H2C_EX2, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(c.device.Type(), c.type);
        EXPECT_EQ(c.device.IsProtocolCompatiable(PROTOCOL_CLASS_SERIAL), c.serialLink);
        EXPECT_EQ(c.device.IsProtocolCompatiable(PROTOCOL_CLASS_HID), c.hid);
        // The value 2 is neither of the two protocol classes, and an unknown class must be denied
        // by each kind.
        EXPECT_FALSE(c.device.IsProtocolCompatiable(2));
    }
}

}  // namespace
}  // namespace linux
}  // namespace device
}  // namespace veltranova
