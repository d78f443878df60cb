/*
 * Provides byte blocks whose size is checked before memory is requested: both Resize versions go
 * through BytesFor, then Allocate, and failure comes back as a null pointer, not an exception.
 */
#include "utility/autobuffer.h"

#include <cstddef>
#include <new>

namespace veltranova {
namespace utility {

std::int64_t AutoBuffer::BytesFor(std::int32_t count, std::int32_t unitSize) {
    if (count < 1 || unitSize < 1) {
        return -1;
    }
    // Two 32-bit factors cannot overflow 64 bits.
    const std::int64_t bytes = static_cast<std::int64_t>(count) * unitSize;
    // 65536 x 32767 gives 2147418112 and passes; 65536 x 32768 gives 2147483648, one above
    // INT32_MAX, and yields -1.
    return bytes <= kMaxBytes ? bytes : -1;
}

std::unique_ptr<unsigned char[]> AutoBuffer::Allocate(std::int64_t bytes) {
    return std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[static_cast<std::size_t>(bytes)]);
}

unsigned char* AutoBuffer::Resize(std::int32_t count, std::int32_t unitSize) {
    // Freed first, so the old and new blocks never take up memory together; a refused request
    // still loses the old contents.
    m_block.reset();
    const std::int64_t bytes = BytesFor(count, unitSize);
    if (bytes > 0) {
        m_block = Allocate(bytes);
    }
    return m_block.get();
}

SizedAutoBuffer::SizedAutoBuffer(std::int32_t size) {
    if (size > 0) {
        m_block = Allocate(size);
        if (m_block) {
            m_size = size;
        }
    }
}

unsigned char* SizedAutoBuffer::Resize(std::int32_t count, std::int32_t unitSize) {
    const std::int64_t bytes = BytesFor(count, unitSize);
    if (bytes < 1) {
        m_block.reset();
        return nullptr;
    }
    // The new block is made before the old one goes; callers fill it anew.
    m_block = Allocate(bytes);
    if (!m_block) {
        return nullptr;
    }
    // The cast cannot truncate, because BytesFor caps bytes at INT32_MAX.
    m_size = static_cast<std::int32_t>(bytes);
    m_unitSize = unitSize;
    return m_block.get();
}

}  // namespace utility
}  // namespace veltranova
