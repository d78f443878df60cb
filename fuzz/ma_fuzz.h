#pragma once
// Shared frame of the MA fuzz targets: a broken rule stops the run (the
// fuzzer reports it as a crash), and what was decoded is folded into a
// sink so that none of the decoding is optimised away.
#include <cstddef>
#include <string>

namespace mafuzz {

inline void Require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

inline volatile std::size_t sink = 0;

inline void Touch(std::size_t value) { sink = sink + value; }
inline void Touch(const std::string& text) { Touch(text.size()); }

}  // namespace mafuzz
