// Loading libusb at run time and listing the maker's bridges through it, run
// against the libusb doubles (each variant in a child process of its own) and
// once against the machine's own libusb-1.0.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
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
using test::RecordList;
using test::Setting;
using test::UsbDevice;

constexpr std::uint16_t MAKER = KELO_USB_VENDOR_ID;
const char* const NEWER = "libusb-1.0.so.0";
const char* const OLDER = "libusb-0.1.so.4";
// File names that exist nowhere: a machine without that libusb generation.
const char* const ABSENT_NEWER = "libkelo-absent-1.0.so.0";
const char* const ABSENT_OLDER = "libkelo-absent-0.1.so.4";

// "0x" and lower-case hexadecimal digits, as a pointer is written.
bool IsObjectText(const std::string& text)
{
    return text.size() > 2 && text.compare(0, 2, "0x") == 0 &&
           text.find_first_not_of("0123456789abcdef", 2) == std::string::npos;
}

bool IsLoaded(const char* soname)
{
    void* library = dlopen(soname, RTLD_LAZY | RTLD_NOLOAD);
    if (library != nullptr) {
        dlclose(library);
    }
    return library != nullptr;
}

// ---------------------------------------------------------------------------
// Variants: each runs its tests in a child with its libraries on the path.

struct VariantRun {
    const char* variant;
    const char* filter;
};

void PrintTo(const VariantRun& run, std::ostream* out)
{
    *out << run.variant;
}

class LibusbVariant : public ::testing::TestWithParam<VariantRun> {};

TEST_P(LibusbVariant, ChildTestsPass)
{
    const test::ChildRun run = test::RunInLibraryVariant(GetParam().variant, GetParam().filter);
    EXPECT_TRUE(run.Passed()) << run.output;
}

INSTANTIATE_TEST_SUITE_P(, LibusbVariant,
                         ::testing::Values(VariantRun{"full", "UsbFullLibrary.*"},
                                           VariantRun{"nodetach", "UsbNoDetachLibrary.*"},
                                           VariantRun{"initfail", "UsbInitFailLibrary.*"},
                                           VariantRun{"real", "UsbRealLibrary.*"}),
                         [](const ::testing::TestParamInfo<VariantRun>& info) {
                             return std::string(info.param.variant);
                         });

// ---------------------------------------------------------------------------
// Without any library.

TEST(LibusbLoading, NoLibraryAtAllListsNoBridge)
{
    LoadLibUSB usb(ABSENT_NEWER, ABSENT_OLDER);
    EXPECT_FALSE(usb.init_usb_library());
    EXPECT_FALSE(usb.library_available());
    EXPECT_FALSE(usb.library_libusb10_supported());
    EXPECT_FALSE(usb.library_libusb01_supported());
    EXPECT_FALSE(usb.check_libusb10_initiated());
    EXPECT_FALSE(usb.check_libusb10_function_available());
    EXPECT_FALSE(usb.check_libusb01_function_available());
    RecordList list;
    EXPECT_FALSE(EnumerateH2cDevice(usb, list));
    EXPECT_TRUE(list.records.empty());
}

struct KindCase {
    std::uint16_t vendor;
    std::uint16_t product;
    std::uint16_t release;
    int type;
};

TEST(H2cKind, FollowsProductAndReleaseMajorNumber)
{
    const KindCase cases[] = {
        {MAKER, 0x0601, 0x0200, DEVICE_TYPE_H2C_EX2}, {MAKER, 0x0601, 0x02FF, DEVICE_TYPE_H2C_EX2},
        {MAKER, 0x0601, 0x0100, DEVICE_TYPE_H2C_EX},  {MAKER, 0x0601, 0x0300, DEVICE_TYPE_H2C_EX},
        {MAKER, 0x0601, 0x0002, DEVICE_TYPE_H2C_EX},  {MAKER, 0x0005, 0x0200, DEVICE_TYPE_H2C},
        {MAKER, 0x0005, 0x0000, DEVICE_TYPE_H2C},     {MAKER, 0x0501, 0x0200, -1},
        {MAKER, 0xFFFF, 0x0200, -1},                  {0x1234, 0x0601, 0x0200, -1},
        {MAKER, 0x0601, 0x8200, DEVICE_TYPE_H2C_EX},
    };
    for (const KindCase& c : cases) {
        EXPECT_EQ(c.type, H2cDeviceType(c.vendor, c.product, c.release))
            << std::hex << c.vendor << " " << c.product << " " << c.release;
    }
}

TEST(H2cName, CarriesTheObjectAddressBothWays)
{
    const std::uintptr_t values[] = {0x10, 0x1234abcd, UINTPTR_MAX};
    for (const std::uintptr_t value : values) {
        void* const object = reinterpret_cast<void*>(value);
        const std::string name = DeviceObjectName(object);
        EXPECT_TRUE(IsObjectText(name)) << name;
        EXPECT_EQ(object, DeviceObjectFromName(name)) << name;
    }
    EXPECT_EQ("0x1234abcd", DeviceObjectName(reinterpret_cast<void*>(std::uintptr_t{0x1234abcd})));

    // One hexadecimal digit more than a pointer holds.
    const std::string tooLarge = "0x1" + std::string(2 * sizeof(std::uintptr_t), '0');
    const std::string refused[] = {"", "0x", "0", "zz", "0x12g", " 0x10", "-0x10", "+10", "0x10 ", tooLarge};
    for (const std::string& name : refused) {
        EXPECT_EQ(nullptr, DeviceObjectFromName(name)) << "'" << name << "'";
    }
}

// ---------------------------------------------------------------------------
// Child: complete libusb-1.0 and libusb-0.1 doubles.

class UsbFullLibrary : public ::testing::TestWithParam<std::string> {
protected:
    static LibusbDouble Double(const char* soname)
    {
        LibusbDouble found = LibusbDouble::Find(soname);
        if (found.Loaded()) {
            found.Reset();
        }
        return found;
    }
};

struct Expected {
    int type;
    std::string location;
    std::uint32_t inMaxPacket;
    std::uint32_t outMaxPacket;
    int device;  // index in the double
};

void ExpectRecords(const std::vector<DEVICE_INFORMATION>& records, const std::vector<Expected>& expected,
                   const LibusbDouble& library)
{
    ASSERT_EQ(expected.size(), records.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        const DEVICE_INFORMATION& record = records[i];
        EXPECT_EQ(expected[i].type, record.type);
        EXPECT_EQ(expected[i].location, record.location);
        EXPECT_EQ(expected[i].inMaxPacket, record.inMaxPacket);
        EXPECT_EQ(expected[i].outMaxPacket, record.outMaxPacket);
        EXPECT_TRUE(IsObjectText(record.name)) << record.name;
        EXPECT_STREQ(record.name, record.dir);
        EXPECT_EQ(library.DeviceObject(expected[i].device), DeviceObjectFromName(record.name));
    }
}

// The devices both APIs are asked to list: bridges of every kind among
// devices that are not bridges; the devices of a bus stay together, so the
// older API's bus-by-bus order is the order in which they were added.
void AddMixedDevices(const LibusbDouble& library)
{
    library.AddDevice(Bridge(0x0601, 0x0200, 2, 1, 5));          // 0: kind 4
    library.AddDevice(Bridge(0x0601, 0x0200, 2, 2, 9, 0x1234));  // 1: another vendor
    library.AddDevice(Bridge(0x0601, 0x0100, 2, 0, 6));          // 2: kind 0, port 0
    library.AddDevice(Bridge(0x0501, 0x0100, 3, 3, 3));          // 3: the maker's HID UPS
    library.AddDevice(Bridge(0x0005, 0x0200, 3, 4, 2));          // 4: kind 1
    // 5: kind 1 with interrupt endpoints spread over settings and a first
    // configuration that the newer API cannot read.
    kelofake_config unreadable = Config({Interface({Setting({{0x81, INTERRUPT, 8}, {0x01, INTERRUPT, 4}})})});
    unreadable.unreadable = 1;
    const kelofake_config spread =
        Config({Interface({Setting({{0x82, BULK, 512}, {0x03, BULK, 512}}), Setting({{0x83, INTERRUPT, 16}})}),
                Interface({Setting({{0x05, INTERRUPT, 24}})})});
    library.AddDevice(UsbDevice(MAKER, 0x0005, 0x0100, 1, 2, 3, {unreadable, spread}));
}

TEST_P(UsbFullLibrary, PrefersTheNewerLibrary)
{
    LoadLibUSB usb;
    ASSERT_TRUE(usb.init_usb_library());
    EXPECT_TRUE(usb.check_libusb10_initiated());
    EXPECT_TRUE(usb.library_available());
    EXPECT_TRUE(usb.library_libusb10_supported());
    EXPECT_FALSE(usb.library_libusb01_supported());
    EXPECT_FALSE(IsLoaded(OLDER));
    const LibusbDouble newer = LibusbDouble::Find(NEWER);
    ASSERT_TRUE(newer.Loaded());
    EXPECT_EQ(std::vector<std::string>{"libusb_init(default)"}, newer.Calls());
}

TEST_P(UsbFullLibrary, NewerApiListsBridgesInLibraryOrder)
{
    LoadLibUSB usb;
    ASSERT_TRUE(usb.init_usb_library());
    const LibusbDouble newer = Double(NEWER);
    ASSERT_TRUE(newer.Loaded());
    AddMixedDevices(newer);
    kelofake_device unreadable = Bridge(0x0005, 0x0100, 1, 1, 4);
    unreadable.descriptor_unreadable = 1;
    newer.AddDevice(unreadable);

    RecordList list;
    ASSERT_TRUE(EnumerateH2cDevice(usb, list));
    ExpectRecords(list.records,
                  {{DEVICE_TYPE_H2C_EX2, "2-1", 64, 32, 0},
                   {DEVICE_TYPE_H2C_EX, "USB", 64, 32, 2},
                   {DEVICE_TYPE_H2C, "3-4", 64, 32, 4},
                   {DEVICE_TYPE_H2C, "1-2", 16, 24, 5}},
                  newer);
    // Every descriptor read is freed; the unreadable one was never handed out.
    EXPECT_EQ(newer.Count("libusb_get_config_descriptor") - 1, newer.Count("libusb_free_config_descriptor"));
    EXPECT_EQ(1, newer.Count("libusb_get_device_list"));
    EXPECT_EQ(0, newer.Count("libusb_free_device_list"));  // the bridges name its objects
}

TEST_P(UsbFullLibrary, OlderApiWalksTheBusTree)
{
    LoadLibUSB usb(ABSENT_NEWER);
    ASSERT_TRUE(usb.init_usb_library());
    EXPECT_FALSE(usb.check_libusb10_initiated());
    const LibusbDouble older = Double(OLDER);
    ASSERT_TRUE(older.Loaded());
    AddMixedDevices(older);

    RecordList list;
    ASSERT_TRUE(EnumerateH2cDevice(usb, list));
    // Without the newer file there is no port number: every location is USB.
    // The packet sizes come from the first setting of the first interface of
    // the first configuration only.
    ExpectRecords(list.records,
                  {{DEVICE_TYPE_H2C_EX2, "USB", 64, 32, 0},
                   {DEVICE_TYPE_H2C_EX, "USB", 64, 32, 2},
                   {DEVICE_TYPE_H2C, "USB", 64, 32, 4},
                   {DEVICE_TYPE_H2C, "USB", 8, 4, 5}},
                  older);
    const std::vector<std::string> calls = older.Calls();
    ASSERT_EQ(3u, calls.size());
    EXPECT_EQ((std::vector<std::string>{"usb_find_busses()", "usb_find_devices()", "usb_get_busses()"}), calls);
}

TEST_P(UsbFullLibrary, ReleasesTheListsOfEarlierEnumerations)
{
    LoadLibUSB usb;
    ASSERT_TRUE(usb.init_usb_library());
    const LibusbDouble newer = Double(NEWER);
    ASSERT_TRUE(newer.Loaded());

    // A list without bridges names nothing and goes at once.
    RecordList none;
    ASSERT_TRUE(EnumerateH2cDevice(usb, none));
    EXPECT_EQ(1, newer.Count("libusb_free_device_list"));

    newer.AddDevice(Bridge(0x0601, 0x0200, 1, 1, 2));
    newer.AddDevice(Bridge(0x0005, 0x0100, 1, 2, 3));
    // As the device manager does: the devices of one enumeration are deleted
    // before the next one starts; each is opened and closed in between.
    std::vector<std::unique_ptr<H2cDeviceImp>> devices;
    constexpr int ENUMERATIONS = 100;
    for (int i = 0; i < ENUMERATIONS; ++i) {
        devices.clear();
        RecordList list;
        ASSERT_TRUE(EnumerateH2cDevice(usb, list));
        ASSERT_EQ(2u, list.records.size());
        for (const DEVICE_INFORMATION& record : list.records) {
            devices.push_back(std::make_unique<H2cDeviceImp>(record.type, record.dir, record.name, record.location,
                                                             record.inMaxPacket, record.outMaxPacket, usb));
            ASSERT_TRUE(devices.back()->Open(3, false));
        }
    }
    devices.clear();
    EXPECT_EQ(1 + ENUMERATIONS, newer.Count("libusb_get_device_list"));
    EXPECT_EQ(ENUMERATIONS, newer.Count("libusb_free_device_list"));  // all but the last list
    EXPECT_EQ(newer.Count("libusb_get_config_descriptor"), newer.Count("libusb_free_config_descriptor"));
    EXPECT_EQ(newer.Count("libusb_open"), newer.Count("libusb_close"));
    for (const std::string& call : newer.Calls()) {
        if (call.rfind("libusb_free_device_list", 0) == 0) {
            EXPECT_EQ("libusb_free_device_list(1)", call);  // the device references go too
        }
    }

    usb.release_libusb10_device_list();
    EXPECT_EQ(newer.Count("libusb_get_device_list"), newer.Count("libusb_free_device_list"));
    // Whatever was not given back is reported by the leak checker when the
    // child ends.
}

struct PortCase {
    const char* name;
    int bus;
    int address;
    const char* failing;  // a call of the lookup that fails, or nullptr
    int port;
};

TEST_P(UsbFullLibrary, PortNumberLookupUsesAContextOfItsOwn)
{
    const PortCase cases[] = {
        {"found", 3, 7, nullptr, 2},
        {"port 0", 3, 8, nullptr, 0},
        {"8-bit bus and address", 3 + 256, 7 + 256, nullptr, 2},
        {"no such address", 3, 9, nullptr, -1},
        {"no such bus", 4, 7, nullptr, -1},
        {"context fails", 3, 7, "libusb_init", -1},
        {"list fails", 3, 7, "libusb_get_device_list", -1},
    };
    LoadLibUSB usb;
    ASSERT_TRUE(usb.init_usb_library());
    for (const PortCase& c : cases) {
        SCOPED_TRACE(c.name);
        const LibusbDouble newer = Double(NEWER);
        ASSERT_TRUE(newer.Loaded());
        newer.AddDevice(Bridge(0x0601, 0x0200, 3, 2, 7));
        newer.AddDevice(Bridge(0x0601, 0x0200, 3, 0, 8));
        if (c.failing != nullptr) {
            newer.QueueResult(c.failing, LIBUSB_ERROR_OTHER);
        }
        EXPECT_EQ(c.port, getDevicePortNumber(usb, c.bus, c.address));
        const bool initFails = c.failing != nullptr && std::string(c.failing) == "libusb_init";
        const bool listFails = c.failing != nullptr && std::string(c.failing) == "libusb_get_device_list";
        const std::vector<std::string> calls = newer.Calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ("libusb_init(own)", calls.front());
        if (initFails) {
            EXPECT_EQ(1u, calls.size());
        } else {
            EXPECT_EQ("libusb_exit(own)", calls.back());
            EXPECT_EQ(listFails ? 0 : 1, newer.Count("libusb_free_device_list"));
        }
    }
}

// ---------------------------------------------------------------------------
// Child: a libusb-1.0 without libusb_detach_kernel_driver.

class UsbNoDetachLibrary : public ::testing::TestWithParam<std::string> {};

TEST_P(UsbNoDetachLibrary, UnloadsItAndUsesTheOlderLibrary)
{
    LoadLibUSB usb;
    ASSERT_TRUE(usb.init_usb_library());
    EXPECT_FALSE(usb.check_libusb10_initiated());
    EXPECT_FALSE(usb.library_libusb10_supported());
    EXPECT_FALSE(IsLoaded(NEWER));
    EXPECT_TRUE(usb.library_libusb01_supported());

    const LibusbDouble older = LibusbDouble::Find(OLDER);
    ASSERT_TRUE(older.Loaded());
    older.Reset();
    older.AddDevice(Bridge(0x0005, 0x0100, 3, 1, 7));
    RecordList list;
    ASSERT_TRUE(EnumerateH2cDevice(usb, list));
    ExpectRecords(list.records, {{DEVICE_TYPE_H2C, "USB", 64, 32, 0}}, older);
}

// ---------------------------------------------------------------------------
// Child: a libusb-1.0 whose default context does not initialise.

class UsbInitFailLibrary : public ::testing::TestWithParam<std::string> {};

TEST_P(UsbInitFailLibrary, KeepsItLoadedForPortNumbers)
{
    LoadLibUSB usb;
    ASSERT_TRUE(usb.init_usb_library());
    EXPECT_FALSE(usb.check_libusb10_initiated());
    EXPECT_TRUE(usb.library_libusb10_supported());
    EXPECT_TRUE(usb.library_libusb01_supported());

    const LibusbDouble newer = LibusbDouble::Find(NEWER);
    const LibusbDouble older = LibusbDouble::Find(OLDER);
    ASSERT_TRUE(newer.Loaded());
    ASSERT_TRUE(older.Loaded());
    newer.Reset();
    older.Reset();
    for (const LibusbDouble* library : {&newer, &older}) {
        library->AddDevice(Bridge(0x0601, 0x0200, 3, 1, 7));
        library->AddDevice(Bridge(0x0005, 0x0100, 3, 0, 8));
    }
    older.AddDevice(Bridge(0x0601, 0x0100, 4, 2, 9));  // unknown to the newer library

    RecordList list;
    ASSERT_TRUE(EnumerateH2cDevice(usb, list));
    ExpectRecords(list.records,
                  {{DEVICE_TYPE_H2C_EX2, "003-1", 64, 32, 0},
                   {DEVICE_TYPE_H2C, "003-0", 64, 32, 1},
                   {DEVICE_TYPE_H2C_EX, "USB", 64, 32, 2}},
                  older);
    // One context of its own per bridge, each given back with its list.
    EXPECT_EQ(3, newer.Count("libusb_init"));
    EXPECT_EQ(3, newer.Count("libusb_exit"));
    EXPECT_EQ(3, newer.Count("libusb_free_device_list"));
    for (const std::string& call : newer.Calls()) {
        EXPECT_EQ(std::string::npos, call.find("default")) << call;
    }
}

// ---------------------------------------------------------------------------
// Child: the machine's own libraries.

class UsbRealLibrary : public ::testing::TestWithParam<std::string> {};

TEST_P(UsbRealLibrary, LoadsInitialisesAndListsNoBridge)
{
    LoadLibUSB usb;
    ASSERT_TRUE(usb.init_usb_library());
    EXPECT_TRUE(usb.check_libusb10_initiated());
    EXPECT_FALSE(usb.library_libusb01_supported());
    EXPECT_FALSE(LibusbDouble::Find(NEWER).Loaded());
    RecordList list;
    EXPECT_TRUE(EnumerateH2cDevice(usb, list));
    EXPECT_TRUE(list.records.empty());
    // The driver never ends the default context; the test does, so that the
    // library's own threads are gone before the table closes the file.
    usb.libusb_exit(nullptr);
}

std::string VariantName(const ::testing::TestParamInfo<std::string>& info)
{
    return info.param;
}

// A suite of one test per variant, that exists only in the variant's child.
#define KELO_CHILD_SUITE(suite, variant)                                                                  \
    INSTANTIATE_TEST_SUITE_P(                                                                             \
        , suite, ::testing::ValuesIn(test::OnlyInLibraryVariant<std::string>(variant, {variant})), VariantName); \
    GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(suite)

KELO_CHILD_SUITE(UsbFullLibrary, "full");
KELO_CHILD_SUITE(UsbNoDetachLibrary, "nodetach");
KELO_CHILD_SUITE(UsbInitFailLibrary, "initfail");
KELO_CHILD_SUITE(UsbRealLibrary, "real");

}  // namespace
}  // namespace linux
}  // namespace device
}  // namespace veltranova
