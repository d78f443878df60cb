#include "ups/complete/proxybase.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kelo/driver/conversebacker.h"
#include "kelo/driver/statement.h"
#include "kelo/driver/transaction.h"
#include "system/operationscope.h"
#include "system/stopflag.h"
#include "utility/timer.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using kelo::driver::Statement;
using kelo::driver::Transaction;

// A plain statement: the fake records (tag, index) from its parameters and
// answers the tag as its value. Other ids go to the case's own handler.
constexpr std::uint32_t PLAIN = 3;
constexpr std::uint32_t SPECIAL = 900;

// Waits on cv until pred holds or the limit has passed.
template <class Pred>
bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Pred pred,
               std::chrono::milliseconds limit = 5s) {
    return cv.wait_for(lock, limit, pred);
}

class RecordingBacker : public kelo::driver::ConverseBacker {
public:
    void FeedbackConverse(std::unique_ptr<Transaction> transaction) override {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_back.push_back(std::move(transaction));
        m_cv.notify_all();
    }
    bool WaitFor(std::size_t count, std::chrono::milliseconds limit = 20s) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return WaitUntil(m_cv, lock, [&] { return m_back.size() >= count; }, limit);
    }
    std::size_t Count() {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_back.size();
    }
    // The tag and result of every transaction handed back, in the order
    // they came back.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> TagsAndResults() {
        std::lock_guard<std::mutex> guard(m_mutex);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
        for (const auto& t : m_back) {
            out.emplace_back(static_cast<std::uint32_t>(t->proxy), t->result);
        }
        return out;
    }
    std::unique_ptr<Transaction> Take(std::size_t index) {
        std::lock_guard<std::mutex> guard(m_mutex);
        return std::move(m_back.at(index));
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::unique_ptr<Transaction>> m_back;
};

// A transaction tagged in its proxy field and in the first parameter of each
// statement (the second is the statement's index); the first statement gets
// firstId, the others are plain.
std::unique_ptr<Transaction> MakeTransaction(std::uint32_t tag, std::size_t statements,
                                             std::uint32_t firstId = PLAIN) {
    auto transaction = std::make_unique<Transaction>();
    transaction->proxy = static_cast<std::int32_t>(tag);
    for (std::size_t i = 0; i < statements; ++i) {
        auto statement = std::make_unique<Statement>();
        statement->id = i == 0 ? firstId : PLAIN;
        statement->params = {tag, static_cast<std::uint32_t>(i)};
        transaction->statements.push_back(std::move(statement));
    }
    return transaction;
}

class FakeFamily : public ProxyBase {
public:
    using Handled = std::pair<std::uint32_t, std::uint32_t>;  // tag, index

    explicit FakeFamily(std::uint32_t interval = 100) : ProxyBase(interval) {}
    ~FakeFamily() override { Stop(); }

    using ProxyBase::IsError;
    using ProxyBase::PollingTimerId;
    using ProxyBase::SetError;
    using ProxyBase::StartPolling;

    // The behaviour, set before Start (run on the proxy thread).
    std::function<bool(FakeFamily&)> init = [](FakeFamily& self) {
        self.StartPolling();
        return true;
    };
    std::function<bool(FakeFamily&, std::size_t)> poll = [](FakeFamily&, std::size_t) { return true; };
    std::function<void(FakeFamily&, Statement&)> special;

    std::size_t Polls() {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_polls.size();
    }
    bool WaitPolls(std::size_t count, std::chrono::milliseconds limit = 20s) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return WaitUntil(m_cv, lock, [&] { return m_polls.size() >= count; }, limit);
    }
    std::vector<Clock::time_point> PollTimes() {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_polls;
    }
    std::vector<Handled> HandledStatements() {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_handled;
    }
    // The polling timer's id when OnInit returned (or threw).
    int TimerIdAfterInit() const { return m_timerAfterInit.load(); }
    Clock::time_point InitTime() const { return m_initTime; }  // read after WaitReady

protected:
    bool OnInit() override {
        struct Note {
            FakeFamily& self;
            ~Note() { self.m_timerAfterInit.store(self.PollingTimerId()); }
        } note{*this};
        m_initTime = Clock::now();
        return init(*this);
    }
    bool OnPolling() override {
        std::size_t number;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_polls.push_back(Clock::now());
            number = m_polls.size();
            m_cv.notify_all();
        }
        return poll(*this, number);
    }
    void OnHandleConverse(Statement* statement) override {
        if (statement->id != PLAIN) {
            special(*this, *statement);
            return;
        }
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_handled.emplace_back(statement->params.at(0), statement->params.at(1));
        }
        statement->status = kelo::driver::DRV_ERR_SUCCESS;
        statement->values.push_back(static_cast<std::int32_t>(statement->params.at(0)));
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Clock::time_point> m_polls;
    std::vector<Handled> m_handled;
    std::atomic<int> m_timerAfterInit{-1};
    Clock::time_point m_initTime;
};

// A door the proxy thread waits at until the test opens it.
class Gate {
public:
    void Arrive() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_arrived = true;
        m_cv.notify_all();
        WaitUntil(m_cv, lock, [&] { return m_open; });
    }
    bool WaitArrived() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return WaitUntil(m_cv, lock, [&] { return m_arrived; });
    }
    void Open() {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_arrived = false;
    bool m_open = false;
};

// Ends the test program when a test hangs (a proxy that never hands back or
// never lets a caller go), so the failure shows at once.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : m_thread([this, limit] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (!WaitUntil(m_cv, lock, [&] { return m_done; }, limit)) {
                  std::fprintf(stderr, "%s hangs\n", testing::UnitTest::GetInstance()->current_test_info()->name());
                  std::abort();
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_done = true;
            m_cv.notify_all();
        }
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;
    std::thread m_thread;
};

class ProxyBaseTest : public testing::Test {
protected:
    // A new proxy with a new backer.
    FakeFamily& Make(std::uint32_t interval = 100) {
        proxy.reset();
        backer = std::make_unique<RecordingBacker>();
        proxy = std::make_unique<FakeFamily>(interval);
        proxy->SetConverseBacker(backer.get());
        return *proxy;
    }
    void StartAndWait() {
        EXPECT_EQ(proxy->Start(), 1);
        proxy->WaitReady();
    }
    // The timer service knows no timer of this id any more.
    static bool TimerGone(int id) { return !utility::Timer::Instance().RemoveTimer(id); }

    Watchdog watchdog{20s};
    std::unique_ptr<RecordingBacker> backer;  // outlives the proxy, which hands back as it ends
    std::unique_ptr<FakeFamily> proxy;
};

TEST_F(ProxyBaseTest, FailedStartUpStopsTheProxyWithoutPolling) {
    struct Case {
        const char* name;
        std::function<bool(FakeFamily&)> init;
        bool timerAdded;
    };
    const std::vector<Case> cases = {
        {"false before polling", [](FakeFamily&) { return false; }, false},
        {"false after StartPolling and a slow start-up",
         [](FakeFamily& self) {
             self.StartPolling();
             // The first expiry is queued before the stop event.
             std::this_thread::sleep_for(50ms);
             return false;
         },
         true},
        {"SetError's int let out",
         [](FakeFamily& self) {
             self.StartPolling();
             self.SetError(true);
             return true;
         },
         true},
        {"an exception object let out",
         [](FakeFamily& self) -> bool {
             self.StartPolling();
             throw std::runtime_error("link failed");
         },
         true},
        {"true after SetError(false)",
         [](FakeFamily& self) {
             self.StartPolling();
             self.SetError(false);
             return true;
         },
         true},
        {"true after a read ended the reading at its deadline",
         [](FakeFamily& self) {
             self.StartPolling();
             system::EndOperation();
             return true;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFamily& fake = Make();
        fake.init = c.init;
        StartAndWait();
        EXPECT_EQ(fake.State(), PROXY_STOPPED);
        fake.Join();  // the thread ends by itself
        EXPECT_EQ(fake.TimerIdAfterInit() != -1, c.timerAdded);
        if (c.timerAdded) {
            EXPECT_TRUE(TimerGone(fake.TimerIdAfterInit()));
        }
        EXPECT_FALSE(fake.WaitPolls(1, 300ms));  // three periods without a poll
        EXPECT_EQ(fake.State(), PROXY_STOPPED);
        EXPECT_TRUE(fake.IsError(false));
    }
}

TEST_F(ProxyBaseTest, PollingStartsAtOnceThenEveryPeriodWithOneTimer) {
    // A family period other than the default; long enough that "at once" and
    // "one period later" are told apart on a loaded machine.
    constexpr auto period = 600ms;
    FakeFamily& fake = Make(600);
    std::atomic<int> firstId{-1};
    fake.init = [&](FakeFamily& self) {
        self.StartPolling();
        firstId = self.PollingTimerId();
        self.StartPolling();  // a second call adds no timer
        return true;
    };
    StartAndWait();
    EXPECT_EQ(fake.State(), PROXY_RUNNING);
    EXPECT_NE(firstId.load(), -1);
    EXPECT_EQ(fake.TimerIdAfterInit(), firstId.load());

    ASSERT_TRUE(fake.WaitPolls(3, 20s));
    const std::vector<Clock::time_point> polls = fake.PollTimes();
    const Clock::time_point start = fake.InitTime();
    EXPECT_LT(polls[0] - start, period - 100ms);
    // A second timer would poll twice at once.
    EXPECT_GE(polls[1] - start, period - 50ms);
    EXPECT_GE(polls[2] - start, 2 * period - 50ms);
    EXPECT_LT(polls[2] - start, 2 * period + 1s);
    fake.Stop();
}

// Polls slower than the period add no backlog: while one is queued or
// running, an expiry queues none. Once the polls are quick again a request
// waits for one poll at most, not for every period the slow ones spanned.
TEST_F(ProxyBaseTest, SlowPollsQueueNoBacklog) {
    constexpr auto slowPoll = 300ms;
    constexpr auto quickPoll = 40ms;  // still most of the 50 ms period
    constexpr auto slowPhase = 3s;    // sixty periods
    FakeFamily& fake = Make(50);
    std::atomic<bool> slow{true};
    fake.poll = [&](FakeFamily&, std::size_t) {
        std::this_thread::sleep_for(slow ? slowPoll : quickPoll);
        return true;
    };
    StartAndWait();
    std::this_thread::sleep_for(slowPhase);
    slow = false;
    const Clock::time_point asked = Clock::now();
    ASSERT_TRUE(fake.ReceiveConverse(MakeTransaction(1, 1)));
    ASSERT_TRUE(backer->WaitFor(1, 10s));
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
    std::printf("request answered %lld ms after the polls became quick\n", static_cast<long long>(waited.count()));
    // The slow poll running, then at most the one queued behind it.
    EXPECT_LT(waited, slowPoll + quickPoll + 500ms);
    fake.Stop();
}

TEST_F(ProxyBaseTest, FailedPollStopsTheProxyForGood) {
    struct Case {
        const char* name;
        std::function<bool(FakeFamily&)> failure;
    };
    const std::vector<Case> cases = {
        {"false", [](FakeFamily&) { return false; }},
        {"SetError's int let out",
         [](FakeFamily& self) {
             self.SetError(true);
             return true;
         }},
        {"an exception object let out", [](FakeFamily&) -> bool { throw std::runtime_error("lost"); }},
        {"true after a read ended the poll at its deadline",
         [](FakeFamily&) {
             system::EndOperation();
             return true;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFamily& fake = Make();
        fake.poll = [failure = c.failure](FakeFamily& self, std::size_t number) {
            return number < 2 ? true : failure(self);
        };
        StartAndWait();
        fake.Join();
        EXPECT_EQ(fake.State(), PROXY_STOPPED);
        EXPECT_TRUE(TimerGone(fake.TimerIdAfterInit()));
        EXPECT_FALSE(fake.WaitPolls(3, 300ms));
        EXPECT_EQ(fake.Polls(), 2u);
        EXPECT_EQ(fake.State(), PROXY_STOPPED);

        // Afterwards requests come back refused.
        EXPECT_FALSE(fake.ReceiveConverse(MakeTransaction(7, 1)));
        ASSERT_EQ(backer->Count(), 1u);
        EXPECT_EQ(backer->Take(0)->result, 3u);
        EXPECT_TRUE(fake.HandledStatements().empty());
    }
}

TEST_F(ProxyBaseTest, TransactionsAreCarriedOutInOrderAndComeBackOnce) {
    FakeFamily& fake = Make();
    StartAndWait();
    constexpr std::uint32_t count = 100;
    std::vector<FakeFamily::Handled> expected;
    for (std::uint32_t tag = 0; tag < count; ++tag) {
        const std::size_t statements = tag % 3;  // none, one or two
        for (std::size_t i = 0; i < statements; ++i) {
            expected.emplace_back(tag, static_cast<std::uint32_t>(i));
        }
        EXPECT_TRUE(fake.ReceiveConverse(MakeTransaction(tag, statements)));
    }
    ASSERT_TRUE(backer->WaitFor(count));
    EXPECT_FALSE(backer->WaitFor(count + 1, 200ms));
    EXPECT_EQ(fake.HandledStatements(), expected);
    for (std::uint32_t tag = 0; tag < count; ++tag) {
        std::unique_ptr<Transaction> back = backer->Take(tag);
        EXPECT_EQ(back->proxy, static_cast<std::int32_t>(tag));
        EXPECT_EQ(back->result, 0u);
        ASSERT_EQ(back->statements.size(), tag % 3);
        for (const auto& statement : back->statements) {
            EXPECT_EQ(statement->values, std::vector<std::int32_t>{static_cast<std::int32_t>(tag)});
        }
    }
}

// The statements of one transaction are one operation: once a read has
// ended it at its deadline the later ones see the thread stopped; the next
// transaction starts afresh.
TEST_F(ProxyBaseTest, ADeadlineFailureEndsTheRestOfItsTransactionOnly) {
    FakeFamily& fake = Make(60000);
    std::mutex seenLock;
    std::vector<bool> stopped;  // what each statement saw, in order
    fake.special = [&](FakeFamily&, Statement& statement) {
        std::lock_guard<std::mutex> guard(seenLock);
        stopped.push_back(system::StopRequested());
        if (statement.params.at(1) == 0) {
            system::EndOperation();
        }
        statement.status = kelo::driver::DRV_ERR_SUCCESS;
    };
    StartAndWait();
    for (std::uint32_t tag : {1u, 2u}) {
        auto transaction = MakeTransaction(tag, 3, SPECIAL);
        for (auto& statement : transaction->statements) {
            statement->id = SPECIAL;
        }
        EXPECT_TRUE(fake.ReceiveConverse(std::move(transaction)));
    }
    ASSERT_TRUE(backer->WaitFor(2));
    std::lock_guard<std::mutex> guard(seenLock);
    EXPECT_EQ(stopped, (std::vector<bool>{false, true, true, false, true, true}));
    EXPECT_EQ(fake.State(), PROXY_RUNNING);
}

TEST_F(ProxyBaseTest, TransactionToAProxyThatDoesNotRunComesBackWithItsState) {
    struct Case {
        const char* name;
        std::function<void(FakeFamily&)> prepare;
        std::uint32_t result;
    };
    const std::vector<Case> cases = {
        {"not started yet", [](FakeFamily&) {}, PROXY_STARTING},
        {"after Stop",
         [this](FakeFamily& fake) {
             StartAndWait();
             fake.Stop();
         },
         PROXY_STOPPED},
        {"after a failed poll ended the queue",
         [this](FakeFamily& fake) {
             fake.poll = [](FakeFamily&, std::size_t) { return false; };
             StartAndWait();
             fake.Join();
         },
         PROXY_STOPPED},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        FakeFamily& fake = Make();
        cases[i].prepare(fake);
        const std::size_t before = backer->Count();
        EXPECT_FALSE(fake.ReceiveConverse(MakeTransaction(7, 2)));
        ASSERT_EQ(backer->Count(), before + 1);  // answered at once
        std::unique_ptr<Transaction> back = backer->Take(before);
        EXPECT_EQ(back->result, cases[i].result);
        for (const auto& statement : back->statements) {
            EXPECT_EQ(statement->status, 0u);
            EXPECT_TRUE(statement->values.empty());
        }
        EXPECT_TRUE(fake.HandledStatements().empty());
    }
}

TEST_F(ProxyBaseTest, TransactionsPendingWhenTheQueueStopsComeBackWithResult3) {
    FakeFamily& fake = Make();
    Gate gate;
    // The first statement fails the device, which stops the proxy, and holds
    // the proxy thread until the test has queued more behind the stop.
    fake.special = [&gate](FakeFamily& self, Statement& statement) {
        statement.status = kelo::driver::DRV_ERR_DEVICE_FAILURE;
        self.SetError(false);
        gate.Arrive();
    };
    StartAndWait();
    EXPECT_TRUE(fake.ReceiveConverse(MakeTransaction(1, 2, SPECIAL)));
    ASSERT_TRUE(gate.WaitArrived());
    EXPECT_TRUE(fake.ReceiveConverse(MakeTransaction(2, 1)));
    EXPECT_TRUE(fake.ReceiveConverse(MakeTransaction(3, 2)));
    gate.Open();
    fake.Join();

    using TagResult = std::pair<std::uint32_t, std::uint32_t>;
    EXPECT_EQ(backer->TagsAndResults(), (std::vector<TagResult>{{1, 0}, {2, 3}, {3, 3}}));
    // The statement after the failed one still reached the family; nothing
    // of the transactions behind the stop did.
    EXPECT_EQ(fake.HandledStatements(), (std::vector<FakeFamily::Handled>{{1, 1}}));
    std::unique_ptr<Transaction> first = backer->Take(0);
    EXPECT_EQ(first->statements[0]->status, kelo::driver::DRV_ERR_DEVICE_FAILURE);
    EXPECT_EQ(first->statements[1]->status, 0u);
    for (std::size_t i : {1, 2}) {
        const std::unique_ptr<Transaction> refused = backer->Take(i);
        for (const auto& statement : refused->statements) {
            EXPECT_TRUE(statement->values.empty());
        }
    }
    EXPECT_EQ(fake.State(), PROXY_STOPPED);
}

TEST_F(ProxyBaseTest, TransactionsRacingWithStopComeBackExactlyOnce) {
    FakeFamily& fake = Make();
    StartAndWait();
    constexpr std::uint32_t threads = 8;
    constexpr std::uint32_t perThread = 250;
    std::atomic<std::uint32_t> posted{0};
    std::vector<std::thread> posters;
    for (std::uint32_t t = 0; t < threads; ++t) {
        posters.emplace_back([&, t] {
            for (std::uint32_t i = 0; i < perThread; ++i) {
                fake.ReceiveConverse(MakeTransaction(t * perThread + i, 1 + i % 2));
                ++posted;
            }
        });
    }
    // Stop somewhere in the middle of the posting.
    while (posted.load() < threads * perThread / 3) {
        std::this_thread::yield();
    }
    std::thread stopper([&] { fake.Stop(); });
    stopper.join();
    for (std::thread& poster : posters) {
        poster.join();
    }
    // Everything is back once Stop returned and the posters are done.
    const auto back = backer->TagsAndResults();
    ASSERT_EQ(back.size(), threads * perThread);

    std::map<std::uint32_t, std::uint32_t> resultOf;
    for (const auto& [tag, result] : back) {
        EXPECT_TRUE(resultOf.emplace(tag, result).second) << "tag " << tag << " came back twice";
        EXPECT_TRUE(result == 0 || result == 3) << result;
    }
    // Carried out exactly those with result 0, each in its poster's order.
    std::map<std::uint32_t, std::uint32_t> lastOfPoster;
    std::map<std::uint32_t, std::uint32_t> handledCount;
    for (const auto& [tag, index] : fake.HandledStatements()) {
        ++handledCount[tag];
        if (index == 0) {
            auto found = lastOfPoster.find(tag / perThread);
            if (found != lastOfPoster.end()) {
                EXPECT_LT(found->second, tag);
            }
            lastOfPoster[tag / perThread] = tag;
        }
    }
    for (const auto& [tag, result] : resultOf) {
        const std::uint32_t statements = 1 + (tag % perThread) % 2;
        EXPECT_EQ(handledCount[tag], result == 0 ? statements : 0u) << "tag " << tag;
    }
}

TEST_F(ProxyBaseTest, TimerIsRemovedBeforeTheThreadEnds) {
    FakeFamily& fake = Make();
    StartAndWait();
    ASSERT_TRUE(fake.WaitPolls(2));
    fake.Stop();
    // Stop returns when the thread has ended: the timer is gone by then.
    EXPECT_EQ(fake.PollingTimerId(), -1);
    EXPECT_TRUE(TimerGone(fake.TimerIdAfterInit()));
    const std::size_t polls = fake.Polls();
    EXPECT_FALSE(fake.WaitPolls(polls + 1, 300ms));
}

TEST_F(ProxyBaseTest, DeviceRemovedMarksTheProxyStoppedAndNeverHangs) {
    FakeFamily& fake = Make();
    StartAndWait();
    fake.OnNotifyDeviceRemoved(nullptr);
    EXPECT_EQ(fake.State(), PROXY_STOPPED);
    EXPECT_TRUE(fake.IsError(false));
    // Only the state changes: the queue and polling go on.
    const std::size_t polls = fake.Polls();
    EXPECT_TRUE(fake.WaitPolls(polls + 2));
    EXPECT_TRUE(fake.ReceiveConverse(MakeTransaction(5, 1)));
    ASSERT_TRUE(backer->WaitFor(1));
    EXPECT_EQ(backer->Take(0)->result, 0u);

    // Notices racing with the end of the queue all return.
    std::atomic<bool> stopped{false};
    std::vector<std::thread> notifiers;
    for (int t = 0; t < 4; ++t) {
        notifiers.emplace_back([&] {
            while (!stopped.load()) {
                fake.OnNotifyDeviceRemoved(nullptr);
            }
            fake.OnNotifyDeviceRemoved(nullptr);
        });
    }
    std::this_thread::sleep_for(20ms);
    fake.Stop();
    stopped = true;
    for (std::thread& notifier : notifiers) {
        notifier.join();
    }
    EXPECT_EQ(fake.State(), PROXY_STOPPED);
}

TEST_F(ProxyBaseTest, ErrorCheckAndSetErrorWithAndWithoutThrow) {
    using kelo::driver::DRV_ERR_DEVICE_FAILURE;
    struct Case {
        const char* name;
        std::function<void(FakeFamily&, Statement&)> statement;
        std::vector<std::int32_t> values;  // what the statement recorded
        std::uint32_t status;
        bool stops;
    };
    // values: IsError answers as 0/1, a caught int as 100 + its value.
    const auto caught = [](Statement& s, const std::function<void()>& f) {
        try {
            f();
        } catch (int value) {
            s.values.push_back(100 + value);
        }
    };
    const std::vector<Case> cases = {
        {"running: no error either way",
         [caught](FakeFamily& self, Statement& s) {
             s.values.push_back(self.IsError(false));
             caught(s, [&] { s.values.push_back(self.IsError(true)); });
         },
         {0, 0},
         0,
         false},
        {"SetError(false), then the checks",
         [caught](FakeFamily& self, Statement& s) {
             self.SetError(false);
             s.values.push_back(self.IsError(false));
             caught(s, [&] { self.IsError(true); });
             s.status = DRV_ERR_DEVICE_FAILURE;
         },
         {1, 100},
         DRV_ERR_DEVICE_FAILURE,
         true},
        {"SetError(true) caught by the family",
         [caught](FakeFamily& self, Statement& s) {
             caught(s, [&] { self.SetError(true); });
             s.status = DRV_ERR_DEVICE_FAILURE;
         },
         {100},
         DRV_ERR_DEVICE_FAILURE,
         true},
        {"SetError(true) let out", [](FakeFamily& self, Statement&) { self.SetError(true); }, {}, DRV_ERR_DEVICE_FAILURE,
         true},
        {"IsError(true) let out after SetError(false)",
         [](FakeFamily& self, Statement&) {
             self.SetError(false);
             self.IsError(true);
         },
         {},
         DRV_ERR_DEVICE_FAILURE,
         true},
        {"an exception object let out",
         [](FakeFamily&, Statement&) { throw std::runtime_error("transfer failed"); }, {}, DRV_ERR_DEVICE_FAILURE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingBacker caseBacker;
        FakeFamily fake;
        fake.SetConverseBacker(&caseBacker);
        fake.special = c.statement;
        EXPECT_TRUE(fake.IsError(false));  // no thread yet
        ASSERT_EQ(fake.Start(), 1);
        fake.WaitReady();
        EXPECT_TRUE(fake.ReceiveConverse(MakeTransaction(1, 2, SPECIAL)));
        ASSERT_TRUE(caseBacker.WaitFor(1));
        std::unique_ptr<Transaction> back = caseBacker.Take(0);
        EXPECT_EQ(back->result, 0u);
        EXPECT_EQ(back->statements[0]->values, c.values);
        EXPECT_EQ(back->statements[0]->status, c.status);
        // The next statement still reached the family.
        EXPECT_EQ(fake.HandledStatements(), (std::vector<FakeFamily::Handled>{{1, 1}}));
        if (c.stops) {
            fake.Join();
            EXPECT_EQ(fake.State(), PROXY_STOPPED);
        } else {
            EXPECT_EQ(fake.State(), PROXY_RUNNING);
            fake.Stop();
        }
        EXPECT_TRUE(fake.IsError(false));  // thread ended
        EXPECT_FALSE(caseBacker.WaitFor(2, 50ms));
    }
}

TEST_F(ProxyBaseTest, StopFromAnotherThreadIsPromptAndRepeatable) {
    FakeFamily& fake = Make();
    StartAndWait();
    ASSERT_TRUE(fake.WaitPolls(1));
    // Queued before the stop: carried out first.
    for (std::uint32_t tag = 0; tag < 20; ++tag) {
        fake.ReceiveConverse(MakeTransaction(tag, 1));
    }
    const Clock::time_point before = Clock::now();
    std::thread first([&] { fake.Stop(); });
    std::thread second([&] { fake.Stop(); });
    first.join();
    second.join();
    EXPECT_LT(Clock::now() - before, 1s);
    EXPECT_EQ(fake.State(), PROXY_STOPPED);  // a proxy whose thread ended is stopped
    ASSERT_EQ(backer->Count(), 20u);
    for (const auto& [tag, result] : backer->TagsAndResults()) {
        EXPECT_EQ(result, 0u) << tag;
    }
    EXPECT_TRUE(fake.IsError(false));

    // Stopping again, and joining from two threads, is harmless.
    const Clock::time_point again = Clock::now();
    fake.Stop();
    std::thread joiner([&] { fake.Join(); });
    fake.Join();
    joiner.join();
    EXPECT_LT(Clock::now() - again, 1s);
}

TEST_F(ProxyBaseTest, NeverStartedProxyWaitsForNothing) {
    FakeFamily& fake = Make();
    fake.WaitReady();
    fake.Stop();
    fake.Join();
    fake.OnNotifyDeviceRemoved(nullptr);
    EXPECT_EQ(fake.State(), PROXY_STARTING);
    EXPECT_TRUE(fake.IsError(false));
    EXPECT_THROW(fake.IsError(true), int);
}

TEST(ProxyBaseOwnership, ReleasedThroughSharedPtrOnAnotherThread) {
    Watchdog watchdog{20s};
    for (bool stopFirst : {true, false}) {
        SCOPED_TRACE(stopFirst ? "after Stop" : "still running");
        RecordingBacker backer;
        auto fake = std::make_shared<FakeFamily>();
        fake->SetConverseBacker(&backer);
        fake->Start();
        fake->WaitReady();
        ASSERT_TRUE(fake->WaitPolls(1));
        for (std::uint32_t tag = 0; tag < 10; ++tag) {
            fake->ReceiveConverse(MakeTransaction(tag, 1));
        }
        if (stopFirst) {
            fake->Stop();
        }
        // A service-side copy outlives the owner's; the last release runs the
        // destructor on another thread.
        std::shared_ptr<ProxyBase> copy = fake;
        fake.reset();
        std::thread releaser([held = std::move(copy)]() mutable { held.reset(); });
        releaser.join();
        EXPECT_EQ(backer.Count(), 10u);
    }
}

}  // namespace
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
