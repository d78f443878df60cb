#pragma once
// The v1 model registry as literal text, for the V1 simulator and the tests
// that must not take their expectations from the driver's own registry. It
// mirrors the placeholder rows of src/ups/protocol/v1_registry.cpp; a test
// checks that the two agree.
#include <array>

namespace veltranova {
namespace test {

struct V1ModelText {
    const char* name;
    const char* line;  // "Quillmark", "Rackwarden", "Tessel99"
    const char* role;  // what the class replaces: "", "full runtime", "own temperature", "estimate"
    int fullRuntime;   // seconds
    int ratedPower;    // watts, for a runtime estimate; 0 without one
};

inline constexpr std::array<V1ModelText, 36> V1_MODELS = {{
    {"KJ500", "Quillmark", "", 1800, 0},
    {"KJ650", "Quillmark", "", 1800, 0},
    {"KJ800", "Quillmark", "", 1800, 0},
    {"KJ1000", "Quillmark", "full runtime", 3600, 0},
    {"KJ1200", "Quillmark", "", 1800, 0},
    {"KJ1500", "Quillmark", "full runtime", 4800, 0},
    {"TD1000", "Rackwarden", "estimate", 5400, 700},
    {"TD1000E", "Rackwarden", "estimate", 6000, 700},
    {"TJ1000E", "Rackwarden", "estimate", 6600, 700},
    {"TD1500", "Rackwarden", "estimate", 7200, 1050},
    {"TD1500E", "Rackwarden", "estimate", 7800, 1050},
    {"TJ1500", "Rackwarden", "estimate", 8400, 1050},
    {"TJ1500E", "Rackwarden", "estimate", 9000, 1050},
    {"TD2000", "Rackwarden", "estimate", 9600, 1400},
    {"TD2000E", "Rackwarden", "full runtime", 10200, 0},
    {"TJ2000", "Rackwarden", "full runtime", 10800, 0},
    {"TJ2000E", "Rackwarden", "full runtime", 11400, 0},
    {"TD3000", "Rackwarden", "full runtime", 12000, 0},
    {"TJ3000", "Rackwarden", "full runtime", 12600, 0},
    {"TJ3000E", "Rackwarden", "full runtime", 12000, 0},
    {"KJ2000", "Quillmark", "", 1800, 0},
    {"KJ2200", "Quillmark", "own temperature", 1800, 0},
    {"KJ2600", "Quillmark", "estimate", 6000, 1560},
    {"KJ3000", "Quillmark", "estimate", 7200, 1560},
    {"400VA", "Tessel99", "", 1800, 0},
    {"500VA", "Tessel99", "", 1800, 0},
    {"600VA", "Tessel99", "", 1800, 0},
    {"700VA", "Tessel99", "", 1800, 0},
    {"800VA", "Tessel99", "", 1800, 0},
    {"1000VA", "Tessel99", "", 1800, 0},
    {"1200VA", "Tessel99", "", 1800, 0},
    {"1400VA", "Tessel99", "", 1800, 0},
    {"1600VA", "Tessel99", "", 1800, 0},
    {"2000VA", "Tessel99", "", 1800, 0},
    {"2500VA", "Tessel99", "runtime table 1", 1800, 0},
    {"3000VA", "Tessel99", "runtime table 1", 1800, 0},
}};

// The model names of the identity codes of a "ZY" model text.
struct V1CodeText {
    int code;
    const char* name;
};
inline constexpr std::array<V1CodeText, 4> V1_CODES = {{{37, "KJ500"}, {39, "KJ650"}, {41, "KJ800"}, {43, "KJ1000"}}};

}  // namespace test
}  // namespace veltranova
