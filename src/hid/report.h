#pragma once
#include <vector>

#include "hid/dirty.h"

namespace veltranova {
namespace hid {

class UsageValue;

// One report of one type and id: its values in discovery order (not owned)
// and the marks of what must be sent or fetched. Marking a report marks its
// parent, the operator, too.
class Report : public SimpleDirty {
public:
    explicit Report(Dirty* parent) : m_parent(parent) {}

    void SetDirty(DirtyType marks) override;

    const std::vector<UsageValue*>& Values() const { return m_values; }
    void AppendValue(UsageValue* value) { m_values.push_back(value); }

private:
    std::vector<UsageValue*> m_values;
    Dirty* m_parent;
};

}  // namespace hid
}  // namespace veltranova
