#include <atomic>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "utility/event.h"
#include "utility/eventhandler.h"
#include "utility/eventqueueadaptor.h"
#include "utility/eventqueueimp.h"

namespace veltranova {
namespace utility {
namespace {

// An event that counts its destructions.
class CountedEvent : public Event {
public:
    CountedEvent(std::string name, int number, std::atomic<int>* destroyed)
        : Event(std::move(name)), number(number), m_destroyed(destroyed) {}
    ~CountedEvent() override { ++*m_destroyed; }
    const int number;

private:
    std::atomic<int>* m_destroyed;
};

// Records the events it is called with; counts its destructions.
class RecordingHandler : public EventHandler {
public:
    RecordingHandler(std::vector<int>* calls, std::atomic<int>* destroyed) : m_calls(calls), m_destroyed(destroyed) {}
    ~RecordingHandler() override { ++*m_destroyed; }
    void operator()(Event* event) override { m_calls->push_back(static_cast<CountedEvent*>(event)->number); }

private:
    std::vector<int>* m_calls;
    std::atomic<int>* m_destroyed;
};

// An owner with a queue of its own, handling "Numbered" through a member
// function on the thread that runs its queue.
class Owner : public EventQueueAdaptor {
public:
    Owner() {
        m_queue->InvolkRegister(TrivialNumberedEvent(),
                                std::make_unique<MethodEventHandler<Owner>>(this, &Owner::OnNumbered));
    }
    struct Call {
        int number;
        std::thread::id thread;
    };
    std::vector<Call> calls;  // written by the queue thread only

private:
    void OnNumbered(Event* event) {
        calls.push_back({static_cast<TrivialNumberedEvent*>(event)->Number(), std::this_thread::get_id()});
    }
};

TEST(EventQueue, HandlesEventsFromSeveralThreadsInPostingOrderOnTheOwnersThread) {
    Owner owner;
    // Posted before Run starts: handled as soon as it does.
    owner.Queue().InvolkPost(std::make_unique<TrivialNumberedEvent>(0));
    std::thread::id runner;
    std::thread queueThread([&] {
        runner = std::this_thread::get_id();
        owner.Queue().Run();
    });
    // Three threads post A, B, C in this order of calls.
    for (int number = 1; number <= 3; ++number) {
        std::thread poster([&owner, number] { owner.Queue().InvolkPost(std::make_unique<TrivialNumberedEvent>(number)); });
        poster.join();
    }
    owner.Queue().InvolkPost(std::make_unique<StopQueueEvent>());
    queueThread.join();

    ASSERT_EQ(owner.calls.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(owner.calls[i].number, i);
        EXPECT_EQ(owner.calls[i].thread, runner);
    }
}

TEST(EventQueue, StopEndsRunAndQueueDeletesEveryEventAndHandler) {
    std::atomic<int> eventsDestroyed{0};
    std::atomic<int> handlersDestroyed{0};
    std::vector<int> calls;
    auto queue = std::make_unique<EventQueueImp>();
    queue->InvolkRegister(CountedEvent("Counted", 0, &eventsDestroyed),
                          std::make_unique<RecordingHandler>(&calls, &handlersDestroyed));
    eventsDestroyed = 0;  // the prototype

    queue->InvolkPost(std::make_unique<CountedEvent>("Nobody", 1, &eventsDestroyed));  // no handler
    queue->InvolkPost(std::make_unique<CountedEvent>("Counted", 2, &eventsDestroyed));
    queue->InvolkPost(std::make_unique<StopQueueEvent>());
    queue->InvolkPost(std::make_unique<CountedEvent>("Counted", 3, &eventsDestroyed));
    EXPECT_FALSE(queue->InvolkPost(nullptr));
    queue->Run();

    // The unhandled and the handled event are gone; the one after the stop
    // event stays pending.
    EXPECT_EQ(calls, std::vector<int>{2});
    EXPECT_EQ(eventsDestroyed, 2);
    EXPECT_EQ(handlersDestroyed, 0);

    queue.reset();
    EXPECT_EQ(calls, std::vector<int>{2});
    EXPECT_EQ(eventsDestroyed, 3);
    EXPECT_EQ(handlersDestroyed, 1);
}

TEST(EventQueue, APostedStopEndsRunAfterTheEventsBeforeItAndOnlyOnce) {
    std::atomic<int> eventsDestroyed{0};
    std::atomic<int> handlersDestroyed{0};
    std::vector<int> calls;
    EventQueueImp queue;
    queue.InvolkRegister(CountedEvent("Counted", 0, &eventsDestroyed),
                         std::make_unique<RecordingHandler>(&calls, &handlersDestroyed));

    queue.InvolkPost(std::make_unique<CountedEvent>("Counted", 1, &eventsDestroyed));
    queue.PostStop();
    queue.InvolkPost(std::make_unique<CountedEvent>("Counted", 2, &eventsDestroyed));
    queue.PostStop();  // the stop posted before stands
    queue.InvolkPost(std::make_unique<CountedEvent>("Counted", 3, &eventsDestroyed));
    queue.Run();
    EXPECT_EQ(calls, std::vector<int>{1});

    // The events after the stop stay pending for the next run, which a stop
    // posted now ends after them; a named stop event still ends a run.
    queue.PostStop();
    queue.InvolkPost(std::make_unique<CountedEvent>("Counted", 4, &eventsDestroyed));
    queue.InvolkPost(std::make_unique<StopQueueEvent>());
    queue.Run();
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));
    queue.InvolkPost(std::make_unique<CountedEvent>("Counted", 5, &eventsDestroyed));
    queue.Run();
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 3, 4}));
}

// Throws for the events numbered below zero, records the others.
class ThrowingHandler : public RecordingHandler {
public:
    using RecordingHandler::RecordingHandler;
    void operator()(Event* event) override {
        if (static_cast<CountedEvent*>(event)->number < 0) {
            throw std::bad_alloc();
        }
        RecordingHandler::operator()(event);
    }
};

TEST(EventQueue, AHandlerThatThrowsEndsAtItsEventAndTheQueueGoesOn) {
    std::atomic<int> eventsDestroyed{0};
    std::atomic<int> handlersDestroyed{0};
    std::vector<int> calls;
    EventQueueImp queue;
    queue.InvolkRegister(CountedEvent("Counted", 0, &eventsDestroyed),
                         std::make_unique<ThrowingHandler>(&calls, &handlersDestroyed));
    eventsDestroyed = 0;  // the prototype

    queue.InvolkPost(std::make_unique<CountedEvent>("Counted", 1, &eventsDestroyed));
    queue.InvolkPost(std::make_unique<CountedEvent>("Counted", -1, &eventsDestroyed));
    queue.InvolkPost(std::make_unique<CountedEvent>("Counted", 2, &eventsDestroyed));
    queue.InvolkPost(std::make_unique<StopQueueEvent>());
    EXPECT_NO_THROW(queue.Run());

    // The failed event is deleted like the others, and the queue is not
    // left locked: the handlers can be replaced.
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
    EXPECT_EQ(eventsDestroyed, 3);
    EXPECT_TRUE(queue.Unregister(CountedEvent("Counted", 0, &eventsDestroyed)));
    EXPECT_EQ(handlersDestroyed, 1);
}

TEST(EventQueue, RegisteringReplacesAndUnregisteringDeletesTheHandler) {
    std::atomic<int> eventsDestroyed{0};
    std::atomic<int> firstDestroyed{0};
    std::atomic<int> secondDestroyed{0};
    std::vector<int> firstCalls;
    std::vector<int> secondCalls;
    EventQueueImp queue;
    const CountedEvent prototype("X", -1, &eventsDestroyed);

    EXPECT_TRUE(queue.InvolkRegister(prototype, std::make_unique<RecordingHandler>(&firstCalls, &firstDestroyed)));
    EXPECT_TRUE(queue.InvolkRegister(prototype, std::make_unique<RecordingHandler>(&secondCalls, &secondDestroyed)));
    EXPECT_EQ(firstDestroyed, 1);
    EXPECT_FALSE(queue.InvolkRegister(prototype, nullptr));

    queue.InvolkPost(std::make_unique<CountedEvent>("X", 7, &eventsDestroyed));
    queue.InvolkPost(std::make_unique<StopQueueEvent>());
    queue.Run();
    EXPECT_TRUE(firstCalls.empty());
    EXPECT_EQ(secondCalls, std::vector<int>{7});

    EXPECT_TRUE(queue.Unregister(prototype));
    EXPECT_EQ(secondDestroyed, 1);
    EXPECT_FALSE(queue.Unregister(prototype));
    EXPECT_FALSE(queue.Unregister(AppInitEvent()));
}

}  // namespace
}  // namespace utility
}  // namespace veltranova
