#pragma once
#include <atomic>

namespace veltranova {
namespace hid {

// Marks of what must be sent to or fetched from a device. A value, its
// report and its operator each carry marks; marking a value passes the marks
// on to its report and from there to the operator. Marks are changed by the
// owner's thread and by the operator's threads, so they are one atomic word.
class Dirty {
public:
    enum DirtyType : unsigned {
        DIRTY_FEATURE_READ = 1,
        DIRTY_FEATURE_WRITE = 2,
        DIRTY_INPUT_READ = 4,
        DIRTY_OUTPUT_WRITE = 8,
    };

    Dirty() = default;
    virtual ~Dirty() = default;
    Dirty(const Dirty&) = delete;
    Dirty& operator=(const Dirty&) = delete;

    // True when any of the given bits is set.
    virtual bool IsDirty(DirtyType marks) const;
    // Adds the bits.
    virtual void SetDirty(DirtyType marks);
    // Removes the bits.
    virtual void UnsetDirty(DirtyType marks);

    // Removes the bits and answers whether any of them was set, in one step.
    bool TakeDirty(DirtyType marks);

private:
    std::atomic<unsigned> m_marks{0};
};

constexpr Dirty::DirtyType operator|(Dirty::DirtyType a, Dirty::DirtyType b)
{
    return static_cast<Dirty::DirtyType>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

// The marks of a value or a report.
class SimpleDirty : public Dirty {
};

}  // namespace hid
}  // namespace veltranova
