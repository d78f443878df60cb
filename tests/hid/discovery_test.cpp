/*
 * Checks how an operator learns what a device offers: its identity, collections, report fields,
 * initial values, strings and application usages. A test shapes a HiddevModel, attaches it through
 * the rig and usually initialises an operator, through Ready where a working one is needed and by
 * calling Initialize where a refusal is possible. The outcome is examined from two sides, the
 * modules, reports and values the operator built and the requests the simulator logged. Order
 * counts in that log: identity comes before discovery, and the initial report fetch before
 * usage-reference mode is asked for.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "hid/capability.h"
#include "support/hidrig.h"
#include "hid/linux/capabilityimp.h"
#include "hid/valuefunctions.h"

namespace veltranova {
namespace hidtest {
namespace {

using hid::REPORT_TYPE_FEATURE;
using hid::REPORT_TYPE_INPUT;
using hid::REPORT_TYPE_OUTPUT;
using hid::Usage;
using test::HiddevModel;

class Discovery : public ::testing::Test {
protected:
    // Requests made before usage-reference mode was asked for, which
    // Initialize does right after discovery and the initial report fetch.
    std::vector<test::HiddevRequest> DiscoveryRequests() const
    {
        std::vector<test::HiddevRequest> before;
        for (const auto& request : rig.sim.Requests(HidRig::PATH)) {
            // The flag request ends the discovery phase, so fetches of the first cycle stay out.
            // Without one in the log, all requests are returned.
            if (request.request == HIDIOCSFLAG) {
                break;
            }
            before.push_back(request);
        }
        return before;
    }

    HidRig rig;
};

TEST_F(Discovery, IdentityDecidesBeforeAnyDiscoveryRequest)
{
    // A field of -1 matches anything, and one differing field is enough to refuse: {-1, 0x0502,
    // -1} fails on the product alone, against the device's 0x0501.
    const struct {
        const char* what;
        hid::Identity wanted;
        bool accepted;
    } cases[] = {
        {"any identity", {-1, -1, -1}, true},
        {"the device's own", {KELO_USB_VENDOR_ID, 0x0501, 0x0100}, true},
        {"another product", {-1, 0x0502, -1}, false},
        {"another version", {KELO_USB_VENDOR_ID, -1, 0x0101}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Attached anew for each case. The zero counts below depend on the log starting empty,
        // because the accepted cases run first and do send discovery requests.
        ASSERT_TRUE(rig.Attach(PowerDevice()));
        auto op = rig.Make();
        EXPECT_EQ(op->Initialize(c.wanted), c.accepted);
        // The identity is available even after a refusal, so a caller can still tell which device
        // was turned down.
        EXPECT_EQ(op->GetIdentity().vendor, KELO_USB_VENDOR_ID);
        EXPECT_EQ(op->GetIdentity().product, 0x0501);
        EXPECT_EQ(op->GetIdentity().version, 0x0100);
        if (!c.accepted) {
            EXPECT_EQ(rig.sim.Count(HidRig::PATH, HIDIOCGCOLLECTIONINFO), 0);
            EXPECT_EQ(rig.sim.Count(HidRig::PATH, HIDIOCGREPORTINFO), 0);
        }
    }
}

TEST_F(Discovery, IdentityFieldsAreWidenedWithTheirSign)
{
    HiddevModel model = PowerDevice();
    // As a signed 16-bit field 0x8001 is 32769 - 65536 = -32767; an unsigned reading would give
    // 32769.
    model.version = 0x8001;
    ASSERT_TRUE(rig.Attach(model));
    auto op = rig.Make();
    hid::Identity identity;
    ASSERT_TRUE(op->FetchIdentity(identity));
    EXPECT_EQ(identity.version, -32767);
}

TEST_F(Discovery, FilesEveryUsageInTheModuleOfItsCollection)
{
    HiddevModel model = HiddevModel::Ups();
    // Two collections with the usage POWER_SUMMARY; INPUT is a logical one.
    model.collections = {{UPS, 1, 0}, {POWER_SUMMARY, 0, 1}, {INPUT, 2, 1}, {POWER_SUMMARY, 0, 1}};
    model.reports = {
        {HID_REPORT_TYPE_FEATURE, 1,
         {{{VOLTAGE}, {UPS, POWER_SUMMARY, 0}, {0, 255}, {0, 255}, VOLT, 7, {220}},
          // Filed by its logical collection.
          {{PERCENT_LOAD}, {UPS, POWER_SUMMARY, INPUT}, {0, 100}, {0, 100}, 0, 0, {40}},
          // A collection usage the device does not have: collection 0.
          {{VENDOR_VALUE}, {UPS, VENDOR_COLLECTION, 0}, {0, 255}, {0, 0}, 0, 0, {9}}}},
        // The second POWER_SUMMARY collection's voltage: filed in the first
        // one's module, where it replaces the earlier voltage.
        {HID_REPORT_TYPE_FEATURE, 2, {{{VOLTAGE}, {UPS, POWER_SUMMARY, 0}, {0, 255}, {0, 255}, VOLT, 7, {230}}}},
    };
    auto op = rig.Ready(model);
    ASSERT_TRUE(op);

    ASSERT_EQ(op->Values().size(), 4u) << "both voltages stay in the value list";
    // One module per collection, in the order given above, so index 3 is the second POWER_SUMMARY.
    // A field names its collection by usage and the first match takes it, which is why that module
    // stays empty.
    ASSERT_EQ(op->Modules().size(), 4u);
    hid::UsageValue& voltage = ValueOf(*op, REPORT_TYPE_FEATURE, VOLTAGE, {UPS, POWER_SUMMARY});
    // The later report wins the lookup: its 230 reads as 230000, where the replaced voltage of
    // report 1 would give 220000.
    EXPECT_EQ(hid::GetCapability(voltage)->ReportId(), 2);
    EXPECT_EQ(static_cast<int>(voltage), 230000);
    EXPECT_EQ(op->Modules()[3]->GetValueObject(REPORT_TYPE_FEATURE, Usage(VOLTAGE)), nullptr)
        << "the second POWER_SUMMARY collection holds nothing";
    // Replacement in a module leaves the reports alone: report 1 keeps its voltage beside the load
    // and the vendor value.
    EXPECT_EQ(op->Reports(REPORT_TYPE_FEATURE).at(1)->Values().size(), 3u);
    EXPECT_EQ(op->Reports(REPORT_TYPE_FEATURE).at(2)->Values().size(), 1u);

    EXPECT_EQ(static_cast<int>(ValueOf(*op, REPORT_TYPE_FEATURE, PERCENT_LOAD, {UPS, INPUT})), 40);
    EXPECT_EQ(op->GetValueObject(REPORT_TYPE_FEATURE, Usage(PERCENT_LOAD), Usage(POWER_SUMMARY)), nullptr);
    // With a second range of 0 to 0 there is no scaling, and the 9 comes back as it is.
    EXPECT_EQ(static_cast<int>(ValueOf(*op, REPORT_TYPE_FEATURE, VENDOR_VALUE, {UPS})), 9);

    const auto& capability = static_cast<const hid::linux::CapabilityImp&>(*hid::GetCapability(
        ValueOf(*op, REPORT_TYPE_FEATURE, PERCENT_LOAD, {UPS, INPUT})));
    // The path names application, physical and logical collection and then the usage itself,
    // although the value can be looked up under INPUT and not under POWER_SUMMARY.
    EXPECT_EQ(capability.UsagePath(),
              (std::vector<Usage>{Usage(UPS), Usage(POWER_SUMMARY), Usage(INPUT), Usage(PERCENT_LOAD)}));
}

TEST_F(Discovery, AnUnknownCollectionUsageGoesToTheCollectionOfUsageZero)
{
    HiddevModel model = HiddevModel::Ups();
    // The third collection has usage 0, and that changes where a field with an unknown collection
    // ends up: it is preferred to collection 0, which took such a field in the test above.
    model.collections = {{UPS, 1, 0}, {POWER_SUMMARY, 0, 1}, {0, 0, 1}};
    model.reports = {
        {HID_REPORT_TYPE_FEATURE, 1, {{{VENDOR_VALUE}, {UPS, VENDOR_COLLECTION, 0}, {0, 255}, {0, 0}, 0, 0, {9}}}}};
    auto op = rig.Ready(model);
    ASSERT_TRUE(op);
    EXPECT_EQ(op->GetValueObject(REPORT_TYPE_FEATURE, Usage(VENDOR_VALUE), Usage(UPS)), nullptr);
    EXPECT_EQ(static_cast<int>(ValueOf(*op, REPORT_TYPE_FEATURE, VENDOR_VALUE, {Usage(0)})), 9);
}

TEST_F(Discovery, GetValueObjectFollowsTheCollectionPath)
{
    auto op = rig.Ready(PowerDevice());
    ASSERT_TRUE(op);
    // END closes a path and what follows it is not looked at, so this one is empty in spite of the
    // UPS.
    const Usage empty[] = {Usage(Usage::END), Usage(UPS)};
    const Usage unknown[] = {Usage(UPS), Usage(0x00849999), Usage(Usage::END)};
    // The last usage picks the collection: this path finds the voltage in INPUT, while BATTERY
    // alone does not lead to it.
    const Usage two[] = {Usage(BATTERY), Usage(INPUT), Usage(Usage::END)};
    EXPECT_EQ(op->GetValueObject(REPORT_TYPE_FEATURE, Usage(VOLTAGE), empty), nullptr);
    EXPECT_EQ(op->GetValueObject(REPORT_TYPE_FEATURE, Usage(VOLTAGE), std::vector<Usage>()), nullptr);
    EXPECT_EQ(op->GetValueObject(REPORT_TYPE_FEATURE, Usage(VOLTAGE), unknown), nullptr);
    hid::UsageValue* voltage = op->GetValueObject(REPORT_TYPE_FEATURE, Usage(VOLTAGE), two);
    ASSERT_NE(voltage, nullptr) << "resolved in the collection of the last usage";
    EXPECT_EQ(hid::GetUsage(*voltage), Usage(VOLTAGE));
    EXPECT_EQ(op->GetValueObject(REPORT_TYPE_FEATURE, Usage(VOLTAGE), Usage(BATTERY)), nullptr);
    EXPECT_EQ(op->GetValueObject(REPORT_TYPE_INPUT, Usage(VOLTAGE), Usage(INPUT)), nullptr) << "wrong report type";
    EXPECT_NE(op->GetValueObject(REPORT_TYPE_OUTPUT, Usage(DELAY_BEFORE_SHUTDOWN), Usage(POWER_SUMMARY)), nullptr);
}

TEST_F(Discovery, InitReportsFetchesEachFeatureReportOnceThenReadsEveryUsage)
{
    auto op = rig.Ready(PowerDevice());
    ASSERT_TRUE(op);
    int fetches3 = 0;
    int fetches4 = 0;
    // Counted from the first fetch of INPUT_REPORT on, so that earlier reads do not blur the
    // total. The three expected are voltage, load and the product string's index.
    int featureReadsAfterFetch = 0;
    for (const auto& request : DiscoveryRequests()) {
        if (request.request == HIDIOCGREPORT) {
            EXPECT_EQ(request.reportType, static_cast<std::uint32_t>(HID_REPORT_TYPE_FEATURE));
            fetches3 += request.reportId == INPUT_REPORT ? 1 : 0;
            fetches4 += request.reportId == PRODUCT_REPORT ? 1 : 0;
        } else if (request.request == HIDIOCGUSAGE && fetches3 > 0 &&
                   request.reportType == static_cast<std::uint32_t>(HID_REPORT_TYPE_FEATURE)) {
            ++featureReadsAfterFetch;
        }
    }
    EXPECT_EQ(fetches3, 1) << "two feature fields, one fetch";
    EXPECT_EQ(fetches4, 1);
    EXPECT_EQ(featureReadsAfterFetch, 3) << "one read per feature usage";
    // The first cycle has read every input and feature value; output values
    // are never read.
    EXPECT_EQ(static_cast<int>(ValueOf(*op, REPORT_TYPE_INPUT, AC_PRESENT, {UPS, POWER_SUMMARY})), 1);
    EXPECT_EQ(static_cast<int>(ValueOf(*op, REPORT_TYPE_INPUT, REMAINING_CAPACITY, {UPS, BATTERY})), 80);
    EXPECT_EQ(static_cast<int>(ValueOf(*op, REPORT_TYPE_FEATURE, PERCENT_LOAD, {UPS, INPUT})), 500);
    EXPECT_EQ(static_cast<int>(ValueOf(*op, REPORT_TYPE_OUTPUT, DELAY_BEFORE_SHUTDOWN, {UPS, POWER_SUMMARY})), 0);
}

TEST_F(Discovery, NoInitialFetchWhenTheKernelAlreadyHoldsValues)
{
    HiddevModel model = PowerDevice();
    // With values already held, the fetch before the flag request is left out. What the first
    // cycle fetches comes later and is not covered here.
    model.reportsFetched = true;
    auto op = rig.Ready(model);
    ASSERT_TRUE(op);
    for (const auto& request : DiscoveryRequests()) {
        EXPECT_NE(request.request, static_cast<unsigned long>(HIDIOCGREPORT));
    }
}

TEST_F(Discovery, InitializeFailsOnADeviceWithoutCollectionsFieldsOrWorkingRequests)
{
    // Each model is a PowerDevice with one thing removed or refused, so a failure has a single
    // cause. The last case gets through discovery and fails at the initial fetch.
    const struct {
        const char* what;
        HiddevModel model;
    } cases[] = {
        {"no collections",
         [] {
             HiddevModel m = PowerDevice();
             m.collections.clear();
             return m;
         }()},
        {"no report fields",
         [] {
             HiddevModel m = PowerDevice();
             m.reports.clear();
             return m;
         }()},
        {"field information refused", PowerDevice().Fail(HIDIOCGFIELDINFO)},
        {"usage codes refused", PowerDevice().Fail(HIDIOCGUCODE)},
        {"report fetch refused", PowerDevice().Fail(HIDIOCGREPORT)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(rig.Attach(c.model));
        auto op = rig.Make();
        EXPECT_FALSE(op->Initialize(hid::Identity()));
    }
}

TEST_F(Discovery, TranslateToStringAsksTheDeviceOncePerIndex)
{
    HiddevModel model = PowerDevice();
    // A second string usage holding index 0, which the device refuses.
    model.reports[3].fields.push_back({{0x008400FD}, {UPS, POWER_SUMMARY, 0}, {0, 255}, {0, 0}, 0, 0, {0}});
    auto op = rig.Ready(model);
    ASSERT_TRUE(op);
    hid::UsageValue& product = ValueOf(*op, REPORT_TYPE_FEATURE, I_PRODUCT, {POWER_SUMMARY});
    hid::UsageValue& none = ValueOf(*op, REPORT_TYPE_FEATURE, 0x008400FD, {POWER_SUMMARY});
    EXPECT_EQ(op->TranslateToString(product), "Kelo 1500");
    const std::string& same = op->TranslateToString(product);
    // Equal addresses show that a second call hands out the stored string and not a new one.
    EXPECT_EQ(&same, &op->TranslateToString(product)) << "the cached text";
    EXPECT_EQ(op->TranslateToString(none), "");
    EXPECT_EQ(op->TranslateToString(none), "");
    // Five calls but two requests, one for each index. The refusal for index 0 is remembered as an
    // empty text; otherwise the second call for it would ask again.
    EXPECT_EQ(rig.sim.Count(HidRig::PATH, HIDIOCGSTRING), 2);
}

TEST_F(Discovery, IsHidApplicationEndsAtARefusedOrNegativeAnswer)
{
    // Applications are asked for one after the other until the usage is found or an answer ends
    // the search. 0xFF000001 is negative as a 32-bit int and counts as such an end, so the UPS
    // behind it is not reached.
    const struct {
        const char* what;
        std::vector<std::uint32_t> applications;
        bool found;
    } cases[] = {
        {"first application", {UPS}, true},
        {"second application", {0x00010002, UPS}, true},
        {"an answer with the top bit set ends the search", {0xFF000001, UPS}, false},
        {"not there", {0x00010002}, false},
    };
    ASSERT_TRUE(rig.Attach(PowerDevice()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HiddevModel model = PowerDevice();
        model.applications = c.applications;
        rig.sim.Attach(HidRig::PATH, model);  // the open device answers so from now on
        // Make without Initialize is enough, as the application check does not need the reports to
        // be discovered.
        auto op = rig.Make();
        EXPECT_EQ(op->IsHidApplication(Usage(UPS)), c.found);
    }
}

}  // namespace
}  // namespace hidtest
}  // namespace veltranova
