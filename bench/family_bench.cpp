// The driver's own work per exchange in every family, each against its
// simulated UPS over the in-process link, which answers at once: what is
// left of the time between one command and the next once the pause the
// family makes there is taken off (support/startupcost.h) is the driver's
// work on the reply and the next command, plus the simulator's answer.
// Each benchmark reports the median of its runs as "per_exchange_us" and
// the exchanges of one run as "exchanges"; its time is that of one run,
// pauses included.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hid/usagevalue.h"
#include "support/boreasim.h"
#include "support/hidrig.h"
#include "support/masim.h"
#include "support/scopedcommfactory.h"
#include "support/simcore.h"
#include "startupcost.h"
#include "support/tavorig.h"
#include "support/v1sim.h"
#include "support/v2esim.h"
#include "support/v3directrig.h"
#include "ups/complete/extrainfo.h"
#include "ups/complete/serialups/boreaups.h"
#include "ups/complete/serialups/mapups.h"
#include "ups/complete/serialups/serialcomm.h"
#include "ups/complete/serialups/v1ups.h"
#include "ups/complete/serialups/v2eODMups.h"
#include "ups/complete/serialups/v2eups.h"
#include "ups/protocol/borea.h"
#include "ups/protocol/map_protocol.h"
#include "ups/protocol/v1.h"
#include "ups/protocol/v2e.h"
#include "ups/protocol/v2eODM.h"

namespace {

using namespace veltranova;
using test::CommandLog;
using test::MeasureStartup;
using test::StartupCost;
using ups::complete::ExtraInfo;
using Clock = std::chrono::steady_clock;

double Median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

double Ms(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Runs one start-up reading per iteration (made by `reading`, which answers
// its cost) and reports the median of the runs' per-exchange work.
void ReportStartups(benchmark::State& state, const std::function<StartupCost()>& reading)
{
    std::vector<double> work;
    StartupCost cost;
    for (auto _ : state) {
        cost = reading();
        if (!cost.ready) {
            state.SkipWithError("the start-up reading failed");
            return;
        }
        work.push_back(cost.medianOverheadMs);
    }
    state.counters["per_exchange_us"] = 1000 * Median(work);
    state.counters["exchanges"] = static_cast<double>(cost.exchanges);
}

// ---- v2e and v2eODM: the start-up reading, which pauses 0, 5 or 10 ms
// between its exchanges ----

void V2eStartup(benchmark::State& state, test::V2eProfile (*profile)())
{
    ReportStartups(state, [profile] {
        test::V2eSim sim(profile());
        test::V2eSimComm link(sim);
        link.SetBaudrate(2400);
        ups::complete::serialups::V2eUps ups(nullptr, ExtraInfo());
        ups.m_request = std::make_unique<ups::protocol::v2e::Request>(&link);
        return MeasureStartup(sim, [&ups] { return ups.PrepareReady(); }, {0, 5, 10});
    });
}
BENCHMARK_CAPTURE(V2eStartup, v2e_20, &test::V2eProfile20)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(V2eStartup, v2e_27, &test::V2eProfile27)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void V2eODMStartup(benchmark::State& state, test::V2eProfile (*profile)())
{
    ReportStartups(state, [profile] {
        test::V2eSim sim(profile());
        test::SimComm link(sim);
        link.SetBaudrate(2400);
        ups::complete::serialups::V2eODMUps ups(nullptr, ExtraInfo());
        ups.m_request = std::make_unique<ups::protocol::v2eODM::Request>(&link);
        StartupCost cost = MeasureStartup(sim, [&ups] { return ups.PrepareReady(); }, {0, 5, 10});
        ups.m_request.reset();
        return cost;
    });
}
BENCHMARK_CAPTURE(V2eODMStartup, v2eODM_basic, &test::V2eODMProfileBasic)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(V2eODMStartup, v2eODM_outlets, &test::V2eODMProfileOutlets)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ---- HID: a cycle of the operator over the simulated hiddev node that
// sends a changed value; an exchange is one report fetched from or sent to
// the device ----

void HidWriteCycle(benchmark::State& state)
{
    hidtest::HidRig rig;
    if (!rig.Attach(hidtest::PowerDevice())) {
        state.SkipWithError("the simulated UPS does not open");
        return;
    }
    // Retries pause on the rig's clock, which costs no time; no tick comes
    // while the benchmark runs.
    std::unique_ptr<hid::linux::HidOperatorImp> op = rig.Make(3600 * 1000, 1);
    if (!op->Initialize(hid::Identity())) {
        state.SkipWithError("Initialize failed");
        return;
    }
    const std::vector<hid::Usage> input = {hidtest::UPS, hidtest::INPUT};
    hid::UsageValue* voltage = op->GetValueObject(hid::REPORT_TYPE_FEATURE, hidtest::VOLTAGE, input);
    if (voltage == nullptr) {
        state.SkipWithError("the profile lacks the voltage");
        return;
    }
    std::vector<double> work;
    double exchanges = 0;
    int volts = 230;
    for (auto _ : state) {
        volts = volts == 230 ? 240 : 230;
        rig.sim.ClearLog(hidtest::HidRig::PATH);
        const Clock::time_point start = Clock::now();
        *voltage = volts * 1000;
        if (!op->Refresh()) {
            state.SkipWithError("the cycle failed");
            return;
        }
        const double took = Ms(Clock::now() - start);
        exchanges = rig.sim.Count(hidtest::HidRig::PATH, HIDIOCGREPORT) +
                    rig.sim.Count(hidtest::HidRig::PATH, HIDIOCSREPORT);
        work.push_back(took / std::max(1.0, exchanges));
    }
    state.counters["per_exchange_us"] = 1000 * Median(work);
    state.counters["exchanges"] = exchanges;
}
BENCHMARK(HidWriteCycle)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- v3: the start-up reading with the link's pacing left out ----

void V3Startup(benchmark::State& state)
{
    ReportStartups(state, [] {
        test::V3DirectRig rig;
        StartupCost cost = MeasureStartup(rig.sim, [&rig] { return rig.Prepare(); }, {0});
        cost.exchanges = rig.sim.Requests().size();
        return cost;
    });
}
BENCHMARK(V3Startup)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- borea: the start-up reading, which pauses 100 ms between most of its
// exchanges ----

void BoreaStartup(benchmark::State& state)
{
    ReportStartups(state, [] {
        test::BoreaSim sim(test::BoreaProfile230());
        test::SimComm link(sim);
        test::StubDevice device;
        ups::complete::serialups::BoreaUps ups(&device, ExtraInfo{});
        ups.m_request = std::make_unique<ups::protocol::borea::Request>(&link);
        return MeasureStartup(sim, [&ups] { return ups.PrepareReady(); }, {0, 100});
    });
}
BENCHMARK(BoreaStartup)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- V1: the start-up reading of a model without an output voltage
// setting, after the family's probe ----

void V1Startup(benchmark::State& state)
{
    test::V1Profile profile;
    profile.model = "KJ500";
    profile.eeprom[61] = 0x10;  // AVR
    test::V1Sim sim(profile);
    test::SimComm link(sim);
    test::ScopedCommFactory factory(link);
    test::StubDevice device;
    ExtraInfo info;
    if (!ups::complete::serialups::V1Ups::Probe(&device, info)) {
        state.SkipWithError("the probe failed");
        return;
    }
    ReportStartups(state, [&] {
        ups::complete::serialups::V1Ups ups(&device, info);
        ups.m_comm = ups::complete::serialups::MakeComm(device);
        ups.m_request = std::make_unique<ups::protocol::v1::Request>(ups.m_comm.get());
        StartupCost cost = MeasureStartup(sim, [&ups] { return ups.PrepareReady(); }, {0});
        ups.m_request.reset();
        return cost;
    });
}
BENCHMARK(V1Startup)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- MA: the start-up reading, then push-mode polls (two exchanges each:
// the drain and the mode query with its records) ----

class BenchMapUps : public ups::complete::serialups::MapUps {
public:
    explicit BenchMapUps(rs232::Comm& link) : MapUps(nullptr, ExtraInfo())
    {
        m_comm = std::make_unique<test::ForwardingComm>(link);
        m_request = std::make_unique<ups::protocol::ma::Request>(m_comm.get());
    }
    ~BenchMapUps() override { m_request.reset(); }
    using MapUps::OnPolling;
};

test::MaProfile QuietMa()
{
    test::MaProfile profile = test::MaStandardProfile();
    profile.pushIntervalMs = 3600 * 1000;
    return profile;
}

void MaStartup(benchmark::State& state)
{
    ReportStartups(state, [] {
        test::MaSim sim(QuietMa());
        test::SimComm link(sim);
        link.SetBaudrate(2400);
        BenchMapUps ups(link);
        return MeasureStartup(sim, [&ups] { return ups.PrepareReady(); }, {0});
    });
}
BENCHMARK(MaStartup)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

void MaPushModePoll(benchmark::State& state)
{
    test::MaSim sim(QuietMa());
    test::SimComm link(sim);
    link.SetBaudrate(2400);
    BenchMapUps ups(link);
    // The first poll switches push mode on; the later ones find nothing in
    // the drain and ask the mode, whose reply brings the records.
    if (!ups.PrepareReady() || !ups.OnPolling()) {
        state.SkipWithError("the start-up or the first poll failed");
        return;
    }
    std::vector<double> work;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        if (!ups.OnPolling()) {
            state.SkipWithError("a poll failed");
            return;
        }
        work.push_back(Ms(Clock::now() - start) / 2);
    }
    state.counters["per_exchange_us"] = 1000 * Median(work);
    state.counters["exchanges"] = 2;
}
BENCHMARK(MaPushModePoll)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Tavo: a status poll of 18 Modbus RTU frames, each after the codec's
// 10 ms pause ----

void TavoStatusPoll(benchmark::State& state)
{
    constexpr double PAUSE_MS = 10.0;
    test::TavoRig rig;
    if (!rig.Prepare()) {
        state.SkipWithError("the start-up reading failed");
        return;
    }
    std::vector<double> work;
    std::size_t frames = 0;
    for (auto _ : state) {
        rig.slave.ClearLog();
        const Clock::time_point start = Clock::now();
        if (!rig.Ups().OnPolling()) {
            state.SkipWithError("the poll failed");
            return;
        }
        const Clock::time_point end = Clock::now();
        const std::vector<CommandLog::Command> commands = rig.slave.Commands();
        frames = commands.size();
        // From the poll's start to each frame, then from the last frame to
        // the poll's end; every frame but the end one comes after a pause.
        for (std::size_t i = 0; i <= commands.size(); ++i) {
            const Clock::time_point from = i == 0 ? start : commands[i - 1].at;
            const Clock::time_point to = i == commands.size() ? end : commands[i].at;
            work.push_back(std::max(0.0, Ms(to - from) - (i == commands.size() ? 0.0 : PAUSE_MS)));
        }
    }
    state.counters["per_exchange_us"] = 1000 * Median(work);
    state.counters["exchanges"] = static_cast<double>(frames);
}
BENCHMARK(TavoStatusPoll)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
