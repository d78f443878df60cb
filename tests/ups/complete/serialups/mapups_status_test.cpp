// The pushed status items of the Map UPS proxy: each index into its cache
// entry with its scaling, the AVR level from three indexes, the second
// outlet's flags. No UPS: the handler is called as the push decoder calls it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/scopedcommfactory.h"
#include "ups/complete/serialups/mapups.h"
#include "ups/protocol/map_protocol_initiative.h"

namespace veltranova {
namespace test {
namespace {

using ups::complete::serialups::MapUps;

// Each row pushes one raw number through the response handler and reads one entry back. The
// expected value is the stored integer after scaling, so a handler that mixes up two indexes or
// uses the wrong factor fails on the row concerned.
TEST(MapUpsStatus, EachIndexGoesToItsEntryScaled)
{
    struct Case {
        unsigned int index;
        unsigned int value;
        // Reads the one entry the index should reach. The lambdas for flags convert bool to
        // unsigned so that one column can check numbers and flags alike.
        std::function<unsigned int(const MapUps&)> entry;
        unsigned int stored;
    };
    // Voltages, frequencies and the current are stored times 100 (1195 becomes 119500), load,
    // capacity and temperature times 1000 (35 becomes 35000), the two times and the flags as they
    // come. Indexes 33 to 36 are left to the outlet test because they write into lists that must
    // first have elements.
    const std::vector<Case> cases = {
        {1, 1200, [](const MapUps& u) { return u.m_inputVoltage.value; }, 120000},
        {2, 600, [](const MapUps& u) { return u.m_inputFrequency.value; }, 60000},
        {3, 1195, [](const MapUps& u) { return u.m_outputVoltage.value; }, 119500},
        {4, 500, [](const MapUps& u) { return u.m_outputFrequency.value; }, 50000},
        {5, 25, [](const MapUps& u) { return u.m_outputCurrent.value; }, 2500},
        {6, 30, [](const MapUps& u) { return u.m_outputLoad.value; }, 30000},
        {8, 100, [](const MapUps& u) { return u.m_batteryCapacity.value; }, 100000},
        {9, 270, [](const MapUps& u) { return u.m_batteryVoltage.value; }, 27000},
        {10, 3000, [](const MapUps& u) { return u.m_runtime.value; }, 3000},
        {11, 300, [](const MapUps& u) { return u.m_auxTime.value; }, 300},
        {12, 35, [](const MapUps& u) { return u.m_temperature.value; }, 35000},
        {13, 1, [](const MapUps& u) { return unsigned(u.m_powerFailure.value); }, 1},
        {14, 1, [](const MapUps& u) { return unsigned(u.m_statusFlag21.value); }, 1},
        {15, 1, [](const MapUps& u) { return unsigned(u.m_statusFlag20.value); }, 1},
        {16, 1, [](const MapUps& u) { return unsigned(u.m_upsFault.value); }, 1},
        {17, 1, [](const MapUps& u) { return unsigned(u.m_alarmBeeping.value); }, 1},
        {18, 1, [](const MapUps& u) { return unsigned(u.m_testInProgress.value); }, 1},
        {19, 1, [](const MapUps& u) { return unsigned(u.m_shutdownPending.value); }, 1},
        {20, 1, [](const MapUps& u) { return unsigned(u.m_restorePending.value); }, 1},
        {21, 1, [](const MapUps& u) { return unsigned(u.m_fullyCharged.value); }, 1},
        {22, 1, [](const MapUps& u) { return unsigned(u.m_charging.value); }, 1},
        {23, 1, [](const MapUps& u) { return unsigned(u.m_discharging.value); }, 1},
        {24, 1, [](const MapUps& u) { return unsigned(u.m_capacityWarning.value); }, 1},
        {25, 1, [](const MapUps& u) { return unsigned(u.m_batteryLow.value); }, 1},
        {29, 1, [](const MapUps& u) { return unsigned(u.m_outputOff.value); }, 1},
        {30, 1, [](const MapUps& u) { return unsigned(u.m_statusFlag43.value); }, 1},
        {31, 1, [](const MapUps& u) { return unsigned(u.m_overload.value); }, 1},
        {32, 1, [](const MapUps& u) { return unsigned(u.m_statusFlag44.value); }, 1},
    };
    StubDevice device;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // A new proxy for each row, so a value left by an earlier index cannot make a later row
        // pass.
        MapUps ups(&device, ups::complete::ExtraInfo());
        ups.m_responseHandler.OnResponse(c.index, c.value);
        EXPECT_EQ(c.entry(ups), c.stored);
        EXPECT_FALSE(ups.m_inputVoltage.property.available);  // availability is the start-up's
    }
}

// The highest position that is set decides the level: 110 gives 2 and 011 gives 3, while 001 gives
// 3 without the lower two.
TEST(MapUpsStatus, TheAvrLevelFollowsTheFirstThreePositionsOfItem23)
{
    struct Case {
        const char* word;
        unsigned int level;
    };
    // One proxy takes all five words in turn, so the level must also fall again: from 3 to 1, then
    // to 0 when every position is clear.
    StubDevice device;
    MapUps ups(&device, ups::complete::ExtraInfo());
    for (const Case& c : {Case{"01100000", 3}, Case{"10000000", 1}, Case{"00000000", 0}, Case{"11000000", 2},
                          Case{"00100000", 3}}) {
        SCOPED_TRACE(c.word);
        // The whole item text goes through the push decoder, which ties the split of the word into
        // positions to the level worked out from them.
        ups.m_pushDecoder(std::string("(023){") + c.word + "}");
        EXPECT_EQ(ups.m_avrLevel.value, c.level);
    }
}

TEST(MapUpsStatus, OutletIndexesTouchOnlyTheSecondOutlet)
{
    StubDevice device;
    MapUps ups(&device, ups::complete::ExtraInfo());
    // The lists start with values that the pushes of 1 must flip in the second element, so an
    // untouched first element and a changed second one can be told apart.
    ups.m_outletState.value = {true, true};
    ups.m_outletScheduleTurnOff.value = {false, false};
    // With a single element there is no second outlet to write to; the push for this list must be
    // dropped and must not grow the list or write past its end.
    ups.m_outletScheduleTurnOn.value = {false};
    ups.m_outletAutomaticTurnOn.value = {false, false};
    ups.OnStatusChanged(33, 1);
    ups.OnStatusChanged(34, 1);
    ups.OnStatusChanged(35, 1);
    ups.OnStatusChanged(36, 1);
    EXPECT_EQ(ups.m_outletState.value, (std::vector<bool>{true, false}));  // the bit says "off"
    EXPECT_EQ(ups.m_outletScheduleTurnOff.value, (std::vector<bool>{false, true}));
    EXPECT_EQ(ups.m_outletScheduleTurnOn.value, (std::vector<bool>{false}));  // one outlet: unchanged
    EXPECT_EQ(ups.m_outletAutomaticTurnOn.value, (std::vector<bool>{false, true}));

    // Indexes 0, 7 and beyond the table change nothing.
    const unsigned int input = ups.m_inputVoltage.value;
    // 37 is the first index after the outlet ones and 1000 lies far beyond. The value 5 would show
    // up in the runtime, which is stored unscaled and is still 0 here.
    for (unsigned int index : {0u, 7u, 37u, 1000u}) {
        ups.OnStatusChanged(index, 5);
    }
    EXPECT_EQ(ups.m_inputVoltage.value, input);
    EXPECT_EQ(ups.m_runtime.value, 0u);
    EXPECT_EQ(ups.m_outletState.value, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace test
}  // namespace veltranova
