// Status record handling and the re-read of changed settings: how one
// decoded "B" record enters the property cache, the follow-up queries it
// calls for, and the change counter and stamps that the agent follows.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "system/thread.h"
#include "ups/complete/serialups/serialfamily.h"
#include "ups/complete/serialups/v2eODMups.h"
#include "ups/protocol/v2eODM_query.h"
#include "ups/protocol/v2eODM_value.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

namespace odm = protocol::v2eODM;

namespace {

using Status = odm::StatusResponser;
using Flags = protocol::v2e::ConditionFlags;

// Blocks of FetchConfigChangeProperties that send their own query call this once just before it,
// and only after their trigger has held, so a record that calls for no re-read costs no wait.
// Blocks 4 to 6 do not call it here, nor do the phase and fault queries.
void Pause()
{
    system::Thread::Sleep(0, 5, 0);
}

// ---- condition items ----

// What a condition row does besides copying its item.
enum class ConditionRule { PLAIN, TEST_END, FAULT, OVERLOAD };

// Pointers to members pair a cache entry with the decoded flag that feeds it, so one loop can
// serve both tables. In the row notes the left number is the item of the status record and the
// right one the statement that answers the entry: m_powerFailure is item 14 and statement 11.
struct ConditionRow {
    BoolValue V2eODMUps::*property;
    bool Flags::*flag;
    ConditionRule rule;
};

// The condition items in the order they are handled (the AVR level, item
// 21, an integer, follows the row of 18).
const ConditionRow CONDITIONS_BEFORE_AVR[] = {
    {&V2eODMUps::m_powerFailure, &Flags::powerFailure, ConditionRule::PLAIN},        // 14 -> 11
    {&V2eODMUps::m_batteryLow, &Flags::batteryLow, ConditionRule::PLAIN},            // 15 -> 12
    {&V2eODMUps::m_capacityWarning, &Flags::capacityWarning, ConditionRule::PLAIN},  // 31 -> 13
    {&V2eODMUps::m_alarmBeeping, &Flags::alarmBeeping, ConditionRule::PLAIN},        // 16 -> 14
    {&V2eODMUps::m_testInProgress, &Flags::testInProgress, ConditionRule::TEST_END}, // 17 -> 15
    {&V2eODMUps::m_shutdownPending, &Flags::shutdownPending, ConditionRule::PLAIN},  // 18 -> 16
    {&V2eODMUps::m_restorePending, &Flags::restorePending, ConditionRule::PLAIN},    // 19 -> 17
    {&V2eODMUps::m_upsFault, &Flags::upsFault, ConditionRule::FAULT},                // 20 -> 18
};

// The statement ids do not follow the item order throughout: m_fullyCharged stands between 27 and
// 28 but answers statement 173. Take the id of a new row from the read cases, not from its
// neighbours.
const ConditionRow CONDITIONS_AFTER_AVR[] = {
    {&V2eODMUps::m_statusFlag24, &Flags::flag2_4, ConditionRule::PLAIN},                        // 22 -> 20
    {&V2eODMUps::m_statusFlag23, &Flags::flag2_3, ConditionRule::PLAIN},                        // 23 -> 21
    {&V2eODMUps::m_statusFlag22, &Flags::flag2_2, ConditionRule::PLAIN},                        // 24 -> 22
    {&V2eODMUps::m_statusFlag21, &Flags::flag2_1, ConditionRule::PLAIN},                        // 25 -> 23
    {&V2eODMUps::m_statusFlag20, &Flags::flag2_0, ConditionRule::PLAIN},                        // 26 -> 24
    {&V2eODMUps::m_restoreThresholdPending, &Flags::restoreThresholdPending, ConditionRule::PLAIN},  // 28 -> 25
    {&V2eODMUps::m_charging, &Flags::charging, ConditionRule::PLAIN},                           // 29 -> 26
    {&V2eODMUps::m_discharging, &Flags::discharging, ConditionRule::PLAIN},                     // 30 -> 27
    {&V2eODMUps::m_fullyCharged, &Flags::fullyCharged, ConditionRule::PLAIN},                   // 27 -> 173
    {&V2eODMUps::m_statusFlag31, &Flags::flag3_1, ConditionRule::PLAIN},                        // 32 -> 28
    {&V2eODMUps::m_batteryMissing, &Flags::batteryMissing, ConditionRule::PLAIN},               // 33 -> 29
    {&V2eODMUps::m_statusFlag46, &Flags::flag4_6, ConditionRule::PLAIN},                        // 34 -> 30
    {&V2eODMUps::m_statusFlag45, &Flags::flag4_5, ConditionRule::PLAIN},                        // 35 -> 31
    {&V2eODMUps::m_statusFlag44, &Flags::flag4_4, ConditionRule::PLAIN},                        // 36 -> 32
    {&V2eODMUps::m_statusFlag43, &Flags::flag4_3, ConditionRule::PLAIN},                        // 37 -> 33
    {&V2eODMUps::m_overload, &Flags::overload, ConditionRule::OVERLOAD},                        // 38 -> 34
    {&V2eODMUps::m_statusFlag41, &Flags::flag4_1, ConditionRule::PLAIN},                        // 39 -> 35
    {&V2eODMUps::m_statusFlag40, &Flags::flag4_0, ConditionRule::PLAIN},                        // 40 -> 36
    {&V2eODMUps::m_outputOff, &Flags::outputOff, ConditionRule::PLAIN},                         // 41 -> 158
    {&V2eODMUps::m_runtimeLimitExpired, &Flags::runtimeLimitExpired, ConditionRule::PLAIN},     // 42 -> 192
    {&V2eODMUps::m_alarmMuted, &Flags::alarmMuted, ConditionRule::PLAIN},                       // 43 -> 193
    {&V2eODMUps::m_statusFlag53, &Flags::flag5_3, ConditionRule::PLAIN},                        // 44 -> 194
    {&V2eODMUps::m_statusFlag52, &Flags::flag5_2, ConditionRule::PLAIN},                        // 45 -> 195
    {&V2eODMUps::m_statusFlag51, &Flags::flag5_1, ConditionRule::PLAIN},                        // 46 -> 196
};

// The first item of each of the five condition bytes.
const unsigned int CONDITION_BYTE_ITEMS[] = {14, 21, 27, 34, 41};

// The ids run against the bits: bit = 90 - id, so statement 86 comes from bit 4 and statement 90
// from bit 0.
const OutletFlag<V2eODMUps, odm::OutletState> OUTLET_FLAGS[] = {
    {&V2eODMUps::m_outletScheduleTurnOff, &odm::OutletState::ScheduleTurnOff},    // 86: bit 4
    {&V2eODMUps::m_outletScheduleTurnOn, &odm::OutletState::ScheduleTurnOn},      // 87: bit 3
    {&V2eODMUps::m_outletAutomaticTurnOff, &odm::OutletState::AutomaticTurnOff},  // 88: bit 2
    {&V2eODMUps::m_outletAutomaticTurnOn, &odm::OutletState::AutomaticTurnOn},    // 89: bit 1
    {&V2eODMUps::m_outletState, &odm::OutletState::State},                        // 90: bit 0
};

// "X71": the fault ids become the fault list.
void ReadFaultResult(V2eODMUps& ups)
{
    // Both callers check that m_faultCodes is available before they come here; the function itself
    // does not.
    odm::FaultResultResponser result;
    if (ups.InvokeDeviceRequest(odm::FaultResultRequester(), result) == 0) {
        // The whole list is replaced, not extended. When the request returns anything but 0, the
        // list from the last good read stays.
        ups.m_faultCodes.value = result.faults;
    }
}

// Runs once for each of the two tables. Until a row's copy is made, its entry still holds the
// value of an earlier record, and the rules that look for a change depend on that.
void CopyConditions(V2eODMUps& ups, const Status& status, const ConditionRow* rows, std::size_t count)
{
    const Flags& condition = status.condition;
    for (std::size_t i = 0; i < count; ++i) {
        const ConditionRow& row = rows[i];
        BoolValue& entry = ups.*row.property;
        const bool item = condition.*row.flag;
        switch (row.rule) {
        case ConditionRule::PLAIN:
            break;
        // The end of a test is a cached true meeting a false item, so this has to run before the
        // copy below the switch. With true cached and false received the faults are read; the copy
        // then stores false, and the next false record reads nothing.
        case ConditionRule::TEST_END:
            // This series keeps the result of its battery test in the fault
            // list: read it when a test has just ended.
            if (ups.m_modelName.value.find("KVZ") != std::string::npos && entry.value && !item &&
                ups.m_faultCodes.property.available) {
                ReadFaultResult(ups);
            }
            break;
        // The item and the fault list have separate availability: the list is read on a fault even
        // if m_upsFault itself is unavailable. It is read again with each record that reports the
        // fault, and a record without the fault leaves the last list in place.
        case ConditionRule::FAULT:
            if (entry.property.available) {
                entry.value = item;
            }
            if (item && ups.m_faultCodes.property.available) {
                ReadFaultResult(ups);
            }
            // Inside the switch this continues the for loop, so it skips the common copy below;
            // the value has been stored above.
            continue;
        case ConditionRule::OVERLOAD:
            if ((ups.m_quirks & V2eODMUps::QUIRK_OVERLOAD_FROM_LOAD) != 0) {
                // The record's own overload flag is not used here. The entry is worked out from
                // this record's load and from m_outputVoltage, which ParsingStatus updates before
                // it handles the conditions.
                OverloadFromLoad(entry, status.load, ups.m_outputVoltage.value);
                continue;
            }
            // Without the quirk the row is handled like a plain one, and the copy below takes the
            // flag from the record.
            break;
        }
        if (entry.property.available) {
            entry.value = item;
        }
    }
}

// A phase list's element 1 from the record, elements 2 and 3 from its
// three-phase query when the UPS offers it.
template <typename Query>
void UpdatePhaseList(V2eODMUps& ups, UIntListValue& list, int first, bool offered)
{
    // The five phase lists differ in their requester but share one reply type, so the query is the
    // template parameter. The callback fills values only after a request that returned 0; on
    // failure it returns false and leaves them untouched.
    UpdatePhases(list, first, offered, [&ups](std::vector<int>& values) {
        odm::ThreePhaseResponser phases;
        if (ups.InvokeDeviceRequest(Query(), phases) != 0) {
            return false;
        }
        values = phases.items;
        return true;
    });
}

// ---- changed settings ----

using ProxyRereading = serialups::Rereading<V2eODMUps>;

bool Has(const Status& status, unsigned int code)
{
    return status.changedItems.count(code) != 0;
}

bool Available(const VALUE_PROPERTY& property)
{
    return property.available;
}

// A block that reads one value into one entry and stamps its code on every
// successful read: the trigger is the code and the entry's availability.
template <typename Query, typename Reply, typename Entry, typename Take>
void RereadOne(ProxyRereading& r, const Status& status, unsigned int code, Entry& entry, Take take)
{
    // Both tests come before the pause and the query, so an unannounced code or an unavailable
    // entry ends the block without any exchange.
    if (!Has(status, code) || !entry.property.available) {
        return;
    }
    Pause();
    Reply reply;
    if (r.Ask(Query(), reply)) {
        // The callback turns the reply into the entry's value and may convert it: for code 30000 a
        // reply of 4200 becomes 4200 / 100 * 6 = 252. If the query fails, neither the value nor
        // the stamp is set here.
        r.Set(entry, take(reply), code);
    }
}

// The flag statements 75 to 85 and the flag item of each.
struct FlagItem {
    BoolValue V2eODMUps::*entry;
    // Index into the flags of the reply. It has no relation to the row's position, which gives the
    // statement id instead.
    std::size_t item;
};

// The row order is part of the contract: block 3 stamps row i under the id of code 87000 plus i.
// m_energySave is row 6, so it is stamped under 75 + 6 = 81. A row moved or inserted in the middle
// would shift the stamps of those after it.
const FlagItem SETTING_FLAGS[] = {
    {&V2eODMUps::m_softDown, 15},        // 75
    {&V2eODMUps::m_alarmControl, 13},    // 76
    {&V2eODMUps::m_reboot, 5},           // 77
    {&V2eODMUps::m_coldStart, 11},       // 78
    {&V2eODMUps::m_autoRestart, 12},     // 79
    {&V2eODMUps::m_avoidExhaust, 20},    // 80
    {&V2eODMUps::m_energySave, 14},      // 81
    {&V2eODMUps::m_freqFollowup, 16},    // 82
    {&V2eODMUps::m_shortedRestart, 17},  // 83
    {&V2eODMUps::m_overloadBypass, 18},  // 84
    {&V2eODMUps::m_forcedBypass, 19},    // 85
};

// Change code to statement id (35 rows).
const std::pair<unsigned int, unsigned int> CHANGED_VALUE_IDS[] = {
    {27001, 66},  {27002, 68},  {27003, 69},  {27004, 70},  {4001, 67},   {4002, 73},   {87000, 75},
    {38000, 92},  {59000, 93},  {16000, 94},  {28001, 46},  {28002, 47},  {28003, 48},  {28004, 167},
    {28005, 50},  {28006, 51},  {28007, 168}, {28008, 169}, {28009, 170}, {30000, 65},  {2000, 175},
    {58000, 178}, {79000, 181}, {88001, 197}, {88002, 198}, {17000, 201}, {98000, 203}, {14000, 204},
    {99000, 207}, {29000, 208}, {61000, 210}, {42000, 212}, {33000, 320}, {23000, 324}, {80000, 382},
};
// A row added or removed stops the build until the count here is changed with it. The group codes
// 27000, 4000, 28000 and 88000 have no row: they start a re-read, but the stamps go under the
// codes of the single values.
static_assert(sizeof CHANGED_VALUE_IDS / sizeof CHANGED_VALUE_IDS[0] == 35, "one row per change code");

}  // namespace

// Has to run before the first record with changed items is handled, since block 3 looks up the
// base id of its flags in this map.
void V2eODMUps::ConfigChangedValueID()
{
    FillChangedValueIds(m_configValueIds, CHANGED_VALUE_IDS);
}

// Block 3 takes a result of 0 to mean that the code has no statement id, and then stamps nothing.
unsigned int V2eODMUps::GetPropValueID(unsigned int code) const
{
    return LookUpChangedValueId(m_configValueIds, code);
}

// Storing a record may send further queries to the UPS along the way: for phases 2 and 3, for the
// fault list and for changed settings. One call can therefore take several exchanges, and the
// caller is not told whether any of them failed.
void V2eODMUps::ParsingStatus(const protocol::v2eODM::StatusResponser& status)
{
    // A model that must send every condition byte: a partial record is
    // ignored as a whole.
    if ((m_quirks & QUIRK_FULL_CONDITION_REQUIRED) != 0) {
        // One item stands for each byte, so five checks cover all the condition bytes.
        for (unsigned int item : CONDITION_BYTE_ITEMS) {
            if (!status.Available(static_cast<Status::AvaliableItem>(item))) {
                // This comes before the first write, so a record that lacks, say, item 27 changes
                // nothing: no measurement is stored, no changed setting is read again and the
                // change counter stays where it is.
                return;
            }
        }
    }

    // Measurements.
    UpdatePhaseList<odm::InputVoltRequester>(*this, m_inputVoltage, status.inputVoltage,
                                             m_threePhaseInputVolt.value);
    // Has to stay ahead of the condition items, because the overload rule may work from this
    // voltage.
    SetIfAvailable(m_outputVoltage, status.outputVoltage);
    UpdatePhaseList<odm::BypassVoltRequester>(*this, m_bypassVoltage, status.bypassVoltage,
                                              m_threePhaseBypassVolt.value);
    SetIfAvailable(m_outputLoad, status.load);
    SetIfAvailable(m_batteryCapacity, status.capacity);
    SetIfAvailable(m_batteryVoltage, status.batteryVoltage);
    SetIfAvailable(m_temperature, status.temperature);
    UpdatePhaseList<odm::InputFrequencyRequester>(*this, m_inputFrequency, status.inputFrequency,
                                                  m_threePhaseInputFrequency.value);
    SetIfAvailable(m_outputFrequency, status.outputFrequency);
    UpdatePhaseList<odm::BypassFrequencyRequester>(*this, m_bypassFrequency, status.bypassFrequency,
                                                   m_threePhaseBypassFrequency.value);
    // The runtime's availability follows every record.
    m_runtime.property.available = status.Available(Status::ITEM_RUNTIME);
    // A record without a runtime makes the entry unavailable but leaves its last value and the
    // zero count as they were.
    if (m_runtime.property.available) {
        // The zero count is a member of the UPS object rather than a local, so it outlasts the
        // single record.
        FilterRuntime(m_runtime, static_cast<unsigned int>(status.runtime), (m_quirks & QUIRK_RUNTIME_ZERO_FILTER) != 0,
                      m_zeroRuntimeCount);
    }
    SetIfAvailable(m_auxTime, status.auxTime);
    SetIfAvailable(m_outputCurrent, status.outputCurrent);
    UpdatePhaseList<odm::BypassCurrentRequester>(*this, m_bypassCurrent, status.bypassCurrent,
                                                 m_threePhaseBypassCurrent.value);

    // Condition items.
    CopyConditions(*this, status, CONDITIONS_BEFORE_AVR, sizeof CONDITIONS_BEFORE_AVR / sizeof CONDITIONS_BEFORE_AVR[0]);
    if (m_avrLevel.property.available) {
        m_avrLevel.value = static_cast<unsigned int>(status.condition.avrLevel);
    }
    CopyConditions(*this, status, CONDITIONS_AFTER_AVR, sizeof CONDITIONS_AFTER_AVR / sizeof CONDITIONS_AFTER_AVR[0]);

    // Outlets: only the outlets whose byte marks them available.
    CopyOutletFlags(*this, OUTLET_FLAGS,
                    [&status](int n) -> const odm::OutletState& { return status.outlets.Outlet(n); });

    // Done last, when the measurements and conditions of this record are already in the cache. A
    // record without the changed items field does not move the change counter.
    if (status.Available(Status::ITEM_CHANGED_ITEMS)) {
        FetchConfigChangeProperties(status);
    }
}

void V2eODMUps::FetchConfigChangeProperties(const protocol::v2eODM::StatusResponser& status)
{
    // Raised before the re-reading object takes its copy, so everything stamped in this call
    // carries the new number: with a count of 7 on entry, the stamps say 8. It goes up even if no
    // block below is triggered.
    ++m_configChangeCount.value;
    ProxyRereading r{*this, m_configChangeCount.value};

    // 1: the configured source values.
    {
        // The order ties three things together: entry i takes number i of the reply and goes with
        // code 27001 + i. The last, m_batteryThreshold, is number 3, code 27004 and statement 70.
        UIntValue* const entries[] = {&m_outputVoltageSetting, &m_highTransferVoltage, &m_lowTransferVoltage,
                                      &m_batteryThreshold};
        bool triggered = false;
        bool anyAvailable = false;
        for (unsigned int i = 0; i < 4; ++i) {
            // A single code counts only if its own entry is available, while 27000 needs just one
            // available entry of the four. Code 27002 with m_highTransferVoltage unavailable
            // therefore sends no query by itself.
            triggered = triggered || (Has(status, 27001 + i) && Available(entries[i]->property));
            anyAvailable = anyAvailable || Available(entries[i]->property);
        }
        if (triggered || (Has(status, 27000) && anyAvailable)) {
            Pause();
            odm::SourceResponser source;
            if (r.Ask(odm::SourceRequester(), source)) {
                for (unsigned int i = 0; i < 4; ++i) {
                    // One reply carries all four values, so all four are compared, even if just
                    // one code was announced.
                    r.Compare(*entries[i], source.numbers[i], 27001 + i);
                }
            }
        }
    }
    // 2: the configured frequency values.
    {
        // Named after statements 67 and 73. Code 4001 with only m_frequencyTolerance available
        // triggers nothing, but 4000 does, since it speaks for both values.
        const bool a67 = Available(m_outputFrequencySetting.property);
        const bool a73 = Available(m_frequencyTolerance.property);
        if ((Has(status, 4001) && a67) || (Has(status, 4002) && a73) || (Has(status, 4000) && (a67 || a73))) {
            Pause();
            odm::ConfiguredFrequencyResponser frequency;
            if (r.Ask(odm::ConfiguredFrequencyRequester(), frequency)) {
                r.Compare(m_outputFrequencySetting, frequency.numbers[0], 4001);
                r.Compare(m_frequencyTolerance, frequency.numbers[1], 4002);
            }
        }
    }
    // 3: the flag statements 75 to 85, stamped under their own ids.
    {
        bool anyAvailable = false;
        for (const FlagItem& flag : SETTING_FLAGS) {
            anyAvailable = anyAvailable || Available((this->*flag.entry).property);
        }
        // The flags have no change codes of their own: 87000 announces all of them, and one
        // available entry is enough to ask.
        if (Has(status, 87000) && anyAvailable) {
            Pause();
            odm::FlagResponser flags;
            if (r.Ask(odm::FlagRequester(), flags)) {
                // The id of the first row, 75 by the table of change codes; the ids of the other
                // rows are counted up from it.
                const unsigned int first = GetPropValueID(87000);
                for (std::size_t i = 0; i < sizeof SETTING_FLAGS / sizeof SETTING_FLAGS[0]; ++i) {
                    BoolValue& entry = this->*SETTING_FLAGS[i].entry;
                    const bool value = flags.flags[SETTING_FLAGS[i].item];
                    // Only a flag that differs from the cache is written and stamped, so an
                    // unchanged one keeps the stamp of its last real change. This differs from the
                    // single values further down, which are stamped on every successful read.
                    if (entry.property.available && entry.value != value) {
                        entry.value = value;
                        // Without a base id the new value is still kept, but no stamp is written,
                        // as it would land under a wrong statement.
                        if (first != 0) {
                            m_configChangeStamps.value[first + static_cast<unsigned int>(i)] = r.counter;
                        }
                    }
                }
            }
        }
    }
    // 4 to 6: the per-outlet settings.
    if (Has(status, 38000) && Available(m_outletTurnOffDelay.property)) {
        // The helper is given r, so these per-outlet re-reads work with the same counter value as
        // the other blocks of this call.
        RereadOutletDelays<odm::MinuteListResponser, odm::OutletTurnOffDelayRequester>(r, m_outletTurnOffDelay, m_outletListA, 0xFFFF, 38000);
    }
    if (Has(status, 59000) && Available(m_outletTurnOnDelay.property)) {
        RereadOutletDelays<odm::MinuteListResponser, odm::OutletTurnOnDelayRequester>(r, m_outletTurnOnDelay, m_outletListB, 0, 59000);
    }
    if (Has(status, 16000) && Available(m_outletThreshold.property)) {
        RereadOutletNumbers<odm::PositiveIntegerResponser, odm::OutletThresholdRequester>(r, m_outletThreshold, 16000);
    }
    // 7: the battery ratings (item 4 is cached under 49, stamped under 167).
    {
        UIntValue* const entries[] = {&m_ratedBatteryVoltage, &m_batteryCount,   &m_batteryRating3,
                                      &m_extCabinetCount,     &m_batteryRating5, &m_batteryRating6,
                                      &m_batteryRating7,      &m_batteryRating8, &m_batteryRating9};
        bool anyAvailable = false;
        for (const UIntValue* entry : entries) {
            anyAvailable = anyAvailable || Available(entry->property);
        }
        bool announced = false;
        // Any of the ten codes starts the query, whichever entry is available. Unlike in block 1,
        // a code is not tied to its own entry: 28006 asks even if only m_batteryCount is
        // available.
        for (unsigned int code = 28000; code <= 28009; ++code) {
            announced = announced || Has(status, code);
        }
        if (anyAvailable && announced) {
            Pause();
            odm::RattingBatteryResponser ratings;
            if (r.Ask(odm::RattingBatteryRequester(), ratings)) {
                for (unsigned int i = 0; i < 9; ++i) {
                    int value = ratings.numbers[i];
                    // Index 3 is m_extCabinetCount, code 28004. On these models the number
                    // received is replaced by 0 before the comparison, so it cannot show up as a
                    // change.
                    if (i == 3 && (m_quirks & QUIRK_CLEAR_BATTERY_RATING_ITEM) != 0) {
                        value = 0;
                    }
                    r.Compare(*entries[i], value, 28001 + i);
                }
            }
        }
    }
    // 8 to 22: one value each, stamped on every successful read.
    RereadOne<odm::ConfiguredTestPeriodRequester, odm::MinuteResponser>(
        r, status, 30000, m_testPeriod, [](const odm::MinuteResponser& v) { return (v.value / 100) * 6; });
    RereadOne<odm::VoltageSensitivityRequester, odm::VoltageSensitivityResponser>(
        r, status, 2000, m_voltageSensitivity, [](const odm::VoltageSensitivityResponser& v) { return v.value; });
    // The stamp is set after a successful read even if the date is the same as before.
    RereadOne<odm::BatteryReplacedDateRequester, odm::BatteryReplacedDateResponser>(
        r, status, 79000, m_batteryReplacedDate, [](const odm::BatteryReplacedDateResponser& v) { return v.date; });
    RereadOne<odm::TurnOnDelayRequester, odm::TurnOnDelayResponser>(
        r, status, 58000, m_turnOnDelay, [](const odm::TurnOnDelayResponser& v) { return v.value; });
    // Both entries must be available, as one reply sets the two of them. Only 88000 triggers the
    // block; 88001 and 88002 serve to stamp the values under statements 197 and 198.
    if (Has(status, 88000) && Available(m_bypassVoltageWindow1.property) &&
        Available(m_bypassVoltageWindow2.property)) {
        Pause();
        odm::BypassVoltageWindowResponser window;
        if (r.Ask(odm::BypassVoltageWindowRequester(), window)) {
            r.Set(m_bypassVoltageWindow1, window.currentLower, 88001);
            r.Set(m_bypassVoltageWindow2, window.currentUpper, 88002);
        }
    }
    RereadOne<odm::EcoModeRequester, odm::PositiveIntegerResponser>(
        r, status, 17000, m_ecoMode, [](const odm::PositiveIntegerResponser& v) { return v.value; });
    RereadOne<odm::ManualBypassModeRequester, odm::EnableResponser>(
        r, status, 98000, m_manualBypassMode, [](const odm::EnableResponser& v) { return v.enabled; });
    RereadOne<odm::WiringFaultDetectRequester, odm::EnableResponser>(
        r, status, 14000, m_wiringFaultDetect, [](const odm::EnableResponser& v) { return v.enabled; });
    RereadOne<odm::GeneratorModeRequester, odm::EnableResponser>(
        r, status, 99000, m_generatorMode, [](const odm::EnableResponser& v) { return v.enabled; });
    RereadOne<odm::ScreenSaverRequester, odm::ScreenSaverResponser>(
        r, status, 29000, m_screenSaver, [](const odm::ScreenSaverResponser& v) { return v.current; });
    RereadOne<odm::QualifyBypassRequester, odm::QualifyBypassResponser>(
        r, status, 61000, m_qualifyBypass, [](const odm::QualifyBypassResponser& v) { return v.value; });
    RereadOne<odm::BatteryToLineDelayRequester, odm::BatteryToLineDelayResponser>(
        r, status, 42000, m_batteryToLineDelay, [](const odm::BatteryToLineDelayResponser& v) { return v.value; });
    RereadOne<odm::BypassFrequencyToleranceRequester, odm::BypassFrequencyToleranceResponser>(
        r, status, 33000, m_bypassFrequencyTolerance,
        [](const odm::BypassFrequencyToleranceResponser& v) { return v.current; });
    // Only the entry's own availability counts here. Statement 324 also asks for
    // m_batteryPackTypeSupported, so a value read here can still be answered as not supported.
    RereadOne<odm::BatteryPackTypeRequester, odm::EnableResponser>(
        r, status, 23000, m_batteryPackType, [](const odm::EnableResponser& v) { return v.enabled; });
    RereadOne<odm::UpsEventCodeResultRequester, odm::UpsEventCodeResultResponser>(
        r, status, 80000, m_upsEventCodes, [](const odm::UpsEventCodeResultResponser& v) { return v.codes; });
}

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
