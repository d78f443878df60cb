/*
 * Gives v2e setting queries types of their own whose constructors fix the item number, so a caller
 * picks a query by class and passes a number only where one outlet or module is meant. The text is
 * settled during construction: the constructor hands item and sub-item to its base class, where -1
 * means that neither colon nor sub-item is written. Nearly all classes go through the integer
 * form; the one whose sub-item is a letter uses the string form. The classes add no data of their
 * own, so they differ on the wire only by these numbers.
 */
#pragma once
// v2e setting queries: "P" + item [+ ":" + sub-item] + CR. Every query is
// always valid; the reply decoder to pair with each is named by the proxy.
// The status and three-phase requests live in v2e_status.h; the wake-up
// before the first query is a SimpleRequester of CR alone.
#include <string>

#include "ups/protocol/v2e.h"
#include "ups/protocol/v2e_commands.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2e {

// "P" + item, then ":" + subItem unless subItem is -1, then CR. Negative
// numbers are written with their minus sign.
using QueryConfigRequester = ItemQueryRequester<'P'>;

// "P" + item, then ":" + subItem unless subItem is empty, then CR.
class QueryConfigStrRequester : public SimpleRequester {
public:
    // An empty subItem drops the colon as well, so (58, "") gives "P58" + CR and (58, "T") gives
    // "P58:T" + CR.
    QueryConfigStrRequester(int item, std::string subItem);
    ~QueryConfigStrRequester() override = default;
};

// ---- per-item queries ----

class SourceRequester : public QueryConfigRequester {
public:
    // The -1 is the marker for no sub-item and is not sent: the text is "P1" + CR.
    SourceRequester() : QueryConfigRequester(1, -1) {}
    ~SourceRequester() override = default;
};

class PowerRequester : public QueryConfigRequester {
public:
    PowerRequester() : QueryConfigRequester(2, -1) {}
    ~PowerRequester() override = default;
};

class RattingBatteryRequester : public QueryConfigRequester {
public:
    RattingBatteryRequester() : QueryConfigRequester(3, -1) {}
    ~RattingBatteryRequester() override = default;
};

// Sends "P4" + CR. The answer is the comma-separated list that IdentityResponser takes apart, with
// model, firmware, serial number and maker in front.
class IdentityRequester : public QueryConfigRequester {
public:
    IdentityRequester() : QueryConfigRequester(4, -1) {}
    ~IdentityRequester() override = default;
};

// Sends "P5" + CR. The selectable values come back as plain numbers or stepped items, the form
// RangeResponser expands.
class RangeOperateVoltRequester : public QueryConfigRequester {
public:
    RangeOperateVoltRequester() : QueryConfigRequester(5, -1) {}
    ~RangeOperateVoltRequester() override = default;
};

// Sends "P6" + CR. The upper transfer limits are a separate query from the lower ones, so learning
// both takes two exchanges.
class RangeHighTransferRequester : public QueryConfigRequester {
public:
    RangeHighTransferRequester() : QueryConfigRequester(6, -1) {}
    ~RangeHighTransferRequester() override = default;
};

// Sends "P7" + CR, the counterpart of item 6 for the lower transfer limits.
class RangeLowTransferRequester : public QueryConfigRequester {
public:
    RangeLowTransferRequester() : QueryConfigRequester(7, -1) {}
    ~RangeLowTransferRequester() override = default;
};

// Sends "P8" + CR for the selectable thresholds; the per-outlet threshold is item 13 and needs an
// outlet number.
class RangeBatteryThresholdRequester : public QueryConfigRequester {
public:
    RangeBatteryThresholdRequester() : QueryConfigRequester(8, -1) {}
    ~RangeBatteryThresholdRequester() override = default;
};

class FlagRequester : public QueryConfigRequester {
public:
    FlagRequester() : QueryConfigRequester(9, -1) {}
    ~FlagRequester() override = default;
};

// Sends "P10" + CR without an outlet number, unlike items 11 to 13, which ask about one outlet at
// a time.
class OutletPropertyRequester : public QueryConfigRequester {
public:
    OutletPropertyRequester() : QueryConfigRequester(10, -1) {}
    ~OutletPropertyRequester() override = default;
};

// Outlet 2 gives "P11:2" + CR. The number is not checked here, and -1 would drop the sub-item and
// send "P11" + CR.
class OutletTurnOffDelayRequester : public QueryConfigRequester {
public:
    // outlet counts from 1.
    explicit OutletTurnOffDelayRequester(int outlet) : QueryConfigRequester(11, outlet) {}
    ~OutletTurnOffDelayRequester() override = default;
};

// Outlet 2 gives "P12:2" + CR; as with item 11, an outlet of -1 would be left out of the text.
class OutletTurnOnDelayRequester : public QueryConfigRequester {
public:
    // outlet counts from 1.
    explicit OutletTurnOnDelayRequester(int outlet) : QueryConfigRequester(12, outlet) {}
    ~OutletTurnOnDelayRequester() override = default;
};

// Outlet 1 gives "P13:1" + CR. The outlet's runtime threshold is a different query, item 39.
class OutletThresholdRequester : public QueryConfigRequester {
public:
    // outlet counts from 1.
    explicit OutletThresholdRequester(int outlet) : QueryConfigRequester(13, outlet) {}
    ~OutletThresholdRequester() override = default;
};

class FaultResultRequester : public QueryConfigRequester {
public:
    FaultResultRequester() : QueryConfigRequester(14, -1) {}
    ~FaultResultRequester() override = default;
};

// Sends "P16" + CR. Item 15 has no class here, so an item number cannot be worked out from a
// class's place in this list.
class ConfiguredBatteryRequester : public QueryConfigRequester {
public:
    ConfiguredBatteryRequester() : QueryConfigRequester(16, -1) {}
    ~ConfiguredBatteryRequester() override = default;
};

class ConfiguredFrequencyRequester : public QueryConfigRequester {
public:
    ConfiguredFrequencyRequester() : QueryConfigRequester(17, -1) {}
    ~ConfiguredFrequencyRequester() override = default;
};

class ConfiguredOverloadThresholdRequester : public QueryConfigRequester {
public:
    ConfiguredOverloadThresholdRequester() : QueryConfigRequester(18, -1) {}
    ~ConfiguredOverloadThresholdRequester() override = default;
};

class ProtocolVersionRequester : public QueryConfigRequester {
public:
    ProtocolVersionRequester() : QueryConfigRequester(19, -1) {}
    ~ProtocolVersionRequester() override = default;
};

// Sends "P20" + CR; the next class uses 22, as item 21 has no class here.
class ConfiguredTestPeriodRequester : public QueryConfigRequester {
public:
    ConfiguredTestPeriodRequester() : QueryConfigRequester(20, -1) {}
    ~ConfiguredTestPeriodRequester() override = default;
};

class BatteryCabinetModelsRequester : public QueryConfigRequester {
public:
    BatteryCabinetModelsRequester() : QueryConfigRequester(22, -1) {}
    ~BatteryCabinetModelsRequester() override = default;
};

// Sends "P23" + CR. It takes no cabinet number, so the text is the same whichever cabinet the
// caller has in mind.
class ParticularExtCabinetAmountRequester : public QueryConfigRequester {
public:
    ParticularExtCabinetAmountRequester() : QueryConfigRequester(23, -1) {}
    ~ParticularExtCabinetAmountRequester() override = default;
};

class VoltageSensitivityRequester : public QueryConfigRequester {
public:
    VoltageSensitivityRequester() : QueryConfigRequester(25, -1) {}
    ~VoltageSensitivityRequester() override = default;
};

class BatteryReplacedDateRequester : public QueryConfigRequester {
public:
    BatteryReplacedDateRequester() : QueryConfigRequester(26, -1) {}
    ~BatteryReplacedDateRequester() override = default;
};

// Sends "P27" + CR for the UPS as a whole; the turn-on delay of a single outlet is item 12 with
// the outlet as sub-item.
class TurnOnDelayRequester : public QueryConfigRequester {
public:
    TurnOnDelayRequester() : QueryConfigRequester(27, -1) {}
    ~TurnOnDelayRequester() override = default;
};

// Sends "P28" + CR. The answer holds two option lists, lower then upper, which
// BypassVoltageWindowResponser keeps apart.
class BypassVoltageWindowRequester : public QueryConfigRequester {
public:
    BypassVoltageWindowRequester() : QueryConfigRequester(28, -1) {}
    ~BypassVoltageWindowRequester() override = default;
};

class EcoModeRequester : public QueryConfigRequester {
public:
    EcoModeRequester() : QueryConfigRequester(29, -1) {}
    ~EcoModeRequester() override = default;
};

class ManualBypassModeRequester : public QueryConfigRequester {
public:
    ManualBypassModeRequester() : QueryConfigRequester(30, -1) {}
    ~ManualBypassModeRequester() override = default;
};

class WiringFaultDetectRequester : public QueryConfigRequester {
public:
    WiringFaultDetectRequester() : QueryConfigRequester(31, -1) {}
    ~WiringFaultDetectRequester() override = default;
};

// Sends "P32" + CR for the single function setting; the list with one function per relay is item
// 56.
class DryRelayFunctionRequester : public QueryConfigRequester {
public:
    DryRelayFunctionRequester() : QueryConfigRequester(32, -1) {}
    ~DryRelayFunctionRequester() override = default;
};

class GeneratorModeRequester : public QueryConfigRequester {
public:
    GeneratorModeRequester() : QueryConfigRequester(33, -1) {}
    ~GeneratorModeRequester() override = default;
};

// Sends "P34" + CR. ScreenSaverResponser reads the answer, a list of options with "*" at the
// current one.
class ScreenSaverRequester : public QueryConfigRequester {
public:
    ScreenSaverRequester() : QueryConfigRequester(34, -1) {}
    ~ScreenSaverRequester() override = default;
};

class QualifyBypassRequester : public QueryConfigRequester {
public:
    QualifyBypassRequester() : QueryConfigRequester(35, -1) {}
    ~QualifyBypassRequester() override = default;
};

class BatteryToLineDelayRequester : public QueryConfigRequester {
public:
    BatteryToLineDelayRequester() : QueryConfigRequester(36, -1) {}
    ~BatteryToLineDelayRequester() override = default;
};

// Sends "P37" + CR, with no outlet number; the next class, item 39, does need one.
class OutletInformationRequester : public QueryConfigRequester {
public:
    OutletInformationRequester() : QueryConfigRequester(37, -1) {}
    ~OutletInformationRequester() override = default;
};

// Outlet 3 gives "P39:3" + CR. The number goes out as given, so the caller has to keep it at 1 or
// above.
class OutletRuntimeThresholdRequester : public QueryConfigRequester {
public:
    // outlet counts from 1.
    explicit OutletRuntimeThresholdRequester(int outlet) : QueryConfigRequester(39, outlet) {}
    ~OutletRuntimeThresholdRequester() override = default;
};

// Sends "P40" + CR. BypassFrequencyToleranceResponser reads the answer and takes the option marked
// "*" as the current one.
class BypassFrequencyToleranceRequester : public QueryConfigRequester {
public:
    BypassFrequencyToleranceRequester() : QueryConfigRequester(40, -1) {}
    ~BypassFrequencyToleranceRequester() override = default;
};

class SupportExtendedStatusCommandRequester : public QueryConfigRequester {
public:
    SupportExtendedStatusCommandRequester() : QueryConfigRequester(41, -1) {}
    ~SupportExtendedStatusCommandRequester() override = default;
};

class BatteryPackTypeRequester : public QueryConfigRequester {
public:
    BatteryPackTypeRequester() : QueryConfigRequester(42, -1) {}
    ~BatteryPackTypeRequester() override = default;
};

class CumulativeEnergyConsumptionRequester : public QueryConfigRequester {
public:
    CumulativeEnergyConsumptionRequester() : QueryConfigRequester(44, -1) {}
    ~CumulativeEnergyConsumptionRequester() override = default;
};

// Sends "P46" + CR for the selectable runtime thresholds, whereas item 39 asks for the threshold
// of one outlet.
class RangeRuntimeThresholdRequester : public QueryConfigRequester {
public:
    RangeRuntimeThresholdRequester() : QueryConfigRequester(46, -1) {}
    ~RangeRuntimeThresholdRequester() override = default;
};

// Sends "P56" + CR. The answer needs at least one comma, or MultiDryRelayFunctionResponser refuses
// it.
class MultiDryRelayFunctionRequester : public QueryConfigRequester {
public:
    MultiDryRelayFunctionRequester() : QueryConfigRequester(56, -1) {}
    ~MultiDryRelayFunctionRequester() override = default;
};

// Sends "P57" + CR, without a module number; the status of a single module is item 58.
class BatteryPackQuantitiesRequest : public QueryConfigRequester {
public:
    BatteryPackQuantitiesRequest() : QueryConfigRequester(57, -1) {}
    ~BatteryPackQuantitiesRequest() override = default;
};

// Module 0 gives "P58:0" + CR: only -1 suppresses the sub-item, so zero is sent like any other
// number. A module of -1 would send "P58" + CR.
class BatteryModuleStatusRequest : public QueryConfigRequester {
public:
    // module 0 is the internal battery module, 1 and up the external ones.
    explicit BatteryModuleStatusRequest(int module) : QueryConfigRequester(58, module) {}
    ~BatteryModuleStatusRequest() override = default;
};

class UpsEventCodeResultRequester : public QueryConfigRequester {
public:
    UpsEventCodeResultRequester() : QueryConfigRequester(66, -1) {}
    ~UpsEventCodeResultRequester() override = default;
};

// "P58:T" + CR: when the battery modules' status was last updated.
class BatteryModuleStatusUpdateTimeRequest : public QueryConfigStrRequester {
public:
    // Shares item 58 with the module status query; the letter does not fit the integer sub-item,
    // hence the string base.
    BatteryModuleStatusUpdateTimeRequest() : QueryConfigStrRequester(58, "T") {}
    ~BatteryModuleStatusUpdateTimeRequest() override = default;
};

}  // namespace v2e
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
