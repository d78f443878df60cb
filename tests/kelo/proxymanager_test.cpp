/*
 * Runs ProxyManagerImp against pseudo-terminals linked into a temporary directory as ttys, with
 * fake families in place of the production ones. A test prepares lines and the Lab, calls
 * Enumerate, then StartManager, whose construction already starts the finding, and waits with
 * WaitFindingFinish before looking at the listed proxies. The manager's threads call back into the
 * Lab, which records each probe and decides its outcome and duration, so the Lab is shared between
 * those threads and the test. Timing checks compare against the configured waits. Two tests at the
 * end check the disconnect rule and the family factory without a manager.
 */
#include "kelo/driver/proxymanagerimp.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "device/linux/devicemanagerimp.h"
#include "device/linux/dynamic_load_usb.h"
#include "kelo/driver/conversebacker.h"
#include "kelo/driver/familytable.h"
#include "rs232/comm.h"
#include "support/tempdir.h"
#include "support/pty.h"
#include "ups/complete/proxybase.h"

namespace veltranova {
namespace kelo {
namespace driver {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ups::complete::ExtraInfo;
using ups::complete::ProxyBase;
using Listed = std::vector<std::pair<std::uint32_t, std::string>>;

// Test-side polling for what other threads do; gives up after the limit.
template <class Pred>
bool Eventually(Pred pred, std::chrono::milliseconds limit = 20s)
{
    // The predicate is tried before the clock is looked at, so a condition that already holds
    // succeeds even with a limit of zero. On failure the call can overrun the limit by about one
    // sleep and one predicate run.
    const Clock::time_point end = Clock::now() + limit;
    while (!pred()) {
        if (Clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The cast drops fractions of a millisecond: 249.9 ms count as 249, so a check for at least 250 ms
// needs 250 full ones.
std::chrono::milliseconds Since(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// A pseudo-terminal whose slave is listed in the scan root under a tty name;
// the test keeps the master, so it can serve the line and see whether anyone
// has the device open.
class Pty : public test::Pty {
public:
    // A constructor cannot use the ASSERT macros, which return from the function, so the failure
    // is recorded with ADD_FAILURE and the test runs on.
    Pty(test::TempDir& dir, const std::string& name)
    {
        if (!Ok() || dir.MakeSymlink(name, Slave()).empty()) {
            ADD_FAILURE() << "no pseudo-terminal for " << name;
        }
    }
};

// Answers "ID?\r" on a pty master with "SIM-UPS\r".
class Simulator {
public:
    // Serve may run before this constructor returns. That works because m_master and m_stop are
    // declared ahead of m_thread and are therefore initialised before the thread starts.
    explicit Simulator(int master) : m_master(master), m_thread([this] { Serve(); }) {}
    ~Simulator()
    {
        // An idle Serve sees the flag after at most one 20 ms poll. The descriptor is borrowed, so
        // the Pty has to stay open until this join is done.
        m_stop.store(true);
        m_thread.join();
    }

private:
    void Serve()
    {
        // Collects input across reads, since a serial line may deliver the request in pieces, such
        // as "ID" and then "?\r".
        std::string heard;
        while (!m_stop.load()) {
            pollfd entry{m_master, POLLIN, 0};
            if (::poll(&entry, 1, 20) <= 0 || (entry.revents & POLLIN) == 0) {
                continue;
            }
            char buffer[64];
            const ssize_t got = ::read(m_master, buffer, sizeof buffer);
            // On Linux, reading a master fails while no one has the slave open. The loop goes on
            // after that, so a device opened later is still answered.
            if (got <= 0) {
                continue;
            }
            heard.append(buffer, static_cast<std::size_t>(got));
            if (heard.find("ID?\r") != std::string::npos) {
                // Forgets the request just seen, so it is answered once and not again with the
                // next input. Whatever followed it in the buffer goes too.
                heard.clear();
                static const char reply[] = "SIM-UPS\r";
                // The size less one leaves out the terminating zero, so 8 bytes go out, the last
                // being the carriage return.
                static_cast<void>(::write(m_master, reply, sizeof reply - 1));
            }
        }
    }

    const int m_master;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Takes over each transaction and destroys it on return; the tests using it look at finding and
// serving, not at feedback.
class NullBacker : public ConverseBacker {
public:
    void FeedbackConverse(std::unique_ptr<Transaction>) override {}
};

class Lab;

// The proxy the fake families build: polls every 20 ms and fails its poll
// when the lab says the UPS is lost.
class FakeProxy : public ProxyBase {
public:
    FakeProxy(Lab& lab, unsigned type, const ExtraInfo& info) : ProxyBase(20), m_lab(lab), m_type(type), m_info(info)
    {
    }
    // Stopping has to happen here, while m_lab and the overrides still exist. Once the base
    // destructor runs, virtual calls no longer reach OnPolling of this class.
    ~FakeProxy() override { Stop(); }

    unsigned Type() const { return m_type; }
    const ExtraInfo& Info() const { return m_info; }

protected:
    bool OnInit() override;
    bool OnPolling() override;
    void OnHandleConverse(Statement* statement) override { statement->status = DRV_ERR_SUCCESS; }

private:
    // Held by reference and used from the proxy's thread, so the lab must outlive every proxy. The
    // fixture ensures it by declaring the manager after the lab.
    Lab& m_lab;
    const unsigned m_type;
    // A copy of the probe result as it was handed to the family's create function, which lets
    // tests check what the failed and successful probes left in it.
    const ExtraInfo m_info;
};

// The fake families and what happened to them. A family of type t
// recognises the devices named in Ups(t); each probe records itself and adds
// its type to the probe result's serial, so what failed probes wrote is seen.
class Lab {
public:
    struct Probe {
        std::string device;
        unsigned type;
        // Taken at the start of the probe; shows that the manager opens the device before it calls
        // a family.
        bool open;
        Clock::time_point at;  // when it began
    };

    // Builds one row for each type, in the order given, which is the order the manager is expected
    // to try. The functions keep a pointer to this lab, so it must outlive the table and its
    // copies.
    FamilyTable Table(const std::vector<unsigned>& types)
    {
        FamilyTable table;
        for (unsigned type : types) {
            table.push_back(Family{type,
                                   [this, type](device::Device* device, ExtraInfo& info) {
                                       return OnProbe(type, device, info);
                                   },
                                   [this, type](device::Device* device, const ExtraInfo& info) {
                                       return OnCreate(type, device, info);
                                   }});
        }
        return table;
    }

    // Replaces the whole set of one type and leaves the other types alone. A probe looks its
    // device up when it begins, so a change made later does not affect a probe already running.
    void SetUps(unsigned type, std::set<std::string> devices)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_ups[type] = std::move(devices);
    }
    // The time applies to each family's probe of the device, not to the whole pass: 400 ms with
    // four failing families make 1600 ms. A device without an entry is probed without delay.
    void SetProbeTime(const std::string& device, std::chrono::milliseconds time)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_probeTime[device] = time;
    }
    void SetCreateTime(std::chrono::milliseconds time) { m_createMs.store(static_cast<int>(time.count())); }
    void SetInitTime(std::chrono::milliseconds time) { m_initMs.store(static_cast<int>(time.count())); }
    // Forgets that a proxy was being made or started.
    void ClearPhases()
    {
        // Nothing else resets these two flags, so a test that runs several managers on one lab
        // must clear them before the next one starts, or it would see the phase of an earlier
        // proxy.
        m_inCreate.store(false);
        m_inInit.store(false);
    }
    // The next poll of the served proxy fails.
    void Lose() { m_lose.store(true); }

    // Returns a copy made under the lock, so the caller can walk through it while other threads
    // add probes.
    std::vector<Probe> Probes()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_probes;
    }
    // Lists the types in the order their probes began; a family tried in several passes appears
    // once for each.
    std::vector<unsigned> TypesProbed(const std::string& device)
    {
        std::vector<unsigned> types;
        for (const Probe& probe : Probes()) {
            if (probe.device == device) {
                types.push_back(probe.type);
            }
        }
        return types;
    }
    void ClearProbes()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_probes.clear();
    }
    // Counts over the whole life of the lab and is not reset by ClearProbes; a test with several
    // rounds compares it with the value it had before.
    int Created() const { return m_created.load(); }
    bool InCreate() const { return m_inCreate.load(); }
    bool InInit() const { return m_inInit.load(); }
    // A weak pointer keeps the lab from prolonging the proxy's life, so expired() tells whether
    // the manager has let go. It also reads as expired before the first proxy was made.
    std::weak_ptr<ProxyBase> LastProxy()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_lastProxy;
    }

    // Called by FakeProxy on its own thread.
    void Init()
    {
        // Set ahead of the sleep, so a test can call Stop while the start-up is still under way.
        m_inInit.store(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(m_initMs.load()));
    }
    // Reading and clearing in one step makes each Lose fail a single poll. A proxy built
    // afterwards then polls normally, unless Lose is called again.
    bool PollLost() { return m_lose.exchange(false); }

private:
    bool OnProbe(unsigned type, device::Device* device, ExtraInfo& info)
    {
        std::chrono::milliseconds time{0};
        bool recognised = false;
        {
            // The lock covers the record and the lookup but not the sleep below. Held during the
            // sleep, it would make the probes of different devices run one after another.
            std::lock_guard<std::mutex> guard(m_mutex);
            m_probes.push_back(Probe{device->Name(), type, device->IsOpen(), Clock::now()});
            // The subscript creates a missing entry with zero, meaning no delay.
            time = m_probeTime[device->Name()];
            recognised = m_ups[type].count(device->Name()) != 0;
        }
        std::this_thread::sleep_for(time);
        // Written whether or not the device is recognised. If type 0 fails and type 1 succeeds on
        // the same result, the serial reads "01"; the model comes from the successful probe alone.
        info.mask |= ups::complete::EXTRA_SERIAL;
        info.serial += std::to_string(type);
        if (recognised) {
            info.mask |= ups::complete::EXTRA_MODEL;
            info.model = device->Name();
        }
        return recognised;
    }

    std::shared_ptr<ProxyBase> OnCreate(unsigned type, device::Device*, const ExtraInfo& info)
    {
        // Raised before the sleep, so a test waiting for InCreate can stop the manager while the
        // proxy does not exist yet.
        m_inCreate.store(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(m_createMs.load()));
        auto proxy = std::make_shared<FakeProxy>(*this, type, info);
        std::lock_guard<std::mutex> guard(m_mutex);
        m_lastProxy = proxy;
        ++m_created;
        return proxy;
    }

    // Guards the two maps, the probe list and m_lastProxy. The settings and flags below are
    // atomics, so they can be read without it while a proxy starts or polls.
    std::mutex m_mutex;
    std::map<unsigned, std::set<std::string>> m_ups;
    std::map<std::string, std::chrono::milliseconds> m_probeTime;
    std::vector<Probe> m_probes;
    std::weak_ptr<ProxyBase> m_lastProxy;
    std::atomic<int> m_createMs{0};
    std::atomic<int> m_initMs{0};
    std::atomic<bool> m_lose{false};
    std::atomic<int> m_created{0};
    std::atomic<bool> m_inCreate{false};
    std::atomic<bool> m_inInit{false};
};

// Polling begins after the lab's start-up delay, so a proxy still in OnInit cannot consume a Lose.
bool FakeProxy::OnInit()
{
    m_lab.Init();
    StartPolling();
    return true;
}

bool FakeProxy::OnPolling() { return !m_lab.PollLost(); }

// In probe order. The tests that compare lists of tried types rely on these being 0, 1, 2 and 3 in
// this order.
const std::vector<unsigned> ALL_FAMILIES{PROXY_TYPE_V2EODM, PROXY_TYPE_V2E, PROXY_TYPE_HID, PROXY_TYPE_V3};

class ProxyManagerTest : public ::testing::Test {
protected:
    // A tty node of that name on a new pseudo-terminal (replacing an old one).
    Pty& AddTty(const std::string& name)
    {
        // The old master is closed and the old name removed before the new link is made, since a
        // symbolic link cannot be created over an existing name. The unlink also clears a name
        // left behind by m_ptys.clear(), and a missing one does no harm. References to the
        // replaced Pty become invalid.
        m_ptys.erase(name);
        ::unlink((m_dir / name).c_str());
        m_ptys[name] = std::make_unique<Pty>(m_dir, name);
        return *m_ptys[name];
    }
    Pty& PtyOf(const std::string& name) { return *m_ptys.at(name); }

    // The driver's creation: a device manager on the scan root, enumerated.
    void Enumerate(const std::string& location)
    {
        // Replacing the device manager destroys the previous one, which a running ProxyManagerImp
        // would still be using. Tests that come here again therefore reset m_manager first.
        m_devices = std::make_unique<device::linux::DeviceManagerImp>(std::vector<std::string>{m_dir.Path()}, m_usb);
        m_devices->Initialize(location);
    }

    ProxyManagerImp& StartManager(const FamilyTable& families,
                                  std::uint32_t betweenPasses = ProxyManagerImp::BETWEEN_PASSES_MS)
    {
        // The assignment builds the new manager before it destroys the old one, so without a reset
        // beforehand two of them would run side by side on the same lab and devices.
        m_manager = std::make_unique<ProxyManagerImp>(&m_backer, *m_devices, families, betweenPasses);
        return *m_manager;
    }

    // The served proxy's id; fails the test when there is none.
    std::uint32_t ServedId()
    {
        // EXPECT is used because ASSERT needs a function returning void. After a failure with an
        // empty list the caller gets 0 and goes on.
        const Listed listed = m_manager->ListProxies();
        EXPECT_EQ(listed.size(), 1u);
        return listed.empty() ? 0 : listed.front().first;
    }

    // Members are destroyed in reverse order: the manager with its threads goes before the backer,
    // lab, devices and terminals it works with, and the directory holding the links goes last.
    // Keep this order when adding members.
    test::TempDir m_dir;
    std::map<std::string, std::unique_ptr<Pty>> m_ptys;
    // Library names that should not exist, so the outcome depends on the ttys in the scan root and
    // not on USB devices of the host.
    device::linux::LoadLibUSB m_usb{"no-such-libusb-1.0.so", "no-such-libusb-0.1.so"};
    std::unique_ptr<device::linux::DeviceManagerImp> m_devices;
    Lab m_lab;
    NullBacker m_backer;
    std::unique_ptr<ProxyManagerImp> m_manager;  // goes first
};

TEST_F(ProxyManagerTest, NoCandidateDeviceEndsTheFirstPassAtOnceAndStopEndsTheWait)
{
    Enumerate("");
    const Clock::time_point start = Clock::now();
    ProxyManagerImp& manager = StartManager(m_lab.Table(ALL_FAMILIES));  // the production wait of 10 s
    EXPECT_TRUE(manager.WaitFindingFinish());
    EXPECT_LT(Since(start), 1000ms);
    EXPECT_EQ(manager.FindProxy(0), nullptr);
    EXPECT_EQ(manager.FindProxy(0xFFFFFFFFu), nullptr);
    EXPECT_TRUE(manager.ListProxies().empty());
    EXPECT_FALSE(manager.GetDeviceReconnecting());
    EXPECT_TRUE(m_lab.Probes().empty());

    // Now in the wait between passes.
    std::this_thread::sleep_for(50ms);
    const Clock::time_point stop = Clock::now();
    EXPECT_TRUE(manager.Stop());
    // Far below the 10 s between passes, so Stop must have woken the thread instead of letting the
    // wait run out.
    EXPECT_LT(Since(stop), 2000ms);
}

TEST_F(ProxyManagerTest, LocationMatchingNoDeviceProbesNothingAndTheNextPassProbesAll)
{
    AddTty("ttyUSB0");
    m_lab.SetUps(PROXY_TYPE_V2E, {"ttyUSB0"});
    Enumerate("ttyUSB9");
    ProxyManagerImp& manager = StartManager(m_lab.Table(ALL_FAMILIES), 300);
    ASSERT_TRUE(manager.WaitFindingFinish());
    const Clock::time_point firstPassEnded = Clock::now();
    EXPECT_TRUE(m_lab.Probes().empty());
    EXPECT_TRUE(manager.ListProxies().empty());
    EXPECT_EQ(manager.GetConnectLocation(), "");

    ASSERT_TRUE(Eventually([&] { return !manager.ListProxies().empty(); }));
    // The clock was read after the waiting test thread woke, slightly later than the pass really
    // ended. The 50 ms below the configured 300 allow for that.
    EXPECT_GE(Since(firstPassEnded), 250ms);
    EXPECT_EQ(manager.ListProxies().front().second, "ttyUSB0");
}

TEST_F(ProxyManagerTest, LocationOfOneTtyProbesOnlyItAndRegistersItsProxy)
{
    AddTty("ttyUSB0");
    AddTty("ttyUSB1");
    // Both lines would be recognised, so the location alone can explain why ttyUSB0 is left out.
    m_lab.SetUps(PROXY_TYPE_HID, {"ttyUSB0", "ttyUSB1"});
    Enumerate("ttyUSB1");
    ProxyManagerImp& manager = StartManager(m_lab.Table(ALL_FAMILIES));
    ASSERT_TRUE(manager.WaitFindingFinish());

    for (const Lab::Probe& probe : m_lab.Probes()) {
        EXPECT_EQ(probe.device, "ttyUSB1");
        EXPECT_TRUE(probe.open);
    }
    const std::uint32_t id = ServedId();
    // The extra parentheses keep the preprocessor from splitting the braced list at its comma into
    // two macro arguments.
    EXPECT_EQ(manager.ListProxies(), (Listed{{id, "ttyUSB1"}}));
    EXPECT_EQ(manager.GetConnectLocation(), "ttyUSB1");

    std::shared_ptr<ProxyBase> proxy = manager.FindProxy(id);
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->State(), ups::complete::PROXY_RUNNING);
    auto* fake = dynamic_cast<FakeProxy*>(proxy.get());
    ASSERT_NE(fake, nullptr);
    EXPECT_EQ(fake->Type(), PROXY_TYPE_HID);
    EXPECT_EQ(fake->Info().model, "ttyUSB1");
    EXPECT_EQ(manager.FindProxy(id + 1), nullptr);
    proxy.reset();
}

TEST_F(ProxyManagerTest, TwoUpsGiveOneProxyTheOtherDevicesAreClosedAndStopWhileServing)
{
    AddTty("ttyUSB0");
    AddTty("ttyUSB1");
    AddTty("ttyUSB2");  // answers no family
    m_lab.SetUps(PROXY_TYPE_V2E, {"ttyUSB0", "ttyUSB1"});
    Enumerate("");
    ProxyManagerImp& manager = StartManager(m_lab.Table(ALL_FAMILIES), 100);
    ASSERT_TRUE(manager.WaitFindingFinish());

    const Listed listed = manager.ListProxies();
    ASSERT_EQ(listed.size(), 1u);
    const std::string winner = listed.front().second;
    // The devices are probed in parallel, so either of the two may be first.
    ASSERT_TRUE(winner == "ttyUSB0" || winner == "ttyUSB1") << winner;
    for (const char* name : {"ttyUSB0", "ttyUSB1", "ttyUSB2"}) {
        if (name != winner) {
            // Polled, because closing the losers may still be going on when WaitFindingFinish
            // returns. After Stop, further down, the winner's line is checked at once: by then it
            // must be closed.
            EXPECT_TRUE(Eventually([&] { return PtyOf(name).Closed(); })) << name;
        }
    }
    EXPECT_FALSE(PtyOf(winner).Closed());
    EXPECT_EQ(m_lab.Created(), 1);

    const std::uint32_t id = listed.front().first;
    const Clock::time_point stop = Clock::now();
    EXPECT_TRUE(manager.Stop());
    EXPECT_LT(Since(stop), 2000ms);
    EXPECT_EQ(manager.FindProxy(id), nullptr);
    EXPECT_TRUE(manager.ListProxies().empty());
    EXPECT_TRUE(PtyOf(winner).Closed());
    EXPECT_TRUE(m_lab.LastProxy().expired());
    // The thread has ended: no pass follows.
    const std::size_t probes = m_lab.Probes().size();
    // Three times the 100 ms between passes, long enough for a surviving thread to probe again.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(m_lab.Probes().size(), probes);
}

TEST_F(ProxyManagerTest, FamiliesAreTriedInTableOrderAndFailedProbesKeepWhatTheyWrote)
{
    struct Row {
        const char* name;
        std::set<unsigned> recognisedBy;
        std::vector<unsigned> tried;
        int proxyType;  // -1: none
        std::string serial;
    };
    // In the second row type 0 fails and leaves "0", type 1 recognises the device and adds "1",
    // and type 2 is not asked although it would recognise it too. The serial is thus the list of
    // tried types, unless no proxy results.
    const std::vector<Row> rows{
        {"first family", {PROXY_TYPE_V2EODM, PROXY_TYPE_V3}, {0}, PROXY_TYPE_V2EODM, "0"},
        {"second and third", {PROXY_TYPE_V2E, PROXY_TYPE_HID}, {0, 1}, PROXY_TYPE_V2E, "01"},
        {"last family", {PROXY_TYPE_V3}, {0, 1, 2, 3}, PROXY_TYPE_V3, "0123"},
        {"no family", {}, {0, 1, 2, 3}, -1, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The manager has to end before its terminals are closed and the probe list is cleared;
        // otherwise its threads could still use a line or add probes to the next row.
        m_manager.reset();
        m_ptys.clear();
        m_lab.ClearProbes();
        AddTty("ttyS0");
        // Sets all four families, the empty ones included, so nothing recognised in the previous
        // row carries over.
        for (unsigned type : ALL_FAMILIES) {
            m_lab.SetUps(type, row.recognisedBy.count(type) != 0 ? std::set<std::string>{"ttyS0"}
                                                                 : std::set<std::string>{});
        }
        Enumerate("");
        ProxyManagerImp& manager = StartManager(m_lab.Table(ALL_FAMILIES));
        ASSERT_TRUE(manager.WaitFindingFinish());
        EXPECT_EQ(m_lab.TypesProbed("ttyS0"), row.tried);

        const Listed listed = manager.ListProxies();
        if (row.proxyType < 0) {
            EXPECT_TRUE(listed.empty());
            // Checked without polling: a first pass that finds nothing has closed its devices by
            // the time the wait returns.
            EXPECT_TRUE(PtyOf("ttyS0").Closed());
            continue;
        }
        ASSERT_EQ(listed.size(), 1u);
        std::shared_ptr<ProxyBase> proxy = manager.FindProxy(listed.front().first);
        auto* fake = dynamic_cast<FakeProxy*>(proxy.get());
        ASSERT_NE(fake, nullptr);
        EXPECT_EQ(fake->Type(), static_cast<unsigned>(row.proxyType));
        EXPECT_EQ(fake->Info().serial, row.serial);
        EXPECT_EQ(fake->Info().model, "ttyS0");
        EXPECT_EQ(fake->Info().mask, ups::complete::EXTRA_SERIAL | ups::complete::EXTRA_MODEL);
    }
}

TEST_F(ProxyManagerTest, FoundSignalKeepsOtherProbesFromFurtherFamilies)
{
    AddTty("ttyUSB0");
    AddTty("ttyUSB1");
    m_lab.SetUps(PROXY_TYPE_V2EODM, {"ttyUSB0"});
    // Holds ttyUSB1 in its first family while ttyUSB0 is recognised without delay; without the
    // found signal it would go on to the other three.
    m_lab.SetProbeTime("ttyUSB1", 400ms);
    Enumerate("");
    ProxyManagerImp& manager = StartManager(m_lab.Table(ALL_FAMILIES));
    ASSERT_TRUE(manager.WaitFindingFinish());
    EXPECT_EQ(manager.ListProxies().at(0).second, "ttyUSB0");
    // Either it had begun the first family before ttyUSB0 was recognised,
    // or it tried none at all.
    EXPECT_TRUE(Eventually([&] { return PtyOf("ttyUSB1").Closed(); }));
    // Read after the line was closed, when no further probe of it can follow in this pass.
    const std::vector<unsigned> tried = m_lab.TypesProbed("ttyUSB1");
    EXPECT_TRUE(tried.empty() || tried == std::vector<unsigned>{PROXY_TYPE_V2EODM});
}

TEST_F(ProxyManagerTest, ProbeTalksToTheDeviceThroughItsSerialLink)
{
    Simulator simulator(AddTty("ttyUSB0").Master());
    AddTty("ttyUSB1");  // silent line
    Enumerate("");
    FamilyTable table{Family{PROXY_TYPE_V2E,
                             [](device::Device* device, ExtraInfo& info) {
                                 std::unique_ptr<rs232::Comm> link = rs232::Comm::CreateComm(*device);
                                 if (!link || link->Write("ID?\r", 4) != 4) {
                                     return false;
                                 }
                                 char reply[32] = {};
                                 const int got = link->Read(reply, sizeof reply, '\r', -1);
                                 // The string is built from the returned length, and the
                                 // comparison includes the carriage return, so a reply cut short
                                 // is not taken for the UPS.
                                 if (got <= 0 || std::string(reply, static_cast<std::size_t>(got)) != "SIM-UPS\r") {
                                     return false;
                                 }
                                 info.model = "SIM-UPS";
                                 info.mask |= ups::complete::EXTRA_MODEL;
                                 return true;
                             },
                             [this](device::Device*, const ExtraInfo& info) -> std::shared_ptr<ProxyBase> {
                                 return std::make_shared<FakeProxy>(m_lab, PROXY_TYPE_V2E, info);
                             }}};
    ProxyManagerImp& manager = StartManager(table);
    ASSERT_TRUE(manager.WaitFindingFinish());
    const Listed listed = manager.ListProxies();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed.front().second, "ttyUSB0");
    std::shared_ptr<ProxyBase> proxy = manager.FindProxy(listed.front().first);
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(static_cast<FakeProxy&>(*proxy).Info().model, "SIM-UPS");
    // The test's share goes first, so that resetting the manager releases the last one. The
    // manager needs an explicit reset because fixture members outlive the test's locals, the
    // simulator among them.
    proxy.reset();
    m_manager.reset();  // before the simulator goes
}

TEST_F(ProxyManagerTest, LostUpsIsLookedForAtItsLocationFirst)
{
    AddTty("ttyUSB0");  // answers no family
    AddTty("ttyUSB1");
    m_lab.SetUps(PROXY_TYPE_V3, {"ttyUSB1"});
    Enumerate("");
    ProxyManagerImp& manager = StartManager(m_lab.Table(ALL_FAMILIES), 150);
    ASSERT_TRUE(manager.WaitFindingFinish());
    const std::uint32_t first = ServedId();
    const std::weak_ptr<ProxyBase> firstProxy = m_lab.LastProxy();
    EXPECT_FALSE(manager.GetDeviceReconnecting());

    // Found again on the same port.
    m_lab.ClearProbes();
    // Makes the reconnecting pass long enough to observe: the last family is the one that
    // recognises ttyUSB1, so four probes of 200 ms take about 800 ms.
    m_lab.SetProbeTime("ttyUSB1", 200ms);
    m_lab.Lose();
    ASSERT_TRUE(Eventually([&] { return manager.GetDeviceReconnecting(); }));
    EXPECT_TRUE(Eventually([&] { return firstProxy.expired(); }));
    EXPECT_EQ(manager.FindProxy(first), nullptr);
    // During the next pass it stays set.
    ASSERT_TRUE(Eventually([&] { return !m_lab.Probes().empty(); }));
    EXPECT_TRUE(manager.GetDeviceReconnecting());
    ASSERT_TRUE(Eventually([&] { return !manager.ListProxies().empty(); }));
    // The proxy found again is a new one with the next id, so the old id stays unknown to
    // FindProxy.
    EXPECT_EQ(manager.ListProxies(), (Listed{{first + 1, "ttyUSB1"}}));
    EXPECT_TRUE(Eventually([&] { return !manager.GetDeviceReconnecting(); }));
    for (const Lab::Probe& probe : m_lab.Probes()) {
        EXPECT_EQ(probe.device, "ttyUSB1");
    }

    // Lost for good: one pass at its location, then every device again.
    m_lab.SetProbeTime("ttyUSB1", 0ms);
    m_lab.SetUps(PROXY_TYPE_V3, {});
    m_lab.ClearProbes();
    m_lab.Lose();
    ASSERT_TRUE(Eventually([&] { return !m_lab.TypesProbed("ttyUSB0").empty(); }));
    const std::vector<Lab::Probe> probes = m_lab.Probes();
    const auto firstOther = std::find_if(probes.begin(), probes.end(),
                                         [](const Lab::Probe& probe) { return probe.device == "ttyUSB0"; });
    // The pass at the lost location tries all four families on ttyUSB1 before ttyUSB0 is touched.
    // More than four is possible, as the following pass over every device may begin with ttyUSB1
    // again.
    EXPECT_GE(firstOther - probes.begin(), 4);
    EXPECT_TRUE(std::all_of(probes.begin(), firstOther,
                            [](const Lab::Probe& probe) { return probe.device == "ttyUSB1"; }));
    EXPECT_TRUE(Eventually([&] { return !manager.GetDeviceReconnecting(); }));
    EXPECT_TRUE(manager.ListProxies().empty());
}

TEST_F(ProxyManagerTest, StopDuringAProbeAwaitsItAndTriesNoFurtherFamily)
{
    for (const bool recognised : {false, true}) {
        SCOPED_TRACE(recognised ? "the probe recognises its device" : "the probe finds nothing");
        m_manager.reset();
        m_ptys.clear();
        m_lab.ClearProbes();
        AddTty("ttyUSB0");
        m_lab.SetUps(PROXY_TYPE_V2EODM, recognised ? std::set<std::string>{"ttyUSB0"} : std::set<std::string>{});
        m_lab.SetProbeTime("ttyUSB0", 400ms);
        const int created = m_lab.Created();
        Enumerate("");
        ProxyManagerImp& manager = StartManager(m_lab.Table(ALL_FAMILIES), 100);
        ASSERT_TRUE(Eventually([&] { return !m_lab.Probes().empty(); }));

        // The stop awaits the probe in flight, from its start at least its
        // 400 ms; from the stop, at most that probe and a second, well below
        // the 1600 ms the pass's further families would take.
        const Clock::time_point stop = Clock::now();
        EXPECT_TRUE(manager.Stop());
        EXPECT_LT(Since(stop).count(), 1400);
        EXPECT_GE(Since(m_lab.Probes().front().at).count(), 400);
        EXPECT_EQ(m_lab.TypesProbed("ttyUSB0"), std::vector<unsigned>{PROXY_TYPE_V2EODM});
        // Holds in both rounds: even a device recognised while stopping gets no proxy.
        EXPECT_EQ(m_lab.Created(), created);
        EXPECT_TRUE(manager.ListProxies().empty());
        EXPECT_TRUE(PtyOf("ttyUSB0").Closed());
        // A pass cut short by Stop still counts as finished, so a waiter is not left blocked.
        EXPECT_TRUE(manager.WaitFindingFinish());
    }
}

TEST_F(ProxyManagerTest, StopDuringTheStartUpOfANewProxy)
{
    struct Row {
        const char* phase;
        std::chrono::milliseconds createTime;  // Stop comes while the family makes its proxy
        std::chrono::milliseconds initTime;    // or while the proxy's start-up reading runs
    };
    for (const Row& row : {Row{"while created", 300ms, 0ms}, Row{"while starting", 0ms, 300ms}}) {
        SCOPED_TRACE(row.phase);
        m_manager.reset();
        m_ptys.clear();
        AddTty("ttyUSB0");
        m_lab.SetUps(PROXY_TYPE_V2E, {"ttyUSB0"});
        m_lab.SetCreateTime(row.createTime);
        m_lab.SetInitTime(row.initTime);
        // Done after the old manager is gone, so no earlier proxy can raise a flag again, and
        // before the new one starts.
        m_lab.ClearPhases();
        Enumerate("");
        ProxyManagerImp& manager = StartManager(m_lab.Table(ALL_FAMILIES), 100);
        ASSERT_TRUE(Eventually([&] {
            return row.createTime > 0ms ? m_lab.InCreate() : m_lab.InInit();
        }));

        const Clock::time_point stop = Clock::now();
        EXPECT_TRUE(manager.Stop());
        EXPECT_LT(Since(stop), 2000ms);
        EXPECT_TRUE(m_lab.LastProxy().expired());
        EXPECT_TRUE(manager.ListProxies().empty());
        EXPECT_TRUE(PtyOf("ttyUSB0").Closed());
    }
}

TEST_F(ProxyManagerTest, DevicesAreProbedInParallel)
{
    std::vector<std::string> names;
    for (int i = 0; i < 8; ++i) {
        names.push_back("ttyUSB" + std::to_string(i));
        AddTty(names.back());
        m_lab.SetProbeTime(names.back(), 300ms);
    }
    m_lab.SetUps(PROXY_TYPE_V2E, {"ttyUSB5"});
    Enumerate("");
    const Clock::time_point start = Clock::now();
    // With a single family each device costs one probe of 300 ms, which makes the duration of the
    // pass a measure of parallelism.
    ProxyManagerImp& manager = StartManager(m_lab.Table({PROXY_TYPE_V2E}));
    ASSERT_TRUE(manager.WaitFindingFinish());
    const std::chrono::milliseconds pass = Since(start);
    EXPECT_GE(pass, 280ms);
    EXPECT_LT(pass, 1500ms);  // one after the other would take 2400 ms
    // All eight must have begun before ttyUSB5 was recognised, since a device not yet started
    // would have been skipped.
    EXPECT_EQ(m_lab.Probes().size(), 8u);
    EXPECT_EQ(manager.ListProxies().at(0).second, "ttyUSB5");
}

TEST_F(ProxyManagerTest, AnArrivalEndsTheWaitWithoutANewEnumeration)
{
    AddTty("ttyUSB0");
    // ttyUSB5 would be recognised if probed, so its absence below shows that the arrival caused no
    // new enumeration.
    m_lab.SetUps(PROXY_TYPE_V2E, {"ttyUSB0", "ttyUSB5"});
    Enumerate("ttyUSB9");
    ProxyManagerImp& manager = StartManager(m_lab.Table(ALL_FAMILIES));  // a 10 s wait
    ASSERT_TRUE(manager.WaitFindingFinish());
    AddTty("ttyUSB5");  // not listed until the next enumeration
    std::this_thread::sleep_for(50ms);

    m_devices->InvokeNotice(device::DEVICE_EVENT_ARRIVED, nullptr);
    // The limit lies well under the 10 s wait, so a pass that merely came when due would fail
    // here.
    ASSERT_TRUE(Eventually([&] { return !manager.ListProxies().empty(); }, 2000ms));
    EXPECT_EQ(manager.ListProxies().front().second, "ttyUSB0");
    EXPECT_TRUE(m_lab.TypesProbed("ttyUSB5").empty());
}

TEST_F(ProxyManagerTest, StartFindingAfterStopRunsANewFirstPass)
{
    AddTty("ttyUSB0");
    AddTty("ttyUSB1");
    m_lab.SetUps(PROXY_TYPE_V2E, {"ttyUSB0", "ttyUSB1"});
    Enumerate("ttyUSB0");
    ProxyManagerImp& manager = StartManager(m_lab.Table(ALL_FAMILIES));
    ASSERT_TRUE(manager.WaitFindingFinish());
    const std::uint32_t first = ServedId();
    ASSERT_TRUE(manager.Stop());
    EXPECT_TRUE(manager.ListProxies().empty());

    m_lab.ClearProbes();
    m_devices->SetConnectLocation("ttyUSB1");
    manager.StartFinding();
    ASSERT_TRUE(manager.WaitFindingFinish());
    // Ids go on counting across Stop and StartFinding, so an id from before the stop does not name
    // the new proxy.
    EXPECT_EQ(manager.ListProxies(), (Listed{{first + 1, "ttyUSB1"}}));
    EXPECT_EQ(m_lab.TypesProbed("ttyUSB0"), std::vector<unsigned>{});

    // While the thread runs a second start changes nothing.
    manager.StartFinding();
    EXPECT_TRUE(manager.WaitFindingFinish());
    EXPECT_EQ(manager.ListProxies(), (Listed{{first + 1, "ttyUSB1"}}));
}

TEST(IsUnexpectedDisconnect, ByTypeAndModel)
{
    struct Row {
        int type;
        std::string model;
        bool expected;
    };
    // The true rows have "KV", a digit and at least one more character: "KV9A" passes with four,
    // "KV1" is too short, and "KVA100" lacks the digit. The HID type is expected to give false
    // whatever the model.
    std::vector<Row> rows{
        {PROXY_TYPE_V2E, "KV1000", true},   {PROXY_TYPE_V3, "KV9A", true},
        {PROXY_TYPE_HID, "KV1000", false},  {PROXY_TYPE_V2E, "KV1", false},  // not longer than three
        {PROXY_TYPE_V2E, "KVA100", false},  {PROXY_TYPE_V2E, "kv100", false},
        {PROXY_TYPE_V2E, "XKV100", false},  {PROXY_TYPE_V2EODM, "", false},
    };
    for (const char* model : UNEXPECTED_DISCONNECT_MODELS) {
        rows.push_back({PROXY_TYPE_V2EODM, model, true});
        rows.push_back({PROXY_TYPE_HID, model, false});
        // A listed model has to match in full, so one trailing space is enough to miss it. This
        // row also requires that no listed name follows the "KV" and digit pattern, which would
        // match regardless of the space.
        rows.push_back({PROXY_TYPE_V3, std::string(model) + " ", false});
    }
    for (const Row& row : rows) {
        EXPECT_EQ(ProxyManagerImp::IsUnexpectedDisconnect(row.type, row.model), row.expected)
            << row.type << " \"" << row.model << "\"";
    }
}

TEST(FamilyTable, FactoryBuildsTheListedTypeOnly)
{
    // The production rows come in probe order, each able to probe and build.
    unsigned previous = 0;
    for (std::size_t row = 0; row < ProductionFamilies().size(); ++row) {
        const Family& family = ProductionFamilies()[row];
        // The first row is exempt because its type may be 0, which is not greater than the
        // starting value. From then on the types must strictly rise, which also rules out
        // duplicates.
        EXPECT_TRUE(row == 0 || family.type > previous) << row;
        EXPECT_TRUE(family.probe && family.create) << row;
        previous = family.type;
    }
    int made = 0;
    // The null probe shows that the factory builds without probing. As create returns null too,
    // both calls below give the same result, and the counter tells whether the row was used.
    const FamilyTable table{Family{7, nullptr, [&made](device::Device*, const ExtraInfo&) {
                                       ++made;
                                       return std::shared_ptr<ProxyBase>();
                                   }}};
    EXPECT_EQ(CreateFamilyProxy(table, nullptr, 3, ExtraInfo{}), nullptr);
    EXPECT_EQ(made, 0);
    EXPECT_EQ(CreateFamilyProxy(table, nullptr, 7, ExtraInfo{}), nullptr);
    EXPECT_EQ(made, 1);
}

}  // namespace
}  // namespace driver
}  // namespace kelo
}  // namespace veltranova
