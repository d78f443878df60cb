// The statements of the later catalogue additions: the extended settings
// 220 to 223, the date-and-time setup 225, the battery pack quantities and
// battery modules (336 to 373) and the extension statements 320 to 335 and
// 374 to 382. The plain queries of this range that answer a cache entry as
// it stands are rows of the query group.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <utility>

#include "kelo/driver/statement.h"
#include "system/lifelong.h"
#include "ups/complete/serialups/v2e_converse.h"
#include "ups/complete/serialups/v2eups.h"
#include "ups/protocol/v2e_config.h"
#include "ups/protocol/v2e_query.h"
#include "ups/protocol/v2e_setup.h"
#include "utility/wallclock.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

namespace {

namespace v2e = ups::protocol::v2e;
using kelo::driver::Statement;

// The agent's unsigned number as the signed value the setups write.
int Signed(std::uint32_t parameter)
{
    return static_cast<int>(parameter);
}

// ---- settings ----

// 220: generator mode, on or off.
void SetupGeneratorMode(V2eUps& ups, Statement& statement)
{
    const bool mode = statement.params[0] != 0;
    RunGatedSetting(ups, ups.m_generatorMode.property, ups.m_generatorMode, mode,
                    [mode] { return v2e::SetupGeneratorModeRequester(mode ? 1 : 0); }, statement);
}

// 221 to 223 and 321: the value, gated on the list of its allowed values;
// the value itself is not checked against the list.
template <auto Gate, auto Entry, typename Requester>
void SetupListedSetting(V2eUps& ups, Statement& statement)
{
    const unsigned int value = statement.params[0];
    RunGatedSetting(ups, (ups.*Gate).property, ups.*Entry, value, [value] { return Requester(Signed(value)); },
                    statement);
}

// 225: the UPS's clock set to the local date and time.
void SyncDateTime(V2eUps& ups, Statement& statement)
{
    if (!ups.m_dateTimeSupported.property.available || !ups.m_dateTimeSupported.value) {
        statement.status = kelo::driver::DRV_ERR_NOT_SUPPORTED;
        return;
    }
    RunCommand(ups, v2e::SetupDateAndTimeRequester(utility::WallClockNow()), statement);
}

// 325: the pack type; nothing is cached, the new type arrives with the
// UPS's change report.
void SetupBatteryPackType(V2eUps& ups, Statement& statement)
{
    RunCommand(ups, v2e::SetupBatteryPackTypeRequester(statement.params[0] != 0 ? 1 : 0), statement);
}

// 375: one threshold per switchable outlet, parameter i for outlet i + 1;
// a parameter of an outlet that cannot be switched is used up unsent. The
// walk goes on after a refusal and reports its first failure.
void SetupOutletRuntimeThreshold(V2eUps& ups, Statement& statement)
{
    const auto& outlets = ups.m_outletSwitchable.value;
    std::uint32_t first = kelo::driver::DRV_ERR_SUCCESS;
    for (std::size_t i = 0; i < outlets.size() && i < statement.params.size(); ++i) {
        if (!outlets[i].value) {
            continue;
        }
        RunCommand(ups,
                   v2e::SetupOutletRuntimeThresholdRequester(static_cast<int>(i + 1), Signed(statement.params[i])),
                   statement);
        if (first == kelo::driver::DRV_ERR_SUCCESS) {
            first = statement.status;
        }
    }
    statement.status = first;
}

// 380: the battery runtime threshold. While the range reply is good, the
// value goes through it: the UPS's own text when it listed texts (a value
// it does not list is refused unsent), else the decimal number.
void SetupRuntimeThreshold(V2eUps& ups, Statement& statement)
{
    const unsigned int value = statement.params[0];
    if (ups.m_runtimeThreshold.value == value) {
        return;
    }
    const v2e::RangeResponser& range = ups.m_runtimeThresholdRange;
    const unsigned int code =
        range.ErrorCode() != 0
            ? RunCommand(ups, v2e::SetupBatteryRuntimeThresholdRequester(Signed(value)), statement)
            : RunCommand(ups, v2e::SetupBatteryRuntimeThresholdRequester(Signed(value), range), statement);
    if (code == 0) {
        ups.m_runtimeThreshold.value = value;
    }
}

// ---- battery pack quantities and modules ----

// 371: pack quantity mode (0 "a", 1 "m", 2 "M") and count; the new values
// arrive with the UPS's change report.
constexpr std::uint32_t PACK_MODE_LAST = 2;

void SetupBatteryPackQuantities(V2eUps& ups, Statement& statement)
{
    if (!ups.m_batteryPackQuantity1.property.available || !ups.m_batteryPackQuantity2.property.available) {
        statement.status = kelo::driver::DRV_ERR_NOT_SUPPORTED;
        return;
    }
    if (statement.params[0] > PACK_MODE_LAST) {
        statement.status = kelo::driver::DRV_ERR_BAD_PARAMETER;
        return;
    }
    RunCommand(ups,
               v2e::SetupBatteryPackQuantitiesRequester(Signed(statement.params[0]), Signed(statement.params[1])),
               statement);
}

// 372: asks the UPS to read its batteries again.
void ReQueryBattery(V2eUps& ups, Statement& statement)
{
    if (!ups.m_batteryPackQuantity1.property.available) {
        statement.status = kelo::driver::DRV_ERR_NOT_SUPPORTED;
        return;
    }
    RunCommand(ups, v2e::SetupReQueryBatteryRequester(Signed(statement.params[0])), statement);
}

// 373: asks the UPS for the module status update time. A failed exchange
// answers the time kept before and leaves the entry available, so that
// one failure does not silence the statement for good.
void BatteryModuleUpdateTime(V2eUps& ups, Statement& statement)
{
    IntValue& entry = ups.m_batteryModuleUpdateTime;
    if (!entry.property.available) {
        statement.status = kelo::driver::DRV_ERR_NOT_SUPPORTED;
        return;
    }
    v2e::StatusUpdateTimeResponser reply;
    const unsigned int code = ups.InvokeDeviceRequest(v2e::BatteryModuleStatusUpdateTimeRequest(), reply);
    statement.status = ups.ConvertToDriverErrCode(code);
    if (code == 0) {
        entry.value = reply.updateTime;
    }
    AppendValue(entry.value, statement);
}

// 340 to 354: the entry of the external module whose 0-based index is the
// parameter; an index beyond the modules that answered is a bad parameter.
template <auto Entry>
void ExternalModuleCase(V2eUps& ups, Statement& statement)
{
    const auto& entry = ups.*Entry;
    if (!entry.property.available) {
        statement.status = kelo::driver::DRV_ERR_NOT_SUPPORTED;
        return;
    }
    const std::uint32_t index = statement.params[0];
    if (index >= entry.value.size()) {
        statement.status = kelo::driver::DRV_ERR_BAD_PARAMETER;
        return;
    }
    AppendValue(entry.value[index], statement);
}

// ---- extension queries ----

// 324: the pack type, only where the UPS supports the feature.
void BatteryPackType(V2eUps& ups, Statement& statement)
{
    const BoolValue& support = ups.m_batteryPackTypeSupported;
    if (!support.property.available || !support.value) {
        statement.status = kelo::driver::DRV_ERR_NOT_SUPPORTED;
        return;
    }
    AnswerCached(ups.m_batteryPackType, statement);
}

// 329, 330, 374: the value of every outlet, in outlet order.
template <auto Entry>
void OutletListCase(V2eUps& ups, Statement& statement)
{
    const OutletUIntListValue& list = ups.*Entry;
    if (!list.property.available) {
        statement.status = kelo::driver::DRV_ERR_NOT_SUPPORTED;
        return;
    }
    for (const UIntValue& outlet : list.value) {
        AppendValue(outlet.value, statement);
    }
}

// 378: the test period unit code, always known.
void TestPeriodUnit(V2eUps& ups, Statement& statement)
{
    AppendValue(ups.m_testPeriod3, statement);
}

}  // namespace

const V2eCaseRows& ExtensionCases()
{
    static const system::Lifelong<V2eCaseRows> rows{V2eCaseRows{
    // Extended settings and the date and time.
    {220, &SetupGeneratorMode},
    {221, &SetupListedSetting<&V2eUps::m_screenSaverRange, &V2eUps::m_screenSaver, v2e::SetupScreenSaverRequester>},
    {222, &SetupListedSetting<&V2eUps::m_qualifyBypassRange, &V2eUps::m_qualifyBypass,
                              v2e::SetupQualifyBypassRequester>},
    {223, &SetupListedSetting<&V2eUps::m_batteryToLineDelayRange, &V2eUps::m_batteryToLineDelay,
                              v2e::SetupBatteryToLineDelayRequester>},
    {225, &SyncDateTime},
    // Extensions.
    {321, &SetupListedSetting<&V2eUps::m_bypassFrequencyToleranceRange, &V2eUps::m_bypassFrequencyTolerance,
                              v2e::SetupBypassFrequencyToleranceRequester>},
    {323, &GetCase<&V2eUps::m_batteryReplacedDateValue>},
    {324, &BatteryPackType},
    {325, &SetupBatteryPackType},
    {329, &OutletListCase<&V2eUps::m_outletListA>},
    {330, &OutletListCase<&V2eUps::m_outletListB>},
    // Battery pack quantities and the external modules.
    {338, &GetCase<&V2eUps::m_batteryPackQuantity3>},
    {339, &GetCase<&V2eUps::m_extModuleCount>},
    {340, &ExternalModuleCase<&V2eUps::m_extModuleInfo1>},
    {341, &ExternalModuleCase<&V2eUps::m_extModuleInfo2>},
    {342, &ExternalModuleCase<&V2eUps::m_extModuleInfo3>},
    {343, &ExternalModuleCase<&V2eUps::m_extModuleInfo4>},
    {344, &ExternalModuleCase<&V2eUps::m_extModuleEqualizing1>},
    {345, &ExternalModuleCase<&V2eUps::m_extModuleEqualizing2>},
    {346, &ExternalModuleCase<&V2eUps::m_extModuleEqualizing3>},
    {347, &ExternalModuleCase<&V2eUps::m_extModuleEqualizing4>},
    {348, &ExternalModuleCase<&V2eUps::m_extModuleEqualizing5>},
    {349, &ExternalModuleCase<&V2eUps::m_extModulePack1>},
    {350, &ExternalModuleCase<&V2eUps::m_extModulePack2>},
    {351, &ExternalModuleCase<&V2eUps::m_extModulePack3>},
    {352, &ExternalModuleCase<&V2eUps::m_extModulePack4>},
    {353, &ExternalModuleCase<&V2eUps::m_extModulePack5>},
    {354, &ExternalModuleCase<&V2eUps::m_extModulePack6>},
    // The internal module; every entry is gated on the module having
    // answered with data.
    {355, &GetCase<&V2eUps::m_moduleStatusValid>},
    {356, &GetCase<&V2eUps::m_intModuleInfo1>},
    {357, &GetCase<&V2eUps::m_intModuleInfo2>},
    {358, &GetCase<&V2eUps::m_intModuleInfo3>},
    {359, &GetCase<&V2eUps::m_intModuleInfo4>},
    {360, &GetCase<&V2eUps::m_intModuleEqualizing1>},
    {361, &GetCase<&V2eUps::m_intModuleEqualizing2>},
    {362, &GetCase<&V2eUps::m_intModuleEqualizing3>},
    {363, &GetCase<&V2eUps::m_intModuleEqualizing4>},
    {364, &GetCase<&V2eUps::m_intModuleEqualizing5>},
    {365, &GetCase<&V2eUps::m_intModulePack1>},
    {366, &GetCase<&V2eUps::m_intModulePack2>},
    {367, &GetCase<&V2eUps::m_intModulePack3>},
    {368, &GetCase<&V2eUps::m_intModulePack4>},
    {369, &GetCase<&V2eUps::m_intModulePack5>},
    {370, &GetCase<&V2eUps::m_intModulePack6>},
    // Battery commands.
    {371, &SetupBatteryPackQuantities},
    {372, &ReQueryBattery},
    {373, &BatteryModuleUpdateTime},
    // Outlet runtime thresholds, the test period unit and the runtime
    // threshold setting.
    {374, &OutletListCase<&V2eUps::m_outletRuntimeThreshold>},
    {375, &SetupOutletRuntimeThreshold},
    {378, &TestPeriodUnit},
    {380, &SetupRuntimeThreshold},
    }};
    return *rows;
}

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
