// The Borea start-up reading and status parsing, with the borea simulator
// on an in-process link and no proxy thread: the test thread plays it.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/boreasim.h"
#include "support/fixedclock.h"
#include "support/scopedcommfactory.h"
#include "support/simcore.h"
#include "ups/complete/serialups/boreaups.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {
namespace {

using test::BoreaProfile;
using test::BoreaProfile230;
namespace borea = protocol::borea;

// A Borea proxy whose exchanges go to a simulator in-process.
struct Offline {
    // Replaces the proxy's request object with one that writes to the in-process link, so each
    // exchange made by PrepareReady is answered by the simulator on the calling thread.
    explicit Offline(BoreaProfile profile) : sim(std::move(profile)), link(sim), ups(&device, ExtraInfo{})
    {
        ups.m_request.reset(new borea::Request(&link));
    }
    // The order of these members matters: link is built on sim, and ups on the address of device.
    // Since ups comes last it is destroyed first, while the link its request points at still
    // exists.
    test::BoreaSim sim;
    test::SimComm link;
    test::StubDevice device;
    BoreaUps ups;
};

// Both ends are included when last falls on a step: Steps(80, 210, 10) gives 14 values from 80 to
// 210. The step must be positive, or the loop would not reach its end.
std::vector<int> Steps(int first, int last, int step)
{
    std::vector<int> list;
    for (int value = first; value <= last; value += step) {
        list.push_back(value);
    }
    return list;
}

TEST(BoreaStartup, ReadsIdentityRatingsAndSettings)
{
    Offline offline(BoreaProfile230());
    BoreaUps& ups = offline.ups;
    // The profile already has the alarm and the four audible letters on, so no correcting setting
    // follows the status and the log holds exactly six commands.
    ASSERT_TRUE(ups.PrepareReady());
    EXPECT_EQ(offline.sim.CommandTexts(),
              (std::vector<std::string>{"\r", "I\r", "MD\r", "QP\r", "F\r", "Q4\r"}));
    // A 100 ms pause before each exchange after the identity's: from one
    // command to the next in the simulator's log; above, room for a busy
    // machine.
    const std::vector<test::CommandLog::Command> commands = offline.sim.Commands();
    for (std::size_t n = 2; n < commands.size(); ++n) {
        SCOPED_TRACE(commands[n].text);
        // The cast drops the fraction of a millisecond, so a gap of 99.9 ms counts as 99 and fails
        // the lower bound.
        const long long gapMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(commands[n].at - commands[n - 1].at).count();
        EXPECT_GE(gapMs, 100);
        EXPECT_LT(gapMs, 1100);
    }
    EXPECT_EQ(ups.m_firmwareVersion.value, "1.2.3");
    EXPECT_EQ(ups.m_ratedVa.value, 1000u);
    EXPECT_EQ(ups.m_modelName.value, "VN1000B");
    EXPECT_EQ(ups.m_ratedWatts.value, 700u);
    // Taken from the fifth field of the MD reply, 230, not from the fourth, which is 220.
    // LowVoltageChoices tells it apart from the F reply as well: there MD says 199 while F still
    // says 230.0.
    EXPECT_EQ(ups.m_ratedVoltage.value, 230u);
    EXPECT_EQ(ups.m_batteryCount.value, 2u);
    EXPECT_EQ(ups.m_ratedBatteryVoltage.value, 12u);
    EXPECT_EQ(ups.m_outputVoltageSetting.value, 230u);
    // Current and frequency are kept in thousandths: 004.3 in the F reply becomes 4300 and 50.0
    // becomes 50000. The rated voltages above are whole volts.
    EXPECT_EQ(ups.m_ratedCurrent.value, 4300u);
    EXPECT_EQ(ups.m_ratedFrequency.value, 50000u);
    EXPECT_TRUE(ups.m_featureFlag63.value);
    EXPECT_EQ(ups.m_upsType.value, 3u);
    EXPECT_EQ(ups.m_freqBound1.value, 64000u);
    EXPECT_EQ(ups.m_freqBound4.value, 46000u);
    EXPECT_TRUE(ups.m_alarmControl.value);
    EXPECT_TRUE(ups.m_autoRestart.value);
    EXPECT_FALSE(ups.m_bypassWhenOff.value);
    // The runtime estimate gets its own copies of the MD figures, 700 W and 2 batteries. Without
    // them it cannot turn a battery voltage into a capacity and a runtime.
    EXPECT_EQ(ups.m_runtimeEstimate.ratedPower, 700);
    EXPECT_EQ(ups.m_runtimeEstimate.blocks, 2);
    EXPECT_EQ(ups.m_runtimeEstimate.strings, 1);
    // The 230 V choices.
    EXPECT_EQ(ups.m_outputVoltageOptions.value, (std::vector<int>{200, 208, 220, 230, 240}));
    EXPECT_EQ(ups.m_highTransferVoltage.value, 300u);
    EXPECT_EQ(ups.m_lowTransferVoltage.value, 115u);
    // The regular steps end at 210 and 219 is added by hand, which makes 14 + 1 = 15 choices. The
    // high list then starts at 221.
    std::vector<int> low = Steps(80, 210, 10);
    low.push_back(219);
    EXPECT_EQ(ups.m_bypassLowVoltageOptions.value, low);
    EXPECT_EQ(ups.m_bypassLowVoltageOptions.value.size(), 15u);
    EXPECT_EQ(ups.m_bypassHighVoltageOptions.value, (std::vector<int>{221, 230, 240, 250, 260, 270, 280, 286}));
    // Limits aligned: 45 stays in 40..49, 54 in 51..60, 180 in the low list, 264 becomes 270.
    EXPECT_EQ(ups.m_detectLowFrequency.value, 45u);
    // The UPS reports 54.5, and the limit is held in whole hertz with the fraction dropped. 54 is
    // already among the choices, so alignment leaves it alone.
    EXPECT_EQ(ups.m_detectHighFrequency.value, 54u);
    EXPECT_EQ(ups.m_bypassLowVoltage.value, 180u);
    EXPECT_EQ(ups.m_bypassHighVoltage.value, 270u);
    // The status was read: 230 V in, 27 V battery.
    EXPECT_EQ(ups.m_inputVoltage.value, 230000u);
    EXPECT_EQ(ups.m_batteryVoltage.value, 27000u);
}

TEST(BoreaStartup, LowVoltageChoices)
{
    BoreaProfile profile = BoreaProfile230();
    // 199 V still selects the 110 to 120 V group of choices, although the profile's F reply keeps
    // its 230.0. The group is chosen by the fifth field of this reply.
    profile.model = "VN500,300,1/1,120,199,1,12.0,11.5,13.8\r";
    profile.bypassLow = "75";
    profile.bypassHigh = "300";
    Offline offline(profile);
    BoreaUps& ups = offline.ups;
    ASSERT_TRUE(ups.PrepareReady());
    EXPECT_EQ(ups.m_ratedVoltage.value, 199u);
    EXPECT_EQ(ups.m_outputVoltageOptions.value, (std::vector<int>{110, 115, 120}));
    EXPECT_EQ(ups.m_highTransferVoltage.value, 138u);
    EXPECT_EQ(ups.m_lowTransferVoltage.value, 80u);
    EXPECT_EQ(ups.m_bypassLowVoltageOptions.value, Steps(40, 110, 10));
    EXPECT_EQ(ups.m_bypassHighVoltageOptions.value, (std::vector<int>{110, 120, 130, 132}));
    EXPECT_EQ(ups.m_bypassLowVoltage.value, 80u);   // the first choice not below 75
    EXPECT_EQ(ups.m_bypassHighVoltage.value, 300u);  // above every choice: stays
}

TEST(BoreaStartup, FrequencyChoicesAndAlignment)
{
    // Each row changes only the rated frequency and the two detection limits, then states which
    // pair of lists must result and where the limits end up.
    struct Case {
        std::string rated;  // the F reply's fourth number
        std::string detectLow, detectHigh;
        bool fiftyHertz;
        unsigned low, high;  // the aligned limits
    };
    // Only the whole part of the rating counts: 50.0 and 50.9 select the 50 Hz lists, while 49.9,
    // 51.0 and an unknown 0 select the 60 Hz ones. A limit moves up to the first choice not below
    // it, so 35 becomes 40 in the list 40..49 and 45 becomes 50 in the list 50..59. 75 is above
    // the whole list 61..70 and stays.
    const std::vector<Case> cases = {
        {"50.0", "45.5", "54.5", true, 45, 54},
        {"50.9", "35", "55", true, 40, 55},
        {"51.0", "45", "75", false, 50, 75},
        {"60.0", "57", "75", false, 57, 75},
        {"0", "57", "62.5", false, 57, 62},
        {"49.9", "57", "62.5", false, 57, 62},
    };
    for (const Case& c : cases) {
        BoreaProfile profile = BoreaProfile230();
        // The first three numbers are those of the 230 V profile, so a row differs from the normal
        // start-up in the frequency alone.
        profile.ratings = "230.0 004.3 024.0 " + c.rated;
        profile.detectLow = c.detectLow;
        profile.detectHigh = c.detectHigh;
        Offline offline(profile);
        BoreaUps& ups = offline.ups;
        ASSERT_TRUE(ups.PrepareReady()) << c.rated;
        EXPECT_EQ(ups.m_lowFrequencyOptions.value, c.fiftyHertz ? Steps(40, 49, 1) : Steps(50, 59, 1)) << c.rated;
        EXPECT_EQ(ups.m_highFrequencyOptions.value, c.fiftyHertz ? Steps(51, 60, 1) : Steps(61, 70, 1)) << c.rated;
        EXPECT_EQ(ups.m_detectLowFrequency.value, c.low) << c.rated;
        EXPECT_EQ(ups.m_detectHighFrequency.value, c.high) << c.rated;
    }
}

TEST(BoreaStartup, AudibleFlagsFollowTheAlarmInOneSetting)
{
    struct Case {
        std::string settingsOn;
        std::string sent;  // the setting, empty for none
    };
    // With a on, the missing letters p, b, k and c are switched on together by PEPBKC. With a off,
    // only those that are on are switched off, so "pbr" gives PDPB and r is not touched. The other
    // two rows already agree with the alarm, and nothing is sent.
    for (const Case& c : std::vector<Case>{{"a", "PEPBKC\r"}, {"pbkca", ""}, {"pbr", "PDPB\r"}, {"", ""}}) {
        BoreaProfile profile = BoreaProfile230();
        profile.settingsOn = c.settingsOn;
        Offline offline(profile);
        BoreaUps& ups = offline.ups;
        ASSERT_TRUE(ups.PrepareReady()) << c.settingsOn;
        const std::vector<std::string> commands = offline.sim.CommandTexts();
        // Six commands make up the reading itself. The setting is a seventh, and it comes last,
        // after the status query.
        EXPECT_EQ(commands.size(), c.sent.empty() ? 6u : 7u) << c.settingsOn;
        if (!c.sent.empty()) {
            EXPECT_EQ(commands.back(), c.sent);
        }
        // The cached flags must agree with the alarm in each row, also where a setting had to be
        // sent. The simulator answers settings with silence, so the new values cannot come from a
        // reply.
        for (const BoolValue* flag : {&ups.m_bypassAudible, &ups.m_batteryModeAudible, &ups.m_manualBypassAudible,
                                      &ups.m_manualBatteryModeAudible}) {
            EXPECT_EQ(flag->value, ups.m_alarmControl.value) << c.settingsOn;
        }
    }
}

TEST(BoreaStartup, OnlyTheWakeUpAndTheStatusDecide)
{
    {
        BoreaProfile profile = BoreaProfile230();
        // These four queries get no answer at all, however often they are sent, yet the start-up
        // must still succeed and leave the fields they would fill at their empty values.
        profile.faults.silenced = {"I", "MD", "QP", "F"};
        Offline offline(profile);
        BoreaUps& ups = offline.ups;
        ASSERT_TRUE(ups.PrepareReady());
        EXPECT_EQ(ups.m_firmwareVersion.value, "");
        EXPECT_EQ(ups.m_modelName.value, "");
        EXPECT_EQ(ups.m_batteryCount.value, 0u);
        // Without a battery count the estimate is not evaluated.
        EXPECT_EQ(ups.m_batteryCapacity.value, 0u);
        EXPECT_EQ(ups.m_runtime.value, 0u);
        // A capacity of -1 marks an estimate that has not been evaluated yet, which differs from
        // an empty battery at 0.
        EXPECT_EQ(ups.m_runtimeEstimate.capacity, -1.0);
        // With MD unanswered the rated voltage is not known, and the choices fall back to the low
        // voltage group.
        EXPECT_EQ(ups.m_outputVoltageOptions.value, (std::vector<int>{110, 115, 120}));
        EXPECT_EQ(ups.m_highTransferVoltage.value, 138u);
    }
    {
        BoreaProfile profile = BoreaProfile230();
        // The first Q4 goes unanswered and the second is served, so one lost status reply must not
        // fail the start-up. The simulator counts the ignored command too, hence 2.
        profile.faults.ignore = {{"Q4", 1}};
        Offline offline(profile);
        EXPECT_TRUE(offline.ups.PrepareReady());
        EXPECT_EQ(offline.sim.CountOf("Q4\r"), 2u);
    }
    {
        BoreaProfile profile = BoreaProfile230();
        // Here both attempts fail. The count shows that the driver gives up after the second one
        // and does not go on asking.
        profile.faults.silenced = {"Q4"};
        Offline offline(profile);
        EXPECT_FALSE(offline.ups.PrepareReady());
        EXPECT_EQ(offline.sim.CountOf("Q4\r"), 2u);
    }
    {
        Offline offline(BoreaProfile230());
        offline.sim.Close();  // the wake-up cannot be written
        EXPECT_FALSE(offline.ups.PrepareReady());
    }
}

// A status record as the parser leaves it.
borea::StatusResponser Status(int load, int batteryVoltage, const std::string& letters)
{
    borea::StatusResponser status;
    // The record holds thousandths, in the order of the Q4 reply. Index 0 is the input voltage, 4
    // the output voltage, 6 the load, 7 the frequency and 10 the battery voltage; the tests below
    // overwrite some of them by index.
    status.numbers = {{230000, 0, 0, 0, 230000, 0, load, 50000, 0, 0, batteryVoltage, 25000}};
    for (char letter : letters) {
        switch (letter) {
        case 'A': status.flagA = true; break;
        case 'B': status.flagB = true; break;
        case 'C': status.flagC = true; break;
        case 'D': status.flagD = true; break;
        case 'E': status.flagE = true; break;
        case 'F': status.flagF = true; break;
        case 'M': status.flagM = true; break;
        case 'N': status.flagN = true; break;
        default: break;
        }
    }
    return status;
}

TEST(BoreaStatus, FlagsFromTheLettersAndTheFaultCode)
{
    Offline offline(BoreaProfile230());
    BoreaUps& ups = offline.ups;
    // The start-up must come first, because ParsingStatus compares the record with ratings and
    // limits it reads, such as the 115 V and 45 Hz used further down.
    ASSERT_TRUE(ups.PrepareReady());

    ups.ParsingStatus(Status(20000, 27000, "CN"));
    EXPECT_TRUE(ups.m_statusFlag45.value);
    EXPECT_TRUE(ups.m_statusFlag46.value);
    EXPECT_TRUE(ups.m_overload.value);
    EXPECT_FALSE(ups.m_discharging.value);

    struct Case {
        std::vector<unsigned int> faults;
        bool charging;
        // The order here is 24 before 23, and the rows rely on it: fault 4 raises flag 23, fault
        // 10 raises flag 24 and fault 15 raises flag 44. Faults 7 and 13 raise none of them but
        // stop the charging state.
        bool flag24, flag23, flag44;
    };
    for (const Case& c : std::vector<Case>{{{}, true, false, false, false},
                                           {{7}, false, false, false, false},
                                           {{13}, false, false, false, false},
                                           {{4}, true, false, true, false},
                                           {{10}, true, true, false, false},
                                           {{15}, true, false, false, true}}) {
        // The fault codes are not part of the status record. The parser takes them from the cache,
        // so they must be in place before the call and stay there until replaced.
        ups.m_faultCodes.value = c.faults;
        ups.ParsingStatus(Status(20000, 26000, "M"));
        const std::string what = c.faults.empty() ? "none" : std::to_string(c.faults[0]);
        EXPECT_EQ(ups.m_charging.value, c.charging) << what;
        EXPECT_EQ(ups.m_statusFlag24.value, c.flag24) << what;
        EXPECT_EQ(ups.m_statusFlag23.value, c.flag23) << what;
        EXPECT_EQ(ups.m_statusFlag44.value, c.flag44) << what;
    }

    // On battery below the bypass-free limits; the alarm beeps; the output
    // frequency is the rated one while discharging.
    ups.m_faultCodes.value.clear();
    borea::StatusResponser battery = Status(20000, 24000, "A");
    battery.numbers[0] = 100000;
    battery.numbers[7] = 0;
    ups.ParsingStatus(battery);
    EXPECT_TRUE(ups.m_powerFailure.value);
    EXPECT_TRUE(ups.m_statusFlag20.value);  // 100 V below 115
    EXPECT_TRUE(ups.m_statusFlag21.value);  // 0 Hz below 45
    EXPECT_TRUE(ups.m_alarmBeeping.value);
    EXPECT_TRUE(ups.m_discharging.value);
    EXPECT_FALSE(ups.m_charging.value);
    // The record says 0 Hz, so this value can only come from the rating.
    EXPECT_EQ(ups.m_outputFrequency.value, 50000u);

    // Output off: no output voltage on utility power without letter M.
    borea::StatusResponser off = Status(0, 27300, "");
    off.numbers[4] = 0;
    ups.ParsingStatus(off);
    EXPECT_TRUE(ups.m_outputOff.value);
    EXPECT_TRUE(ups.m_statusFlag22.value);
}

TEST(BoreaStatus, EfficiencyFollowsTheLoad)
{
    Offline offline(BoreaProfile230());
    BoreaUps& ups = offline.ups;
    ASSERT_TRUE(ups.PrepareReady());
    ups.ParsingStatus(Status(50999, 27000, "M"));
    // The step lies between 50.999 and 51.000: the load just below still gives 80, and 51.000
    // gives 83.
    EXPECT_EQ(ups.m_runtimeEstimate.efficiency, 80);
    ups.ParsingStatus(Status(51000, 27000, "M"));
    EXPECT_EQ(ups.m_runtimeEstimate.efficiency, 83);
}

TEST(BoreaStatus, CapacityAndFullyCharged)
{
    // With the clock held at the same second as chargeStart and lastEvaluation below, no time
    // passes between evaluations, so the capacity cannot rise during the test.
    test::FixedClock clock("UTC", 1700000000);
    Offline offline(BoreaProfile230());
    BoreaUps& ups = offline.ups;
    ASSERT_TRUE(ups.PrepareReady());
    struct Case {
        double capacity;
        // The cache holds thousandths with the rest cut off, not rounded: 99.9999 becomes 99999,
        // and the battery does not yet count as fully charged.
        unsigned int cached;
        bool full;
    };
    for (const Case& c : std::vector<Case>{{99.9999, 99999, false}, {100.0, 100000, true}}) {
        // Charging along a curve that has not risen yet keeps the capacity.
        ups.m_runtimeEstimate.capacity = c.capacity;
        ups.m_runtimeEstimate.baseCapacity = c.capacity;
        ups.m_runtimeEstimate.chargeStart = 1700000000;
        ups.m_runtimeEstimate.lastEvaluation = 1700000000;
        ups.ParsingStatus(Status(20000, 27300, "M"));  // neither charging nor discharging
        EXPECT_FALSE(ups.m_charging.value);
        EXPECT_FALSE(ups.m_discharging.value);
        EXPECT_EQ(ups.m_batteryCapacity.value, c.cached) << c.capacity;
        EXPECT_EQ(ups.m_fullyCharged.value, c.full) << c.capacity;
        EXPECT_EQ(ups.m_runtime.value, static_cast<unsigned int>(ups.m_runtimeEstimate.runtime));
    }
    // A battery voltage below the block count leaves capacity and runtime.
    ups.ParsingStatus(Status(20000, 1, "M"));
    // 100000 is what the last row above left behind, so this check depends on running after the
    // loop.
    EXPECT_EQ(ups.m_batteryCapacity.value, 100000u);
}

}  // namespace
}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
