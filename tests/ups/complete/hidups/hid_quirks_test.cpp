/*
 * Checks how a unit's product name and serial number turn into the quirk word and the
 * startup-delay rewrite. The first test gives fixture tables straight to the derivation and leaves
 * the shared ones alone. The second checks the number of entries in the production rows and how
 * the rows relate to each other, without naming their texts. The last puts the fixture tables in
 * force and starts a proxy, to show that start-up feeds the unit's own texts into the same
 * derivation; the tables must be set before that start.
 */
#include "ups/complete/hidups/hid_quirks.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "ups/complete/hidups/hidups.h"
#include "support/hidupsrig.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace hidups {
namespace {

// Fixture rows of the stated shapes.
HidModelTables FixtureTables()
{
    HidModelTables t;
    // The first two rows serve two lists, as they do in the production tables, so that one match
    // can set several bits at once.
    const HidQuirkRow first{{"M-A", "M-B"}, {"F-1", "F-2", "F-3", "F-4"}};
    const HidQuirkRow second{{"M-C", "M-D", "M-E"}, {"F-5"}};
    // Takes the first row's models but just one of its serials: M-A with F-3 gets this quirk, M-B
    // with F-1 does not.
    t.limitFromRuntime = {{first.models, {"F-3"}}};
    // F-9 also stands in the last row below, so M-H with F-9 shows the rewrite and a row quirk
    // together, and another model with F-9 shows the rewrite alone.
    t.rewriteStartupDelayFirmware = "F-9";
    t.abortedIsWarning = {first, second, {{"M-F", "M-G"}, {"F-6", "F-7"}}, {{"M-H", "M-I"}, {"F-8", "F-9"}}};
    t.abortTestOnBattery = {first, second};
    return t;
}

// Part of each expected word in the cases below, also where no row matches, so the derivation sets
// it without looking at the tables.
constexpr std::uint32_t LONG = HID_QUIRK_LONG_DEEP_TEST_PASSES;

TEST(HidQuirks, RowsNeedTheModelAndTheSerialOfOneRow)
{
    struct Case {
        const char* model;
        const char* serial;
        std::uint32_t quirks;
        bool rewrite;
    };
    const Case cases[] = {
        {"M-A", "F-3", LONG | HID_QUIRK_LIMIT_FROM_RUNTIME | HID_QUIRK_ABORTED_IS_WARNING |
                           HID_QUIRK_ABORT_TEST_ON_BATTERY, false},
        {"M-B", "F-1", LONG | HID_QUIRK_ABORTED_IS_WARNING | HID_QUIRK_ABORT_TEST_ON_BATTERY, false},
        {"M-E", "F-5", LONG | HID_QUIRK_ABORTED_IS_WARNING | HID_QUIRK_ABORT_TEST_ON_BATTERY, false},
        {"M-G", "F-7", LONG | HID_QUIRK_ABORTED_IS_WARNING, false},
        {"M-H", "F-9", LONG | HID_QUIRK_ABORTED_IS_WARNING, true},
        {"X", "F-9", LONG, true},      // the rewrite looks at the serial only
        {"M-A", "F-5", LONG, false},   // model and serial of different rows
        {"m-a", "F-3", LONG, false},   // case-sensitive
        {"M-A ", "F-3", LONG, false},  // whole texts
        {"", "", LONG, false},
    };
    const HidModelTables tables = FixtureTables();
    for (const Case& c : cases) {
        EXPECT_EQ(DeriveHidQuirks(tables, c.model, c.serial), c.quirks) << c.model << " / " << c.serial;
        EXPECT_EQ(RewritesStartupDelay(tables, c.serial), c.rewrite) << c.serial;
    }
    HidModelTables empty;
    EXPECT_FALSE(RewritesStartupDelay(empty, ""));
}

TEST(HidQuirks, ProductionRowsHaveTheStatedShapes)
{
    const HidModelTables& t = ProductionHidTables();
    // The size is asserted before the row is indexed; with an empty list the next lines would read
    // past its end.
    ASSERT_EQ(t.limitFromRuntime.size(), 1u);
    EXPECT_EQ(t.limitFromRuntime[0].models.size(), 2u);
    EXPECT_EQ(t.limitFromRuntime[0].firmwares.size(), 1u);
    EXPECT_FALSE(t.rewriteStartupDelayFirmware.empty());
    ASSERT_EQ(t.abortedIsWarning.size(), 4u);
    // Each pair is the number of models and the number of serials of a row, in table order.
    const std::pair<std::size_t, std::size_t> shapes[] = {{2, 4}, {3, 1}, {2, 2}, {2, 2}};
    for (std::size_t n = 0; n < 4; ++n) {
        EXPECT_EQ(t.abortedIsWarning[n].models.size(), shapes[n].first) << n;
        EXPECT_EQ(t.abortedIsWarning[n].firmwares.size(), shapes[n].second) << n;
    }
    ASSERT_EQ(t.abortTestOnBattery.size(), 2u);
    for (std::size_t n = 0; n < 2; ++n) {
        // The order counts as well: the abort rows must equal the first two warning rows, place by
        // place.
        EXPECT_EQ(t.abortTestOnBattery[n].models, t.abortedIsWarning[n].models);
        EXPECT_EQ(t.abortTestOnBattery[n].firmwares, t.abortedIsWarning[n].firmwares);
    }
    // The runtime-limit row: the first row's models and one of its identifiers.
    EXPECT_EQ(t.limitFromRuntime[0].models, t.abortedIsWarning[0].models);
    const auto& ids = t.abortedIsWarning[0].firmwares;
    // Membership is enough here; which of the row's identifiers it is stays open.
    EXPECT_NE(std::find(ids.begin(), ids.end(), t.limitFromRuntime[0].firmwares[0]), ids.end());
}

// Puts fixture rows in force for one test.
class ScopedHidTables {
public:
    explicit ScopedHidTables(const HidModelTables& tables) { SetHidTables(tables); }
    ~ScopedHidTables() { SetHidTables(ProductionHidTables()); }
};

TEST(HidQuirks, StartUpMatchesProductNameAndSerialNumber)
{
    // Lives for the whole test and is made before the first rig, because each start derives its
    // quirks from the tables in force at that moment.
    const ScopedHidTables fixture(FixtureTables());
    struct Case {
        const char* product;
        const char* serial;
        std::uint32_t quirks;
        bool rewrite;
    };
    // The second unit has a product name that is in no row, so its word stays at LONG while its
    // serial alone still turns on the rewrite.
    const Case cases[] = {
        {"M-A", "F-3", LONG | HID_QUIRK_LIMIT_FROM_RUNTIME | HID_QUIRK_ABORTED_IS_WARNING |
                           HID_QUIRK_ABORT_TEST_ON_BATTERY, false},
        {test::UPS_PRODUCT_TEXT, "F-9", LONG, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        test::HidUpsRig rig(test::ExcludedUpsProfile(c.product, c.serial));
        ASSERT_TRUE(rig.Start());
        EXPECT_EQ(rig.proxy->Quirks(), c.quirks);
        EXPECT_EQ(rig.proxy->RewriteStartupDelay(), c.rewrite);
    }
}

}  // namespace
}  // namespace hidups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
