#pragma once
// v2eODM queries: "X" + item [+ ":" + sub-item] + CR, never refused; the
// status request "B" and the three-phase requests. The wake-up before the
// first query is a SimpleRequester of CR alone.
#include "ups/protocol/v2eODM.h"
#include "ups/protocol/v2e_commands.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2eODM {

// (item, subItem): "X" + item, then ":" + subItem unless subItem is -1,
// then CR.
using QueryConfigRequester = v2e::ItemQueryRequester<'X'>;

template <int Item>
using Query = v2e::FixedItemQuery<QueryConfigRequester, Item>;
// (outlet), counted from 1, as the sub-item.
template <int Item>
using OutletQuery = v2e::OutletItemQuery<QueryConfigRequester, Item>;

// Each query with the decoder its reply goes to.
using VoltageSensitivityRequester = Query<2>;             // VoltageSensitivityResponser
using ConfiguredFrequencyRequester = Query<4>;            // ConfiguredFrequencyResponser
using RattingBatteryRequester = Query<5>;                 // RattingBatteryResponser
using WiringFaultDetectRequester = Query<14>;             // EnableResponser
using RangeBatteryThresholdRequester = Query<15>;         // RangeResponser
using OutletThresholdRequester = OutletQuery<16>;         // PositiveIntegerResponser
using EcoModeRequester = Query<17>;                       // PositiveIntegerResponser
using AuthenticateRequester = Query<19>;                  // StringResponser
using BatteryPackTypeRequester = Query<23>;               // EnableResponser
using SourceRequester = Query<27>;                        // SourceResponser
using RangeOperateVoltRequester = Query<28>;              // RangeResponser
using ScreenSaverRequester = Query<29>;                   // ScreenSaverResponser
using ConfiguredTestPeriodRequester = Query<30>;          // MinuteResponser
using BypassFrequencyToleranceRequester = Query<33>;      // BypassFrequencyToleranceResponser
using OutletTurnOffDelayRequester = OutletQuery<38>;      // MinuteListResponser
using IdentityRequester = Query<41>;                      // IdentityResponser
using BatteryToLineDelayRequester = Query<42>;            // BatteryToLineDelayResponser
using OutletPropertyRequester = Query<43>;                // OutletPropertyResponser
using RangeHighTransferRequester = Query<51>;             // RangeResponser
using SupportExtendedStatusCommandRequester = Query<53>;  // SupportExtendedStatusCommandResponser
using TurnOnDelayRequester = Query<58>;                   // TurnOnDelayResponser
using OutletTurnOnDelayRequester = OutletQuery<59>;       // MinuteListResponser
using RangeLowTransferRequester = Query<60>;              // RangeResponser
using QualifyBypassRequester = Query<61>;                 // QualifyBypassResponser
using FaultResultRequester = Query<71>;                   // FaultResultResponser
using PowerRequester = Query<72>;                         // PowerResponser
using BatteryReplacedDateRequester = Query<79>;           // BatteryReplacedDateResponser
using UpsEventCodeResultRequester = Query<80>;            // UpsEventCodeResultResponser
using FlagRequester = Query<87>;                          // FlagResponser
using BypassVoltageWindowRequester = Query<88>;           // BypassVoltageWindowResponser
using ManualBypassModeRequester = Query<98>;              // EnableResponser
using GeneratorModeRequester = Query<99>;                 // EnableResponser

// The status record (StatusResponser) and the per-phase readings
// (ThreePhaseResponser).
using StatusRequester = v2e::FixedRequester<'B'>;
using InputVoltRequester = v2e::FixedRequester<'B', 'I'>;
using BypassVoltRequester = v2e::FixedRequester<'B', 'Y'>;
using InputFrequencyRequester = v2e::FixedRequester<'B', 'F'>;
using BypassFrequencyRequester = v2e::FixedRequester<'B', 'G'>;
using BypassCurrentRequester = v2e::FixedRequester<'B', 'N'>;

}  // namespace v2eODM
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
