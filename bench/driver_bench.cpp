// Round trip of a management request through the whole driver: Talk2Driver::Act
// sends it over the channel, the service thread decodes and answers it, and
// the answer comes back to the caller. The driver runs with the probing proxy
// manager on an empty scan root (no UPS, no libusb), so no device of the
// machine is touched.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "device/linux/devicemanagerimp.h"
#include "device/linux/dynamic_load_usb.h"
#include "kelo/driver/driver.h"
#include "kelo/driver/proxymanagerimp.h"
#include "kelo/driver/service.h"
#include "kelo/driver/talk2driver.h"

namespace {

using namespace veltranova;
using Clock = std::chrono::steady_clock;

constexpr int REQUESTS = 10000;

// An empty folder that exists while the benchmark runs.
class EmptyFolder {
public:
    EmptyFolder() {
        char name[] = "/tmp/kelo-bench-XXXXXX";
        if (::mkdtemp(name) != nullptr) {
            m_path = name;
        }
    }
    ~EmptyFolder() {
        if (!m_path.empty()) {
            ::rmdir(m_path.c_str());
        }
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// The driver of this program, made once: the service and its proxy manager
// are process-wide.
struct BenchDriver {
    BenchDriver()
        : usb("libkelo-absent-1.0.so", "libkelo-absent-0.1.so"), devices(std::vector<std::string>{folder.Path()}, usb) {
        kelo::driver::Service::SetProxyManagerFactory([this](kelo::driver::ConverseBacker* backer) {
            return std::make_unique<kelo::driver::ProxyManagerImp>(backer, devices);
        });
        kelo::driver::Driver::SetDeviceManager(&devices);
    }

    EmptyFolder folder;
    device::linux::LoadLibUSB usb;
    device::linux::DeviceManagerImp devices;
};

double Microseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::micro>(duration).count();
}

void ManagementRoundTripThroughAct(benchmark::State& state) {
    static BenchDriver bench;
    if (bench.folder.Path().empty() || CreateDriver("") != 1) {
        state.SkipWithError("the driver could not be created");
        return;
    }
    const std::string request = "-1\n328\n";
    const std::string expected = "-1;0\n328;0 0\n";
    std::vector<double> times;
    times.reserve(REQUESTS);
    std::string answer;
    for (auto _ : state) {
        times.clear();
        for (int i = 0; i < REQUESTS; ++i) {
            const Clock::time_point start = Clock::now();
            Talk2Driver::Instance().Act(request, answer);
            times.push_back(Microseconds(Clock::now() - start));
            if (answer != expected) {
                state.SkipWithError("unexpected answer");
                break;
            }
        }
    }
    DestroyDriver();
    if (times.empty()) {
        return;
    }
    std::sort(times.begin(), times.end());
    state.counters["median_us"] = times[times.size() / 2];
    state.counters["p99_us"] = times[times.size() * 99 / 100];
    state.counters["requests"] = static_cast<double>(times.size());
}
BENCHMARK(ManagementRoundTripThroughAct)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
