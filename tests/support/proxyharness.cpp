/*
 * Exercises the driver from inside a test at two levels and starts child test processes under the
 * modem shim. AskAll gives a proxy one transaction and waits in a RecordingBacker for it to come
 * back. TextLevelDriver shows the given paths to the driver as ttyUSB names, installs its own
 * proxy manager factory and device manager when constructed, and then works through text requests.
 * Its calls go in the order Start, Ask or AnswersEventually, Stop.
 */
#include "support/proxyharness.h"

#include <cstdio>
#include <thread>

#include "kelo/driver/driver.h"
#include "kelo/driver/proxymanagerimp.h"
#include "kelo/driver/service.h"
#include "kelo/driver/talk2driver.h"

namespace veltranova {
namespace test {

void RecordingBacker::FeedbackConverse(std::unique_ptr<kelo::driver::Transaction> transaction)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_waiting.push_back(std::move(transaction));
    // Wait does not lower it, so Count gives all transactions received and not those still
    // waiting.
    ++m_count;
    m_changed.notify_all();
}

std::unique_ptr<kelo::driver::Transaction> RecordingBacker::Wait(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> hold(m_lock);
    // The predicate covers a transaction that came before the call, and wake-ups without one. The
    // oldest is handed out first; null means that the limit passed.
    if (!m_changed.wait_for(hold, limit, [this] { return !m_waiting.empty(); })) {
        return nullptr;
    }
    std::unique_ptr<kelo::driver::Transaction> first = std::move(m_waiting.front());
    m_waiting.erase(m_waiting.begin());
    return first;
}

std::size_t RecordingBacker::Count() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_count;
}

std::vector<kelo::driver::Statement> AskAll(ups::complete::ProxyBase& proxy, const StatementList& statements)
{
    auto transaction = std::make_unique<kelo::driver::Transaction>();
    for (const auto& asked : statements) {
        auto statement = std::make_unique<kelo::driver::Statement>();
        statement->id = asked.first;
        statement->params = asked.second;
        transaction->statements.push_back(std::move(statement));
    }
    RecordingBacker backer;
    proxy.SetConverseBacker(&backer);
    proxy.ReceiveConverse(std::move(transaction));
    std::unique_ptr<kelo::driver::Transaction> back = backer.Wait();
    // The backer is a local of this function, so the proxy has to let go of it before the return,
    // also when nothing came back.
    proxy.SetConverseBacker(nullptr);
    std::vector<kelo::driver::Statement> answers;
    if (!back || back->statements.size() != statements.size()) {
        ADD_FAILURE() << "the transaction did not come back";
        // Default statements fill the list, so a caller can still index it by its own statements
        // after the failure.
        answers.resize(statements.size());
        return answers;
    }
    for (const std::unique_ptr<kelo::driver::Statement>& answer : back->statements) {
        answers.push_back(*answer);
        if (back->result != kelo::driver::RESULT_SUCCESS) {
            // The proxy had stopped: the statement was not carried out.
            answers.back().status = kelo::driver::DRV_ERR_DEVICE_FAILURE;
        }
    }
    return answers;
}

std::vector<std::string> ModemShimEnvironment(const std::string& folder)
{
    // Options already set are kept and joined with a colon: detect_leaks=0 becomes
    // detect_leaks=0:verify_asan_link_order=0. Unset or empty ones add no colon.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // The shim is preloaded ahead of the sanitizer runtime.
    const std::string asanOptions =
        std::string(asan != nullptr ? asan : "") + (asan != nullptr && *asan ? ":" : "") + "verify_asan_link_order=0";
    return {"ASAN_OPTIONS=" + asanOptions, "LD_PRELOAD=" KELO_MODEMSHIM_LIBRARY, "KELO_MODEM_LOG=" + folder + "/modem.log",
            "KELO_MODEM_INPUTS=" + folder + "/inputs"};
}

std::vector<ChildRun> RunScenariosInChildren(const char* marker, const std::string& suite,
                                             const std::vector<std::string>& scenarios)
{
    std::vector<std::unique_ptr<TempDir>> files;
    // Sized before the threads start: each thread writes its own element, so they need no lock and
    // the vector does not move under them.
    std::vector<ChildRun> runs(scenarios.size());
    std::vector<std::thread> children;
    for (std::size_t n = 0; n < scenarios.size(); ++n) {
        files.push_back(std::make_unique<TempDir>());
        // GoogleTest's name for a parameterised test: suite Lines and scenario Break give
        // Child/Lines.Break/0, the first parameter of the instantiation Child.
        const std::string filter = "Child/" + suite + "." + scenarios[n] + "/0";
        const std::vector<std::string> environment = ModemShimEnvironment(files.back()->Path());
        children.emplace_back([&runs, n, marker, filter, environment] {
            runs[n] = RunSelfInChild(marker, filter, environment);
        });
    }
    for (std::thread& child : children) {
        child.join();
    }
    return runs;
}

void ExpectScenariosPassed(const std::vector<ChildRun>& runs, const std::vector<std::string>& scenarios)
{
    for (std::size_t n = 0; n < runs.size(); ++n) {
        EXPECT_TRUE(runs[n].Passed()) << scenarios[n] << " (status " << runs[n].status << "):\n" << runs[n].output;
        std::printf("%s", runs[n].output.c_str());
    }
}

// False without a recorded failure means that start-up ended in a state other than running; only
// passing the limit adds a failure.
bool WaitStarted(const ups::complete::ProxyBase& proxy, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (proxy.State() == ups::complete::PROXY_STARTING) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ADD_FAILURE() << "the proxy's start-up did not end within " << limit.count() << " ms";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return proxy.State() == ups::complete::PROXY_RUNNING;
}

void HookedDeviceManager::SetEnumerationHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> hold(m_hookLock);
    m_hook = std::move(hook);
}

bool HookedDeviceManager::EnumerateDevice()
{
    // Copied under the lock and called outside it, so a hook may block or set another hook without
    // a deadlock.
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> hold(m_hookLock);
        hook = m_hook;
    }
    if (hook) {
        hook();
    }
    return device::linux::DeviceManagerImp::EnumerateDevice();
}

TextLevelDriver::TextLevelDriver(kelo::driver::FamilyTable families, const std::string& slavePath,
                                 std::uint32_t betweenPassesMs)
    : TextLevelDriver(std::move(families), std::vector<std::string>{slavePath}, betweenPassesMs)
{
}

TextLevelDriver::TextLevelDriver(kelo::driver::FamilyTable families, const std::vector<std::string>& slavePaths,
                                 std::uint32_t betweenPassesMs)
    : m_usb("libkelo-absent-1.0.so", "libkelo-absent-0.1.so"),
      m_devices(std::vector<std::string>{m_scan.Path()}, m_usb),
      m_families(std::move(families))
{
    for (std::size_t n = 0; n < slavePaths.size(); ++n) {
        const std::string name = "ttyUSB" + std::to_string(n);
        if (m_scan.MakeSymlink(name, slavePaths[n]).empty()) {
            ADD_FAILURE() << "no " << name << " in the scan root";
            return;
        }
    }
    // The factory captures this and passes on m_devices and m_families, so the object has to stay
    // in place while the factory is in use.
    m_installed = kelo::driver::Service::SetProxyManagerFactory(
        [this, betweenPassesMs](kelo::driver::ConverseBacker* backer) {
            return std::make_unique<kelo::driver::ProxyManagerImp>(backer, m_devices, m_families, betweenPassesMs);
        });
    kelo::driver::Driver::SetDeviceManager(&m_devices);
}

// Destroys a driver still running while the devices and families it was given exist: members go
// only after this body.
TextLevelDriver::~TextLevelDriver()
{
    if (m_created) {
        DestroyDriver();
    }
}

bool TextLevelDriver::Start(const std::string& location)
{
    const bool created = CreateDriver(location) == 1;
    m_created = created;
    return created;
}

void TextLevelDriver::Stop()
{
    DestroyDriver();
    // Keeps the destructor from destroying the driver a second time.
    m_created = false;
}

std::string TextLevelDriver::Ask(const std::string& request)
{
    // An answer that Act leaves untouched comes back as (none), distinct from an empty one.
    std::string answer = "(none)";
    EXPECT_TRUE(::Talk2Driver::Instance().Act(request, answer)) << request;
    return answer;
}

bool TextLevelDriver::AnswersEventually(const std::string& request, const std::string& expected,
                                        std::chrono::milliseconds limit)
{
    std::string last;
    return AnswersEventually(
        request, [&expected](const std::string& answer) { return answer == expected; }, last, limit);
}

// Asks at least once, even with a limit of 0, and leaves the final answer in last for the caller.
// Each round goes through Ask, so a request that Act refuses fails the test even if a later answer
// is accepted.
bool TextLevelDriver::AnswersEventually(const std::string& request,
                                        const std::function<bool(const std::string&)>& accepts, std::string& last,
                                        std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!accepts(last = Ask(request))) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace test
}  // namespace veltranova
