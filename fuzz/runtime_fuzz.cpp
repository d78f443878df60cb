// libFuzzer target of the battery runtime estimate: a chart picked by the
// first byte, fuzzed ratings, then records of (load, battery voltage,
// flags, clock step) evaluated in turn. Capacity stays within 0..100 and
// the runtime within the chart's longest discharge time.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "ups/protocol/runtime.h"
#include "utility/wallclock.h"

namespace {

namespace protocol = veltranova::ups::protocol;

void Require(bool condition)
{
    if (!condition) {
        __builtin_trap();
    }
}

// Reads the next T from the input, 0 past its end.
template <typename T>
T Take(const std::uint8_t*& data, std::size_t& size)
{
    T value{};
    const std::size_t n = size < sizeof(T) ? size : sizeof(T);
    std::memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
}

std::unique_ptr<protocol::BatteryChart> Chart(std::uint8_t pick)
{
    switch (pick % 4) {
    case 0: return std::unique_ptr<protocol::BatteryChart>(new protocol::BB_EVP20_12());
    case 1: return std::unique_ptr<protocol::BatteryChart>(new protocol::BB_BP7_12());
    case 2: return std::unique_ptr<protocol::BatteryChart>(new protocol::BB_BP9_12());
    default: return std::unique_ptr<protocol::BatteryChart>(new protocol::CSB_BP1272());
    }
}

std::int64_t g_now = 0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) {
        return 0;
    }
    g_now = 1700000000;
    veltranova::utility::SetWallClock([] { return g_now * 1000; });
    const std::uint8_t pick = Take<std::uint8_t>(data, size);
    const int rated = Take<std::int32_t>(data, size);
    const int efficiency = Take<std::int8_t>(data, size);
    const int blocks = Take<std::int8_t>(data, size);
    const int strings = Take<std::int8_t>(data, size);
    protocol::RuntimeEstimate estimate(Chart(pick), rated, efficiency, blocks, strings);
    const double longest = protocol::LookupMaxDischargeTimeChart(estimate.chart->MaxDischargeTimeCharts(), -1);
    for (int record = 0; record < 64 && size > 0; ++record) {
        const int load = Take<std::int32_t>(data, size);
        const int voltage = Take<std::int32_t>(data, size);
        const std::uint8_t flags = Take<std::uint8_t>(data, size);
        g_now += Take<std::int32_t>(data, size) % 200000;
        const bool evaluated = estimate.Evaluate(load, voltage, (flags & 1) != 0, (flags & 2) != 0);
        Require(evaluated == (blocks > 0 && strings > 0 && efficiency > 0 && voltage >= blocks));
        if (evaluated) {
            Require(estimate.capacity >= 0.0 && estimate.capacity <= 100.0);
            Require(estimate.runtime >= 0 && estimate.runtime <= longest);
        }
    }
    veltranova::utility::SetWallClock(nullptr);
    return 0;
}
