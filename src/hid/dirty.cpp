/*
 * Keeps the marks in one atomic word, so bits change without a mutex.
 */
#include "hid/dirty.h"

namespace veltranova {
namespace hid {

bool Dirty::IsDirty(DirtyType marks) const
{
    return (m_marks.load(std::memory_order_acquire) & marks) != 0;
}

void Dirty::SetDirty(DirtyType marks)
{
    m_marks.fetch_or(marks, std::memory_order_acq_rel);
}

void Dirty::UnsetDirty(DirtyType marks)
{
    m_marks.fetch_and(~static_cast<unsigned>(marks), std::memory_order_acq_rel);
}

bool Dirty::TakeDirty(DirtyType marks)
{
    // fetch_and returns the word before clearing: marks 3 on a word of 6 leave 4 and answer true.
    return (m_marks.fetch_and(~static_cast<unsigned>(marks), std::memory_order_acq_rel) & marks) != 0;
}

}  // namespace hid
}  // namespace veltranova
