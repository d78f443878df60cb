#pragma once
// Fixture rows in place of the v2e and v2eODM model and firmware lists for
// one scope (support/scopedmodeltables.h).
#include "support/scopedmodeltables.h"
#include "ups/complete/serialups/v2eODM_quirks.h"
#include "ups/complete/serialups/v2e_quirks.h"

namespace veltranova {
namespace test {

using ScopedModelTables =
    ScopedTables<ups::complete::serialups::V2eModelTables, &ups::complete::serialups::ModelTables,
                 &ups::complete::serialups::SetModelTables>;
using ScopedODMModelTables =
    ScopedTables<ups::complete::serialups::V2eODMModelTables, &ups::complete::serialups::ODMModelTables,
                 &ups::complete::serialups::SetODMModelTables>;

}  // namespace test
}  // namespace veltranova
