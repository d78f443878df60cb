// The start-up reading of the V2eODM proxy against the simulated UPS: the
// order of its queries with their pauses, the identity and status tries,
// the class code, the ranges, the outlets and the cabinet list.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/scopedcommfactory.h"
#include "support/v2emodeltables.h"
#include "support/simcore.h"
#include "support/v2esim.h"
#include "ups/complete/serialups/modellists.h"
#include "ups/complete/serialups/v2eODM_quirks.h"
#include "ups/complete/serialups/v2eODMups.h"
#include "ups/protocol/v2eODM_query.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {
namespace {

using test::SimComm;
using test::StubDevice;
using test::V2eProfile;
using test::V2eSim;
using Strings = std::vector<std::string>;

// A proxy whose exchanges reach the simulator in-process, as OnInit leaves
// them.
struct Reading {
    // The profile is taken by value and moved into the simulator, so a test's own copy stays
    // usable afterwards, for instance for the name in a failure message.
    explicit Reading(V2eProfile profile) : sim(std::move(profile))
    {
        comm.SetBaudrate(2400);
        // The request is built straight on the in-process link, so PrepareReady can run without
        // OnInit and without a link factory.
        ups.m_request = std::make_unique<protocol::v2eODM::Request>(&comm);
    }
    // The destructor body runs before any member is destroyed, so the request goes while comm, to
    // which it holds a pointer, is still alive.
    ~Reading() { ups.m_request.reset(); }

    // The declaration order matters: comm is initialised from sim and ups from device, so each
    // must come after the member it refers to. Destruction runs the other way, with ups first.
    V2eSim sim;
    SimComm comm{sim};
    StubDevice device;
    V2eODMUps ups{&device, ExtraInfo{}};
};

// The 14 queries that follow a good status record. They end where the per-outlet queries begin,
// which is why the rest of the order sits in a list of its own.
const Strings QUERIES_AFTER_STATUS = {"X27\r", "X72\r", "X5\r",  "X53\r", "X87\r", "X28\r", "X51\r",
                                      "X60\r", "X15\r", "X4\r",  "X58\r", "X30\r", "X71\r", "X43\r"};
// The 13 queries after the outlet loops. They are expected whether or not the profile has outlets.
const Strings QUERIES_AFTER_OUTLETS = {"X88\r", "X17\r", "X98\r", "X14\r", "X99\r", "X29\r", "X61\r",
                                       "X33\r", "X23\r", "X80\r", "X2\r",  "X79\r", "X42\r"};

// Builds the whole expected log: wake-up, identity, status, the fixed queries, the outlet queries
// and the closing ones. Without outlets that is 3 + 14 + 13 = 30 commands; the three outlet
// queries of the second case make it 33.
Strings Transcript(const Strings& outlets)
{
    Strings all = {"\r", "X41\r", "B\r"};
    all.insert(all.end(), QUERIES_AFTER_STATUS.begin(), QUERIES_AFTER_STATUS.end());
    all.insert(all.end(), outlets.begin(), outlets.end());
    all.insert(all.end(), QUERIES_AFTER_OUTLETS.begin(), QUERIES_AFTER_OUTLETS.end());
    return all;
}

// The cast drops the fraction of a millisecond, so 4.9 ms counts as 4 and a pause that is too
// short cannot pass by rounding. The earlier command goes first.
long Gap(const test::CommandLog::Command& a, const test::CommandLog::Command& b)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(b.at - a.at).count());
}

TEST(V2eODMStartUp, TranscriptsInOrderWithTheirPauses)
{
    struct Case {
        V2eProfile profile;
        Strings outlets;
    };
    const Case cases[] = {
        {test::V2eODMProfileBasic(), {}},
        // Outlet 2 is not switchable: no queries for it.
        {test::V2eODMProfileOutlets(), {"X38:1\r", "X59:1\r", "X16:1\r"}},
    };
    for (const Case& c : cases) {
        Reading r(c.profile);
        ASSERT_TRUE(r.ups.PrepareReady()) << c.profile.name;
        // The complete logs are compared, so a query that is missing, repeated, additional or out
        // of place fails the case.
        EXPECT_EQ(r.sim.CommandTexts(), Transcript(c.outlets)) << c.profile.name;
        const auto commands = r.sim.Commands();
        // Starts at 1 because each pause is measured from the command before. Only a lower bound
        // is tested, at least 10 ms before X72 and 5 ms before the others, so a slow machine does
        // not fail the test.
        for (std::size_t i = 1; i < commands.size(); ++i) {
            const long least = commands[i].text == "X72\r" ? 10 : 5;
            EXPECT_GE(Gap(commands[i - 1], commands[i]), least) << c.profile.name << " before " << commands[i].text;
        }
    }
}

TEST(V2eODMStartUp, IdentityAndStatusTries)
{
    {
        V2eProfile profile = test::V2eODMProfileBasic();
        // The simulator leaves the first two X41 queries unanswered and answers the third, which
        // is the last try the proxy makes, as the next block shows.
        profile.faults.answerFromTry = {{"X41", 3}};
        Reading r(profile);
        EXPECT_TRUE(r.ups.PrepareReady());
        EXPECT_EQ(r.sim.CountOf("X41\r"), 3u);
        EXPECT_EQ(r.ups.m_modelName.value, "ODM1500");
    }
    {
        V2eProfile profile = test::V2eODMProfileBasic();
        profile.faults.silenced = {"X41"};
        Reading r(profile);
        EXPECT_FALSE(r.ups.PrepareReady());
        // Three unanswered identity queries end the reading: no status request follows them.
        EXPECT_EQ(r.sim.CommandTexts(), (Strings{"\r", "X41\r", "X41\r", "X41\r"}));
        // A fresh proxy returns 0 for 27001, so the 66 shows that the map is filled even when the
        // reading fails at the identity.
        EXPECT_EQ(r.ups.GetPropValueID(27001), 66u);  // the changed-settings map is in place
    }
    {
        V2eProfile profile = test::V2eODMProfileBasic();
        profile.faults.silenced = {"B"};
        Reading r(profile);
        EXPECT_FALSE(r.ups.PrepareReady());
        // The status request has three tries of its own, and the identity query is not repeated
        // between them.
        EXPECT_EQ(r.sim.CommandTexts(), (Strings{"\r", "X41\r", "B\r", "B\r", "B\r"}));
        // What the identity reply gave stays in the cache although the reading as a whole returned
        // false.
        EXPECT_TRUE(r.ups.m_modelName.property.available);
    }
    {
        // No answer to the wake-up at all: nothing else is sent.
        V2eProfile profile = test::V2eODMProfileBasic();
        Reading r(profile);
        r.sim.Close();
        EXPECT_FALSE(r.ups.PrepareReady());
        EXPECT_TRUE(r.sim.CommandTexts().empty());
    }
}

TEST(V2eODMStartUp, ClassCodes)
{
    struct Case {
        const char* name;
        // Changes a fresh copy of the basic profile, so the rows do not influence each other. A
        // row either appends one setting or replaces identity texts.
        std::function<void(V2eProfile&)> bend;
        unsigned int code;
        // Expected availability of both status flag records checked at the end of the loop. It is
        // true only in the rows with class codes 5 and 3.
        bool flags30and31;
    };
    // The three X87 rows differ only in the first byte: 0xE0 has bits 0x40 and 0x20 set, 0xA0 only
    // 0x20 and 0x80 neither, besides the top bit they share. The class code goes from 7 to 3 to 0
    // accordingly. The rows that change just the model keep the X87 reply of the basic profile, so
    // there the model text decides between 2, 1 and 6.
    const Case cases[] = {
        {"extended status", [](V2eProfile& p) { p.settings.push_back({"X53", "IF"}); }, 5, true},
        {"flag 63 and boost", [](V2eProfile& p) { p.settings.push_back({"X87", "\xE0\x80\xC0\x80\x80"}); }, 7, false},
        {"flag 63 alone", [](V2eProfile& p) { p.settings.push_back({"X87", "\xA0\x80\xC0\x80\x80"}); }, 3, true},
        {"boost, TD model",
         [](V2eProfile& p) {
             p.model = "ODM-TD1500";
             p.firmware = "5.1";
         },
         2, false},
        {"boost, TJ model", [](V2eProfile& p) { p.model = "ODM-TJ1500"; }, 2, false},
        {"boost, SW without JP", [](V2eProfile& p) { p.model = "ODM-SW1500"; }, 1, false},
        {"boost, SW and JP", [](V2eProfile& p) { p.model = "ODM-SWJP"; }, 6, false},
        {"no boost nor buck", [](V2eProfile& p) { p.settings.push_back({"X87", "\x80\x80\xC0\x80\x80"}); }, 0, false},
    };
    for (const Case& c : cases) {
        V2eProfile profile = test::V2eODMProfileBasic();
        // A later row of the same query takes the place of the profile's.
        c.bend(profile);
        // Moves an appended row over the earlier row of the same query, so the simulator holds one
        // reply for it. The bound i + 1 < size keeps the last row from matching itself and does
        // not underflow on an empty list. The break is needed because back() names a different row
        // after pop_back. Rows that append nothing normally find no match and leave the settings
        // as they are.
        for (std::size_t i = 0; i + 1 < profile.settings.size(); ++i) {
            if (profile.settings[i].query == profile.settings.back().query) {
                profile.settings[i] = profile.settings.back();
                profile.settings.pop_back();
                break;
            }
        }
        Reading r(profile);
        ASSERT_TRUE(r.ups.PrepareReady()) << c.name;
        EXPECT_EQ(r.ups.m_upsType.value, c.code) << c.name;
        EXPECT_TRUE(r.ups.m_upsType.property.available) << c.name;
        EXPECT_EQ(r.ups.m_statusFlag46.property.available, c.flags30and31) << c.name;
        EXPECT_EQ(r.ups.m_statusFlag45.property.available, c.flags30and31) << c.name;
    }
}

TEST(V2eODMStartUp, RangesOutletsAndCabinets)
{
    {
        V2eProfile profile = test::V2eODMProfileBasic();
        for (auto& setting : profile.settings) {
            if (setting.query == "X28") {
                setting.payload = "230";  // a single value
            }
        }
        Reading r(profile);
        ASSERT_TRUE(r.ups.PrepareReady());
        // One value leaves nothing to choose from, so the range is unavailable and the setting
        // cannot be set. The high transfer voltage below keeps its range and stays settable.
        EXPECT_FALSE(r.ups.m_outputVoltageRangeValues.property.available);
        EXPECT_FALSE(r.ups.m_outputVoltageSetting.property.settable);
        EXPECT_TRUE(r.ups.m_highTransferRangeValues.property.available);
        EXPECT_EQ(r.ups.m_highTransferRangeValues.value, (std::vector<int>{264, 269, 274}));
        EXPECT_TRUE(r.ups.m_highTransferVoltage.property.settable);
        // Rating item 4 with a model of no cabinet group: 0 to 10.
        EXPECT_TRUE(r.ups.m_cabinetCountRange.property.available);
        EXPECT_EQ(r.ups.m_cabinetCountRange.value, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
        EXPECT_EQ(r.ups.m_extCabinetCount.value, 3u);
        // No outlet properties: the lists stay unavailable.
        EXPECT_FALSE(r.ups.m_outletSwitchable.property.available);
        EXPECT_FALSE(r.ups.m_outletTurnOffDelay.property.available);
        // The values the re-read keeps current are read at start-up too.
        EXPECT_TRUE(r.ups.m_voltageSensitivity.property.available);
        EXPECT_EQ(r.ups.m_batteryReplacedDate.value, "240101");
        EXPECT_EQ(r.ups.m_batteryToLineDelay.value, 30u);
        EXPECT_EQ(r.ups.m_configChangeCount.value, 0u);
        EXPECT_TRUE(r.ups.m_configChangeCount.property.available);
        EXPECT_TRUE(r.ups.m_configChangeStamps.property.available);
        // The reply is in minutes and the cache holds seconds: 10080 * 60 = 604800.
        EXPECT_EQ(r.ups.m_testPeriod.value, 604800u);  // 10080 minutes
    }
    {
        Reading r(test::V2eODMProfileOutlets());
        ASSERT_TRUE(r.ups.PrepareReady());
        ASSERT_EQ(r.ups.m_outletSwitchable.value.size(), 2u);
        // Strips the property of each outlet so that a whole list can be compared with plain
        // numbers in one expectation.
        const auto values = [](const OutletUIntListValue& list) {
            std::vector<unsigned int> v;
            for (const auto& outlet : list.value) {
                v.push_back(outlet.value);
            }
            return v;
        };
        // Outlet 2 is never queried, but it still has an entry, so an index means the same outlet
        // in every list. Its entry holds a filler: 0xFFFF in the turn-off delay and in lists A and
        // B, 0 in the turn-on delay and the threshold.
        EXPECT_EQ(values(r.ups.m_outletTurnOffDelay), (std::vector<unsigned int>{120, 0xFFFF}));
        EXPECT_EQ(values(r.ups.m_outletListA), (std::vector<unsigned int>{0xFFFF, 0xFFFF}));
        EXPECT_EQ(values(r.ups.m_outletTurnOnDelay), (std::vector<unsigned int>{60, 0}));
        EXPECT_EQ(values(r.ups.m_outletListB), (std::vector<unsigned int>{180, 0xFFFF}));
        EXPECT_EQ(values(r.ups.m_outletThreshold), (std::vector<unsigned int>{20, 0}));
        // Availability is kept twice, for the list and for each outlet in it. Both must be set,
        // also for the outlet that holds only fillers.
        for (const auto* list : {&r.ups.m_outletTurnOffDelay, &r.ups.m_outletListA, &r.ups.m_outletTurnOnDelay,
                                 &r.ups.m_outletListB, &r.ups.m_outletThreshold}) {
            EXPECT_TRUE(list->property.available);
            for (const auto& outlet : list->value) {
                EXPECT_TRUE(outlet.property.available);
            }
        }
        EXPECT_TRUE(r.ups.m_outletTurnOffDelay.value[0].property.settable);
        EXPECT_FALSE(r.ups.m_outletListA.value[0].property.settable);
        EXPECT_TRUE(r.ups.m_outletCriticalLoaded.value[1].value);  // not switchable: 1
        EXPECT_EQ(r.ups.m_outletState.value, (std::vector<bool>{true, true}));
        EXPECT_TRUE(r.ups.m_outputVoltageSetting.property.flag4);
        // Extended status "IF": the start-up's record comes before it is
        // known, the next record has three phases of input voltage and
        // frequency.
        EXPECT_EQ(r.sim.CountOf("BI\r"), 0u);
        EXPECT_TRUE(r.ups.m_threePhaseInputVolt.value);
        EXPECT_TRUE(r.ups.m_threePhaseInputFrequency.value);
        EXPECT_FALSE(r.ups.m_threePhaseBypassVolt.value);
        protocol::v2eODM::StatusResponser status;
        // ParsingStatus works on a decoded record, so the exchange has to return 0 before the
        // cache is updated from it.
        ASSERT_EQ(r.ups.InvokeDeviceRequest(protocol::v2eODM::StatusRequester(), status), 0u);
        r.ups.ParsingStatus(status);
        // Voltages and frequencies are cached in thousandths: 230 V becomes 230000 and 50.1 Hz
        // becomes 50100. There is one entry for each phase.
        EXPECT_EQ(r.ups.m_inputVoltage.value, (std::vector<unsigned int>{230000, 231000, 232000}));
        EXPECT_EQ(r.ups.m_inputFrequency.value, (std::vector<unsigned int>{50000, 50100, 50200}));
        EXPECT_EQ(r.sim.CountOf("BY\r"), 0u);
    }
    {
        // Long delays do not wrap around: 80 000 minutes are 4 800 000 s.
        V2eProfile profile = test::V2eODMProfileOutlets();
        for (auto& setting : profile.settings) {
            if (setting.query == "X38:1") {
                setting.payload = "80000,0.5";
            }
        }
        Reading r(profile);
        ASSERT_TRUE(r.ups.PrepareReady());
        ASSERT_EQ(r.ups.m_outletTurnOffDelay.value.size(), 2u);
        // 80000 * 60 = 4800000 is far above 0xFFFF, the filler of these lists. Cut to 16 bits it
        // would read 15872.
        EXPECT_EQ(r.ups.m_outletTurnOffDelay.value[0].value, 4800000u);
        // The same X38 reply fills both lists, the second field going to list A. Fractions of a
        // minute survive the conversion: 0.5 * 60 = 30.
        EXPECT_EQ(r.ups.m_outletListA.value[0].value, 30u);
    }
    {
        // A failed outlet query empties the lists of its loop only.
        V2eProfile profile = test::V2eODMProfileOutlets();
        profile.faults.silenced = {"X38:1"};
        Reading r(profile);
        ASSERT_TRUE(r.ups.PrepareReady());
        // Both lists fed by X38 are emptied rather than left half filled, while the loop of X59
        // still runs and PrepareReady still succeeds.
        EXPECT_FALSE(r.ups.m_outletTurnOffDelay.property.available);
        EXPECT_TRUE(r.ups.m_outletTurnOffDelay.value.empty());
        EXPECT_TRUE(r.ups.m_outletListA.value.empty());
        EXPECT_TRUE(r.ups.m_outletTurnOnDelay.property.available);
        EXPECT_EQ(r.sim.CountOf("X59:1\r"), 1u);
    }
}

// The lists reach the reading: the quirk word from the identity texts, and
// the serial item that holds the firmware of some models.
TEST(V2eODMStartUp, ModelListsShapeTheReading)
{
    V2eODMModelTables rows;
    rows.serialAsFirmwareModels = {"KD-SF"};
    rows.noStatusItem12 = {{{"KVZ-NA"}, 1, 11}};
    rows.cabinetGroupA = {"KVZ-NA"};
    rows.clearBatteryRatingItem = {{"TD-CB"}, PackedVersion(1, 8, 0, 0)};
    rows.retryOnce = {{{"KD-RA"}, {"1.2.3.4"}}};
    // The rows apply while this object lives, so it has to stay in scope for all the blocks below.
    test::ScopedODMModelTables scope(rows);
    {
        V2eProfile profile = test::V2eODMProfileBasic();
        profile.model = "KVZ-NA";
        profile.firmware = "0.0.1";
        // Gives the record a Q value, so that the unavailable output current below comes from the
        // quirk and not from a missing item.
        profile.status.push_back({'Q', "4.5"});
        Reading r(profile);
        ASSERT_TRUE(r.ups.PrepareReady());
        // Compared as a whole word, so a further quirk bit set by mistake fails as well.
        EXPECT_EQ(r.ups.m_quirks, V2eODMUps::QUIRK_NO_STATUS_ITEM_12 | V2eODMUps::QUIRK_NO_FEATURE_FLAG_186);
        EXPECT_FALSE(r.ups.m_outputCurrent.property.available);
        EXPECT_FALSE(r.ups.m_featureFlag186.property.available);
        // A model of cabinet group A gets 0 to 3, where a model of no group gets 0 to 10.
        EXPECT_EQ(r.ups.m_cabinetCountRange.value, (std::vector<int>{0, 1, 2, 3}));
    }
    {
        V2eProfile profile = test::V2eODMProfileBasic();
        profile.model = "KD-SF";
        profile.serial = "2.01";
        Reading r(profile);
        ASSERT_TRUE(r.ups.PrepareReady());
        // For a listed model the serial text becomes the firmware version. The serial number is
        // then emptied and marked unavailable, so the same text does not appear under both.
        EXPECT_EQ(r.ups.m_firmwareVersion.value, "2.01");
        EXPECT_TRUE(r.ups.m_firmwareVersion.property.available);
        EXPECT_FALSE(r.ups.m_serialNumber.property.available);
        EXPECT_TRUE(r.ups.m_serialNumber.value.empty());
        EXPECT_EQ(r.ups.m_quirks, V2eODMUps::QUIRK_RUNTIME_ZERO_FILTER);  // KD
    }
    {
        // The battery rating item 4 is kept as 0; its availability follows the reply.
        V2eProfile profile = test::V2eODMProfileBasic();
        profile.model = "TD-CB";
        // 1.7 lies below the 1.8 limit of the table row, which sets the quirk. It also lies below
        // 4.0, which is why the output voltage setting is missing here too.
        profile.firmware = "1.7";
        Reading r(profile);
        ASSERT_TRUE(r.ups.PrepareReady());
        EXPECT_NE(r.ups.m_quirks & V2eODMUps::QUIRK_CLEAR_BATTERY_RATING_ITEM, 0u);
        EXPECT_TRUE(r.ups.m_extCabinetCount.property.available);
        // The basic profile gives 3 for this item without the quirk.
        EXPECT_EQ(r.ups.m_extCabinetCount.value, 0u);
        // A TD model below firmware 4.0 keeps no output voltage setting.
        EXPECT_FALSE(r.ups.m_outputVoltageSetting.property.available);
        EXPECT_EQ(r.sim.CountOf("X28\r"), 0u);
    }
    {
        // A refused reply is asked once more under the retry quirk.
        V2eProfile profile = test::V2eODMProfileBasic();
        profile.model = "KD-RA";
        profile.faults.garbled = {"X72"};
        Reading r(profile);
        ASSERT_TRUE(r.ups.PrepareReady());
        EXPECT_NE(r.ups.m_quirks & V2eODMUps::QUIRK_RETRY_ONCE, 0u);
        // The second reply is garbled too, and the reading still goes on and succeeds. X27, which
        // was answered properly, is sent once, so the quirk repeats only the refused query.
        EXPECT_EQ(r.sim.CountOf("X72\r"), 2u);
        EXPECT_EQ(r.sim.CountOf("X27\r"), 1u);
    }
}

}  // namespace
}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
