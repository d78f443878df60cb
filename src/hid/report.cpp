/*
 * Keeps the marks in the report itself, then hands them up unless the parent is null.
 */
#include "hid/report.h"

namespace veltranova {
namespace hid {

void Report::SetDirty(DirtyType marks)
{
    SimpleDirty::SetDirty(marks);
    if (m_parent != nullptr) {
        m_parent->SetDirty(marks);
    }
}

}  // namespace hid
}  // namespace veltranova
