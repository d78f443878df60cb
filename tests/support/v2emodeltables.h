#pragma once
// Puts fixture rows in place of the v2e model and firmware lists for the
// life of the object and puts back what was in force before. Make it before
// the probe or proxy that should see the rows, and let it go after.
#include "ups/complete/serialups/v2e_quirks.h"

namespace veltranova {
namespace test {

class ScopedModelTables {
public:
    explicit ScopedModelTables(const ups::complete::serialups::V2eModelTables& tables)
        : m_saved(ups::complete::serialups::ModelTables()) {
        ups::complete::serialups::SetModelTables(tables);
    }
    ~ScopedModelTables() { ups::complete::serialups::SetModelTables(m_saved); }
    ScopedModelTables(const ScopedModelTables&) = delete;
    ScopedModelTables& operator=(const ScopedModelTables&) = delete;

private:
    ups::complete::serialups::V2eModelTables m_saved;
};

}  // namespace test
}  // namespace veltranova
