// The Map UPS statement dispatcher: queries from the cache, settings and
// commands sent to the MA simulator over the in-process link.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kelo/driver/statementcatalogue.h"
#include "support/scopedcommfactory.h"
#include "ups/complete/serialups/converse.h"
#include "ups/complete/serialups/mapups_rig.h"

namespace veltranova {
namespace test {
namespace {

using kelo::driver::DRV_ERR_BAD_PARAMETER;
using kelo::driver::DRV_ERR_DEVICE_FAILURE;
using kelo::driver::DRV_ERR_NOT_SUPPORTED;
using kelo::driver::DRV_ERR_OUTLET_NOT_SWITCHABLE;
using kelo::driver::DRV_ERR_SUCCESS;
using kelo::driver::Statement;
using ups::complete::serialups::MapCases;
using ups::complete::serialups::MapUps;
using Strings = std::vector<std::string>;
using Values = std::vector<std::int32_t>;

// The dispatcher alone, on a proxy that never talked to a UPS.
Statement Dispatched(MapUps& ups, std::uint32_t id, std::vector<std::uint32_t> params = {}, std::uint32_t status = 0)
{
    // Calls Dispatch directly, with no proxy thread involved. The statement is filled in place, so
    // a status passed in survives only if the dispatcher does not touch it.
    Statement statement;
    statement.id = id;
    statement.params = std::move(params);
    statement.status = status;
    ups::complete::serialups::Dispatch(kelo::driver::FAMILY_MA, MapCases(), ups, &statement);
    return statement;
}

TEST(MapUpsDispatch, CarriesOutExactlyTheCataloguesIds)
{
    std::vector<std::uint32_t> carried;
    // Ids are collected in ascending order, so the comparison below fails on a missing id, an
    // extra one, or a table that is not sorted.
    for (std::uint32_t id = 0; id <= kelo::driver::STMT_LAST_ID; ++id) {
        if (kelo::driver::IsCarriedBy(id, kelo::driver::FAMILY_MA)) {
            carried.push_back(id);
        }
    }
    EXPECT_EQ(MapCases().Ids(), carried);
    EXPECT_EQ(carried.size(), 97u);
    EXPECT_EQ(kelo::driver::LastDispatchedId(kelo::driver::FAMILY_MA), 173u);
}

TEST(MapUpsDispatch, FrameAndCacheWithoutAUps)
{
    const ScopedCommFactory none = ScopedCommFactory::NoLink();
    StubDevice device;
    MapUps ups(&device, ups::complete::ExtraInfo());
    EXPECT_EQ(ups.m_properties.size(), 63u);
    struct Case {
        const char* what;
        std::uint32_t id;
        std::vector<std::uint32_t> params;
        std::uint32_t status;
        Values values;
    };
    // The parameter count is checked before the id itself: statement 99 without parameters is a
    // bad parameter, and only with one does it turn out to be unsupported. Statement 166 answers
    // for the id given as its parameter, and an id outside the map is a bad parameter.
    const std::vector<Case> cases = {
        {"above the catalogue: untouched", 400, {}, 77, {}},
        {"unavailable capacity", 3, {}, DRV_ERR_NOT_SUPPORTED, {}},
        {"a checked id without parameters", 99, {}, DRV_ERR_BAD_PARAMETER, {}},
        {"a checked id it does not carry out", 99, {1}, DRV_ERR_NOT_SUPPORTED, {}},
        {"an outlet setting with one parameter", 118, {1}, DRV_ERR_BAD_PARAMETER, {}},
        {"battery rating 3 has no statement", 48, {}, DRV_ERR_NOT_SUPPORTED, {}},
        {"test period has no statement", 65, {}, DRV_ERR_NOT_SUPPORTED, {}},
        {"restart capacity has no statement", 71, {}, DRV_ERR_NOT_SUPPORTED, {}},
        {"restart delay has no statement", 72, {}, DRV_ERR_NOT_SUPPORTED, {}},
        {"UPS class code", 174, {}, DRV_ERR_NOT_SUPPORTED, {}},
        {"family code", 326, {}, DRV_ERR_NOT_SUPPORTED, {}},
        {"attributes of 48", 166, {48}, DRV_ERR_SUCCESS, {0}},
        {"attributes of 0", 166, {0}, DRV_ERR_SUCCESS, {1}},
        {"attributes of 65", 166, {65}, DRV_ERR_SUCCESS, {28}},
        {"attributes of 92 (not in the map)", 166, {92}, DRV_ERR_BAD_PARAMETER, {}},
        {"attributes of 91 without outlets", 166, {91}, DRV_ERR_SUCCESS, {}},
        {"attributes of 158 (not in the map)", 166, {158}, DRV_ERR_BAD_PARAMETER, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the id above the catalogue starts with 77, to show that its status comes back
        // unchanged.
        const Statement answer = Dispatched(ups, c.id, c.params, c.id == 400 ? 77 : 0);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.values, c.values);
    }
    // A value is served only while its property is marked available. The same statement 3 was
    // refused in the table above.
    ups.m_batteryCapacity.property.available = true;
    ups.m_batteryCapacity.value = 100000;
    EXPECT_EQ(Dispatched(ups, 3).values, Values{100000});
    // Available but without any entries is still a success, with no values, and not an unsupported
    // statement.
    ups.m_highTransferRange.property.available = true;
    const Statement empty = Dispatched(ups, 57);
    EXPECT_EQ(empty.status, DRV_ERR_SUCCESS);
    EXPECT_TRUE(empty.values.empty());
}

class MapUpsConverse : public ::testing::Test {
protected:
    void SetUp() override
    {
        rig = std::make_unique<MapRig>(QuietPushProfile());
        ASSERT_TRUE(rig->Start());
        // Waits until the start-up has sent "<1>", so that the first statement of a test does not
        // overtake it. A failed assertion here keeps the test body from running.
        ASSERT_TRUE(rig->sim.WaitForCommand("<1>", std::chrono::seconds(10)));
    }

    // Held by pointer so that a test can drop a stopped rig and build a new one.
    std::unique_ptr<MapRig> rig;
};

struct SettingCase {
    const char* what;
    std::uint32_t id;
    std::vector<std::uint32_t> params;
    std::uint32_t status;
    Strings sent;  // the values each item got, "081<2>"
    std::function<void(MapRig&)> check;
};

TEST_F(MapUpsConverse, SettingsAndCommands)
{
    // Gives a check that reads the setting back through its query statement. The id and values are
    // captured by copy, because the check runs long after this call has returned.
    const auto cached = [](std::uint32_t id, Values values) {
        return [id, values](MapRig& rig) { EXPECT_EQ(rig.Ask(id).values, values) << "statement " << id; };
    };
    // Several rows sit on the edge of a conversion. Test periods become codes: 1440 gives 1 and
    // 1441 gives 2. Voltages go out in tenths, so 230000 is sent as 2300 and 230050 is refused. A
    // turn-on delay up to 65535 is sent as it is; above that it goes out in whole minutes, so
    // 65536 / 60 gives 1092m and 70000 / 60 gives 1166m. The turn-off delay 3932100 is 65535 * 60
    // and is sent as 65535.
    const std::vector<SettingCase> cases = {
        {"test period 0", 97, {0}, DRV_ERR_SUCCESS, {"081<0>"}, nullptr},
        {"test period 1440", 97, {1440}, DRV_ERR_SUCCESS, {"081<1>"}, nullptr},
        {"test period 1441", 97, {1441}, DRV_ERR_SUCCESS, {"081<2>"}, nullptr},
        {"test period 20160", 97, {20160}, DRV_ERR_SUCCESS, {"081<3>"}, nullptr},
        {"test period 20161", 97, {20161}, DRV_ERR_SUCCESS, {"081<4>"},
         [](MapRig& rig) {
             // No statement returns the test period, so the field is read directly, and the proxy
             // is stopped first so that it is not running meanwhile. The loop below then has to
             // build a new rig.
             rig.ups->Stop();
             // The cache keeps the period as it was asked for, not the code 4 that was sent.
             EXPECT_EQ(rig.ups->m_testPeriod.value, 20161u);
         }},
        {"output voltage in thousandths", 98, {230000}, DRV_ERR_SUCCESS, {"063<2300>"}, cached(66, {230000})},
        {"output voltage not in tenths", 98, {230050}, DRV_ERR_BAD_PARAMETER, {}, cached(66, {230000})},
        {"high transfer", 100, {140}, DRV_ERR_SUCCESS, {"061<140>"}, cached(68, {140})},
        {"low transfer", 101, {85}, DRV_ERR_SUCCESS, {"062<85>"}, cached(69, {85})},
        {"battery threshold", 102, {30}, DRV_ERR_SUCCESS, {"071<30>"}, cached(70, {30})},
        {"restart capacity", 103, {15}, DRV_ERR_SUCCESS, {"072<15>"}, nullptr},
        {"restart delay", 104, {60}, DRV_ERR_SUCCESS, {"073<60>"}, nullptr},
        {"cabinets", 171, {2}, DRV_ERR_SUCCESS, {"077<2>"}, cached(167, {2})},
        {"a setting sent although equal", 100, {140}, DRV_ERR_SUCCESS, {"061<140>"}, nullptr},
        {"cold start on", 107, {5}, DRV_ERR_SUCCESS, {"113<XX1XXXXX>"}, cached(78, {1})},
        {"auto restart off", 108, {0}, DRV_ERR_SUCCESS, {"113<XXX0XXXX>"}, cached(79, {0})},
        {"alarm off", 109, {0}, DRV_ERR_SUCCESS, {"113<0XXXXXXX>"}, cached(76, {0})},
        {"mute", 122, {}, DRV_ERR_SUCCESS, {"113<X1XXXXXX>"}, nullptr},
        {"turn-off delay of 0xFFFF minutes", 118, {1, 3932100}, DRV_ERR_SUCCESS, {"075<65535>"},
         cached(92, {0, 3932100})},
        {"turn-on delay", 119, {1, 120}, DRV_ERR_SUCCESS, {"076<120>"}, cached(93, {0, 120})},
        {"outlet threshold", 120, {7, 20}, DRV_ERR_SUCCESS, {"074<20>"}, cached(94, {0, 20})},
        {"buzzer test", 121, {}, DRV_ERR_SUCCESS, {"082<2>"}, nullptr},
        {"quick test", 123, {}, DRV_ERR_SUCCESS, {"083<1>"}, nullptr},
        {"calibration", 124, {}, DRV_ERR_SUCCESS, {"083<2>"}, nullptr},
        {"timed test", 125, {600}, DRV_ERR_SUCCESS, {"084<600>", "083<3>"}, nullptr},
        {"cancel test", 126, {}, DRV_ERR_SUCCESS, {"083<4>"}, nullptr},
        {"sleep", 127, {30}, DRV_ERR_SUCCESS, {"091<30>", "094<1>"}, nullptr},
        {"turn off", 128, {30}, DRV_ERR_SUCCESS, {"091<30>", "094<2>"}, nullptr},
        {"turn on 0xFFFF", 129, {65535}, DRV_ERR_SUCCESS, {"092<65535>", "094<3>"}, nullptr},
        {"turn on 0x10000", 129, {65536}, DRV_ERR_SUCCESS, {"092<1092m>", "094<3>"}, nullptr},
        {"turn off and on", 130, {30, 70000}, DRV_ERR_SUCCESS, {"091<30>", "092<1166m>", "094<4>"}, nullptr},
        {"cancel schedule", 131, {}, DRV_ERR_SUCCESS, {"094<5>"}, nullptr},
        {"outlet 1 off", 132, {1, 45}, DRV_ERR_SUCCESS, {"091<45>", "094<7>"}, nullptr},
        {"outlet 2 off", 132, {2, 45}, DRV_ERR_OUTLET_NOT_SWITCHABLE, {}, nullptr},
        {"outlet 1 on", 133, {1, 90}, DRV_ERR_SUCCESS, {"092<90>", "094<8>"}, nullptr},
        {"outlet 2 on", 133, {2, 90}, DRV_ERR_OUTLET_NOT_SWITCHABLE, {}, nullptr},
        {"outlet cancel ignores the outlet", 134, {5}, DRV_ERR_SUCCESS, {"094<9>"}, nullptr},
        {"outlet words", 166, {91}, DRV_ERR_SUCCESS, {}, nullptr},
    };
    // The rows share one proxy and its cache, so their order counts. The refused 230050 expects
    // the 230000 of the row before it, and the repeated 140 must be sent although the cache
    // already holds it.
    for (const SettingCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (rig->ups->State() != ups::complete::PROXY_RUNNING) {
            rig.reset();  // one comm factory at a time
            rig = std::make_unique<MapRig>(QuietPushProfile());
            ASSERT_TRUE(rig->Start());
        }
        // Marks the end of the log, so that only values sent for this statement are compared, in
        // the order they went out. A delay must precede the command that uses it, as in 091<30>
        // before 094<1>.
        const std::size_t before = rig->LogSize();
        const Statement answer = rig->Ask(c.id, c.params);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(rig->ValuesSent(before), c.sent);
        if (c.check) {
            c.check(*rig);
        }
    }
    // With a UPS behind the proxy there are two values here, where the proxy without one gave an
    // empty list.
    EXPECT_EQ(rig->Ask(166, {91}).values, (Values{2, 2}));
    EXPECT_EQ(rig->Ask(166, {93}).values, (Values{0, 30}));
}

TEST_F(MapUpsConverse, FailuresGiveDeviceFailureAndKeepTheCache)
{
    struct Case {
        const char* what;
        MaFaults faults;
        std::uint32_t id;
        std::vector<std::uint32_t> params;
        Strings sent;
        std::uint32_t cacheId;
        Values cached;
    };
    // A setting takes two steps, a selection such as (063) and then a value such as <2400>. Faults
    // are keyed by the exact text, so each one hits a single step.
    MaFaults refusedValue;
    refusedValue.codes["<2400>"] = 11;
    MaFaults refusedSelection;
    refusedSelection.codes["(061)"] = 25;
    MaFaults silentSelection;
    silentSelection.silenced.insert("(062)");
    MaFaults successCodeSelection;
    // Code 2 counts as a success elsewhere, but it is not the answer a selection needs, so the
    // value must be held back.
    successCodeSelection.codes["(063)"] = 2;
    MaFaults refusedDuration;
    refusedDuration.codes["<900>"] = 13;
    // "<0>" is what leaves push mode. When it is refused, the setting is not even begun.
    MaFaults refusedSwitchOff;
    refusedSwitchOff.codes["<0>"] = 15;
    // The cached numbers are those read at start-up, so a failed setting must leave them as they
    // were. In the last row the refused duration must also keep 083<3>, the start of the test,
    // from being sent. A cacheId of 0 means there is nothing to read back.
    const std::vector<Case> cases = {
        {"push mode that cannot be left", refusedSwitchOff, 102, {40}, {}, 70, {20}},
        {"a selection answered with a success code sends no value", successCodeSelection, 98, {240000}, {}, 66,
         {120000}},
        {"a refused value", refusedValue, 98, {240000}, {"063<2400>"}, 66, {120000}},
        {"a refused selection sends no value", refusedSelection, 100, {150}, {}, 68, {138}},
        {"a silent selection sends no value", silentSelection, 101, {95}, {}, 69, {90}},
        {"no test without its duration", refusedDuration, 125, {900}, {"084<900>"}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rig->sim.SetFaults(c.faults);
        const std::size_t before = rig->LogSize();
        const Statement answer = rig->Ask(c.id, c.params);
        EXPECT_EQ(answer.status, DRV_ERR_DEVICE_FAILURE);
        EXPECT_EQ(rig->ValuesSent(before), c.sent);
        // The faults are lifted before the cache is read and before the next row, so that they
        // cannot disturb later exchanges.
        rig->sim.SetFaults(MaFaults());
        if (c.cacheId != 0) {
            EXPECT_EQ(rig->Ask(c.cacheId).values, c.cached);
        }
        // A refused or unanswered setting fails its own statement only; the proxy must keep
        // running for the next one.
        EXPECT_EQ(rig->ups->State(), ups::complete::PROXY_RUNNING);
    }
}

}  // namespace
}  // namespace test
}  // namespace veltranova
