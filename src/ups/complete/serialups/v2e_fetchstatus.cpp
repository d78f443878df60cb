// Status record handling and the re-read of changed settings: how one
// decoded "D" record enters the property cache, the follow-up queries it
// calls for, and the change counter and stamps that the agent follows.
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "system/thread.h"
#include "ups/complete/serialups/serialfamily.h"
#include "ups/complete/serialups/v2eups.h"
#include "ups/protocol/v2e_battery.h"
#include "ups/protocol/v2e_config.h"
#include "ups/protocol/v2e_identity.h"
#include "ups/protocol/v2e_query.h"
#include "ups/protocol/v2e_range.h"
#include "ups/protocol/v2e_status.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

namespace v2e = ups::protocol::v2e;

namespace {

using Status = v2e::StatusResponser;

// Spacing between two queries. The loop in FetchConfigChangeProperties calls it before a triggered
// group whose pause field is set, and RereadCabinets calls it between its own two queries.
void Pause()
{
    system::Thread::Sleep(0, 5, 0);
}

// ---- condition flags ----

// Where in the record's handling a flag is copied; the order of the steps
// matters because later steps correct or derive flags from earlier ones.
enum class FlagStep {
    // Goes first because the power failure bit copied here is what later corrects the AVR level
    // and the test flag within the same record.
    ALARMS,         // 11, 12, 13, 14
    // Kept apart from ALARMS so that the old test flag can still be compared with the new bit
    // before it is overwritten.
    TEST,           // 15
    // Must precede the check of m_upsFault, which decides whether the fault list is read for this
    // record.
    SHUTDOWN,       // 16, 17, 18
    SECOND_BYTE,    // 20 to 24
    RESTORE,        // 25
    // Below protocol 2.0 this step is skipped and the same three properties are derived from other
    // values instead.
    BATTERY_STATE,  // 26, 27, 173 (protocol 2.0 or later)
    THIRD_FOURTH,   // 28 to 33
    // Copied only from protocol 2.0 on and without QUIRK_OVERLOAD_FROM_LOAD; in the other cases
    // the overload flag is worked out from the load.
    OVERLOAD,       // 34
    LATE,           // 35, 36, 158, 192 to 196
};

// One row ties a cached property to a decoded bit through member pointers, so a further flag needs
// only a row and no new copying code. The step decides when the row is applied.
struct ConditionFlag {
    FlagStep step;
    BoolValue V2eUps::*property;
    bool v2e::ConditionResponser::*flag;
};

// Property flags and the condition bits they take (byte 1 bit 6 is the
// power failure, and so on; bit 7 of a byte only marks it present).
const ConditionFlag CONDITION_FLAGS[] = {
    {FlagStep::ALARMS, &V2eUps::m_powerFailure, &v2e::ConditionResponser::powerFailure},              // 11: 1.6
    {FlagStep::ALARMS, &V2eUps::m_batteryLow, &v2e::ConditionResponser::batteryLow},                  // 12: 1.5
    {FlagStep::ALARMS, &V2eUps::m_capacityWarning, &v2e::ConditionResponser::capacityWarning},        // 13: 3.2
    {FlagStep::ALARMS, &V2eUps::m_alarmBeeping, &v2e::ConditionResponser::alarmBeeping},              // 14: 1.4
    {FlagStep::TEST, &V2eUps::m_testInProgress, &v2e::ConditionResponser::testInProgress},            // 15: 1.3
    {FlagStep::SHUTDOWN, &V2eUps::m_shutdownPending, &v2e::ConditionResponser::shutdownPending},      // 16: 1.2
    {FlagStep::SHUTDOWN, &V2eUps::m_restorePending, &v2e::ConditionResponser::restorePending},        // 17: 1.1
    {FlagStep::SHUTDOWN, &V2eUps::m_upsFault, &v2e::ConditionResponser::upsFault},                    // 18: 1.0
    {FlagStep::SECOND_BYTE, &V2eUps::m_statusFlag24, &v2e::ConditionResponser::flag2_4},              // 20: 2.4
    {FlagStep::SECOND_BYTE, &V2eUps::m_statusFlag23, &v2e::ConditionResponser::flag2_3},              // 21: 2.3
    {FlagStep::SECOND_BYTE, &V2eUps::m_statusFlag22, &v2e::ConditionResponser::flag2_2},              // 22: 2.2
    {FlagStep::SECOND_BYTE, &V2eUps::m_statusFlag21, &v2e::ConditionResponser::flag2_1},              // 23: 2.1
    {FlagStep::SECOND_BYTE, &V2eUps::m_statusFlag20, &v2e::ConditionResponser::flag2_0},              // 24: 2.0
    {FlagStep::RESTORE, &V2eUps::m_restoreThresholdPending, &v2e::ConditionResponser::restoreThresholdPending},  // 25: 3.5
    {FlagStep::BATTERY_STATE, &V2eUps::m_charging, &v2e::ConditionResponser::charging},               // 26: 3.4
    {FlagStep::BATTERY_STATE, &V2eUps::m_discharging, &v2e::ConditionResponser::discharging},         // 27: 3.3
    {FlagStep::BATTERY_STATE, &V2eUps::m_fullyCharged, &v2e::ConditionResponser::fullyCharged},       // 173: 3.6
    {FlagStep::THIRD_FOURTH, &V2eUps::m_statusFlag31, &v2e::ConditionResponser::flag3_1},             // 28: 3.1
    {FlagStep::THIRD_FOURTH, &V2eUps::m_batteryMissing, &v2e::ConditionResponser::batteryMissing},    // 29: 3.0
    {FlagStep::THIRD_FOURTH, &V2eUps::m_statusFlag46, &v2e::ConditionResponser::flag4_6},             // 30: 4.6
    {FlagStep::THIRD_FOURTH, &V2eUps::m_statusFlag45, &v2e::ConditionResponser::flag4_5},             // 31: 4.5
    {FlagStep::THIRD_FOURTH, &V2eUps::m_statusFlag44, &v2e::ConditionResponser::flag4_4},             // 32: 4.4
    {FlagStep::THIRD_FOURTH, &V2eUps::m_statusFlag43, &v2e::ConditionResponser::flag4_3},             // 33: 4.3
    {FlagStep::OVERLOAD, &V2eUps::m_overload, &v2e::ConditionResponser::overload},                    // 34: 4.2
    {FlagStep::LATE, &V2eUps::m_statusFlag41, &v2e::ConditionResponser::flag4_1},                     // 35: 4.1
    {FlagStep::LATE, &V2eUps::m_statusFlag40, &v2e::ConditionResponser::flag4_0},                     // 36: 4.0
    {FlagStep::LATE, &V2eUps::m_outputOff, &v2e::ConditionResponser::outputOff},                      // 158: 5.6
    {FlagStep::LATE, &V2eUps::m_runtimeLimitExpired, &v2e::ConditionResponser::runtimeLimitExpired},  // 192: 5.5
    {FlagStep::LATE, &V2eUps::m_alarmMuted, &v2e::ConditionResponser::alarmMuted},                    // 193: 5.4
    {FlagStep::LATE, &V2eUps::m_statusFlag53, &v2e::ConditionResponser::flag5_3},                     // 194: 5.3
    {FlagStep::LATE, &V2eUps::m_statusFlag52, &v2e::ConditionResponser::flag5_2},                     // 195: 5.2
    {FlagStep::LATE, &V2eUps::m_statusFlag51, &v2e::ConditionResponser::flag5_1},                     // 196: 5.1
};

// Copies the flags of one step into the available properties.
void CopyFlags(V2eUps& ups, const v2e::ConditionResponser& condition, FlagStep step)
{
    // The whole table is scanned for each step, so the position of a row among the others has no
    // effect; only its step matters. A property that is not available keeps the value it had.
    for (const ConditionFlag& row : CONDITION_FLAGS) {
        BoolValue& entry = ups.*row.property;
        if (row.step == step && entry.property.available) {
            entry.value = condition.*row.flag;
        }
    }
}

// The items of the first flag of each condition byte.
const Status::AvaliableItem CONDITION_BYTE_ITEMS[] = {
    static_cast<Status::AvaliableItem>(16), static_cast<Status::AvaliableItem>(23),
    static_cast<Status::AvaliableItem>(29), static_cast<Status::AvaliableItem>(36),
    static_cast<Status::AvaliableItem>(43),
};

// ---- outlets ----

const OutletFlag<V2eUps, v2e::OutletState> OUTLET_FLAGS[] = {
    {&V2eUps::m_outletScheduleTurnOff, &v2e::OutletState::ScheduleTurnOff},    // 86: bit 4
    {&V2eUps::m_outletScheduleTurnOn, &v2e::OutletState::ScheduleTurnOn},      // 87: bit 3
    {&V2eUps::m_outletAutomaticTurnOff, &v2e::OutletState::AutomaticTurnOff},  // 88: bit 2
    {&V2eUps::m_outletAutomaticTurnOn, &v2e::OutletState::AutomaticTurnOn},    // 89: bit 1
    {&V2eUps::m_outletState, &v2e::OutletState::State},                        // 90: bit 0
};

// ---- measurements ----

// Element 1 of a phase list from the record; elements 2 and 3 from the
// three-phase query when the UPS offers it.
void UpdatePhases(V2eUps& ups, UIntListValue& list, int first, bool extended, const v2e::Requester& query)
{
    // The qualified name selects the shared helper, because this function has the same name and
    // hides it for plain lookup. The callback carries the device query, so the shared code needs
    // no knowledge of this protocol's types.
    serialups::UpdatePhases(list, first, extended, [&ups, &query](std::vector<int>& values) {
        v2e::ThreePhaseResponser phases;
        if (ups.InvokeDeviceRequest(query, phases) != 0) {
            return false;
        }
        // The list is handed over only after a successful answer; on a failed query the callback
        // returns false and leaves the caller's vector as it was.
        values = phases.items;
        return true;
    });
}

// The runtime estimate of a UPS below protocol 2.0 that reports none:
// (100 - min(load %, 90)) x 2 x rating x count x capacity % / 100, each
// quotient truncated. The product is formed exactly and the result kept to
// 32 bits, saturating at 0xFFFFFFFF, so large ratings or counts cannot wrap
// around to a small runtime.
unsigned int EstimateRuntime(unsigned int load, unsigned int rating, unsigned int count, unsigned int capacity)
{
    // Load, rating and capacity come in thousandths and are cut to whole units before multiplying.
    // Load 45500, rating 12000, count 2 and capacity 80000 give 55 x 2 x 12 x 2 x 80 = 211200, so
    // the result is 2112. The cap at 90 keeps the first factor at 10 or more even under overload.
    const std::uint64_t loadPercent = load / 1000 < 90 ? load / 1000 : 90;
    const std::uint64_t factors[] = {100 - loadPercent, 2, rating / 1000, count, capacity / 1000};
    // Zeros are handled before the product is formed, for two reasons: the overflow test below
    // divides by each factor, and a zero late in the list must give 0 even if the earlier factors
    // alone would already saturate. A rating or capacity below 1000 counts as zero here.
    for (std::uint64_t factor : factors) {
        if (factor == 0) {
            return 0;
        }
    }
    // Beyond this product the result no longer fits 32 bits.
    constexpr std::uint64_t LIMIT = 0xFFFFFFFFull * 100 + 99;
    // The product never exceeds LIMIT, which is the largest value that still gives 0xFFFFFFFF
    // after division by 100 and is far below the 64-bit range.
    std::uint64_t product = 1;
    for (std::uint64_t factor : factors) {
        // Dividing the limit tests for overflow before the multiplication happens. Returning early
        // is correct because the remaining factors are at least 1 and cannot make the product
        // smaller again.
        if (product > LIMIT / factor) {
            return 0xFFFFFFFFu;
        }
        product *= factor;
    }
    return static_cast<unsigned int>(product / 100);
}

// "P14": the fault ids and the fault text.
void ReadFaultResult(V2eUps& ups)
{
    // Both properties change together or not at all: a failed query leaves the previous ids and
    // text in place. The callers check that m_faultCodes is available before they come here.
    v2e::FaultResultResponser result;
    if (ups.InvokeDeviceRequest(v2e::FaultResultRequester(), result) == 0) {
        ups.m_faultCodes.value = result.faults;
        ups.m_faultText.value = result.faultText;
    }
}

// ---- changed settings ----

using ProxyRereading = serialups::Rereading<V2eUps>;

// A numbered field of a fixed-position reply and the property it feeds.
struct FieldTarget {
    // The key is the number under which a change of this property is recorded, and
    // CHANGED_VALUE_IDS maps it to a property id.
    UIntValue V2eUps::*entry;
    unsigned int key;
};

// Targets are matched to the reply by position: the first target takes numbers[0], the second
// numbers[1], and so on. A target inserted or dropped in the middle would shift all that follow
// onto the wrong fields, and the list must not be longer than the reply's N numbers.
template <std::size_t N>
void CompareFields(ProxyRereading& r, const std::array<int, N>& numbers, std::initializer_list<FieldTarget> targets)
{
    std::size_t field = 0;
    for (const FieldTarget& target : targets) {
        r.Compare(r.ups.*target.entry, numbers[field++], target.key);
    }
}

// Setting flags of the "P9" reply: the property and the decoder's flag item
// (byte and bit of the reply in the comment).
struct SettingFlag {
    BoolValue V2eUps::*entry;
    // Index into the decoder's flags array. The table is sorted by property id, so these indexes
    // do not ascend and each must be given explicitly.
    std::size_t item;
};

const SettingFlag SETTING_FLAGS[] = {
    {&V2eUps::m_softDown, 15},        // 75: byte 4 bit 5
    {&V2eUps::m_alarmControl, 13},    // 76: byte 3 bit 4
    {&V2eUps::m_reboot, 5},           // 77: byte 1 bit 1
    {&V2eUps::m_coldStart, 11},       // 78: byte 3 bit 6
    {&V2eUps::m_autoRestart, 12},     // 79: byte 3 bit 5
    {&V2eUps::m_avoidExhaust, 20},    // 80: byte 4 bit 6
    {&V2eUps::m_energySave, 14},      // 81: byte 4 bit 0
    {&V2eUps::m_freqFollowup, 16},    // 82: byte 4 bit 4
    {&V2eUps::m_shortedRestart, 17},  // 83: byte 4 bit 3
    {&V2eUps::m_overloadBypass, 18},  // 84: byte 4 bit 2
    {&V2eUps::m_forcedBypass, 19},    // 85: byte 4 bit 1
};

// The amounts decide how many cabinets there are, so without them the old list stays and nothing
// is recorded. The models only add names: if that query fails or is ruled out by the quirk, the
// cabinets are still listed, with empty names.
void RereadCabinets(ProxyRereading& r)
{
    v2e::ParticularExtCabinetAmountResponser amounts;
    if (!r.Ask(v2e::ParticularExtCabinetAmountRequester(), amounts)) {
        return;
    }
    v2e::BatteryCabinetModelsResponser models;
    if (!(r.ups.m_quirks & QUIRK_NO_CABINET_MODELS_QUERY)) {
        Pause();
        if (!r.Ask(v2e::BatteryCabinetModelsRequester(), models)) {
            // Drops whatever a failed query may have left in the reply, so that the loop below
            // pairs no amount with a doubtful name.
            models.models.clear();
        }
    }
    // The old list is cleared only now that the new amounts are known. Fewer models than amounts
    // leave the last cabinets without a name; surplus models are ignored.
    auto& cabinets = r.ups.m_extCabinetAmount.value;
    cabinets.clear();
    for (std::size_t i = 0; i < amounts.amounts.size(); ++i) {
        cabinets.emplace_back(i < models.models.size() ? models.models[i] : std::string(),
                              static_cast<unsigned int>(amounts.amounts[i]));
    }
    // Recorded without comparing old and new lists, so each successful re-read counts as a change.
    r.Record(23000);
}

// The largest pack count whose list of allowed counts is rebuilt.
constexpr int MAX_PACK_COUNT = 255;

// One reply feeds three properties: two plain numbers that are compared, and a count that is
// expanded into the list of allowed values.
void RereadPackQuantities(ProxyRereading& r)
{
    v2e::BatteryPackQuantitiesResponser reply;
    if (!r.Ask(v2e::BatteryPackQuantitiesRequest(), reply)) {
        return;
    }
    V2eUps& ups = r.ups;
    r.Compare(ups.m_batteryPackQuantity1, reply.packType, 57001);
    r.Compare(ups.m_batteryPackQuantity2, reply.field1, 57002);
    const int q = reply.field2;
    // A count outside 0..255 is no usable list: 338 keeps its list.
    if (!ups.m_batteryPackQuantity3.property.available || q < 0 || q > MAX_PACK_COUNT) {
        // Leaves only the list untouched; the two comparisons above have already been made. Past
        // this point q is within 0 to MAX_PACK_COUNT, so the cast to size_t and the loop below
        // stay small and non-negative.
        return;
    }
    // The list holds 0 to q and therefore has q + 1 elements, which lets its size stand in for a
    // full comparison. With q = 3 it becomes 0, 1, 2, 3; if it already has four elements it is
    // kept and key 57003 is not recorded.
    std::vector<int>& allowed = ups.m_batteryPackQuantity3.value;
    if (allowed.size() != static_cast<std::size_t>(q) + 1) {
        allowed.clear();
        for (int count = 0; count <= q; ++count) {
            allowed.push_back(count);
        }
        r.Record(57003);
    }
}

// Refreshes the internal and external module status first and then asks for the update time. The
// time's availability follows this one answer, so a failed query withdraws the property and a
// later success restores it.
void RereadBatteryModules(ProxyRereading& r)
{
    V2eUps& ups = r.ups;
    ups.fetchInternalBatteryModuleStatus();
    ups.fetchExternalBatteryModuleStatus();
    v2e::StatusUpdateTimeResponser time;
    const bool ok = r.Ask(v2e::BatteryModuleStatusUpdateTimeRequest(), time);
    ups.m_batteryModuleUpdateTime.property.available = ok;
    if (ok) {
        ups.m_batteryModuleUpdateTime.value = time.updateTime;
    }
    // Recorded even when the time query failed, since the module status was fetched again and the
    // availability itself may have changed.
    r.Record(58000);
}

// When a group re-reads: a property and key pair holds when the property is
// available and the record announces the key; a key range holds when the
// record announces a key in it and the group's properties pass the rule.
struct KeyPair {
    int property;
    unsigned int key;
};

// ANY wants at least one available property from the group's list and ALL wants every one of them.
// NONE looks at no property, so an announced key is enough.
enum class PropertyRule { ANY, ALL, NONE };

// The lists do not own their elements. In the static table below the arrays behind them live as
// long as the table, but a copy of a row kept from a local object would refer to arrays that are
// gone.
struct ChangeGroup {
    std::initializer_list<KeyPair> pairs;
    std::initializer_list<int> properties;  // of the key range
    // Both ends of the range are included. A group can have pairs, a range or both, and either one
    // is enough to trigger it.
    unsigned int firstKey;                  // 0: no key range
    unsigned int lastKey;
    PropertyRule rule;
    bool pause;
    // A plain function pointer, so the lambdas in the table can capture nothing and must reach the
    // UPS and the change recording through their argument.
    void (*reread)(ProxyRereading&);
};

using R = ProxyRereading;

// The groups in the order they are re-read.
const ChangeGroup CHANGE_GROUPS[] = {
    // 1: source settings.
    {{{66, 1001}, {68, 1002}, {69, 1003}, {70, 1004}, {381, 1005}}, {66, 68, 69, 70, 381}, 1000, 1000, PropertyRule::ANY, true,
     [](R& r) {
         // The general key 1000 and the single keys 1001 to 1005 lead to the same query, because
         // one reply carries all five settings. Each field is then compared under its own key, so
         // only real differences need recording.
         v2e::SourceResponser reply;
         if (r.Ask(v2e::SourceRequester(), reply)) {
             CompareFields(r, reply.numbers, {{&V2eUps::m_outputVoltageSetting, 1001}, {&V2eUps::m_highTransferVoltage, 1002},
                                              {&V2eUps::m_lowTransferVoltage, 1003}, {&V2eUps::m_batteryThreshold, 1004},
                                              {&V2eUps::m_runtimeThreshold, 1005}});
         }
     }},
    // 2: ratings.
    {{{38, 2001}, {39, 2002}, {40, 2003}, {45, 2004}, {42, 2005}, {41, 2006}, {44, 2007}, {43, 2008}},
     {38, 39, 40, 45, 42, 41, 44, 43}, 2000, 2000, PropertyRule::ANY, false,
     [](R& r) {
         // The targets follow the field order of the reply, not the property ids: the fourth field
         // feeds m_freqBound4 and the fifth m_freqBound1. Sorting them by name or id would mix up
         // the frequency bounds.
         v2e::PowerResponser reply;
         if (r.Ask(v2e::PowerRequester(), reply)) {
             CompareFields(r, reply.numbers, {{&V2eUps::m_ratedVa, 2001}, {&V2eUps::m_ratedWatts, 2002},
                                              {&V2eUps::m_ratedVoltage, 2003}, {&V2eUps::m_freqBound4, 2004},
                                              {&V2eUps::m_freqBound1, 2005}, {&V2eUps::m_ratedCurrent, 2006},
                                              {&V2eUps::m_freqBound3, 2007}, {&V2eUps::m_freqBound2, 2008}});
         }
     }},
    // 4: identity.
    {{{52, 4001}, {53, 4002}, {54, 4003}, {55, 4004}, {228, 4005}, {227, 4006}}, {52, 53, 54, 55, 228, 227}, 4000, 4000,
     PropertyRule::ANY, false,
     [](R& r) {
         v2e::IdentityResponser reply;
         if (!r.Ask(v2e::IdentityRequester(), reply)) {
             return;
         }
         // A firmware text that is not numeric is taken as received; otherwise the text of the
         // decoded version is used. The result is kept in a local string because the table below
         // stores pointers to its texts.
         const std::string firmware = reply.firmwareNotNumeric ? reply.firmware : reply.firmwareVersion.text;
         const std::pair<StringValue V2eUps::*, const std::string*> texts[] = {
             {&V2eUps::m_modelName, &reply.model},         {&V2eUps::m_firmwareVersion, &firmware},
             {&V2eUps::m_serialNumber, &reply.serialNumber}, {&V2eUps::m_manufacturer, &reply.manufacturer},
             {&V2eUps::m_usbFirmwareVersion, &reply.item5},  {&V2eUps::m_lcdFirmwareVersion, &reply.item6},
         };
         // The key advances for unavailable properties too, which keeps each text bound to its own
         // number. The serial number is recorded under 4003 even when the firmware version before
         // it is skipped.
         unsigned int key = 4001;
         for (const auto& text : texts) {
             StringValue& entry = r.ups.*text.first;
             if (entry.property.available) {
                 r.Set(entry, *text.second, key);
             }
             ++key;
         }
     }},
    // 6: high transfer voltage range.
    {{{57, 6000}}, {}, 0, 0, PropertyRule::ANY, true,
     [](R& r) {
         v2e::RangeResponser reply;
         if (r.Ask(v2e::RangeHighTransferRequester(), reply)) {
             // The whole range reply is kept beside the list of values, but only the list goes
             // through Set and can be recorded under 6000.
             r.ups.m_highTransferRange = reply;
             r.Set(r.ups.m_highTransferRangeValues, reply.values, 6000);
         }
     }},
    // 7: low transfer voltage range.
    {{{58, 7000}}, {}, 0, 0, PropertyRule::ANY, true,
     [](R& r) {
         v2e::RangeResponser reply;
         if (r.Ask(v2e::RangeLowTransferRequester(), reply)) {
             r.ups.m_lowTransferRange = reply;
             r.Set(r.ups.m_lowTransferRangeValues, reply.values, 7000);
         }
     }},
    // 17: frequency settings.
    {{{67, 17001}, {73, 17002}}, {67, 73}, 17000, 17000, PropertyRule::ANY, true,
     [](R& r) {
         v2e::ConfiguredFrequencyResponser reply;
         if (r.Ask(v2e::ConfiguredFrequencyRequester(), reply)) {
             CompareFields(r, reply.numbers, {{&V2eUps::m_outputFrequencySetting, 17001}, {&V2eUps::m_frequencyTolerance, 17002}});
         }
     }},
    // 16: restart settings.
    {{{71, 16001}, {72, 16002}}, {71, 72}, 16000, 16000, PropertyRule::ANY, true,
     [](R& r) {
         v2e::ConfiguredBatteryResponser reply;
         if (r.Ask(v2e::ConfiguredBatteryRequester(), reply)) {
             CompareFields(r, reply.numbers, {{&V2eUps::m_restartCapacity, 16001}, {&V2eUps::m_restartDelay, 16002}});
         }
     }},
    // 18: overload threshold.
    {{{74, 18000}}, {}, 0, 0, PropertyRule::ANY, true,
     [](R& r) {
         v2e::PositiveIntegerResponser reply;
         if (r.Ask(v2e::ConfiguredOverloadThresholdRequester(), reply)) {
             r.Set(r.ups.m_overloadThreshold, reply.value, 18000);
         }
     }},
    // 9: setting flags; every change is recorded under the one key 9000.
    {{}, {75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 85}, 9000, 9000, PropertyRule::ANY, true,
     [](R& r) {
         v2e::FlagResponser reply;
         if (r.Ask(v2e::FlagRequester(), reply)) {
             // All flags arrive in one reply, so each is compared whichever one changed. The key
             // table maps 9000 to property 75 alone, so a change of any of these flags is
             // announced through that id.
             for (const SettingFlag& flag : SETTING_FLAGS) {
                 r.Compare(r.ups.*flag.entry, reply.flags[flag.item], 9000);
             }
         }
     }},
    // 11: outlet turn-off delays.
    {{{92, 11000}}, {}, 0, 0, PropertyRule::ANY, false,
     [](R& r) {
         RereadOutletDelays<v2e::MinuteListResponser, v2e::OutletTurnOffDelayRequester>(r, r.ups.m_outletTurnOffDelay, r.ups.m_outletListA, 0xFFFF, 11000);
     }},
    // 12: outlet turn-on delays.
    {{{93, 12000}}, {}, 0, 0, PropertyRule::ANY, false,
     [](R& r) { RereadOutletDelays<v2e::MinuteListResponser, v2e::OutletTurnOnDelayRequester>(r, r.ups.m_outletTurnOnDelay, r.ups.m_outletListB, 0, 12000); }},
    // 13: outlet thresholds.
    {{{94, 13000}}, {}, 0, 0, PropertyRule::ANY, false,
     [](R& r) { RereadOutletNumbers<v2e::PositiveIntegerResponser, v2e::OutletThresholdRequester>(r, r.ups.m_outletThreshold, 13000); }},
    // 39: outlet runtime thresholds.
    {{{374, 39000}}, {}, 0, 0, PropertyRule::ANY, false,
     [](R& r) { RereadOutletNumbers<v2e::PositiveIntegerResponser, v2e::OutletRuntimeThresholdRequester>(r, r.ups.m_outletRuntimeThreshold, 39000); }},
    // 3: battery ratings (key 3004 stamps the cabinet list 167).
    {{}, {46, 47, 48, 49, 50, 51, 168, 169, 170}, 3000, 3009, PropertyRule::ANY, true,
     [](R& r) {
         v2e::RattingBatteryResponser reply;
         if (!r.Ask(v2e::RattingBatteryRequester(), reply)) {
             return;
         }
         // Runs before the comparison so that the reported number never reaches the cache: index 3
         // is the fourth field, which feeds m_extCabinetCount under key 3004.
         if (r.ups.m_quirks & QUIRK_CLEAR_BATTERY_RATING_ITEM) {
             reply.numbers[3] = 0;
         }
         CompareFields(r, reply.numbers, {{&V2eUps::m_ratedBatteryVoltage, 3001}, {&V2eUps::m_batteryCount, 3002},
                                          {&V2eUps::m_batteryRating3, 3003}, {&V2eUps::m_extCabinetCount, 3004},
                                          {&V2eUps::m_batteryRating5, 3005}, {&V2eUps::m_batteryRating6, 3006},
                                          {&V2eUps::m_batteryRating7, 3007}, {&V2eUps::m_batteryRating8, 3008},
                                          {&V2eUps::m_batteryRating9, 3009}});
     }},
    // 20: test period.
    {{{65, 20000}, {332, 20001}}, {}, 0, 0, PropertyRule::ANY, true,
     [](R& r) {
         v2e::ConfiguredTestPeriodRequesterResponser reply;
         if (r.Ask(v2e::ConfiguredTestPeriodRequester(), reply)) {
             r.Compare(r.ups.m_testPeriod, reply.period, 20000);
             r.Compare(r.ups.m_testPeriod2, reply.unit, 20001);
         }
     }},
    // 23: external cabinets with their models.
    {{{167, 23000}}, {}, 0, 0, PropertyRule::ANY, true, RereadCabinets},
    // 25: voltage sensitivity.
    {{{175, 25000}}, {}, 0, 0, PropertyRule::ANY, true,
     [](R& r) {
         v2e::VoltageSensitivityResponser reply;
         if (r.Ask(v2e::VoltageSensitivityRequester(), reply)) {
             r.Set(r.ups.m_voltageSensitivity, reply.value, 25000);
         }
     }},
    // 26: battery replacement date.
    {{{181, 26000}}, {}, 0, 0, PropertyRule::ANY, true,
     [](R& r) {
         v2e::BatteryReplacedDateResponser reply;
         if (r.Ask(v2e::BatteryReplacedDateRequester(), reply)) {
             r.Set(r.ups.m_batteryReplacedDate, reply.date, 26000);
         }
     }},
    // 27: turn-on delay.
    {{{178, 27000}}, {}, 0, 0, PropertyRule::ANY, true,
     [](R& r) {
         v2e::TurnOnDelayResponser reply;
         if (r.Ask(v2e::TurnOnDelayRequester(), reply)) {
             r.Set(r.ups.m_turnOnDelay, reply.value, 27000);
         }
     }},
    // 28: bypass voltage window.
    {{}, {197, 198}, 28000, 28000, PropertyRule::ALL, true,
     [](R& r) {
         // Both limits are set without a check of their own, which is why this group demands that
         // 197 and 198 are both available. The record announces 28000, while the changes are
         // recorded under 28001 and 28002.
         v2e::BypassVoltageWindowResponser reply;
         if (r.Ask(v2e::BypassVoltageWindowRequester(), reply)) {
             r.Set(r.ups.m_bypassVoltageWindow1, reply.currentLower, 28001);
             r.Set(r.ups.m_bypassVoltageWindow2, reply.currentUpper, 28002);
         }
     }},
    // 29: eco mode.
    {{{201, 29000}}, {}, 0, 0, PropertyRule::ANY, true,
     [](R& r) {
         v2e::PositiveIntegerResponser reply;
         if (r.Ask(v2e::EcoModeRequester(), reply)) {
             r.Set(r.ups.m_ecoMode, reply.value, 29000);
         }
     }},
    // 30: manual bypass mode.
    {{{203, 30000}}, {}, 0, 0, PropertyRule::ANY, true,
     [](R& r) {
         v2e::EnableResponser reply;
         if (r.Ask(v2e::ManualBypassModeRequester(), reply)) {
             r.Set(r.ups.m_manualBypassMode, reply.enabled, 30000);
         }
     }},
    // 31: wiring fault detection.
    {{{204, 31000}}, {}, 0, 0, PropertyRule::ANY, true,
     [](R& r) {
         v2e::EnableResponser reply;
         if (r.Ask(v2e::WiringFaultDetectRequester(), reply)) {
             r.Set(r.ups.m_wiringFaultDetect, reply.enabled, 31000);
         }
     }},
    // 32: dry relay function, in the one-relay form "0", <function>.
    {{{205, 32000}}, {}, 0, 0, PropertyRule::ANY, true,
     [](R& r) {
         v2e::DryRelayFunctionResponser reply;
         if (r.Ask(v2e::DryRelayFunctionRequester(), reply)) {
             r.Set(r.ups.m_dryRelayFunction, std::vector<std::string>{"0", std::to_string(reply.value)}, 32000);
         }
     }},
    // 33: generator mode.
    {{{207, 33000}}, {}, 0, 0, PropertyRule::ANY, true,
     [](R& r) {
         v2e::EnableResponser reply;
         if (r.Ask(v2e::GeneratorModeRequester(), reply)) {
             r.Set(r.ups.m_generatorMode, reply.enabled, 33000);
         }
     }},
    // 34: screen saver.
    {{{208, 34000}}, {}, 0, 0, PropertyRule::ANY, true,
     [](R& r) {
         v2e::ScreenSaverResponser reply;
         if (r.Ask(v2e::ScreenSaverRequester(), reply)) {
             r.Set(r.ups.m_screenSaver, reply.current, 34000);
         }
     }},
    // 35: qualify bypass.
    {{{210, 35000}}, {}, 0, 0, PropertyRule::ANY, true,
     [](R& r) {
         v2e::QualifyBypassResponser reply;
         if (r.Ask(v2e::QualifyBypassRequester(), reply)) {
             r.Set(r.ups.m_qualifyBypass, reply.value, 35000);
         }
     }},
    // 36: battery-to-line delay.
    {{{212, 36000}}, {}, 0, 0, PropertyRule::ANY, true,
     [](R& r) {
         v2e::BatteryToLineDelayResponser reply;
         if (r.Ask(v2e::BatteryToLineDelayRequester(), reply)) {
             r.Set(r.ups.m_batteryToLineDelay, reply.value, 36000);
         }
     }},
    // 37: outlet information.
    {{{214, 37000}}, {}, 0, 0, PropertyRule::ANY, true,
     [](R& r) {
         v2e::OutletInformationResponser reply;
         if (r.Ask(v2e::OutletInformationRequester(), reply)) {
             r.Set(r.ups.m_outletInformation, reply.items, 37000);
         }
     }},
    // 40: bypass frequency tolerance.
    {{{320, 40000}}, {}, 0, 0, PropertyRule::ANY, true,
     [](R& r) {
         v2e::BypassFrequencyToleranceResponser reply;
         if (r.Ask(v2e::BypassFrequencyToleranceRequester(), reply)) {
             r.Set(r.ups.m_bypassFrequencyTolerance, reply.current, 40000);
         }
     }},
    // 42: battery pack type.
    {{{324, 42000}}, {}, 0, 0, PropertyRule::ANY, true,
     [](R& r) {
         v2e::EnableResponser reply;
         if (r.Ask(v2e::BatteryPackTypeRequester(), reply)) {
             r.Set(r.ups.m_batteryPackType, reply.enabled, 42000);
         }
     }},
    // 44: cumulative energy.
    {{{331, 44000}}, {}, 0, 0, PropertyRule::ANY, true,
     [](R& r) {
         v2e::CumulativeEnergyConsumptionResponser reply;
         if (r.Ask(v2e::CumulativeEnergyConsumptionRequester(), reply)) {
             r.Set(r.ups.m_energyConsumption, reply.text, 44000);
         }
     }},
    // 57: battery pack quantities.
    {{{336, 57000}}, {}, 0, 0, PropertyRule::ANY, true, RereadPackQuantities},
    // 58: battery modules, whatever is available.
    {{}, {}, 58000, 58000, PropertyRule::NONE, true, RereadBatteryModules},
    // 66: event codes.
    {{{382, 66000}}, {}, 0, 0, PropertyRule::ANY, true,
     [](R& r) {
         v2e::UpsEventCodeResultResponser reply;
         if (r.Ask(v2e::UpsEventCodeResultRequester(), reply)) {
             r.Set(r.ups.m_upsEventCodes, reply.codes, 66000);
         }
     }},
};

// Decides whether a group is re-read for this record. For the source settings, key 1002 triggers
// only if property 68 is available, whereas key 1000 triggers if any of the five properties is.
bool Triggered(V2eUps& ups, const ChangeGroup& group, const std::set<unsigned int>& keys)
{
    const auto available = [&ups](int id) {
        // An id without a record counts as unavailable, so a table row may name a property that
        // this UPS does not have.
        const VALUE_PROPERTY* record = ups.Record(id);
        return record != nullptr && record->available;
    };
    for (const KeyPair& pair : group.pairs) {
        if (available(pair.property) && keys.count(pair.key) != 0) {
            return true;
        }
    }
    if (group.firstKey == 0) {
        return false;
    }
    // The keys are sorted, so the smallest one not below firstKey settles the question. For the
    // range 3000 to 3009, the keys 2001 and 3004 yield 3004 and match, while 2001 and 4000 yield
    // 4000 and do not.
    const auto announced = keys.lower_bound(group.firstKey);
    if (announced == keys.end() || *announced > group.lastKey) {
        return false;
    }
    switch (group.rule) {
    case PropertyRule::NONE:
        return true;
    case PropertyRule::ALL:
        for (int id : group.properties) {
            if (!available(id)) {
                return false;
            }
        }
        return true;
    case PropertyRule::ANY:
        for (int id : group.properties) {
            if (available(id)) {
                return true;
            }
        }
        return false;
    }
    return false;
}

// ---- the key table ----

const std::pair<unsigned int, unsigned int> CHANGED_VALUE_IDS[] = {
    {1001, 66},   {1002, 68},   {1003, 69},   {1004, 70},   {1005, 381},  {2001, 38},   {2002, 39},
    {2003, 40},   {2004, 45},   {2005, 42},   {2006, 41},   {2007, 44},   {2008, 43},   {3001, 46},
    {3002, 47},   {3003, 48},   {3004, 167},  {3005, 50},   {3006, 51},   {3007, 168},  {3008, 169},
    {3009, 170},  {4001, 52},   {4002, 53},   {4003, 54},   {4004, 55},   {4005, 228},  {4006, 227},
    {6000, 57},   {7000, 58},   {9000, 75},   {11000, 92},  {12000, 93},  {13000, 94},  {16001, 71},
    {16002, 72},  {17001, 67},  {17002, 73},  {18000, 74},  {20000, 65},  {20001, 332}, {23000, 167},
    {25000, 175}, {26000, 181}, {27000, 178}, {28001, 197}, {28002, 198}, {29000, 201}, {30000, 203},
    {31000, 204}, {32000, 205}, {33000, 207}, {34000, 208}, {35000, 210}, {36000, 212}, {37000, 214},
    {39000, 374}, {40000, 320}, {42000, 324}, {44000, 331}, {57001, 336}, {57002, 337}, {57003, 338},
    {58000, 339}, {66000, 382},
};
// Ties the table to a fixed number of rows, so adding or losing one stops the build until the
// count is adjusted. Property 167 has two rows because keys 3004 and 23000 both stamp the cabinet
// list.
static_assert(sizeof CHANGED_VALUE_IDS / sizeof CHANGED_VALUE_IDS[0] == 65, "one row per changed-item key");

}  // namespace

void V2eUps::ConfigChangedValueID()
{
    FillChangedValueIds(m_configChangedValueID, CHANGED_VALUE_IDS);
}

// Applies one record to the cache in a fixed order: measurements, runtime, condition flags with
// their corrections, outlets, then changed settings. Several steps compare the record with values
// left by the previous one, so moving an assignment can change the outcome even if the same data
// is copied.
void V2eUps::ParsingStatus(const protocol::v2e::StatusResponser& status)
{
    const v2e::ConditionResponser& condition = status.condition;

    // A model that must send every condition byte: a partial record is
    // ignored as a whole.
    if (m_quirks & QUIRK_FULL_CONDITION_REQUIRED) {
        for (Status::AvaliableItem item : CONDITION_BYTE_ITEMS) {
            if (!status.Available(item)) {
                // Leaves before anything is touched: such a record updates no measurement,
                // triggers no re-read of settings and does not count towards the energy interval.
                return;
            }
        }
    }

    // Measurements.
    UpdatePhases(*this, m_inputVoltage, status.inputVoltage, m_extStatusInput.value, v2e::InputVoltRequester());
    SetIfAvailable(m_outputVoltage, status.outputVoltage);
    UpdatePhases(*this, m_bypassVoltage, status.bypassVoltage, m_extStatusBypassVoltage.value, v2e::BypassVoltRequester());
    // Load and capacity must be in the cache before the runtime estimate further down, which reads
    // the properties and not the record. The same holds for the output voltage used by the
    // overload check.
    SetIfAvailable(m_outputLoad, status.load);
    SetIfAvailable(m_batteryCapacity, status.capacity);
    SetIfAvailable(m_batteryVoltage, status.batteryVoltage);
    SetIfAvailable(m_temperature, status.temperature);
    UpdatePhases(*this, m_inputFrequency, status.inputFrequency, m_extStatusInputFrequency.value,
                 v2e::InputFrequencyRequester());
    SetIfAvailable(m_outputFrequency, status.outputFrequency);
    UpdatePhases(*this, m_bypassFrequency, status.bypassFrequency, m_extStatusBypassFrequency.value,
                 v2e::BypassFrequencyRequester());

    // Runtime: from protocol 2.0 on (or by quirk) its availability follows
    // every record; before, it latches once the UPS has reported it.
    const bool runtimeReported = status.Available(Status::ITEM_RUNTIME);
    if (AtLeast20() || (m_quirks & QUIRK_RUNTIME_AVAILABILITY_FOLLOWS)) {
        m_runtime.property.available = runtimeReported;
    } else if (!m_runtime.property.available) {
        // Can only switch the property on, so a later record without a runtime does not withdraw
        // it.
        m_runtime.property.available = runtimeReported;
    }
    if (m_runtime.property.available) {
        // The zero counter is a member because it has to survive from one record to the next; a
        // single record could not tell a lasting zero from a passing one.
        FilterRuntime(m_runtime, static_cast<unsigned int>(status.runtime), (m_quirks & QUIRK_RUNTIME_ZERO_CONFIRM) != 0,
                      m_runtimeZeroCount);
    }

    SetIfAvailable(m_auxTime, status.auxTime);
    SetIfAvailable(m_outputCurrent, status.outputCurrent);
    SetIfAvailable(m_statusTagJ, status.valueJ);
    SetIfAvailable(m_statusTagE, status.valueE);
    UpdatePhases(*this, m_bypassCurrent, status.bypassCurrent, m_extStatusBypassCurrent.value, v2e::BypassCurrentRequester());

    // Condition flags.
    CopyFlags(*this, condition, FlagStep::ALARMS);
    // This series keeps the result of its self-test in the fault list: read
    // it once when the test ends.
    if (m_modelName.value.find("KVZ") != std::string::npos && m_faultCodes.property.available &&
        m_testInProgress.value && !condition.testInProgress) {
        // m_testInProgress still holds the flag from the previous record here, so the condition is
        // true only on the change from running to ended. If the TEST step were copied first, both
        // sides would be equal and the result would never be read.
        ReadFaultResult(*this);
    }
    CopyFlags(*this, condition, FlagStep::TEST);
    CopyFlags(*this, condition, FlagStep::SHUTDOWN);
    // Unlike the self-test result, the fault list is read again with each record for as long as
    // the fault flag stays set, so further faults are picked up.
    if (m_upsFault.value && m_faultCodes.property.available) {
        ReadFaultResult(*this);
    }
    if (m_avrLevel.property.available) {
        m_avrLevel.value = static_cast<unsigned int>(condition.avrLevel);
    }
    CopyFlags(*this, condition, FlagStep::SECOND_BYTE);

    // On battery the UPS neither boosts nor bucks, and a test ends with the
    // power failure.
    for (const BoolValue* support : {&m_boostSupported, &m_buckSupported}) {
        // Support for either boost or buck is enough. The power failure flag was copied in the
        // ALARMS step and the level just above, so both belong to this record unless the property
        // is unavailable.
        if (support->property.available && support->value && m_powerFailure.value && m_avrLevel.value != 0) {
            m_avrLevel.value = 0;
        }
    }
    if (m_testInProgress.value && m_powerFailure.value) {
        // Corrects only the cached flag; the bit in the record stays set and is still used below
        // when the battery state is derived.
        m_testInProgress.value = false;
    }

    CopyFlags(*this, condition, FlagStep::RESTORE);
    if (AtLeast20()) {
        CopyFlags(*this, condition, FlagStep::BATTERY_STATE);
    } else {
        // Older protocols report no battery state: derive it from the power
        // failure and test bits and the capacity.
        m_discharging.value = condition.powerFailure || condition.testInProgress;
        // Exactly one of the three states is true after this chain. Capacity is in thousandths of
        // a percent, so 99999 still counts as charging and only 100000, a full 100 percent, as
        // fully charged.
        if (m_discharging.value) {
            m_charging.value = false;
            m_fullyCharged.value = false;
        } else if (status.capacity <= 99999) {
            m_charging.value = true;
            m_fullyCharged.value = false;
        } else {
            m_charging.value = false;
            m_fullyCharged.value = true;
        }
        // ... nor always a runtime: estimate it from the load, the battery
        // rating, the battery count and the capacity.
        if (runtimeReported) {
            // Depends on whether this record carries a runtime, not on the latched availability,
            // so the value can alternate between reported and estimated from one record to the
            // next.
            m_runtime.value = static_cast<unsigned int>(status.runtime);
        } else {
            m_runtime.value = EstimateRuntime(m_outputLoad.value, m_batteryRating3.value, m_batteryCount.value,
                                              m_batteryCapacity.value);
        }
    }

    CopyFlags(*this, condition, FlagStep::THIRD_FOURTH);
    // Whole percent, rounded down. The flag is set from 110000 upwards and cleared below 100000;
    // at 105000 it keeps its state, which stops it from flickering when the load hovers near the
    // limit.
    const int loadPercent = status.load / 1000;
    if (!AtLeast20()) {
        // Overload with hysteresis on the load.
        if (!m_overload.value && loadPercent > 109) {
            m_overload.value = true;
        } else if (m_overload.value && loadPercent <= 99) {
            m_overload.value = false;
        }
    } else if (m_quirks & QUIRK_OVERLOAD_FROM_LOAD) {
        // The overload bit of the record is not consulted in this case; load and cached output
        // voltage decide instead.
        OverloadFromLoad(m_overload, status.load, m_outputVoltage.value);
    } else {
        CopyFlags(*this, condition, FlagStep::OVERLOAD);
    }
    CopyFlags(*this, condition, FlagStep::LATE);

    // Outlets: only the outlets whose byte marks them available.
    CopyOutletFlags(*this, OUTLET_FLAGS, [&status](int n) -> const v2e::OutletState& { return status.outlets.Outlet(n); });

    if (status.Available(Status::ITEM_CHANGED_ITEMS)) {
        // Runs after the flags and measurements are stored, so the queries it sends cannot delay
        // or mix with the handling of this record's own values.
        FetchConfigChangeProperties(status);
    }

    // The energy count changes slowly: read it on every 201st record.
    if (++m_energyPollCount > 200) {
        v2e::CumulativeEnergyConsumptionResponser energy;
        if (InvokeDeviceRequest(v2e::CumulativeEnergyConsumptionRequester(), energy) == 0) {
            // Assigned directly, without Set, so this periodic reading records no change under key
            // 44000; only the re-read of an announced change does.
            m_energyConsumption.value = energy.text;
        }
        // Reset after a failed query as well, so the next attempt waits for a full interval
        // instead of repeating with each record.
        m_energyPollCount = 0;
    }
}

void V2eUps::FetchConfigChangeProperties(const protocol::v2e::StatusResponser& status)
{
    // Raised once before the groups run, so all changes found through one record share the same
    // number. It also rises when no group is triggered in the end.
    ++m_configChangeCount.value;
    ProxyRereading rereading{*this, m_configChangeCount.value};
    for (const ChangeGroup& group : CHANGE_GROUPS) {
        // Availability is tested when the group's turn comes, not in advance for all groups, so an
        // earlier re-read that changes it already counts here.
        if (!Triggered(*this, group, status.changedItems)) {
            continue;
        }
        if (group.pause) {
            Pause();
        }
        // Groups are independent: nothing is returned, so a query that fails in one group does not
        // keep the following ones from being read.
        group.reread(rereading);
    }
}

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
