/*
 * Takes a HID UPS from a bare device to a running proxy. Probe makes a short-lived operator to
 * read the USB identity, while OnInit makes the one the proxy keeps, opens it and calls
 * Initialize. Initialize fills the usage mapping, derives the quirks from the identity texts and
 * then walks a table of start-up rows in order. Each row looks at what the unit offers and adds
 * property ids, registers values for polling or sets up change flags. Values are reached through a
 * slot or a selection in the mapping, and null means that the unit lacks them. Teardown runs the
 * other way: proxy thread, mapping, then operator.
 */
#include "ups/complete/hidups/hidups.h"

#include <cstring>
#include <initializer_list>
#include <iterator>
#include <mutex>
#include <sstream>

#include "device/device.h"
#include "device/linux/hiddeviceimp.h"
#include "hid/property.h"
#include "hid/usagevalue.h"
#include "hid/valuefunctions.h"
#include "kelo/driver/statementcatalogue.h"
#include "system/lifelong.h"
#include "ups/complete/hidups/hid_quirks.h"
#include "ups/complete/hidups/hidupsnotices.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace hidups {

using namespace kelo::driver;

namespace {

// The factory the probe and the proxy make their operators with; empty for
// hid::HidOperator::CreateObject.
std::mutex& OperatorFactoryLock()
{
    // A function-local static is built on first use, so the lock is ready even for a caller that
    // runs during static initialization.
    static std::mutex lock;
    return lock;
}

// Hands out a bare reference, so callers hold OperatorFactoryLock() for as long as they use it.
HidUps::OperatorFactory& OperatorFactorySlot()
{
    // Never destroyed: probes and proxies may still make operators while the
    // process exits.
    static system::Lifelong<HidUps::OperatorFactory> factory;
    return *factory;
}

// Copies the factory under the lock and calls it after the lock is released. A factory may
// therefore take its time or even call SetOperatorFactory; with the lock still held, that call
// would deadlock on the non-recursive mutex.
std::unique_ptr<hid::HidOperator> MakeOperator(const device::Device& device)
{
    HidUps::OperatorFactory factory;
    {
        std::lock_guard<std::mutex> hold(OperatorFactoryLock());
        factory = OperatorFactorySlot();
    }
    // An empty std::function tests false, which is how an unset factory falls back to the default.
    return factory ? factory(device) : hid::HidOperator::CreateObject(device);
}

// The slots of each selection, first present wins (indexed by
// HidUps::ValueSelection).
const std::initializer_list<UsageSlot> SELECTIONS[] = {
    // SELECT_ALARM_CONTROL
    {SLOT_PowerSummary_AudibleAlarmControl_proxy, SLOT_PowerSummary_AudibleAlarmControl},
    // SELECT_TEST
    {SLOT_Output_Test_detect, SLOT_Output_Test},
    // SELECT_VOLTAGE_SENSITIVITY
    {SLOT_Output_0xFF01_0x43_proxy, SLOT_Output_0xFF01_0x43},
    // SELECT_RESTART_CAPACITY
    {SLOT_Battery_0xFF86_0x19_proxy, SLOT_Battery_0xFF86_0x19},
    // SELECT_LOW_TRANSFER
    {SLOT_Output_LowVoltageTransfer_proxy, SLOT_Output_LowVoltageTransfer, SLOT_Input_LowVoltageTransfer_proxy,
     SLOT_Input_LowVoltageTransfer},
    // SELECT_HIGH_TRANSFER
    {SLOT_Output_HighVoltageTransfer_proxy, SLOT_Output_HighVoltageTransfer, SLOT_Input_HighVoltageTransfer_proxy,
     SLOT_Input_HighVoltageTransfer},
    // SELECT_LOW_TRANSFER_WATCH
    {SLOT_Input_LowVoltageTransfer_proxy, SLOT_Input_LowVoltageTransfer, SLOT_Output_LowVoltageTransfer_proxy,
     SLOT_Output_LowVoltageTransfer},
    // SELECT_HIGH_TRANSFER_WATCH
    {SLOT_Input_HighVoltageTransfer_proxy, SLOT_Input_HighVoltageTransfer, SLOT_Output_HighVoltageTransfer_proxy,
     SLOT_Output_HighVoltageTransfer},
    // SELECT_OUTPUT_LOW_TRANSFER
    {SLOT_Output_LowVoltageTransfer_proxy, SLOT_Output_LowVoltageTransfer},
    // SELECT_OUTPUT_HIGH_TRANSFER
    {SLOT_Output_HighVoltageTransfer_proxy, SLOT_Output_HighVoltageTransfer},
    // SELECT_INPUT_LOW_TRANSFER
    {SLOT_Input_LowVoltageTransfer_proxy, SLOT_Input_LowVoltageTransfer},
    // SELECT_INPUT_HIGH_TRANSFER
    {SLOT_Input_HighVoltageTransfer_proxy, SLOT_Input_HighVoltageTransfer},
};
// Select indexes SELECTIONS by enum value, so a missing list would be read past the end. This
// catches a wrong number of lists but not a wrong order: a new selection needs its list at the
// same position as its enumerator.
static_assert(std::size(SELECTIONS) == HidUps::SELECTION_COUNT, "one slot list per selection");

// The attribute record of a flags text: available, dynamic, settable,
// flag3, flag4 ("1" set).
VALUE_PROPERTY Record(const char* flags)
{
    // The order of the pointers is the order of the characters. "10111", for example, sets
    // available, settable, flag3 and flag4 and clears dynamic.
    VALUE_PROPERTY property;
    bool* const fields[] = {&property.available, &property.dynamic, &property.settable, &property.flag3,
                            &property.flag4};
    // A text shorter than five characters ends the loop early and leaves the remaining fields as
    // VALUE_PROPERTY constructed them.
    for (std::size_t n = 0; n < std::size(fields) && flags[n] != '\0'; ++n) {
        *fields[n] = flags[n] == '1';
    }
    return property;
}

// A text shorter than the prefix compares unequal, so "K" does not start with "KV" and needs no
// length check of its own.
bool StartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

bool Contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

}  // namespace

// ---- the start-up table ----

struct HidUps::Startup {
    using Source = ValueSource;

    // One property id with its attribute text, which Run turns into a VALUE_PROPERTY through
    // Record.
    struct Id {
        int id;
        const char* flags;  // available, dynamic, settable, flag3, flag4
    };

    // Selects what Run does with a row once its condition holds; a RULE row skips the condition
    // and makes its own checks.
    enum Kind {
        PLAIN,   // insert the ids
        POLL,    // insert the ids; poll the source
        WATCH,   // change watch of the first id on the source; insert the ids
        RANGED,  // ids: {setting, flags with a range}, {range id, flags},
                 // {setting, flags without}; a range of 2 or more entries
                 // inserts the first two, else the third; a watch when watch
        RULE,    // a step of its own
    };

    struct Row {
        // An initializer_list only refers to its elements. They live as long as the static table
        // they initialize, so a Row must not be filled from a list that goes away sooner.
        std::initializer_list<Id> ids;
        Kind kind;
        Source source;
        // Whether the ids go in; null: the source is present.
        bool (*condition)(const HidUps&);
        // RANGED: the range operation and whether the setting is watched.
        const std::vector<int>& (HidUps::*range)();
        bool watch;
        // RULE: the step.
        void (*rule)(HidUps&);
    };


    // Needed for a row with the source NOTHING: its value is null, so without a condition the row
    // would be skipped.
    static bool Always(const HidUps&) { return true; }

    // The unit's own fully charged usage is enough. Without it the answer comes from two readings
    // taken at start-up: with AC present and a capacity of 80 the id goes in, with AC absent or a
    // capacity of 0 it stays out.
    static bool FullyChargedKnown(const HidUps& ups)
    {
        if (ups.Has(SLOT_PowerSummary_PresentStatus_FullyCharged)) {
            return true;
        }
        hid::UsageValue* const acPresent = ups.Slot(SLOT_PowerSummary_PresentStatus_ACPresent);
        hid::UsageValue* const capacity = ups.Slot(SLOT_PowerSummary_RemainingCapacity);
        if (acPresent == nullptr || capacity == nullptr) {
            return false;
        }
        // Throws when the proxy has failed, so that the value is not read after a failure; the
        // same check is repeated before the capacity is read.
        ups.IsError(true);
        if (!static_cast<bool>(*acPresent)) {
            return false;
        }
        ups.IsError(true);
        return static_cast<int>(*capacity) != 0;
    }

    // HasScheduleIssue gives the same answer for the three schedule features, so asking for one of
    // them covers all the delay rows.
    static bool NoScheduleIssue(const HidUps& ups) { return !ups.HasScheduleIssue(FEATURE_SHUTDOWN_WEEK); }

    // Row 31: the values the operator must fetch itself.
    static void PollingRegistrations(HidUps& ups)
    {
        // Low and high transfer are listed once for the input and once for the output collection.
        // A combined selection such as SELECT_LOW_TRANSFER would yield only the first one present
        // and leave the other unpolled.
        static const Source SETTINGS[] = {
            SEL(SELECT_VOLTAGE_SENSITIVITY),  SEL(SELECT_INPUT_LOW_TRANSFER), SEL(SELECT_INPUT_HIGH_TRANSFER),
            SEL(SELECT_OUTPUT_LOW_TRANSFER),  SEL(SELECT_OUTPUT_HIGH_TRANSFER), SEL(SELECT_ALARM_CONTROL),
            S(SLOT_PowerSummary_RemainingTimeLimit), SEL(SELECT_TEST),     SEL(SELECT_RESTART_CAPACITY),
        };
        // Without interrupt input nothing arrives by itself: the status
        // values are fetched every cycle.
        static const UsageSlot STATUS[] = {
            SLOT_PowerSummary_RemainingCapacity,
            SLOT_PowerSummary_RunTimeToEmpty,
            SLOT_PowerSummary_PresentStatus_ACPresent,
            SLOT_PowerSummary_PresentStatus_Charging,
            SLOT_PowerSummary_PresentStatus_Discharging,
            SLOT_PowerSummary_PresentStatus_FullyCharged,
            SLOT_PowerSummary_PresentStatus_BelowRemainingCapacityLimit,
            SLOT_PowerSummary_PresentStatus_RemainingTimeLimitExpired,
        };
        hid::HidOperator& op = *ups.m_operator;
        // With interrupt input, only settings that do not arrive by themselves need polling, and
        // the status values are left to the reports. PollUnlessActive also passes over settings
        // the unit lacks.
        if (op.IsIntInSupported()) {
            for (const Source& source : SETTINGS) {
                ups.PollUnlessActive(ups.ValueOf(source));
            }
            return;
        }
        // From here on values are registered whether or not they claim to arrive by themselves,
        // because without interrupt input that claim cannot be relied on.
        for (const UsageSlot slot : STATUS) {
            if (hid::UsageValue* const value = ups.Slot(slot)) {
                op.RegisterPolled(value);
            }
        }
        // Here only an overload value that claims to arrive by itself: a
        // feature value has been registered by its own row already.
        if (hid::UsageValue* const overload = ups.Slot(SLOT_Output_Overload)) {
            // The overload row ran earlier through PollUnlessActive, which registers a value that
            // has no property or is not active. Testing for the opposite here keeps the value from
            // being registered twice.
            const hid::Property* const property = hid::GetProperty(*overload);
            if (property != nullptr && property->IsActively()) {
                op.RegisterPolled(overload);
            }
        }
        for (const Source& source : SETTINGS) {
            if (hid::UsageValue* const value = ups.ValueOf(source)) {
                op.RegisterPolled(value);
            }
        }
    }

    // Row 32: the UPS class code, from the product name.
    static void UpsClass(HidUps& ups)
    {
        const std::string text = ups.ProductName();
        if (text.empty()) {
            return;  // stays UPS_TYPE_UNDETERMINED
        }
        // The id goes in only together with a determined code; without a product name the unit
        // gets neither.
        ups.InsertProperty(STMT_UPS_TYPE, Record("10000"));
        // Boost and buck support enter the code, because a name that matches neither of the first
        // two rules gets 0 when both are absent.
        ups.m_upsType =
            UpsClassCode(text, ups.FeatureSupported(FEATURE_BOOST), ups.FeatureSupported(FEATURE_BUCK));
    }

    // Row 45: the restart capacity setting, its change watch and the
    // restore-threshold flag, both on one notice when both apply.
    static void RestartCapacity(HidUps& ups)
    {
        hid::UsageValue* const value = ups.Select(SELECT_RESTART_CAPACITY);
        if (value == nullptr) {
            return;
        }
        hid::UsageValue* const acPresent = ups.Slot(SLOT_PowerSummary_PresentStatus_ACPresent);
        hid::UsageValue* const capacity = ups.Slot(SLOT_PowerSummary_RemainingCapacity);
        // operator[] creates the entry when it is missing. Map nodes do not move, so the notice
        // can keep this address while further ids are added.
        std::atomic<bool>& flag = ups.m_configChanged[STMT_RESTART_CAPACITY];
        flag.store(false);
        // The value is read now as the baseline that the watch compares later input with. This
        // read can throw, in which case neither the notice nor the id is registered.
        const ConfigChangedInputNotice watch(&flag, static_cast<std::uint32_t>(static_cast<int>(*value)));
        // The pending flag depends on AC presence and capacity, so both values must exist.
        // Otherwise the setting is still watched, but STMT_RESTORE_THRESHOLD_PENDING is not
        // offered.
        if (acPresent != nullptr && capacity != nullptr) {
            const RestoreThresholdPendingNotice restore(&ups.m_restoreThresholdPending, acPresent, capacity);
            ups.m_operator->RegisterNotice(value, RestartCapacityNotice(watch, restore));
            ups.InsertProperty(STMT_RESTART_CAPACITY, Record("10111"));
            ups.InsertProperty(STMT_RESTORE_THRESHOLD_PENDING, Record("11000"));
        } else {
            ups.m_operator->RegisterNotice(value, watch);
            ups.InsertProperty(STMT_RESTART_CAPACITY, Record("10111"));
        }
    }

    // The delay conditions are named functions because the cancel row joins them with "or" and the
    // turn-off row with "and". Cancelling needs one usable delay; turning off writes both.
    static bool DelayBeforeShutdown(const HidUps& ups)
    {
        return NoScheduleIssue(ups) && ups.Has(SLOT_Output_DelayBeforeShutdown);
    }
    static bool DelayBeforeStartup(const HidUps& ups)
    {
        return NoScheduleIssue(ups) && ups.Has(SLOT_Output_DelayBeforeStartup);
    }

    // The property ids, polled values, UPS class code and change watches, in
    // this order.
    static const Row* Rows(std::size_t& count)
    {
        // Order matters: the measurement rows register their polled values before row 31 fills in
        // the rest, and when two rows insert the same id the first record stays. A row's number in
        // the comments is its index plus one.
        static const Row ROWS[] = {
            // 1-9: identity texts and ratings.
            {{{STMT_MODEL_NAME, "10000"}}, PLAIN, NOTHING,
             [](const HidUps& u) { return !u.ProductName().empty(); }, nullptr, false, nullptr},
            {{{STMT_SERIAL_NUMBER, "10000"}}, PLAIN, NOTHING,
             [](const HidUps& u) { return u.Has(SLOT_PowerSummary_0xFF01_0xD0) && !u.SerialNumber().empty(); },
             nullptr, false, nullptr},
            {{{STMT_FIRMWARE_VERSION, "10000"}}, PLAIN, NOTHING,
             [](const HidUps& u) { return !u.m_firmware.empty() || !u.SerialNumber().empty(); }, nullptr, false,
             nullptr},
            {{{STMT_LCD_FIRMWARE_VERSION, "10000"}}, PLAIN, NOTHING,
             [](const HidUps& u) { return !u.LcdFirmwareVersion().empty(); }, nullptr, false, nullptr},
            {{{STMT_USB_FIRMWARE_VERSION, "10000"}}, PLAIN, NOTHING,
             [](const HidUps& u) { return !u.UsbFirmwareVersion().empty(); }, nullptr, false, nullptr},
            {{{STMT_MANUFACTURER, "10000"}}, PLAIN, NOTHING,
             [](const HidUps& u) { return !u.SlotText(SLOT_PowerSummary_iOEMInformation).empty(); }, nullptr, false,
             nullptr},
            {{{STMT_RATED_WATTS, "10000"}}, PLAIN, S(SLOT_Output_ConfigActivePower), nullptr, nullptr, false, nullptr},
            {{{STMT_RATED_VOLTAGE, "10000"}}, PLAIN, S(SLOT_Input_ConfigVoltage), nullptr, nullptr, false, nullptr},
            {{{STMT_RATED_BATTERY_VOLTAGE, "10000"}}, PLAIN, S(SLOT_PowerSummary_ConfigVoltage), nullptr, nullptr,
             false, nullptr},
            // 10: the change counter.
            {{{STMT_CONFIG_CHANGE_COUNT, "11000"}}, PLAIN, NOTHING, Always, nullptr, false, nullptr},
            // 11-19: measurements the operator may have to fetch.
            {{{STMT_INPUT_VOLTAGE, "11000"}}, POLL, S(SLOT_Input_Voltage), nullptr, nullptr, false, nullptr},
            {{{STMT_OUTPUT_VOLTAGE, "11000"}, {STMT_OUTPUT_OFF, "11000"}}, POLL, S(SLOT_Output_Voltage), nullptr,
             nullptr, false, nullptr},
            {{{STMT_OUTPUT_FREQUENCY, "11000"}}, POLL, S(SLOT_Output_Frequency), nullptr, nullptr, false, nullptr},
            {{{STMT_BATTERY_VOLTAGE, "11000"}}, POLL, S(SLOT_PowerSummary_Voltage), nullptr, nullptr, false, nullptr},
            {{{STMT_TEMPERATURE, "11000"}}, POLL, S(SLOT_Battery_Temperature), nullptr, nullptr, false, nullptr},
            {{{STMT_OUTPUT_LOAD, "11000"}}, POLL, S(SLOT_Output_PercentLoad), nullptr, nullptr, false, nullptr},
            {{{STMT_OVERLOAD, "11000"}}, POLL, S(SLOT_Output_Overload), nullptr, nullptr, false, nullptr},
            {{{STMT_BOOST_SUPPORTED, "11000"}}, POLL, S(SLOT_Output_Boost), nullptr, nullptr, false, nullptr},
            {{{STMT_BUCK_SUPPORTED, "11000"}}, POLL, S(SLOT_Output_Buck), nullptr, nullptr, false, nullptr},
            // 20-30: status.
            {{{STMT_AVR_LEVEL, "11000"}}, PLAIN, NOTHING,
             [](const HidUps& u) { return u.Has(SLOT_Output_Boost) || u.Has(SLOT_Output_Buck); }, nullptr, false,
             nullptr},
            {{{STMT_CAPACITY_WARNING, "11000"}}, PLAIN, S(SLOT_PowerSummary_WarningCapacityLimit), nullptr, nullptr,
             false, nullptr},
            {{{STMT_BATTERY_CAPACITY, "11000"}}, PLAIN, S(SLOT_PowerSummary_RemainingCapacity), nullptr, nullptr,
             false, nullptr},
            {{{STMT_RUNTIME, "11000"}}, PLAIN, S(SLOT_PowerSummary_RunTimeToEmpty), nullptr, nullptr, false, nullptr},
            {{{STMT_POWER_FAILURE, "11000"}}, PLAIN, S(SLOT_PowerSummary_PresentStatus_ACPresent), nullptr, nullptr,
             false, nullptr},
            {{{STMT_CHARGING, "11000"}}, PLAIN, S(SLOT_PowerSummary_PresentStatus_Charging), nullptr, nullptr, false,
             nullptr},
            {{{STMT_DISCHARGING, "11000"}}, PLAIN, S(SLOT_PowerSummary_PresentStatus_Discharging), nullptr, nullptr,
             false, nullptr},
            {{{STMT_FULLY_CHARGED, "11000"}}, PLAIN, NOTHING, FullyChargedKnown, nullptr, false, nullptr},
            {{{STMT_BATTERY_LOW, "11000"}}, PLAIN, S(SLOT_PowerSummary_PresentStatus_BelowRemainingCapacityLimit),
             nullptr, nullptr, false, nullptr},
            {{{STMT_TEST_IN_PROGRESS, "11000"}, {STMT_TEST_RESULT, "11000"}}, PLAIN, SEL(SELECT_TEST), nullptr,
             nullptr, false, nullptr},
            {{{STMT_ALARM_BEEPING, "11000"}}, PLAIN, SEL(SELECT_ALARM_CONTROL), nullptr, nullptr, false, nullptr},
            // 31, 32.
            {{}, RULE, NOTHING, nullptr, nullptr, false, PollingRegistrations},
            {{}, RULE, NOTHING, nullptr, nullptr, false, UpsClass},
            // 33-36: schedules, hidden on units with a schedule issue.
            {{{STMT_SHUTDOWN_PENDING, "11000"},
              {STMT_MAX_SHUTDOWN_DELAY, "10000"},
              {STMT_MAX_SLEEP_DELAY, "10000"}},
             PLAIN, NOTHING, DelayBeforeShutdown, nullptr, false, nullptr},
            {{{STMT_RESTORE_PENDING, "11000"}, {STMT_MAX_RESTORE_DELAY, "10000"}, {STMT_TURN_ON, "10000"}}, PLAIN,
             NOTHING, DelayBeforeStartup, nullptr, false, nullptr},
            {{{STMT_CANCEL_SCHEDULE, "10000"}}, PLAIN, NOTHING,
             [](const HidUps& u) { return DelayBeforeShutdown(u) || DelayBeforeStartup(u); }, nullptr, false,
             nullptr},
            // Turn-off and sleep write both delays as well.
            {{{STMT_TURN_OFF_ON, "10000"}, {STMT_TURN_OFF, "10000"}, {STMT_SLEEP, "10000"}}, PLAIN, NOTHING,
             [](const HidUps& u) { return DelayBeforeShutdown(u) && DelayBeforeStartup(u); }, nullptr, false,
             nullptr},
            // 37-46: settings.
            {{{STMT_VOLTAGE_SENSITIVITY, "10111"}}, WATCH, SEL(SELECT_VOLTAGE_SENSITIVITY), nullptr, nullptr, false,
             nullptr},
            {{{STMT_RUNTIME_THRESHOLD_RANGE, "10000"}}, PLAIN, S(SLOT_PowerSummary_RunTimeToEmpty), nullptr, nullptr,
             false, nullptr},
            {{{STMT_LOW_TRANSFER_VOLTAGE, "10111"}, {STMT_LOW_TRANSFER_RANGE, "10000"}, {STMT_LOW_TRANSFER_VOLTAGE, "10001"}},
             RANGED, SEL(SELECT_LOW_TRANSFER_WATCH), nullptr, &HidUps::RangeLowVoltageTransfer, true, nullptr},
            {{{STMT_HIGH_TRANSFER_VOLTAGE, "10111"},
              {STMT_HIGH_TRANSFER_RANGE, "10000"},
              {STMT_HIGH_TRANSFER_VOLTAGE, "10001"}},
             RANGED, SEL(SELECT_HIGH_TRANSFER_WATCH), nullptr, &HidUps::RangeHighVoltageTransfer, true, nullptr},
            {{{STMT_ALARM_CONTROL, "10101"}}, WATCH, SEL(SELECT_ALARM_CONTROL), nullptr, nullptr, false, nullptr},
            {{{STMT_BUZZER_TEST_SUPPORTED, "10000"}}, PLAIN, S(SLOT_UPS_0xFF86_0x72), nullptr, nullptr, false,
             nullptr},
            {{{STMT_RUNTIME_THRESHOLD, "10101"}}, WATCH, S(SLOT_PowerSummary_RemainingTimeLimit), nullptr, nullptr,
             false, nullptr},
            {{{STMT_BATTERY_THRESHOLD, "10011"},
              {STMT_BATTERY_THRESHOLD_RANGE, "10000"},
              {STMT_BATTERY_THRESHOLD, "10000"}},
             RANGED, S(SLOT_PowerSummary_RemainingCapacityLimit), nullptr, &HidUps::RangeRemainingCapacityLimit, false,
             nullptr},
            {{}, RULE, NOTHING, nullptr, nullptr, false, RestartCapacity},
            {{{STMT_BATTERY_REPLACED_DATE, "10011"}}, PLAIN, S(SLOT_PowerSummary_0xFF86_0x16), nullptr, nullptr,
             false, nullptr},
        };
        count = std::size(ROWS);
        return ROWS;
    }

    // Carries out one row: a RULE row calls its step, any other row is first tested by its
    // condition or by the presence of its source and then handled by kind.
    static void Run(HidUps& ups, const Row& row)
    {
        if (row.kind == RULE) {
            row.rule(ups);
            return;
        }
        hid::UsageValue* const value = ups.ValueOf(row.source);
        // A condition replaces the presence test, so value may be null after this line. The WATCH
        // and RANGED cases below dereference it and therefore need rows without a condition, as
        // the table has them; PLAIN does not touch it and POLL accepts null.
        if (row.condition != nullptr ? !row.condition(ups) : value == nullptr) {
            return;
        }
        const Id* const ids = row.ids.begin();
        switch (row.kind) {
        case POLL:
            ups.PollUnlessActive(value);
            break;
        case WATCH:
            // The first id of the row names the change flag, so the watched setting must come
            // first in ids.
            ups.WatchValue(static_cast<std::uint32_t>(ids[0].id), *value);
            break;
        case RANGED: {
            if (row.watch) {
                ups.WatchValue(static_cast<std::uint32_t>(ids[0].id), *value);
            }
            // A range of fewer than two entries offers no choice. The low transfer voltage, for
            // instance, gets "10111" plus its range id when there are two or more, and otherwise
            // just "10001", which is not settable. RANGED rows must list exactly these three ids
            // in this order.
            if ((ups.*row.range)().size() >= 2) {
                ups.InsertProperty(ids[0].id, Record(ids[0].flags));
                ups.InsertProperty(ids[1].id, Record(ids[1].flags));
            } else {
                ups.InsertProperty(ids[2].id, Record(ids[2].flags));
            }
            // Leaves before the loop below, which would insert the range id even for a unit
            // without a usable range.
            return;
        }
        case PLAIN:
        case RULE:
            break;
        }
        for (const Id& id : row.ids) {
            ups.InsertProperty(id.id, Record(id.flags));
        }
    }
};

// ---- the object ----

void HidUps::SetOperatorFactory(OperatorFactory factory)
{
    // Taken for the whole assignment, so that MakeOperator copies either the old or the new
    // factory and not one that is half replaced.
    std::lock_guard<std::mutex> hold(OperatorFactoryLock());
    OperatorFactorySlot() = std::move(factory);
}

HidUps::HidUps(device::Device* device, const ExtraInfo& info) : m_device(device), m_extraInfo(info) {}

// The call to Stop is resolved within this class, as virtual calls in a destructor are, so the
// operator's retry pause is ended here too.
HidUps::~HidUps()
{
    // The proxy thread must be gone first; the mapping unregisters its
    // notices from the operator, so it goes before the operator.
    Stop();
    m_mapping.reset();
    // Withdrawn before the operator is destroyed, so that a stop from another thread no longer
    // finds it.
    m_operatorStop.Use(nullptr);
    m_operator.reset();
}

void HidUps::Stop()
{
    // Comes before the base's stop: the proxy thread may be sitting in a retry pause of the
    // operator, and the base would otherwise have to wait for that pause to run out.
    m_operatorStop.Raise();
    ProxyBase::Stop();
}

// Answers whether this class serves the device. Failures of every kind, exceptions included, count
// as no.
bool HidUps::Probe(device::Device* device, ExtraInfo& info)
{
    if (device == nullptr) {
        return false;
    }
    try {
        std::unique_ptr<hid::HidOperator> op = MakeOperator(*device);
        if (!op) {
            return false;
        }
        hid::Identity identity;  // -1, -1, -1
        // The identity is fetched before the operator is opened. When this fails, info is left as
        // the caller passed it.
        if (!op->FetchIdentity(identity)) {
            return false;
        }
        // Opened for any device; the identity decides, not this result.
        op->Initialize(hid::Identity());
        info.usbVendor = identity.vendor;
        info.usbProduct = identity.product;
        info.usbRelease = identity.version;
        // Adds its bits to the mask, so marks set earlier by the caller stay.
        info.mask |= EXTRA_USB_VENDOR | EXTRA_USB_PRODUCT | EXTRA_USB_RELEASE;
        op.reset();
        // Vendor and product must both match. Info already holds the identity at this point, so a
        // caller can use it even when the answer is false.
        return identity.vendor == device::linux::HID_UPS_VENDOR_ID && identity.product == HID_UPS_PRODUCT_ID;
    } catch (...) {
        return false;
    }
}

// May run more than once on the same object: it first drops the mapping and operator of an earlier
// run in the order the destructor uses. It returns true only with an operator in place and polling
// started.
bool HidUps::OnInit()
{
    try {
        // A mapping refers to the operator it was filled from.
        m_mapping.reset();
        m_operatorStop.Use(nullptr);
        // Without a device the operator stays null, both blocks below are skipped and the result
        // is false.
        m_operator = m_device != nullptr ? MakeOperator(*m_device) : nullptr;
        // In use from the first cycle of its Initialize on: a stop ends its
        // retry pauses.
        m_operatorStop.Use(m_operator.get());
        // The checks build on each other: the operator must be open before its application
        // collection is tested, and Initialize then reads usages through it. The first failure
        // ends the chain.
        if (m_operator && (!m_operator->Initialize(hid::Identity()) ||
                           !m_operator->IsHidApplication(hid::Usage(HID_UPS_APPLICATION)) || !Initialize())) {
            m_mapping.reset();
            m_operatorStop.Use(nullptr);
            m_operator.reset();
        }
        if (m_operator) {
            // Started last, when the mapping, the property ids and the change flags are complete.
            StartPolling();
            return true;
        }
        return false;
    } catch (...) {
        // Records the failure without throwing on, unlike SetError(true). The mapping and operator
        // are not released here; the next OnInit or the destructor does that.
        SetError(false);
        return false;
    }
}

void HidUps::OnNotifyDeviceRemoved(device::Device* device)
{
    // Ignores null and removals of other devices, which must not end this proxy.
    if (device != nullptr && device == m_device) {
        ProxyBase::OnNotifyDeviceRemoved(device);
    }
}

bool HidUps::Initialize()
{
    // Reset separately, because the assignment below would build the new mapping while the old one
    // still exists.
    m_mapping.reset();
    m_mapping = std::make_unique<UsageMapping>();
    m_mapping->Initialize(m_operator.get());
    // Turns a failure while the mapping was filled into an exception, before the texts and the
    // table are read from it.
    IsError(true);

    const std::string model = ProductName();
    const std::string serial = SerialNumber();
    const HidModelTables& tables = HidTables();
    // Bits are only added, so a repeated start-up keeps those found before.
    m_quirks |= DeriveHidQuirks(tables, model, serial);
    m_rewriteStartupDelay = RewritesStartupDelay(tables, serial);

    // Fetched once and kept over later start-ups. A text made up of spaces is trimmed to empty,
    // and FirmwareVersion then answers with the serial number.
    if (m_firmware.empty() && Has(SLOT_PowerSummary_0xFF01_0xD0)) {
        m_firmware = SlotText(SLOT_PowerSummary_0xFF01_0xD0);
        TrimSpace(m_firmware);
    }

    IsError(true);
    std::size_t count = 0;
    const Startup::Row* const rows = Startup::Rows(count);
    // A failed value read in a row throws out of this loop to OnInit, so the rows after it do not
    // run.
    for (std::size_t n = 0; n < count; ++n) {
        Startup::Run(*this, rows[n]);
    }
    return true;
}

void HidUps::InsertProperty(int id, const VALUE_PROPERTY& property)
{
    // emplace leaves an existing entry alone. That also holds for a second start-up: ids from the
    // first one stay with their records.
    m_properties.emplace(id, property);
}

// Accepts null, so callers can pass the result of ValueOf unchecked. A value without a property
// counts as one that does not arrive by itself and is polled.
void HidUps::PollUnlessActive(hid::UsageValue* value)
{
    if (value == nullptr) {
        return;
    }
    const hid::Property* const property = hid::GetProperty(*value);
    if (property == nullptr || !property->IsActively()) {
        m_operator->RegisterPolled(value);
    }
}

void HidUps::WatchValue(std::uint32_t id, hid::UsageValue& value)
{
    // The flag exists before its notice can run, and stays where it is.
    std::atomic<bool>& flag = m_configChanged[id];
    flag.store(false);
    // The baseline for later comparison, read before the notice exists. The two casts keep the bit
    // pattern of a negative reading: -1 becomes 4294967295.
    const auto last = static_cast<std::uint32_t>(static_cast<int>(value));
    m_operator->RegisterNotice(&value, ConfigChangedInputNotice(&flag, last));
}

bool HidUps::ConfigChanged(std::uint32_t id) const
{
    // Looks up with find, since operator[] would add an entry and make IsWatched report an id that
    // has no watch.
    const auto found = m_configChanged.find(id);
    return found != m_configChanged.end() && found->second.load();
}

// ---- slots and texts ----

hid::UsageValue* HidUps::Slot(UsageSlot slot) const
{
    // Null both for a slot the unit lacks and for the time before Initialize has made a mapping,
    // so Has is false in either case.
    return m_mapping ? m_mapping->Value(slot) : nullptr;
}

// The kind decides how index is read, as a UsageSlot or as a ValueSelection; building sources with
// S, SEL and NOTHING keeps the two matched.
hid::UsageValue* HidUps::ValueOf(ValueSource source) const
{
    switch (source.kind) {
    case ValueSource::SLOT:
        return Slot(static_cast<UsageSlot>(source.index));
    case ValueSource::SELECTION:
        return Select(static_cast<ValueSelection>(source.index));
    case ValueSource::NONE:
        break;
    }
    return nullptr;
}

hid::UsageValue* HidUps::Select(ValueSelection selection) const
{
    // Guards the array access below. SELECTION_COUNT is a valid enumerator but has no list.
    if (!m_mapping || selection < 0 || selection >= SELECTION_COUNT) {
        return nullptr;
    }
    // The order within a list sets the preference. SELECT_LOW_TRANSFER on a unit with just the
    // input usages, for example, passes over both output slots and returns an input one.
    return m_mapping->First(SELECTIONS[selection]);
}

// A missing slot gives an empty text, so callers test for empty instead of asking for the slot
// first.
std::string HidUps::SlotText(UsageSlot slot) const
{
    hid::UsageValue* const value = Slot(slot);
    if (value == nullptr || !m_operator) {
        return std::string();
    }
    return m_operator->TranslateToString(*value);
}

std::string HidUps::ProductName() const
{
    IsError(true);
    return SlotText(SLOT_PowerSummary_iProduct);
}

std::string HidUps::SerialNumber() const
{
    IsError(true);
    return SlotText(SLOT_PowerSummary_iSerialNumber);
}

std::string HidUps::FirmwareVersion() const
{
    IsError(true);
    // Because of this fallback, the firmware row of the start-up table accepts either a firmware
    // text or a serial number.
    return m_firmware.empty() ? SerialNumber() : m_firmware;
}

std::string HidUps::LcdFirmwareVersion() const
{
    IsError(true);
    return SlotText(SLOT_PowerSummary_0xFF01_0xD2);
}

std::string HidUps::UsbFirmwareVersion() const
{
    IsError(true);
    return SlotText(SLOT_PowerSummary_0xFF01_0xD1);
}

bool HidUps::HasScheduleIssue(FEATURE_SUPPORTED number) const
{
    // Other features are answered without fetching the serial number, which would throw on a
    // failed proxy.
    if (number != FEATURE_SHUTDOWN_WEEK && number != FEATURE_RESTORE_WEEK && number != FEATURE_RESTORE_TWO_WEEKS) {
        return false;
    }
    return ScheduleIssueSerial(SerialNumber());
}

bool HidUps::ScheduleIssueSerial(const std::string& serial)
{
    if (!StartsWith(serial, "QE")) {
        return false;
    }
    // The text has at least two characters here, so substr cannot throw; for a bare "QE" it yields
    // an empty text and the extraction fails. "QE07" reads 7 and is true, "QE12" reads 12 and is
    // false, "QE5A" stops at the letter, reads 5 and is true, and "QEAB" fails and is false.
    std::istringstream digits(serial.substr(2, 2));
    int number = 0;
    return static_cast<bool>(digits >> number) && number <= 9;
}

void HidUps::TrimSpace(std::string& text)
{
    // Only the space character counts; tabs and line ends stay. An empty or all-space text has no
    // such position and ends up empty.
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    // The tail goes first, so that first still points at the right character. In "  A1 " first is
    // 2: erasing from 4 leaves "  A1", and erasing the first two leaves "A1".
    text.erase(text.find_last_not_of(' ') + 1);
    text.erase(0, first);
}

int HidUps::UpsClassCode(const std::string& productName, bool boost, bool buck)
{
    struct Rule {
        int code;
        bool (*holds)(const std::string& text, bool boostOrBuck);
    };
    // The first match wins, so the order is part of the result. A "KV" name gives 3 even without
    // boost and buck, whereas a name containing "PFC" gives 6 only with one of them and 0
    // otherwise. A name with both "PFC" and "TD" gives 6, not 2.
    static const Rule RULES[] = {
        {3, [](const std::string& t, bool) { return StartsWith(t, "KV"); }},
        {3, [](const std::string& t, bool) { return StartsWith(t, "QMN6"); }},
        {0, [](const std::string&, bool boostOrBuck) { return !boostOrBuck; }},
        {6, [](const std::string& t, bool) { return Contains(t, "PFC") || (Contains(t, "SW") && Contains(t, "JP")); }},
        {2, [](const std::string& t, bool) { return Contains(t, "TD") || Contains(t, "TJ"); }},
    };
    for (const Rule& rule : RULES) {
        if (rule.holds(productName, boost || buck)) {
            return rule.code;
        }
    }
    // Reached by a unit with boost or buck whose name matches none of the text rules.
    return 1;
}

}  // namespace hidups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
