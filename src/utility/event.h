#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "utility/timerablehandler.h"

namespace veltranova {
namespace system {
class Synchronize;
}

namespace utility {

// Base of every event. Queues tell events apart by name only: two events of
// different classes with the same name are the same event for a queue.
class Event {
public:
    explicit Event(std::string name) : m_name(std::move(name)) {}
    virtual ~Event() = default;

    const std::string& Name() const { return m_name; }

private:
    std::string m_name;
};

// Ends the run of the queue it is taken from.
class StopQueueEvent : public Event {
public:
    StopQueueEvent() : Event("StopQueueEvent") {}
};

// Posted by an owner to itself when its queue starts.
class AppInitEvent : public Event {
public:
    AppInitEvent() : Event("AppInitEvent") {}
};

class TrivialNumberedEvent : public Event {
public:
    explicit TrivialNumberedEvent(std::int32_t number = 0) : Event("TrivialNumberedEvent"), m_number(number) {}
    std::int32_t Number() const { return m_number; }

private:
    std::int32_t m_number;
};

// A number and a signal that the handler may activate; the signal (which may
// be null) is not owned by the event.
class SynchronizeEvent : public Event {
public:
    explicit SynchronizeEvent(std::int32_t number = 0, system::Synchronize* signal = nullptr)
        : Event("SynchronizeEvent"), m_number(number), m_signal(signal) {}
    std::int32_t Number() const { return m_number; }
    system::Synchronize* Signal() const { return m_signal; }

private:
    std::int32_t m_number;
    system::Synchronize* m_signal;
};

// An expiry of a timer of a TimerEventAdaptor.
class TimerEvent : public Event {
public:
    explicit TimerEvent(std::int32_t id = -1) : Event("TimerEvent"), m_id(id) {}
    std::int32_t Id() const { return m_id; }

private:
    std::int32_t m_id;
};

// An expiry of a timer of a TimerEventAdaptor2, with the clone of the
// timer's handler that runs it. The event owns the clone, so it is freed also
// when the event is never handled.
class TimerEvent2 : public Event {
public:
    explicit TimerEvent2(std::int32_t id = -1, std::unique_ptr<TimerableHandlerBase> handler = nullptr)
        : Event("TimerEvent2"), m_id(id), m_handler(std::move(handler)) {}
    std::int32_t Id() const { return m_id; }
    TimerableHandlerBase* Handler() const { return m_handler.get(); }
    // Hands the clone over to the caller.
    std::unique_ptr<TimerableHandlerBase> TakeHandler() { return std::move(m_handler); }

private:
    std::int32_t m_id;
    std::unique_ptr<TimerableHandlerBase> m_handler;
};

// A text; the derived class names the event.
class IpcEvent : public Event {
public:
    IpcEvent(std::string name, std::string text) : Event(std::move(name)), m_text(std::move(text)) {}
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};

class IpcEventReceive : public IpcEvent {
public:
    explicit IpcEventReceive(std::string text = std::string()) : IpcEvent("IpcEventReceive", std::move(text)) {}
};

}  // namespace utility
}  // namespace veltranova
