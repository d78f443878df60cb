#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "utility/ipc.h"
#include "utility/posix/targetimp.h"
#include "utility/target.h"

// Every test leaves both inboxes of the process-wide mailbox empty: each
// message sent is received before the test ends.

namespace veltranova {
namespace utility {
namespace {

constexpr bool SERVICE = true;
constexpr bool REQUESTER = false;

const Target* Mailbox() { return &posix::TargetImp::Instance(); }

// Records what a side sends and receives. The hooks are set before the side
// is made and run on the side's receive thread: before runs ahead of the
// record, answer after it.
class RecordingUser : public IpcUser {
public:
    struct Record {
        std::string text;
        const Target* target;
    };

    void OnSend(const std::string& text, const Target& target) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sent.push_back({text, &target});
    }

    void OnReceive(const std::string& text, const Target& sender) override {
        if (before) {
            before(text);
        }
        if (text == THROWN) {
            throw std::bad_alloc();
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_received.push_back({text, &sender});
        }
        m_changed.notify_all();
        if (answer) {
            answer(text, sender);
        }
    }

    void OnLost() noexcept override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_lost;
        }
        m_changed.notify_all();
    }

    // Waits (up to a generous limit) until count losses were told.
    bool WaitForLost(int count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_lost >= count; });
    }
    int Lost() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lost;
    }

    // A text whose handing over fails.
    static constexpr const char* THROWN = "THROWN";

    // Waits (up to a generous limit) until count texts have arrived.
    bool WaitFor(std::size_t count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_received.size() >= count; });
    }

    std::vector<Record> Received() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }
    std::vector<std::string> ReceivedTexts() {
        std::vector<std::string> texts;
        for (const Record& record : Received()) {
            texts.push_back(record.text);
        }
        return texts;
    }
    std::vector<Record> Sent() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sent;
    }

    std::function<void(const std::string&)> before;
    std::function<void(const std::string&, const Target&)> answer;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Record> m_sent;
    std::vector<Record> m_received;
    int m_lost = 0;
};

TEST(IpcTest, ATextThatCannotBeHandedOverAndALossThePeerTellsReachOnLost) {
    RecordingUser service;
    RecordingUser requester;
    std::unique_ptr<Ipc> serviceSide = Ipc::CreateObject(&service, SERVICE);
    std::unique_ptr<Ipc> requesterSide = Ipc::CreateObject(&requester, REQUESTER);

    // The user's failure ends at its text: it is told lost, and the next
    // text still arrives.
    EXPECT_TRUE(serviceSide->Send(RecordingUser::THROWN));
    ASSERT_TRUE(requester.WaitForLost(1));
    EXPECT_TRUE(serviceSide->Send("after"));
    ASSERT_TRUE(requester.WaitFor(1));
    EXPECT_EQ(requester.ReceivedTexts(), std::vector<std::string>{"after"});

    // The peer's word reaches this side only, once.
    serviceSide->SendLost();
    ASSERT_TRUE(requester.WaitForLost(2));
    requesterSide->SendLost();
    ASSERT_TRUE(service.WaitForLost(1));
    EXPECT_EQ(requester.Lost(), 2);
    EXPECT_EQ(service.Lost(), 1);
    // Both sides run: Listen has nothing to start.
    EXPECT_TRUE(serviceSide->Listen());
    EXPECT_TRUE(requesterSide->Listen());
}

TEST(IpcTest, RequestAndAnswerTravelThroughTheMailbox) {
    RecordingUser service;
    RecordingUser requester;
    std::unique_ptr<Ipc> serviceSide = Ipc::CreateObject(&service, SERVICE);
    // Answers on the service's receive thread, to the sender it was given.
    Ipc* answering = serviceSide.get();
    service.answer = [answering](const std::string& text, const Target& sender) {
        answering->Send("PONG " + text, sender);
    };
    std::unique_ptr<Ipc> requesterSide = Ipc::CreateObject(&requester, REQUESTER);

    EXPECT_TRUE(requesterSide->Send("PING"));
    ASSERT_TRUE(requester.WaitFor(1));

    const auto request = service.Received();
    ASSERT_EQ(request.size(), 1u);
    EXPECT_EQ(request[0].text, "PING");
    EXPECT_EQ(request[0].target, Mailbox());
    const auto answer = requester.Received();
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].text, "PONG PING");
    EXPECT_EQ(answer[0].target, Mailbox());

    // Each user is told of its own send, with the target it was sent to.
    const auto requestSent = requester.Sent();
    ASSERT_EQ(requestSent.size(), 1u);
    EXPECT_EQ(requestSent[0].text, "PING");
    EXPECT_EQ(requestSent[0].target, Mailbox());
    const auto answerSent = service.Sent();
    ASSERT_EQ(answerSent.size(), 1u);
    EXPECT_EQ(answerSent[0].text, "PONG PING");
    EXPECT_EQ(answerSent[0].target, Mailbox());
}

TEST(IpcTest, TextsArriveUnchanged) {
    // Texts travel with their length: NULs inside one arrive with it.
    using namespace std::string_literals;
    const std::vector<std::string> texts = {"a:b:c", ":", "1234:ABC", "", "two  spaces ", "0:x",
                                            "5;0\n1;0 A\0B\n2;0\n"s, "\0"s, "\0:\0"s};
    RecordingUser service;
    RecordingUser requester;
    auto serviceSide = Ipc::CreateObject(&service, SERVICE);
    auto requesterSide = Ipc::CreateObject(&requester, REQUESTER);
    for (const std::string& text : texts) {
        requesterSide->Send(text);
    }
    // A process-id address other than the mailbox reaches the peer alike.
    requesterSide->Send("to 42", ProcessIdTarget(42));
    ASSERT_TRUE(service.WaitFor(texts.size() + 1));
    std::vector<std::string> expected = texts;
    expected.push_back("to 42");
    EXPECT_EQ(service.ReceivedTexts(), expected);
    EXPECT_TRUE(requester.Received().empty());
    // The sender's user is told of each whole text too.
    std::vector<std::string> sent;
    for (const RecordingUser::Record& record : requester.Sent()) {
        sent.push_back(record.text);
    }
    EXPECT_EQ(sent, expected);
}

TEST(IpcTest, MessagesWithoutAnAddresseeAreDropped) {
    struct Case {
        const char* message;
        std::optional<std::string> delivered;
    };
    const std::vector<Case> cases = {
        {"abc", std::nullopt},       // no colon
        {"0:x", std::nullopt},       // process id 0
        {"00:x", std::nullopt},      // reads as 0
        {":x", std::nullopt},        // no number
        {"pid:x", std::nullopt},     // no number
        {"1234:ABC", "ABC"},
        {"7:a:b:c", "a:b:c"},        // split at the first colon
        {"7:", ""},
    };
    RecordingUser service;
    RecordingUser requester;
    auto serviceSide = Ipc::CreateObject(&service, SERVICE);
    auto requesterSide = Ipc::CreateObject(&requester, REQUESTER);
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        posix::TargetImp::Instance().Post(SERVICE, c.message);
        if (c.delivered) {
            expected.push_back(*c.delivered);
        }
    }
    // A process-id address of 0 makes a message the receiver drops too.
    requesterSide->Send("nobody", ProcessIdTarget(0));
    // The last message shows that everything before it has been handled.
    requesterSide->Send("end");
    expected.push_back("end");
    ASSERT_TRUE(service.WaitFor(expected.size()));
    EXPECT_EQ(service.ReceivedTexts(), expected);
}

TEST(IpcTest, MessagesQueuedWhileTheReceiverIsBusyArriveInOrder) {
    RecordingUser service;
    RecordingUser requester;
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    service.before = [&, first = true](const std::string&) mutable {
        if (first) {
            first = false;
            entered.set_value();
            released.wait();
        }
    };
    auto serviceSide = Ipc::CreateObject(&service, SERVICE);
    auto requesterSide = Ipc::CreateObject(&requester, REQUESTER);

    requesterSide->Send("first");
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    requesterSide->Send("second");
    requesterSide->Send("third");
    release.set_value();
    ASSERT_TRUE(service.WaitFor(3));
    EXPECT_EQ(service.ReceivedTexts(), (std::vector<std::string>{"first", "second", "third"}));
}

TEST(IpcTest, BothDirectionsAtOnceReachOnlyThePeer) {
    static constexpr int PER_SENDER = 150;
    RecordingUser service;
    RecordingUser requester;
    auto serviceSide = Ipc::CreateObject(&service, SERVICE);
    auto requesterSide = Ipc::CreateObject(&requester, REQUESTER);

    // Two threads send on each side; a text is the sender's name and a number.
    const std::vector<std::pair<std::string, Ipc*>> senders = {
        {"S1", serviceSide.get()}, {"S2", serviceSide.get()},
        {"R1", requesterSide.get()}, {"R2", requesterSide.get()}};
    std::vector<std::thread> threads;
    for (const auto& sender : senders) {
        threads.emplace_back([sender] {
            for (int i = 0; i < PER_SENDER; ++i) {
                sender.second->Send(sender.first + " " + std::to_string(i));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    ASSERT_TRUE(service.WaitFor(2 * PER_SENDER));
    ASSERT_TRUE(requester.WaitFor(2 * PER_SENDER));

    // Each receiver got exactly the peer's messages, each once, in order per sender.
    const auto check = [](const std::vector<std::string>& texts, const char peer) {
        std::map<std::string, int> next;
        for (const std::string& text : texts) {
            const std::string name = text.substr(0, text.find(' '));
            ASSERT_EQ(name[0], peer) << text;
            EXPECT_EQ(text, name + " " + std::to_string(next[name]++));
        }
        EXPECT_EQ(next.size(), 2u);
        for (const auto& counted : next) {
            EXPECT_EQ(counted.second, PER_SENDER) << counted.first;
        }
    };
    check(service.ReceivedTexts(), 'R');
    check(requester.ReceivedTexts(), 'S');
}

TEST(IpcTest, DestroyedSideIsJoinedAndItsMessagesWaitForTheNextSide) {
    RecordingUser requester;
    auto requesterSide = Ipc::CreateObject(&requester, REQUESTER);
    {
        RecordingUser service;
        std::promise<void> entered;
        std::atomic<bool> returned{false};
        service.before = [&](const std::string&) {
            entered.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            returned = true;
        };
        auto serviceSide = Ipc::CreateObject(&service, SERVICE);
        requesterSide->Send("slow");
        ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
        serviceSide.reset();
        // The receive thread was joined: its last delivery had finished.
        EXPECT_TRUE(returned);
        EXPECT_EQ(service.ReceivedTexts(), std::vector<std::string>{"slow"});
    }

    // No service side exists: these only queue (raising the withdrawn,
    // freed signal would be a use after free).
    requesterSide->Send("queued 1");
    requesterSide->Send("queued 2");

    // A new service side delivers what waited, without a further send.
    RecordingUser service;
    auto serviceSide = Ipc::CreateObject(&service, SERVICE);
    ASSERT_TRUE(service.WaitFor(2));
    requesterSide->Send("after");
    ASSERT_TRUE(service.WaitFor(3));
    EXPECT_EQ(service.ReceivedTexts(), (std::vector<std::string>{"queued 1", "queued 2", "after"}));
}

TEST(IpcTest, CloneOfTheMailboxIsAPlainAddress) {
    const std::unique_ptr<Target> copy = posix::TargetImp::Instance().Clone();
    const auto* address = dynamic_cast<const posix::TargetImp*>(copy.get());
    ASSERT_NE(address, nullptr);
    EXPECT_NE(address, Mailbox());
    EXPECT_EQ(address->Address().Id(), ProcessIdTarget::DefaultId());

    // A text addressed to the copy (as the service answers) reaches the peer.
    RecordingUser service;
    RecordingUser requester;
    auto serviceSide = Ipc::CreateObject(&service, SERVICE);
    auto requesterSide = Ipc::CreateObject(&requester, REQUESTER);
    serviceSide->Send("answer", *copy);
    ASSERT_TRUE(requester.WaitFor(1));
    EXPECT_EQ(requester.ReceivedTexts(), std::vector<std::string>{"answer"});
}

}  // namespace
}  // namespace utility
}  // namespace veltranova
