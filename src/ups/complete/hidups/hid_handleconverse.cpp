// The statement handler of the HID UPS. The HID UPS keeps no value cache:
// every query reads the usage value the operator (or a value proxy) holds
// now, every setting and command goes through an operation of HidUps.
//
// Each handled id has one row: what the UPS must offer (else the statement
// is not supported) and how the answer is made. Queries that answer one
// slot's value are plain rows; the others call their operation.
//
// Any error raised while a statement is carried out (a failed proxy, a lost
// device, a write the operator could not send) ends the statement with
// DRV_ERR_DEVICE_FAILURE and no values, and stops the proxy; every later
// statement then answers DRV_ERR_DEVICE_FAILURE at once.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "hid/usagevalue.h"
#include "kelo/driver/statementcatalogue.h"
#include "ups/complete/hidups/hidups.h"
#include "ups/complete/valueproperty.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace hidups {

using namespace kelo::driver;

namespace {

// Output voltages below this many thousandths of a volt count as off.
constexpr int OUTPUT_OFF_BELOW = 25000;
// The family code of the HID UPS (statement 326).
constexpr std::int32_t HID_FAMILY_CODE = 5;

}  // namespace

// Carries out statements for OnHandleConverse in three steps: Find looks up the row of an id,
// Offered tests whether this UPS has what the row needs, and Run pushes the answer or calls the
// row's operation. The struct has no data of its own; the state lives in the HidUps and the
// Statement passed along. Being nested in HidUps, it has a member's access to that class. Run
// relies on Offered having returned true for the same row, because it and many operations
// dereference their values without a null test.
struct HidUps::Converse {
    using Source = ValueSource;

    // What a row needs before it runs.
    enum Need : std::uint8_t {
        // The sources of such a row are not looked at, so an operation behind it must not count on
        // a slot being there.
        ALWAYS,
        FIRST,   // the first source is present
        BOTH,    // both sources are present
        // The operation behind such a row has to cope with one of its two values missing; AvrLevel
        // is the case, for a UPS that offers boost without buck or the reverse.
        EITHER,  // one of the two sources is present
        CHECK,   // the row's own test holds
    };

    // How a row answers.
    enum Answer : std::uint8_t {
        // The answers from here down to OUTPUT_OFF work on the first source, which Run
        // dereferences. A row that uses them therefore needs FIRST, and Plain sets exactly that.
        INT,          // the first source read as int
        TIMES_1000,   // percent to thousandths of a percent
        WHOLE_VOLTS,  // thousandths of a volt to volts, truncating toward zero
        BOOL,
        NOT_BOOL,
        UNSIGNED,
        // The value itself is not read, so the answer is 1 even while the slot holds 0. The
        // presence test in Offered has already decided the matter.
        ONE,          // offered at all: 1
        OUTPUT_OFF,   // 1 below OUTPUT_OFF_BELOW
        CALL,         // the row's operation
    };

    // Describes one statement. Plain leaves both function pointers null, Call fills call, and
    // Checked fills both. A CHECK row without check, or a CALL row without call, would jump
    // through a null pointer, so build rows with these three helpers.
    struct Row {
        std::uint32_t id;
        Need need;
        Source first;
        Source second;
        Answer answer;
        bool (*check)(HidUps&);              // CHECK
        void (*call)(HidUps&, Statement&);   // CALL
    };


    // Every read of a usage value is preceded by the throwing proxy check.
    static int ReadInt(const HidUps& ups, hid::UsageValue& value)
    {
        // The check comes before the conversion so that a proxy in error throws, and its last held
        // value is not passed off as a current one. The exception travels up to OnHandleConverse,
        // which turns it into DRV_ERR_DEVICE_FAILURE.
        ups.IsError(true);
        return static_cast<int>(value);
    }
    static unsigned int ReadUnsigned(const HidUps& ups, hid::UsageValue& value)
    {
        ups.IsError(true);
        return static_cast<unsigned int>(value);
    }
    static bool ReadBool(const HidUps& ups, hid::UsageValue& value)
    {
        ups.IsError(true);
        return static_cast<bool>(value);
    }

    // v x 1000, held at the ends of the int range.
    static std::int32_t Thousandfold(int v)
    {
        // The product is formed in 64 bits because it can leave the int range, and signed overflow
        // is undefined. A reading of 57 gives 57000, while 3000000 gives 3000000000, which the
        // next statement holds at 2147483647.
        const std::int64_t scaled = static_cast<std::int64_t>(v) * 1000;
        return static_cast<std::int32_t>(std::max<std::int64_t>(
            std::numeric_limits<std::int32_t>::min(), std::min<std::int64_t>(scaled, std::numeric_limits<std::int32_t>::max())));
    }
    static void Push(Statement& statement, std::int32_t value) { statement.values.push_back(value); }
    // Together with the overload above this decides how a result is stored: an int goes in as it
    // is, a bool as 1 or 0. An unsigned argument would fit both overloads equally well and not
    // compile, so callers cast it to std::int32_t first.
    static void Push(Statement& statement, bool value) { statement.values.push_back(value ? 1 : 0); }
    static void List(Statement& statement, const std::vector<int>& list)
    {
        // Replaces whatever values the statement held, unlike Push, which appends. An empty list
        // leaves the statement without values and its status unchanged.
        statement.values.assign(list.begin(), list.end());
    }
    static void Text(Statement& statement, const std::string& text) { statement.strings.push_back(text); }
    // A ranged setting the operation refused (outside the device's range).
    static void Accepted(Statement& statement, bool accepted)
    {
        // Acceptance leaves the status as it was, so a setting that succeeds adds neither a value
        // nor a code. Refusal is an ordinary result here, not an exception, and therefore does not
        // stop the proxy.
        if (!accepted) {
            statement.status = DRV_ERR_BAD_PARAMETER;
        }
    }
    static int P0(const Statement& statement) { return static_cast<int>(statement.params[0]); }
    static int P1(const Statement& statement) { return static_cast<int>(statement.params[1]); }

    // ---- checks ----
    static bool HasProduct(HidUps& ups) { return !ups.ProductName().empty(); }
    // As with the other text checks, an empty text makes the statement unsupported, so the caller
    // gets that status instead of a successful answer holding an empty string.
    static bool HasFirmware(HidUps& ups) { return !ups.FirmwareVersion().empty(); }
    static bool HasLcdFirmware(HidUps& ups) { return !ups.LcdFirmwareVersion().empty(); }
    static bool HasUsbFirmware(HidUps& ups) { return !ups.UsbFirmwareVersion().empty(); }
    static bool HasManufacturer(HidUps& ups)
    {
        // This check reads a slot's text, so it makes the same throwing proxy test as the value
        // reads. It runs inside Offered, hence a failed proxy ends the statement as a device
        // failure and not as unsupported.
        ups.IsError(true);
        return !ups.SlotText(SLOT_PowerSummary_iOEMInformation).empty();
    }
    static bool TransferRanges(HidUps& ups) { return ups.FeatureSupported(FEATURE_TRANSFER_RANGES); }
    static bool CapacityLimitRange(HidUps& ups) { return ups.FeatureSupported(FEATURE_CAPACITY_LIMIT_RANGE); }
    static bool RuntimeLimit(HidUps& ups)
    {
        // Shared by the range, the setting and the query of the runtime limit. The slot test
        // matters beyond the feature test because Runtime dereferences that slot directly.
        return ups.FeatureSupported(FEATURE_RUNTIME) && ups.Has(SLOT_PowerSummary_RemainingTimeLimit);
    }
    static bool FullyChargedKnown(HidUps& ups)
    {
        // The flag alone is enough. Without it, line state and remaining capacity must both be
        // present: a UPS that reports its capacity but not its line state does not offer the
        // statement.
        return ups.Has(SLOT_PowerSummary_PresentStatus_FullyCharged) ||
               (ups.Has(SLOT_PowerSummary_PresentStatus_ACPresent) && ups.Has(SLOT_PowerSummary_RemainingCapacity));
    }
    static bool UpsTypeKnown(HidUps& ups) { return ups.UpsType() != UPS_TYPE_UNDETERMINED; }
    // Where the transfer voltages live: the input collection (0), else the
    // output collection (1); neither: not supported.
    static bool TransferLocationKnown(HidUps& ups) { return TransferLocation(ups) >= 0; }
    static int TransferLocation(const HidUps& ups)
    {
        // Both voltages must be found in the same collection. If the input side has a high
        // transfer value but no low one, the search moves on to the output side, and a mixed pair
        // gives -1.
        if (ups.Select(SELECT_INPUT_HIGH_TRANSFER) != nullptr && ups.Select(SELECT_INPUT_LOW_TRANSFER) != nullptr) {
            return 0;
        }
        if (ups.Select(SELECT_OUTPUT_HIGH_TRANSFER) != nullptr && ups.Select(SELECT_OUTPUT_LOW_TRANSFER) != nullptr) {
            return 1;
        }
        // This result makes TransferLocationKnown false, so the row is refused before Location
        // runs. The answers pushed for this statement are therefore 0 or 1.
        return -1;
    }

    // ---- answers ----
    static void Temperature(HidUps& ups, Statement& st) { Push(st, ups.Temperature()); }
    // Remaining capacity at or below the warning limit, both in the units the
    // UPS reports them in.
    static void CapacityWarning(HidUps& ups, Statement& st)
    {
        // Both slots are dereferenced without a test, which the BOTH need of the row makes
        // possible. A row with a weaker need must not use this operation.
        const int limit = ReadInt(ups, *ups.Slot(SLOT_PowerSummary_WarningCapacityLimit));
        const int capacity = ReadInt(ups, *ups.Slot(SLOT_PowerSummary_RemainingCapacity));
        // Equality counts as a warning: with a limit of 20, a capacity of 20 answers 1 and a
        // capacity of 21 answers 0.
        Push(st, capacity <= limit);
    }
    static void Beeping(HidUps& ups, Statement& st) { Push(st, ups.Beeping()); }
    static void TestInProgress(HidUps& ups, Statement& st)
    {
        // Reduces the result code to 1 or 0. The code itself is answered by the TestResult
        // operation below, from the same call, so the two statements agree on what counts as
        // running.
        Push(st, ups.TestResult() == TEST_RESULT_IN_PROGRESS);
    }
    static void ShutdownPending(HidUps& ups, Statement& st) { Push(st, ups.ShutdownSchedulePending()); }
    static void RestorePending(HidUps& ups, Statement& st) { Push(st, ups.RestoreSchedulePending()); }
    static void AvrLevel(HidUps& ups, Statement& st) { Push(st, ups.AvrLevel()); }
    static void RestoreThreshold(HidUps& ups, Statement& st) { Push(st, ups.RestoreThresholdPending()); }
    static void ModelName(HidUps& ups, Statement& st) { Text(st, ups.ProductName()); }
    static void Firmware(HidUps& ups, Statement& st) { Text(st, ups.FirmwareVersion()); }
    static void Manufacturer(HidUps& ups, Statement& st)
    {
        ups.IsError(true);
        Text(st, ups.SlotText(SLOT_PowerSummary_iOEMInformation));
    }
    static void HighRange(HidUps& ups, Statement& st) { List(st, ups.RangeHighVoltageTransfer()); }
    static void LowRange(HidUps& ups, Statement& st) { List(st, ups.RangeLowVoltageTransfer()); }
    static void CapacityRange(HidUps& ups, Statement& st) { List(st, ups.RangeRemainingCapacityLimit()); }
    static void HighTransfer(HidUps& ups, Statement& st) { Push(st, ups.HighVoltageTransfer()); }
    static void LowTransfer(HidUps& ups, Statement& st) { Push(st, ups.LowVoltageTransfer()); }
    // Only state 2 answers 1; any other state the operator reports, not just a disabled alarm,
    // answers 0.
    static void AlarmEnabled(HidUps& ups, Statement& st) { Push(st, ups.AlarmState() == 2); }
    // The parameter goes to the operation unchecked, which compares it with the device's range and
    // returns false when it does not fit. Accepted turns that into DRV_ERR_BAD_PARAMETER.
    static void SetupHigh(HidUps& ups, Statement& st) { Accepted(st, ups.SetupHighVoltageTransfer(P0(st))); }
    static void SetupLow(HidUps& ups, Statement& st) { Accepted(st, ups.SetupLowVoltageTransfer(P0(st))); }
    static void SetupCapacityLimit(HidUps& ups, Statement& st)
    {
        Accepted(st, ups.SetupRemainingCapacityLimit(P0(st)));
    }
    static void SetupRestartCapacity(HidUps& ups, Statement& st)
    {
        // No result is passed to Accepted here, so this setting has no bad-parameter answer of its
        // own; it fails only by an exception. SetupSensitivity works the same way.
        ups.SetupBatteryCapacityBeforeStartup(st.params[0]);
    }
    static void SetupAlarm(HidUps& ups, Statement& st)
    {
        // Any nonzero parameter enables the alarm, not just 1.
        if (st.params[0] != 0) {
            ups.EnableAlarm();
        } else {
            ups.DisableAlarm();
        }
    }
    // The write reaches the UPS before the statement is answered; one that
    // cannot be sent stops the proxy.
    static void BuzzerTest(HidUps& ups, Statement&) { ups.AssignAndFlush(*ups.Slot(SLOT_UPS_0xFF86_0x72), 1); }
    static void Mute(HidUps& ups, Statement&) { ups.MuteAlarm(); }
    static void QuickTest(HidUps& ups, Statement&) { ups.Test(TEST_QUICK); }
    static void DeepTest(HidUps& ups, Statement&) { ups.Test(TEST_DEEP); }
    static void CancelTest(HidUps& ups, Statement&) { ups.Test(TEST_ABORT); }
    static void Sleep(HidUps& ups, Statement& st) { ups.Sleep(P0(st)); }
    static void TurnOff(HidUps& ups, Statement& st) { ups.Off(P0(st)); }
    // Uses the same operation as TurnOffOn with the first amount fixed at 0, so the statement's
    // first parameter becomes the second argument. A parameter of 60 calls OffnOn(0, 60), whereas
    // TurnOffOn with 60 and 120 calls OffnOn(60, 120).
    static void TurnOn(HidUps& ups, Statement& st) { ups.OffnOn(0, P0(st)); }
    static void TurnOffOn(HidUps& ups, Statement& st) { ups.OffnOn(P0(st), P1(st)); }
    static void CancelSchedule(HidUps& ups, Statement&) { ups.AbortShutdown(); }
    static void Attributes(HidUps& ups, Statement& st) { AnswerPropertyAttributes(ups.m_properties, st); }
    static void FullyCharged(HidUps& ups, Statement& st) { Push(st, ups.FullyCharged()); }
    static void UpsType(HidUps& ups, Statement& st) { Push(st, ups.UpsType()); }
    static void SetupSensitivity(HidUps& ups, Statement& st) { ups.SetupVoltageSensitivity(st.params[0]); }
    // The replacement date lives in the UPS: read from and written to its
    // slot, as six or more digits.
    static void ReplaceDate(HidUps& ups, Statement& st)
    {
        // The number read from the slot is stored first, because the text on the next line is
        // taken from the stored date. Without this step the answer could be a date from before the
        // slot last changed.
        ups.SetupBatteryReplaceDate(ReadUnsigned(ups, *ups.Slot(SLOT_PowerSummary_0xFF86_0x16)));
        Text(st, ups.BatteryReplaceDate());
    }
    static void SetupReplaceDate(HidUps& ups, Statement& st)
    {
        // The device is written before the stored date is changed. If the write throws, the second
        // line is skipped, and the stored date does not claim a value the UPS never received.
        ups.AssignAndFlush(*ups.Slot(SLOT_PowerSummary_0xFF86_0x16), st.params[0]);
        ups.SetupBatteryReplaceDate(st.params[0]);
    }
    static void ChangeCount(HidUps& ups, Statement& st)
    {
        // The fetch comes first so that the count pushed is the one that holds after it. In the
        // other order a change noticed by this very statement would show up one query late.
        ups.FetchConfigChangeID();
        Push(st, static_cast<std::int32_t>(ups.m_configChangeCount));
    }
    static void ChangedIds(HidUps& ups, Statement& st)
    {
        // The ids are appended to the statement's values, not assigned. When nothing is listed for
        // the given parameter, no value is added and the statement still succeeds.
        const std::vector<std::int32_t> ids = ups.ConfigChangedIds(st.params[0]);
        st.values.insert(st.values.end(), ids.begin(), ids.end());
    }
    static void MaxShutdown(HidUps& ups, Statement& st) { Push(st, ups.MaxShutdownDelay()); }
    static void MaxRestore(HidUps& ups, Statement& st) { Push(st, ups.MaxRestoreDelay()); }
    static void TestResult(HidUps& ups, Statement& st) { Push(st, ups.TestResult()); }
    static void MaxSleep(HidUps& ups, Statement& st) { Push(st, ups.MaxSleepDelay()); }
    static void LimitExpired(HidUps& ups, Statement& st) { Push(st, ups.RemainingTimeLimitExpired()); }
    // Works the location out a second time, since the check can return only true or false and its
    // result is not kept in the row.
    static void Location(HidUps& ups, Statement& st) { Push(st, TransferLocation(ups)); }
    static void LcdFirmware(HidUps& ups, Statement& st) { Text(st, ups.LcdFirmwareVersion()); }
    static void UsbFirmware(HidUps& ups, Statement& st) { Text(st, ups.UsbFirmwareVersion()); }
    static void FamilyCode(HidUps&, Statement& st) { Push(st, HID_FAMILY_CODE); }
    static void RuntimeRange(HidUps& ups, Statement& st) { List(st, ups.RangeRemainingTimeLimit()); }
    static void SetupRuntime(HidUps& ups, Statement& st) { Accepted(st, ups.SetupRemainingTimeLimit(P0(st))); }
    static void Runtime(HidUps& ups, Statement& st)
    {
        // The slot is dereferenced without a test; the RuntimeLimit check on the row has already
        // found it present.
        Push(st, ReadInt(ups, *ups.Slot(SLOT_PowerSummary_RemainingTimeLimit)));
    }

    // ---- the table ----
    static constexpr Row Plain(std::uint32_t id, Source source, Answer answer)
    {
        // The need is fixed at FIRST because Run dereferences the first source of a plain row. The
        // second source is left as NOTHING, and no plain answer looks at it.
        return {id, FIRST, source, NOTHING, answer, nullptr, nullptr};
    }
    static constexpr Row Call(std::uint32_t id, Need need, Source first, Source second,
                              void (*call)(HidUps&, Statement&))
    {
        // The two sources serve the presence test in Offered and are not handed to the operation,
        // which fetches its own values. When an operation starts to use another slot directly, its
        // row has to name that slot too.
        return {id, need, first, second, CALL, nullptr, call};
    }
    static constexpr Row Checked(std::uint32_t id, bool (*check)(HidUps&), void (*call)(HidUps&, Statement&))
    {
        // Used where presence of one or two sources cannot express the condition, such as a
        // non-empty text, a supported feature or a choice between slots.
        return {id, CHECK, NOTHING, NOTHING, CALL, check, call};
    }

    // The rows, by rising id.
    static const Row* Find(std::uint32_t id)
    {
        // Built once, on the first call, and shared by all HidUps objects, so rows hold no state
        // of a particular UPS. What differs between devices is looked up later through ValueOf and
        // the checks.
        static const Row ROWS[] = {
            Plain(STMT_INPUT_VOLTAGE, S(SLOT_Input_Voltage), INT),
            Plain(STMT_OUTPUT_VOLTAGE, S(SLOT_Output_Voltage), INT),
            Plain(STMT_OUTPUT_LOAD, S(SLOT_Output_PercentLoad), TIMES_1000),
            Plain(STMT_BATTERY_CAPACITY, S(SLOT_PowerSummary_RemainingCapacity), TIMES_1000),
            Plain(STMT_BATTERY_VOLTAGE, S(SLOT_PowerSummary_Voltage), INT),
            Call(STMT_TEMPERATURE, FIRST, S(SLOT_Battery_Temperature), NOTHING, Temperature),
            Plain(STMT_OUTPUT_FREQUENCY, S(SLOT_Output_Frequency), INT),
            Plain(STMT_RUNTIME, S(SLOT_PowerSummary_RunTimeToEmpty), INT),
            Plain(STMT_POWER_FAILURE, S(SLOT_PowerSummary_PresentStatus_ACPresent), NOT_BOOL),
            Plain(STMT_BATTERY_LOW, S(SLOT_PowerSummary_PresentStatus_BelowRemainingCapacityLimit), BOOL),
            Call(STMT_CAPACITY_WARNING, BOTH, S(SLOT_PowerSummary_WarningCapacityLimit),
                 S(SLOT_PowerSummary_RemainingCapacity), CapacityWarning),
            // Beeping reads the line state as well.
            Call(STMT_ALARM_BEEPING, BOTH, SEL(SELECT_ALARM_CONTROL), S(SLOT_PowerSummary_PresentStatus_ACPresent),
                 Beeping),
            Call(STMT_TEST_IN_PROGRESS, FIRST, SEL(SELECT_TEST), NOTHING, TestInProgress),
            Call(STMT_SHUTDOWN_PENDING, FIRST, S(SLOT_Output_DelayBeforeShutdown), NOTHING, ShutdownPending),
            Call(STMT_RESTORE_PENDING, FIRST, S(SLOT_Output_DelayBeforeStartup), NOTHING, RestorePending),
            Call(STMT_AVR_LEVEL, EITHER, S(SLOT_Output_Boost), S(SLOT_Output_Buck), AvrLevel),
            Call(STMT_RESTORE_THRESHOLD_PENDING, FIRST, SEL(SELECT_RESTART_CAPACITY), NOTHING, RestoreThreshold),
            Plain(STMT_CHARGING, S(SLOT_PowerSummary_PresentStatus_Charging), BOOL),
            Plain(STMT_DISCHARGING, S(SLOT_PowerSummary_PresentStatus_Discharging), BOOL),
            Plain(STMT_BATTERY_MISSING, S(SLOT_PowerSummary_PresentStatus_BatteryPresent), NOT_BOOL),
            Plain(STMT_OVERLOAD, S(SLOT_Output_Overload), BOOL),
            Plain(STMT_RATED_WATTS, S(SLOT_Output_ConfigActivePower), INT),
            Plain(STMT_RATED_VOLTAGE, S(SLOT_Input_ConfigVoltage), WHOLE_VOLTS),
            Plain(STMT_RATED_BATTERY_VOLTAGE, S(SLOT_PowerSummary_ConfigVoltage), INT),
            Checked(STMT_MODEL_NAME, HasProduct, ModelName),
            Checked(STMT_FIRMWARE_VERSION, HasFirmware, Firmware),
            Checked(STMT_MANUFACTURER, HasManufacturer, Manufacturer),
            Checked(STMT_HIGH_TRANSFER_RANGE, TransferRanges, HighRange),
            Checked(STMT_LOW_TRANSFER_RANGE, TransferRanges, LowRange),
            Checked(STMT_BATTERY_THRESHOLD_RANGE, CapacityLimitRange, CapacityRange),
            Plain(STMT_BOOST_SUPPORTED, S(SLOT_Output_Boost), ONE),
            Plain(STMT_BUCK_SUPPORTED, S(SLOT_Output_Buck), ONE),
            Call(STMT_HIGH_TRANSFER_VOLTAGE, FIRST, SEL(SELECT_HIGH_TRANSFER_WATCH), NOTHING, HighTransfer),
            Call(STMT_LOW_TRANSFER_VOLTAGE, FIRST, SEL(SELECT_LOW_TRANSFER_WATCH), NOTHING, LowTransfer),
            Plain(STMT_BATTERY_THRESHOLD, S(SLOT_PowerSummary_RemainingCapacityLimit), INT),
            Plain(STMT_RESTART_CAPACITY, SEL(SELECT_RESTART_CAPACITY), UNSIGNED),
            Call(STMT_ALARM_CONTROL, FIRST, SEL(SELECT_ALARM_CONTROL), NOTHING, AlarmEnabled),
            Call(STMT_SETUP_HIGH_TRANSFER, FIRST, SEL(SELECT_HIGH_TRANSFER_WATCH), NOTHING, SetupHigh),
            Call(STMT_SETUP_LOW_TRANSFER, FIRST, SEL(SELECT_LOW_TRANSFER_WATCH), NOTHING, SetupLow),
            Call(STMT_SETUP_BATTERY_THRESHOLD, FIRST, S(SLOT_PowerSummary_RemainingCapacityLimit), NOTHING,
                 SetupCapacityLimit),
            Call(STMT_SETUP_RESTART_CAPACITY, FIRST, SEL(SELECT_RESTART_CAPACITY), NOTHING, SetupRestartCapacity),
            Call(STMT_SETUP_ALARM, FIRST, SEL(SELECT_ALARM_CONTROL), NOTHING, SetupAlarm),
            Call(STMT_BUZZER_TEST, FIRST, S(SLOT_UPS_0xFF86_0x72), NOTHING, BuzzerTest),
            Call(STMT_MUTE_ALARM, FIRST, SEL(SELECT_ALARM_CONTROL), NOTHING, Mute),
            Call(STMT_QUICK_TEST, FIRST, SEL(SELECT_TEST), NOTHING, QuickTest),
            Call(STMT_BATTERY_CALIBRATION, FIRST, SEL(SELECT_TEST), NOTHING, DeepTest),
            Call(STMT_CANCEL_TEST, FIRST, SEL(SELECT_TEST), NOTHING, CancelTest),
            // Sleep and turn-off write both delays.
            Call(STMT_SLEEP, BOTH, S(SLOT_Output_DelayBeforeShutdown), S(SLOT_Output_DelayBeforeStartup), Sleep),
            Call(STMT_TURN_OFF, BOTH, S(SLOT_Output_DelayBeforeShutdown), S(SLOT_Output_DelayBeforeStartup), TurnOff),
            Call(STMT_TURN_ON, BOTH, S(SLOT_Output_DelayBeforeShutdown), S(SLOT_Output_DelayBeforeStartup), TurnOn),
            Call(STMT_TURN_OFF_ON, BOTH, S(SLOT_Output_DelayBeforeShutdown), S(SLOT_Output_DelayBeforeStartup),
                 TurnOffOn),
            Call(STMT_CANCEL_SCHEDULE, BOTH, S(SLOT_Output_DelayBeforeShutdown), S(SLOT_Output_DelayBeforeStartup),
                 CancelSchedule),
            Plain(STMT_OUTPUT_OFF, S(SLOT_Output_Voltage), OUTPUT_OFF),
            Call(STMT_PROPERTY_ATTRIBUTES, ALWAYS, NOTHING, NOTHING, Attributes),
            Checked(STMT_FULLY_CHARGED, FullyChargedKnown, FullyCharged),
            Checked(STMT_UPS_TYPE, UpsTypeKnown, UpsType),
            Plain(STMT_VOLTAGE_SENSITIVITY, SEL(SELECT_VOLTAGE_SENSITIVITY), UNSIGNED),
            Call(STMT_SETUP_VOLTAGE_SENSITIVITY, FIRST, SEL(SELECT_VOLTAGE_SENSITIVITY), NOTHING, SetupSensitivity),
            Call(STMT_BATTERY_REPLACED_DATE, FIRST, S(SLOT_PowerSummary_0xFF86_0x16), NOTHING, ReplaceDate),
            Call(STMT_SETUP_BATTERY_REPLACED_DATE, FIRST, S(SLOT_PowerSummary_0xFF86_0x16), NOTHING,
                 SetupReplaceDate),
            Call(STMT_CONFIG_CHANGE_COUNT, ALWAYS, NOTHING, NOTHING, ChangeCount),
            Call(STMT_CONFIG_CHANGED_IDS, ALWAYS, NOTHING, NOTHING, ChangedIds),
            Plain(STMT_BUZZER_TEST_SUPPORTED, S(SLOT_UPS_0xFF86_0x72), ONE),
            Call(STMT_MAX_SHUTDOWN_DELAY, FIRST, S(SLOT_Output_DelayBeforeShutdown), NOTHING, MaxShutdown),
            Call(STMT_MAX_RESTORE_DELAY, FIRST, S(SLOT_Output_DelayBeforeStartup), NOTHING, MaxRestore),
            Call(STMT_TEST_RESULT, FIRST, SEL(SELECT_TEST), NOTHING, TestResult),
            Call(STMT_MAX_SLEEP_DELAY, FIRST, S(SLOT_Output_DelayBeforeShutdown), NOTHING, MaxSleep),
            Call(STMT_RUNTIME_LIMIT_EXPIRED, FIRST, S(SLOT_PowerSummary_PresentStatus_RemainingTimeLimitExpired),
                 NOTHING, LimitExpired),
            Checked(STMT_FEATURE_FLAG_226, TransferLocationKnown, Location),
            Checked(STMT_LCD_FIRMWARE_VERSION, HasLcdFirmware, LcdFirmware),
            Checked(STMT_USB_FIRMWARE_VERSION, HasUsbFirmware, UsbFirmware),
            Call(STMT_PROTOCOL_FAMILY, ALWAYS, NOTHING, NOTHING, FamilyCode),
            Checked(STMT_RUNTIME_THRESHOLD_RANGE, RuntimeLimit, RuntimeRange),
            Checked(STMT_SETUP_RUNTIME_THRESHOLD, RuntimeLimit, SetupRuntime),
            Checked(STMT_RUNTIME_THRESHOLD, RuntimeLimit, Runtime),
        };
        // Adding or removing a row stops the build until this number is changed with it, which
        // guards against a row lost or doubled by accident.
        static_assert(std::size(ROWS) == 75, "one row per statement the HID UPS carries out");
        // A linear search, so a row out of order is still found. Were an id to appear twice, the
        // first row would win and the second would never run.
        for (const Row& row : ROWS) {
            if (row.id == id) {
                return &row;
            }
        }
        return nullptr;
    }

    static bool Offered(HidUps& ups, const Row& row)
    {
        // Asks for presence and reads no usage value for the source-based needs. A source that is
        // absent answers null from ValueOf, which is what makes the statement unsupported.
        switch (row.need) {
        case ALWAYS:
            return true;
        case FIRST:
            return ups.ValueOf(row.first) != nullptr;
        case BOTH:
            return ups.ValueOf(row.first) != nullptr && ups.ValueOf(row.second) != nullptr;
        case EITHER:
            return ups.ValueOf(row.first) != nullptr || ups.ValueOf(row.second) != nullptr;
        case CHECK:
            // The check may throw, as HasManufacturer does for a proxy in error, so this function
            // has to be called inside the try block of OnHandleConverse.
            return row.check(ups);
        }
        // Not reached for the needs listed above, which all return; it covers a value outside the
        // enumeration by refusing the statement.
        return false;
    }

    static void Run(HidUps& ups, const Row& row, Statement& st)
    {
        // Rows with an operation leave here, before the dereference below: several of them have
        // NOTHING as their first source and so no value to refer to.
        if (row.answer == CALL) {
            row.call(ups, st);
            return;
        }
        // Valid because Offered has just found this source present. Calling Run without that test
        // would dereference a null pointer.
        hid::UsageValue& value = *ups.ValueOf(row.first);
        switch (row.answer) {
        case INT:
            Push(st, ReadInt(ups, value));
            break;
        case TIMES_1000:
            // A load of 42 percent is answered as 42000.
            Push(st, Thousandfold(ReadInt(ups, value)));
            break;
        case WHOLE_VOLTS:
            // Integer division drops the fraction without rounding: 229900 thousandths of a volt
            // give 229, not 230.
            Push(st, ReadInt(ups, value) / 1000);
            break;
        case BOOL:
            Push(st, ReadBool(ups, value));
            break;
        case NOT_BOOL:
            // The slot states the opposite of what is asked: with line power present the value is
            // true and the power-failure statement answers 0. The negation gives a bool, which is
            // stored as 0 or 1.
            Push(st, !ReadBool(ups, value));
            break;
        case UNSIGNED:
            // Statement values are signed, so the bit pattern is kept and not the amount: a
            // reading of 4294967295 is stored as -1. A caller has to convert it back to unsigned.
            Push(st, static_cast<std::int32_t>(ReadUnsigned(ups, value)));
            break;
        case ONE:
            Push(st, true);
            break;
        case OUTPUT_OFF:
            // The limit itself counts as on: 24999 answers 1 and 25000 answers 0.
            Push(st, ReadInt(ups, value) < OUTPUT_OFF_BELOW);
            break;
        // Already handled at the top of the function; the case is listed so that the switch names
        // every Answer.
        case CALL:
            break;
        }
    }
};

// Answers one statement in place: status, values and strings are written into the object passed
// in, which must not be null. Exceptions raised after the first error test are caught here, so an
// operation may simply throw to end its statement.
void HidUps::OnHandleConverse(Statement* statement)
{
    Statement& st = *statement;
    // A proxy in error answers every statement, whatever its id, at once.
    const bool inError = IsError(false);
    // The question is put with false, which reports the error as a result; the throwing form would
    // escape, since the try block has not begun. Results already in the statement are cleared so
    // that none accompany the failure status.
    if (inError) {
        st.status = DRV_ERR_DEVICE_FAILURE;
        st.values.clear();
        st.strings.clear();
        return;
    }
    try {
        // This step can settle a statement by itself. For any outcome other than DISPATCH the
        // function returns at once and leaves the statement as that step left it, without looking
        // for a row.
        if (BeginDispatch(FAMILY_HID, st, inError) != DispatchStep::DISPATCH) {
            return;
        }
        const Converse::Row* const row = Converse::Find(st.id);
        // An unknown id and a known one this UPS cannot serve get the same answer. The null test
        // must stay first, because Offered takes the row by reference.
        if (row == nullptr || !Converse::Offered(*this, *row)) {
            AnswerUnsupported(FAMILY_HID, st);
            return;
        }
        Converse::Run(*this, *row, st);
    } catch (const SlotMissing&) {
        // The operation needs a value this UPS lacks: nothing was written,
        // the UPS is as healthy as before.
        st.status = DRV_ERR_NOT_SUPPORTED;
        // An operation may have pushed results before it met the missing slot, and these are
        // dropped. SetError is not called here, so the next statement is carried out normally.
        st.values.clear();
        st.strings.clear();
    } catch (...) {
        // A failed proxy check, a lost device or a write that could not be
        // sent: the statement failed and the proxy stops.
        st.status = DRV_ERR_DEVICE_FAILURE;
        // Removes partial results, so a caller never finds values next to a failure status.
        st.values.clear();
        st.strings.clear();
        // From here on the error test at the top of this function ends later statements before
        // they reach the table.
        SetError(false);
    }
}

}  // namespace hidups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
