// The re-read of changed settings: which announced items are read again,
// compare and set semantics, and the change counter and stamps.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/fakecomm.h"
#include "system/operationscope.h"
#include "ups/complete/extrainfo.h"
#include "ups/complete/serialups/v2eups.h"
#include "ups/protocol/v2e_config.h"
#include "ups/protocol/v2e_status.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {
namespace {

namespace v2e = ups::protocol::v2e;
using test::FakeComm;
using Strings = std::vector<std::string>;
using Stamps = std::map<unsigned int, unsigned int>;

// Fixture for driving one proxy by hand: no polling runs here, a test scripts the link, fills the
// cached values, announces tags and then checks what was written, cached and stamped.
class ChangesTest : public ::testing::Test {
protected:
    ChangesTest() : ups(nullptr, ExtraInfo())
    {
        // The request object keeps talking to the link it is given, so tests that swap in a local
        // link must replace or reset this pointer before that link dies.
        ups.m_request = std::make_unique<v2e::Request>(&fake);
        // Without this call the key table is empty and a lookup gives 0, so an announced tag would
        // look unknown and nothing would be read again.
        ups.ConfigChangedValueID();
        ups.m_protocolVersion.value = 0x02000000;
        ups.m_configChangeCount.property.available = true;
    }

    // A record announcing the given P tags.
    void Announce(const std::string& tags)
    {
        // The tags are wrapped as a complete reply, so P1.2 becomes #P1.2 plus the carriage
        // return. A failed ASSERT leaves only this helper, not the calling test, which then goes
        // on to its own checks.
        v2e::StatusResponser record;
        ASSERT_TRUE(record("#" + tags + "\r")) << tags;
        ups.FetchConfigChangeProperties(record);
    }

    // The per-outlet lists for the given switchable flags.
    void MakeOutlets(const std::vector<bool>& switchable)
    {
        // The old flags are dropped first, so a test can call this once per case without outlets
        // piling up.
        ups.m_outletSwitchable.value.clear();
        for (bool flag : switchable) {
            UPS_VALUE<bool> element;
            element.property.available = true;
            element.value = flag;
            ups.m_outletSwitchable.value.push_back(element);
        }
        // The six lists get the same length as the flags because outlets are matched by index.
        // Availability of the lists themselves is left to the test.
        for (OutletUIntListValue* list : {&ups.m_outletTurnOffDelay, &ups.m_outletListA, &ups.m_outletTurnOnDelay,
                                          &ups.m_outletListB, &ups.m_outletThreshold, &ups.m_outletRuntimeThreshold}) {
            list->value.assign(switchable.size(), UPS_VALUE<unsigned int>());
            for (auto& element : list->value) {
                // 7 marks an element as untouched: the scripted replies do not produce it, so a 7
                // left afterwards proves that the re-read did not write there.
                element.value = 7;
            }
        }
    }

    // Declared before the proxy so that it is destroyed after it: the proxy's request holds a
    // pointer to this link.
    FakeComm fake;
    V2eUps ups;
};

// The keys line up with the tags announced below as item times 1000 plus field: P3.4 is 3004 and
// leads to 167, P9 is 9000 and leads to 75. A result of 0 means that no property belongs to the
// key.
TEST(ChangedValueIds, TheKeyTable)
{
    V2eUps ups(nullptr, ExtraInfo());
    EXPECT_EQ(ups.GetPropValueID(1002), 0u);  // before it is filled
    ups.ConfigChangedValueID();
    // The rows below are only a sample, so the size check is what notices a key added or lost
    // elsewhere in the table.
    EXPECT_EQ(ups.m_configChangedValueID.size(), 65u);
    // Different keys may share a property, as 3004 and 23000 do with 167. Key 1000 gives 0
    // although a bare P1 is still read again, as a later test shows.
    const std::pair<unsigned int, unsigned int> rows[] = {
        {1001, 66},   {1005, 381},  {2004, 45},   {3004, 167},  {23000, 167}, {4006, 227},
        {9000, 75},   {16001, 71},  {17001, 67},  {20001, 332}, {28002, 198}, {39000, 374},
        {57003, 338}, {58000, 339}, {66000, 382}, {5000, 0},    {56000, 0},   {1000, 0},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ups.GetPropValueID(row.first), row.second) << row.first;
    }
}

// Compare semantics: a value is stamped only if the reply differs from the cache. The field number
// is not sent, so P1.2 reads all of P1; 264 becomes 270 and is stamped, while 230 matches and is
// not.
TEST_F(ChangesTest, OnlyTheChangedValueIsStamped)
{
    ups.m_outputVoltageSetting.property.available = true;
    ups.m_outputVoltageSetting.value = 230;
    ups.m_highTransferVoltage.property.available = true;
    ups.m_highTransferVoltage.value = 264;
    fake.On("P1\r").Reply("#230,270,170,20,300\r");
    Announce("P1.2");
    EXPECT_EQ(fake.Written(), Strings{"P1\r"});
    EXPECT_EQ(ups.m_highTransferVoltage.value, 270u);
    EXPECT_EQ(ups.m_outputVoltageSetting.value, 230u);
    EXPECT_EQ(ups.m_lowTransferVoltage.value, 0u);  // unavailable: not compared
    EXPECT_EQ(ups.m_configChangeCount.value, 1u);
    // A stamp is the counter's value at the time of the change, here 1 for property 68. It stays 1
    // after the second announcement although the counter moves on to 2.
    EXPECT_EQ(ups.m_configChangeStamps.value, (Stamps{{68, 1}}));
    // The same values again: the counter rises, nothing is stamped.
    Announce("P1.2");
    EXPECT_EQ(ups.m_configChangeCount.value, 2u);
    EXPECT_EQ(ups.m_configChangeStamps.value, (Stamps{{68, 1}}));
}

// A bare P1 names no single field, so each available property is compared. The threshold goes from
// 20 to 25 and is stamped; the reply's 220 is dropped because the output voltage is unavailable.
TEST_F(ChangesTest, WholeItemKeyComparesOnlyAvailableProperties)
{
    ups.m_batteryThreshold.property.available = true;
    ups.m_batteryThreshold.value = 20;
    ups.m_outputVoltageSetting.value = 230;  // unavailable
    fake.On("P1\r").Reply("#220,270,170,25,300\r");
    Announce("P1");
    EXPECT_EQ(fake.Written(), Strings{"P1\r"});
    EXPECT_EQ(ups.m_batteryThreshold.value, 25u);
    EXPECT_EQ(ups.m_outputVoltageSetting.value, 230u);
    EXPECT_EQ(ups.m_configChangeStamps.value, (Stamps{{70, 1}}));
}

// P1.2 is a known key whose property is unavailable, while P5 and P56 have no entry. The counter
// still rises, by one for the whole record and not by one per tag.
TEST_F(ChangesTest, UnavailableTriggerOrUnknownKeyReadsNothing)
{
    Announce("P1.2P5P56");
    EXPECT_TRUE(fake.Written().empty());
    EXPECT_EQ(ups.m_configChangeCount.value, 1u);
    EXPECT_TRUE(ups.m_configChangeStamps.value.empty());
}

// The flags have ids of their own, 76 and 78 here, but a change in one is stamped under 75, the
// property of the whole item. 0x90 is 0x80 with bit 4 set, so only the alarm control turns true.
TEST_F(ChangesTest, SettingFlagsStampProperty75)
{
    ups.m_alarmControl.property.available = true;  // 76: byte 3 bit 4
    ups.m_coldStart.property.available = true;     // 78: byte 3 bit 6, unchanged
    fake.On("P9\r").Reply("#\x80\x80\x90\x80\r");
    Announce("P9");
    EXPECT_TRUE(ups.m_alarmControl.value);
    EXPECT_FALSE(ups.m_coldStart.value);
    EXPECT_EQ(ups.m_configChangeStamps.value, (Stamps{{75, 1}}));
}

// One bit is raised per round and all eleven flags are checked, so two swapped entries fail as
// surely as a missing one.
TEST_F(ChangesTest, SettingFlagTable)
{
    struct Row {
        BoolValue V2eUps::*entry;
        int byte;
        int bit;
    };
    const Row rows[] = {
        {&V2eUps::m_softDown, 4, 5},     {&V2eUps::m_alarmControl, 3, 4},   {&V2eUps::m_reboot, 1, 1},
        {&V2eUps::m_coldStart, 3, 6},    {&V2eUps::m_autoRestart, 3, 5},    {&V2eUps::m_avoidExhaust, 4, 6},
        {&V2eUps::m_energySave, 4, 0},   {&V2eUps::m_freqFollowup, 4, 4},   {&V2eUps::m_shortedRestart, 4, 3},
        {&V2eUps::m_overloadBypass, 4, 2}, {&V2eUps::m_forcedBypass, 4, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "byte " << row.byte << " bit " << row.bit);
        std::string bytes = "\x80\x80\x80\x80\x80";
        // Bytes count from 1 and bits from 0: byte 4 bit 5 puts 0xA0 at index 3. The top bit stays
        // set, so a flag byte cannot equal the closing carriage return.
        bytes[static_cast<std::size_t>(row.byte - 1)] = static_cast<char>(0x80 | (1 << row.bit));
        FakeComm link;
        link.On("P9\r").Reply("#" + bytes + "\r");
        ups.m_request = std::make_unique<v2e::Request>(&link);
        // Values survive from the round before, so every flag must be cleared again or the
        // previous row's flag could hide a missed update.
        for (const Row& other : rows) {
            (ups.*other.entry).property.available = true;
            (ups.*other.entry).value = false;
        }
        Announce("P9");
        for (const Row& other : rows) {
            EXPECT_EQ((ups.*other.entry).value, other.entry == row.entry) << other.byte << "." << other.bit;
        }
        // The link is local to this round, so the request pointing at it has to go first.
        ups.m_request.reset();
    }
}

TEST_F(ChangesTest, CabinetCountStampsTheCabinetList)
{
    ups.m_extCabinetCount.property.available = true;
    const std::string reply = "#48,4,9,2,0,0,0,0,0\r";
    // The expected count comes from the responser itself: the test pins which number is used, the
    // fourth, and not how the text is parsed.
    v2e::RattingBatteryResponser expected;
    ASSERT_TRUE(expected(reply));
    fake.On("P3\r").Reply(reply);
    Announce("P3.4");
    EXPECT_EQ(ups.m_extCabinetCount.value, static_cast<unsigned int>(expected.numbers[3]));
    EXPECT_EQ(ups.m_configChangeStamps.value, (Stamps{{167, 1}}));
}

// Set semantics, unlike P1: a successful read is stamped even when the value is the same. The
// second 105 changes nothing, yet the stamp moves from 1 to 2.
TEST_F(ChangesTest, SetStampsEveryReRead)
{
    ups.m_overloadThreshold.property.available = true;
    fake.On("P18\r").Reply("#105\r");
    Announce("P18");
    EXPECT_EQ(ups.m_configChangeStamps.value, (Stamps{{74, 1}}));
    Announce("P18");
    EXPECT_EQ(ups.m_overloadThreshold.value, 105u);
    EXPECT_EQ(ups.m_configChangeStamps.value, (Stamps{{74, 2}}));
}

// The announcement is counted before its outcome matters, so the counter reaches 1 although the
// value stays 90 and no stamp is made.
TEST_F(ChangesTest, FailedReReadChangesNothing)
{
    ups.m_overloadThreshold.property.available = true;
    ups.m_overloadThreshold.value = 90;
    Announce("P18");  // no reply
    EXPECT_EQ(ups.m_overloadThreshold.value, 90u);
    EXPECT_TRUE(ups.m_configChangeStamps.value.empty());
    EXPECT_EQ(ups.m_configChangeCount.value, 1u);
}

// The re-read is part of its poll: a read that fails at its deadline ends
// it there, and nothing further is read again.
TEST_F(ChangesTest, AReReadEndsAtItsFirstDeadlineFailure)
{
    ups.m_overloadThreshold.property.available = true;
    ups.m_overloadThreshold.value = 90;
    ups.m_alarmControl.property.available = true;
    fake.On("P18\r").ThenPastDeadline();
    // P9 is scripted and its property available, so its absence from the written commands can only
    // come from the poll having ended.
    fake.On("P9\r").Reply("#\x80\x80\x90\x80\r");
    // The scope must be open before the announcement, since the re-read runs inside that call and
    // takes its deadline from the poll around it.
    const system::OperationScope poll;
    Announce("P18P9");
    EXPECT_TRUE(poll.Ended());
    EXPECT_EQ(fake.Written(), Strings{"P18\r"});
    EXPECT_EQ(ups.m_overloadThreshold.value, 90u);
    EXPECT_TRUE(ups.m_configChangeStamps.value.empty());
}

TEST_F(ChangesTest, TurnOffDelaysAskSwitchableOutletsOnly)
{
    MakeOutlets({true, false, true});
    ups.m_outletTurnOffDelay.property.available = true;
    fake.On("P11:1\r").Reply("#2.5\r");
    fake.On("P11:3\r").Reply("#1,2\r");
    Announce("P11");
    EXPECT_EQ(fake.Written(), (Strings{"P11:1\r", "P11:3\r"}));
    // Replies are in minutes and the cache in seconds: 2.5 gives 150, and 1,2 gives 60 with a
    // companion of 120. A missing second number gives 0xFFFF, as does the outlet that is not
    // switchable, which is overwritten without being asked.
    const unsigned int delays[] = {150, 0xFFFF, 60};
    const unsigned int companions[] = {0xFFFF, 0xFFFF, 120};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& delay = ups.m_outletTurnOffDelay.value[i];
        const auto& companion = ups.m_outletListA.value[i];
        EXPECT_EQ(delay.value, delays[i]) << i;
        EXPECT_EQ(companion.value, companions[i]) << i;
        EXPECT_TRUE(delay.property.available && delay.property.settable);
        EXPECT_TRUE(companion.property.available && !companion.property.settable);
    }
    EXPECT_EQ(ups.m_configChangeStamps.value, (Stamps{{92, 1}}));
}

// Values read before a failure stay in place: with outlet 3 silent, outlet 1 already holds its new
// 40 while the group goes unstamped.
TEST_F(ChangesTest, PerOutletGroups)
{
    struct Case {
        const char* tag;
        OutletUIntListValue V2eUps::*list;
        std::vector<std::pair<std::string, std::string>> replies;
        std::vector<unsigned int> expected;
        Stamps stamps;
    };
    const Case cases[] = {
        // Turn-on delays: no value gives 0 and 0xFFFF; outlet 2 is not asked.
        {"P12", &V2eUps::m_outletTurnOnDelay, {{"P12:1\r", "#0.5\r"}, {"P12:3\r", "#1,2,3\r"}}, {30, 0, 0}, {{93, 1}}},
        {"P13", &V2eUps::m_outletThreshold, {{"P13:1\r", "#40\r"}, {"P13:3\r", "#50\r"}}, {40, 0, 50}, {{94, 1}}},
        {"P39", &V2eUps::m_outletRuntimeThreshold, {{"P39:1\r", "#40\r"}, {"P39:3\r", "#50\r"}}, {40, 0, 50}, {{374, 1}}},
        // A failed query ends the group: outlet 3 keeps its value, no stamp.
        {"P13", &V2eUps::m_outletThreshold, {{"P13:1\r", "#40\r"}}, {40, 0, 7}, {}},
        {"P11", &V2eUps::m_outletTurnOffDelay, {{"P11:1\r", "#1\r"}}, {60, 0xFFFF, 7}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tag << " with " << c.replies.size() << " replies");
        FakeComm link;
        for (const auto& reply : c.replies) {
            link.On(reply.first).Reply(reply.second);
        }
        ups.m_request = std::make_unique<v2e::Request>(&link);
        ups.m_configChangeStamps.value.clear();
        // Stamps copy the counter, so it restarts at 0 to make the expected stamp 1 in each case.
        ups.m_configChangeCount.value = 0;
        MakeOutlets({true, false, true});
        (ups.*c.list).property.available = true;
        Announce(c.tag);
        std::vector<unsigned int> values;
        for (const auto& element : (ups.*c.list).value) {
            values.push_back(element.value);
        }
        EXPECT_EQ(values, c.expected);
        EXPECT_EQ(ups.m_configChangeStamps.value, c.stamps);
        // Two queries in the failing cases as well: outlet 3 is asked and simply gets no answer.
        EXPECT_EQ(link.Written().size(), 2u);
        ups.m_request.reset();
    }
}

// P23 gives the counts and P22 the model names, paired by position. One name for two counts leaves
// the second name empty, and a missing P22 reply or the quirk leaves both empty without losing the
// counts.
TEST_F(ChangesTest, CabinetList)
{
    struct Case {
        std::uint32_t quirks;
        const char* models;  // nullptr: no reply
        std::vector<std::pair<std::string, unsigned int>> expected;
        Strings written;
    };
    const Case cases[] = {
        {0, "#CAB-A\r", {{"CAB-A", 2}, {"", 3}}, {"P23\r", "P22\r"}},
        {0, nullptr, {{"", 2}, {"", 3}}, {"P23\r", "P22\r"}},
        {QUIRK_NO_CABINET_MODELS_QUERY, "#CAB-A\r", {{"", 2}, {"", 3}}, {"P23\r"}},
    };
    for (const Case& c : cases) {
        FakeComm link;
        link.On("P23\r").Reply("#2,3\r");
        if (c.models != nullptr) {
            link.On("P22\r").Reply(c.models);
        }
        ups.m_request = std::make_unique<v2e::Request>(&link);
        ups.m_quirks = c.quirks;
        ups.m_configChangeStamps.value.clear();
        ups.m_extCabinetAmount.property.available = true;
        ups.m_extCabinetAmount.value = {{"OLD", 9}};
        Announce("P23");
        EXPECT_EQ(ups.m_extCabinetAmount.value, c.expected);
        EXPECT_EQ(link.Written(), c.written);
        // Only the presence of the stamp is checked, because the counter is not reset between
        // cases and the stamp's value grows with it.
        EXPECT_EQ(ups.m_configChangeStamps.value.count(167), 1u);
        ups.m_request.reset();
    }
}

// The third number is an upper limit that is expanded into a list: 4 gives 0 to 4. A limit outside
// 0 to 255 keeps the old list and leaves 338 unstamped, while the other two quantities are still
// compared.
TEST_F(ChangesTest, PackQuantities)
{
    struct Case {
        const char* reply;
        std::vector<int> allowed;
        Stamps stamps;
    };
    const std::vector<int> before = {0, 1, 2};
    const Case cases[] = {
        {"#m,3,4\r", {0, 1, 2, 3, 4}, {{336, 1}, {337, 1}, {338, 1}}},
        {"#a,3,2\r", before, {{337, 1}}},          // already 0..2; 336 unchanged (0)
        {"#m,3,256\r", before, {{336, 1}, {337, 1}}},  // beyond 255: not rebuilt
        {"#m,3,-1\r", before, {{336, 1}, {337, 1}}},
        {"#m,3,255\r", {}, {{336, 1}, {337, 1}, {338, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        FakeComm link;
        link.On("P57\r").Reply(c.reply);
        ups.m_request = std::make_unique<v2e::Request>(&link);
        ups.m_configChangeStamps.value.clear();
        ups.m_configChangeCount.value = 0;
        for (IntValue* entry : {&ups.m_batteryPackQuantity1, &ups.m_batteryPackQuantity2}) {
            entry->property.available = true;
            entry->value = 0;
        }
        ups.m_batteryPackQuantity3.property.available = true;
        ups.m_batteryPackQuantity3.value = before;
        Announce("P57");
        // An empty expectation stands for the full list from 0 to 255, which is checked by its 256
        // entries and its last value.
        if (c.allowed.empty()) {
            ASSERT_EQ(ups.m_batteryPackQuantity3.value.size(), 256u);
            EXPECT_EQ(ups.m_batteryPackQuantity3.value.back(), 255);
        } else {
            EXPECT_EQ(ups.m_batteryPackQuantity3.value, c.allowed);
        }
        EXPECT_EQ(ups.m_batteryPackQuantity2.value, 3);
        EXPECT_EQ(ups.m_configChangeStamps.value, c.stamps);
        ups.m_request.reset();
    }
}

// Unlike the other groups this one needs no available property to start; the read itself makes the
// update time and the module count available. The update time is the second number of the P58:T
// reply.
TEST_F(ChangesTest, BatteryModulesRunWithoutAnAvailableProperty)
{
    fake.On("P58:0\r").Reply("#NE\r");
    fake.On("P58:1\r").Reply("#NE\r");
    fake.On("P58:T\r").Reply("#12,34\r");
    Announce("P58");
    EXPECT_EQ(fake.Written(), (Strings{"P58:0\r", "P58:1\r", "P58:T\r"}));
    EXPECT_TRUE(ups.m_batteryModuleUpdateTime.property.available);
    EXPECT_EQ(ups.m_batteryModuleUpdateTime.value, 34);
    EXPECT_TRUE(ups.m_extModuleCount.property.available);
    EXPECT_EQ(ups.m_configChangeStamps.value, (Stamps{{339, 1}}));
    // A failed update-time query: 373 unavailable, value kept, still stamped.
    fake.ClearRecords();
    // This link answers the two module queries but not P58:T, which isolates the failure to the
    // update time.
    FakeComm silent;
    silent.On("P58:0\r").Reply("#NE\r");
    silent.On("P58:1\r").Reply("#NE\r");
    ups.m_request = std::make_unique<v2e::Request>(&silent);
    Announce("P58");
    EXPECT_FALSE(ups.m_batteryModuleUpdateTime.property.available);
    EXPECT_EQ(ups.m_batteryModuleUpdateTime.value, 34);
    EXPECT_EQ(ups.m_configChangeStamps.value, (Stamps{{339, 2}}));
    ups.m_request.reset();
}

// The tags are announced in reverse to show that the table decides the order of the reads: they
// follow the stamped ids 38, 74, 205 and 382.
TEST_F(ChangesTest, SeveralGroupsInTableOrder)
{
    ups.m_ratedVa.property.available = true;
    ups.m_overloadThreshold.property.available = true;
    ups.m_upsEventCodes.property.available = true;
    ups.m_dryRelayFunction.property.available = true;
    fake.On("P2\r").Reply("#1500,1000,230,45.0,65.0,6.5,55.0,50.0\r");
    fake.On("P18\r").Reply("#105\r");
    fake.On("P32\r").Reply("#3\r");
    fake.On("P66\r").Reply("#C01.1;C02.2\r");
    Announce("P66P32P18P2.1");
    EXPECT_EQ(fake.Written(), (Strings{"P2\r", "P18\r", "P32\r", "P66\r"}));
    EXPECT_EQ(ups.m_ratedVa.value, 1500u);
    // The reply carries just the function, 3; the list keeps a relay item, "0", in front of it.
    EXPECT_EQ(ups.m_dryRelayFunction.value, (Strings{"0", "3"}));
    EXPECT_EQ(ups.m_upsEventCodes.value, (Strings{"C01.1", "C02.2"}));
    EXPECT_EQ(ups.m_configChangeStamps.value, (Stamps{{38, 1}, {74, 1}, {205, 1}, {382, 1}}));
}

// Announcing one field updates the other available texts of the reply too: P4.1 also brings the
// firmware version. Both get the same stamp because they belong to one announcement.
TEST_F(ChangesTest, IdentitySetsAvailableTexts)
{
    ups.m_modelName.property.available = true;
    ups.m_firmwareVersion.property.available = true;
    ups.m_serialNumber.value = "kept";  // unavailable
    fake.On("P4\r").Reply("#NEW1500,1.234,SN9,MAKER\r");
    Announce("P4.1");
    EXPECT_EQ(ups.m_modelName.value, "NEW1500");
    EXPECT_EQ(ups.m_firmwareVersion.value, "1.234");
    EXPECT_EQ(ups.m_serialNumber.value, "kept");
    EXPECT_EQ(ups.m_configChangeStamps.value, (Stamps{{52, 1}, {53, 1}}));
}

}  // namespace
}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
