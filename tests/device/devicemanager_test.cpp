/*
 * Drives the device manager through scanning, device lifetime, its locked list view and its
 * notices. Most scan tests lay out nodes in a temporary folder, let a simulator answer for the
 * hiddev nodes and, for bridges, load a libusb double, then compare the resulting list by type,
 * name and location. Lifetime tests leave devices open on purpose and compare the process's
 * descriptors and the simulator's counts before and after. Notice tests register recorders that
 * share one call log, which shows who was called, in which order and with which device.
 */
#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "device/linux/devicemanagerimp.h"
#include "device/linux/dynamic_load_usb.h"
#include "device/linux/enumerateh2c.h"
#include "device/linux/hiddeviceimp.h"
#include "support/hiddevsim.h"
#include "support/libusb/libusb_double.h"
#include "support/tempdir.h"

namespace veltranova {
namespace device {
namespace linux {
namespace {

using test::HiddevModel;
using test::HiddevSim;
using test::TempDir;

// How many descriptors this process has open.
int OpenDescriptors()
{
    int count = 0;
    DIR* folder = ::opendir("/proc/self/fd");
    while (const dirent* entry = ::readdir(folder)) {
        // The entries are named by descriptor number, so a leading dot picks out "." and "..".
        count += entry->d_name[0] != '.' ? 1 : 0;
    }
    ::closedir(folder);
    return count - 1;  // the folder's own
}

// A copy of what identifies a device, so lists can be compared after the manager's lock is
// released and the devices themselves are gone.
struct Listed {
    int type;
    std::string name;
    std::string location;
    bool operator==(const Listed& other) const
    {
        return std::tie(type, name, location) == std::tie(other.type, other.name, other.location);
    }
};

// Lets the test framework print readable values when two lists differ.
std::ostream& operator<<(std::ostream& out, const Listed& listed)
{
    return out << "{" << listed.type << ", " << listed.name << ", " << listed.location << "}";
}

std::vector<Listed> List(const DeviceManager& manager)
{
    std::vector<Listed> listed;
    // GetDevices returns a view that holds the list lock. The loop keeps that temporary alive
    // until its end, so the devices cannot be deleted by another thread while they are copied, and
    // the lock is free again on return.
    for (const auto& device : manager.GetDevices()) {
        listed.push_back({device->Type(), device->Name(), device->ConnectLocation()});
    }
    return listed;
}

// Opens every listed device as the proxy manager does; answers how many opened.
int OpenAll(const DeviceManager& manager)
{
    int opened = 0;
    for (const auto& device : manager.GetDevices()) {
        opened += device->Open(OPEN_MODE_READ_WRITE, false) ? 1 : 0;
    }
    return opened;
}

// A scan root in a temporary folder, hiddev nodes answered by the simulator,
// and a USB library table whose files do not exist, so no bridge is listed.
class DeviceManagerTest : public ::testing::Test {
protected:
    std::unique_ptr<DeviceManagerImp> Manager(const std::vector<std::string>& relative)
    {
        std::vector<std::string> folders;
        for (const std::string& folder : relative) {
            // An empty name stands for the root folder itself; "usb" becomes the root's path with
            // usb appended.
            folders.push_back(folder.empty() ? m_root.Path() : m_root / folder);
        }
        // The manager uses the fixture's library table, which outlives it because the test's local
        // variables are destroyed before the fixture.
        return std::make_unique<DeviceManagerImp>(folders, m_usb);
    }
    // A plain file the scan finds, opened as the simulator's UPS.
    void AddHidUps(const std::string& relative)
    {
        // The scan needs a real directory entry to find, while the later open is answered by the
        // simulator. A failed assertion returns from this helper alone, and the test body
        // continues.
        ASSERT_FALSE(m_root.MakeFile(relative).empty());
        m_sim.Attach(m_root / relative, HiddevModel::Ups());
    }

    TempDir m_root;
    HiddevSim m_sim;
    LoadLibUSB m_usb{"libkelo-none-1.0.so", "libkelo-none-0.1.so"};
};

// The device is compared by address and not dereferenced, so a logged call stays comparable after
// its device has been deleted.
struct Call {
    unsigned id;
    int event;
    Device* device;
    bool operator==(const Call& other) const
    {
        return id == other.id && event == other.event && device == other.device;
    }
};

std::ostream& operator<<(std::ostream& out, const Call& call)
{
    return out << "{" << call.id << ", " << call.event << ", " << call.device << "}";
}

// A notice whose copies all log into one list and may act on the manager.
class Recorder : public DeviceNotice {
public:
    using Action = std::function<void(unsigned id)>;
    // The log is held through a shared pointer, so copies of a recorder append to the list the
    // test reads.
    Recorder(std::shared_ptr<std::vector<Call>> calls, Action action = nullptr)
        : m_calls(std::move(calls)), m_action(std::move(action))
    {
    }
    void operator()(unsigned id, int event, Device* device) override
    {
        // Logged before the action runs, so calls that the action sets off come later in the list
        // than the call that caused them.
        m_calls->push_back({id, event, device});
        if (m_action) {
            m_action(id);
        }
    }
    // The tests mostly register temporaries, so the manager has to keep a clone. The copy takes
    // over the log pointer and the action, which is why its calls still reach the test.
    std::unique_ptr<DeviceNotice> Clone() const override { return std::make_unique<Recorder>(*this); }

private:
    std::shared_ptr<std::vector<Call>> m_calls;
    Action m_action;
};

// ---- the scan ----

TEST_F(DeviceManagerTest, ListsSerialNodesThenHiddevNodesInScanOrder)
{
    // Folders are scanned hid first, so the order of the list is not the
    // order of the folders. Each folder holds one node of each kind at most,
    // as the order inside a folder is the directory's.
    AddHidUps("usb/hid/hiddev0");
    AddHidUps("hiddev3");
    ASSERT_FALSE(m_root.MakeTerminal("ttyS0").empty());
    ASSERT_FALSE(m_root.MakeTerminal("usb/ttyUSB12").empty());
    // Near misses in the scanned root: prefixes without a number, a suffix that is not a number,
    // and other device names. None of them may reach the list.
    for (const char* ignored : {"ttyS", "hiddev", "ttyUSBx", "sda1", "tty0", "console"}) {
        ASSERT_FALSE(m_root.MakeFile(ignored).empty());
    }
    auto manager = Manager({"usb/hid", "", "usb"});

    ASSERT_TRUE(manager->EnumerateDevice());
    // Taken folder by folder the order would be hiddev0, ttyS0, hiddev3, ttyUSB12. The list groups
    // by kind instead, serial nodes first, and keeps the folder order within each kind.
    const std::vector<Listed> expected = {
        {DEVICE_TYPE_SERIAL, "ttyS0", "ttyS0"},
        {DEVICE_TYPE_SERIAL, "ttyUSB12", "ttyUSB12"},
        {DEVICE_TYPE_HID, "hiddev0", "USB"},
        {DEVICE_TYPE_HID, "hiddev3", "USB"},
    };
    EXPECT_EQ(List(*manager), expected);
    // Every device opens: each one names the folder it was found in.
    EXPECT_EQ(OpenAll(*manager), 4);
}

// The libusb doubles, loaded into this process by their full paths.
std::string LibusbDoubleFile(const char* variant)
{
#ifdef KELO_LIBUSB_DOUBLE_DIR
    return std::string(KELO_LIBUSB_DOUBLE_DIR) + "/" + variant + "/libusb-1.0.so.0";
#else
    // An empty path tells the tests that no double was built, and they skip themselves.
    return std::string();
#endif
}

TEST_F(DeviceManagerTest, ListsBridgesBetweenSerialAndHiddevNodes)
{
    const std::string library = LibusbDoubleFile("libusb10");
    if (library.empty()) {
        GTEST_SKIP() << "no libusb double in this build";
    }
    AddHidUps("usb/hid/hiddev0");
    ASSERT_FALSE(m_root.MakeTerminal("ttyS0").empty());
    // Replaces the fixture's table, whose files do not exist. It is declared before the manager,
    // so it also outlives it if an assertion leaves the test early.
    LoadLibUSB usb(library, "libkelo-none-0.1.so");
    auto manager = std::make_unique<DeviceManagerImp>(
        std::vector<std::string>{m_root / "usb/hid", m_root.Path()}, usb);
    ASSERT_TRUE(manager->Initialize(""));
    ASSERT_TRUE(usb.check_libusb10_initiated());
    const test::LibusbDouble fake = test::LibusbDouble::Find(library.c_str());
    ASSERT_TRUE(fake.Loaded());
    // Initialize has already enumerated once. The double is cleared and filled afterwards, so the
    // bridges below can only come from the second enumeration.
    fake.Reset();
    kelofake_device bridge = {};
    bridge.vendor = KELO_USB_VENDOR_ID;
    bridge.product = 0x0601;
    bridge.release = 0x0200;
    bridge.bus = 2;
    bridge.port = 1;
    bridge.address = 5;
    const int first = fake.AddDevice(bridge);
    // Differs from the first bridge in its vendor alone, so its absence from the list shows that
    // the vendor is checked.
    kelofake_device stranger = bridge;
    stranger.vendor = static_cast<std::uint16_t>(KELO_USB_VENDOR_ID + 1);
    fake.AddDevice(stranger);
    // The second bridge changes just the product and the port: the product makes it
    // DEVICE_TYPE_H2C, and port 0 gives the location "USB" where bus 2 and port 1 gave "2-1".
    bridge.product = 0x0005;
    bridge.port = 0;
    const int second = fake.AddDevice(bridge);

    ASSERT_TRUE(manager->EnumerateDevice());
    // The folder with the hiddev node is scanned first, yet it comes last: bridges go between the
    // serial and the hiddev nodes. A bridge is named after its device object in the library.
    const std::vector<Listed> expected = {
        {DEVICE_TYPE_SERIAL, "ttyS0", "ttyS0"},
        {DEVICE_TYPE_H2C_EX2, DeviceObjectName(fake.DeviceObject(first)), "2-1"},
        {DEVICE_TYPE_H2C, DeviceObjectName(fake.DeviceObject(second)), "USB"},
        {DEVICE_TYPE_HID, "hiddev0", "USB"},
    };
    EXPECT_EQ(List(*manager), expected);
    manager.reset();  // the bridges go before the library they name
}

TEST_F(DeviceManagerTest, AnUnusableUsbLibraryStillListsHiddevNodes)
{
    // The newer library loads but cannot be initialised and there is no older
    // one: the bridge step cannot run. A HID UPS needs no libusb.
    const std::string library = LibusbDoubleFile("libusb10-initfail");
    if (library.empty()) {
        GTEST_SKIP() << "no libusb double in this build";
    }
    AddHidUps("usb/hid/hiddev0");
    // A plain file is enough, because listing a serial node goes by its name and this test does
    // not open it.
    ASSERT_FALSE(m_root.MakeFile("ttyS0").empty());
    LoadLibUSB usb(library, "libkelo-none-0.1.so");
    auto manager = std::make_unique<DeviceManagerImp>(
        std::vector<std::string>{m_root.Path(), m_root / "usb", m_root / "usb/hid"}, usb);
    auto calls = std::make_shared<std::vector<Call>>();
    // Registered before Initialize, so the one logged call proves that the enumeration ran to its
    // end despite the failed library.
    manager->RegisterNotice(Recorder(calls));

    EXPECT_TRUE(manager->Initialize(""));
    // Loading and initialising are separate states: the library is available, but its set-up did
    // not succeed.
    EXPECT_TRUE(usb.library_available());
    EXPECT_FALSE(usb.check_libusb10_initiated());
    EXPECT_EQ(List(*manager), (std::vector<Listed>{{DEVICE_TYPE_SERIAL, "ttyS0", "ttyS0"},
                                                   {DEVICE_TYPE_HID, "hiddev0", "USB"}}));
    EXPECT_EQ(*calls, (std::vector<Call>{{0, DEVICE_EVENT_ENUMERATED, nullptr}}));
    // The enumerated flag is set: a late notice is called at once.
    manager->RegisterNotice(Recorder(calls));
    EXPECT_EQ(calls->size(), 2u);
}

TEST_F(DeviceManagerTest, SkipsMissingFoldersSilently)
{
    ASSERT_FALSE(m_root.MakeTerminal("ttyS0").empty());
    auto manager = Manager({"", "usb", "usb/hid"});
    // The folders usb and usb/hid were not created here; they must neither fail the enumeration
    // nor end it early.
    ASSERT_TRUE(manager->EnumerateDevice());
    EXPECT_EQ(List(*manager), (std::vector<Listed>{{DEVICE_TYPE_SERIAL, "ttyS0", "ttyS0"}}));
}

TEST_F(DeviceManagerTest, InitializeStoresTheLocationAndEnumeratesWithoutAUsbLibrary)
{
    AddHidUps("usb/hid/hiddev0");
    auto manager = Manager({"", "usb", "usb/hid"});
    // Initialize succeeds although neither library file exists, so its result does not tell
    // whether bridges can be found.
    EXPECT_TRUE(manager->Initialize("ttyS3"));
    EXPECT_FALSE(m_usb.library_available());
    EXPECT_EQ(manager->GetConnectLocation(), "ttyS3");
    EXPECT_EQ(List(*manager), (std::vector<Listed>{{DEVICE_TYPE_HID, "hiddev0", "USB"}}));
}

TEST_F(DeviceManagerTest, AddsADeviceOfEachKnownKind)
{
    // With no folders to scan, the list holds just what the calls below add.
    auto manager = Manager({});
    const auto record = [](int type, const char* name, const char* dir, const char* location) {
        DEVICE_INFORMATION information;
        information.type = type;
        std::strcpy(information.name, name);
        std::strcpy(information.dir, dir);
        std::strcpy(information.location, location);
        return information;
    };
    All all(*manager);
    EXPECT_TRUE(all(record(DEVICE_TYPE_SERIAL, "ttyS1", "/nowhere", "")));
    EXPECT_TRUE(all(record(DEVICE_TYPE_H2C_EX2, "0x1234", "0x1234", "2-1")));
    // Type 7 is no known kind: the call still answers true but adds nothing, and the record after
    // it is handled as usual.
    EXPECT_TRUE(all(record(7, "thing0", "/nowhere", "x")));
    EXPECT_TRUE(all(record(DEVICE_TYPE_HID, "hiddev1", "/nowhere", "USB")));
    const std::vector<Listed> expected = {
        {DEVICE_TYPE_SERIAL, "ttyS1", "/nowhere"},  // an empty location falls back to the folder
        {DEVICE_TYPE_H2C_EX2, "0x1234", "2-1"},
        {DEVICE_TYPE_HID, "hiddev1", "USB"},
    };
    EXPECT_EQ(List(*manager), expected);
}

// ---- device lifetime ----

TEST_F(DeviceManagerTest, AnEnumerationDeletesAndClosesTheDevicesOfTheOneBefore)
{
    AddHidUps("hiddev0");
    const std::string slave = m_root.MakeTerminal("ttyS0");
    ASSERT_FALSE(slave.empty());
    auto manager = Manager({""});
    // Taken after the terminal and the manager exist, so descriptors they hold themselves belong
    // to the baseline.
    const int before = OpenDescriptors();

    ASSERT_TRUE(manager->EnumerateDevice());
    ASSERT_EQ(OpenAll(*manager), 2);
    EXPECT_EQ(OpenDescriptors(), before + 1) << "the tty; the hiddev node is the simulator's";
    EXPECT_EQ(m_sim.OpenDescriptors(), 1);

    // The devices are still open at this point. The new enumeration has to delete the old objects,
    // which closes them, and list the same two nodes again as new, closed and valid devices.
    ASSERT_TRUE(manager->EnumerateDevice());
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_EQ(m_sim.OpenDescriptors(), 0);
    EXPECT_EQ(m_sim.Closes(), 1);
    EXPECT_EQ(List(*manager).size(), 2u);
    for (const auto& device : manager->GetDevices()) {
        EXPECT_FALSE(device->IsOpen());
        EXPECT_TRUE(device->IsValid());
    }
}

TEST_F(DeviceManagerTest, ManyEnumerationsLeaveNothingBehind)
{
    // Leaks of devices or records show in the leak check of the sanitized
    // build; descriptors are counted here.
    AddHidUps("hiddev0");
    AddHidUps("usb/hid/hiddev1");
    ASSERT_FALSE(m_root.MakeTerminal("ttyS0").empty());
    const int before = OpenDescriptors();
    {
        // The block ends the manager's life before the counts are read, as the devices opened in
        // the last pass are closed only when the manager goes.
        auto manager = Manager({"", "usb", "usb/hid"});
        for (int pass = 0; pass < 100; ++pass) {
            ASSERT_TRUE(manager->EnumerateDevice());
            // Each pass leaves its three devices open for the next enumeration to close.
            ASSERT_EQ(OpenAll(*manager), 3);
        }
    }
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_EQ(m_sim.OpenDescriptors(), 0);
    // Two hiddev nodes opened in each of 100 passes make 200; the terminal is covered by the
    // descriptor count instead.
    EXPECT_EQ(m_sim.Opens(), 200);
    EXPECT_EQ(m_sim.Closes(), 200);
}

TEST_F(DeviceManagerTest, CleansOnlyInvalidDevicesKeepingTheOrder)
{
    for (const char* name : {"ttyS0", "ttyS1", "ttyS2", "ttyS3"}) {
        // One folder per node, for instance fttyS0 holding ttyS0, makes the list order follow the
        // folder order given to the manager.
        ASSERT_FALSE(m_root.MakeDir(std::string("f") + name).empty());
        ASSERT_FALSE(m_root.MakeFile(std::string("f") + name + "/" + name).empty());
    }
    auto manager = Manager({"fttyS0", "fttyS1", "fttyS2", "fttyS3"});
    ASSERT_TRUE(manager->EnumerateDevice());
    std::vector<Device*> devices;
    for (const auto& device : manager->GetDevices()) {
        // The bare pointers outlive the view but do not own the devices; one may be used only
        // until the manager cleans that device away.
        devices.push_back(device.get());
    }
    ASSERT_EQ(devices.size(), 4u);

    // RemoveDevice only marks the device as invalid. The object stays in the list, so the pointer
    // can still be read below.
    manager->RemoveDevice(devices[1]);
    manager->RemoveDevice(devices[2]);
    EXPECT_FALSE(devices[1]->IsValid());
    EXPECT_EQ(List(*manager).size(), 4u) << "an invalid device stays listed until a clean";

    manager->Clean(devices[0]);  // valid: stays
    // This deletes the object, so devices[2] must not be used from here on. The equally invalid
    // ttyS1 stays, as the call covers just the device it names.
    manager->Clean(devices[2]);  // invalid: goes
    EXPECT_EQ(List(*manager), (std::vector<Listed>{{DEVICE_TYPE_SERIAL, "ttyS0", "ttyS0"},
                                                   {DEVICE_TYPE_SERIAL, "ttyS1", "ttyS1"},
                                                   {DEVICE_TYPE_SERIAL, "ttyS3", "ttyS3"}}));
    // Without an argument the clean sweeps out whatever is still invalid, here ttyS1.
    manager->CleanDevice();
    EXPECT_EQ(List(*manager), (std::vector<Listed>{{DEVICE_TYPE_SERIAL, "ttyS0", "ttyS0"},
                                                   {DEVICE_TYPE_SERIAL, "ttyS3", "ttyS3"}}));
}

// ---- the list view ----

TEST_F(DeviceManagerTest, AViewHoldsTheListLockUntilReleasedOnce)
{
    auto manager = Manager({});
    LockedDevices view = manager->GetDevices();
    LockedDevices moved = std::move(view);  // the lock goes with the move
    // Reading the moved-from view is intended: it must count as released, or its destructor would
    // unlock a second time.
    EXPECT_TRUE(view.IsReleased());
    EXPECT_FALSE(moved.IsReleased());

    // Atomic because this thread reads it while the other may be writing it.
    std::atomic<bool> inserted{false};
    std::thread other([&] {
        manager->InsertDevice(std::make_unique<HidDeviceImp>("/nowhere", "hiddev0", "USB"));
        inserted = true;
    });
    // Gives the other thread time to reach the lock. If it is scheduled later than that, the check
    // below proves less but cannot fail wrongly.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(inserted) << "the list changed while a view was held";
    EXPECT_TRUE(moved.empty());
    // Must come before the join, since the other thread waits for this lock and would otherwise
    // never end.
    moved.Release();
    moved.Release();  // a second release must not unlock again
    other.join();
    EXPECT_TRUE(inserted);
    EXPECT_TRUE(moved.empty()) << "a released view shows nothing";

    {
        // The inner block ends this view before the next one is asked for, so the later GetDevices
        // finds the lock free.
        LockedDevices again = manager->GetDevices();
        EXPECT_EQ(again.size(), 1u);
    }
    EXPECT_EQ(manager->GetDevices().size(), 1u) << "the destructor gave the lock back";
}

// ---- the connect location ----

TEST_F(DeviceManagerTest, TheConnectLocationIsSharedSafelyBetweenThreads)
{
    auto manager = Manager({});
    // The lengths differ, so a read that mixed two writes would probably match none of the values.
    const std::string locations[] = {"ttyS0", "ttyUSB12", "003-1"};
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) {
            manager->SetConnectLocation(locations[i % 3]);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        const std::string read = manager->GetConnectLocation();
        // Empty is accepted because the reader may run before the first write.
        EXPECT_TRUE(read.empty() || read == locations[0] || read == locations[1] || read == locations[2]) << read;
    }
    writer.join();
    // The last write has i = 1999, and 1999 % 3 is 1, so the location ends as ttyUSB12.
    EXPECT_EQ(manager->GetConnectLocation(), locations[1999 % 3]);
}

// ---- notices ----

TEST_F(DeviceManagerTest, NoticeIdsGrowAndAreNeverReused)
{
    auto manager = Manager({});
    auto calls = std::make_shared<std::vector<Call>>();
    // One object registered several times counts as separate notices, each with its own id.
    const Recorder recorder(calls);
    EXPECT_EQ(manager->RegisterNotice(recorder), 0u);
    EXPECT_EQ(manager->RegisterNotice(recorder), 1u);
    EXPECT_EQ(manager->RegisterNotice(recorder), 2u);
    EXPECT_TRUE(manager->UnregisterNotice(1));
    EXPECT_FALSE(manager->UnregisterNotice(1));
    EXPECT_FALSE(manager->UnregisterNotice(7));
    // After 0, 1 and 2 the next id is 3, although 1 has become free; an old id can therefore never
    // remove a newer notice.
    EXPECT_EQ(manager->RegisterNotice(recorder), 3u);
    EXPECT_TRUE(calls->empty()) << "no enumeration has completed yet";
}

TEST_F(DeviceManagerTest, EnumerationsCallEveryNoticeAndLateOnesAtOnce)
{
    auto manager = Manager({});
    auto calls = std::make_shared<std::vector<Call>>();
    manager->RegisterNotice(Recorder(calls));
    manager->RegisterNotice(Recorder(calls));
    // With no folders the scan finds nothing, but it still completes and reports to the notices in
    // order of registration. No single device is concerned, so the pointer is null.
    ASSERT_TRUE(manager->EnumerateDevice());
    EXPECT_EQ(*calls, (std::vector<Call>{{0, DEVICE_EVENT_ENUMERATED, nullptr}, {1, DEVICE_EVENT_ENUMERATED, nullptr}}));

    calls->clear();
    const unsigned late = manager->RegisterNotice(Recorder(calls));
    // Already called when RegisterNotice has returned.
    EXPECT_EQ(*calls, (std::vector<Call>{{late, DEVICE_EVENT_ENUMERATED, nullptr}}));
}

TEST_F(DeviceManagerTest, NoticesMayChangeTheRegistryDuringAWalk)
{
    auto manager = Manager({});
    auto calls = std::make_shared<std::vector<Call>>();
    // These locals are captured by reference, so they must live until the last walk that can call
    // the notices.
    bool registered = false;
    unsigned added = 0;
    // 0 unregisters itself, 1 registers a new notice once, 2 removes 3.
    manager->RegisterNotice(Recorder(calls, [&](unsigned id) { EXPECT_TRUE(manager->UnregisterNotice(id)); }));
    manager->RegisterNotice(Recorder(calls, [&](unsigned) {
        // Without this guard the second walk would register yet another notice, and the later
        // expected calls would no longer match.
        if (!registered) {
            registered = true;
            added = manager->RegisterNotice(Recorder(calls));
        }
    }));
    manager->RegisterNotice(Recorder(calls, [&](unsigned) { manager->UnregisterNotice(3); }));
    manager->RegisterNotice(Recorder(calls));

    HidDeviceImp removed("/nowhere", "hiddev0", "USB");
    Device* const device = &removed;
    // The actions call back into the manager on this same thread, so holding a plain mutex across
    // the notice calls would lock up here.
    manager->InvokeNotice(DEVICE_EVENT_REMOVED, device);
    EXPECT_EQ(added, 4u);
    // Notice 3 is missing because 2 removed it before its turn. Notice 4, registered by 1 during
    // this walk, is reached in the same walk.
    EXPECT_EQ(*calls, (std::vector<Call>{{0, DEVICE_EVENT_REMOVED, device},
                                         {1, DEVICE_EVENT_REMOVED, device},
                                         {2, DEVICE_EVENT_REMOVED, device},
                                         {4, DEVICE_EVENT_REMOVED, device}}));

    calls->clear();
    manager->InvokeNotice(DEVICE_EVENT_ARRIVED, nullptr);
    // Notice 0 removed itself in the first walk and stays away; 4 remains registered, and no
    // further notice has been added.
    EXPECT_EQ(*calls, (std::vector<Call>{{1, DEVICE_EVENT_ARRIVED, nullptr},
                                         {2, DEVICE_EVENT_ARRIVED, nullptr},
                                         {4, DEVICE_EVENT_ARRIVED, nullptr}}));
}

}  // namespace
}  // namespace linux
}  // namespace device
}  // namespace veltranova
