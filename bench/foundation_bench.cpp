// Round-trip costs of the two paths every agent request takes: an event
// posted to an owner's queue and handled on the owner's thread, and a text
// carried through the in-process channel and answered.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <thread>

#include "system/system.h"
#include "utility/event.h"
#include "utility/eventhandler.h"
#include "utility/eventqueueadaptor.h"
#include "utility/ipc.h"

namespace {

using namespace veltranova;

// A queue owner whose handler answers each "Ping" event by raising a signal.
class PingOwner : public utility::EventQueueAdaptor {
public:
    PingOwner() : m_done(system::System::Instance().CreateSynchronize(true))
    {
        m_queue->InvolkRegister(utility::Event("Ping"),
                                std::make_unique<utility::MethodEventHandler<PingOwner>>(this, &PingOwner::OnPing));
    }
    void OnPing(utility::Event*) { m_done->Active(); }
    system::Synchronize& Done() { return *m_done; }

private:
    std::unique_ptr<system::Synchronize> m_done;
};

void EventPostAndHandle(benchmark::State& state)
{
    PingOwner owner;
    std::thread runner([&] { owner.Queue().Run(); });
    for (auto _ : state) {
        owner.Queue().InvolkPost(std::make_unique<utility::Event>("Ping"));
        owner.Done().Wait(system::WAIT_INFINITE);
    }
    owner.Queue().InvolkPost(std::make_unique<utility::StopQueueEvent>());
    runner.join();
}
BENCHMARK(EventPostAndHandle)->UseRealTime();

// The service side answers every text; the requester side raises a signal
// when the answer arrives.
class Answerer : public utility::IpcUser {
public:
    void OnReceive(const std::string& text, const utility::Target& sender) override { m_side->Send(text, sender); }
    utility::Ipc* m_side = nullptr;
};

class Asker : public utility::IpcUser {
public:
    Asker() : m_answered(system::System::Instance().CreateSynchronize(true)) {}
    void OnReceive(const std::string&, const utility::Target&) override { m_answered->Active(); }
    std::unique_ptr<system::Synchronize> m_answered;
};

void ChannelRoundTrip(benchmark::State& state)
{
    Answerer answerer;
    Asker asker;
    auto service = utility::Ipc::CreateObject(&answerer, true);
    answerer.m_side = service.get();
    auto requester = utility::Ipc::CreateObject(&asker, false);
    const std::string request = "0;-1;137";
    for (auto _ : state) {
        requester->Send(request);
        asker.m_answered->Wait(system::WAIT_INFINITE);
    }
}
BENCHMARK(ChannelRoundTrip)->UseRealTime();

}  // namespace
