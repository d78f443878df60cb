// The V3 probe against the v3 UPS simulator: in-process over SimComm, and
// once over a pseudo-terminal with the modem-line shim.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/hexbytes.h"
#include "support/childrun.h"
#include "support/fakecomm.h"
#include "support/proxyharness.h"
#include "support/pty.h"
#include "support/scopedcommfactory.h"
#include "support/tempdir.h"
#include "support/v3sim.h"
#include "ups/complete/extrainfo.h"
#include "ups/complete/serialups/v3ups.h"

namespace veltranova {
namespace test {
namespace {

// Runs the probe against a simulated UPS and compares its verdict, the packets it wrote and the
// result fields it filled. A scoped factory hands the probe a counting wrapper around a link owned
// by the test, so the written bytes and calls stay readable after the probe has deleted its
// wrapper. The expected traffic is the identity request, then the support list, then the texts
// that list names; the mask gains bits as these steps succeed and keeps them when a later one
// fails. The pty variant needs a prepared environment, so one test reruns this program as a child
// that executes only that suite.
const auto& B = test::HexBytes;

using ups::complete::ExtraInfo;
using ups::complete::serialups::V3Ups;

// The request packets the link wrote, its handshake bytes left out.
std::vector<std::string> Packets(const std::vector<std::string>& written)
{
    // Handshake bytes are matched as whole one-byte writes, so a longer packet that merely
    // contains 0x40 or 0xC0 is kept.
    std::vector<std::string> packets;
    for (const std::string& bytes : written) {
        if (bytes != "\x40" && bytes != "\xC0") {
            packets.push_back(bytes);
        }
    }
    return packets;
}

// A forwarding link that counts its own deletion.
class CountedComm : public ForwardingComm {
public:
    CountedComm(rs232::Comm& target, std::atomic<int>& deleted) : ForwardingComm(target), m_deleted(deleted) {}
    ~CountedComm() override { ++m_deleted; }

private:
    // Held by reference because the probe destroys the wrapper itself; the counter has to outlive
    // every link made with it.
    std::atomic<int>& m_deleted;
};

// The probe over an in-process link to the simulator; every link made is
// deleted again by the time the probe returns.
struct InProcess {
    // The factory's lambda captures this and reaches comm and deleted only when the probe asks for
    // a link, so the object must stay where it was built.
    explicit InProcess(V3Profile profile = V3DefaultProfile())
        : sim(std::move(profile)), comm(sim),
          factory([this](device::Device&) { return std::make_unique<CountedComm>(comm, deleted); })
    {
        comm.WaitOnSilence(true);
    }
    // The body runs before any member is destroyed, so the factory and the counter can still be
    // compared. A link that was leaked, or still held by the probe, makes the two counts differ.
    ~InProcess() { EXPECT_EQ(factory.Made(), deleted.load()); }

    bool Probe() { return V3Ups::Probe(&device, info); }
    std::vector<std::string> Written() const { return Packets(comm.Written()); }

    V3Sim sim;
    SimComm comm;
    // Declared ahead of the factory so that it is initialised before the factory and destroyed
    // after it.
    std::atomic<int> deleted{0};
    ScopedCommFactory factory;
    StubDevice device{"ttyUSB3"};
    ExtraInfo info;
};

const std::string IDENTIFY_CRC = B("41 08 9D");
// The same request with the other check byte, the XOR of the bytes before it: 0x41 ^ 0x08 = 0x49.
const std::string IDENTIFY_XOR = B("41 08 49");

TEST(V3Probe, CrcUpsFillsTheProbeResult)
{
    InProcess probe;
    ASSERT_TRUE(probe.Probe());
    // The order matters: the support list (00) must be read before 1D, 1E and 1F, since it decides
    // which of them are asked.
    EXPECT_EQ(probe.Written(), (std::vector<std::string>{IDENTIFY_CRC, B("41 00 B4"), B("41 1D E4"), B("41 1E 4E"),
                                                         B("41 1F 9B")}));
    EXPECT_EQ(probe.info.mask, 0x1865U);
    EXPECT_EQ(probe.info.checksumMethod, 0);
    EXPECT_EQ(probe.info.portName, probe.device.Name());
    EXPECT_EQ(probe.info.writeExpire, probe.comm.ExpireOfWritting());
    EXPECT_EQ(probe.info.model, "SIM1500");
    EXPECT_EQ(probe.info.firmwareText, "02.05.01");
    EXPECT_EQ(probe.info.serial, "SN123456");
    // 2400 baud, break and RTS dropped, DTR raised, the read expiry of the link.
    EXPECT_EQ(probe.comm.CallTexts(), (std::vector<std::string>{"SetBaudrate(2400)", "SetPinState(0x044,off)",
                                                                "SetPinState(0x008,on)", "ExpireOfReading(100)"}));
    // The UPS is given 350 ms before the first command.
    const auto settled = probe.sim.Commands().front().at - probe.comm.Calls().back().at;
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(settled).count(), 350);
}

TEST(V3Probe, XorOnlyUpsAnswersTheThirdTry)
{
    V3Profile profile = V3DefaultProfile();
    profile.acceptCrc = false;
    InProcess probe(profile);
    ASSERT_TRUE(probe.Probe());
    const std::vector<std::string> written = probe.Written();
    // Guards the iterator range below, which would run past the end if fewer than four packets had
    // been written.
    ASSERT_GE(written.size(), 4U);
    // Two tries with the CRC go unanswered and the third, with XOR, succeeds. The next request
    // already carries the XOR check (0x41 ^ 0x00 = 0x41), so the method that worked is kept for
    // the rest of the probe.
    EXPECT_EQ(std::vector<std::string>(written.begin(), written.begin() + 4),
              (std::vector<std::string>{IDENTIFY_CRC, IDENTIFY_CRC, IDENTIFY_XOR, B("41 00 41")}));
    EXPECT_EQ(probe.info.checksumMethod, 1);
    EXPECT_EQ(probe.info.model, "SIM1500");
}

// Ways the probe ends: the requests it made, its verdict and the mask.
TEST(V3Probe, OutcomeTable)
{
    struct Case {
        const char* name;
        std::map<int, std::string> payloads;  // changed from the default
        V3Faults faults;
        bool result;
        std::vector<std::string> requests;  // command bytes as the UPS took them
        // Checked for failed probes too. The identity alone gives 0x1060, the model text adds 0x1,
        // the serial number 0x4 and the firmware text 0x800, which together make 0x1865. A
        // firmware failure therefore leaves 0x1061: identity and model only.
        std::uint32_t mask;
    };
    // A wrong identity is treated like a missing answer: the request is repeated up to the third
    // try, and nothing else is asked.
    const std::vector<std::string> identifyOnly = {B("08"), B("08"), B("08")};
    const std::vector<Case> cases = {
        {"another identity text", {{0x08, "VNUSVN4"}}, {}, false, identifyOnly, 0},
        {"an identity of another length", {{0x08, "VNUSVN"}}, {}, false, identifyOnly, 0},
        {"a silent line", {}, V3Faults().Set(ALL_COMMANDS, V3Fault::SILENT), false, {}, 0},
        {"identity on the second try", {}, [] {
             V3Faults f;
             f.answerFromTry[0x08] = 2;
             return f;
         }(), true, {B("08"), B("08"), B("00"), B("1D"), B("1E"), B("1F")}, 0x1865},
        {"no identity text listed", {{0x00, B("53 0F 00 00")}}, {}, true, {B("08"), B("00")}, 0x1060},
        {"only the serial number listed", {{0x00, B("53 0F 00 80")}}, {}, true, {B("08"), B("00"), B("1F")}, 0x1064},
        {"support list fails three times", {}, V3Faults().Set(0x00, V3Fault::GARBAGE), false,
         {B("08"), B("00"), B("00"), B("00")}, 0x1060},
        {"support list on the third try", {}, [] {
             V3Faults f;
             f.answerFromTry[0x00] = 3;
             return f;
         }(), true, {B("08"), B("00"), B("00"), B("00"), B("1D"), B("1E"), B("1F")}, 0x1865},
        {"model text fails three times", {}, V3Faults().Set(0x1D, V3Fault::WRONG_LENGTH), false,
         {B("08"), B("00"), B("1D"), B("1D"), B("1D")}, 0x1060},
        {"firmware text too long", {{0x1E, "0123456789ABCDEFG"}}, {}, false,
         {B("08"), B("00"), B("1D"), B("1E"), B("1E"), B("1E")}, 0x1061},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from a fresh default profile, so payloads and faults changed by one row
        // cannot reach the next. They must be set before the simulator is built from the profile.
        V3Profile profile = V3DefaultProfile();
        for (const auto& payload : c.payloads) {
            profile.payloads[payload.first] = payload.second;
        }
        profile.faults = c.faults;
        InProcess probe(profile);
        EXPECT_EQ(probe.Probe(), c.result);
        EXPECT_EQ(probe.sim.Requests(), c.requests);
        EXPECT_EQ(probe.info.mask, c.mask);
    }
}

// Round 0 refuses the baud rate, round 1 the pins, and round 2 offers no link.
TEST(V3Probe, RefusedLineSettingsSendNothing)
{
    for (int failing = 0; failing < 3; ++failing) {
        SCOPED_TRACE(failing);
        FakeComm comm;
        comm.FailSetBaudrate(failing == 0);
        comm.FailPins(failing == 1);
        std::atomic<int> deleted{0};
        {
            // The wrapper forwards to the outer comm, which outlives the factory's scope, so what
            // was written can still be checked once the factory is gone.
            ScopedCommFactory factory([&](device::Device&) { return std::make_unique<CountedComm>(comm, deleted); });
            StubDevice device;
            ExtraInfo info;
            if (failing == 2) {
                // No link at all for the device.
                ScopedCommFactory none = ScopedCommFactory::NoLink();
                EXPECT_FALSE(V3Ups::Probe(&device, info));
            } else {
                EXPECT_FALSE(V3Ups::Probe(&device, info));
                // Exactly one link was made and given back: a refused setting neither leaks the
                // link nor leads to another attempt with a new one.
                EXPECT_EQ(deleted.load(), 1);
            }
            EXPECT_EQ(info.mask, 0U);
        }
        EXPECT_TRUE(comm.Written().empty());
    }
    ExtraInfo info;
    // A null device is refused with a plain false; no factory is installed at this point.
    EXPECT_FALSE(V3Ups::Probe(nullptr, info));
}

// Over a pty, in a child with the modem-line shim (pins on a pty slave).
const char* const CHILD = "v3probe";

// The int parameter is not read by the test; it exists so that the suite can be instantiated in
// the child process alone.
class V3ProbeChild : public ::testing::TestWithParam<int> {};

TEST_P(V3ProbeChild, RecognisesTheUpsOnAPty)
{
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    V3Sim sim;
    PtyServer server(sim, pty.Master());
    // The server has to be answering on the master side before the harness probes through the
    // slave, or the requests would meet a silent line.
    ASSERT_TRUE(server.Start());
    ProxyHarness<V3Ups> harness(pty.Slave());
    ASSERT_TRUE(harness.opened);
    ASSERT_TRUE(harness.Probe());
    EXPECT_EQ(harness.info.mask, 0x1865U);
    EXPECT_EQ(harness.info.checksumMethod, 0);
    EXPECT_EQ(harness.info.portName, harness.Device().Name());
    EXPECT_EQ(harness.info.model, "SIM1500");
    EXPECT_EQ(harness.info.serial, "SN123456");
    EXPECT_EQ(sim.Requests(), (std::vector<std::string>{B("08"), B("00"), B("1D"), B("1E"), B("1F")}));
    server.Stop();
}

INSTANTIATE_TEST_SUITE_P(Child, V3ProbeChild, ::testing::ValuesIn(OnlyInChild<int>(CHILD, {0})));
// Outside the child the suite gets no parameters, which GoogleTest would otherwise report as a
// failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(V3ProbeChild);

TEST(V3Probe, OverAPtyWithTheModemShim)
{
    TempDir files;
    // The filter joins the instantiation prefix "Child" with the suite name, so renaming either
    // one must be followed here. The temporary directory lives until the child has finished with
    // it.
    const ChildRun run = RunSelfInChild(CHILD, "Child/V3ProbeChild.*", ModemShimEnvironment(files.Path()));
    EXPECT_TRUE(run.Passed()) << run.output;
}

}  // namespace
}  // namespace test
}  // namespace veltranova
