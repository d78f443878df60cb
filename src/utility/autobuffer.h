#pragma once
#include <cstdint>
#include <memory>

namespace veltranova {
namespace utility {

// An owned block of bytes, allocated as count units of a given size.
class AutoBuffer {
public:
    // The largest block a buffer provides, in bytes.
    static constexpr std::int64_t kMaxBytes = INT32_MAX;

    AutoBuffer() = default;
    virtual ~AutoBuffer() = default;

    // Releases the current block and provides a new one of count x unitSize
    // bytes with undefined contents. Returns the block, or none when count or
    // unitSize is below 1, the product exceeds kMaxBytes or memory runs out.
    virtual unsigned char* Resize(std::int32_t count, std::int32_t unitSize);

    // The block, none when empty.
    unsigned char* Block() const { return m_block.get(); }

protected:
    // The bytes of count x unitSize, or -1 when that is not a size to
    // provide.
    static std::int64_t BytesFor(std::int32_t count, std::int32_t unitSize);
    // A new block of bytes (1..kMaxBytes), none when memory runs out.
    static std::unique_ptr<unsigned char[]> Allocate(std::int64_t bytes);

    std::unique_ptr<unsigned char[]> m_block;
};

// A buffer that also records its size in bytes and its unit size.
class SizedAutoBuffer : public AutoBuffer {
public:
    // A block of size bytes unless size is below 1; the unit size is 1.
    explicit SizedAutoBuffer(std::int32_t size = 0);

    // Provides a block of count x unitSize bytes with undefined contents and
    // records both sizes. When that is not a size to provide (see
    // AutoBuffer::Resize) or memory runs out, releases the block and returns
    // none, and the recorded sizes stay as they were.
    unsigned char* Resize(std::int32_t count, std::int32_t unitSize) override;

    std::int32_t Size() const { return m_size; }
    std::int32_t UnitSize() const { return m_unitSize; }

private:
    std::int32_t m_size = 0;
    std::int32_t m_unitSize = 1;
};

}  // namespace utility
}  // namespace veltranova
