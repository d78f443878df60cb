/*
 * Starts the HID UPS proxy over a simulated device and checks what it makes of the reports it
 * finds: which units the probe takes, which properties and attribute words it offers, which values
 * it polls or watches, and how it answers statements. Most tests shape a device model first, start
 * a proxy on it and then compare, since the properties and ranges come from the model at start-up.
 * Later changes are sent as input reports and waited for, because they arrive in the background.
 * The last tests stop a proxy or a probe during a retry pause and measure how soon it ends.
 */
#include "ups/complete/hidups/hidups.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kelo/driver/statementcatalogue.h"
#include "kelo/driver/transaction.h"
#include "support/hidrig.h"
#include "support/hidupsrig.h"
#include "support/proxyharness.h"
#include "system/stopflag.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace hidups {
namespace {

using kelo::driver::DRV_ERR_BAD_PARAMETER;
using kelo::driver::DRV_ERR_NOT_SUPPORTED;
using kelo::driver::DRV_ERR_SUCCESS;
using test::HidUpsRig;
namespace usage = test::upsusage;

// Attribute words: dynamic 1, available 2, settable 4, flag3 8, flag4 16.
constexpr std::int32_t FIXED = 2;        // available
constexpr std::int32_t DYNAMIC = 3;      // available, dynamic
// The sum 2 + 4 + 8 + 16. The words below leave bits out of it: without flag3 it is 22, without
// settable 26, and without both 18.
constexpr std::int32_t SETTING = 30;     // available, settable, flag3, flag4
constexpr std::int32_t SWITCH = 22;      // available, settable, flag4
constexpr std::int32_t THRESHOLD = 26;   // available, flag3, flag4
constexpr std::int32_t UNRANGED = 18;    // available, flag4

// What the general profile offers: the ids and their attribute words.
const std::map<int, std::int32_t> GENERAL_PROPERTIES = {
    {52, FIXED},     {54, FIXED},    {53, FIXED},    {227, FIXED},   {228, FIXED},   {55, FIXED},   {39, FIXED},
    {40, FIXED},     {46, FIXED},    {183, DYNAMIC}, {0, DYNAMIC},   {1, DYNAMIC},   {158, DYNAMIC}, {4, DYNAMIC},
    {2, DYNAMIC},    {34, DYNAMIC},  {61, DYNAMIC},  {62, DYNAMIC},  {19, DYNAMIC},  {13, DYNAMIC}, {3, DYNAMIC},
    {8, DYNAMIC},    {11, DYNAMIC},  {26, DYNAMIC},  {27, DYNAMIC},  {173, DYNAMIC}, {12, DYNAMIC}, {15, DYNAMIC},
    {190, DYNAMIC},  {14, DYNAMIC},  {174, FIXED},   {16, DYNAMIC},  {188, FIXED},   {191, FIXED},  {128, FIXED},
    {127, FIXED},    {17, DYNAMIC},  {189, FIXED},   {129, FIXED},   {131, FIXED},   {130, FIXED},  {175, SETTING},
    {379, FIXED},    {69, SETTING},  {58, FIXED},    {68, SETTING},  {57, FIXED},    {76, SWITCH},  {381, SWITCH},
    {70, THRESHOLD}, {59, FIXED},
};

// The ids a schedule issue hides.
const std::vector<int> SCHEDULE_IDS = {16, 17, 127, 128, 129, 130, 131, 188, 189, 191};

// The operator of a vendor 0x051D UPS reports this identity, so the mapping
// follows that vendor's layout (it has a restart capacity).
hid::Identity Vendor051DIdentity()
{
    // Taken from the unchanged profile, since the node that is opened gets other numbers from the
    // function below.
    const test::HiddevModel model = test::Vendor051DUpsProfile();
    return {model.vendor, model.product, model.version};
}

// The simulated node must be the maker's UPS to open.
test::HiddevModel Vendor051DOnMakersNode(test::HiddevModel model)
{
    // Just the vendor and product numbers are replaced; the reports stay those of the other
    // layout. A test must also set the rig's identity, or the operator would report these numbers
    // and the mapping would follow them.
    model.vendor = KELO_USB_VENDOR_ID;
    model.product = HID_UPS_PRODUCT_ID;
    return model;
}

// ---- Probe ----

TEST(HidUpsProbe, AcceptsOnlyTheMakersUpsAndAlwaysNotesTheIdentity)
{
    struct Case {
        const char* name;
        std::optional<hid::Identity> identity;  // none: the simulated device's own
        bool accepted;
    };
    const int maker = KELO_USB_VENDOR_ID;
    // The second row has the right vendor and the third the right product number, so each half of
    // the pair is shown to be needed.
    const Case cases[] = {
        {"the maker's UPS", std::nullopt, true},
        {"the maker's vendor, another product", hid::Identity{maker, 0x0502, 0x0100}, false},
        {"another vendor", hid::Identity{0x1234, 0x0501, 0x0100}, false},
        {"vendor 0x051D", hid::Identity{0x051D, 0x0002, 0x0007}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::HiddevModel model = test::GeneralUpsProfile();
        HidUpsRig rig(model);
        ASSERT_TRUE(rig.attached);
        rig.identity = c.identity;
        // A case without an identity of its own expects the numbers of the simulated device.
        const hid::Identity expected = c.identity ? *c.identity : hid::Identity{model.vendor, model.product, model.version};
        ExtraInfo info;
        // A bit set beforehand shows that the probe adds to the mask and does not overwrite it.
        info.mask = EXTRA_MODEL;
        EXPECT_EQ(HidUps::Probe(rig.rig.device.get(), info), c.accepted);
        // 0x380 is 0x200 + 0x100 + 0x80, three bits on top of the caller's. They are expected for
        // refused units too, so a caller can tell what was found even when the answer is false.
        EXPECT_EQ(info.mask, EXTRA_MODEL | 0x380u);
        EXPECT_EQ(info.usbVendor, expected.vendor);
        EXPECT_EQ(info.usbProduct, expected.product);
        EXPECT_EQ(info.usbRelease, expected.version);
    }
}

TEST(HidUpsProbe, WithoutOperatorOrIdentityAnswersFalseAndWritesNothing)
{
    HidUpsRig rig(test::GeneralUpsProfile());
    ExtraInfo info;
    EXPECT_FALSE(HidUps::Probe(nullptr, info));
    // The identity request fails: nothing is learned.
    rig.rig.sim.FailNext(hidtest::HidRig::PATH, HIDIOCGDEVINFO, 10);
    EXPECT_FALSE(HidUps::Probe(rig.rig.device.get(), info));
    EXPECT_EQ(info.mask, 0u);
    // From here on the factory hands out no operator, and the probe must cope with the null
    // pointer.
    HidUps::SetOperatorFactory([](const device::Device&) { return std::unique_ptr<hid::HidOperator>(); });
    EXPECT_FALSE(HidUps::Probe(rig.rig.device.get(), info));
    EXPECT_EQ(info.mask, 0u);
}

// ---- OnInit ----

TEST(HidUpsStart, FailsWithoutTheUpsApplication)
{
    HidUpsRig rig(test::GeneralUpsProfile());
    ASSERT_TRUE(rig.attached);
    // Set before Start, as the operator is asked for the application during start-up.
    rig.upsApplication = false;
    EXPECT_FALSE(rig.Start());
    EXPECT_EQ(rig.proxy->State(), PROXY_STOPPED);
    // A failed start leaves nothing half built behind: no operator and no properties.
    EXPECT_EQ(rig.proxy->Operator(), nullptr);
    EXPECT_TRUE(rig.proxy->Properties().empty());
}

TEST(HidUpsStart, FailsWhenNoOperatorCanBeMade)
{
    HidUpsRig rig(test::GeneralUpsProfile());
    HidUps::SetOperatorFactory([](const device::Device&) { return std::unique_ptr<hid::HidOperator>(); });
    EXPECT_FALSE(rig.Start());
    EXPECT_EQ(rig.proxy->State(), PROXY_STOPPED);
}

// ---- the property table ----

TEST(HidUpsStart, GeneralProfileRegistersItsIdsWithTheirAttributeWords)
{
    SKIP_UNLESS_MAKER_MAPS_AS_GENERAL();
    HidUpsRig rig(test::GeneralUpsProfile());
    ASSERT_TRUE(rig.Start());
    // The map runs through its keys in ascending order, however the table above is written, so the
    // ids are expected in ascending order too.
    std::vector<int> expected;
    for (const auto& entry : GENERAL_PROPERTIES) {
        expected.push_back(entry.first);
    }
    EXPECT_EQ(rig.Ids(), expected);
    for (const auto& entry : GENERAL_PROPERTIES) {
        SCOPED_TRACE(entry.first);
        // Asked through a statement and not read from the table directly, so the answer path is
        // tested along with the words.
        const kelo::driver::Statement answer =
            rig.Ask(kelo::driver::STMT_PROPERTY_ATTRIBUTES, {static_cast<std::uint32_t>(entry.first)});
        EXPECT_EQ(answer.status, DRV_ERR_SUCCESS);
        EXPECT_EQ(answer.values, std::vector<std::int32_t>{entry.second});
    }
    // An id the unit does not offer, and a missing parameter.
    EXPECT_EQ(rig.Ask(kelo::driver::STMT_PROPERTY_ATTRIBUTES, {71}).status, DRV_ERR_BAD_PARAMETER);
    EXPECT_EQ(rig.Ask(kelo::driver::STMT_PROPERTY_ATTRIBUTES).status, DRV_ERR_BAD_PARAMETER);

    EXPECT_EQ(rig.proxy->UpsType(), 1);
    EXPECT_EQ(rig.proxy->FirmwareVersion(), "FW 02.10");
    // The profile's texts match none of the production rows, so just the bit that needs no row is
    // left.
    EXPECT_EQ(rig.proxy->Quirks(), HID_QUIRK_LONG_DEEP_TEST_PASSES);
    EXPECT_FALSE(rig.proxy->RewriteStartupDelay());
    // These five are the ids whose attribute word has the settable bit.
    for (std::uint32_t id : {68u, 69u, 76u, 175u, 381u}) {
        EXPECT_TRUE(rig.proxy->IsWatched(id)) << id;
    }
    EXPECT_FALSE(rig.proxy->IsWatched(71));
}

TEST(HidUpsStart, RestartCapacityGetsItsWatchAndTheRestoreThresholdFlag)
{
    struct Case {
        const char* name;
        bool withCapacity;  // PowerSummary.RemainingCapacity offered
    };
    for (const Case& c : {Case{"with remaining capacity", true}, Case{"without remaining capacity", false}}) {
        SCOPED_TRACE(c.name);
        test::HiddevModel model = test::Vendor051DUpsProfile();
        if (!c.withCapacity) {
            test::DropUsage(model, usage::REMAINING_CAPACITY);
        }
        HidUpsRig rig(Vendor051DOnMakersNode(model));
        // The node opens as the maker's UPS while the operator reports the other vendor, which is
        // what brings the restart capacity into the mapping.
        rig.identity = Vendor051DIdentity();
        ASSERT_TRUE(rig.Start());
        ASSERT_NE(rig.proxy->Select(HidUps::SELECT_RESTART_CAPACITY), nullptr);
        // The setting itself is the same in both cases; just 25 depends on the remaining capacity,
        // since a restart threshold can be compared with nothing when the charge is unknown.
        EXPECT_EQ(rig.Ask(kelo::driver::STMT_PROPERTY_ATTRIBUTES, {71}).values, std::vector<std::int32_t>{SETTING});
        EXPECT_TRUE(rig.proxy->IsWatched(71));
        EXPECT_EQ(rig.Available(25), c.withCapacity);
        if (c.withCapacity) {
            EXPECT_EQ(rig.Ask(kelo::driver::STMT_PROPERTY_ATTRIBUTES, {25}).values,
                      std::vector<std::int32_t>{DYNAMIC});
        }
    }
}

TEST(HidUpsStart, RestartCapacityReportRunsTheWatchAndTheRestoreThreshold)
{
    HidUpsRig rig(Vendor051DOnMakersNode(test::Vendor051DUpsProfile()));
    rig.identity = Vendor051DIdentity();
    ASSERT_TRUE(rig.Start());
    HidUps& ups = *rig.proxy;
    // Both flags must be down after start-up: the first reading of the value is not a change.
    EXPECT_FALSE(ups.RestoreThresholdPending());
    EXPECT_FALSE(ups.ConfigChanged(71));
    // On line power with 95 % left: a restart capacity of 50 % is pending
    // (the battery holds more than the restart needs), one of 99 % is not.
    ASSERT_TRUE(test::SendUpsInput(rig.rig.sim, hidtest::HidRig::PATH, test::V_BATTERY_IN_REPORT,
                                   {{usage::V_RESTART_CAPACITY, 50}}));
    EXPECT_TRUE(hidtest::Eventually([&] { return ups.RestoreThresholdPending() && ups.ConfigChanged(71); }));
    ASSERT_TRUE(test::SendUpsInput(rig.rig.sim, hidtest::HidRig::PATH, test::V_BATTERY_IN_REPORT,
                                   {{usage::V_RESTART_CAPACITY, 99}}));
    // Just the threshold flag is expected to fall; the setting has still changed since start-up.
    EXPECT_TRUE(hidtest::Eventually([&] { return !ups.RestoreThresholdPending(); }));
    EXPECT_EQ(static_cast<int>(*ups.Select(HidUps::SELECT_RESTART_CAPACITY)), 99);
}

TEST(HidUpsStart, EmptyProductNameLeavesModelAndClassOut)
{
    // An empty product name gives nothing to derive a class from, so 174 goes along with 52, while
    // the rest of start-up carries on.
    HidUpsRig rig(test::EmptyProductUpsProfile());
    ASSERT_TRUE(rig.Start());
    EXPECT_FALSE(rig.Available(52));
    EXPECT_FALSE(rig.Available(174));
    EXPECT_EQ(rig.proxy->UpsType(), UPS_TYPE_UNDETERMINED);
    EXPECT_TRUE(rig.Available(53));
}

TEST(HidUpsStart, SerialNumberStandsForTheFirmwareWithoutTheVendorUsage)
{
    test::HiddevModel model = test::GeneralUpsProfile();
    test::DropUsage(model, usage::FIRMWARE_INDEX);
    HidUpsRig rig(model);
    ASSERT_TRUE(rig.Start());
    EXPECT_FALSE(rig.Available(54));
    EXPECT_TRUE(rig.Available(53));
    // The fallback fills the version without offering 54, which still depends on the vendor's own
    // usage.
    EXPECT_EQ(rig.proxy->FirmwareVersion(), test::UPS_SERIAL_TEXT);
}

TEST(HidUpsStart, SerialNumbersWithAScheduleIssueHideTheSchedules)
{
    struct Case {
        const char* serial;
        bool issue;
    };
    // Runs the serial rule through a started proxy. QE 7 counts as 7 and has the issue, QE10 does
    // not, and a serial with no number right after QE has none either.
    const Case cases[] = {{"QE05A123", true}, {"QE 7", true}, {"QE10", false}, {"QEx1", false}, {"QE", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial);
        HidUpsRig rig(test::ExcludedUpsProfile(test::UPS_PRODUCT_TEXT, c.serial));
        ASSERT_TRUE(rig.Start());
        EXPECT_EQ(rig.proxy->HasScheduleIssue(HidUps::FEATURE_SHUTDOWN_WEEK), c.issue);
        // All ten ids go together, since they depend on the same answer.
        for (int id : SCHEDULE_IDS) {
            EXPECT_EQ(rig.Available(id), !c.issue) << id;
        }
    }
}

TEST(HidUpsStart, LowTransferRangeOfLessThanTwoVoltsOffersNoRange)
{
    test::HiddevModel model = test::GeneralUpsProfile();
    // 80000 to 80999 thousandths: the single whole volt 80.
    test::ReshapeUsage(model, usage::LOW_VOLTAGE_TRANSFER, {80000, 80999}, 0, 80500);
    HidUpsRig rig(model);
    ASSERT_TRUE(rig.Start());
    EXPECT_EQ(rig.proxy->RangeLowVoltageTransfer(), std::vector<int>{80});
    // With a single volt there is nothing to choose, so the settable bit and flag3 are gone: 30 -
    // 4 - 8 = 18.
    EXPECT_EQ(rig.Ask(kelo::driver::STMT_PROPERTY_ATTRIBUTES, {69}).values, std::vector<std::int32_t>{UNRANGED});
    EXPECT_FALSE(rig.Available(58));
    // The watch does not depend on the range: the value can still be changed at the unit itself.
    EXPECT_TRUE(rig.proxy->IsWatched(69));
    // The high side keeps its range.
    EXPECT_TRUE(rig.Available(57));
}

TEST(HidUpsStart, TransferWatchFollowsTheInputSideAndStatementsTheOutputSide)
{
    SKIP_UNLESS_MAKER_MAPS_AS_GENERAL();
    HidUpsRig rig(test::GeneralUpsProfile());
    ASSERT_TRUE(rig.Start());
    HidUps& ups = *rig.proxy;
    ASSERT_NE(ups.Slot(SLOT_Input_LowVoltageTransfer_proxy), nullptr);
    ASSERT_NE(ups.Slot(SLOT_Output_LowVoltageTransfer_proxy), nullptr);
    // Pointers are compared, since both slots could hold the same number and a mix-up would go
    // unnoticed.
    EXPECT_EQ(ups.Select(HidUps::SELECT_LOW_TRANSFER_WATCH), ups.Slot(SLOT_Input_LowVoltageTransfer_proxy));
    EXPECT_EQ(ups.Select(HidUps::SELECT_LOW_TRANSFER), ups.Slot(SLOT_Output_LowVoltageTransfer_proxy));

    // The output side changes: the statements see it, the watch does not.
    hid::UsageValue& output = *ups.Slot(SLOT_Output_LowVoltageTransfer_proxy);
    ASSERT_TRUE(test::SendUpsInput(rig.rig.sim, hidtest::HidRig::PATH, test::UPS_OUTPUT_IN_REPORT,
                                   {{usage::LOW_VOLTAGE_TRANSFER, 175}}));
    // The report carries 175 volts and the proxy holds thousandths, so 175 * 1000 = 175000 is
    // awaited. The wait also gives the next check its weight: the report has been handled by then
    // and the watch had its chance to react.
    ASSERT_TRUE(hidtest::Eventually([&] { return static_cast<int>(output) == 175000; }));
    EXPECT_FALSE(ups.ConfigChanged(69));

    // The input side changes: the watch raises its flag.
    ASSERT_TRUE(test::SendUpsInput(rig.rig.sim, hidtest::HidRig::PATH, test::UPS_INPUT_IN_REPORT,
                                   {{usage::LOW_VOLTAGE_TRANSFER, 165}}));
    EXPECT_TRUE(hidtest::Eventually([&] { return ups.ConfigChanged(69); }));
    // The high side has its own flag, which a change on the low side must leave alone.
    EXPECT_FALSE(ups.ConfigChanged(68));
}

// ---- polling registrations ----

TEST(HidUpsStart, WithoutInterruptInputAFeatureOverloadIsNotAddedToThePolledStatus)
{
    SKIP_UNLESS_MAKER_MAPS_AS_GENERAL();
    HidUpsRig rig(test::NoInterruptUpsProfile());
    ASSERT_TRUE(rig.Start());
    ASSERT_FALSE(rig.made->IsIntInSupported());
    hid::UsageValue* const overload = rig.proxy->Slot(SLOT_Output_Overload);
    hid::UsageValue* const capacity = rig.proxy->Slot(SLOT_PowerSummary_RemainingCapacity);
    ASSERT_NE(overload, nullptr);
    ASSERT_NE(capacity, nullptr);
    // The list keeps the order of registration, and the checks below rely on it to tell the
    // table's own rows from the status values added after them.
    const std::vector<hid::UsageValue*> polled = rig.made->Registered();
    // Its own row polls the feature value once; the status registrations
    // that begin with the remaining capacity leave it out.
    EXPECT_EQ(std::count(polled.begin(), polled.end(), overload), 1);
    const auto statusStart = std::find(polled.begin(), polled.end(), capacity);
    // Without this check a missing capacity would leave an empty range, and the search for the
    // overload in it would succeed without testing anything.
    ASSERT_NE(statusStart, polled.end());
    EXPECT_EQ(std::find(statusStart, polled.end(), overload), polled.end());
    // The settings are fetched by the operator too.
    EXPECT_NE(std::find(statusStart, polled.end(), rig.proxy->Select(HidUps::SELECT_ALARM_CONTROL)), polled.end());
}

TEST(HidUpsStart, WithInterruptInputOnlyFeatureValuesArePolled)
{
    SKIP_UNLESS_MAKER_MAPS_AS_GENERAL();
    // The same values as in the test before, now on a unit that sends input reports by itself.
    HidUpsRig rig(test::GeneralUpsProfile());
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.made->IsIntInSupported());
    const std::vector<hid::UsageValue*> polled = rig.made->Registered();
    const auto registered = [&](hid::UsageValue* value) {
        return std::find(polled.begin(), polled.end(), value) != polled.end();
    };
    EXPECT_TRUE(registered(rig.proxy->Slot(SLOT_Input_Voltage)));
    EXPECT_TRUE(registered(rig.proxy->Slot(SLOT_Output_Overload)));
    // Left out of the polling here because the unit's interrupt reports deliver it; the test
    // without interrupt input finds it in the list.
    EXPECT_FALSE(registered(rig.proxy->Slot(SLOT_PowerSummary_RemainingCapacity)));
    // A value proxy arrives by itself.
    EXPECT_FALSE(registered(rig.proxy->Select(HidUps::SELECT_VOLTAGE_SENSITIVITY)));
}

// ---- class code ----

TEST(HidUpsClassCode, FirstRuleThatHoldsDecides)
{
    struct Case {
        const char* name;
        bool boost;
        bool buck;
        int code;
    };
    // The rows show the order of the rules. PFC TD gives 6 and not 2, so PFC is looked at before
    // TD. Either of boost and buck is enough: PFC 1500 gives 6 with buck alone and 0 with neither.
    // A name that fits none of the text rules ends at 1 as long as one of the two is there.
    const Case cases[] = {
        {"KV1500", false, false, 3},    // a KV start wins even without boost or buck
        {"KV1500 PFC", true, true, 3},
        {"QMN6 800", false, true, 3},
        {"SIM KV1500", false, false, 0},  // KV later in the text does not count
        {"SIM KV1500", true, false, 1},
        {"PFC 1500", false, false, 0},  // neither boost nor buck comes before PFC
        {"PFC 1500", false, true, 6},
        {"SW 1500 JP", true, false, 6},
        {"SW 1500", true, false, 1},
        {"TD 1500", true, true, 2},
        {"SIM TJ", true, false, 2},
        {"PFC TD", true, false, 6},
        {"SIM UPS", true, true, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HidUps::UpsClassCode(c.name, c.boost, c.buck), c.code)
            << c.name << " boost " << c.boost << " buck " << c.buck;
    }
}

TEST(HidUpsClassCode, ComesFromTheProductNameAndTheBoostAndBuckUsages)
{
    SKIP_UNLESS_MAKER_MAPS_AS_GENERAL();
    struct Case {
        const char* product;
        bool avr;
        int code;
    };
    const Case cases[] = {{"KV 1500", false, 3}, {"SIM PFC", false, 0}, {"SIM PFC", true, 6}, {"SIM TD", true, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        test::HiddevModel model = test::ExcludedUpsProfile(c.product, test::UPS_SERIAL_TEXT);
        // Both usages have to go, since one of them would be enough for a code other than 0.
        if (!c.avr) {
            test::DropUsage(model, usage::BOOST);
            test::DropUsage(model, usage::BUCK);
        }
        HidUpsRig rig(model);
        ASSERT_TRUE(rig.Start());
        EXPECT_EQ(rig.proxy->UpsType(), c.code);
        // Property 19 needs these usages, whereas the class below is offered in each case, also
        // when its code is 0.
        EXPECT_EQ(rig.Available(19), c.avr);
        EXPECT_TRUE(rig.Available(174));
    }
}

// ---- helpers ----

TEST(HidUpsScheduleIssue, SerialRule)
{
    struct Case {
        const char* serial;
        bool issue;
    };
    // The limit lies between 9 and 10: QE09X has the issue and QE10 has not. A space or a minus
    // sign before the digits is accepted and text after them is ignored, but QE must be in
    // capitals and at the very start.
    const Case cases[] = {
        {"QE05", true}, {"QE 7", true}, {"QE5", true},   {"QE09X", true}, {"QE-3", true},
        {"QE10", false}, {"QEx", false}, {"QE", false}, {"Qe05", false}, {"XQE05", false},
        {"", false},     {"QE99", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HidUps::ScheduleIssueSerial(c.serial), c.issue) << '"' << c.serial << '"';
    }
}

TEST(HidUpsScheduleIssue, OnlyTheWeekFeaturesAsk)
{
    HidUpsRig rig(test::ExcludedUpsProfile(test::UPS_PRODUCT_TEXT, "QE05"));
    ASSERT_TRUE(rig.Start());
    for (int n = 0; n <= 15; ++n) {
        // The serial has the issue, so each number outside 4 to 6 that answers false shows that
        // the feature asked about matters too.
        const bool expected = n >= 4 && n <= 6;
        EXPECT_EQ(rig.proxy->HasScheduleIssue(static_cast<HidUps::FEATURE_SUPPORTED>(n)), expected) << n;
    }
}

TEST(HidUpsTrimSpace, RemovesOnlyOuterSpaces)
{
    // A tab is not a space here and stays, even at the edge. A text of nothing but spaces becomes
    // empty.
    const std::pair<const char*, const char*> cases[] = {
        {"  FW 1.0  ", "FW 1.0"}, {"FW", "FW"}, {"   ", ""}, {"", ""}, {"\tFW ", "\tFW"}, {" a b ", "a b"},
    };
    for (const auto& c : cases) {
        std::string text = c.first;
        HidUps::TrimSpace(text);
        EXPECT_EQ(text, c.second) << '"' << c.first << '"';
    }
}

// ---- operations ----

TEST(HidUpsOperations, FeatureSupportedOnTheGeneralProfile)
{
    SKIP_UNLESS_MAKER_MAPS_AS_GENERAL();
    HidUpsRig rig(test::GeneralUpsProfile());
    ASSERT_TRUE(rig.Start());
    // By number: boost, buck, load, overload, three week delays (the
    // profile's delays end at 32767 s), always, none, input frequency,
    // sensitivity, transfer ranges, none, capacity limit range, runtime.
    const bool expected[] = {true, true, true, true, false, false, false, true,
                             false, true, true, true, false, true, true, false};
    // The bound comes from the table, so a row added there is tested without a change here.
    for (int n = 0; n < static_cast<int>(std::size(expected)); ++n) {
        EXPECT_EQ(rig.proxy->FeatureSupported(static_cast<HidUps::FEATURE_SUPPORTED>(n)), expected[n]) << n;
    }
    // Numbers below and above the known features must answer false and not run into another
    // feature's rule.
    EXPECT_FALSE(rig.proxy->FeatureSupported(static_cast<HidUps::FEATURE_SUPPORTED>(-1)));
    EXPECT_FALSE(rig.proxy->FeatureSupported(static_cast<HidUps::FEATURE_SUPPORTED>(1000)));
}

TEST(HidUpsOperations, WeekDelaysNeedLongDelaysAndNoScheduleIssue)
{
    struct Case {
        const char* serial;
        int shutdownMax;
        int startupMax;
        bool shutdownWeek, restoreWeek, restoreTwoWeeks;
    };
    // A week is 7 * 86400 = 604800 seconds and two weeks are 1209600. The first row stays one
    // second below each: its start-up limit of 1209599 still covers one week but not two. The last
    // row has the long delays and loses all three features to its serial.
    const Case cases[] = {
        {test::UPS_SERIAL_TEXT, 604799, 1209599, false, true, false},
        {test::UPS_SERIAL_TEXT, 604800, 1209600, true, true, true},
        {"QE05", 604800, 1209600, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial + std::string(" ") + std::to_string(c.shutdownMax));
        test::HiddevModel model = test::ExcludedUpsProfile(test::UPS_PRODUCT_TEXT, c.serial);
        // The limits are changed before the rig is built from the model.
        test::ReshapeUsage(model, usage::DELAY_BEFORE_SHUTDOWN, {-1, c.shutdownMax}, test::UNIT_SECOND, -1);
        test::ReshapeUsage(model, usage::DELAY_BEFORE_STARTUP, {-1, c.startupMax}, test::UNIT_SECOND, -1);
        HidUpsRig rig(model);
        ASSERT_TRUE(rig.Start());
        EXPECT_EQ(rig.proxy->FeatureSupported(HidUps::FEATURE_SHUTDOWN_WEEK), c.shutdownWeek);
        EXPECT_EQ(rig.proxy->FeatureSupported(HidUps::FEATURE_RESTORE_WEEK), c.restoreWeek);
        EXPECT_EQ(rig.proxy->FeatureSupported(HidUps::FEATURE_RESTORE_TWO_WEEKS), c.restoreTwoWeeks);
    }
}

std::vector<int> Steps(int from, int to, int step)
{
    std::vector<int> list;
    // The end is included when a step lands on it: Steps(5, 95, 10) gives 5, 15 and so on up to
    // 95. A start above the end gives an empty list, and the step must be positive or the loop
    // would not end.
    for (int v = from; v <= to; v += step) {
        list.push_back(v);
    }
    return list;
}

TEST(HidUpsOperations, TransferRangesListTheWholeVolts)
{
    struct Case {
        const char* name;
        test::HiddevLimits limits;
        std::uint32_t unit;
        std::vector<int> volts;
    };
    // Limits are brought to thousandths and cut to whole volts, so 80000 and 80999 both give 80.
    // Reversed ends are put in order, and equal ends give no list at all, not a list of one. In
    // the last row 2147483 * 1000 = 2147483000 still fits an int, whose top is 2147483647; one
    // volt more would not.
    const Case cases[] = {
        {"volts 160 to 180", {160, 180}, test::UNIT_VOLT, Steps(160, 180, 1)},
        {"thousandths 80000 to 80999", {80000, 80999}, 0, {80}},
        {"equal ends", {170, 170}, test::UNIT_VOLT, {}},
        {"reversed ends", {180, 178}, test::UNIT_VOLT, {178, 179, 180}},
        {"at the top of the int range", {2147480, 2147483}, test::UNIT_VOLT, Steps(2147480, 2147483, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::HiddevModel model = test::GeneralUpsProfile();
        test::ReshapeUsage(model, usage::LOW_VOLTAGE_TRANSFER, c.limits, c.unit, c.limits.minimum);
        // Both sides get the same limits, so one expected list serves for both functions.
        test::ReshapeUsage(model, usage::HIGH_VOLTAGE_TRANSFER, c.limits, c.unit, c.limits.minimum);
        HidUpsRig rig(model);
        ASSERT_TRUE(rig.Start());
        EXPECT_EQ(rig.proxy->RangeLowVoltageTransfer(), c.volts);
        EXPECT_EQ(rig.proxy->RangeHighVoltageTransfer(), c.volts);
        // The range properties need at least two volts to choose from.
        EXPECT_EQ(rig.Available(58), c.volts.size() >= 2);
        EXPECT_EQ(rig.Available(57), c.volts.size() >= 2);
        // The feature goes by the raw limits and not by the list: for 80000 to 80999 it is true
        // although just one volt comes out and 58 is not offered.
        EXPECT_EQ(rig.proxy->FeatureSupported(HidUps::FEATURE_TRANSFER_RANGES), c.limits.minimum != c.limits.maximum);
    }
}

TEST(HidUpsOperations, CapacityLimitRangeStepsByTen)
{
    struct Case {
        test::HiddevLimits limits;
        std::vector<int> list;
    };
    std::vector<int> fromOne = Steps(10, 100, 10);
    // A lower limit of 1 is kept as the first entry and the steps then follow the tens: 1, 10, 20
    // up to 100. Other starts step from where they begin, as 5, 15, 25 shows.
    fromOne.insert(fromOne.begin(), 1);
    // Percentages end at 100, so 0 to 255 gives the same list as 0 to 100, and 120 to 200 leaves
    // nothing. The reversed pair is put in order first.
    const Case cases[] = {
        {{1, 100}, fromOne},          {{5, 95}, Steps(5, 95, 10)}, {{0, 100}, Steps(0, 100, 10)},
        {{0, 255}, Steps(0, 100, 10)}, {{50, 50}, {}},              {{120, 200}, {}},
        {{100, 0}, Steps(0, 100, 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.limits.minimum) + ".." + std::to_string(c.limits.maximum));
        test::HiddevModel model = test::GeneralUpsProfile();
        test::ReshapeUsage(model, usage::REMAINING_CAPACITY_LIMIT, c.limits, 0, c.limits.minimum);
        HidUpsRig rig(model);
        ASSERT_TRUE(rig.Start());
        EXPECT_EQ(rig.proxy->RangeRemainingCapacityLimit(), c.list);
        // Without a range the property falls back to the plain word 2, so unlike the low transfer
        // voltage it loses flag4 as well.
        const bool ranged = c.list.size() >= 2;
        EXPECT_EQ(rig.Available(59), ranged);
        EXPECT_EQ(rig.Ask(kelo::driver::STMT_PROPERTY_ATTRIBUTES, {70}).values,
                  std::vector<std::int32_t>{ranged ? THRESHOLD : FIXED});
        // Compares the raw limits again: 120 to 200 answers true although its list is empty.
        EXPECT_EQ(rig.proxy->FeatureSupported(HidUps::FEATURE_CAPACITY_LIMIT_RANGE),
                  c.limits.minimum != c.limits.maximum);
    }
}

// ---- statements ----

TEST(HidUpsConverse, ChangeCountIsZeroAfterStartUpAndOtherIdsAreUnsupported)
{
    SKIP_UNLESS_MAKER_MAPS_AS_GENERAL();
    HidUpsRig rig(test::GeneralUpsProfile());
    ASSERT_TRUE(rig.Start());
    const kelo::driver::Statement count = rig.Ask(kelo::driver::STMT_CONFIG_CHANGE_COUNT);
    EXPECT_EQ(count.status, DRV_ERR_SUCCESS);
    // The values read during start-up are the starting point and do not count as changes.
    EXPECT_EQ(count.values, std::vector<std::int32_t>{0});
    // A statement the catalogue knows but this proxy does not serve gets an error status and no
    // values.
    const kelo::driver::Statement other = rig.Ask(kelo::driver::STMT_INPUT_FREQUENCY);
    EXPECT_EQ(other.status, DRV_ERR_NOT_SUPPORTED);
    EXPECT_TRUE(other.values.empty());
    // Above the catalogue: handed back as it came.
    kelo::driver::Statement beyond = rig.Ask(kelo::driver::STMT_LAST_ID + 1);
    EXPECT_EQ(beyond.status, 0u);
}

TEST(HidUpsConverse, StoppedProxyAnswersDeviceFailure)
{
    SKIP_UNLESS_MAKER_MAPS_AS_GENERAL();
    HidUpsRig rig(test::GeneralUpsProfile());
    ASSERT_TRUE(rig.Start());
    rig.proxy->Stop();
    kelo::driver::Statement statement;
    statement.id = kelo::driver::STMT_CONFIG_CHANGE_COUNT;
    // A number that is not an expected answer, so the check below can pass just if the handler
    // really writes the status.
    statement.status = 77;
    // Called directly, because the proxy's own thread has ended and would no longer take the
    // statement from a queue.
    rig.proxy->OnHandleConverse(&statement);
    EXPECT_EQ(statement.status, kelo::driver::DRV_ERR_DEVICE_FAILURE);
    EXPECT_TRUE(statement.values.empty());
}

TEST(HidUpsRemoval, OnlyTheProxysOwnDeviceStopsIt)
{
    HidUpsRig rig(test::GeneralUpsProfile());
    ASSERT_TRUE(rig.Start());
    // Removal notices are compared with the proxy's own device; one that names no device must
    // leave it running.
    rig.proxy->OnNotifyDeviceRemoved(nullptr);
    EXPECT_EQ(rig.proxy->State(), PROXY_RUNNING);
    rig.proxy->OnNotifyDeviceRemoved(rig.rig.device.get());
    // Read at once, so the stop has to be finished when the notice returns.
    EXPECT_EQ(rig.proxy->State(), PROXY_STOPPED);
}

// ---- Stop ----

// How many feature reports the model has: discovery fetches each once
// before the first cycle.
int FeatureReportCount(const test::HiddevModel& model)
{
    // A set, because a report id listed twice is still fetched once. Other report types are left
    // out, as the failing request in these tests is the one that reads features.
    std::set<std::uint32_t> ids;
    for (const test::HiddevReport& report : model.reports) {
        if (report.type == HID_REPORT_TYPE_FEATURE) {
            ids.insert(report.id);
        }
    }
    return static_cast<int>(ids.size());
}

// When the first failed request of this number was answered (the retry
// pause begins then); false when none failed within the wait.
bool FirstFailure(const HidUpsRig& rig, unsigned long number, std::chrono::steady_clock::time_point& failed)
{
    return hidtest::Eventually([&] {
        // The log is in the order of the requests, so the first match is the earliest failure. The
        // time is written just in that case; a caller must check the answer before using it.
        for (const test::HiddevRequest& request : rig.rig.sim.Requests(hidtest::HidRig::PATH)) {
            if (request.request == number && request.failed) {
                failed = request.answered;
                return true;
            }
        }
        return false;
    });
}

// How many requests of this number failed.
long FailedCount(const HidUpsRig& rig, unsigned long number)
{
    const std::vector<test::HiddevRequest> requests = rig.rig.sim.Requests(hidtest::HidRig::PATH);
    // A count of 1 after a stop means that the failed request was not sent again.
    return static_cast<long>(std::count_if(requests.begin(), requests.end(), [number](const test::HiddevRequest& r) {
        return r.request == number && r.failed;
    }));
}

// The proxy thread waits for a cycle whose report request failed and which
// pauses (a second here) before it tries again: at start-up in the first
// cycle of the operator's Initialize, while served in the cycle that sends
// a setting. A stop in that pause ends it, the request is not tried again,
// and the operation fails as the failed request made it.
TEST(HidUpsStop, AStopDuringTheRetryPauseEndsIt)
{
    using namespace std::chrono_literals;
    const test::HiddevModel model = test::GeneralUpsProfile();
    struct Case {
        const char* name;
        bool served;
        unsigned long request;
        int skip;  // requests of the number that succeed first
    };
    const Case cases[] = {
        {"start-up reading", false, HIDIOCGREPORT, FeatureReportCount(model)},
        {"served, a setting sent", true, HIDIOCSREPORT, 0},
    };
    const std::string path = hidtest::HidRig::PATH;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the rig and so destroyed after it, since the proxy holds its address
        // until the end.
        test::RecordingBacker backer;
        HidUpsRig rig(model);
        // Five times the 200 ms allowed below, so a stop that merely waited the pause out would be
        // caught.
        rig.retryPauseMs = 1000;
        // The served case starts before the failures are armed, or its own start-up could run into
        // them.
        if (c.served) {
            ASSERT_TRUE(rig.Start());
        }
        // Three failures are armed though one is expected: a retry would then fail as well and
        // show up in the count.
        rig.rig.sim.FailNext(path, c.request, 3, c.skip);
        if (!c.served) {
            // Started by hand, because the test has to go on while start-up is still under way;
            // the rig's own Start answers with the outcome.
            rig.proxy = std::make_unique<test::TestHidUps>(rig.rig.device.get(), ExtraInfo());
            rig.proxy->Start();
        } else {
            auto transaction = std::make_unique<kelo::driver::Transaction>();
            transaction->statements.push_back(std::make_unique<kelo::driver::Statement>());
            // A setting statement with its new value, which makes the proxy write a report and so
            // meet the failing request.
            transaction->statements.back()->id = 101;
            transaction->statements.back()->params = {165};
            // The backer must be in place before the transaction is handed over, as its reply goes
            // there.
            rig.proxy->SetConverseBacker(&backer);
            ASSERT_TRUE(rig.proxy->ReceiveConverse(std::move(transaction)));
        }
        std::chrono::steady_clock::time_point failed;
        ASSERT_TRUE(FirstFailure(rig, c.request, failed));
        // Shows that the proxy is really in the pause: it has neither finished starting nor given
        // up after the failure.
        ASSERT_EQ(rig.proxy->State(), c.served ? PROXY_RUNNING : PROXY_STARTING);
        rig.proxy->Stop();
        // Measured from the failed answer, when the pause begins, and not from the call of Stop.
        EXPECT_LT(std::chrono::steady_clock::now() - failed, 200ms);
        EXPECT_EQ(rig.proxy->State(), PROXY_STOPPED);
        EXPECT_EQ(FailedCount(rig, c.request), 1);
        if (c.served) {
            // The stop must not swallow the transaction: it comes back to its sender with the
            // failure in its statement.
            const std::unique_ptr<kelo::driver::Transaction> back = backer.Wait(5s);
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(back->statements.front()->status, kelo::driver::DRV_ERR_DEVICE_FAILURE);
        }
        // Lets the proxy go while the simulation and the backer still exist.
        rig.proxy.reset();
    }
}

// The probe waits on the probing thread for its operator's first cycle:
// the proxy manager's stop, bound to that thread, ends a retry pause of
// that cycle as well, and the request is not tried again.
TEST(HidUpsStop, AStopDuringTheProbesRetryPauseEndsIt)
{
    using namespace std::chrono_literals;
    const test::HiddevModel model = test::GeneralUpsProfile();
    HidUpsRig rig(model);
    rig.retryPauseMs = 1000;
    rig.rig.sim.FailNext(hidtest::HidRig::PATH, HIDIOCGREPORT, 3, FeatureReportCount(model));
    system::StopFlag stop;
    std::thread probing([&] {
        // The binding holds for the thread that makes it, so it has to be made inside the probing
        // thread and before the probe.
        const system::StopScope bound(stop);
        ExtraInfo info;
        HidUps::Probe(rig.rig.device.get(), info);
    });
    std::chrono::steady_clock::time_point failed;
    // Kept in a variable and asserted after the join: an early return here would destroy a thread
    // that is still joinable, which ends the whole program.
    const bool paused = FirstFailure(rig, HIDIOCGREPORT, failed);
    // Set even when no failure was seen, so that the join does not depend on the wait above having
    // succeeded.
    stop.Set();
    probing.join();
    ASSERT_TRUE(paused);
    // The join is included in this time, so the probe must have returned within it and not just
    // have noticed the stop.
    EXPECT_LT(std::chrono::steady_clock::now() - failed, 200ms);
    EXPECT_EQ(FailedCount(rig, HIDIOCGREPORT), 1);
}

}  // namespace
}  // namespace hidups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
