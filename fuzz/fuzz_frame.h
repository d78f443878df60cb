#pragma once
// Shared frame of the reply-decoder fuzz targets of every family: the first
// input byte picks one decoder of a target's table, the remaining bytes are
// the reply it decodes. Broken rules stop the run, and decoded fields are
// folded into a sink so that none of the decoding is optimised away.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzzframe {

// Stops the run at a broken rule; the fuzzer reports it as a crash.
inline void Require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

// Everything decoded ends up here.
inline volatile std::size_t sink = 0;

inline void Touch(std::size_t value) { sink = sink + value; }
inline void Touch(const std::string& text) { Touch(text.size() + (text.empty() ? 0U : static_cast<unsigned char>(text[0]))); }
template <typename T>
inline void Touch(const std::vector<T>& items) {
    Touch(items.size());
    for (const auto& item : items) {
        Touch(static_cast<std::size_t>(item));
    }
}
inline void Touch(const std::vector<std::string>& items) {
    Touch(items.size());
    for (const auto& item : items) {
        Touch(item);
    }
}

// One row of a target's table.
struct Decoder {
    const char* name;
    void (*run)(const std::string& reply);
};

// Picks the decoder by the first byte and runs it on the rest.
template <std::size_t N>
int Dispatch(const Decoder (&decoders)[N], const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string reply(reinterpret_cast<const char*>(data) + 1, size - 1);
    decoders[data[0] % N].run(reply);
    return 0;
}

}  // namespace fuzzframe
