#pragma once
// The statement cases of the v2e proxy and the v2e patterns they share (the
// family-neutral ones are in converse.h). Each group of cases lives in a
// file of its own and lists its cases as rows; the dispatcher
// (v2e_handleconverse.cpp) runs the frame and the row of the statement's id.
// Everything here runs on the proxy thread.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "kelo/driver/statement.h"
#include "ups/complete/serialups/converse.h"
#include "ups/complete/serialups/v2eups.h"
#include "ups/complete/valueproperty.h"
#include "ups/protocol/v2e.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

using V2eCase = Case<V2eUps>;
using V2eCaseRow = CaseRow<V2eUps>;
using V2eCaseRows = CaseRows<V2eUps>;

// The groups, in the order the dispatcher reads them; a later group's row
// for an id takes the place of an earlier one.
const V2eCaseRows& QueryCases();      // measurements, identity, flags, attributes (v2e_handleconverse.cpp)
const V2eCaseRows& SettingCases();    // settings 97-120, 171, 176, 179, 182 (v2e_converse_settings.cpp)
const V2eCaseRows& ControlCases();    // tests and controls 121-134, 177, 180, dry relay 219 (v2e_converse_controls.cpp)
const V2eCaseRows& ExtendedCases();   // 183-218 (v2e_converse_extended.cpp)
const V2eCaseRows& ExtensionCases();  // 220-234, 320-335, 336-373, 374-382 (v2e_converse_extensions.cpp)

// ---- the command and set patterns ----

// Exchanges the command with a NegativeErrorCodeResponser; the status is
// the converted result. Returns the v2e code.
unsigned int RunCommand(V2eUps& ups, const protocol::v2e::Requester& requester, kelo::driver::Statement& statement);

// The set pattern: a value equal to the cached one answers 0 with nothing
// sent; otherwise the setup built by make() is exchanged, the status is the
// converted result, and the value is stored on success (the available flag
// stays as it is). Only an available entry holds a value the UPS reported,
// so the unchanged test applies only then: a request equal to the value of
// an unavailable entry is sent.
template <typename T, typename Make>
void RunSetting(V2eUps& ups, UPS_VALUE<T>& entry, const T& value, Make make, kelo::driver::Statement& statement)
{
    if (entry.property.available && entry.value == value) {
        return;
    }
    if (RunCommand(ups, make(), statement) == 0) {
        entry.value = value;
    }
}

// The set pattern behind a gate: an unavailable gate answers
// DRV_ERR_NOT_SUPPORTED with nothing sent.
template <typename T, typename Make>
void RunGatedSetting(V2eUps& ups, const VALUE_PROPERTY& gate, UPS_VALUE<T>& entry, const T& value, Make make,
                     kelo::driver::Statement& statement)
{
    if (!gate.available) {
        statement.status = kelo::driver::DRV_ERR_NOT_SUPPORTED;
        return;
    }
    RunSetting(ups, entry, value, make, statement);
}

// True when a setting may send value against a range reply kept from the
// start-up reading: the range query failed (there is no list to hold it
// against), the UPS listed nothing, or the list holds the value.
inline bool RangeAllows(const protocol::v2e::RangeResponser& range, int value)
{
    return range.ErrorCode() != 0 || range.values.empty() ||
           std::find(range.values.begin(), range.values.end(), value) != range.values.end();
}

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
