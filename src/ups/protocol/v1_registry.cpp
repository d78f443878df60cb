#include "ups/protocol/v1_registry.h"

#include <array>
#include <memory>
#include <utility>

#include "ups/protocol/runtime.h"
#include "ups/protocol/v1_quillmark.h"
#include "ups/protocol/v1_rackwarden.h"
#include "ups/protocol/v1_tessel99.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v1 {

namespace {

// What a model class replaces of its line.
enum class Role {
    QUILLMARK,                  // nothing
    QUILLMARK_FULL_RUNTIME,     // its full runtime
    QUILLMARK_OWN_TEMPERATURE,  // its temperature table and AVR gains
    QUILLMARK_24V,              // 24 V battery with a runtime estimate (BB_EVP20_12, 2 blocks)
    QUILLMARK_24V_RUNTIME,      // the previous one with a full runtime of its own
    RACKWARDEN_BP7,             // runtime estimate (BB_BP7_12, 4 blocks) and full runtime
    RACKWARDEN_BP9,             // runtime estimate (BB_BP9_12, 4 blocks) and full runtime
    RACKWARDEN_FULL_RUNTIME,    // full runtime only (runtime from tbTime3)
    TESSEL99,                   // nothing
    TESSEL99_TIME1,             // runtime table tbTime1
};

struct ModelRow {
    const char* name;
    Role role;
    int fullRuntime;  // seconds; 1800 where the class keeps the default
    int ratedPower;   // watts, for the runtime estimate; 0 without one
};

// PLACEHOLDER DATA (see the header).
constexpr ModelRow MODEL_ROWS[MODEL_COUNT] = {
    {"KJ500", Role::QUILLMARK, 1800, 0},
    {"KJ650", Role::QUILLMARK, 1800, 0},
    {"KJ800", Role::QUILLMARK, 1800, 0},
    {"KJ1000", Role::QUILLMARK_FULL_RUNTIME, 3600, 0},
    {"KJ1200", Role::QUILLMARK, 1800, 0},
    {"KJ1500", Role::QUILLMARK_FULL_RUNTIME, 4800, 0},
    {"TD1000", Role::RACKWARDEN_BP7, 5400, 700},
    {"TD1000E", Role::RACKWARDEN_BP7, 6000, 700},
    {"TJ1000E", Role::RACKWARDEN_BP7, 6600, 700},
    {"TD1500", Role::RACKWARDEN_BP7, 7200, 1050},
    {"TD1500E", Role::RACKWARDEN_BP9, 7800, 1050},
    {"TJ1500", Role::RACKWARDEN_BP9, 8400, 1050},
    {"TJ1500E", Role::RACKWARDEN_BP9, 9000, 1050},
    {"TD2000", Role::RACKWARDEN_BP9, 9600, 1400},
    {"TD2000E", Role::RACKWARDEN_FULL_RUNTIME, 10200, 0},
    {"TJ2000", Role::RACKWARDEN_FULL_RUNTIME, 10800, 0},
    {"TJ2000E", Role::RACKWARDEN_FULL_RUNTIME, 11400, 0},
    {"TD3000", Role::RACKWARDEN_FULL_RUNTIME, 12000, 0},
    {"TJ3000", Role::RACKWARDEN_FULL_RUNTIME, 12600, 0},
    {"TJ3000E", Role::RACKWARDEN_FULL_RUNTIME, 12000, 0},
    {"KJ2000", Role::QUILLMARK, 1800, 0},
    {"KJ2200", Role::QUILLMARK_OWN_TEMPERATURE, 1800, 0},
    {"KJ2600", Role::QUILLMARK_24V, 6000, 1560},
    {"KJ3000", Role::QUILLMARK_24V_RUNTIME, 7200, 1560},
    {"400VA", Role::TESSEL99, 1800, 0},
    {"500VA", Role::TESSEL99, 1800, 0},
    {"600VA", Role::TESSEL99, 1800, 0},
    {"700VA", Role::TESSEL99, 1800, 0},
    {"800VA", Role::TESSEL99, 1800, 0},
    {"1000VA", Role::TESSEL99, 1800, 0},
    {"1200VA", Role::TESSEL99, 1800, 0},
    {"1400VA", Role::TESSEL99, 1800, 0},
    {"1600VA", Role::TESSEL99, 1800, 0},
    {"2000VA", Role::TESSEL99, 1800, 0},
    {"2500VA", Role::TESSEL99_TIME1, 1800, 0},
    {"3000VA", Role::TESSEL99_TIME1, 1800, 0},
};

// The model names of the identity codes 37, 39, 41 and 43 (PLACEHOLDER DATA:
// four Quillmark models of the registry).
constexpr std::pair<int, const char*> CODE_NAMES[] = {
    {37, "KJ500"}, {39, "KJ650"}, {41, "KJ800"}, {43, "KJ1000"},
};

// A model class of its line with its own full runtime.
template <class Line>
class WithFullRuntime : public Line {
public:
    explicit WithFullRuntime(int fullRuntime) : m_fullRuntime(fullRuntime) {}
    int FullRuntime() const override { return m_fullRuntime; }

private:
    int m_fullRuntime;
};

// A model class whose capacity and runtime come from a runtime estimate,
// evaluated once per status record: the codec asks for the capacity (which
// evaluates) before the runtime (which reads the result).
template <class Line>
class WithEstimate : public WithFullRuntime<Line> {
public:
    WithEstimate(int fullRuntime, std::unique_ptr<BatteryChart> chart, int ratedPower, int blocks)
        : WithFullRuntime<Line>(fullRuntime), m_estimate(std::move(chart), ratedPower, 70, blocks, 1)
    {
    }
    int TurnOutCapacity(int) override
    {
        m_estimate.Evaluate(this->m_load, this->m_batteryVolt, this->m_powerFailure, this->m_testing);
        const double capacity = m_estimate.capacity < 0.0 ? 0.0 : m_estimate.capacity;
        return static_cast<int>(capacity * 1000.0);
    }
    int TurnOutRuntime(int) override { return m_estimate.runtime; }

private:
    RuntimeEstimate m_estimate;
};

Model* Make(const ModelRow& row)
{
    switch (row.role) {
    case Role::QUILLMARK:
        return new Quillmark();
    case Role::QUILLMARK_FULL_RUNTIME:
        return new WithFullRuntime<Quillmark>(row.fullRuntime);
    case Role::QUILLMARK_OWN_TEMPERATURE:
        return new QuillmarkOwnTemperature();
    case Role::QUILLMARK_24V:
    case Role::QUILLMARK_24V_RUNTIME:
        return new WithEstimate<Quillmark24V>(row.fullRuntime, std::make_unique<BB_EVP20_12>(), row.ratedPower, 2);
    case Role::RACKWARDEN_BP7:
        return new WithEstimate<Rackwarden>(row.fullRuntime, std::make_unique<BB_BP7_12>(), row.ratedPower, 4);
    case Role::RACKWARDEN_BP9:
        return new WithEstimate<Rackwarden>(row.fullRuntime, std::make_unique<BB_BP9_12>(), row.ratedPower, 4);
    case Role::RACKWARDEN_FULL_RUNTIME:
        return new WithFullRuntime<Rackwarden>(row.fullRuntime);
    case Role::TESSEL99:
        return new Tessel99();
    case Role::TESSEL99_TIME1:
        return new Tessel99Time1();
    }
    return nullptr;
}

// One pair of static functions per row.
template <std::size_t Index>
std::string NameOf()
{
    return MODEL_ROWS[Index].name;
}

template <std::size_t Index>
Model* CreateOf()
{
    return Make(MODEL_ROWS[Index]);
}

template <std::size_t... Index>
constexpr std::array<ModelEntry, MODEL_COUNT> Entries(std::index_sequence<Index...>)
{
    return {{{&NameOf<Index>, &CreateOf<Index>}...}};
}

}  // namespace

const std::array<ModelEntry, MODEL_COUNT> g_Models = Entries(std::make_index_sequence<MODEL_COUNT>());

Model* CreateModel(const std::string& name)
{
    for (const ModelEntry& entry : g_Models) {
        if (entry.Name() == name) {
            return entry.CreateObject();
        }
    }
    return nullptr;
}

bool IsSupported(const std::string& name)
{
    for (const ModelEntry& entry : g_Models) {
        if (entry.Name() == name) {
            return true;
        }
    }
    return false;
}

std::string ModelNameOfCode(int code)
{
    for (const auto& row : CODE_NAMES) {
        if (row.first == code) {
            return row.second;
        }
    }
    return std::string();
}

}  // namespace v1
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
