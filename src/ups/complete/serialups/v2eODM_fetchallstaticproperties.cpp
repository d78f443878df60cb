// The start-up reading of a v2eODM UPS: the wake-up, the identity and the
// quirk word, the first status record, then the ratings, ranges, settings
// and per-outlet values, each query after its own short pause.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "system/thread.h"
#include "ups/complete/serialups/modellists.h"
#include "ups/complete/serialups/serialfamily.h"
#include "ups/complete/serialups/v2eODM_quirks.h"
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

// Sleep takes the milliseconds as its middle argument. The default of 5 is the pause used before
// nearly every query in PrepareReady; step 12 asks for 10 instead.
void Pause(std::uint32_t ms = 5)
{
    system::Thread::Sleep(0, ms, 0);
}

bool Contains(const std::string& text, const char* word)
{
    return text.find(word) != std::string::npos;
}

// A query up to three times back to back with the same decoder.
template <typename Query, typename Reply>
bool AskThreeTimes(V2eODMUps& ups, Reply& reply)
{
    // Each attempt builds a fresh Query but decodes into the one reply the caller owns, and there
    // is no Pause between attempts. PrepareReady uses this for the identity and the first status
    // record, the two queries whose failure ends the reading.
    return TryBackToBack(ups.m_comm.get(), 3, [&ups, &reply]() { return ups.InvokeDeviceRequest(Query(), reply) == 0; });
}

// InvokeDeviceRequest returns 0 for success, which becomes true here. Several callers ignore this
// result and go by the present bits or availability flags in the reply instead, so the reply
// object must be a new one for each query, unless it is a range that is meant to be kept.
template <typename Query, typename Reply>
bool Ask(V2eODMUps& ups, Reply& reply)
{
    return ups.InvokeDeviceRequest(Query(), reply) == 0;
}

// One query after 5 ms into one entry: available when it succeeded, and
// then the value take(reply) gives. True on success.
template <typename Query, typename Reply, typename T, typename Take>
bool ReadEntry(V2eODMUps& ups, UPS_VALUE<T>& entry, Take take)
{
    // The pause comes before the query, so consecutive ReadEntry calls are spaced without the
    // caller doing anything. On failure only the available flag changes: the old value stays in
    // the entry, and readers must check available first.
    Pause();
    Reply reply;
    entry.property.available = Ask<Query>(ups, reply);
    if (entry.property.available) {
        // take runs on a successful reply only, and its result is cast to the type of the entry.
        // In step 20, for example, a reply of 1250 thousandths of a minute becomes (1250 / 100) *
        // 6 = 72 seconds, because the integer division drops the part below a tenth of a minute.
        entry.value = static_cast<T>(take(reply));
    }
    return entry.property.available;
}

template <typename Query, typename T>
bool ReadSwitch(V2eODMUps& ups, UPS_VALUE<T>& entry)
{
    return ReadEntry<Query, odm::EnableResponser>(ups, entry, [](const odm::EnableResponser& r) { return r.enabled; });
}

// An outlet query: the requester takes the outlet number.
template <typename Query, typename Reply>
bool Ask(V2eODMUps& ups, Reply& reply, int outlet)
{
    // The third argument selects this overload. Outlet numbers start at 1 while the lists start at
    // index 0, so callers pass i + 1.
    return ups.InvokeDeviceRequest(Query(outlet), reply) == 0;
}

// Status item to statement of the status availability (step 9 of the
// reading); 28 stays unavailable and 12 follows the quirk word.
struct ItemEntry {
    // Number of the item in the status record; step 9 casts it to Status::AvaliableItem before
    // asking the record about it.
    unsigned int item;
    // A function instead of a pointer to member, because the entries have different value types
    // and share only their property part. The lambdas in the table capture nothing, so they
    // convert to this plain function pointer.
    VALUE_PROPERTY& (*entry)(V2eODMUps&);
};

// Yields a reference into the UPS object, so an assignment through it in step 9 changes the member
// itself. The macro is needed for the table only and is undefined right after it.
#define ODM_ENTRY(member) [](V2eODMUps& u) -> VALUE_PROPERTY& { return u.member.property; }
// The row order has no effect, since each row writes its own member. Take care with the numbered
// flags: the numbers in the member names fall while the item numbers rise, so item 22 belongs to
// m_statusFlag24 and item 26 to m_statusFlag20.
const ItemEntry STATUS_ITEMS[] = {
    {0, ODM_ENTRY(m_inputVoltage)},       {1, ODM_ENTRY(m_outputVoltage)},      {2, ODM_ENTRY(m_bypassVoltage)},
    {3, ODM_ENTRY(m_outputLoad)},         {4, ODM_ENTRY(m_batteryCapacity)},    {5, ODM_ENTRY(m_batteryVoltage)},
    {6, ODM_ENTRY(m_temperature)},        {7, ODM_ENTRY(m_inputFrequency)},     {8, ODM_ENTRY(m_outputFrequency)},
    {9, ODM_ENTRY(m_bypassFrequency)},    {10, ODM_ENTRY(m_runtime)},           {11, ODM_ENTRY(m_auxTime)},
    {12, ODM_ENTRY(m_outputCurrent)},     {13, ODM_ENTRY(m_bypassCurrent)},     {14, ODM_ENTRY(m_powerFailure)},
    {15, ODM_ENTRY(m_batteryLow)},        {31, ODM_ENTRY(m_capacityWarning)},   {16, ODM_ENTRY(m_alarmBeeping)},
    {17, ODM_ENTRY(m_testInProgress)},    {18, ODM_ENTRY(m_shutdownPending)},   {19, ODM_ENTRY(m_restorePending)},
    {20, ODM_ENTRY(m_upsFault)},          {21, ODM_ENTRY(m_avrLevel)},          {22, ODM_ENTRY(m_statusFlag24)},
    {23, ODM_ENTRY(m_statusFlag23)},      {24, ODM_ENTRY(m_statusFlag22)},      {25, ODM_ENTRY(m_statusFlag21)},
    {26, ODM_ENTRY(m_statusFlag20)},      {28, ODM_ENTRY(m_restoreThresholdPending)}, {29, ODM_ENTRY(m_charging)},
    {30, ODM_ENTRY(m_discharging)},       {27, ODM_ENTRY(m_fullyCharged)},      {33, ODM_ENTRY(m_batteryMissing)},
    {34, ODM_ENTRY(m_statusFlag46)},      {35, ODM_ENTRY(m_statusFlag45)},      {36, ODM_ENTRY(m_statusFlag44)},
    {37, ODM_ENTRY(m_statusFlag43)},      {38, ODM_ENTRY(m_overload)},          {39, ODM_ENTRY(m_statusFlag41)},
    {40, ODM_ENTRY(m_statusFlag40)},      {41, ODM_ENTRY(m_outputOff)},         {42, ODM_ENTRY(m_runtimeLimitExpired)},
    {43, ODM_ENTRY(m_alarmMuted)},        {44, ODM_ENTRY(m_statusFlag53)},      {45, ODM_ENTRY(m_statusFlag52)},
    {46, ODM_ENTRY(m_statusFlag51)},
};
#undef ODM_ENTRY

// The flag statements: the item whose presence is the available flag and
// the item whose value is copied.
struct FlagRow {
    // A pointer to member, so the table can be constant and shared while TakeFlags applies it to
    // the object it is given.
    BoolValue V2eODMUps::*entry;
    std::size_t presence;
    std::size_t value;
};

// Presence and value may come from different items. m_boostSupported, for example, is available
// when item 0 is present, and its value is then copied from item 2. A row with the same number
// twice uses one item for both.
const FlagRow FLAG_ROWS[] = {
    {&V2eODMUps::m_boostSupported, 0, 2},   {&V2eODMUps::m_buckSupported, 4, 1},
    {&V2eODMUps::m_featureFlag63, 1, 0},    {&V2eODMUps::m_featureFlag186, 2, 3},
    {&V2eODMUps::m_featureFlag226, 3, 4},   {&V2eODMUps::m_softDown, 15, 15},
    {&V2eODMUps::m_alarmControl, 13, 13},   {&V2eODMUps::m_reboot, 5, 5},
    {&V2eODMUps::m_coldStart, 11, 11},      {&V2eODMUps::m_autoRestart, 12, 12},
    {&V2eODMUps::m_avoidExhaust, 14, 20},   {&V2eODMUps::m_energySave, 20, 14},
    {&V2eODMUps::m_freqFollowup, 16, 16},   {&V2eODMUps::m_shortedRestart, 17, 17},
    {&V2eODMUps::m_overloadBypass, 18, 18}, {&V2eODMUps::m_forcedBypass, 19, 19},
};

// Turns one flag reply into availability, values and settable flags. The table loop has to run
// first, because many of the settable rules below start from the available flag it has just
// written. Step 15 calls this without checking the result of its query, so what the reply says
// about presence decides the outcome.
void TakeFlags(V2eODMUps& ups, const odm::FlagResponser& reply)
{
    const auto present = [&reply](std::size_t item) { return reply.flagAvailable[item]; };
    const auto value = [&reply](std::size_t item) { return reply.flags[item]; };
    for (const FlagRow& row : FLAG_ROWS) {
        BoolValue& entry = ups.*row.entry;
        entry.property.available = present(row.presence);
        if (entry.property.available) {
            entry.value = value(row.value);
        }
    }
    // Must follow the loop, which would otherwise set the flag again from the reply.
    if ((ups.m_quirks & V2eODMUps::QUIRK_NO_FEATURE_FLAG_186) != 0) {
        ups.m_featureFlag186.property.available = false;
    }
    // For these two entries the item only decides availability. The value is true in either case,
    // so a reader learns nothing from it without the available flag.
    ups.m_dateTimeSupported.property.available = present(9);
    ups.m_dateTimeSupported.value = true;
    ups.m_batteryPackTypeSupported.property.available = present(10);
    ups.m_batteryPackTypeSupported.value = true;
    // Reported as supported whatever the reply holds; no flag item is consulted.
    ups.m_buzzerTestSupported.property.available = true;
    ups.m_buzzerTestSupported.value = true;

    // Attribute flag 2 (settable) of the flag settings.
    if (present(22)) {
        // Written only when item 22 is present. Without it, the settable flag keeps the state it
        // had before this call.
        ups.m_softDown.property.settable = value(22);
    }
    ups.m_alarmControl.property.settable = ups.m_alarmControl.property.available;
    if (ups.m_alarmControl.property.available) {
        ups.m_alarmControl.property.flag3 = value(8);
    }
    ups.m_reboot.property.settable = false;
    if (ups.m_coldStart.property.available) {
        // An unavailable entry is skipped here, so its settable flag is left as it was and not
        // cleared. The same holds for m_autoRestart below.
        ups.m_coldStart.property.settable = value(6);
    }
    if (ups.m_autoRestart.property.available) {
        ups.m_autoRestart.property.settable = value(7);
    }
    ups.m_avoidExhaust.property.settable = false;
    ups.m_energySave.property.settable = false;
    if ((ups.m_quirks & V2eODMUps::QUIRK_CLEAR_FOLLOWUP_FLAG2) != 0) {
        ups.m_freqFollowup.property.settable = false;
    } else {
        // An explicit item wins; without it, an available entry counts as settable. With item 23
        // present and false, the entry can be read but not set; with item 23 absent, settable
        // equals available. Items 25 and 26 work the same way for the two bypass entries below.
        ups.m_freqFollowup.property.settable = present(23) ? value(23) : ups.m_freqFollowup.property.available;
    }
    ups.m_shortedRestart.property.settable = false;
    ups.m_overloadBypass.property.settable = present(25) ? value(25) : ups.m_overloadBypass.property.available;
    ups.m_forcedBypass.property.settable = present(26) ? value(26) : ups.m_forcedBypass.property.available;
}

// The UPS class code (174).
unsigned int ClassCode(const V2eODMUps& ups)
{
    // The extended status outranks everything else, so step 14 must have stored its answer before
    // this runs. The boost, buck and feature values come from TakeFlags, which therefore also has
    // to run first.
    if (ups.m_extendedStatusSupported.value) {
        return 5;
    }
    const bool boost = ups.m_boostSupported.value;
    const bool buck = ups.m_buckSupported.value;
    if (ups.m_featureFlag63.value) {
        // With m_featureFlag63 set the model name plays no part: either boost or buck gives 7,
        // neither gives 3.
        return boost || buck ? 7 : 3;
    }
    if (!boost && !buck) {
        return 0;
    }
    const std::string& model = ups.m_modelName.value;
    // The order of the tests matters: a name holding both "PFC" and "TD" gives 6, not 2. "SW" and
    // "JP" count only together, so a name with "SW" alone goes on to the last test and gives 1
    // unless it holds "TD" or "TJ".
    if (Contains(model, "PFC") || (Contains(model, "SW") && Contains(model, "JP"))) {
        return 6;
    }
    return Contains(model, "TD") || Contains(model, "TJ") ? 2 : 1;
}

// A kept range reply into its list and the settable flag of its setting.
template <typename Query>
void ReadRange(V2eODMUps& ups, odm::RangeResponser& range, IntListValue& list, UIntValue& setting)
{
    // The decoded reply goes into range, a member of the UPS that outlives this call, and its
    // values are copied into list for reporting. When the query fails, list.value is left alone
    // and only the flags show that it can't be used.
    Pause();
    const bool ok = Ask<Query>(ups, range);
    list.property.available = ok;
    if (ok) {
        list.value = range.values;
        // A range needs at least two values to offer a choice. A reply with one value still fills
        // list.value, but the list is marked unavailable and the setting below becomes not
        // settable.
        if (list.value.size() < 2) {
            list.property.available = false;
        }
    }
    // Only settable is written, whether or not the setting itself is available. A settable setting
    // may thus be one the UPS did not report, which is why step 17 tests both flags.
    setting.property.settable = list.property.available;
}

// The per-outlet delay loops of the reading: per outlet, its query when the
// outlet is switchable, seconds from thousandths of minutes; a failure
// empties both lists and ends the loop.
template <typename Query>
void ReadOutletDelays(V2eODMUps& ups, OutletUIntListValue& delays, OutletUIntListValue& companions,
                      unsigned int noneFirst, unsigned int oneValueSecond, unsigned int otherwiseFirst)
{
    // Stands for no value in the second list. It stays in b when the outlet is not switchable or
    // the reply has neither one nor two items.
    constexpr unsigned int NONE = 0xFFFF;
    for (std::size_t i = 0; i < delays.value.size(); ++i) {
        unsigned int a = noneFirst;
        unsigned int b = NONE;
        // m_outletSwitchable is indexed in step with delays, so step 22 must have sized the lists
        // first. An outlet that is not switchable costs no query and no pause and gets noneFirst
        // with NONE.
        if (ups.m_outletSwitchable.value[i].value) {
            Pause();
            odm::MinuteListResponser minutes;
            if (!Ask<Query>(ups, minutes, static_cast<int>(i) + 1)) {
                // One failed outlet discards the results of those before it too, so a partly
                // filled list is not reported. The break is needed because the entries at i no
                // longer exist after the clear.
                delays.value.clear();
                companions.value.clear();
                break;
            }
            if (minutes.items.size() == 2) {
                // Two items fill both lists, one item fills the first and takes oneValueSecond for
                // the other. An item of 500, half a minute, stands for 30 seconds.
                a = MinuteThousandthsToSeconds(minutes.items[0]);
                b = MinuteThousandthsToSeconds(minutes.items[1]);
            } else if (minutes.items.size() == 1) {
                a = MinuteThousandthsToSeconds(minutes.items[0]);
                b = oneValueSecond;
            } else {
                a = otherwiseFirst;
            }
        }
        // The entry is reset before it is filled, so flags from an earlier state do not linger.
        // The delay is settable even for an outlet that is not switchable; the companion is only
        // made available.
        delays.value[i] = {};
        delays.value[i].property.available = true;
        delays.value[i].property.settable = true;
        delays.value[i].value = a;
        companions.value[i] = {};
        companions.value[i].property.available = true;
        companions.value[i].value = b;
    }
    // An empty list covers both cases, no outlets and a failed query, so neither is reported.
    delays.property.available = !delays.value.empty();
    companions.property.available = !companions.value.empty();
}

}  // namespace

// Reads everything in a fixed order, because later steps use earlier results: the identity feeds
// the quirk word, the quirk word corrects the status and settings, and the outlet properties size
// the per-outlet lists. False comes back only when m_request is null, the wake-up fails, or the
// identity or first status record can't be read. Past that point a failed query just leaves its
// entries unavailable.
bool V2eODMUps::PrepareReady()
{
    V2eODMUps& ups = *this;
    // 1: the wake-up, outside the exchange with its repeat.
    if (!m_request || !WakeUp<odm::Request, odm::SimpleRequester, odm::SimpleResponser>(*m_request)) {
        return false;
    }
    // 2, 3: the changed-settings map, then the identity.
    ConfigChangedValueID();
    Pause();
    odm::IdentityResponser identity;
    if (!AskThreeTimes<odm::IdentityRequester>(ups, identity)) {
        return false;
    }
    // 4 to 6: the identity texts.
    StringValue* const texts[] = {&m_modelName,    &m_firmwareVersion,    &m_serialNumber,
                                  &m_manufacturer, &m_usbFirmwareVersion, &m_lcdFirmwareVersion};
    // The order must match texts above and the bits of identity.present: index 0 is the model,
    // index 1 the firmware, and so on. A firmware that is not numeric is passed on as its raw
    // text.
    const std::string values[] = {identity.model,
                                  identity.firmwareNotNumeric ? identity.firmware : identity.firmwareVersion.text,
                                  identity.serialNumber,
                                  identity.manufacturer,
                                  identity.item5,
                                  identity.item6};
    for (std::size_t i = 0; i < 6; ++i) {
        texts[i]->property.available = (identity.present & (1u << i)) != 0;
        if (texts[i]->property.available) {
            texts[i]->value = values[i];
        }
    }
    // Bit 0x2 is the firmware bit of the loop above. The number is taken from the identity before
    // the serial number may replace the firmware text below, so it keeps describing the reported
    // firmware. Zero means no number is known.
    const std::uint32_t firmwareNumber = (identity.present & 0x2u) != 0 ? identity.firmwareVersion.packed : 0;
    // These two texts count as no serial number. The value is emptied but its available flag
    // stays, and the clearing must come before the next test, which needs a serial number that is
    // not empty.
    if (m_serialNumber.value == "000C00000000" || m_serialNumber.value == "000000000000") {
        m_serialNumber.value.clear();
    }
    const V2eODMModelTables& tables = ODMModelTables();
    // For the listed models, a serial number with any character other than ASCII letters and
    // digits is taken as the firmware text. "AB12" stays a serial number, while "01.02" moves to
    // m_firmwareVersion.
    if (InList(tables.serialAsFirmwareModels, m_modelName.value) && !m_serialNumber.value.empty()) {
        bool plain = true;
        for (unsigned char c : m_serialNumber.value) {
            plain = plain && ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
        }
        if (!plain) {
            // The copy must come before the loop, which clears the serial number. The two other
            // firmware texts are withdrawn with it.
            m_firmwareVersion.value = m_serialNumber.value;
            for (StringValue* text : {&m_serialNumber, &m_usbFirmwareVersion, &m_lcdFirmwareVersion}) {
                text->value.clear();
                text->property.available = false;
            }
        }
    }
    // 7: the quirk word.
    QuirkInput input;
    // The input is built after the serial number handling, so the text may be the moved one while
    // firmwareNumber is still that of the identity.
    input.model = m_modelName.value;
    input.firmwareText = m_firmwareVersion.value;
    input.firmwareAvailable = m_firmwareVersion.property.available;
    input.firmwareNumber = firmwareNumber;
    // The bits are added to m_quirks, so those already set survive.
    m_quirks |= DeriveODMQuirks(tables, input);
    const std::string& model = m_modelName.value;

    // 8: the first status record.
    Pause();
    Status status;
    if (!AskThreeTimes<odm::StatusRequester>(ups, status)) {
        return false;
    }
    // 9: what the record carries is what the UPS reports.
    for (const ItemEntry& row : STATUS_ITEMS) {
        row.entry(ups).available = status.Available(static_cast<Status::AvaliableItem>(row.item));
    }
    // Has to follow the loop, which sets this flag from the record.
    if ((m_quirks & QUIRK_NO_STATUS_ITEM_12) != 0) {
        m_outputCurrent.property.available = false;
    }
    m_statusFlag31.property.available = false;
    // The count starts at 0 and is available at once, without a query; the stamps are also made
    // available here.
    m_configChangeCount.property.available = true;
    m_configChangeCount.value = 0;
    m_configChangeStamps.property.available = true;
    // 10: the outlets of the record, then the record into the cache.
    if (status.Available(Status::ITEM_OUTLETS)) {
        FlagListValue* const lists[] = {&m_outletScheduleTurnOff, &m_outletScheduleTurnOn, &m_outletAutomaticTurnOff,
                                        &m_outletAutomaticTurnOn, &m_outletState};
        // Outlets are numbered from 1 and the first invalid one ends the list. If 1 and 2 are
        // valid and 3 is not, each of the five lists gains two entries, pushed together so that
        // one index means the same outlet in all of them.
        for (int n = 1; status.outlets.Outlet(n).Valid(); ++n) {
            const odm::OutletState& outlet = status.outlets.Outlet(n);
            m_outletScheduleTurnOff.value.push_back(outlet.ScheduleTurnOff());
            m_outletScheduleTurnOn.value.push_back(outlet.ScheduleTurnOn());
            m_outletAutomaticTurnOff.value.push_back(outlet.AutomaticTurnOff());
            m_outletAutomaticTurnOn.value.push_back(outlet.AutomaticTurnOn());
            m_outletState.value.push_back(outlet.State());
        }
        for (FlagListValue* list : lists) {
            list->property.available = !list->value.empty();
        }
    }
    ParsingStatus(status);

    // 11: the configured source values.
    Pause();
    {
        odm::SourceResponser source;
        // The result of the query is not looked at; bit i of source.present decides for entry i,
        // and an entry without its bit keeps its old value.
        Ask<odm::SourceRequester>(ups, source);
        UIntValue* const entries[] = {&m_outputVoltageSetting, &m_highTransferVoltage, &m_lowTransferVoltage,
                                      &m_batteryThreshold};
        for (std::size_t i = 0; i < 4; ++i) {
            entries[i]->property.available = (source.present & (1u << i)) != 0;
            if (entries[i]->property.available) {
                entries[i]->value = static_cast<unsigned int>(source.numbers[i]);
            }
        }
        if (m_outputVoltageSetting.property.available && Contains(model, "TD") && firmwareNumber != 0 &&
            firmwareNumber < PackedVersion(4, 0, 0, 0)) {
            m_outputVoltageSetting.property.available = false;
        }
    }
    // 12: the rated power values.
    Pause(10);
    {
        odm::PowerResponser power;
        Ask<odm::PowerRequester>(ups, power);
        // The order is that of the reply, not of the member names: bit 3 goes to m_freqBound4, bit
        // 4 to m_freqBound1, bit 6 to m_freqBound3 and bit 7 to m_freqBound2.
        UIntValue* const entries[] = {&m_ratedVa,    &m_ratedWatts,   &m_ratedVoltage, &m_freqBound4,
                                      &m_freqBound1, &m_ratedCurrent, &m_freqBound3,   &m_freqBound2};
        for (std::size_t i = 0; i < 8; ++i) {
            entries[i]->property.available = (power.present & (1u << i)) != 0;
            if (entries[i]->property.available) {
                entries[i]->value = static_cast<unsigned int>(power.numbers[i]);
            }
        }
    }
    // 13: the battery ratings and the cabinet list.
    Pause();
    {
        odm::RattingBatteryResponser ratings;
        Ask<odm::RattingBatteryRequester>(ups, ratings);
        UIntValue* const entries[] = {&m_ratedBatteryVoltage, &m_batteryCount,   &m_batteryRating3,
                                      &m_extCabinetCount,     &m_batteryRating5, &m_batteryRating6,
                                      &m_batteryRating7,      &m_batteryRating8, &m_batteryRating9};
        for (std::size_t i = 0; i < 9; ++i) {
            entries[i]->property.available = (ratings.present & (1u << i)) != 0;
            if (entries[i]->property.available) {
                entries[i]->value = static_cast<unsigned int>(ratings.numbers[i]);
            }
        }
        // Only the count is zeroed, after the loop has copied it. Its available flag stays, so the
        // list of possible counts is still built below.
        if ((m_quirks & QUIRK_CLEAR_BATTERY_RATING_ITEM) != 0) {
            m_extCabinetCount.value = 0;
        }
        if (m_extCabinetCount.property.available) {
            // The groups are tried in order and the first match wins; other models get 10. The
            // loop includes both ends, so a model of group A is offered 0, 1, 2 and 3.
            const int last = InList(tables.cabinetGroupA, model)   ? 3
                             : InList(tables.cabinetGroupB, model) ? 10
                             : InList(tables.cabinetGroupC, model) ? 15
                                                                   : 10;
            m_cabinetCountRange.property.available = true;
            m_cabinetCountRange.value.clear();
            for (int n = 0; n <= last; ++n) {
                m_cabinetCountRange.value.push_back(n);
            }
        }
    }
    // 14: extended status and the three-phase readings it offers.
    Pause();
    {
        odm::SupportExtendedStatusCommandResponser extended;
        const bool supported = Ask<odm::SupportExtendedStatusCommandRequester>(ups, extended);
        // Only value is written here, and ClassCode reads it in the next step. A failed query
        // makes this and all four three-phase flags false, whatever the reply holds.
        m_extendedStatusSupported.value = supported;
        m_threePhaseInputVolt.value = supported && extended.Available('I');
        m_threePhaseInputFrequency.value = supported && extended.Available('F');
        m_threePhaseBypassVolt.value = supported && extended.Available('Y');
        m_threePhaseBypassFrequency.value = supported && extended.Available('G');
        m_threePhaseBypassCurrent.value = supported && extended.Available('N');
    }
    // 15: the capability flags, then the class code.
    Pause();
    {
        odm::FlagResponser flags;
        Ask<odm::FlagRequester>(ups, flags);
        TakeFlags(ups, flags);
        m_upsType.value = ClassCode(ups);
        const unsigned int code = m_upsType.value;
        // Withdraws two flags that step 9 may have made available, so it can run only after both
        // the status record and the class code are known.
        if (code != 3 && code != 5) {
            m_statusFlag46.property.available = false;
            m_statusFlag45.property.available = false;
        }
    }
    // 16: the ranges, kept for the settings.
    if (m_outputVoltageSetting.property.available) {
        ReadRange<odm::RangeOperateVoltRequester>(ups, m_outputVoltRange, m_outputVoltageRangeValues,
                                                  m_outputVoltageSetting);
    }
    ReadRange<odm::RangeHighTransferRequester>(ups, m_highTransferRange, m_highTransferRangeValues,
                                               m_highTransferVoltage);
    ReadRange<odm::RangeLowTransferRequester>(ups, m_lowTransferRange, m_lowTransferRangeValues, m_lowTransferVoltage);
    ReadRange<odm::RangeBatteryThresholdRequester>(ups, m_batteryThresholdRange, m_batteryThresholdRangeValues,
                                                   m_batteryThreshold);
    // 17: the battery threshold of these models needs both transfer voltages settable.
    if (InList(tables.batteryThresholdModels, model) &&
        !(m_highTransferVoltage.property.available && m_highTransferVoltage.property.settable &&
          m_lowTransferVoltage.property.available && m_lowTransferVoltage.property.settable)) {
        // Must come after the ReadRange calls, since the one for the battery threshold sets the
        // settable flag that is cleared here.
        m_batteryThreshold.property.available = false;
        m_batteryThreshold.property.settable = false;
    }
    m_reboot.property.settable = false;
    // 18: the configured frequency values.
    Pause();
    {
        odm::ConfiguredFrequencyResponser frequency;
        Ask<odm::ConfiguredFrequencyRequester>(ups, frequency);
        m_outputFrequencySetting.property.available = (frequency.present & 0x1u) != 0;
        m_outputFrequencySetting.property.settable = m_outputFrequencySetting.property.available;
        if (m_outputFrequencySetting.property.available) {
            m_outputFrequencySetting.value = static_cast<unsigned int>(frequency.numbers[0]);
        }
        m_frequencyTolerance.property.available = (frequency.present & 0x2u) != 0;
        // With the quirk the tolerance is still read and reported, but can't be set.
        m_frequencyTolerance.property.settable =
            (m_quirks & QUIRK_CLEAR_TOLERANCE_FLAG2) != 0 ? false : m_frequencyTolerance.property.available;
        if (m_frequencyTolerance.property.available) {
            m_frequencyTolerance.value = static_cast<unsigned int>(frequency.numbers[1]);
        }
    }
    // 19: the turn-on delay.
    m_turnOnDelay.property.settable = ReadEntry<odm::TurnOnDelayRequester, odm::TurnOnDelayResponser>(
        ups, m_turnOnDelay, [](const odm::TurnOnDelayResponser& r) { return r.value; });
    // The value is fixed, so the available flag carries the answer: the delay counts as supported
    // when its query succeeded.
    m_turnOnDelaySupported.property.available = m_turnOnDelay.property.available;
    m_turnOnDelaySupported.value = true;
    // 20: the test period, kept in seconds of whole tenths of a minute.
    m_testPeriod.property.settable = ReadEntry<odm::ConfiguredTestPeriodRequester, odm::MinuteResponser>(
        ups, m_testPeriod, [](const odm::MinuteResponser& r) { return (r.value / 100) * 6; });
    // 21: the fault result.
    ReadEntry<odm::FaultResultRequester, odm::FaultResultResponser>(
        ups, m_faultCodes, [](const odm::FaultResultResponser& r) { return r.faults; });
    // 22: the outlet properties; the per-outlet lists get their length.
    Pause();
    {
        odm::OutletPropertyResponser properties;
        const bool ok = Ask<odm::OutletPropertyRequester>(ups, properties);
        m_outletSwitchable.property.available = ok;
        m_outletCriticalLoaded.property.available = ok;
        if (ok) {
            // The reading stops at the first invalid property or at the end of the container,
            // whichever comes first.
            for (std::size_t i = 0; i < properties.properties.size() && properties.properties[i].Valid(); ++i) {
                const odm::OutletProperty& outlet = properties.properties[i];
                UPS_VALUE<bool> switchable;
                switchable.property.available = true;
                switchable.value = outlet.Switchable();
                m_outletSwitchable.value.push_back(switchable);
                UPS_VALUE<bool> critical;
                critical.property.available = true;
                // An outlet that can't be switched is always reported as critical, without
                // consulting its own flag.
                critical.value = outlet.Switchable() ? outlet.CriticalLoaded() : true;
                m_outletCriticalLoaded.value.push_back(critical);
            }
            const std::size_t outlets = m_outletSwitchable.value.size();
            for (OutletUIntListValue* list :
                 {&m_outletTurnOffDelay, &m_outletListA, &m_outletTurnOnDelay, &m_outletListB, &m_outletThreshold}) {
                // Gives the five lists one default entry per outlet and drops older contents. The
                // loops of steps 23 to 25 take their length from these lists and index
                // m_outletSwitchable with it, so the sizes must agree.
                list->value.assign(outlets, UPS_VALUE<unsigned int>());
            }
        }
    }
    // 23, 24: the turn-off and turn-on delays.
    ReadOutletDelays<odm::OutletTurnOffDelayRequester>(ups, m_outletTurnOffDelay, m_outletListA, 0xFFFF, 0xFFFF,
                                                       0xFFFF);
    // Differs from the turn-off call in its defaults: an outlet that is not switchable, or an
    // unusable item count, gives a delay of 0 here and 0xFFFF there.
    ReadOutletDelays<odm::OutletTurnOnDelayRequester>(ups, m_outletTurnOnDelay, m_outletListB, 0, 0xFFFF, 0);
    // 25: the thresholds.
    for (std::size_t i = 0; i < m_outletThreshold.value.size(); ++i) {
        // An outlet that is not switchable keeps this 0 and is not queried.
        unsigned int value = 0;
        if (m_outletSwitchable.value[i].value) {
            Pause();
            odm::PositiveIntegerResponser threshold;
            if (!Ask<odm::OutletThresholdRequester>(ups, threshold, static_cast<int>(i) + 1)) {
                // As with the delays, one failure drops the whole list, and the empty list makes
                // it unavailable after the loop. The delay lists are not touched.
                m_outletThreshold.value.clear();
                break;
            }
            value = static_cast<unsigned int>(threshold.value);
        }
        m_outletThreshold.value[i] = {};
        m_outletThreshold.value[i].property.available = true;
        m_outletThreshold.value[i].property.settable = true;
        m_outletThreshold.value[i].value = value;
    }
    m_outputVoltageSetting.property.flag4 = true;
    m_outletThreshold.property.available = !m_outletThreshold.value.empty();
    // 26: the bypass voltage window.
    Pause();
    {
        odm::BypassVoltageWindowResponser window;
        const bool ok = Ask<odm::BypassVoltageWindowRequester>(ups, window);
        for (VALUE_PROPERTY* entry : {&m_bypassVoltageWindow1.property, &m_bypassVoltageWindow2.property,
                                      &m_bypassVoltageWindow1Range.property, &m_bypassVoltageWindow2Range.property}) {
            // One reply serves the two current limits and their two lists of choices, so all four
            // are available together or not at all.
            entry->available = ok;
        }
        if (ok) {
            m_bypassVoltageWindow1.value = static_cast<unsigned int>(window.currentLower);
            m_bypassVoltageWindow2.value = static_cast<unsigned int>(window.currentUpper);
            m_bypassVoltageWindow1Range.value = window.lowerOptions;
            m_bypassVoltageWindow2Range.value = window.upperOptions;
        }
    }
    // 27: the eco mode with its fixed choices.
    Pause();
    {
        odm::PositiveIntegerResponser eco;
        const bool ok = Ask<odm::EcoModeRequester>(ups, eco);
        m_ecoMode.property.available = ok;
        // The choices share the availability of the current mode. They are not part of the reply
        // but filled in here, and only once the UPS has answered the query.
        m_ecoModeRange.property.available = ok;
        if (ok) {
            m_ecoMode.value = static_cast<unsigned int>(eco.value);
            m_ecoModeRange.value = {0, 10, 15};
        }
    }
    // 28: three switches.
    ReadSwitch<odm::ManualBypassModeRequester>(ups, m_manualBypassMode);
    // Each switch stands alone: the results are ignored, and a failure leaves just that entry
    // unavailable while the reading goes on.
    ReadSwitch<odm::WiringFaultDetectRequester>(ups, m_wiringFaultDetect);
    ReadSwitch<odm::GeneratorModeRequester>(ups, m_generatorMode);
    // 29: the screen saver and its choices.
    Pause();
    {
        odm::ScreenSaverResponser saver;
        const bool ok = Ask<odm::ScreenSaverRequester>(ups, saver);
        m_screenSaver.property.available = ok;
        m_screenSaverRange.property.available = ok;
        if (ok) {
            // Unlike the eco mode, the choices here come from the same reply as the current value.
            // The bypass frequency tolerance in step 31 is read the same way.
            m_screenSaver.value = static_cast<unsigned int>(saver.current);
            m_screenSaverRange.value = saver.options;
        }
    }
    // 30: qualify bypass with its fixed choices.
    Pause();
    {
        odm::QualifyBypassResponser qualify;
        const bool ok = Ask<odm::QualifyBypassRequester>(ups, qualify);
        m_qualifyBypass.property.available = ok;
        m_qualifyBypassRange.property.available = ok;
        if (ok) {
            m_qualifyBypass.value = static_cast<unsigned int>(qualify.value);
            m_qualifyBypassRange.value = {0, 1, 2};
        }
    }
    // 31: the bypass frequency tolerance and its choices.
    Pause();
    {
        odm::BypassFrequencyToleranceResponser tolerance;
        const bool ok = Ask<odm::BypassFrequencyToleranceRequester>(ups, tolerance);
        m_bypassFrequencyTolerance.property.available = ok;
        m_bypassFrequencyToleranceRange.property.available = ok;
        if (ok) {
            m_bypassFrequencyTolerance.value = static_cast<unsigned int>(tolerance.current);
            m_bypassFrequencyToleranceRange.value = tolerance.options;
        }
    }
    // 32: the battery pack type.
    ReadSwitch<odm::BatteryPackTypeRequester>(ups, m_batteryPackType);
    // 33: the event codes.
    ReadEntry<odm::UpsEventCodeResultRequester, odm::UpsEventCodeResultResponser>(
        ups, m_upsEventCodes, [](const odm::UpsEventCodeResultResponser& r) { return r.codes; });
    // Then the three values the re-read keeps current: the voltage
    // sensitivity, the battery replacement date and the battery-to-line
    // delay, so that their statements can be answered.
    ReadEntry<odm::VoltageSensitivityRequester, odm::VoltageSensitivityResponser>(
        ups, m_voltageSensitivity, [](const odm::VoltageSensitivityResponser& r) { return r.value; });
    ReadEntry<odm::BatteryReplacedDateRequester, odm::BatteryReplacedDateResponser>(
        ups, m_batteryReplacedDate, [](const odm::BatteryReplacedDateResponser& r) { return r.date; });
    ReadEntry<odm::BatteryToLineDelayRequester, odm::BatteryToLineDelayResponser>(
        ups, m_batteryToLineDelay, [](const odm::BatteryToLineDelayResponser& r) { return r.value; });
    // True means that the wake-up, the identity and the first status record succeeded. It says
    // nothing about the later queries; for those, the available flag of each entry has to be
    // checked.
    return true;
}

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
