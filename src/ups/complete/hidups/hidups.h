#pragma once
// The proxy of a UPS that presents itself as a USB HID power device (a
// hiddev node), served through the HID operator. It keeps no value cache:
// every measurement and setting is read from or written to the usage values
// of the usage mapping when a statement asks for it. What the proxy keeps is
// the set of available property ids with their attribute records, the
// change-tracking state, the quirk word, the test-watch state and a few
// texts.
//
// Everything but the constructor and the static Probe runs on the proxy
// thread. The input notices registered at start-up run on the operator's
// threads and write only atomic flags (see hidupsnotices.h).
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hid/hidoperator.h"
#include "ups/complete/extrainfo.h"
#include "ups/complete/hidups/operatorstop.h"
#include "ups/complete/hidups/usagemapping.h"
#include "ups/complete/proxybase.h"
#include "ups/complete/rangelist.h"
#include "ups/complete/valueproperty.h"

namespace veltranova {
namespace device {
class Device;
}
namespace ups {
namespace complete {
namespace hidups {

// Bits of the HID quirk word (set only by Initialize, from the lists of
// hid_quirks.h, never cleared).
enum : std::uint32_t {
    // RemainingTimeLimitExpired is run time to empty at or below the
    // remaining time limit instead of its own usage.
    HID_QUIRK_LIMIT_FROM_RUNTIME = 0x1,
    // Test result 4 (aborted) on line power without an abort request reads 2.
    HID_QUIRK_ABORTED_IS_WARNING = 0x2,
    // After a deep test that lasted more than 2 polls, result 2 reads 1; set
    // on every unit.
    HID_QUIRK_LONG_DEEP_TEST_PASSES = 0x4,
    // A test still in progress while AC is absent is aborted by the poll.
    HID_QUIRK_ABORT_TEST_ON_BATTERY = 0x8,
};

// The product id of the maker's HID UPSes.
constexpr int HID_UPS_PRODUCT_ID = 0x0501;
// The application collection every HID UPS carries: Power Device page, UPS.
constexpr std::uint32_t HID_UPS_APPLICATION = 0x00840004;
// UPS class code (statement 174) while it is not determined.
constexpr int UPS_TYPE_UNDETERMINED = 7;

class HidUps : public ProxyBase {
public:
    // How the proxy and its probe make the HID operator of a device; tests
    // put an operator over a simulated device in here. The default is
    // hid::HidOperator::CreateObject.
    using OperatorFactory = std::function<std::unique_ptr<hid::HidOperator>(const device::Device&)>;
    // An empty factory restores the default. Not while a probe or a proxy
    // makes its operator.
    static void SetOperatorFactory(OperatorFactory factory);

    // The numbers FeatureSupported answers.
    enum FEATURE_SUPPORTED : int {
        FEATURE_BOOST = 0,
        FEATURE_BUCK = 1,
        FEATURE_LOAD = 2,
        FEATURE_OVERLOAD = 3,
        FEATURE_SHUTDOWN_WEEK = 4,
        FEATURE_RESTORE_WEEK = 5,
        FEATURE_RESTORE_TWO_WEEKS = 6,
        FEATURE_ALWAYS = 7,
        FEATURE_INPUT_FREQUENCY = 9,
        FEATURE_VOLTAGE_SENSITIVITY = 10,
        FEATURE_TRANSFER_RANGES = 11,
        FEATURE_CAPACITY_LIMIT_RANGE = 13,
        FEATURE_RUNTIME = 14,
    };

    // The first-present slot lists that several operations read through.
    enum ValueSelection : int {
        SELECT_ALARM_CONTROL,
        SELECT_TEST,
        SELECT_VOLTAGE_SENSITIVITY,
        SELECT_RESTART_CAPACITY,
        SELECT_LOW_TRANSFER,
        SELECT_HIGH_TRANSFER,
        SELECT_LOW_TRANSFER_WATCH,   // prefers the input collection
        SELECT_HIGH_TRANSFER_WATCH,  // prefers the input collection
        SELECT_OUTPUT_LOW_TRANSFER,
        SELECT_OUTPUT_HIGH_TRANSFER,
        SELECT_INPUT_LOW_TRANSFER,
        SELECT_INPUT_HIGH_TRANSFER,
        SELECTION_COUNT,
    };

    // Stores the device (kept, not owned) and a copy of the probe result;
    // touches no device.
    HidUps(device::Device* device, const ExtraInfo& info);
    ~HidUps() override;

    // True when the device is the maker's HID UPS (vendor KELO_USB_VENDOR_ID,
    // product 0x0501). Whatever the answer, the identity read is stored in
    // the probe result (vendor, product, release; mask 0x380) once it could
    // be fetched. Its own operator, released before it returns.
    static bool Probe(device::Device* device, ExtraInfo& info);

    // Hands a removal of the proxy's own device to the proxy base.
    void OnNotifyDeviceRemoved(device::Device* device) override;
    // Stops the operator in use first: a retry pause of its read-write
    // cycle ends at once, and the operation waiting for the cycle fails as
    // a failed device access does. Then the proxy base's stop.
    void Stop() override;

protected:
    bool OnPolling() override;
    bool OnInit() override;
    void OnHandleConverse(kelo::driver::Statement* statement) override;
    // The statement table and its answers (hid_handleconverse.cpp).
    struct Converse;

public:
    // ---- start-up (proxy thread) ----
    // Builds the usage mapping, reads the identity, sets the quirk word and
    // registers the available property ids, the polled values, the UPS
    // class code and the change watches. True on every path that does not
    // throw; only OnInit calls it.
    bool Initialize();

    // ---- identity texts (each throws the int 0 once the proxy has failed) ----
    std::string ProductName() const;
    std::string SerialNumber() const;
    // m_firmware when not empty, else SerialNumber().
    std::string FirmwareVersion() const;
    std::string LcdFirmwareVersion() const;
    std::string UsbFirmwareVersion() const;
    int UpsType() const { return m_upsType; }

    // True for the numbers 4, 5 and 6 when the serial-number text marks a
    // unit whose schedule usages cannot be trusted (ScheduleIssueSerial).
    bool HasScheduleIssue(FEATURE_SUPPORTED number) const;
    // True when serial starts with "QE" and the two characters after it
    // read (as stream extraction of an int) as a number of at most 9.
    static bool ScheduleIssueSerial(const std::string& serial);
    // Removes leading and trailing space characters.
    static void TrimSpace(std::string& text);
    // The UPS class code of a product name: the first rule that holds of
    // KV or QMN6 start (3), neither boost nor buck (0), PFC or both SW and
    // JP (6), TD or TJ (2), else 1.
    static int UpsClassCode(const std::string& productName, bool boost, bool buck);

    // ---- operations (hidoperations.cpp; each throws once the proxy has failed) ----
    // Thrown by an operation whose usage value the UPS does not have: the
    // statement is not supported, the proxy keeps running.
    struct SlotMissing {};
    bool FeatureSupported(FEATURE_SUPPORTED number);
    // Whole volts allowed for the low (high) transfer voltage; the list is
    // the proxy's and stays valid until the next call of the same operation.
    const std::vector<int>& RangeLowVoltageTransfer();
    const std::vector<int>& RangeHighVoltageTransfer();
    // Allowed battery capacity limits (percent).
    const std::vector<int>& RangeRemainingCapacityLimit();
    // Allowed runtime thresholds (seconds): 300, 360, ... up to the largest
    // limit; rebuilt only while FEATURE_RUNTIME holds.
    const std::vector<int>& RangeRemainingTimeLimit();
    // Every range list holds at most this many entries, whatever limits the
    // device declares.
    static constexpr std::size_t MAX_RANGE_ENTRIES = complete::MAX_RANGE_ENTRIES;

    // Read operations let the int thrown by a failed value read pass on.
    // Change operations stop the proxy (SetError(true), which throws on)
    // when a value cannot be read or written or a Flush fails.
    //
    // Assigns the value and has the operator send it before returning.
    void AssignAndFlush(hid::UsageValue& value, int v);
    void AssignAndFlush(hid::UsageValue& value, unsigned int v);
    // Writes v (in the value's units) when it lies in the range the device
    // declares for the value; false, with nothing written, outside. A
    // missing value throws as a failed access.
    bool WriteInDeclaredRange(hid::UsageValue* value, std::int64_t v);

    // Alarm (the alarm control value: 1 disabled, 2 enabled, 3 muted; units
    // whose logical maximum is 4 or more also use 4, 5, 6 for the same).
    int AlarmState();  // folded to 1, 2, 3
    void AlarmControl(int v);
    void EnableAlarm();
    void DisableAlarm();
    // Writes 3 unless the value is 1 (disabled) or 3 (muted) already, and
    // has the value polled until the UPS leaves the muted state.
    void MuteAlarm();
    // Off line power with the alarm enabled.
    bool Beeping();

    // Power state and measurements.
    int AvrLevel();  // 1 boosting, 3 bucking, else 0
    bool FullyCharged();
    int Temperature();
    bool RemainingTimeLimitExpired();
    bool InputFrequencyFailure();

    // Schedules (delays in seconds).
    bool ShutdownSchedulePending();
    bool RestoreSchedulePending();
    int ShutdownState();       // 2 while a shutdown counts down, else 0
    int RemainShutdownTime();  // the countdown, -1 when none runs
    int MaxShutdownDelay();
    int MaxRestoreDelay();
    int MaxSleepDelay();
    // Each writes the startup delay before the shutdown delay.
    void Off(int delay);    // no restart when power returns
    void Sleep(int delay);  // restart when power returns
    void OffnOn(int offDelay, int onDelay);
    // Cancels a running shutdown countdown; nothing when none runs.
    void AbortShutdown();
    // The value that cancels a delay usage's countdown: its physical minimum
    // when a physical range is declared, else -1.
    static int AbortValue(const hid::UsageValue& delay);

    // Settings. The Setup operations of ranged settings refuse a value
    // outside the range the device declares for the usage: false, and
    // nothing is written.
    int LowVoltageTransfer();   // whole volts
    int HighVoltageTransfer();  // whole volts
    [[nodiscard]] bool SetupLowVoltageTransfer(int volts);
    [[nodiscard]] bool SetupHighVoltageTransfer(int volts);
    [[nodiscard]] bool SetupRemainingCapacityLimit(int v);
    [[nodiscard]] bool SetupRemainingTimeLimit(int v);
    void SetupVoltageSensitivity(unsigned int v);
    void SetupBatteryCapacityBeforeStartup(unsigned int v);
    // Stores the digits of v, padded on the left with 0 to six characters;
    // no device access.
    void SetupBatteryReplaceDate(unsigned int v);
    const std::string& BatteryReplaceDate() const { return m_batteryReplaceDate; }
    enum OEM_DETECT_LIST : int {
        OEM_DETECT_0 = 0,
        OEM_DETECT_1 = 1,
    };
    // "0" or "1"; no device access.
    std::string getOemListString(OEM_DETECT_LIST v) const;

    // ---- polling and tests (hid_polling.cpp; proxy thread) ----
    // The requests written to the test value.
    enum TEST_MODE : int {
        TEST_QUICK = 1,
        TEST_DEEP = 2,  // runtime calibration
        TEST_ABORT = 3,
    };
    // The results the test value reports.
    enum TEST_RESULT : int {
        TEST_RESULT_PASSED = 1,
        TEST_RESULT_WARNING = 2,
        TEST_RESULT_ERROR = 3,
        TEST_RESULT_ABORTED = 4,
        TEST_RESULT_IN_PROGRESS = 5,
        TEST_RESULT_NONE = 6,
    };
    // The result with the corrections the quirk word asks for. A test value
    // must exist; a failed read stops the proxy and throws.
    int TestResult();
    // Writes the request and reads the test value back. A test value must
    // exist; a failed access stops the proxy and throws.
    void Test(TEST_MODE mode);
    int TestMode() const { return m_testMode; }
    bool TestRunning() const { return m_testRunning; }
    bool DeepTestLasted() const { return m_deepTestLasted; }
    int TestPollCount() const { return m_testPollCount; }

    // ---- notices and change tracking (hidupsnotices.cpp; proxy thread) ----
    // Turns the change flags the watches raised into stamps: when any is
    // set, the change counter grows by one and every raised id gets it as
    // its stamp (its flag cleared); otherwise nothing changes.
    void FetchConfigChangeID();
    // The watched ids whose stamp is since or more, in rising order.
    std::vector<std::int32_t> ConfigChangedIds(std::uint32_t since) const;

    // ---- what the rest of the family reads ----
    // The value of a slot, null when the UPS does not offer it.
    hid::UsageValue* Slot(UsageSlot slot) const;
    bool Has(UsageSlot slot) const { return Slot(slot) != nullptr; }
    // The first present slot of a selection, or null.
    hid::UsageValue* Select(ValueSelection selection) const;
    // What a row of the family's tables is about: one slot, the first
    // present slot of a selection, or nothing.
    struct ValueSource {
        enum Kind : std::uint8_t { NONE, SLOT, SELECTION } kind;
        int index;
    };
    static constexpr ValueSource S(UsageSlot slot) { return {ValueSource::SLOT, slot}; }
    static constexpr ValueSource SEL(ValueSelection selection) { return {ValueSource::SELECTION, selection}; }
    static constexpr ValueSource NOTHING{ValueSource::NONE, 0};
    // The value of a source, null when the UPS does not offer it.
    hid::UsageValue* ValueOf(ValueSource source) const;
    // The text of a string slot (its USB string descriptor); empty when the
    // slot is missing.
    std::string SlotText(UsageSlot slot) const;

    const std::map<int, VALUE_PROPERTY>& Properties() const { return m_properties; }
    std::uint32_t Quirks() const { return m_quirks; }
    bool RewriteStartupDelay() const { return m_rewriteStartupDelay; }
    std::uint32_t ConfigChangeCount() const { return m_configChangeCount; }
    bool RestoreThresholdPending() const { return m_restoreThresholdPending.load(); }
    // The change flag of a watched property id; false when not watched.
    bool ConfigChanged(std::uint32_t id) const;
    bool IsWatched(std::uint32_t id) const { return m_configChanged.count(id) != 0; }
    hid::HidOperator* Operator() const { return m_operator.get(); }
    const UsageMapping* Mapping() const { return m_mapping.get(); }

private:
    struct Startup;  // the start-up table and its steps (hidups.cpp)

    // Adds the id with the record; an id already there keeps its first one.
    void InsertProperty(int id, const VALUE_PROPERTY& property);
    // Registers the value for polling unless it arrives by itself.
    void PollUnlessActive(hid::UsageValue* value);
    // The change watch of property id on value, then inserts the id.
    void WatchValue(std::uint32_t id, hid::UsageValue& value);
    // Fills list with the whole volts of the value's range.
    const std::vector<int>& TransferRange(hid::UsageValue* value, std::vector<int>& list);

    device::Device* m_device;
    ExtraInfo m_extraInfo;
    std::unique_ptr<hid::HidOperator> m_operator;
    std::unique_ptr<UsageMapping> m_mapping;
    std::map<int, VALUE_PROPERTY> m_properties;
    // Watched property id to its change flag; an entry never moves once made,
    // so the notices may hold its address.
    std::map<std::uint32_t, std::atomic<bool>> m_configChanged;
    std::map<std::uint32_t, std::uint32_t> m_configChangeStamps;
    std::uint32_t m_configChangeCount = 0;
    bool m_rewriteStartupDelay = false;
    std::uint32_t m_quirks = 0;
    int m_testMode = 0;  // the last test request written
    bool m_testRunning = false;
    bool m_deepTestLasted = false;
    int m_testPollCount = 0;
    std::atomic<bool> m_restoreThresholdPending{false};
    int m_upsType = UPS_TYPE_UNDETERMINED;
    std::string m_firmware;
    std::string m_batteryReplaceDate;
    // The lists the range operations hand out.
    std::vector<int> m_lowTransferRange;
    std::vector<int> m_highTransferRange;
    std::vector<int> m_capacityLimitRange;
    std::vector<int> m_runtimeLimitRange;
    // The operator in use, for a stop from another thread.
    OperatorStop m_operatorStop;
};

}  // namespace hidups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
