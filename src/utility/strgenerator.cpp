#include "utility/strgenerator.h"

#include <errno.h>
#include <sys/random.h>

#include <cstddef>

namespace veltranova {
namespace utility {

namespace {

constexpr char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr unsigned kAlphabetSize = sizeof(kAlphabet) - 1;
// Bytes at or above the largest multiple of the alphabet size are dropped,
// so that every character is equally likely.
constexpr unsigned kAcceptBelow = 256 / kAlphabetSize * kAlphabetSize;

// Fills the whole of buffer from the kernel's random source.
bool FillRandom(unsigned char* buffer, std::size_t size) {
    while (size > 0) {
        const ssize_t got = ::getrandom(buffer, size, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        buffer += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

strGenerator::strGenerator(std::int32_t length) : m_length(length) {}

void strGenerator::generate(char* buffer) {
    std::int32_t written = 0;
    unsigned char pool[64];
    while (written < m_length) {
        if (!FillRandom(pool, sizeof(pool))) {
            written = 0;
            break;
        }
        for (std::size_t i = 0; i < sizeof(pool) && written < m_length; ++i) {
            if (pool[i] < kAcceptBelow) {
                buffer[written++] = kAlphabet[pool[i] % kAlphabetSize];
            }
        }
    }
    buffer[written] = '\0';
}

}  // namespace utility
}  // namespace veltranova
