#pragma once
// The statement cases of the v2eODM proxy. Each group of cases lives in a
// file of its own and lists its cases as rows; the dispatcher
// (v2eODM_handleconverse.cpp) runs the frame and the row of the statement's
// id. The patterns both v2e dialects share are in v2edialect_converse.h,
// those of every family in converse.h. Everything here runs on the proxy
// thread.
#include "ups/complete/serialups/converse.h"
#include "ups/complete/serialups/v2eODMups.h"
#include "ups/complete/serialups/v2edialect_converse.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

using V2eODMCaseRows = CaseRows<V2eODMUps>;

// The groups; no two name the same id.
const V2eODMCaseRows& V2eODMReadCases();     // the cached reads (v2eODM_handleconverse.cpp)
const V2eODMCaseRows& V2eODMSettingCases();  // the settings (v2eODM_converse_settings.cpp)
const V2eODMCaseRows& V2eODMControlCases();  // tests, switching, the clock (v2eODM_converse_controls.cpp)

// The case of every id the family carries out.
const CaseTable<V2eODMUps>& V2eODMCases();

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
