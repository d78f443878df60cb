// Costs of the v2eODM codec on the polling path: decoding a full status
// record (every measurement tag, change codes, five condition bytes and
// outlet bytes) and building a command, each reported as the median of
// repeated runs.
#include <benchmark/benchmark.h>

#include <string>

#include "ups/protocol/v2eODM_query.h"
#include "ups/protocol/v2eODM_setup.h"
#include "ups/protocol/v2eODM_status.h"
#include "ups/protocol/v2eODM_structured.h"

namespace {

using namespace veltranova::ups::protocol;

const std::string kFullRecord =
    "#I230.1O229.8Y230.4L023B100V27.1T30.5F50.0H50.0G49.9R45.5C0Q1.5N0.2X27X38.2X41"
    "S\x80\x80\xd0\x80\x80W\x81\x80\x83\x80\r";

void DecodeFullStatusRecord(benchmark::State& state)
{
    for (auto _ : state) {
        v2eODM::StatusResponser status;
        benchmark::DoNotOptimize(status(kFullRecord));
        benchmark::DoNotOptimize(status.runtime);
    }
}
BENCHMARK(DecodeFullStatusRecord)->Repetitions(9)->ReportAggregatesOnly(true);

void BuildTurnOffOnCommand(benchmark::State& state)
{
    for (auto _ : state) {
        const v2eODM::TurnOffOnRequester command(120, 3600);
        benchmark::DoNotOptimize(command().data());
    }
}
BENCHMARK(BuildTurnOffOnCommand)->Repetitions(9)->ReportAggregatesOnly(true);

void BuildQueryCommand(benchmark::State& state)
{
    for (auto _ : state) {
        const v2eODM::OutletTurnOffDelayRequester command(2);
        benchmark::DoNotOptimize(command().data());
    }
}
BENCHMARK(BuildQueryCommand)->Repetitions(9)->ReportAggregatesOnly(true);

void BuildRangedSetting(benchmark::State& state)
{
    v2eODM::RangeResponser range;
    range("#200,208,220,230,240\r");
    for (auto _ : state) {
        const v2eODM::SetupOperateVoltRequester command(230, range);
        benchmark::DoNotOptimize(command().data());
    }
}
BENCHMARK(BuildRangedSetting)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace
