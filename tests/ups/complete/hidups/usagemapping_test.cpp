// The usage mapping over simulated HID UPSes read through the real hiddev
// operator.
#include "ups/complete/hidups/usagemapping.h"

#include <cstdint>
#include <map>
#include <stdexcept>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hid/valuefunctions.h"
#include "support/hidrig.h"
#include "support/hidupsprofiles.h"
#include "support/hidupsrig.h"
#include "ups/complete/hidups/proxyusagevalue.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace hidups {
namespace {

using namespace test::upsusage;
using namespace test::upspath;
using test::HiddevModel;
using hidtest::Eventually;

// The rig's device path, handed to the simulator helpers that send input reports or read and set
// features.
constexpr const char* PATH = hidtest::HidRig::PATH;

// Report types in the operator's numbering, for GetValueObject. Edits to a profile use the
// HID_REPORT_TYPE_ constants instead, so the two sets must not be mixed.
constexpr int IN = hid::REPORT_TYPE_INPUT;
constexpr int FEATURE = hid::REPORT_TYPE_FEATURE;

// A profile on the simulator, an initialised operator over it (with or
// without fetching input reports on request) and a mapping initialised from
// it (deleted before the operator).
struct MappingRig : test::UpsOperatorRig {
    // The base class builds the simulator and the operator first. When there is no operator the
    // mapping stays null, which is why the tests assert rig.mapping before they touch a slot.
    explicit MappingRig(HiddevModel model, bool getInputReport = true)
        : UpsOperatorRig(std::move(model), Options(getInputReport))
    {
        if (op) {
            mapping = std::make_unique<UsageMapping>();
            mapping->Initialize(op.get());
        }
    }
    // A destructor body runs before the base class is torn down, so the operator is still alive
    // while the mapping removes its notices from it. After a test has reset the mapping itself
    // this does nothing.
    ~MappingRig() { mapping.reset(); }

    // Static because the constructor calls it while initialising the base, before any member of
    // the rig exists.
    static test::SimUpsOptions Options(bool getInputReport)
    {
        test::SimUpsOptions options;
        options.getInputReport = getInputReport;
        return options;
    }
    // The operator's value; null when the profile has none.
    hid::UsageValue* Find(int reportType, std::uint32_t usage, const std::vector<hid::Usage>& path)
    {
        return op->GetValueObject(reportType, usage, path);
    }
    // Dereferences the mapping unchecked, so it may be called neither on a rig without an operator
    // nor after mapping.reset().
    hid::UsageValue* Slot(UsageSlot slot) const { return mapping->Value(slot); }

    std::unique_ptr<UsageMapping> mapping;
};

// A slot and the operator value it must hold.
struct Expect {
    UsageSlot slot;
    int reportType;
    std::uint32_t usage;
    // Not owned: points at one of the shared path constants or at a local that outlives the
    // ExpectSlots call.
    const std::vector<hid::Usage>* path;
};

// Compares pointers, not readings: the slot must hold the very object the operator returns for
// that type, usage and path. A fatal failure leaves only this helper, and the calling test goes
// on.
void ExpectSlots(MappingRig& rig, const std::vector<Expect>& expected)
{
    for (const Expect& e : expected) {
        SCOPED_TRACE(testing::Message() << "slot " << e.slot);
        hid::UsageValue* value = rig.Find(e.reportType, e.usage, *e.path);
        // Without this check a value missing from the profile would match an empty slot, null
        // against null, and the row would pass without testing anything.
        ASSERT_NE(value, nullptr) << "the profile lacks the value";
        EXPECT_EQ(rig.Slot(e.slot), value);
    }
}

void ExpectEmpty(MappingRig& rig, const std::vector<UsageSlot>& slots)
{
    for (UsageSlot slot : slots) {
        EXPECT_EQ(rig.Slot(slot), nullptr) << "slot " << slot;
    }
}

// ---- editing profiles ----

test::HiddevReport& ReportOf(HiddevModel& model, std::uint32_t kernelType, std::uint32_t id)
{
    // Type and id are matched together, so an input and a feature report may share an id. The
    // reference returned points into the model and is good only until the model is moved or its
    // report list changes.
    for (test::HiddevReport& report : model.reports) {
        if (report.type == kernelType && report.id == id) {
            return report;
        }
    }
    // A wrong id stops the test here; returning quietly would let it run on an unedited profile.
    throw std::runtime_error("no such report");
}

// Takes every field of the usage out of the report.
void Drop(HiddevModel& model, std::uint32_t kernelType, std::uint32_t id, std::uint32_t usage)
{
    // Only fields whose usage list is exactly this one usage are removed; a field that carries it
    // among others stays. The search covers one report, so copies of the usage in other reports
    // remain.
    auto& fields = ReportOf(model, kernelType, id).fields;
    for (auto at = fields.begin(); at != fields.end();) {
        // erase returns the element after the removed one, so the iterator steps forward only when
        // nothing was erased. Stepping in both cases would skip a field.
        at = at->usages == std::vector<std::uint32_t>{usage} ? fields.erase(at) : at + 1;
    }
}

// A single-usage field of the collection.
test::HiddevField Field(std::uint32_t usage, std::uint32_t physical, std::int32_t value)
{
    // The physical argument names the collection inside UPS that holds the field, such as
    // POWER_SUMMARY or OUTPUT. Both ranges run from 0 to 300, so raw values such as 175 and 265
    // fit.
    return {{usage}, {UPS, physical, 0}, {0, 300}, {0, 300}, test::UNIT_VOLT, 7, {value}};
}

// A vendor-0x051D UPS that reports its buzzer usage in the application
// collection and in PowerSummary.
HiddevModel BuzzerTwice(bool inUps)
{
    HiddevModel model = test::Vendor051DUpsProfile();
    // The PowerSummary copy is added in both cases, so the flag decides only whether the
    // application collection has one too.
    ReportOf(model, HID_REPORT_TYPE_FEATURE, test::V_SUMMARY_REPORT).fields.push_back(Field(V_BUZZER, POWER_SUMMARY, 1));
    if (!inUps) {
        Drop(model, HID_REPORT_TYPE_FEATURE, test::V_UPS_REPORT, V_BUZZER);
    }
    return model;
}

// The profile with a vendor id other than 0x051D, whatever the build's.
HiddevModel OtherVendor(HiddevModel model)
{
    // Only this one id selects the other list, so any other id is left as the profile set it. The
    // model is taken by value, and the caller's copy does not change.
    if (model.vendor == 0x051D) {
        model.vendor = 0x0001;
    }
    return model;
}

// ---- exclusion list ----

class ScopedExclusions {
public:
    // Replaces the whole list, it does not add to it: production rows have no effect while this
    // object lives. Declare it before the rig, so that the list is in force when the mapping
    // initialises. The old list is copied in the initialiser, before the body overwrites it.
    explicit ScopedExclusions(const TestInputExclusionList& list) : m_saved(TestInputExclusions())
    {
        SetTestInputExclusions(list);
    }
    // The list is shared by the whole process, so it is put back even when an assertion leaves the
    // test early; otherwise later tests would run with these rows.
    ~ScopedExclusions() { SetTestInputExclusions(m_saved); }
    // A copy would restore the saved list a second time, perhaps over rows set since then.
    ScopedExclusions(const ScopedExclusions&) = delete;
    ScopedExclusions& operator=(const ScopedExclusions&) = delete;

private:
    TestInputExclusionList m_saved;
};

// ---- any vendor but 0x051D ----

const std::vector<Expect> GENERAL_SLOTS = {
    {SLOT_PowerSummary_iProduct, FEATURE, I_PRODUCT, &SUMMARY_PATH},
    {SLOT_PowerSummary_iSerialNumber, FEATURE, I_SERIAL_NUMBER, &SUMMARY_PATH},
    {SLOT_PowerSummary_0xFF01_0xD0, FEATURE, FIRMWARE_INDEX, &SUMMARY_PATH},
    {SLOT_PowerSummary_0xFF01_0xD2, FEATURE, LCD_FIRMWARE_INDEX, &SUMMARY_PATH},
    {SLOT_PowerSummary_RemainingTimeLimit, FEATURE, REMAINING_TIME_LIMIT, &SUMMARY_PATH},
    {SLOT_PowerSummary_Voltage, FEATURE, VOLTAGE, &SUMMARY_PATH},
    {SLOT_PowerSummary_AudibleAlarmControl, FEATURE, AUDIBLE_ALARM_CONTROL, &SUMMARY_PATH},
    {SLOT_PowerSummary_RemainingCapacity, FEATURE, REMAINING_CAPACITY, &SUMMARY_PATH},
    {SLOT_PowerSummary_PresentStatus_ACPresent, FEATURE, AC_PRESENT, &STATUS_PATH},
    {SLOT_PowerSummary_PresentStatus_FullyCharged, FEATURE, FULLY_CHARGED, &STATUS_PATH},
    {SLOT_Input_Voltage, FEATURE, VOLTAGE, &INPUT_PATH},
    {SLOT_Input_Frequency, FEATURE, FREQUENCY, &INPUT_PATH},
    {SLOT_Input_LowVoltageTransfer, FEATURE, LOW_VOLTAGE_TRANSFER, &INPUT_PATH},
    {SLOT_Output_LowVoltageTransfer, FEATURE, LOW_VOLTAGE_TRANSFER, &OUTPUT_PATH},
    {SLOT_Output_HighVoltageTransfer, FEATURE, HIGH_VOLTAGE_TRANSFER, &OUTPUT_PATH},
    {SLOT_Output_0xFF01_0x43, FEATURE, SENSITIVITY, &OUTPUT_PATH},
    {SLOT_Output_Voltage, FEATURE, VOLTAGE, &OUTPUT_PATH},
    {SLOT_Output_Test, FEATURE, TEST, &OUTPUT_PATH},
    {SLOT_Output_Buck, FEATURE, BUCK, &OUTPUT_PATH},
    {SLOT_PowerSummary_RemainingCapacity_in, IN, REMAINING_CAPACITY, &SUMMARY_PATH},
    {SLOT_PowerSummary_AudibleAlarmControl_in, IN, AUDIBLE_ALARM_CONTROL, &SUMMARY_PATH},
    {SLOT_PowerSummary_PresentStatus_FullyCharged_in, IN, FULLY_CHARGED, &STATUS_PATH},
    {SLOT_Input_HighVoltageTransfer_in, IN, HIGH_VOLTAGE_TRANSFER, &INPUT_PATH},
    {SLOT_Output_LowVoltageTransfer_in, IN, LOW_VOLTAGE_TRANSFER, &OUTPUT_PATH},
    {SLOT_Output_0xFF01_0x43_in, IN, SENSITIVITY, &OUTPUT_PATH},
    {SLOT_Output_Test_in, IN, TEST, &OUTPUT_PATH},
};
// Slots that only the vendor-0x051D list fills, and the proxy made of one.
const std::vector<UsageSlot> GENERAL_EMPTY = {
    SLOT_UPS_0xFF86_0x72,        SLOT_Input_0xFF86_0x52,     SLOT_Output_ConfigVoltage,
    SLOT_Output_Frequency,       SLOT_0xFF86_0x05_0xFF86_0x7D, SLOT_Output_0xFF86_0x7E,
    SLOT_Output_DelayBeforeReboot, SLOT_Output_0xFF86_0x7C,  SLOT_Battery_Temperature,
    SLOT_Battery_0xFF86_0x19,    SLOT_PowerSummary_0xFF86_0x16, SLOT_PowerSummary_RemainingTimeLimit_in,
    SLOT_PowerSummary_PresentStatus_Overload_in, SLOT_Battery_0xFF86_0x19_in, SLOT_Battery_0xFF86_0x19_proxy,
};

// The proxy slots and the slots they are made of.
struct ProxyPair {
    // The slot that holds the proxy; the other two hold the values it must have been built from.
    UsageSlot proxy;
    UsageSlot input;
    UsageSlot feature;
};
const std::vector<ProxyPair> GENERAL_PROXIES = {
    {SLOT_Output_0xFF01_0x43_proxy, SLOT_Output_0xFF01_0x43_in, SLOT_Output_0xFF01_0x43},
    {SLOT_Input_LowVoltageTransfer_proxy, SLOT_Input_LowVoltageTransfer_in, SLOT_Input_LowVoltageTransfer},
    {SLOT_Input_HighVoltageTransfer_proxy, SLOT_Input_HighVoltageTransfer_in, SLOT_Input_HighVoltageTransfer},
    {SLOT_Output_LowVoltageTransfer_proxy, SLOT_Output_LowVoltageTransfer_in, SLOT_Output_LowVoltageTransfer},
    {SLOT_Output_HighVoltageTransfer_proxy, SLOT_Output_HighVoltageTransfer_in, SLOT_Output_HighVoltageTransfer},
    {SLOT_PowerSummary_AudibleAlarmControl_proxy, SLOT_PowerSummary_AudibleAlarmControl_in,
     SLOT_PowerSummary_AudibleAlarmControl},
};

// Checks identity only: the proxy must wrap the same objects the mapping shows in its own slots.
// Whether those slots hold the right values is left to ExpectSlots.
void ExpectProxies(MappingRig& rig, const std::vector<ProxyPair>& pairs)
{
    for (const ProxyPair& pair : pairs) {
        SCOPED_TRACE(testing::Message() << "proxy slot " << pair.proxy);
        // The cast gives null both for an empty slot and for a value of another type, so the one
        // assertion below covers both.
        auto* proxy = dynamic_cast<ProxyUsageValue*>(rig.Slot(pair.proxy));
        ASSERT_NE(proxy, nullptr);
        EXPECT_EQ(proxy->InputValue(), rig.Slot(pair.input));
        EXPECT_EQ(proxy->FeatureValue(), rig.Slot(pair.feature));
    }
}

// Kept apart from ExpectProxies because this slot needs the detecting proxy type, and because an
// excluded UPS has the other proxies but not this one.
void ExpectTestProxy(MappingRig& rig)
{
    auto* detect = dynamic_cast<ProxyDetectUsageValue*>(rig.Slot(SLOT_Output_Test_detect));
    ASSERT_NE(detect, nullptr);
    EXPECT_EQ(detect->InputValue(), rig.Slot(SLOT_Output_Test_in));
    EXPECT_EQ(detect->FeatureValue(), rig.Slot(SLOT_Output_Test));
}

// The parameter is a USB vendor id, held as an int and narrowed to 16 bits when the profile is
// made.
class AnyVendorMapping : public ::testing::TestWithParam<int> {
};

TEST_P(AnyVendorMapping, SlotsResolveFromTheirCollections)
{
    if (GetParam() == 0x051D) {
        GTEST_SKIP() << "the build's vendor id uses the other list";
    }
    // Input reports are not fetched on request here. With that option on, replacement targets such
    // as SLOT_PowerSummary_RemainingCapacity would hold their input values, and the FEATURE rows
    // of GENERAL_SLOTS would not match.
    MappingRig rig(test::GeneralUpsProfile(static_cast<std::uint16_t>(GetParam())), false);
    ASSERT_TRUE(rig.mapping);
    ExpectSlots(rig, GENERAL_SLOTS);
    // These slots must be null although the rest of the mapping is filled, which shows that the
    // list for vendor 0x051D was not applied as well.
    ExpectEmpty(rig, GENERAL_EMPTY);
    ExpectProxies(rig, GENERAL_PROXIES);
    ExpectTestProxy(rig);
}

// The build's own id, plus a very low one and the highest that 16 bits can hold, so the general
// list is shown not to depend on one particular id.
INSTANTIATE_TEST_SUITE_P(Vendors, AnyVendorMapping, ::testing::Values(KELO_USB_VENDOR_ID, 0x0001, 0xFFFF));

// The same report layout is mapped twice and only the vendor id differs, so any difference in the
// slots comes from the choice of list.
TEST(UsageMappingTest, TheListFollowsTheDevicesVendorIdNotTheBuildSetting)
{
    // One rig at a time: each simulator takes over the hiddev calls of the
    // process while it lives.
    {
        // USB firmware text: only the list for other vendors names it.
        MappingRig general(test::GeneralUpsProfile(0x051D));
        ASSERT_TRUE(general.mapping);
        EXPECT_EQ(general.Slot(SLOT_PowerSummary_0xFF01_0xD1), nullptr);
        // The general profile does have this feature value, as GENERAL_SLOTS requires, yet the
        // slot is empty because the list chosen for 0x051D does not fill it.
        EXPECT_EQ(general.Slot(SLOT_PowerSummary_PresentStatus_FullyCharged), nullptr);
    }
    {
        MappingRig own(test::GeneralUpsProfile(KELO_USB_VENDOR_ID));
        ASSERT_TRUE(own.mapping);
        // Compares two booleans: the slot is empty exactly when the build's id is 0x051D. For any
        // other build id the general list applies and the slot must be filled.
        EXPECT_EQ(own.Slot(SLOT_PowerSummary_0xFF01_0xD1) == nullptr, KELO_USB_VENDOR_ID == 0x051D);
    }
}

// Losing the first usage of a node must cost only that usage's slot. The ones after it, here the
// serial number and the voltage, still have to be found in PowerSummary.
TEST(UsageMappingTest, AMissingFirstUsageLeavesTheNodeWithoutAnchor)
{
    HiddevModel model = test::GeneralUpsProfile(0x0001);
    Drop(model, HID_REPORT_TYPE_FEATURE, test::UPS_STRINGS_REPORT, I_PRODUCT);
    MappingRig rig(std::move(model));
    ASSERT_TRUE(rig.mapping);
    EXPECT_EQ(rig.Slot(SLOT_PowerSummary_iProduct), nullptr);
    ExpectSlots(rig, {{SLOT_PowerSummary_iSerialNumber, FEATURE, I_SERIAL_NUMBER, &SUMMARY_PATH},
                      {SLOT_PowerSummary_Voltage, FEATURE, VOLTAGE, &SUMMARY_PATH}});
    ExpectTestProxy(rig);  // without a product text nothing is excluded
}

TEST(UsageMappingTest, WithoutPowerSummaryItsSlotsStayEmpty)
{
    HiddevModel model = test::GeneralUpsProfile(0x0001);
    // Goes through reports of every type, so the input values of PowerSummary disappear along with
    // its features.
    for (test::HiddevReport& report : model.reports) {
        auto& fields = report.fields;
        for (auto at = fields.begin(); at != fields.end();) {
            at = at->collections.physical == POWER_SUMMARY ? fields.erase(at) : at + 1;
        }
    }
    MappingRig rig(std::move(model));
    ASSERT_TRUE(rig.mapping);
    // Relies on the enum keeping these slots in one unbroken run. A slot for another collection
    // inserted between the two ends would be expected empty here as well.
    for (int slot = SLOT_PowerSummary_iProduct; slot <= SLOT_PowerSummary_PresentStatus_BatteryPresent; ++slot) {
        EXPECT_EQ(rig.Slot(static_cast<UsageSlot>(slot)), nullptr) << "slot " << slot;
    }
    // With neither an input nor a feature value in PowerSummary, nothing is left to build the
    // alarm proxy from.
    ExpectEmpty(rig, {SLOT_PowerSummary_RemainingCapacity_in, SLOT_PowerSummary_AudibleAlarmControl_proxy});
    // Nodes after the missing one must not be disturbed: Input still resolves, and so does the
    // test proxy, whose values lie in Output.
    ExpectSlots(rig, {{SLOT_Input_Voltage, FEATURE, VOLTAGE, &INPUT_PATH}});
    ExpectTestProxy(rig);
}

// ---- vendor 0x051D ----

TEST(UsageMappingTest, Vendor051DSlotsResolveFromItsLayout)
{
    // Fetching on request is off so that the FEATURE rows below hold; the next test maps the same
    // profile with it on.
    MappingRig rig(test::Vendor051DUpsProfile(), false);
    ASSERT_TRUE(rig.mapping);
    // A slot's name gives its role and the path tells where this vendor's layout keeps the value,
    // so the two may differ: SLOT_Output_Test is found in Battery, and SLOT_Output_0xFF01_0x43 in
    // Input.
    ExpectSlots(rig, {
                         {SLOT_UPS_0xFF86_0x72, FEATURE, V_BUZZER, &UPS_PATH},
                         {SLOT_PowerSummary_0xFF01_0xD0, FEATURE, V_FIRMWARE_INDEX, &UPS_PATH},
                         {SLOT_PowerSummary_iProduct, FEATURE, I_PRODUCT, &SUMMARY_PATH},
                         // PresentStatus flags directly in PowerSummary come first.
                         {SLOT_PowerSummary_PresentStatus_ACPresent, FEATURE, AC_PRESENT, &SUMMARY_PATH},
                         {SLOT_PowerSummary_PresentStatus_Charging, FEATURE, CHARGING, &SUMMARY_PATH},
                         // Anchored in PresentStatus although the node starts with filled slots.
                         {SLOT_PowerSummary_PresentStatus_RemainingTimeLimitExpired, FEATURE,
                          REMAINING_TIME_LIMIT_EXPIRED, &STATUS_PATH},
                         {SLOT_PowerSummary_PresentStatus_BatteryPresent, FEATURE, BATTERY_PRESENT, &STATUS_PATH},
                         {SLOT_Output_Overload, FEATURE, OVERLOAD, &STATUS_PATH},
                         // Battery stands in for PowerSummary.
                         {SLOT_PowerSummary_ConfigVoltage, FEATURE, CONFIG_VOLTAGE, &BATTERY_PATH},
                         {SLOT_PowerSummary_Voltage, FEATURE, VOLTAGE, &BATTERY_PATH},
                         {SLOT_PowerSummary_0xFF86_0x16, FEATURE, V_REPLACE_DATE, &BATTERY_PATH},
                         {SLOT_Output_Test, FEATURE, TEST, &BATTERY_PATH},
                         {SLOT_Battery_Temperature, FEATURE, TEMPERATURE, &BATTERY_PATH},
                         {SLOT_Output_0xFF01_0x43, FEATURE, V_SENSITIVITY, &INPUT_PATH},
                         {SLOT_Input_0xFF86_0x52, FEATURE, V_STATUS, &INPUT_PATH},
                         {SLOT_Output_PercentLoad, FEATURE, PERCENT_LOAD, &OUTPUT_PATH},
                         {SLOT_Output_DelayBeforeShutdown, FEATURE, DELAY_BEFORE_SHUTDOWN, &OUTPUT_PATH},
                         {SLOT_Output_0xFF86_0x7C, FEATURE, V_7C, &OUTPUT_PATH},
                         {SLOT_0xFF86_0x05_0xFF86_0x7D, FEATURE, V_7D, &VENDOR_PATH},
                         {SLOT_Output_Frequency, FEATURE, FREQUENCY, &OUTPUT_PATH},
                         {SLOT_PowerSummary_PresentStatus_Overload_in, IN, OVERLOAD, &STATUS_PATH},
                         {SLOT_PowerSummary_RemainingTimeLimit_in, IN, REMAINING_TIME_LIMIT, &SUMMARY_PATH},
                         {SLOT_Output_Test_in, IN, TEST, &BATTERY_PATH},
                         {SLOT_Battery_0xFF86_0x19_in, IN, V_RESTART_CAPACITY, &BATTERY_PATH},
                     });
    EXPECT_EQ(rig.Slot(SLOT_PowerSummary_PresentStatus_ACPresent_in), rig.Find(IN, AC_PRESENT, SUMMARY_PATH));
    // SLOT_Output_0xFF01_0x43 is filled from a feature, but this profile gives it neither an input
    // slot nor a proxy. The transfer voltage proxies of the general list are missing as well.
    ExpectEmpty(rig, {SLOT_PowerSummary_0xFF01_0xD1, SLOT_PowerSummary_0xFF01_0xD2, SLOT_Input_ConfigFrequency,
                      SLOT_Output_Boost, SLOT_Output_Buck, SLOT_PowerSummary_PresentStatus_FullyCharged,
                      SLOT_Output_0xFF01_0x43_in, SLOT_Output_0xFF01_0x43_proxy, SLOT_Input_LowVoltageTransfer_proxy,
                      SLOT_Output_HighVoltageTransfer_proxy});
    // The Battery proxy is special to this vendor's list: GENERAL_EMPTY requires the same slot to
    // be null for other vendors.
    ExpectProxies(rig, {{SLOT_PowerSummary_AudibleAlarmControl_proxy, SLOT_PowerSummary_AudibleAlarmControl_in,
                         SLOT_PowerSummary_AudibleAlarmControl},
                        {SLOT_Battery_0xFF86_0x19_proxy, SLOT_Battery_0xFF86_0x19_in, SLOT_Battery_0xFF86_0x19}});
    ExpectTestProxy(rig);
}

// Only the option differs from the test before. There the first three slots checked hold feature
// values; here they hold the input values from the same collections.
// SLOT_PowerSummary_RemainingTimeLimit is no such target: it keeps its feature, although the same
// profile fills SLOT_PowerSummary_RemainingTimeLimit_in.
TEST(UsageMappingTest, Vendor051DWithGetInputReportTakesTheInputValues)
{
    MappingRig rig(test::Vendor051DUpsProfile());
    ASSERT_TRUE(rig.mapping);
    EXPECT_EQ(rig.Slot(SLOT_Output_Overload), rig.Find(IN, OVERLOAD, STATUS_PATH));
    EXPECT_EQ(rig.Slot(SLOT_PowerSummary_PresentStatus_ACPresent), rig.Find(IN, AC_PRESENT, SUMMARY_PATH));
    EXPECT_EQ(rig.Slot(SLOT_PowerSummary_PresentStatus_RemainingTimeLimitExpired),
              rig.Find(IN, REMAINING_TIME_LIMIT_EXPIRED, STATUS_PATH));
    // No input copy: the feature value stays.
    EXPECT_EQ(rig.Slot(SLOT_PowerSummary_RemainingTimeLimit), rig.Find(FEATURE, REMAINING_TIME_LIMIT, SUMMARY_PATH));
}

// One slot can be served by two nodes. UPS is tried before PowerSummary, and a later find must not
// overwrite an earlier one.
TEST(UsageMappingTest, Vendor051DBuzzerComesFromTheFirstNodeThatHasIt)
{
    for (bool inUps : {true, false}) {
        SCOPED_TRACE(inUps ? "UPS and PowerSummary" : "PowerSummary only");
        MappingRig rig(BuzzerTwice(inUps));
        ASSERT_TRUE(rig.mapping);
        hid::UsageValue* top = rig.Find(FEATURE, V_BUZZER, UPS_PATH);
        hid::UsageValue* summary = rig.Find(FEATURE, V_BUZZER, SUMMARY_PATH);
        ASSERT_NE(summary, nullptr);
        // Confirms that the profile edit worked: the application collection has the usage only in
        // the first round, so the fallback is really exercised in the second.
        EXPECT_EQ(top != nullptr, inUps);
        EXPECT_EQ(rig.Slot(SLOT_UPS_0xFF86_0x72), inUps ? top : summary);
    }
}

// The values may sit in Input, in Output or in both. Wherever they are found they fill the
// SLOT_Input_ slots, and Input wins when both collections have them.
TEST(UsageMappingTest, Vendor051DTransferVoltagesPreferTheInputCollection)
{
    for (bool inInput : {true, false}) {
        SCOPED_TRACE(inInput ? "Input and Output" : "Output only");
        HiddevModel model = test::Vendor051DUpsProfile();
        // A reference into the model, so the fields have to be added before the model is moved
        // into the rig.
        auto& output = ReportOf(model, HID_REPORT_TYPE_FEATURE, test::V_OUTPUT_REPORT).fields;
        output.push_back(Field(LOW_VOLTAGE_TRANSFER, OUTPUT, 175));
        output.push_back(Field(HIGH_VOLTAGE_TRANSFER, OUTPUT, 265));
        if (!inInput) {
            Drop(model, HID_REPORT_TYPE_FEATURE, test::V_INPUT_REPORT, LOW_VOLTAGE_TRANSFER);
            Drop(model, HID_REPORT_TYPE_FEATURE, test::V_INPUT_REPORT, HIGH_VOLTAGE_TRANSFER);
        }
        MappingRig rig(std::move(model));
        ASSERT_TRUE(rig.mapping);
        const auto& path = inInput ? INPUT_PATH : OUTPUT_PATH;
        ExpectSlots(rig, {{SLOT_Input_LowVoltageTransfer, FEATURE, LOW_VOLTAGE_TRANSFER, &path},
                          {SLOT_Input_HighVoltageTransfer, FEATURE, HIGH_VOLTAGE_TRANSFER, &path}});
        // Empty in both rounds: even values taken from the Output collection are not entered under
        // the Output slots.
        ExpectEmpty(rig, {SLOT_Output_LowVoltageTransfer, SLOT_Output_HighVoltageTransfer});
    }
}

// ---- interrupt input, replacement and proxies ----

// The replacement pairs of the general profile (target <- input).
const std::vector<std::pair<UsageSlot, UsageSlot>> GENERAL_REPLACEMENTS = {
    {SLOT_PowerSummary_RemainingCapacity, SLOT_PowerSummary_RemainingCapacity_in},
    {SLOT_PowerSummary_RunTimeToEmpty, SLOT_PowerSummary_RunTimeToEmpty_in},
    {SLOT_PowerSummary_PresentStatus_ACPresent, SLOT_PowerSummary_PresentStatus_ACPresent_in},
    {SLOT_PowerSummary_PresentStatus_Charging, SLOT_PowerSummary_PresentStatus_Charging_in},
    {SLOT_PowerSummary_PresentStatus_Discharging, SLOT_PowerSummary_PresentStatus_Discharging_in},
    {SLOT_PowerSummary_PresentStatus_BatteryPresent, SLOT_PowerSummary_PresentStatus_BatteryPresent_in},
    {SLOT_PowerSummary_PresentStatus_BelowRemainingCapacityLimit,
     SLOT_PowerSummary_PresentStatus_BelowRemainingCapacityLimit_in},
    {SLOT_PowerSummary_PresentStatus_RemainingTimeLimitExpired,
     SLOT_PowerSummary_PresentStatus_RemainingTimeLimitExpired_in},
    {SLOT_PowerSummary_PresentStatus_FullyCharged, SLOT_PowerSummary_PresentStatus_FullyCharged_in},
};

// A device without interrupt input still has readable input values, so the _in slots are filled.
// What must be missing is everything that waits for reports: proxies, replacements and notices.
TEST(UsageMappingTest, WithoutInterruptInputThereAreNoProxiesAndNoNotices)
{
    MappingRig rig(OtherVendor(test::NoInterruptUpsProfile()));
    ASSERT_TRUE(rig.mapping);
    ASSERT_FALSE(rig.op->IsIntInSupported());
    // Assumes that every proxy slot lies between SLOT_FIRST_PROXY and SLOT_COUNT; a proxy slot
    // placed lower in the enum would escape this check.
    for (int slot = SLOT_FIRST_PROXY; slot < SLOT_COUNT; ++slot) {
        EXPECT_EQ(rig.Slot(static_cast<UsageSlot>(slot)), nullptr) << "slot " << slot;
    }
    for (const auto& pair : GENERAL_REPLACEMENTS) {
        // The input value has to exist, or the comparison after it would say nothing about a
        // replacement being held back.
        ASSERT_NE(rig.Slot(pair.second), nullptr);
        EXPECT_NE(rig.Slot(pair.first), rig.Slot(pair.second)) << "slot " << pair.first << " keeps its feature value";
        EXPECT_NE(rig.Slot(pair.first), nullptr);
    }
    EXPECT_NE(rig.Slot(SLOT_Output_Test_in), nullptr);
    for (int slot = 0; slot < SLOT_FIRST_PROXY; ++slot) {
        if (hid::UsageValue* value = rig.Slot(static_cast<UsageSlot>(slot))) {
            // UnregisterNotice serves as a probe: it returns false when nothing was registered for
            // the value. A true result would also have removed the notice.
            EXPECT_FALSE(rig.op->UnregisterNotice(value)) << "slot " << slot;
        }
    }
}

// When input reports can be fetched on request, a target gets its input value during
// initialisation. That includes targets with no feature value at all, such as FullyCharged here.
TEST(UsageMappingTest, WithGetInputReportTheTargetsTakeTheInputValues)
{
    MappingRig rig(OtherVendor(test::GetInputReportUpsProfile()));
    ASSERT_TRUE(rig.mapping);
    // FullyCharged and RunTimeToEmpty are input-only in this profile.
    ASSERT_EQ(rig.Find(FEATURE, FULLY_CHARGED, STATUS_PATH), nullptr);
    for (const auto& pair : GENERAL_REPLACEMENTS) {
        ASSERT_NE(rig.Slot(pair.second), nullptr);
        EXPECT_EQ(rig.Slot(pair.first), rig.Slot(pair.second)) << "slot " << pair.first;
        // The swap is already done, so no notice may be left waiting for a first input report.
        EXPECT_FALSE(rig.op->UnregisterNotice(rig.Slot(pair.second))) << "no replacement notice";
    }
}

// Without fetching on request an input value is not known until its report arrives. Each target
// therefore keeps its feature value, and a notice on the input value performs the swap once.
TEST(UsageMappingTest, WithoutGetInputReportTheFirstInputReportSwapsTheSlot)
{
    MappingRig rig(OtherVendor(test::GetInputReportUpsProfile()), false);
    ASSERT_TRUE(rig.mapping);
    // Kept before any report is sent, so that the later checks compare with the original input
    // objects.
    hid::UsageValue* capacity = rig.Slot(SLOT_PowerSummary_RemainingCapacity_in);
    hid::UsageValue* acPresent = rig.Slot(SLOT_PowerSummary_PresentStatus_ACPresent_in);
    ASSERT_NE(capacity, nullptr);
    ASSERT_NE(acPresent, nullptr);
    EXPECT_EQ(rig.Slot(SLOT_PowerSummary_RemainingCapacity), rig.Find(FEATURE, REMAINING_CAPACITY, SUMMARY_PATH));
    // A target without a feature value stays empty.
    EXPECT_EQ(rig.Slot(SLOT_PowerSummary_PresentStatus_FullyCharged), nullptr);
    EXPECT_EQ(rig.Slot(SLOT_PowerSummary_RunTimeToEmpty), nullptr);

    ASSERT_TRUE(test::SendUpsInput(rig.sim, PATH, test::UPS_CAPACITY_IN_REPORT, {{REMAINING_CAPACITY, 70}}));
    // The report arrives asynchronously, so the swap is polled for. It changes which object the
    // slot holds, and the next line then reads the reported 70 through it.
    EXPECT_TRUE(Eventually([&] { return rig.Slot(SLOT_PowerSummary_RemainingCapacity) == capacity; }));
    EXPECT_EQ(static_cast<int>(*rig.Slot(SLOT_PowerSummary_RemainingCapacity)), 70);
    // A target that was empty at the start has no swap waiting, so input reports do not fill it
    // later. The status report below leaves FullyCharged null in the same way.
    EXPECT_EQ(rig.Slot(SLOT_PowerSummary_RunTimeToEmpty), nullptr);
    EXPECT_FALSE(rig.op->UnregisterNotice(capacity)) << "the notice removed itself";
    // Another report's pairs still wait.
    EXPECT_EQ(rig.Slot(SLOT_PowerSummary_PresentStatus_ACPresent), rig.Find(FEATURE, AC_PRESENT, STATUS_PATH));

    // Sending the status report swaps the AC slot, which the capacity report had left alone: the
    // swaps go report by report.
    ASSERT_TRUE(test::SendUpsInput(rig.sim, PATH, test::UPS_STATUS_IN_REPORT, {{AC_PRESENT, 0}}));
    EXPECT_TRUE(Eventually([&] { return rig.Slot(SLOT_PowerSummary_PresentStatus_ACPresent) == acPresent; }));
    EXPECT_EQ(rig.Slot(SLOT_PowerSummary_PresentStatus_FullyCharged), nullptr);
}

TEST(UsageMappingTest, ProxiesFollowInputReportsAndWriteTheFeature)
{
    hidtest::NoticeCounter calls;  // outlives the operator that calls it
    MappingRig rig(test::GeneralUpsProfile(0x0001));
    ASSERT_TRUE(rig.mapping);
    hid::UsageValue* low = rig.Slot(SLOT_Input_LowVoltageTransfer_proxy);
    ASSERT_NE(low, nullptr);
    // First returns the value of the first filled slot in the order given. A present proxy wins
    // over its feature, an empty proxy slot is passed over, and a list of empty slots gives null.
    EXPECT_EQ(rig.mapping->First({SLOT_Input_LowVoltageTransfer_proxy, SLOT_Input_LowVoltageTransfer}), low);
    EXPECT_EQ(rig.mapping->First({SLOT_Battery_0xFF86_0x19_proxy, SLOT_Input_LowVoltageTransfer}),
              rig.Slot(SLOT_Input_LowVoltageTransfer));
    EXPECT_EQ(rig.mapping->First({SLOT_Battery_0xFF86_0x19_proxy, SLOT_Battery_0xFF86_0x19}), nullptr);
    // Readings come out in thousandths of the raw report value: the report's 175 below reads as
    // 175000, and a written 165000 reaches the device as 165.
    EXPECT_EQ(static_cast<int>(*low), 170000);
    EXPECT_EQ(hid::GetRange(*low), hid::GetRange(*rig.Slot(SLOT_Input_LowVoltageTransfer)));

    // Registered under the proxy's own pointer, so the proxy has to pass on changes of the values
    // behind it.
    rig.op->RegisterNotice(low, calls.Make());
    ASSERT_TRUE(test::SendUpsInput(rig.sim, PATH, test::UPS_INPUT_IN_REPORT, {{LOW_VOLTAGE_TRANSFER, 175}}));
    EXPECT_TRUE(Eventually([&] { return static_cast<int>(*low) == 175000; }));
    // The reading alone could change without anyone being told; this checks that the input report
    // also reached the proxy's listener.
    EXPECT_TRUE(calls.WaitFor(1));

    // Taken afresh because the wait above guarantees at least one call, not exactly one. The write
    // that follows must then add exactly one, before anything is flushed.
    const int before = calls.Calls();
    *low = 165000;
    EXPECT_EQ(calls.Calls(), before + 1);
    // The proxy returns the new value at once, in place of the 175000 last reported. Flush is what
    // carries the write to the device, where it is stored as 165000 / 1000 = 165.
    EXPECT_EQ(static_cast<int>(*low), 165000);
    ASSERT_TRUE(rig.op->Flush());
    EXPECT_EQ(test::UpsFeature(rig.sim, PATH, test::UPS_INPUT_REPORT, LOW_VOLTAGE_TRANSFER), 165);

    // The test proxy reads what the reports carry, not what was written.
    hid::UsageValue* testValue = rig.Slot(SLOT_Output_Test_detect);
    ASSERT_NE(testValue, nullptr);
    // The starting reading, used below to show that a write leaves it alone.
    EXPECT_EQ(static_cast<int>(*testValue), 6);
    *testValue = 1;
    ASSERT_TRUE(rig.op->Flush());
    EXPECT_EQ(test::UpsFeature(rig.sim, PATH, test::UPS_OUTPUT_REPORT, TEST), 1);
    // The device now stores 1, yet the proxy still gives 6. Only a report, input or feature, moves
    // its reading: the input report brings 2 and the refreshed feature brings 3.
    EXPECT_EQ(static_cast<int>(*testValue), 6);
    ASSERT_TRUE(test::SendUpsInput(rig.sim, PATH, test::UPS_OUTPUT_IN_REPORT, {{TEST, 2}}));
    EXPECT_TRUE(Eventually([&] { return static_cast<int>(*testValue) == 2; }));
    // Changes the device behind the operator's back. The feature value is then marked as out of
    // date so that Refresh reads it again.
    test::SetUpsFeature(rig.sim, PATH, test::UPS_OUTPUT_REPORT, TEST, 3);
    hid::SetDirtyIn(*rig.Slot(SLOT_Output_Test));
    ASSERT_TRUE(rig.op->Refresh());
    EXPECT_EQ(static_cast<int>(*testValue), 3);
}

// ---- exclusion ----

TEST(UsageMappingTest, ExcludedUpsesGetNoTestProxy)
{
    const TestInputExclusionList& production = ProductionTestInputExclusions();
    // Guards the row numbers used below; the last of them, 10, needs all eleven rows.
    ASSERT_EQ(production.size(), 11u);
    for (std::size_t row : {std::size_t(0), std::size_t(7), std::size_t(10)}) {
        SCOPED_TRACE(production[row].product + " " + production[row].serial);
        MappingRig rig(OtherVendor(test::ExcludedUpsProfile(production[row].product, production[row].serial)));
        ASSERT_TRUE(rig.mapping);
        // Exclusion takes away both the test input and the proxy that would be built on it. The
        // feature value stays in its slot, so the test can still be reached that way.
        ExpectEmpty(rig, {SLOT_Output_Test_in, SLOT_Output_Test_detect});
        ExpectSlots(rig, {{SLOT_Output_Test, FEATURE, TEST, &OUTPUT_PATH}});
        // The other proxies are untouched: exclusion concerns the test value only.
        ExpectProxies(rig, GENERAL_PROXIES);
    }
}

// A row applies only if product and serial both match it character for character. Different case
// or one different digit in the serial is enough to keep the test proxy.
TEST(UsageMappingTest, ExclusionNeedsBothTextsExactly)
{
    ScopedExclusions rows(TestInputExclusionList{{"HID-EX-77", "EXS-77"}});
    struct Case {
        const char* product;
        const char* serial;
        bool excluded;
    } const cases[] = {
        {"HID-EX-77", "EXS-77", true},
        {"hid-ex-77", "EXS-77", false},
        {"HID-EX-77", "EXS-78", false},
        {"HID-EX-01", "EXS-0001", false},  // a production row, replaced
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.product) + " " + c.serial);
        MappingRig rig(OtherVendor(test::ExcludedUpsProfile(c.product, c.serial)));
        ASSERT_TRUE(rig.mapping);
        // The proxy and its input must go together, so each is compared with the same expected
        // flag.
        EXPECT_EQ(rig.Slot(SLOT_Output_Test_detect) == nullptr, c.excluded);
        EXPECT_EQ(rig.Slot(SLOT_Output_Test_in) == nullptr, c.excluded);
    }
}

// Exclusion works for this vendor's list too. The test feature comes from Battery here, and the
// Battery proxy is kept although it lives in the same collection.
TEST(UsageMappingTest, AnExcludedVendor051DUpsKeepsItsBatteryTestFeature)
{
    ScopedExclusions rows(TestInputExclusionList{{"SIM UPS 700", "4B1234P56789"}});
    MappingRig rig(test::Vendor051DUpsProfile());
    ASSERT_TRUE(rig.mapping);
    ExpectEmpty(rig, {SLOT_Output_Test_in, SLOT_Output_Test_detect});
    ExpectSlots(rig, {{SLOT_Output_Test, FEATURE, TEST, &BATTERY_PATH}});
    EXPECT_NE(rig.Slot(SLOT_Battery_0xFF86_0x19_proxy), nullptr);
}

// The row names exactly this UPS, but the exclusion takes effect only with interrupt input. The
// test input therefore stays, while the proxy is missing as it is for any device without
// interrupts.
TEST(UsageMappingTest, WithoutInterruptInputAnExcludedUpsKeepsItsTestInput)
{
    ScopedExclusions rows(TestInputExclusionList{{test::UPS_PRODUCT_TEXT, test::UPS_SERIAL_TEXT}});
    MappingRig rig(OtherVendor(test::NoInterruptUpsProfile()));
    ASSERT_TRUE(rig.mapping);
    EXPECT_NE(rig.Slot(SLOT_Output_Test_in), nullptr);
    EXPECT_EQ(rig.Slot(SLOT_Output_Test_detect), nullptr);
}

TEST(UsageMappingTest, AnEmptyProductTextIsNotExcluded)
{
    // No list is set here, so the mapping is checked against the one already in force.
    MappingRig rig(OtherVendor(test::EmptyProductUpsProfile()));
    ASSERT_TRUE(rig.mapping);
    ExpectTestProxy(rig);
}

TEST(TestInputExclusionListTest, ProductionRowsHaveTheirShape)
{
    const TestInputExclusionList& rows = ProductionTestInputExclusions();
    ASSERT_EQ(rows.size(), 11u);
    std::map<std::string, std::set<std::string>> serialsOf;
    std::map<std::string, std::set<std::string>> productsOf;
    for (const TestInputExclusion& row : rows) {
        // insert reports false in second when the serial is already listed for this product, so a
        // repeated row fails here.
        EXPECT_TRUE(serialsOf[row.product].insert(row.serial).second) << "rows are distinct";
        productsOf[row.serial].insert(row.product);
        EXPECT_TRUE(IsTestInputExcluded(rows, row.product, row.serial));
    }
    // Counts the serials of each product, sorted, without naming any text: five products, three
    // with one serial and two with four, which makes 1 + 1 + 1 + 4 + 4 = 11 rows.
    std::multiset<std::size_t> shape;
    for (const auto& product : serialsOf) {
        shape.insert(product.second.size());
    }
    EXPECT_EQ(shape, (std::multiset<std::size_t>{1, 1, 1, 4, 4}));
    // Product and serial both occur in the list but in different rows, so matching them separately
    // would be wrong: the pair counts.
    EXPECT_FALSE(IsTestInputExcluded(rows, rows[0].product, rows[10].serial));
    EXPECT_FALSE(IsTestInputExcluded(rows, "", ""));
}

// ---- teardown ----

TEST(UsageMappingTest, DestructorUnregistersEveryNoticeOfTheMappingAndItsProxies)
{
    // The cases differ in what is registered at teardown: replacement notices still waiting,
    // replacements already made, and the other vendor's list.
    struct Case {
        const char* name;
        HiddevModel (*make)();
        bool getInputReport;
    } const cases[] = {
        {"general, replacement notices waiting", [] { return test::GeneralUpsProfile(0x0001); }, false},
        {"general, get-input-report", [] { return test::GeneralUpsProfile(0x0001); }, true},
        {"vendor 0x051D", test::Vendor051DUpsProfile, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hidtest::NoticeCounter calls;  // outlives the operator that calls it
        MappingRig rig(c.make(), c.getInputReport);
        ASSERT_TRUE(rig.mapping);
        // Collected beforehand, since the slots can no longer be asked once the mapping is gone.
        std::vector<hid::UsageValue*> values;
        for (int slot = 0; slot < SLOT_COUNT; ++slot) {
            if (hid::UsageValue* value = rig.Slot(static_cast<UsageSlot>(slot))) {
                values.push_back(value);
            }
        }
        // Change watches keyed by proxies, as the HID UPS enters them.
        for (int slot = SLOT_FIRST_PROXY; slot < SLOT_COUNT; ++slot) {
            if (hid::UsageValue* proxy = rig.Slot(static_cast<UsageSlot>(slot))) {
                rig.op->RegisterNotice(proxy, calls.Make());
            }
        }
        hid::UsageValue* test = rig.Slot(SLOT_Output_Test);
        ASSERT_NE(test, nullptr);
        // Polling of the test feature is entered here by the test itself, yet the mapping's
        // destructor is expected to withdraw it.
        rig.op->RegisterPolled(test);

        // Destroys the mapping while the operator lives on, so that the operator can be asked what
        // is still registered.
        rig.mapping.reset();
        for (hid::UsageValue* value : values) {
            // False means nothing was left to remove. This covers the mapping's own notices as
            // well as those the test entered under the proxies.
            EXPECT_FALSE(rig.op->UnregisterNotice(value));
        }
        EXPECT_FALSE(rig.op->UnregisterPolled(test));
    }
}

// Once a replacement has fired, its notice is gone and the input value may carry someone else's.
// The destructor must remove only what the mapping still has waiting, not whatever it finds under
// that value.
TEST(UsageMappingTest, DestructorLeavesNoticesEnteredAfterAReplacementFired)
{
    hidtest::NoticeCounter calls;  // outlives the operator that calls it
    MappingRig rig(test::GeneralUpsProfile(0x0001), false);
    ASSERT_TRUE(rig.mapping);
    hid::UsageValue* capacity = rig.Slot(SLOT_PowerSummary_RemainingCapacity_in);
    ASSERT_NE(capacity, nullptr);
    // Reading the input value through Refresh fires the replacement as a report would, but within
    // the call, so no polling is needed.
    hid::SetDirtyIn(*capacity);
    ASSERT_TRUE(rig.op->Refresh());
    ASSERT_EQ(rig.Slot(SLOT_PowerSummary_RemainingCapacity), capacity);

    rig.op->RegisterNotice(capacity, calls.Make());  // someone else's
    rig.mapping.reset();
    // True means the foreign notice was still registered after the mapping was destroyed.
    EXPECT_TRUE(rig.op->UnregisterNotice(capacity));
}

}  // namespace
}  // namespace hidups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
