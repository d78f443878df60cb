// The two USB-to-serial bridge links, run against the libusb doubles: the
// newer API in a child with the complete doubles, the older API in a child
// whose libusb-1.0 cannot initialise its default context.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "device/device.h"
#include "device/linux/dynamic_load_usb.h"
#include "device/linux/enumerateh2c.h"
#include "device/linux/h2cdeviceimp.h"
#include "rs232/linux/h2ccommimp.h"
#include "rs232/linux/h2ccommimpex.h"
#include "support/libusb/libusb_rig.h"

namespace veltranova {
namespace rs232 {
namespace linux {
namespace {

using device::linux::H2cDeviceImp;
using device::linux::LoadLibUSB;
using test::LibusbDouble;
using test::Transfer;
using Bytes = std::vector<unsigned char>;

// Tells which of the two libusb interfaces a test runs against. A child process settles on one of
// them, so the value only tells the fixture which result codes and function names to use.
enum class Api { Newer, Older };

// Results in the tables, made into each API's codes by the fixture; values of
// 0 or more are the bytes an OUT transfer reports as moved.
enum : int {
    // Set far below either library's own codes, so Code() can tell a symbol from a byte count;
    // counts and PASS go through it unchanged.
    TIMEOUT = -1001,
    PIPE = -1002,
    AGAIN = -1003,
    OVERFLOW = -1004,
    OTHER = -1005,
    PASS = KELOFAKE_PASS,
};

// Bit 7 of a USB endpoint address gives the direction: 0x81 is endpoint 1 towards the host, 0x02
// is endpoint 2 towards the bridge.
constexpr int ENDPOINT_IN = 0x81;
constexpr int ENDPOINT_OUT = 0x02;
constexpr int EXPIRE = 500;  // the links' read expiry, the transfers' time-out

long long Milliseconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

// Gives {0x28, 0x01} as "[28 01]" and no bytes as "[]". Only later bytes get the leading space, so
// the buffer of four holds at most a space, two digits and the NUL.
std::string Hex(const Bytes& data)
{
    std::string text = "[";
    for (size_t i = 0; i < data.size(); ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, i == 0 ? "%02x" : " %02x", data[i]);
        text += byte;
    }
    return text + "]";
}

// A transfer as the tables write it.
std::string Describe(const Transfer& t)
{
    // An OUT transfer is told by its bytes and an IN transfer by the length asked for, so an
    // expected text for a read says nothing about what came back.
    char head[64];
    switch (t.kind) {
    case KELOFAKE_CONTROL_OUT:
        std::snprintf(head, sizeof head, "ctl %02x %02x %04x %d ", t.requestType, t.request, t.value, t.index);
        return head + Hex(t.data);
    case KELOFAKE_CONTROL_IN:
        std::snprintf(head, sizeof head, "ctl %02x %02x %04x %d len %d", t.requestType, t.request, t.value, t.index,
                      t.length);
        return head;
    case KELOFAKE_INTERRUPT_OUT:
        std::snprintf(head, sizeof head, "out %02x ", t.endpoint);
        return head + Hex(t.data);
    default:
        std::snprintf(head, sizeof head, "in %02x len %d", t.endpoint, t.length);
        return head;
    }
}

// The expected texts: HID SET_REPORT and GET_REPORT of a feature report.
std::string SetReport(int id, const Bytes& data)
{
    // The value's high byte 3 marks a feature report and its low byte is the report id, so id 0x28
    // gives 0x0328. The text must match Describe() character for character, as the tests compare
    // strings.
    char head[32];
    std::snprintf(head, sizeof head, "ctl 21 09 %04x 0 ", 0x0300 | id);
    return head + Hex(data);
}

std::string GetReport(int id)
{
    char head[32];
    std::snprintf(head, sizeof head, "ctl a1 01 %04x 0 len 2", 0x0300 | id);
    return head;
}

// A whole OUT packet: the head, then zero padding to the packet size.
std::string Out(int size, Bytes packet)
{
    // Out(8, {0x2B, 1, 'Q'}) gives "out 02 [2b 01 51 00 00 00 00 00]". With the padding in the
    // expectation, a link that sent a short packet, or left old bytes behind the data, would not
    // match.
    packet.resize(static_cast<size_t>(size), 0);
    char head[16];
    std::snprintf(head, sizeof head, "out %02x ", ENDPOINT_OUT);
    return head + Hex(packet);
}

std::string In(int size)
{
    char head[32];
    std::snprintf(head, sizeof head, "in %02x len %d", ENDPOINT_IN, size);
    return head;
}

Bytes Data(int length)
{
    Bytes data;
    for (int i = 0; i < length; ++i) {
        data.push_back(static_cast<unsigned char>('a' + i % 26));
    }
    return data;
}

void PrintTo(Api api, std::ostream* out)
{
    *out << (api == Api::Newer ? "libusb-1.0" : "libusb-0.1");
}

// ---------------------------------------------------------------------------
// Parent: each API's tests run in a child of their own.

class H2cCommVariant : public ::testing::TestWithParam<const char*> {};

TEST_P(H2cCommVariant, ChildTestsPass)
{
    // The filter matches the link suites but not this one, whose name starts with H2cComm, so a
    // child does not start children of its own.
    const test::ChildRun run = test::RunInLibraryVariant(GetParam(), "H2cLink*");
    EXPECT_TRUE(run.Passed()) << run.output;
    // The measured read deadlines, for the record.
    for (std::size_t at = run.output.find("bridge type"); at != std::string::npos;
         at = run.output.find("bridge type", at + 1)) {
        std::printf("%s\n", run.output.substr(at, run.output.find('\n', at) - at).c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(, H2cCommVariant, ::testing::Values("full", "initfail"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// A bridge that is not open: no library is loaded, so any USB call would crash.
TEST(H2cComm, ClosedBridgeFailsWithoutTransfers)
{
    LoadLibUSB usb("libkelo-absent-1.0.so.0", "libkelo-absent-0.1.so.4");
    for (int type : {device::DEVICE_TYPE_H2C, device::DEVICE_TYPE_H2C_EX, device::DEVICE_TYPE_H2C_EX2}) {
        H2cDeviceImp bridge(type, "0x10", "0x10", "1-1", 64, 64, usb);
        std::unique_ptr<CommImpBase> link;
        if (type == device::DEVICE_TYPE_H2C) {
            link = std::make_unique<H2cCommImp>(bridge);
        } else {
            link = std::make_unique<H2cCommImpEx>(bridge);
        }
        unsigned char buffer[8] = {};
        // Refusal takes each method's own form: false, or 0 bytes moved; a rate of 0 means none
        // has been set.
        EXPECT_FALSE(link->Initialize()) << type;
        EXPECT_EQ(0, link->Write("abc", 3)) << type;
        EXPECT_EQ(0, link->Read(buffer, sizeof buffer, -1, -1)) << type;
        EXPECT_FALSE(link->SetBaudrate(2400)) << type;
        EXPECT_EQ(0, link->Baudrate()) << type;
    }
}

// ---------------------------------------------------------------------------
// Children: the links on a bridge of the double, opened through the driver's
// own table.

const std::vector<Api> CHILD_APIS = [] {
    // Holds Newer in the "full" child, Older in the "initfail" child and nothing in the parent, so
    // the suites built on it have tests only where the matching library doubles are in place.
    std::vector<Api> apis = test::OnlyInLibraryVariant<Api>("full", {Api::Newer});
    for (Api api : test::OnlyInLibraryVariant<Api>("initfail", {Api::Older})) {
        apis.push_back(api);
    }
    return apis;
}();

class LinkFixture {
protected:
    void Prepare(Api api)
    {
        m_api = api;
        // Static, so the library is loaded once per process however many tests run; the tests
        // share that one instance.
        static const bool loaded = LoadLibUSB::Instance().init_usb_library();
        ASSERT_TRUE(loaded);
        // Proves that the child really runs on the interface it was started for; otherwise the
        // codes from Code() would belong to the wrong library.
        ASSERT_EQ(api == Api::Newer, LoadLibUSB::Instance().check_libusb10_initiated());
        m_double = LibusbDouble::Find(api == Api::Newer ? "libusb-1.0.so.0" : "libusb-0.1.so.4");
        ASSERT_TRUE(m_double.Loaded());
        // Queued outcomes, devices and records outlive a test inside the double, so each test
        // starts by clearing them.
        m_double.Reset();
    }

    // An open bridge of the kind with the given packet sizes.
    H2cDeviceImp& OpenBridge(int type, int inSize, int outSize)
    {
        // The first two numbers differ by kind: 0x0005 with 0x0100 for type 1, 0x0601 with 0x0100
        // for type 0, and 0x0601 with 0x0200 for type 4.
        const int index = m_double.AddDevice(test::Bridge(type == device::DEVICE_TYPE_H2C ? 0x0005 : 0x0601,
                                                          type == device::DEVICE_TYPE_H2C_EX2 ? 0x0200 : 0x0100, 1,
                                                          1, 2));
        const std::string name = device::linux::DeviceObjectName(m_double.DeviceObject(index));
        // Replacing the bridge destroys the one before, so a link built on that one must already
        // be gone.
        m_bridge = std::make_unique<H2cDeviceImp>(type, name, name, "1-1", inSize, outSize,
                                                  LoadLibUSB::Instance());
        EXPECT_TRUE(m_bridge->Open(3, false));
        return *m_bridge;
    }

    // libusb-0.1 reports negated Linux errno values, such as -110 for a time-out, where libusb-1.0
    // has numbers of its own, here -7. Byte counts and PASS fall to the default and are returned
    // as they are.
    int Code(int symbol) const
    {
        const bool newer = m_api == Api::Newer;
        switch (symbol) {
        case TIMEOUT:
            return newer ? -7 : -110;
        case PIPE:
            return newer ? -9 : -32;
        case AGAIN:
            return -11;
        case OVERFLOW:
            return newer ? -8 : -75;
        case OTHER:
            return -5;
        default:
            return symbol;
        }
    }

    // The key is the report id for control transfers and the endpoint for interrupt transfers.
    // Outcomes are used up in order, one per transfer; once they are gone, transfers take their
    // normal course.
    void Script(int kind, int key, const std::vector<int>& results) const
    {
        for (int result : results) {
            m_double.QueueOutcome(kind, key, Code(result));
        }
    }

    void Packets(const std::vector<Bytes>& packets) const
    {
        for (const Bytes& packet : packets) {
            m_double.QueueInput(0, ENDPOINT_IN, packet);
        }
    }

    // Everything transferred since the last Reset(), in order. Opening a bridge adds nothing, so
    // an expected list starts with the link's own first transfer.
    std::vector<std::string> Described() const
    {
        std::vector<std::string> texts;
        for (const Transfer& transfer : m_double.Transfers()) {
            texts.push_back(Describe(transfer));
        }
        return texts;
    }

    std::vector<Transfer> OfKind(int kind) const
    {
        std::vector<Transfer> found;
        for (const Transfer& transfer : m_double.Transfers()) {
            if (transfer.kind == kind) {
                found.push_back(transfer);
            }
        }
        return found;
    }

    int Resets() const { return m_double.Count(m_api == Api::Newer ? "libusb_reset_device" : "usb_reset"); }

    Api m_api = Api::Newer;
    LibusbDouble m_double;
    // Outlives the links made in a test body, which still reach for it when they are destroyed.
    std::unique_ptr<H2cDeviceImp> m_bridge;
};

// A table of cases, run through each API.
template <typename Case>
class LinkTest : public LinkFixture, public ::testing::TestWithParam<std::tuple<Api, Case>> {
public:
    // Yields names such as Newer_R1200. gtest wants them unique within a suite, so rows of one
    // table need distinct names, made of letters, digits or underscores.
    static std::string Name(const ::testing::TestParamInfo<std::tuple<Api, Case>>& info)
    {
        return std::string(std::get<0>(info.param) == Api::Newer ? "Newer_" : "Older_") +
               std::get<1>(info.param).name;
    }

protected:
    void SetUp() override { Prepare(std::get<0>(this->GetParam())); }
    const Case& Param() const { return std::get<1>(this->GetParam()); }
};

// Single tests, run through each API.
class H2cLinkApi : public LinkFixture, public ::testing::TestWithParam<Api> {
protected:
    void SetUp() override { Prepare(GetParam()); }

    // One byte every 40 ms, for longer than the read's deadline.
    void ExpectReadDeadline(int type, const Bytes& packet)
    {
        OpenBridge(type, 8, 8);
        std::unique_ptr<CommImpBase> link;
        if (type == device::DEVICE_TYPE_H2C) {
            link = std::make_unique<H2cCommImp>(*m_bridge);
        } else {
            link = std::make_unique<H2cCommImpEx>(*m_bridge);
        }
        link->ExpireOfReading(100);
        ASSERT_EQ(2000, link->ReadDeadline());
        Packets(std::vector<Bytes>(100, packet));
        m_double.PacketGap(40);
        std::vector<char> buffer(4096);
        const auto start = std::chrono::steady_clock::now();
        // Only the deadline can end this read: no CR comes, no length is expected, and 100
        // one-byte packets cannot fill 4096 bytes. It then answers -1, not the roughly 50 bytes
        // that came in 2 s at one per 40 ms.
        EXPECT_EQ(-1, link->Read(buffer.data(), static_cast<int>(buffer.size()), '\r', -1));
        const long long elapsed = Milliseconds(start);
        std::printf("bridge type %d: read failed after %lld ms\n", type, elapsed);
        // The deadline from below; above, room for a busy machine, still
        // short of the 4 s the packets would hold a read without it.
        EXPECT_GE(elapsed, 1950);
        EXPECT_LE(elapsed, 3500);
        for (const Transfer& transfer : OfKind(KELOFAKE_INTERRUPT_IN)) {
            EXPECT_LE(transfer.timeout, 100u);
        }
        m_double.PacketGap(0);
        link.reset();
        m_bridge->Close();
    }
};

// The suites exist only in the children.
#define KELO_LINK_CASES(suite, cases)                                                                          \
    INSTANTIATE_TEST_SUITE_P(, suite,                                                                          \
                             ::testing::Combine(::testing::ValuesIn(CHILD_APIS), ::testing::ValuesIn(cases)), \
                             suite::Name);                                                                     \
    GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(suite)

// ---------------------------------------------------------------------------
// Type-1 bridge: rate and modem lines in feature report 0.

struct RateCase {
    const char* name;
    int rate;
    int code;      // sent in byte 0
    int recorded;  // Baudrate() afterwards
};

// 19200 has no code on this bridge: the link sends 0, still answers true and records 1200, the
// rate actually set.
const RateCase RATE_CASES[] = {
    {"R1200", 1200, 0, 1200}, {"R2400", 2400, 1, 2400},   {"R4800", 4800, 2, 4800},
    {"R9600", 9600, 3, 9600}, {"R14400", 14400, 4, 14400}, {"R19200IsSentAs1200", 19200, 0, 1200},
};

void PrintTo(const RateCase& c, std::ostream* out)
{
    *out << c.name;
}

using H2cLinkRate = LinkTest<RateCase>;

TEST_P(H2cLinkRate, ReadsTheLineReportAndWritesTheCodeKeepingTheLines)
{
    OpenBridge(device::DEVICE_TYPE_H2C, 8, 8);
    // The old rate code 3 must be replaced and the line byte 0x31 must come back untouched; for
    // 4800 the link sends {0x02, 0x31}. Reading first is what keeps DTR and RTS as they were.
    m_double.SetReport(0, 0, {0x03, 0x31});
    H2cCommImp link(*m_bridge);
    EXPECT_TRUE(link.SetBaudrate(Param().rate));
    EXPECT_EQ(Param().recorded, link.Baudrate());
    EXPECT_EQ((std::vector<std::string>{GetReport(0), SetReport(0, {static_cast<unsigned char>(Param().code), 0x31})}),
              Described());
    for (const Transfer& transfer : m_double.Transfers()) {
        EXPECT_EQ(static_cast<unsigned>(EXPIRE), transfer.timeout);
    }
}

KELO_LINK_CASES(H2cLinkRate, RATE_CASES);

struct PinCase {
    const char* name;
    unsigned char lines;  // byte 1 of the bridge's line report
    unsigned pins;
    bool on;
    bool answer;
    std::vector<std::string> transfers;
};

void PrintTo(const PinCase& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<PinCase> PinCases()
{
    const std::vector<std::string> none;
    // In the line byte DTR is 0x10 and RTS 0x20, while as pins they are 0x008 and 0x040. Switching
    // on ORs the bits in, so 0x05 becomes 0x25 for RTS; switching off clears them, so 0x3F becomes
    // 0x2F for DTR. A mask with a pin that cannot be driven is refused whole, as with DSR beside
    // DTR, and the break pin 0x004 is accepted but changes nothing.
    return {
        {"DcdRefused", 0x00, 0x001, true, false, none},
        {"RxdRefused", 0x00, 0x002, true, false, none},
        {"GndRefused", 0x00, 0x010, false, false, none},
        {"DsrWithDtrRefused", 0x00, 0x028, true, false, none},
        {"CtsRefused", 0x00, 0x080, true, false, none},
        {"RiRefused", 0x00, 0x100, true, false, none},
        {"BreakAloneDoesNothing", 0x00, 0x004, true, true, none},
        {"DtrOn", 0x0F, 0x008, true, true, {GetReport(0), SetReport(0, {0x00, 0x1F})}},
        {"DtrOff", 0x3F, 0x008, false, true, {GetReport(0), SetReport(0, {0x00, 0x2F})}},
        {"RtsOn", 0x05, 0x040, true, true, {GetReport(0), SetReport(0, {0x00, 0x25})}},
        {"DtrAndRtsOn", 0x00, 0x048, true, true, {GetReport(0), SetReport(0, {0x00, 0x30})}},
        {"BreakDtrRtsOff", 0x3A, 0x04C, false, true, {GetReport(0), SetReport(0, {0x00, 0x0A})}},
    };
}

using H2cLinkPins = LinkTest<PinCase>;

TEST_P(H2cLinkPins, SetsOnlyDtrAndRtsInTheLineByte)
{
    OpenBridge(device::DEVICE_TYPE_H2C, 8, 8);
    // The report's first byte is 2, yet the expected writes carry 0: a link that has set no rate
    // yet sends code 0, not the code it read from the bridge.
    m_double.SetReport(0, 0, {0x02, Param().lines});
    {
        H2cCommImp link(*m_bridge);
        EXPECT_EQ(Param().answer, link.SetPinState(Param().pins, Param().on));
        EXPECT_EQ(Param().transfers, Described());
        m_bridge->Close();  // the link's destruction sends nothing to a closed bridge
    }
}

KELO_LINK_CASES(H2cLinkPins, PinCases());

struct LineReadCase {
    const char* name;
    unsigned char lines;
    unsigned pins;
};

void PrintTo(const LineReadCase& c, std::ostream* out)
{
    *out << c.name;
}

// Bits 0 to 3 of the line byte become 0x001, 0x020, 0x080 and 0x100, so 0xFF gives 0x1A1. The
// output bits 0x10 and 0x20 are left out, and so are the two above them.
const LineReadCase LINE_READ_CASES[] = {
    {"None", 0x00, 0x000},   {"Dcd", 0x01, 0x001},       {"Dsr", 0x02, 0x020},
    {"Cts", 0x04, 0x080},    {"Ri", 0x08, 0x100},        {"OutputsNotReported", 0x30, 0x000},
    {"All", 0xFF, 0x1A1},
};

using H2cLinkLines = LinkTest<LineReadCase>;

TEST_P(H2cLinkLines, ReportsTheFourInputLines)
{
    OpenBridge(device::DEVICE_TYPE_H2C, 8, 8);
    m_double.SetReport(0, 0, {0x01, Param().lines});
    H2cCommImp link(*m_bridge);
    unsigned pins = 0xFFFF;
    EXPECT_TRUE(link.GetPinState(pins));
    EXPECT_EQ(Param().pins, pins);
    EXPECT_EQ(std::vector<std::string>{GetReport(0)}, Described());
    m_bridge->Close();
}

KELO_LINK_CASES(H2cLinkLines, LINE_READ_CASES);

TEST_P(H2cLinkApi, StartsAt1200AndKeepsTheRateForPinsAndDropsLinesAtTheEnd)
{
    OpenBridge(device::DEVICE_TYPE_H2C, 8, 8);
    m_double.SetReport(0, 0, {0x03, 0x0F});
    {
        // The inner block destroys the link while the bridge is open, so its last transfers are
        // recorded before the comparison.
        H2cCommImp link(*m_bridge);
        EXPECT_TRUE(link.Initialize());
        EXPECT_EQ(1200, link.Baudrate());
        EXPECT_TRUE(link.SetBaudrate(2400));
        EXPECT_TRUE(link.SetPinState(0x08, true));
    }
    // The rate's code goes with every line change; deleting the link drops
    // DTR and RTS.
    EXPECT_EQ((std::vector<std::string>{GetReport(0), SetReport(0, {0x00, 0x0F}), GetReport(0),
                                        SetReport(0, {0x01, 0x0F}), GetReport(0), SetReport(0, {0x01, 0x1F}),
                                        GetReport(0), SetReport(0, {0x01, 0x0F})}),
              Described());
}

// Time-outs and stalls of feature reports are failures, tried three times.
struct FeatureFaultCase {
    const char* name;
    std::vector<int> gets;  // outcomes of the GET_REPORTs
    std::vector<int> sets;  // outcomes of the SET_REPORTs
    bool answer;
    int getCount;
    int setCount;
    int resets;
};

void PrintTo(const FeatureFaultCase& c, std::ostream* out)
{
    *out << c.name;
}

// A time-out is repeated as it is, a stall after a reset of the device, and three tries is the
// limit for both; the third stall is followed by a reset too, hence three resets. Other errors end
// the call at the first try, and so does a SET_REPORT that moved one of its two bytes.
const std::vector<FeatureFaultCase> FEATURE_FAULT_CASES = {
    {"GetTimesOutEveryTime", {TIMEOUT, TIMEOUT, TIMEOUT}, {}, false, 3, 0, 0},
    {"GetTimesOutOnce", {TIMEOUT}, {}, true, 2, 1, 0},
    {"GetStallsEveryTime", {PIPE, PIPE, PIPE}, {}, false, 3, 0, 3},
    {"GetStallsOnce", {PIPE}, {}, true, 2, 1, 1},
    {"GetOtherError", {OTHER}, {}, false, 1, 0, 0},
    {"SetTimesOutEveryTime", {}, {TIMEOUT, TIMEOUT, TIMEOUT}, false, 1, 3, 0},
    {"SetStallsTwice", {}, {PIPE, PIPE}, true, 1, 3, 2},
    {"SetOtherError", {}, {OTHER}, false, 1, 1, 0},
    {"SetCarriesOneByte", {}, {1}, false, 1, 1, 0},
};

using H2cLinkFeatureFault = LinkTest<FeatureFaultCase>;

TEST_P(H2cLinkFeatureFault, FailsAfterBoundedTriesAndKeepsTheOldRate)
{
    OpenBridge(device::DEVICE_TYPE_H2C, 8, 8);
    m_double.SetReport(0, 0, {0x00, 0x00});
    H2cCommImp link(*m_bridge);
    Script(KELOFAKE_CONTROL_IN, 0, Param().gets);
    Script(KELOFAKE_CONTROL_OUT, 0, Param().sets);
    EXPECT_EQ(Param().answer, link.SetBaudrate(9600));
    // A link that has not set a rate reports 0, so a failure leaves 0 here. The rate is recorded
    // only when the SET_REPORT went through.
    EXPECT_EQ(Param().answer ? 9600 : 0, link.Baudrate());
    EXPECT_EQ(Param().getCount, static_cast<int>(OfKind(KELOFAKE_CONTROL_IN).size()));
    EXPECT_EQ(Param().setCount, static_cast<int>(OfKind(KELOFAKE_CONTROL_OUT).size()));
    EXPECT_EQ(Param().resets, Resets());
    m_bridge->Close();
}

KELO_LINK_CASES(H2cLinkFeatureFault, FEATURE_FAULT_CASES);

TEST_P(H2cLinkApi, NeverHandsOutAReportThatWasNotRead)
{
    OpenBridge(device::DEVICE_TYPE_H2C, 8, 8);
    H2cCommImp link(*m_bridge);
    // Recognisable values, to show below that neither a failed nor a short read touches the
    // caller's buffer.
    char report[2] = {0x55, 0x66};
    // Time-outs and stalls share one allowance of three tries, so this mixture uses it up.
    Script(KELOFAKE_CONTROL_IN, 0, {TIMEOUT, PIPE, TIMEOUT});
    EXPECT_FALSE(link.GetFeatureReport(0, report, 2));
    m_double.QueueReport(0, 0, {0x01});  // a short reply
    EXPECT_FALSE(link.GetFeatureReport(0, report, 2));
    EXPECT_EQ(0x55, report[0]);
    EXPECT_EQ(0x66, report[1]);
    unsigned pins = 0x1234;
    m_double.QueueReport(0, 0, {0x01});
    EXPECT_FALSE(link.GetPinState(pins));
    EXPECT_EQ(0x1234u, pins);
    m_bridge->Close();
}

// ---------------------------------------------------------------------------
// Writes of both bridges: packets of the OUT size.

struct SplitCase {
    const char* name;
    int type;
    int outSize;
    int length;
    int interval;             // send-word interval, ms
    std::vector<int> chunks;  // data bytes of each packet
};

void PrintTo(const SplitCase& c, std::ostream* out)
{
    *out << c.name;
}

// The head takes one byte on type 1, the count, and two on types 0 and 4, the report id and the
// count. A packet of 8 therefore holds 7 or 6 data bytes: 20 go out as 7, 7, 6 or as 6, 6, 6, 2.
// Fourteen fill two packets with no empty third one. With a send-word interval set, each packet
// carries a single byte so that the pause falls between bytes.
const std::vector<SplitCase> SPLIT_CASES = {
    {"OnePacketOf64", device::DEVICE_TYPE_H2C, 64, 20, 0, {20}},
    {"ThreePacketsOf8", device::DEVICE_TYPE_H2C, 8, 20, 0, {7, 7, 6}},
    {"ExactlyTwoPackets", device::DEVICE_TYPE_H2C, 8, 14, 0, {7, 7}},
    {"SmallestPacket", device::DEVICE_TYPE_H2C, 2, 3, 0, {1, 1, 1}},
    {"PacedBytes", device::DEVICE_TYPE_H2C, 32, 3, 30, {1, 1, 1}},
    {"ExOnePacketOf64", device::DEVICE_TYPE_H2C_EX, 64, 20, 0, {20}},
    {"ExFourPacketsOf8", device::DEVICE_TYPE_H2C_EX, 8, 20, 0, {6, 6, 6, 2}},
    {"ExPacedBytes", device::DEVICE_TYPE_H2C_EX, 8, 3, 30, {1, 1, 1}},
};

using H2cLinkWrite = LinkTest<SplitCase>;

TEST_P(H2cLinkWrite, SplitsIntoWholePackets)
{
    const SplitCase& c = Param();
    const bool ex = c.type != device::DEVICE_TYPE_H2C;
    OpenBridge(c.type, 64, c.outSize);
    // Makes the bridge answer ready at once, so the Ex link's handshake costs one GET_REPORT. The
    // type-1 link never asks for this report.
    m_double.SetReport(0, 0x28, {0x28, 0x01});
    std::unique_ptr<CommImpBase> link;
    if (ex) {
        link = std::make_unique<H2cCommImpEx>(*m_bridge);
    } else {
        link = std::make_unique<H2cCommImp>(*m_bridge);
    }
    link->IntervalOfSendWord(c.interval);
    const Bytes data = Data(c.length);

    EXPECT_EQ(c.length, link->Write(data.data(), c.length));

    std::vector<std::string> expected;
    if (ex) {
        expected.push_back(GetReport(0x28));  // the ready handshake
    }
    size_t at = 0;
    for (int chunk : c.chunks) {
        Bytes packet;
        if (ex) {
            packet.push_back(0x2B);
        }
        packet.push_back(static_cast<unsigned char>(chunk));
        packet.insert(packet.end(), data.begin() + at, data.begin() + at + chunk);
        at += static_cast<size_t>(chunk);
        expected.push_back(Out(c.outSize, packet));
    }
    EXPECT_EQ(expected, Described());
    const std::vector<Transfer> packets = OfKind(KELOFAKE_INTERRUPT_OUT);
    for (size_t i = 0; i < packets.size(); ++i) {
        EXPECT_EQ(static_cast<unsigned>(EXPIRE), packets[i].timeout);
        if (i > 0 && c.interval > 0) {
            // Stamps are in microseconds, so the interval times 900 is nine tenths of the pause:
            // 27000 us for 30 ms.
            EXPECT_GE(packets[i].whenUs - packets[i - 1].whenUs, c.interval * 900LL) << i;
        }
    }
    m_bridge->Close();
}

KELO_LINK_CASES(H2cLinkWrite, SPLIT_CASES);

// Failed OUT transfers: -11 is repeated at most twice per write, anything
// else ends the write; the answer counts the data bytes that went out.
struct WriteFaultCase {
    const char* name;
    int type;
    std::vector<int> outcomes;  // of the OUT transfers in order
    int answer;
    int transfers;
    int leastMs;  // pauses of the repeats
};

void PrintTo(const WriteFaultCase& c, std::ostream* out)
{
    *out << c.name;
}

// 20 bytes in packets of 8: 7, 7, 6 data bytes on type 1, 6, 6, 6, 2 on type 0.
const std::vector<WriteFaultCase> WRITE_FAULT_CASES = {
    {"AgainThreeTimes", device::DEVICE_TYPE_H2C, {AGAIN, AGAIN, AGAIN}, 0, 3, 36},
    {"AgainTwiceThenSent", device::DEVICE_TYPE_H2C, {AGAIN, AGAIN}, 20, 5, 36},
    {"AgainCountedPerWrite", device::DEVICE_TYPE_H2C, {AGAIN, PASS, AGAIN, AGAIN}, 7, 4, 36},
    {"LastPacketTimesOut", device::DEVICE_TYPE_H2C, {PASS, PASS, TIMEOUT}, 14, 3, 0},
    {"SecondPacketStalls", device::DEVICE_TYPE_H2C, {PASS, PIPE}, 7, 2, 0},
    {"OtherError", device::DEVICE_TYPE_H2C, {OTHER}, 0, 1, 0},
    {"PacketCutShort", device::DEVICE_TYPE_H2C, {PASS, 4}, 10, 2, 0},
    {"NothingMoved", device::DEVICE_TYPE_H2C, {0}, 0, 1, 0},
    {"ExLastPacketTimesOut", device::DEVICE_TYPE_H2C_EX, {PASS, PASS, PASS, TIMEOUT}, 18, 4, 0},
    {"ExAgainThreeTimes", device::DEVICE_TYPE_H2C_EX, {AGAIN, AGAIN, AGAIN}, 0, 3, 36},
    {"ExPacketCutShort", device::DEVICE_TYPE_H2C_EX, {3}, 1, 1, 0},
};

using H2cLinkWriteFault = LinkTest<WriteFaultCase>;

// A packet moves its head before its data, so a cut packet counts for the bytes moved less the
// head: after 7 data bytes, 4 moved bytes add 3 and give 10, and on the Ex link 3 moved bytes give
// 1.
TEST_P(H2cLinkWriteFault, AnswersTheDataBytesThatWentOut)
{
    const WriteFaultCase& c = Param();
    OpenBridge(c.type, 64, 8);
    m_double.SetReport(0, 0x28, {0x28, 0x01});
    std::unique_ptr<CommImpBase> link;
    if (c.type == device::DEVICE_TYPE_H2C) {
        link = std::make_unique<H2cCommImp>(*m_bridge);
    } else {
        link = std::make_unique<H2cCommImpEx>(*m_bridge);
    }
    // -11 three times means one try and two repeats, three transfers in all. A success in between
    // does not renew the allowance: AGAIN, PASS, AGAIN, AGAIN ends after 7 bytes and 4 transfers.
    // The two pauses take at least 36 ms.
    Script(KELOFAKE_INTERRUPT_OUT, ENDPOINT_OUT, c.outcomes);
    const Bytes data = Data(20);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(c.answer, link->Write(data.data(), 20));
    EXPECT_GE(Milliseconds(start), c.leastMs);
    EXPECT_EQ(c.transfers, static_cast<int>(OfKind(KELOFAKE_INTERRUPT_OUT).size()));
    m_bridge->Close();
}

KELO_LINK_CASES(H2cLinkWriteFault, WRITE_FAULT_CASES);

// ---------------------------------------------------------------------------
// Reads of both bridges: reassembling interrupt packets.

struct ReadCase {
    const char* name;
    int type;
    int size;      // of the caller's buffer
    int expected;  // -1: none
    std::vector<Bytes> packets;
    std::vector<int> outcomes;  // of the IN transfers in order
    std::string answer;
    int transfers;
};

void PrintTo(const ReadCase& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<Bytes> Repeat(const Bytes& packet, int count, std::vector<Bytes> then)
{
    std::vector<Bytes> packets(static_cast<size_t>(count), packet);
    packets.insert(packets.end(), then.begin(), then.end());
    return packets;
}

// IN packets of 8 bytes; a read ends at the first transfer that finds nothing.
std::vector<ReadCase> ReadCases()
{
    // A type-1 packet is a count and its data. A count larger than the packet can hold, or than
    // the bytes that arrived, drops the whole packet: 8 in a packet with room for 7, or 5 with two
    // bytes behind it. The terminator does not end the read on either bridge; silence, an error,
    // the expected length, a full buffer or the idle limit does.
    const int h2c = device::DEVICE_TYPE_H2C;
    // Ex packets carry the report id before the count, and only id 0x2A is data here. Within a
    // packet, bytes behind a CR are dropped, so {0x2A, 5, 'A', CR, 'B', 'C', 'D'} adds two bytes,
    // but the read goes on with the next packet and ends with A, CR, E, F.
    const int ex = device::DEVICE_TYPE_H2C_EX;
    // A count of zero: the packet brings no data. Thirty-two such packets end a read, so the data
    // in the thirty-third is not fetched.
    const Bytes pad(8, 0);
    // The expected length is tested after a whole packet, so asking for 3 with packets of two
    // gives 4 bytes. A full buffer ends the read inside a packet, which gives ABC of ABCDE for
    // room of 3.
    return {
        {"OnePacket", h2c, 16, -1, {{3, 'A', 'B', 'C', 0, 0, 0, 0}}, {}, "ABC", 2},
        {"Reassembled", h2c, 16, -1, {{2, 'A', 'B', 0, 0, 0, 0, 0}, {3, 'C', 'D', 'E', 0, 0, 0, 0}}, {}, "ABCDE", 3},
        {"TerminatorNotUsed", h2c, 16, -1, {{2, 'A', '\r'}, {1, 'B'}}, {}, "A\rB", 3},
        {"CountZeroAddsNothing", h2c, 16, -1, {pad, {1, 'X'}}, {}, "X", 3},
        {"CountBeyondPacket", h2c, 16, -1, {{8, '1', '2', '3', '4', '5', '6', '7'}, {1, 'Y'}}, {}, "Y", 3},
        {"CountBeyondBytesReceived", h2c, 16, -1, {{5, 'A', 'B'}, {1, 'Z'}}, {}, "Z", 3},
        {"ExpectedReached", h2c, 16, 3, {{2, 'A', 'B'}, {2, 'C', 'D'}, {1, 'E'}}, {}, "ABCD", 2},
        {"BufferFull", h2c, 3, -1, {{5, 'A', 'B', 'C', 'D', 'E'}, {1, 'F'}}, {}, "ABC", 1},
        {"EmptyTransferEnds", h2c, 16, -1, {{1, 'A'}, {}, {1, 'B'}}, {}, "A", 2},
        {"OverflowEnds", h2c, 16, -1, {{1, 'A'}, Bytes(9, 1), {1, 'B'}}, {}, "A", 2},
        {"StallEnds", h2c, 16, -1, {{1, 'A'}, {1, 'B'}}, {PASS, PIPE}, "A", 2},
        {"TimeOutEnds", h2c, 16, -1, {{1, 'A'}}, {TIMEOUT}, "", 1},
        {"IdlePacketsBounded", h2c, 16, -1, Repeat(pad, 32, {{1, 'A'}}), {}, "", 32},
        {"ExDataUpToTheFirstCr", ex, 16, -1,
         {{0x2A, 5, 'A', '\r', 'B', 'C', 'D'}, {0x2A, 2, 'E', 'F'}}, {}, "A\rEF", 3},
        {"ExOtherIdIgnored", ex, 16, -1, {{0x2B, 1, 'X'}, {0x28, 1, 'Y'}, {0x2A, 1, 'Z'}}, {}, "Z", 4},
        {"ExCountZeroIgnored", ex, 16, -1, {{0x2A, 0, 'X'}, {0x2A, 1, 'Y'}}, {}, "Y", 3},
        {"ExCountBeyondPacket", ex, 16, -1, {{0x2A, 7, '1', '2', '3', '4', '5', '6'}, {0x2A, 1, 'Y'}}, {}, "Y", 3},
        {"ExCountBeyondBytesReceived", ex, 16, -1, {{0x2A, 4, 'A'}, {0x2A, 1, 'Z'}}, {}, "Z", 3},
        {"ExBufferFull", ex, 2, -1, {{0x2A, 4, 'A', 'B', 'C', 'D'}}, {}, "AB", 1},
        {"ExExpectedReached", ex, 16, 2, {{0x2A, 2, 'A', 'B'}, {0x2A, 1, 'C'}}, {}, "AB", 1},
        {"ExIdlePacketsBounded", ex, 16, -1, Repeat({0x2B, 1, 'X'}, 32, {{0x2A, 1, 'A'}}), {}, "", 32},
    };
}

using H2cLinkRead = LinkTest<ReadCase>;

TEST_P(H2cLinkRead, ReassemblesPackets)
{
    const ReadCase& c = Param();
    OpenBridge(c.type, 8, 8);
    std::unique_ptr<CommImpBase> link;
    if (c.type == device::DEVICE_TYPE_H2C) {
        link = std::make_unique<H2cCommImp>(*m_bridge);
    } else {
        link = std::make_unique<H2cCommImpEx>(*m_bridge);
    }
    Packets(c.packets);
    Script(KELOFAKE_INTERRUPT_IN, ENDPOINT_IN, c.outcomes);
    // Eight bytes more than the link is told about, all '#', so a write past the given size is
    // seen.
    std::vector<char> buffer(static_cast<size_t>(c.size) + 8, '#');

    const int answer = link->Read(buffer.data(), c.size, '\r', c.expected);
    EXPECT_EQ(c.answer, std::string(buffer.data(), static_cast<size_t>(std::max(answer, 0))));
    // Nothing beyond what was stored is touched.
    EXPECT_EQ(std::string(buffer.size() - static_cast<size_t>(std::max(answer, 0)), '#'),
              std::string(buffer.begin() + std::max(answer, 0), buffer.end()));
    const std::vector<Transfer> transfers = OfKind(KELOFAKE_INTERRUPT_IN);
    EXPECT_EQ(c.transfers, static_cast<int>(transfers.size()));
    for (const Transfer& transfer : transfers) {
        // Each transfer asks for the full IN size of 8 even when the buffer holds only 2 or 3, as
        // a device packet larger than the request would be an overflow.
        EXPECT_EQ(In(8), Describe(transfer));
        EXPECT_EQ(static_cast<unsigned>(EXPIRE), transfer.timeout);
    }
    m_bridge->Close();
}

KELO_LINK_CASES(H2cLinkRead, ReadCases());

TEST_P(H2cLinkApi, SilentReadEndsAfterOneReadExpiry)
{
    OpenBridge(device::DEVICE_TYPE_H2C, 8, 8);
    // Makes the double take the whole time-out when it has nothing to give, so the elapsed time
    // can be measured.
    m_double.WaitTimeouts(true);
    H2cCommImp link(*m_bridge);
    link.ExpireOfReading(200);
    char buffer[16];
    const auto start = std::chrono::steady_clock::now();
    // Silence answers 0, unlike the passed deadline, which answers -1.
    EXPECT_EQ(0, link.Read(buffer, sizeof buffer, -1, -1));
    const long long elapsed = Milliseconds(start);
    EXPECT_GE(elapsed, 180);
    EXPECT_LE(elapsed, 1000);
    ASSERT_EQ(1u, OfKind(KELOFAKE_INTERRUPT_IN).size());
    EXPECT_EQ(200u, OfKind(KELOFAKE_INTERRUPT_IN)[0].timeout);
    m_bridge->Close();
}

// A bridge that keeps passing bytes on without a reply ever ending holds a
// read only until its deadline, READ_DEADLINE_EXPIRIES read expiries after
// it began; the last transfer waits only for what is left of it.
TEST_P(H2cLinkApi, AReadEndsAtItsDeadlineWhilePacketsKeepComing)
{
    ExpectReadDeadline(device::DEVICE_TYPE_H2C, {1, 'A'});
}

TEST_P(H2cLinkApi, AnExReadEndsAtItsDeadlineWhilePacketsKeepComing)
{
    ExpectReadDeadline(device::DEVICE_TYPE_H2C_EX, {0x2A, 1, 'A'});
}

TEST_P(H2cLinkApi, UnusablePacketSizesMoveNothing)
{
    struct Sizes {
        int type;
        int in;
        int out;
    };
    // A type-1 packet needs 2 bytes to carry one byte of data and an Ex packet needs 3. These
    // sizes fall one short or are zero, so a link that went ahead would have no room for data and
    // could never finish.
    for (const Sizes sizes : {Sizes{device::DEVICE_TYPE_H2C, 1, 1}, Sizes{device::DEVICE_TYPE_H2C_EX, 2, 2},
                              Sizes{device::DEVICE_TYPE_H2C, 0, 0}}) {
        OpenBridge(sizes.type, sizes.in, sizes.out);
        m_double.SetReport(0, 0x28, {0x28, 0x01});
        std::unique_ptr<CommImpBase> link;
        if (sizes.type == device::DEVICE_TYPE_H2C) {
            link = std::make_unique<H2cCommImp>(*m_bridge);
        } else {
            link = std::make_unique<H2cCommImpEx>(*m_bridge);
        }
        Packets({{1, 'A'}, {0x2A, 1, 'A'}});
        char buffer[8];
        EXPECT_EQ(0, link->Write("abc", 3)) << sizes.in;
        EXPECT_EQ(0, link->Read(buffer, sizeof buffer, -1, -1)) << sizes.in;
        EXPECT_TRUE(OfKind(KELOFAKE_INTERRUPT_OUT).empty()) << sizes.in;
        EXPECT_TRUE(OfKind(KELOFAKE_INTERRUPT_IN).empty()) << sizes.in;
        // Order matters: closing first keeps the link's destructor from sending, and the link must
        // go before the bridge it refers to.
        m_bridge->Close();
        link.reset();
        m_bridge.reset();
    }
}

// ---------------------------------------------------------------------------
// Types 0 and 4: report ids, the ready handshake, rates.

struct RowCase {
    const char* name;
    int type;
    unsigned char ready, active, input, output, rate;
};

void PrintTo(const RowCase& c, std::ostream* out)
{
    *out << c.name;
}

// The same number means different things on the two types: 0x28 is the ready report of type 0 but
// incoming data on type 4, and 0x29 activates type 0 but carries outgoing data on type 4.
const RowCase ROW_CASES[] = {
    {"Type0", device::DEVICE_TYPE_H2C_EX, 0x28, 0x29, 0x2A, 0x2B, 0x33},
    {"Type4", device::DEVICE_TYPE_H2C_EX2, 0x2C, 0x25, 0x28, 0x29, 0x27},
};

using H2cLinkExRow = LinkTest<RowCase>;

TEST_P(H2cLinkExRow, InitializesAndTalksWithTheIdsOfItsType)
{
    const RowCase& c = Param();
    OpenBridge(c.type, 8, 8);
    m_double.SetReport(0, c.ready, {c.ready, 0x01});
    m_double.SetReport(0, c.rate, {c.rate, 0x03});
    H2cCommImpEx link(*m_bridge);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(link.Initialize());
    EXPECT_GE(Milliseconds(start), 380);  // the bridge is given 400 ms to take the rate
    EXPECT_EQ(1200, link.Baudrate());
    EXPECT_EQ(1, link.Write("Q", 1));
    // The first packet has the outgoing id and is skipped, so the read makes three transfers: the
    // skipped one, OK, and one that finds nothing.
    Packets({{c.output, 1, 'X'}, {c.input, 2, 'O', 'K'}});
    char buffer[8];
    EXPECT_EQ(2, link.Read(buffer, sizeof buffer, -1, -1));
    EXPECT_EQ("OK", std::string(buffer, 2));

    // Initialize() checks ready, reads the rate report and writes code 0; the write then checks
    // ready afresh before its packet.
    EXPECT_EQ((std::vector<std::string>{GetReport(c.ready), GetReport(c.rate), SetReport(c.rate, {c.rate, 0x00}),
                                        GetReport(c.ready), Out(8, {c.output, 1, 'Q'}), In(8), In(8), In(8)}),
              Described());
    m_bridge->Close();
}

KELO_LINK_CASES(H2cLinkExRow, ROW_CASES);

TEST_P(H2cLinkApi, ExRatesAndPins)
{
    OpenBridge(device::DEVICE_TYPE_H2C_EX, 8, 8);
    m_double.SetReport(0, 0x28, {0x28, 0x01});
    m_double.SetReport(0, 0x33, {0x33, 0x00});
    H2cCommImpEx link(*m_bridge);
    EXPECT_TRUE(link.SetBaudrate(14400));
    EXPECT_EQ(14400, link.Baudrate());
    // As on type 1, a rate without a code goes out as 0 and is recorded as 1200.
    EXPECT_TRUE(link.SetBaudrate(19200));
    EXPECT_EQ(1200, link.Baudrate());
    EXPECT_EQ((std::vector<std::string>{GetReport(0x28), GetReport(0x33), SetReport(0x33, {0x33, 0x04}),
                                        GetReport(0x28), GetReport(0x33), SetReport(0x33, {0x33, 0x00})}),
              Described());

    // No modem lines: any mask is accepted, none is reported, nothing is sent.
    unsigned pins = 0xFFFF;
    EXPECT_TRUE(link.GetPinState(pins));
    EXPECT_EQ(0u, pins);
    EXPECT_TRUE(link.SetPinState(0x001, true));
    EXPECT_TRUE(link.SetPinState(0x048, false));
    EXPECT_EQ(6u, m_double.Transfers().size());
    m_bridge->Close();
}

// The handshake before a write, from the ready report and the ready notice.
struct HandshakeCase {
    const char* name;
    std::vector<int> readyOutcomes;   // of the GET_REPORTs of the ready report
    std::vector<Bytes> readyReplies;  // of those that go through
    std::vector<int> activeOutcomes;  // of the SET_REPORT that activates
    std::vector<Bytes> notices;       // interrupt IN packets
    std::vector<int> noticeOutcomes;  // of the IN transfers
    int answer;                       // of Write("Q", 1)
    // Empty when the number of transfers depends on timing; the test then checks only the first
    // two and the last.
    std::vector<std::string> transfers;
    int leastMs;
    int mostMs;
};

void PrintTo(const HandshakeCase& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<HandshakeCase> HandshakeCases()
{
    const Bytes ready = {0x28, 0x01};
    const Bytes notReady = {0x28, 0x00};
    // Activation is followed by a pause of about 400 ms before the link listens, hence the 380 in
    // the bounds of the rows that get that far.
    const std::string activate = SetReport(0x29, {0x29, 0x01});
    const std::string write = Out(8, {0x2B, 1, 'Q'});
    // Packets that are no notice are passed over with a short pause each: another id, a lone id
    // byte, and {0x28, 0x00}. Only {0x28, 0x01} opens the way, so that row takes at least 380 + 3
    // * 45 = 515 ms and four IN transfers.
    const std::string notice = "in 81 len 8";
    // When no notice comes, by a stall or because the window closes, the link asks for the ready
    // report once more, and a second not-ready makes the write answer 0. With no notice at all the
    // window adds about a second, at least 380 + 950 = 1330 ms.
    return {
        {"Ready", {}, {ready}, {}, {}, {}, 1, {GetReport(0x28), write}, 0, 390},
        {"ActivatedAndNoticed",
         {},
         {notReady},
         {},
         {{0x2A, 1, 'x'}, {0x28}, {0x28, 0x00}, {0x28, 0x01}},
         {},
         1,
         {GetReport(0x28), activate, notice, notice, notice, notice, write},
         380 + 3 * 45,
         1500},
        {"ReadyReportTimesOutTwice", {TIMEOUT, TIMEOUT}, {ready}, {}, {}, {}, 1,
         {GetReport(0x28), GetReport(0x28), GetReport(0x28), write}, 0, 390},
        {"ReadyReportStallsEveryTime", {PIPE, PIPE, PIPE}, {ready}, {}, {}, {}, 0,
         {GetReport(0x28), GetReport(0x28), GetReport(0x28)}, 0, 390},
        {"ReadyReportFails", {OTHER}, {ready}, {}, {}, {}, 0, {GetReport(0x28)}, 0, 390},
        {"ActivationFails", {}, {notReady}, {OTHER}, {}, {}, 0, {GetReport(0x28), activate}, 0, 390},
        {"NoticeWaitStalls", {}, {notReady, notReady}, {}, {}, {PIPE}, 0,
         {GetReport(0x28), activate, notice, GetReport(0x28)}, 380, 1500},
        {"NoNoticeAndStillNotReady", {}, {notReady, notReady}, {}, {}, {}, 0, {}, 380 + 950, 4000},
    };
}

using H2cLinkExHandshake = LinkTest<HandshakeCase>;

TEST_P(H2cLinkExHandshake, WritesOnlyToAReadyBridge)
{
    const HandshakeCase& c = Param();
    OpenBridge(device::DEVICE_TYPE_H2C_EX, 8, 8);
    H2cCommImpEx link(*m_bridge);
    Script(KELOFAKE_CONTROL_IN, 0x28, c.readyOutcomes);
    for (const Bytes& reply : c.readyReplies) {
        m_double.QueueReport(0, 0x28, reply);
    }
    Script(KELOFAKE_CONTROL_OUT, 0x29, c.activeOutcomes);
    Packets(c.notices);
    Script(KELOFAKE_INTERRUPT_IN, ENDPOINT_IN, c.noticeOutcomes);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(c.answer, link.Write("Q", 1));
    const long long elapsed = Milliseconds(start);
    EXPECT_GE(elapsed, c.leastMs);
    EXPECT_LE(elapsed, c.mostMs);
    const std::vector<std::string> transfers = Described();
    if (c.transfers.empty()) {
        // Waiting for the notice until the window closed, then asking again.
        ASSERT_GE(transfers.size(), 4u);
        EXPECT_EQ(GetReport(0x28), transfers.front());
        EXPECT_EQ(SetReport(0x29, {0x29, 0x01}), transfers[1]);
        EXPECT_EQ(GetReport(0x28), transfers.back());
        EXPECT_TRUE(OfKind(KELOFAKE_INTERRUPT_OUT).empty());
    } else {
        EXPECT_EQ(c.transfers, transfers);
    }
    for (const Transfer& notice : OfKind(KELOFAKE_INTERRUPT_IN)) {
        // The notice wait has a time-out of its own, 1000 ms, not the read expiry of 500.
        EXPECT_EQ(1000u, notice.timeout);
    }
    m_bridge->Close();
}

KELO_LINK_CASES(H2cLinkExHandshake, HandshakeCases());

TEST_P(H2cLinkApi, ExAsksForReadyBeforeEveryWrite)
{
    OpenBridge(device::DEVICE_TYPE_H2C_EX, 8, 8);
    m_double.SetReport(0, 0x28, {0x28, 0x01});
    H2cCommImpEx link(*m_bridge);
    EXPECT_EQ(1, link.Write("A", 1));
    // An empty write returns before the handshake, so no report read stands for it in the list.
    // Readiness is not remembered from one write to the next.
    EXPECT_EQ(0, link.Write("", 0));
    EXPECT_EQ(2, link.Write("BC", 2));
    EXPECT_EQ((std::vector<std::string>{GetReport(0x28), Out(8, {0x2B, 1, 'A'}), GetReport(0x28),
                                        Out(8, {0x2B, 2, 'B', 'C'})}),
              Described());
    m_bridge->Close();
}

// Feature reports of types 0 and 4: time-outs and stalls are tried three times
// and then fail; only a write that went through is followed by the pauses.
struct ExFeatureFaultCase {
    const char* name;
    std::vector<int> rateGets;
    std::vector<int> rateSets;
    bool answer;
    int rateGetCount;
    int rateSetCount;
    int leastMs;
    int mostMs;
};

void PrintTo(const ExFeatureFaultCase& c, std::ostream* out)
{
    *out << c.name;
}

// The upper bound of 390 ms proves that a failed write skips the 400 ms pause after a rate change,
// and the lower bound of 380 that a write passing on its third try takes it. Unlike type 1, stalls
// cause no reset.
const std::vector<ExFeatureFaultCase> EX_FEATURE_FAULT_CASES = {
    {"RateGetStallsEveryTime", {PIPE, PIPE, PIPE}, {}, false, 3, 0, 0, 390},
    {"RateSetTimesOutEveryTime", {}, {TIMEOUT, TIMEOUT, TIMEOUT}, false, 1, 3, 0, 390},
    {"RateSetStallsEveryTime", {}, {PIPE, PIPE, PIPE}, false, 1, 3, 0, 390},
    {"RateSetOtherError", {}, {OTHER}, false, 1, 1, 0, 390},
    {"RateSetTimesOutTwice", {}, {TIMEOUT, TIMEOUT}, true, 1, 3, 380, 1500},
};

using H2cLinkExFeatureFault = LinkTest<ExFeatureFaultCase>;

TEST_P(H2cLinkExFeatureFault, FailsAfterBoundedTries)
{
    const ExFeatureFaultCase& c = Param();
    OpenBridge(device::DEVICE_TYPE_H2C_EX, 8, 8);
    m_double.SetReport(0, 0x28, {0x28, 0x01});
    m_double.SetReport(0, 0x33, {0x33, 0x00});
    H2cCommImpEx link(*m_bridge);
    Script(KELOFAKE_CONTROL_IN, 0x33, c.rateGets);
    Script(KELOFAKE_CONTROL_OUT, 0x33, c.rateSets);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(c.answer, link.SetBaudrate(4800));
    const long long elapsed = Milliseconds(start);
    EXPECT_GE(elapsed, c.leastMs);
    EXPECT_LE(elapsed, c.mostMs);
    EXPECT_EQ(c.answer ? 4800 : 0, link.Baudrate());
    int gets = 0;
    for (const Transfer& transfer : OfKind(KELOFAKE_CONTROL_IN)) {
        // Ready reads are control IN transfers as well, so only those with value 0x0333, report
        // 0x33, are counted.
        gets += transfer.value == 0x0333 ? 1 : 0;
    }
    EXPECT_EQ(c.rateGetCount, gets);
    EXPECT_EQ(c.rateSetCount, static_cast<int>(OfKind(KELOFAKE_CONTROL_OUT).size()));
    EXPECT_EQ(0, Resets());  // these bridges are never reset by the link
    m_bridge->Close();
}

KELO_LINK_CASES(H2cLinkExFeatureFault, EX_FEATURE_FAULT_CASES);

// The single tests need only the interface as parameter. In the parent the list is empty and no
// test is made, which the next line tells gtest to accept.
INSTANTIATE_TEST_SUITE_P(, H2cLinkApi, ::testing::ValuesIn(CHILD_APIS),
                         [](const ::testing::TestParamInfo<Api>& info) {
                             return std::string(info.param == Api::Newer ? "Newer" : "Older");
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(H2cLinkApi);

}  // namespace
}  // namespace linux
}  // namespace rs232
}  // namespace veltranova
