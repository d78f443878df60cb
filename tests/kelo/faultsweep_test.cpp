// One failure at a time through one cycle of the whole driver on a v2e UPS
// on a pty: start, three requests (the proxy list, a statement the UPS
// carries out, one the cache answers), one poll, stop, start, stop. The k-th
// allocation (std::bad_alloc) or thread creation (EAGAIN) of the cycle
// fails, once; for each k:
//   - every call returns within its bound: a start within 30 s, a request
//     within one exchange and two seconds, a stop within one exchange and a
//     second (a call still running then is reported as a hang, with the k
//     and the phase);
//   - a stop leaves no driver behind;
//   - the process is not aborted and the sanitizers report nothing (a
//     leak check follows each run where LeakSanitizer is there);
//   - a call that met the failure may fail, but cleanly: a start returns 0,
//     a request is answered for its proxy id (or, through the agent's entry
//     point, answers 0 when its call throws);
//   - once the failure is disarmed, a fresh start serves the UPS again: it
//     is listed, a statement is answered and the status is polled; the stop
//     after it returns within its bound.
//
// The service is built once per process, so the runs go to child
// processes side by side. A child runs its plan one k after another, each
// followed by its check of the fresh start; the first k of a child runs in
// the process's first cycle, where the service and its threads are built.
// A failing k ends its child; the k after it go to another one.
//
// First two counting children learn how many allocations and thread
// creations a cycle makes, in a process's first cycle and in a later one,
// and where each phase begins. The sweep then tries every thread creation
// of both cycles, and allocations over every phase: every one of a short
// phase (the enumeration, the stops), a spread over the longer ones; the
// first cycle's allocations are tried in its first start, where the
// service is built. The 32-bit build tries fewer allocations, the
// ThreadSanitizer build a few of each cycle and the thread creations of a
// later cycle. Children run side by side, half the cores and at most 8;
// none starts after a launch budget, and the runs left are named.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kelo/driver/driver.h"
#include "kelo/driver/familytable.h"
#include "kelo/driver/talk2driver.h"
#include "support/babbletiming.h"
#include "support/childrun.h"
#include "support/faultinjector/faultinjector.h"
#include "support/proxyharness.h"
#include "support/pty.h"
#include "support/simcore.h"
#include "support/tempdir.h"
#include "support/v2esim.h"

// LeakSanitizer's check on demand, present in the address sanitizer flavour
// only.
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

namespace veltranova {
namespace test {
namespace {

using namespace babble;

constexpr milliseconds SECOND(1000);
// The bounds of the calls (see stopstates_test.cpp): a start on a line that
// answers, a request of one operation, a stop that waits for one exchange
// at most.
constexpr milliseconds START_BOUND(30000);
constexpr milliseconds REQUEST_BOUND = DEADLINE + 2 * SECOND;
constexpr milliseconds STOP_BOUND = DEADLINE + SECOND;
// The proxy polls every 2000 ms; its status command comes within that, with
// room for a busy machine.
constexpr milliseconds POLL_WITHIN(2000 + 4000);
// How long the fresh start after a failure may take to list the UPS and to
// answer from it.
constexpr milliseconds SERVED_WITHIN(30000);
const char* const STATUS_COMMAND = "D\r";
// The start-up reading begins with the identity query the v2e probe sent
// before it: its second one.
const char* const IDENTITY_COMMAND = "P4\r";

// The phases of a cycle, in order. Each begins at the call that makes it,
// or at what shows it: the first enumeration of the devices, the first
// command on the line, the start-up reading's first command, the poll's
// status command.
enum Phase {
    START,
    ENUMERATION,
    PROBING,
    READING,
    REQUESTS,
    POLL,
    STOP,
    RESTART,
    LAST_STOP,
    DONE,
    RECOVERY,
    PHASES
};
const char* const PHASE_NAMES[PHASES] = {"start",   "enumeration", "probing",         "start-up reading",
                                         "requests", "poll",        "stop",            "restart",
                                         "last stop", "after the cycle", "the fresh start after it"};

// Where a cycle is, the count of calls when each phase began, and the phase
// in which the armed failure happened. Any thread; allocates nothing.
class PhaseMarks {
public:
    void Reset()
    {
        m_phase = -1;
        m_firedIn = -1;
        for (std::atomic<long>& count : m_counts) {
            count = -1;
        }
    }
    // Enters `phase` unless the cycle is past it already.
    void Enter(Phase phase)
    {
        int current = m_phase.load();
        while (current < phase) {
            if (m_phase.compare_exchange_weak(current, phase)) {
                m_counts[phase] = faults::Counted();
                int none = -1;
                if (current >= 0 && faults::Fired()) {
                    m_firedIn.compare_exchange_strong(none, current);
                }
                return;
            }
        }
    }
    int Current() const { return m_phase.load(); }
    int FiredIn() const { return m_firedIn.load(); }
    long CountAt(int phase) const { return m_counts[phase].load(); }

private:
    std::atomic<int> m_phase{-1};
    std::atomic<int> m_firedIn{-1};
    std::atomic<long> m_counts[PHASES];
};

// The driver's calls, made one at a time on a thread of its own that is
// neither exempt nor made during a run: the calls, and the threads the
// driver makes in them, meet the armed failure; the test's own work does
// not. The thread itself allocates nothing.
class Caller {
public:
    enum class Call { START, STOP, ASK };

    explicit Caller(TextLevelDriver& driver) : m_driver(driver), m_thread([this] { Serve(); }) {}
    ~Caller()
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_quit = true;
            m_changed.notify_all();
        }
        m_thread.join();
    }
    Caller(const Caller&) = delete;
    Caller& operator=(const Caller&) = delete;

    // Makes the call and waits for it up to bound; false when it is still
    // running then (the thread stays in it).
    bool Make(Call call, milliseconds bound)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_call = call;
        m_pending = true;
        m_changed.notify_all();
        return m_changed.wait_for(hold, bound, [this] { return !m_pending; });
    }

    // For ASK, set before the call; the answer is read after it.
    std::string request;
    std::string answer;
    bool threw = false;    // the last ASK threw (the entry point answers 0)
    bool started = false;  // what the last START answered

private:
    void Serve()
    {
        std::unique_lock<std::mutex> hold(m_lock);
        for (;;) {
            m_changed.wait(hold, [this] { return m_pending || m_quit; });
            if (m_quit) {
                return;
            }
            const Call call = m_call;
            hold.unlock();
            switch (call) {
            case Call::START:
                started = m_driver.Start(m_location);
                break;
            case Call::STOP:
                m_driver.Stop();
                break;
            case Call::ASK:
                threw = false;
                try {
                    ::Talk2Driver::Instance().Act(request, answer);
                } catch (...) {
                    threw = true;
                }
                break;
            }
            hold.lock();
            m_pending = false;
            m_changed.notify_all();
        }
    }

    TextLevelDriver& m_driver;
    const std::string m_location{"ttyUSB0"};
    std::mutex m_lock;
    std::condition_variable m_changed;
    Call m_call = Call::STOP;
    bool m_pending = false;
    bool m_quit = false;
    std::thread m_thread;
};

// The proxy id of the UPS in an answer to "-1\n137\n"; -1 when it is not
// listed.
int ListedId(const std::string& answer)
{
    const std::string listed = "137;0 ";
    const std::size_t at = answer.find(listed);
    if (at == std::string::npos || answer.find(" ttyUSB0\n", at) == std::string::npos) {
        return -1;
    }
    return std::atoi(answer.c_str() + at + listed.size());
}

// One run of a plan: "-" a cycle with nothing armed, "#a" / "#t" a cycle
// counting allocations / thread creations, "a<k>" / "t<k>" a cycle whose
// k-th allocation / thread creation fails.
struct Run {
    std::string token;
    bool counting = false;
    bool armed = false;
    faults::Kind kind = faults::Kind::ALLOCATION;
    long k = 0;
};

Run ParseRun(const std::string& token)
{
    Run run;
    run.token = token;
    if (token == "-" || token.size() < 2) {
        return run;
    }
    const std::size_t letter = token[0] == '#' ? 1 : 0;
    run.counting = letter == 1;
    run.armed = !run.counting;
    run.kind = token[letter] == 't' ? faults::Kind::THREAD : faults::Kind::ALLOCATION;
    run.k = std::atol(token.c_str() + letter + 1);
    return run;
}

// The child's side: a v2e UPS on a pty, the whole driver over the
// production families, the caller, and the plan's runs one after another.
// Lines starting "SWEEP " tell the parent what happened.
class SweepChild {
public:
    SweepChild() : m_driver(kelo::driver::ProductionFamilies(), m_pty.Slave()), m_caller(m_driver)
    {
        m_driver.SetEnumerationHook([this] { m_marks.Enter(ENUMERATION); });
    }

    bool Ready()
    {
        const faults::Exempt exempt;  // the simulator's thread
        return m_pty.Ok() && m_server.Start() && m_driver.Installed();
    }

    // Enters a phase the test's own calls make, and tells the parent, so
    // that a child that dies is known to have died in it.
    void Enter(Phase phase)
    {
        m_marks.Enter(phase);
        Say("phase", PHASE_NAMES[phase]);
    }

    // Runs one cycle and the fresh start after it; ends the process at the
    // first check that fails.
    void Cycle(const Run& run)
    {
        m_run = run;
        Say("run", "");
        m_sim.ClearLog();
        m_marks.Reset();
        m_failedRequests = 0;
        if (run.counting) {
            faults::Count(run.kind);
        } else if (run.armed) {
            faults::Arm(run.kind, run.k);
        }
        Enter(START);
        const bool started = StartWatched();
        Enter(REQUESTS);
        const int id = ListedId(Ask("-1\n137\n"));
        if (id >= 0) {
            m_lastId = id;
        }
        const std::string proxy = std::to_string(id >= 0 ? id : m_lastId + 1);
        Ask(proxy + "\n121\n");
        Ask(proxy + "\n52\n");
        Enter(POLL);
        const bool polled = WaitForPoll();
        Enter(STOP);
        Make(Caller::Call::STOP, STOP_BOUND, "the stop");
        Enter(RESTART);
        const bool restarted = Make(Caller::Call::START, START_BOUND, "the second start");
        Enter(LAST_STOP);
        Make(Caller::Call::STOP, STOP_BOUND, "the last stop");
        Enter(DONE);
        faults::Disarm();
        const long counted = faults::Counted();
        const int failedRequests = m_failedRequests;
        Enter(RECOVERY);
        if (!run.armed && !(started && polled)) {
            Fail(std::string("a cycle with nothing failing: start answered ") + (started ? "1" : "0") +
                 (polled ? "" : ", no poll"));
        }
        ServedAgain();

        std::ostringstream said;
        if (run.counting) {
            said << "total=" << counted << " marks=";
            for (int phase = START; phase <= DONE; ++phase) {
                said << (phase > START ? "," : "") << m_marks.CountAt(phase);
            }
        } else {
            const int fired = m_marks.FiredIn() >= 0 ? m_marks.FiredIn() : faults::Fired() ? DONE : -1;
            said << "fired=" << (fired >= 0 ? PHASE_NAMES[fired] : "never")
                 << " start=" << started << " restart=" << restarted << " polled=" << polled
                 << " failed-requests=" << failedRequests;
        }
        Say("ok", said.str());
    }

private:
    // The first start, with an exempt watcher that marks the first command
    // on the line and the start-up reading's first command.
    bool StartWatched()
    {
        std::atomic<bool> returned{false};
        std::thread watcher([this, &returned] {
            const milliseconds slice(10);
            while (!returned && !m_sim.WaitForCommands(1, slice)) {
            }
            if (returned) {
                return;
            }
            m_marks.Enter(PROBING);
            while (!returned && !m_sim.WaitForCommand(IDENTITY_COMMAND, slice, 2)) {
            }
            if (!returned) {
                m_marks.Enter(READING);
            }
        });
        const bool made = m_caller.Make(Caller::Call::START, START_BOUND);
        returned = true;
        if (!made) {
            watcher.detach();
            Hang("the start", START_BOUND);
        }
        watcher.join();
        return m_caller.started;
    }

    // Makes a call within its bound; true for a start that answered 1. A
    // stop leaves no driver.
    bool Make(Caller::Call call, milliseconds bound, const char* what)
    {
        if (!m_caller.Make(call, bound)) {
            Hang(what, bound);
        }
        if (call == Caller::Call::STOP && IsDriverCreated()) {
            Fail(std::string(what) + " returned with the driver still there");
        }
        return call == Caller::Call::START && m_caller.started;
    }

    // A request within its bound, answered for its proxy id (or thrown to
    // the entry point, which answers 0); the answer.
    std::string Ask(const std::string& request)
    {
        m_caller.request = request;
        m_caller.answer.clear();
        if (!m_caller.Make(Caller::Call::ASK, REQUEST_BOUND)) {
            Hang("the request " + Printed(request), REQUEST_BOUND);
        }
        if (m_caller.threw) {
            ++m_failedRequests;
            return std::string();
        }
        // The answer's first line: the request's proxy id and its result.
        const std::string head = request.substr(0, request.find('\n')) + ";";
        if (m_caller.answer.compare(0, head.size(), head) != 0) {
            Fail("the request " + Printed(request) + " was answered " + Printed(m_caller.answer));
        }
        if (m_caller.answer.compare(head.size(), 2, "0\n") != 0) {
            ++m_failedRequests;
        }
        return m_caller.answer;
    }

    bool WaitForPoll()
    {
        return m_sim.WaitForCommand(STATUS_COMMAND, POLL_WITHIN, m_sim.CountOf(STATUS_COMMAND) + 1);
    }

    // With nothing failing, a start serves the UPS: it is listed, a
    // statement the cache answers is answered, the status is polled; the
    // stop after it returns.
    void ServedAgain()
    {
        if (!Make(Caller::Call::START, START_BOUND, "the fresh start")) {
            Fail("the fresh start answered 0");
        }
        const Clock::time_point began = Clock::now();
        std::string listed;
        int id = -1;
        while ((id = ListedId(listed = Ask("-1\n137\n"))) < 0) {
            if (Clock::now() - began > SERVED_WITHIN) {
                Fail("the fresh start does not list the UPS: " + Printed(listed));
            }
            std::this_thread::sleep_for(milliseconds(20));
        }
        m_lastId = id;
        const std::string proxy = std::to_string(id);
        const std::string expected = proxy + ";0\n52;0 " + V2eProfile20().model + "\n";
        std::string answer;
        while ((answer = Ask(proxy + "\n52\n")) != expected) {
            if (Clock::now() - began > SERVED_WITHIN) {
                Fail("the fresh start's UPS answers " + Printed(answer) + " to its model's statement");
            }
            std::this_thread::sleep_for(milliseconds(20));
        }
        if (!WaitForPoll()) {
            Fail("the fresh start's UPS is not polled within " + std::to_string(POLL_WITHIN.count()) + " ms");
        }
        Make(Caller::Call::STOP, STOP_BOUND, "the stop after the fresh start");
        if (__lsan_do_recoverable_leak_check != nullptr && __lsan_do_recoverable_leak_check() != 0) {
            Fail("LeakSanitizer reports leaks");
        }
    }

    static std::string Printed(const std::string& text) { return ::testing::PrintToString(text); }

    void Say(const char* what, const std::string& text)
    {
        std::printf("SWEEP %s %s %s\n", what, m_run.token.c_str(), text.c_str());
        std::fflush(stdout);
    }

    [[noreturn]] void Hang(const std::string& what, milliseconds bound)
    {
        Fail(what + " did not return within " + std::to_string(bound.count()) + " ms");
    }

    // Reports the failed check and ends the process at once: a call may
    // still hang on another thread.
    [[noreturn]] void Fail(const std::string& what)
    {
        const int phase = m_marks.Current();
        const int fired = m_marks.FiredIn() >= 0 ? m_marks.FiredIn() : faults::Fired() ? phase : -1;
        Say("fail", std::string("in ") + (phase >= 0 ? PHASE_NAMES[phase] : "setup") + " (the failure happened " +
                        (fired >= 0 ? std::string("in ") + PHASE_NAMES[fired] : std::string("nowhere")) + "): " + what);
        std::fflush(stderr);
        std::_Exit(1);
    }

    Pty m_pty;
    V2eSim m_sim{V2eProfile20()};
    PtyServer m_server{m_sim, m_pty.Master()};
    TextLevelDriver m_driver;
    Caller m_caller;
    PhaseMarks m_marks;
    Run m_run;
    int m_lastId = -1;
    int m_failedRequests = 0;
};

const char* const CHILD = "faultsweep";
const char* const PLAN_VARIABLE = "KELO_SWEEP_PLAN";

class FaultSweepChild : public ::testing::TestWithParam<int> {};

TEST_P(FaultSweepChild, Plan)
{
    const char* plan = std::getenv(PLAN_VARIABLE);
    ASSERT_NE(plan, nullptr);
    SweepChild child;
    ASSERT_TRUE(child.Ready());
    // From here on only the caller's thread and the driver's meet failures.
    const faults::Exempt exempt;
    std::istringstream tokens(plan);
    std::string token;
    while (std::getline(tokens, token, ',')) {
        child.Cycle(ParseRun(token));
    }
}

INSTANTIATE_TEST_SUITE_P(Child, FaultSweepChild, ::testing::ValuesIn(OnlyInChild<int>(CHILD, {0})));
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FaultSweepChild);

// ---- the parent's side ----

// How much of the sweep a flavour runs: the allocations tried in a
// process's first start and in a later cycle, the phases short enough to
// try at every allocation, and the runs each child makes after its first.
// The 32-bit build tries about half as many allocations. ThreadSanitizer
// makes a cycle several times slower: it tries a few allocations of each
// cycle and every thread creation of a later cycle only.
struct Spread {
    int firstStartAllocations;
    int laterAllocations;
    long everyAllocationUpTo;  // phases this short are tried at every call
    bool firstCycleThreads;
    int runsPerChild;
};
#if defined(__SANITIZE_THREAD__)
constexpr Spread SPREAD{4, 12, 0, false, 4};
#elif defined(__i386__)
constexpr Spread SPREAD{12, 70, 12, true, 6};
#else
constexpr Spread SPREAD{24, 140, 40, true, 6};
#endif
// Children side by side: half the cores, at most 8.
unsigned ChildrenAtOnce()
{
    const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
    return std::min(8u, cores / 2);
}
// No new child starts after this long, so that the sweep stays within the
// test's time limit on a slow machine; the points left are named.
constexpr std::chrono::seconds LAUNCH_BUDGET(150);

// What a counting run found: the calls of the cycle and where each phase
// began (-1: not reached).
struct Counts {
    long total = -1;
    std::vector<long> marks;
};

struct ChildLine {
    std::string what;  // run, ok, fail, count
    std::string token;
    std::string text;
};

std::vector<ChildLine> SweepLines(const std::string& output)
{
    std::vector<ChildLine> lines;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 6, "SWEEP ") != 0) {
            continue;
        }
        std::istringstream fields(line.substr(6));
        ChildLine parsed;
        fields >> parsed.what >> parsed.token;
        std::getline(fields, parsed.text);
        if (!parsed.text.empty() && parsed.text[0] == ' ') {
            parsed.text.erase(0, 1);
        }
        lines.push_back(parsed);
    }
    return lines;
}

Counts ParseCounts(const std::string& text)
{
    Counts counts;
    const std::size_t total = text.find("total=");
    const std::size_t marks = text.find("marks=");
    if (total == std::string::npos || marks == std::string::npos) {
        return counts;
    }
    counts.total = std::atol(text.c_str() + total + 6);
    std::istringstream in(text.substr(marks + 6));
    std::string mark;
    while (std::getline(in, mark, ',')) {
        counts.marks.push_back(std::atol(mark.c_str()));
    }
    return counts;
}

// What the sanitizers and the C++ runtime said in a child: their headline
// lines and the top frames of the first report.
std::string Reports(const std::string& output)
{
    static const char* const HEADLINES[] = {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                                            "WARNING: ThreadSanitizer", "terminate called", "SUMMARY:"};
    std::ostringstream found;
    std::istringstream in(output);
    std::string line;
    int frames = -1;
    while (std::getline(in, line)) {
        bool headline = false;
        for (const char* start : HEADLINES) {
            headline = headline || line.find(start) != std::string::npos;
        }
        if (headline) {
            found << "  " << line << "\n";
            frames = frames < 0 ? 0 : frames;
        } else if (frames >= 0 && frames < 6 && line.find("    #") == 0) {
            found << "  " << line << "\n";
            ++frames;
        }
    }
    return found.str();
}

// The points tried over the phases from `first` to `last` of a counting
// run: every call of a phase of at most `everyUpTo` calls (the enumeration,
// the stops: a single call there may be the one that wedges), and about
// `points` in all, the rest shared out among the longer phases, half
// evenly, half in proportion to their length; each phase's first call is
// among them.
std::vector<long> SpreadOver(const Counts& counts, int first, int last, int points, long everyUpTo)
{
    struct Span {
        long from;  // the first call of the phase
        long length;
    };
    std::vector<Span> spans;
    std::vector<long> ks;
    long covered = 0;
    for (int phase = first; phase <= last && phase + 1 < static_cast<int>(counts.marks.size()); ++phase) {
        if (counts.marks[phase] < 0) {
            continue;
        }
        long end = counts.total;
        for (int next = phase + 1; next < static_cast<int>(counts.marks.size()); ++next) {
            if (counts.marks[next] >= 0) {
                end = counts.marks[next];
                break;
            }
        }
        const long length = end - counts.marks[phase];
        if (length <= 0) {
            continue;
        }
        if (length <= everyUpTo) {
            for (long k = counts.marks[phase] + 1; k <= end; ++k) {
                ks.push_back(k);
            }
        } else {
            spans.push_back({counts.marks[phase] + 1, length});
            covered += length;
        }
    }
    const long left = std::max(static_cast<long>(spans.size()), points - static_cast<long>(ks.size()));
    const long even = spans.empty() ? 0 : left / 2 / static_cast<long>(spans.size());
    for (const Span& span : spans) {
        const long share = even + (left - even * static_cast<long>(spans.size())) * span.length / covered;
        const long n = std::max(1L, std::min(span.length, share));
        for (long i = 0; i < n; ++i) {
            ks.push_back(span.from + i * span.length / n);
        }
    }
    std::sort(ks.begin(), ks.end());
    ks.erase(std::unique(ks.begin(), ks.end()), ks.end());
    return ks;
}

std::vector<std::string> Tokens(char kind, const std::vector<long>& ks)
{
    std::vector<std::string> tokens;
    for (const long k : ks) {
        tokens.push_back(kind + std::to_string(k));
    }
    return tokens;
}

std::vector<std::string> EveryK(char kind, long count)
{
    std::vector<long> ks;
    for (long k = 1; k <= count; ++k) {
        ks.push_back(k);
    }
    return Tokens(kind, ks);
}

// The tokens in strides: every eighth first, then the ones after them, and
// so on, so that runs cut off by the launch budget are spread over the
// whole cycle rather than missing its end.
std::vector<std::string> Interleaved(const std::vector<std::string>& tokens)
{
    constexpr std::size_t STRIDE = 8;
    std::vector<std::string> ordered;
    for (std::size_t offset = 0; offset < STRIDE; ++offset) {
        for (std::size_t at = offset; at < tokens.size(); at += STRIDE) {
            ordered.push_back(tokens[at]);
        }
    }
    return ordered;
}

std::string Joined(const std::vector<std::string>& tokens)
{
    std::string joined;
    for (const std::string& token : tokens) {
        joined += (joined.empty() ? "" : ",") + token;
    }
    return joined;
}

ChildRun RunPlan(const std::vector<std::string>& plan)
{
    TempDir files;
    std::vector<std::string> environment = ModemShimEnvironment(files.Path());
    environment.push_back(std::string(PLAN_VARIABLE) + "=" + Joined(plan));
    return RunSelfInChild(CHILD, "Child/FaultSweepChild.Plan/0", environment);
}

// The runs of the sweep, handed out to the children side by side: each
// child takes one run of a process's first cycle (or a cycle with nothing
// armed) and then runs of later cycles. The runs a failure kept a child
// from are handed out again.
class SweepQueue {
public:
    SweepQueue(std::vector<std::string> first, std::vector<std::string> later)
        : m_first(first.begin(), first.end()), m_later(later.begin(), later.end()),
          m_perChild(static_cast<std::size_t>(SPREAD.runsPerChild))
    {
    }

    // Runs children until every run is done (or the launch budget is spent).
    void RunAll(unsigned atOnce)
    {
        m_began = Clock::now();
        std::vector<std::thread> workers;
        for (unsigned n = 0; n < atOnce; ++n) {
            workers.emplace_back([this] { Work(); });
        }
        for (std::thread& worker : workers) {
            worker.join();
        }
    }

    std::size_t runs = 0;
    std::size_t children = 0;
    std::vector<std::string> failures;
    std::vector<std::string> notes;  // the runs in which a call failed cleanly
    std::vector<std::string> left;   // not run: the budget was spent

private:
    void Work()
    {
        for (;;) {
            std::vector<std::string> plan;
            {
                std::unique_lock<std::mutex> hold(m_lock);
                m_changed.wait(hold, [this] { return !m_first.empty() || !m_later.empty() || m_running == 0; });
                if (m_first.empty() && m_later.empty()) {
                    return;
                }
                if (Clock::now() - m_began > LAUNCH_BUDGET) {
                    left.insert(left.end(), m_first.begin(), m_first.end());
                    left.insert(left.end(), m_later.begin(), m_later.end());
                    m_first.clear();
                    m_later.clear();
                    m_changed.notify_all();
                    return;
                }
                if (!m_first.empty()) {
                    plan.push_back(m_first.front());
                    m_first.pop_front();
                } else {
                    plan.push_back("-");
                }
                while (plan.size() <= m_perChild && !m_later.empty()) {
                    plan.push_back(m_later.front());
                    m_later.pop_front();
                }
                ++m_running;
                ++children;
            }
            const ChildRun child = RunPlan(plan);
            std::lock_guard<std::mutex> hold(m_lock);
            Account(plan, child);
            --m_running;
            m_changed.notify_all();
        }
    }

    // Lock held.
    void Account(const std::vector<std::string>& plan, const ChildRun& child)
    {
        const std::vector<ChildLine> lines = SweepLines(child.output);
        const std::string reports = Reports(child.output);
        std::size_t next = 0;  // the first run of the plan not accounted for
        std::string phase = "setup";
        bool begun = false;
        bool failed = false;
        for (const ChildLine& line : lines) {
            if (next >= plan.size() || line.token != plan[next]) {
                continue;
            }
            if (line.what == "run") {
                begun = true;
            } else if (line.what == "phase") {
                phase = line.text;
            } else if (line.what == "ok") {
                if (plan[next] != "-") {
                    ++runs;
                    if (line.text.find("start=0") != std::string::npos ||
                        line.text.find("restart=0") != std::string::npos ||
                        line.text.find("polled=0") != std::string::npos ||
                        line.text.find("failed-requests=0") == std::string::npos) {
                        notes.push_back(Named(plan[next], next == 0) + ": " + line.text);
                    }
                }
                ++next;
                begun = false;
            } else if (line.what == "fail") {
                ++runs;
                failures.push_back(Named(plan[next], next == 0) + ": " + line.text + "\n" + reports);
                ++next;
                failed = true;
                break;
            }
        }
        if (!failed && next < plan.size() && !child.Passed()) {
            // The child died: aborted, or stopped by a sanitizer.
            ++runs;
            failures.push_back(Named(plan[next], next == 0) + ": the child ended with status " +
                               std::to_string(child.status) + (begun ? " in " + phase : " before the run") +
                               "\n" + reports);
            ++next;
        }
        // What the child did not get to goes to another child, as later runs.
        for (std::size_t rest = plan.size(); rest > next; --rest) {
            if (plan[rest - 1] != "-") {
                m_later.push_front(plan[rest - 1]);
            }
        }
    }

    static std::string Named(const std::string& token, bool firstCycle)
    {
        if (token == "-") {
            return "a cycle with nothing failing";
        }
        return std::string(token[0] == 't' ? "thread creation " : "allocation ") + token.substr(1) +
               (firstCycle ? " of the process's first cycle" : " of a later cycle");
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::string> m_first;
    std::deque<std::string> m_later;
    const std::size_t m_perChild;
    std::size_t m_running = 0;
    Clock::time_point m_began;
};

TEST(FaultSweep, EveryFailureOfACycleLeavesTheDriverServing)
{
    const Clock::time_point began = Clock::now();
    // Counting: a process's first cycle and a later one, for each kind.
    ChildRun allocations;
    ChildRun threads;
    std::thread other([&threads] { threads = RunPlan({"#t"}); });
    allocations = RunPlan({"#a", "#a", "#t"});
    other.join();
    std::vector<Counts> counts;  // first cycle's allocations, later, later threads, first cycle's threads
    for (const ChildRun* run : {&allocations, &threads}) {
        ASSERT_TRUE(run->Passed()) << run->output;
        for (const ChildLine& line : SweepLines(run->output)) {
            if (line.what == "ok") {
                counts.push_back(ParseCounts(line.text));
            }
        }
    }
    ASSERT_EQ(counts.size(), 4u);
    const Counts& firstAllocations = counts[0];
    const Counts& laterAllocations = counts[1];
    const Counts& laterThreads = counts[2];
    const Counts& firstThreads = counts[3];
    for (const Counts& count : counts) {
        ASSERT_GT(count.total, 0);
        ASSERT_EQ(count.marks.size(), static_cast<std::size_t>(DONE + 1));
    }

    // The thread creations first: there are few, and each is tried.
    std::vector<std::string> first =
        SPREAD.firstCycleThreads ? EveryK('t', firstThreads.total) : std::vector<std::string>();
    std::vector<std::string> later = EveryK('t', laterThreads.total);
    const std::vector<std::string> firstAllocationTokens = Interleaved(Tokens(
        'a', SpreadOver(firstAllocations, START, READING, SPREAD.firstStartAllocations, SPREAD.everyAllocationUpTo)));
    const std::vector<std::string> laterAllocationTokens = Interleaved(Tokens(
        'a', SpreadOver(laterAllocations, START, LAST_STOP, SPREAD.laterAllocations, SPREAD.everyAllocationUpTo)));
    first.insert(first.end(), firstAllocationTokens.begin(), firstAllocationTokens.end());
    later.insert(later.end(), laterAllocationTokens.begin(), laterAllocationTokens.end());
    const std::size_t firstAllocationPoints = firstAllocationTokens.size();
    const std::size_t laterAllocationPoints = laterAllocationTokens.size();

    SweepQueue queue(first, later);
    queue.RunAll(ChildrenAtOnce());
    for (const std::string& note : queue.notes) {
        std::printf("  %s\n", note.c_str());
    }
    for (const std::string& failure : queue.failures) {
        ADD_FAILURE() << failure;
    }
    std::printf("fault sweep: %zu runs in %zu children, %u at once, in %lld s; a first cycle makes %ld allocations "
                "(%ld in its start) and %ld thread creations, a later one %ld and %ld; tried %zu + %zu allocations "
                "and %zu + %ld thread creations (first cycle + later); %zu failed, %zu not run\n",
                queue.runs, queue.children, ChildrenAtOnce(), static_cast<long long>(MsSince(began) / 1000),
                firstAllocations.total, firstAllocations.marks[REQUESTS], firstThreads.total,
                laterAllocations.total, laterThreads.total, firstAllocationPoints, laterAllocationPoints,
                SPREAD.firstCycleThreads ? static_cast<std::size_t>(firstThreads.total) : 0u, laterThreads.total,
                queue.failures.size(), queue.left.size());
    if (!queue.left.empty()) {
        std::printf("fault sweep: the launch budget of %lld s was spent; not run: %s\n",
                    static_cast<long long>(LAUNCH_BUDGET.count()), Joined(queue.left).c_str());
    }
}

}  // namespace
}  // namespace test
}  // namespace veltranova
