// The Map UPS proxy's push-mode cycle, its request exchange with the access
// code, its end, against the MA simulator over the in-process link.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/fakecomm.h"
#include "ups/complete/proxy.h"
#include "ups/complete/serialups/mapups_rig.h"
#include "ups/protocol/map_protocol_items.h"

namespace veltranova {
namespace test {
namespace {

using Strings = std::vector<std::string>;
using Values = std::vector<std::int32_t>;

class MapUpsPolling : public ::testing::Test {
protected:
    void SetUp() override
    {
        MaProfile profile = QuietPushProfile();
        rig = std::make_unique<MapRig>(profile);
        ASSERT_TRUE(rig->Start());
        // The first poll switches push mode on; its drain reads the first batch.
        ASSERT_TRUE(rig->sim.WaitForCommand("<1>", std::chrono::seconds(10)));
        // The start-up reading ends with its only value, <0> to item 35.
        const Strings log = rig->sim.CommandTexts();
        startup = static_cast<std::size_t>(std::find(log.begin(), log.end(), "<0>") - log.begin()) + 1;
    }

    std::unique_ptr<MapRig> rig;
    std::size_t startup = 0;
};

TEST_F(MapUpsPolling, SwitchesPushModeOnOnceAndAsksTheModeWhenNothingCame)
{
    EXPECT_EQ(rig->CommandsSince(startup), (Strings{"(104)", "<1>"}));
    rig->sim.SetItem(1, "1250");
    rig->sim.SetItem(6, "40");
    rig->sim.SetItem(10, "2900");
    ASSERT_TRUE(rig->WaitForModeQueries(3));  // two more polls after the switch's selection
    EXPECT_EQ(rig->CommandsSince(startup), (Strings{"(104)", "<1>", "(104)", "(104)"}));
    const auto answers = AskAll(*rig->ups, {{0, {}}, {2, {}}, {8, {}}});
    EXPECT_EQ(answers[0].values, Values{125000});
    EXPECT_EQ(answers[1].values, Values{40000});
    EXPECT_EQ(answers[2].values, Values{2900});
    // Every drain reads with a read expiry of 0 and puts it back.
    const Strings calls = rig->link.CallTexts();
    EXPECT_GE(std::count(calls.begin(), calls.end(), "ExpireOfReading(0)"), 3);
    EXPECT_EQ(rig->link.ExpireOfReading(), 500);
}

TEST_F(MapUpsPolling, ARequestLeavesPushModeAndTheNextPollSwitchesItOnAgain)
{
    const std::size_t before = rig->LogSize();
    const kelo::driver::Statement high = rig->Ask(100, {138});
    EXPECT_EQ(high.status, kelo::driver::DRV_ERR_SUCCESS);
    EXPECT_EQ(rig->CommandsSince(before), (Strings{"<0>", "(061)", "<138>"}));
    EXPECT_EQ(rig->Ask(68).values, Values{138});
    ASSERT_TRUE(rig->sim.WaitForCommand("<1>", std::chrono::seconds(10), 2));
    const Strings after = rig->CommandsSince(before);
    EXPECT_EQ(Strings(after.begin() + 3, after.begin() + 5), (Strings{"(104)", "<1>"}));
}

TEST_F(MapUpsPolling, AcquiresAuthorityWithTheAccessCodeAndRetriesOnce)
{
    MaItem guarded;
    guarded.number = 61;
    guarded.value = "138";
    guarded.needsAuthority = true;
    rig->sim.SetItem(guarded);
    std::size_t before = rig->LogSize();
    EXPECT_EQ(rig->Ask(100, {140}).status, kelo::driver::DRV_ERR_SUCCESS);
    EXPECT_EQ(rig->CommandsSince(before), (Strings{"<0>", "(061)", "<140>", "(103)", "<*****>", "(061)", "<140>"}));
    EXPECT_TRUE(rig->sim.Authority());

    // A UPS that refuses again: its second code decides.
    MaFaults refusing;
    refusing.codes["<141>"] = 16;
    rig->sim.SetFaults(refusing);
    before = rig->LogSize();
    EXPECT_EQ(rig->Ask(100, {141}).status, kelo::driver::DRV_ERR_DEVICE_FAILURE);
    const Strings tail = rig->CommandsSince(before);
    EXPECT_EQ(std::count(tail.begin(), tail.end(), "<141>"), 2);
    EXPECT_EQ(std::count(tail.begin(), tail.end(), "<*****>"), 1);
    EXPECT_EQ(rig->Ask(68).values, Values{140});
}

// The retry after the access code goes out with the codes of the first
// refusal: when its link fails, the refusal (16) stays the answer.
TEST(MapUpsRequest, ALinkFailureOnTheRetryKeepsTheRefusal)
{
    namespace ma = ups::protocol::ma;
    StubDevice device;
    ups::complete::serialups::MapUps ups(&device, ups::complete::ExtraInfo{});
    auto owned = std::make_unique<FakeComm>();
    FakeComm& fake = *owned;
    fake.On("(031)").Times(1).Reply("[16]");
    fake.On("(103)").Reply("{0}");
    fake.On([](const std::string& text) { return text.size() == 7 && text.front() == '<'; }).Reply("[0]");
    fake.On("(031)").WriteAnswers(-1);
    ups.m_comm = std::move(owned);
    ups.m_request = std::make_unique<ma::Request>(ups.m_comm.get());
    ma::QueryRequester query(31);
    ma::StringResponser model;
    EXPECT_EQ(ups.InvokeDeviceRequest(query, model), ma::MAP_ERR_HAVE_NOT_AUTHORITY);
    const Strings written = fake.Written();
    ASSERT_EQ(written.size(), 4u);  // the access code itself is not shown
    EXPECT_EQ(written[0], "(031)");
    EXPECT_EQ(written[1], "(103)");
    EXPECT_EQ(written[3], "(031)");
    ups.m_upsSilent = true;  // nothing more for the scripted link
}

TEST_F(MapUpsPolling, AReportedModeOfZeroStopsTheProxy)
{
    rig->sim.LeavePushMode();  // a restart of the UPS
    EXPECT_TRUE(WaitForState(*rig->ups, ups::complete::PROXY_STOPPED, std::chrono::seconds(10)));
    EXPECT_FALSE(rig->ups->m_upsSilent);
}

TEST_F(MapUpsPolling, AModeQueryThatFailsTwiceLeavesTheUpsAlone)
{
    MaFaults faults;
    faults.silenced.insert("(104)");
    rig->sim.SetFaults(faults);
    const std::size_t before = rig->LogSize();
    EXPECT_TRUE(WaitForState(*rig->ups, ups::complete::PROXY_STOPPED, std::chrono::seconds(10)));
    EXPECT_TRUE(rig->ups->m_upsSilent);
    rig->Stop();
    // Two queries, then nothing: the destructor does not switch push mode.
    EXPECT_EQ(rig->CommandsSince(before), (Strings{"(104)", "(104)"}));
}

TEST_F(MapUpsPolling, ALostPortStopsTheProxyByTheNextPoll)
{
    rig->sim.Close();
    EXPECT_TRUE(WaitForState(*rig->ups, ups::complete::PROXY_STOPPED, std::chrono::milliseconds(4000)));
    const auto lost = std::chrono::steady_clock::now();
    rig->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - lost, std::chrono::seconds(2));
}

TEST_F(MapUpsPolling, OnlyTheOwnDeviceIsRemoved)
{
    StubDevice other("other0");
    rig->ups->OnNotifyDeviceRemoved(&other);
    rig->ups->OnNotifyDeviceRemoved(nullptr);
    EXPECT_EQ(rig->ups->State(), ups::complete::PROXY_RUNNING);
    rig->ups->OnNotifyDeviceRemoved(&rig->device);
    EXPECT_EQ(rig->ups->State(), ups::complete::PROXY_STOPPED);
}

TEST_F(MapUpsPolling, DestroyingAPollingProxySwitchesPushModeOff)
{
    ASSERT_TRUE(rig->sim.PushMode());
    rig->Stop();
    EXPECT_FALSE(rig->sim.PushMode());
    EXPECT_EQ(rig->sim.CommandTexts().back(), "<0>");
}

TEST_F(MapUpsPolling, StatementsStayAnsweredDuringARecordFlood)
{
    MaFaults flood;
    flood.flood = true;
    rig->sim.SetFaults(flood);
    rig->sim.SetItem(1, "1300");
    const std::size_t before = rig->LogSize();
    const kelo::driver::Statement answer = rig->Ask(0);
    EXPECT_EQ(answer.status, kelo::driver::DRV_ERR_SUCCESS);
    // A flood fills every drain: no query, no switch.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_TRUE(rig->CommandsSince(before).empty());
    EXPECT_EQ(rig->Ask(0).values, Values{130000});
}

// The records of one read are one stream; text of two reads, with a write
// between them that discarded what was arriving, never joins into a value.
TEST(MapUpsPushStream, ACutStreamNeverYieldsAValueTheUpsDidNotSend)
{
    // One chunk per push interval: the first poll's drain reads "(001){12",
    // the next poll's drain "37}(002){650}", the tail of another record.
    MaProfile profile = MaStandardProfile();
    profile.pushItems.clear();
    profile.pushIntervalMs = 1000;
    MapRig rig(profile);
    rig.sim.QueuePushed({"(001){12", "37}(002){650}"});
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.WaitForModeQueries(3));
    rig.ups->Stop();
    EXPECT_EQ(rig.ups->m_inputVoltage.value, 120000u);  // as the start-up read it
    EXPECT_EQ(rig.ups->m_inputFrequency.value, 65000u);
}

TEST(MapUpsPushStream, SplitOrGarbledRecordsNeverYieldAValueTheUpsDidNotSend)
{
    struct Case {
        const char* what;
        bool split;
        bool garble;
    };
    for (const Case& c : {Case{"split", true, false}, Case{"garbled", false, true}}) {
        SCOPED_TRACE(c.what);
        MaProfile profile = MaStandardProfile();
        profile.pushIntervalMs = 700;
        profile.faults.splitRecords = c.split;
        profile.faults.garbleRecords = c.garble;
        MapRig rig(profile);
        ASSERT_TRUE(rig.Start());
        rig.sim.SetItem(1, "1234");
        rig.sim.SetItem(6, "45");
        ASSERT_TRUE(rig.WaitForModeQueries(3));
        rig.ups->Stop();
        const auto pushed = rig.sim.PushedValues();
        const auto sent = [&pushed](unsigned int item, unsigned int cached, unsigned int scale) {
            if (cached == 0) {
                return true;
            }
            const auto found = pushed.find(item);
            if (found != pushed.end()) {
                for (const std::string& value : found->second) {
                    if (std::to_string(cached / scale) == value) {
                        return true;
                    }
                }
            }
            return false;
        };
        const unsigned int input = rig.ups->m_inputVoltage.value;
        const unsigned int load = rig.ups->m_outputLoad.value;
        EXPECT_TRUE(input == 120000u || sent(1, input, 100)) << input;
        EXPECT_TRUE(load == 30000u || sent(6, load, 1000)) << load;
        if (c.garble) {
            EXPECT_EQ(input, 120000u);  // nothing garbled reaches the cache
            EXPECT_EQ(load, 30000u);
        }
    }
}

}  // namespace
}  // namespace test
}  // namespace veltranova
