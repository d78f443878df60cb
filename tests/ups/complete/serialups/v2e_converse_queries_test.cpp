// The v2e dispatcher frame and its queries: measurements, identity, flags,
// settings read back, outlet lists, the cabinet amount and the attribute
// word. Every query answers from the cache and writes nothing to the link.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kelo/driver/statement.h"
#include "support/fakecomm.h"
#include "ups/complete/serialups/v2eups.h"
#include "ups/protocol/v2e.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {
namespace {

using kelo::driver::DRV_ERR_BAD_PARAMETER;
using kelo::driver::DRV_ERR_NOT_SUPPORTED;
using kelo::driver::DRV_ERR_SUCCESS;
using kelo::driver::Statement;
using Params = std::vector<std::uint32_t>;
using Strings = std::vector<std::string>;
using Values = std::vector<std::int32_t>;

// Members of a struct are public by default, so naming OnHandleConverse in a using-declaration
// lets the fixture call the handler directly. The tests therefore check the dispatcher itself,
// with no driver layer between them and it.
struct TestUps : V2eUps {
    using V2eUps::OnHandleConverse;
    using V2eUps::V2eUps;
};

// googletest builds a new fixture for each TEST_F, so cache entries written in one test never
// reach another. Inside a test the same proxy serves all rows, so a row that depends on a cache
// entry has to set it or rely on the lines before its loop.
class V2eQueries : public ::testing::Test {
protected:
    // The body runs after both members are built, so it can give the proxy an exchange object
    // bound to the fake link. The proxy owns that object through the unique_ptr, while the object
    // only receives the fake's address. Because of this binding, an empty fake.Written() shows
    // that no request went out.
    V2eQueries() { ups.m_request = std::make_unique<protocol::v2e::Request>(&fake); }

    // Sends one statement through the dispatcher and returns it, so a test reads status, values
    // and strings from the same object the handler filled in. An id the frame does not take comes
    // back with the preset status still in place.
    Statement Ask(std::uint32_t id, Params params = {})
    {
        // A new statement for each call means values and strings start empty, so whatever they
        // hold afterwards was put there by this one call.
        Statement statement;
        statement.id = id;
        statement.params = std::move(params);
        statement.status = 77;  // the frame sets 0 before a case runs
        ups.OnHandleConverse(&statement);
        return statement;
    }

    // Three outlets, each element with its own record.
    void ThreeOutlets()
    {
        // The outer pair is the group's own record and its element list; each element is again a
        // record and a value. Only the first field, the available flag, is given, so the other
        // record fields take their defaults. Outlet 2 is unavailable here and has the value false,
        // which lets tests tell a skipped element from one reported as 0.
        ups.m_outletSwitchable = {{true}, {{{true}, true}, {{false}, false}, {{true}, true}}};
        ups.m_outletCriticalLoaded = {{true}, {{{true}, false}, {{true}, true}, {{true}, true}}};
        // 0xFFFF sits in the middle to show that a full 16-bit value passes through as 65535 and
        // is neither sign-extended to -1 nor dropped.
        ups.m_outletTurnOffDelay = {{true}, {{{true}, 120}, {{true}, 0xFFFF}, {{true}, 60}}};
        ups.m_outletTurnOnDelay = {{true}, {{{true}, 60}, {{true}, 0}, {{true}, 60}}};
        // Outlet 2 is unavailable with value 0, so the value query must still return three
        // numbers, 80, 0, 70, while its attribute word is 0.
        ups.m_outletThreshold = {{true}, {{{true}, 80}, {{false}, 0}, {{true}, 70}}};
    }

    test::FakeComm fake;  // outlives the proxy's exchange object
    // Members are destroyed in reverse order of declaration, so ups has to stay below fake.
    // Swapping them would leave the exchange object with a pointer to a destroyed link during
    // teardown. The first constructor argument is null, and the fixture's constructor supplies the
    // exchange object instead.
    TestUps ups{nullptr, ExtraInfo{}};
};

// ---- the frame ----

TEST_F(V2eQueries, FrameOrderAndParameterChecks)
{
    // Ids the frame does not take must leave the statement exactly as it came in. 4294967295 has
    // all 32 bits set and would become -1 in a signed comparison, slipping under an upper bound,
    // so it guards the unsigned check.
    for (const std::uint32_t id : {383u, 1000u, 4294967295u}) {
        Statement statement;
        statement.id = id;
        statement.status = 77;
        // Values and strings are loaded beforehand because Ask starts with empty ones and could
        // not show whether the handler clears them. That is why this loop calls the handler
        // itself.
        statement.values = {5};
        statement.strings = {"x"};
        ups.OnHandleConverse(&statement);
        EXPECT_EQ(statement.status, 77u) << id;
        EXPECT_EQ(statement.values, Values{5}) << id;
        EXPECT_EQ(statement.strings, Strings{"x"}) << id;
    }
    // A null statement must be turned away before it is dereferenced. There is nothing to assert:
    // the check is that the test goes on running.
    ups.OnHandleConverse(nullptr);

    // Id 1 needs an available measurement to succeed, and id 98 needs a cached setting to compare
    // with. The two entries use different scales, 230000 for the measurement and 230 for the
    // setting, and the parameter of 98 is matched against the setting.
    ups.m_outputVoltage = {{true}, 230000};
    ups.m_outputVoltageSetting = {{true}, 230};
    // Each row gives an id, its parameters and the expected status. Pairs of rows pin down the
    // order of checks: 95 with no parameter is a bad parameter, but 95 with one gets past that
    // check and is then not supported. Swapping the two steps would change the first answer.
    const struct {
        std::uint32_t id;
        Params params;
        std::uint32_t status;
    } rows[] = {
        {1, {}, DRV_ERR_SUCCESS},                 // the status that came in is reset
        {1, {9, 9, 9}, DRV_ERR_SUCCESS},          // parameters a query does not take are ignored
        {49, {}, DRV_ERR_NOT_SUPPORTED},          // no case
        {95, {}, DRV_ERR_BAD_PARAMETER},          // checked before the case lookup
        {95, {1}, DRV_ERR_NOT_SUPPORTED},
        {96, {}, DRV_ERR_BAD_PARAMETER},
        {96, {1}, DRV_ERR_NOT_SUPPORTED},
        {97, {1}, DRV_ERR_BAD_PARAMETER},         // two required
        {98, {}, DRV_ERR_BAD_PARAMETER},
        {98, {230, 1, 2}, DRV_ERR_SUCCESS},       // equals the cached value; the extras are ignored
        {118, {1}, DRV_ERR_BAD_PARAMETER},
        {166, {}, DRV_ERR_BAD_PARAMETER},
        {180, {}, DRV_ERR_BAD_PARAMETER},
        {184, {}, DRV_ERR_BAD_PARAMETER},
        {219, {1}, DRV_ERR_BAD_PARAMETER},
        {371, {1}, DRV_ERR_BAD_PARAMETER},
        {375, {1}, DRV_ERR_BAD_PARAMETER},
        {380, {}, DRV_ERR_BAD_PARAMETER},
        {135, {}, DRV_ERR_NOT_SUPPORTED},
        {137, {}, DRV_ERR_NOT_SUPPORTED},         // the service's
        {190, {}, DRV_ERR_NOT_SUPPORTED},
        {231, {}, DRV_ERR_NOT_SUPPORTED},
        {319, {}, DRV_ERR_NOT_SUPPORTED},
        {328, {}, DRV_ERR_NOT_SUPPORTED},
        {333, {}, DRV_ERR_NOT_SUPPORTED},
    };
    for (const auto& row : rows) {
        const Statement answer = Ask(row.id, row.params);
        EXPECT_EQ(answer.status, row.status) << row.id << " with " << row.params.size();
        // A refused statement must carry no output, so a caller cannot take leftover data for an
        // answer. Successful rows are checked only for status here; the values are covered by the
        // tests below.
        if (row.status != DRV_ERR_SUCCESS) {
            EXPECT_TRUE(answer.values.empty() && answer.strings.empty()) << row.id;
        }
    }
    // This also covers the successful row for id 98: setting 230 when the cache already holds 230
    // is answered without a write. A different number in that row would no longer be the
    // equal-value case.
    EXPECT_TRUE(fake.Written().empty());
}

// ---- the get pattern ----

// Every plain query: unavailable answers 3 and nothing even with a value
// cached; available answers the value in its form.
TEST_F(V2eQueries, EveryPlainQueryAnswersItsEntry)
{
    // The record pointer refers to the live entry inside ups, so flipping its flag changes what
    // the next Ask sees. The expected values fix the conversions: flags become 0 or 1, lists give
    // one number per element, and unsigned values keep their bits, so 0xFFFFFFFF reads as -1. Text
    // entries answer in strings with values empty. Ids 91 to 94, 167 and 172 are absent because
    // they follow other rules and have their own tests.
    const struct {
        std::uint32_t id;
        VALUE_PROPERTY* record;
        std::function<void()> fill;
        Values values;
        Strings strings;
    } rows[] = {
        {0, &ups.m_inputVoltage.property, [&] { ups.m_inputVoltage.value = {230100}; }, {230100}, {}},
        {1, &ups.m_outputVoltage.property, [&] { ups.m_outputVoltage.value = 0xFFFFFFFFu; }, {-1}, {}},
        {2, &ups.m_outputLoad.property, [&] { ups.m_outputLoad.value = 30000; }, {30000}, {}},
        {3, &ups.m_batteryCapacity.property, [&] { ups.m_batteryCapacity.value = 100000; }, {100000}, {}},
        {4, &ups.m_batteryVoltage.property, [&] { ups.m_batteryVoltage.value = 54000; }, {54000}, {}},
        {5, &ups.m_temperature.property, [&] { ups.m_temperature.value = 30500; }, {30500}, {}},
        {6, &ups.m_inputFrequency.property, [&] { ups.m_inputFrequency.value = {50000, 50100}; }, {50000, 50100}, {}},
        {7, &ups.m_outputFrequency.property, [&] { ups.m_outputFrequency.value = 49900; }, {49900}, {}},
        {8, &ups.m_runtime.property, [&] { ups.m_runtime.value = 1500; }, {1500}, {}},
        {9, &ups.m_auxTime.property, [&] { ups.m_auxTime.value = 7; }, {7}, {}},
        {10, &ups.m_outputCurrent.property, [&] { ups.m_outputCurrent.value = 4300; }, {4300}, {}},
        {11, &ups.m_powerFailure.property, [&] { ups.m_powerFailure.value = true; }, {1}, {}},
        {12, &ups.m_batteryLow.property, [&] { ups.m_batteryLow.value = true; }, {1}, {}},
        {13, &ups.m_capacityWarning.property, [&] { ups.m_capacityWarning.value = true; }, {1}, {}},
        {14, &ups.m_alarmBeeping.property, [&] { ups.m_alarmBeeping.value = true; }, {1}, {}},
        {15, &ups.m_testInProgress.property, [&] { ups.m_testInProgress.value = true; }, {1}, {}},
        {16, &ups.m_shutdownPending.property, [&] { ups.m_shutdownPending.value = true; }, {1}, {}},
        {17, &ups.m_restorePending.property, [&] { ups.m_restorePending.value = true; }, {1}, {}},
        {18, &ups.m_upsFault.property, [&] { ups.m_upsFault.value = true; }, {1}, {}},
        {19, &ups.m_avrLevel.property, [&] { ups.m_avrLevel.value = 3; }, {3}, {}},
        {20, &ups.m_statusFlag24.property, [&] { ups.m_statusFlag24.value = true; }, {1}, {}},
        {21, &ups.m_statusFlag23.property, [&] { ups.m_statusFlag23.value = true; }, {1}, {}},
        {22, &ups.m_statusFlag22.property, [&] { ups.m_statusFlag22.value = true; }, {1}, {}},
        {23, &ups.m_statusFlag21.property, [&] { ups.m_statusFlag21.value = true; }, {1}, {}},
        {24, &ups.m_statusFlag20.property, [&] { ups.m_statusFlag20.value = true; }, {1}, {}},
        {25, &ups.m_restoreThresholdPending.property, [&] { ups.m_restoreThresholdPending.value = true; }, {1}, {}},
        {26, &ups.m_charging.property, [&] { ups.m_charging.value = true; }, {1}, {}},
        {27, &ups.m_discharging.property, [&] { ups.m_discharging.value = true; }, {1}, {}},
        {28, &ups.m_statusFlag31.property, [&] { ups.m_statusFlag31.value = true; }, {1}, {}},
        {29, &ups.m_batteryMissing.property, [&] { ups.m_batteryMissing.value = true; }, {1}, {}},
        {30, &ups.m_statusFlag46.property, [&] { ups.m_statusFlag46.value = true; }, {1}, {}},
        {31, &ups.m_statusFlag45.property, [&] { ups.m_statusFlag45.value = true; }, {1}, {}},
        {32, &ups.m_statusFlag44.property, [&] { ups.m_statusFlag44.value = true; }, {1}, {}},
        {33, &ups.m_statusFlag43.property, [&] { ups.m_statusFlag43.value = true; }, {1}, {}},
        {34, &ups.m_overload.property, [&] { ups.m_overload.value = true; }, {1}, {}},
        {35, &ups.m_statusFlag41.property, [&] { ups.m_statusFlag41.value = true; }, {1}, {}},
        {36, &ups.m_statusFlag40.property, [&] { ups.m_statusFlag40.value = true; }, {1}, {}},
        {37, &ups.m_protocolVersion.property, [&] { ups.m_protocolVersion.value = 0x02070000; }, {0x02070000}, {}},
        {38, &ups.m_ratedVa.property, [&] { ups.m_ratedVa.value = 3000; }, {3000}, {}},
        {39, &ups.m_ratedWatts.property, [&] { ups.m_ratedWatts.value = 2700; }, {2700}, {}},
        {40, &ups.m_ratedVoltage.property, [&] { ups.m_ratedVoltage.value = 230; }, {230}, {}},
        {41, &ups.m_ratedCurrent.property, [&] { ups.m_ratedCurrent.value = 13; }, {13}, {}},
        {42, &ups.m_freqBound1.property, [&] { ups.m_freqBound1.value = 45; }, {45}, {}},
        {43, &ups.m_freqBound2.property, [&] { ups.m_freqBound2.value = 47; }, {47}, {}},
        {44, &ups.m_freqBound3.property, [&] { ups.m_freqBound3.value = 65; }, {65}, {}},
        {45, &ups.m_freqBound4.property, [&] { ups.m_freqBound4.value = 55; }, {55}, {}},
        {46, &ups.m_ratedBatteryVoltage.property, [&] { ups.m_ratedBatteryVoltage.value = 48; }, {48}, {}},
        {47, &ups.m_batteryCount.property, [&] { ups.m_batteryCount.value = 4; }, {4}, {}},
        {48, &ups.m_batteryRating3.property, [&] { ups.m_batteryRating3.value = 9; }, {9}, {}},
        {50, &ups.m_batteryRating5.property, [&] { ups.m_batteryRating5.value = 5; }, {5}, {}},
        {51, &ups.m_batteryRating6.property, [&] { ups.m_batteryRating6.value = 6; }, {6}, {}},
        {52, &ups.m_modelName.property, [&] { ups.m_modelName.value = "VN3000RT"; }, {}, {"VN3000RT"}},
        {53, &ups.m_firmwareVersion.property, [&] { ups.m_firmwareVersion.value = "3.1"; }, {}, {"3.1"}},
        {54, &ups.m_serialNumber.property, [&] { ups.m_serialNumber.value = "SN"; }, {}, {"SN"}},
        {55, &ups.m_manufacturer.property, [&] { ups.m_manufacturer.value = "Maker"; }, {}, {"Maker"}},
        {56, &ups.m_outputVoltageRangeValues.property, [&] { ups.m_outputVoltageRangeValues.value = {220, 230}; },
         {220, 230}, {}},
        {57, &ups.m_highTransferRangeValues.property, [&] { ups.m_highTransferRangeValues.value = {254}; }, {254}, {}},
        {58, &ups.m_lowTransferRangeValues.property, [&] { ups.m_lowTransferRangeValues.value = {160, -1}; },
         {160, -1}, {}},
        {59, &ups.m_batteryThresholdRangeValues.property, [&] { ups.m_batteryThresholdRangeValues.value = {10}; },
         {10}, {}},
        {60, &ups.m_settingRange60.property, [&] { ups.m_settingRange60.value = {1, 2}; }, {1, 2}, {}},
        {61, &ups.m_boostSupported.property, [&] { ups.m_boostSupported.value = true; }, {1}, {}},
        {62, &ups.m_buckSupported.property, [&] { ups.m_buckSupported.value = true; }, {1}, {}},
        {63, &ups.m_featureFlag63.property, [&] { ups.m_featureFlag63.value = true; }, {1}, {}},
        {64, &ups.m_faultCodes.property, [&] { ups.m_faultCodes.value = {3, 0x80000000u}; },
         {3, static_cast<std::int32_t>(0x80000000u)}, {}},
        {65, &ups.m_testPeriod.property, [&] { ups.m_testPeriod.value = 604800; }, {604800}, {}},
        {66, &ups.m_outputVoltageSetting.property, [&] { ups.m_outputVoltageSetting.value = 230; }, {230}, {}},
        {67, &ups.m_outputFrequencySetting.property, [&] { ups.m_outputFrequencySetting.value = 50; }, {50}, {}},
        {68, &ups.m_highTransferVoltage.property, [&] { ups.m_highTransferVoltage.value = 264; }, {264}, {}},
        {69, &ups.m_lowTransferVoltage.property, [&] { ups.m_lowTransferVoltage.value = 170; }, {170}, {}},
        {70, &ups.m_batteryThreshold.property, [&] { ups.m_batteryThreshold.value = 20; }, {20}, {}},
        {71, &ups.m_restartCapacity.property, [&] { ups.m_restartCapacity.value = 15; }, {15}, {}},
        {72, &ups.m_restartDelay.property, [&] { ups.m_restartDelay.value = 60; }, {60}, {}},
        {73, &ups.m_frequencyTolerance.property, [&] { ups.m_frequencyTolerance.value = 3; }, {3}, {}},
        {74, &ups.m_overloadThreshold.property, [&] { ups.m_overloadThreshold.value = 110; }, {110}, {}},
        {75, &ups.m_softDown.property, [&] { ups.m_softDown.value = true; }, {1}, {}},
        {76, &ups.m_alarmControl.property, [&] { ups.m_alarmControl.value = true; }, {1}, {}},
        {77, &ups.m_reboot.property, [&] { ups.m_reboot.value = true; }, {1}, {}},
        {78, &ups.m_coldStart.property, [&] { ups.m_coldStart.value = true; }, {1}, {}},
        {79, &ups.m_autoRestart.property, [&] { ups.m_autoRestart.value = true; }, {1}, {}},
        {80, &ups.m_avoidExhaust.property, [&] { ups.m_avoidExhaust.value = true; }, {1}, {}},
        {81, &ups.m_energySave.property, [&] { ups.m_energySave.value = true; }, {1}, {}},
        {82, &ups.m_freqFollowup.property, [&] { ups.m_freqFollowup.value = true; }, {1}, {}},
        {83, &ups.m_shortedRestart.property, [&] { ups.m_shortedRestart.value = true; }, {1}, {}},
        {84, &ups.m_overloadBypass.property, [&] { ups.m_overloadBypass.value = true; }, {1}, {}},
        {85, &ups.m_forcedBypass.property, [&] { ups.m_forcedBypass.value = true; }, {1}, {}},
        {86, &ups.m_outletScheduleTurnOff.property, [&] { ups.m_outletScheduleTurnOff.value = {false, true, false, false}; },
         {0, 1, 0, 0}, {}},
        {87, &ups.m_outletScheduleTurnOn.property, [&] { ups.m_outletScheduleTurnOn.value = {true}; }, {1}, {}},
        {88, &ups.m_outletAutomaticTurnOff.property, [&] { ups.m_outletAutomaticTurnOff.value = {false, true}; },
         {0, 1}, {}},
        {89, &ups.m_outletAutomaticTurnOn.property, [&] { ups.m_outletAutomaticTurnOn.value = {true, true}; },
         {1, 1}, {}},
        {90, &ups.m_outletState.property, [&] { ups.m_outletState.value = {true, false, true}; }, {1, 0, 1}, {}},
        {158, &ups.m_outputOff.property, [&] { ups.m_outputOff.value = true; }, {1}, {}},
        {168, &ups.m_batteryRating7.property, [&] { ups.m_batteryRating7.value = 7; }, {7}, {}},
        {169, &ups.m_batteryRating8.property, [&] { ups.m_batteryRating8.value = 8; }, {8}, {}},
        {170, &ups.m_batteryRating9.property, [&] { ups.m_batteryRating9.value = 9; }, {9}, {}},
        {173, &ups.m_fullyCharged.property, [&] { ups.m_fullyCharged.value = true; }, {1}, {}},
        {174, &ups.m_upsType.property, [&] { ups.m_upsType.value = 5; }, {5}, {}},
        {175, &ups.m_voltageSensitivity.property, [&] { ups.m_voltageSensitivity.value = 2; }, {2}, {}},
        {178, &ups.m_turnOnDelay.property, [&] { ups.m_turnOnDelay.value = 10; }, {10}, {}},
        {181, &ups.m_batteryReplacedDate.property, [&] { ups.m_batteryReplacedDate.value = "240115"; }, {},
         {"240115"}},
    };
    for (const auto& row : rows) {
        // The value is filled in before the unavailable pass on purpose. With an empty cache, a
        // handler that looked at the value and not at the flag could still pass.
        row.fill();
        row.record->available = false;
        const Statement unavailable = Ask(row.id);
        EXPECT_EQ(unavailable.status, DRV_ERR_NOT_SUPPORTED) << row.id;
        EXPECT_TRUE(unavailable.values.empty() && unavailable.strings.empty()) << row.id;
        // Only the flag changes between the two calls, so the difference between the answers can
        // come from nothing else.
        row.record->available = true;
        const Statement answer = Ask(row.id);
        EXPECT_EQ(answer.status, DRV_ERR_SUCCESS) << row.id;
        // Both lists are compared in every row, so a numeric entry that also wrote a string, or a
        // text entry that also wrote a number, would fail.
        EXPECT_EQ(answer.values, row.values) << row.id;
        EXPECT_EQ(answer.strings, row.strings) << row.id;
    }
    EXPECT_TRUE(fake.Written().empty());
}

TEST_F(V2eQueries, FreshProxyAnswers)
{
    // The class code is known from construction; nothing fills entry 60.
    EXPECT_EQ(Ask(174).status, DRV_ERR_SUCCESS);
    EXPECT_EQ(Ask(60).status, DRV_ERR_NOT_SUPPORTED);
    // No poll has run and the test sets nothing, so a measurement is still unavailable and must
    // not be reported as a successful 0.
    EXPECT_EQ(Ask(0).status, DRV_ERR_NOT_SUPPORTED);
    EXPECT_EQ(Ask(91).status, DRV_ERR_NOT_SUPPORTED);
    // This id falls back from the amount to the cabinet count, so the answer also shows that both
    // records start out unavailable.
    EXPECT_EQ(Ask(167).status, DRV_ERR_NOT_SUPPORTED);
}

// The number of values returned is the length of the cached list, one per element and in cache
// order. The handler must not pad the answer to three phases or cut it to one.
TEST_F(V2eQueries, PhaseListsFollowTheCache)
{
    ups.m_inputVoltage = {{true}, {230000}};
    // With braces this is a list holding the single number 230000. Parentheses would build a
    // vector of 230000 zeros.
    EXPECT_EQ(Ask(0).values, Values{230000});
    ups.m_inputVoltage.value = {230000, 231000, 229000};
    // The outer parentheses are needed: the preprocessor does not group by braces and would split
    // the macro's arguments at the commas in the list.
    EXPECT_EQ(Ask(0).values, (Values{230000, 231000, 229000}));
    // Only the value is cleared; the record stays available. The flag alone decides the status, so
    // an available entry with no elements succeeds with an empty answer.
    ups.m_inputVoltage.value.clear();
    const Statement empty = Ask(0);
    EXPECT_EQ(empty.status, DRV_ERR_SUCCESS);
    EXPECT_TRUE(empty.values.empty());
}

// ---- outlets ----

TEST_F(V2eQueries, PerOutletGroupsAnswerEveryElement)
{
    ThreeOutlets();
    const struct {
        std::uint32_t id;
        Values values;
    } rows[] = {
        {91, {1, 0, 1}},          // outlet 2's element is unavailable, its value still counts
        {172, {0, 1, 1}},
        {92, {120, 0xFFFF, 60}},
        {93, {60, 0, 60}},
        {94, {80, 0, 70}},        // the same for 94
    };
    for (const auto& row : rows) {
        const Statement answer = Ask(row.id, {7});  // a parameter is ignored
        EXPECT_EQ(answer.status, DRV_ERR_SUCCESS) << row.id;
        EXPECT_EQ(answer.values, row.values) << row.id;
    }
    // The group's own flag decides, whatever the elements say.
    ups.m_outletThreshold.property.available = false;
    // The three elements are still cached here and two of them are available, so the refusal can
    // only come from the group's flag.
    const Statement unavailable = Ask(94);
    EXPECT_EQ(unavailable.status, DRV_ERR_NOT_SUPPORTED);
    EXPECT_TRUE(unavailable.values.empty());
    // The reverse case: the group stays available but has no elements, which is a success with no
    // values and not an unsupported query.
    ups.m_outletSwitchable.value.clear();
    const Statement none = Ask(91);
    EXPECT_EQ(none.status, DRV_ERR_SUCCESS);
    EXPECT_TRUE(none.values.empty());
    EXPECT_TRUE(fake.Written().empty());
}

// ---- the cabinet amount ----

TEST_F(V2eQueries, CabinetAmountFallsBackToTheCabinetCount)
{
    // The count is fixed at 2 for all rows, so the result shows its source: 3 is the first pair's
    // amount, 2 is the count, and a sum over the pairs would be 4. The row with no pairs shows
    // that an available amount with an empty list does not fall back, even though the count is
    // available.
    const struct {
        const char* name;
        bool amountAvailable;
        std::vector<std::pair<std::string, unsigned int>> pairs;
        bool countAvailable;
        std::uint32_t status;
        Values values;
    } rows[] = {
        {"first pair's amount", true, {{"VNB48", 3}, {"VNB72", 1}}, true, DRV_ERR_SUCCESS, {3}},
        {"no pairs", true, {}, true, DRV_ERR_SUCCESS, {}},
        {"the count", false, {{"VNB48", 3}}, true, DRV_ERR_SUCCESS, {2}},
        {"neither", false, {{"VNB48", 3}}, false, DRV_ERR_NOT_SUPPORTED, {}},
    };
    for (const auto& row : rows) {
        // Both records are replaced in full for each row, so nothing carries over from the row
        // before.
        ups.m_extCabinetAmount = {{row.amountAvailable}, row.pairs};
        ups.m_extCabinetCount = {{row.countAvailable}, 2};
        const Statement answer = Ask(167);
        EXPECT_EQ(answer.status, row.status) << row.name;
        EXPECT_EQ(answer.values, row.values) << row.name;
        // Each pair also holds a name, but only its number is answered.
        EXPECT_TRUE(answer.strings.empty()) << row.name;
    }
}

// ---- the attribute word ----

TEST_F(V2eQueries, AttributeWordOfARegisteredEntry)
{
    // The record's fields are listed as available, dynamic, settable, flag3, flag4 and extra bits.
    // In the word, dynamic counts 1, available 2, settable 4, flag3 8 and flag4 16, so the second
    // row gives 2 + 4 + 8 + 16 = 30. Extra bits are or-ed in as they are: 0x300 with 1 and 2 gives
    // 0x303.
    const struct {
        const char* name;
        VALUE_PROPERTY record;
        std::int32_t word;
    } rows[] = {
        {"available only", {true, false, false, false, false, 0}, 2},
        {"available, settable, flag3, flag4", {true, false, true, true, true, 0}, 30},
        {"unavailable, dynamic", {false, true, false, false, false, 0}, 1},
        {"extra bits or-ed", {true, true, false, false, false, 0x300}, 0x303},
        {"nothing set", {}, 0},
    };
    for (const auto& row : rows) {
        ups.m_outputVoltage.property = row.record;
        // Id 166 takes the id of another entry as its parameter; 1 is the output voltage. Unlike
        // the value query, it succeeds for an unavailable entry, since availability is itself one
        // of the reported bits. A word of 0 is therefore a valid answer.
        const Statement answer = Ask(166, {1});
        EXPECT_EQ(answer.status, DRV_ERR_SUCCESS) << row.name;
        EXPECT_EQ(answer.values, Values{row.word}) << row.name;
    }
    // Unregistered ids (75 and the outlet bits 86..90 have entries, but no
    // registration) and ids without an entry.
    for (const std::uint32_t id : {75u, 86u, 90u, 95u, 383u, 2147483648u, 4294967295u}) {
        // 2147483648 and 4294967295 are negative when read as signed 32-bit numbers, so they would
        // expose a lookup that narrows the parameter before checking it.
        const Statement answer = Ask(166, {id});
        EXPECT_EQ(answer.status, DRV_ERR_BAD_PARAMETER) << id;
        EXPECT_TRUE(answer.values.empty()) << id;
    }
}

// For an outlet group the answer is one word per element, built from that element's own record in
// list order. It uses the same bit values as a single entry.
TEST_F(V2eQueries, AttributeWordsOfPerOutletGroups)
{
    ThreeOutlets();
    // Outlet 2 is unavailable, so setting only this flag gives it the word 4, between two
    // available neighbours with 2. Three different origins for the bits would be hard to confuse
    // with the group's record, which would give 2.
    ups.m_outletSwitchable.value[1].property.settable = true;
    // The first element is available and dynamic, 2 + 1 = 3; the second has no flag set and gives
    // 0. An element with word 0 still takes its place, so positions keep matching the outlets.
    ups.m_outletListA = {{true}, {{{true, true}, 1}, {{false}, 2}}};
    // The group is marked available but gets no elements. Since the words come from the elements,
    // the flag on the group must not produce a word of its own.
    ups.m_outletRuntimeThreshold.property.available = true;
    const struct {
        std::uint32_t id;
        Values words;
    } rows[] = {
        {91, {2, 4, 2}},   // the group's own record is not used
        {172, {2, 2, 2}},
        {92, {2, 2, 2}},
        {93, {2, 2, 2}},
        {94, {2, 0, 2}},
        {329, {3, 0}},
        {330, {}},         // an empty list: status 0, no words
        {374, {}},
    };
    for (const auto& row : rows) {
        const Statement answer = Ask(166, {row.id});
        EXPECT_EQ(answer.status, DRV_ERR_SUCCESS) << row.id;
        EXPECT_EQ(answer.values, row.words) << row.id;
    }
}

// The attribute query follows the same fallback as the value query for 167: the amount's record if
// available, otherwise the count's if that is available.
TEST_F(V2eQueries, AttributeWordOfTheCabinetAmount)
{
    // The first row gives 2 + 4 = 6 from the amount. In the second the amount is settable but
    // unavailable, and the answer is the count's 2 + 1 = 3; mixing the two records would give 7.
    // In the third neither is available, so the list is empty with a success status, whereas the
    // value query for 167 answers not supported in that state.
    const struct {
        const char* name;
        VALUE_PROPERTY amount;
        VALUE_PROPERTY count;
        Values words;
    } rows[] = {
        {"its own", {true, false, true}, {true, true}, {6}},
        {"the count's", {false, false, true}, {true, true}, {3}},
        {"none", {false, true}, {false, true}, {}},
    };
    for (const auto& row : rows) {
        ups.m_extCabinetAmount.property = row.amount;
        ups.m_extCabinetCount.property = row.count;
        const Statement answer = Ask(166, {167});
        EXPECT_EQ(answer.status, DRV_ERR_SUCCESS) << row.name;
        EXPECT_EQ(answer.values, row.words) << row.name;
    }
}

}  // namespace
}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
