// One v1 status record decoded through a model: the ten lookups, the
// filters and, for a model with a runtime estimate, one evaluation.
#include <benchmark/benchmark.h>

#include <string>

#include "ups/protocol/v1.h"
#include "ups/protocol/v1_registry.h"

namespace {

namespace v1 = veltranova::ups::protocol::v1;

const std::string RECORD = {0x23, char(0x86), char(0x86), 0x19, 0x2E, char(0xC5), char(0x88), char(0xB2),
                            0x2E, 0x01,       char(0xFE), 0x00, char(0xFF), 0x0D};

void StatusRecord(benchmark::State& state, const std::string& prefix)
{
    std::string name;
    for (const v1::ModelEntry& entry : v1::g_Models) {
        if (entry.Name().rfind(prefix, 0) == 0) {
            name = entry.Name();
            break;
        }
    }
    v1::Request request;
    v1::Properties props;
    props.Add(v1::Property::MODEL_NAME, name);
    request.SetProperties(props);
    for (auto _ : state) {
        v1::StatusResponser status;
        status.model = request.GetModel();
        benchmark::DoNotOptimize(status(RECORD));
        benchmark::DoNotOptimize(status.runtime);
    }
}

// A Quillmark model (tables and filters only) and a Rackwarden model with
// a runtime estimate (the registry's first "TD" row).
BENCHMARK_CAPTURE(StatusRecord, tables, std::string("KJ"));
BENCHMARK_CAPTURE(StatusRecord, estimate, std::string("TD"));

}  // namespace
