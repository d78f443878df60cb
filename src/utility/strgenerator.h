#pragma once
#include <cstdint>

namespace veltranova {
namespace utility {

// Makes random texts of digits and ASCII letters from the operating system's
// random source. The process-wide C random generator is left alone.
class strGenerator {
public:
    explicit strGenerator(std::int32_t length);

    // Writes length characters of "0-9A-Za-z" and a terminating NUL; the
    // buffer must hold length + 1 bytes. A negative length, or a random
    // source that fails, gives the empty text.
    void generate(char* buffer);

private:
    std::int32_t m_length;
};

}  // namespace utility
}  // namespace veltranova
