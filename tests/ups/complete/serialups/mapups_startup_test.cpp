// The Map UPS proxy's probe and start-up reading against the MA simulator
// over the in-process link.
#include <cstdint>
#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fakecomm.h"
#include "support/scopedcommfactory.h"
#include "ups/complete/serialups/mapups_rig.h"
#include "ups/complete/proxy.h"

namespace veltranova {
namespace test {
namespace {

using ups::complete::EXTRA_MODEL;
using ups::complete::EXTRA_SEND_INTERVAL;
using ups::complete::serialups::MapUps;
using Strings = std::vector<std::string>;
using Values = std::vector<std::int32_t>;

// ---- probe ----

TEST(MapUpsProbe, SwitchesPushModeOffAndReadsTheModel)
{
    MapRig rig;
    ASSERT_TRUE(rig.Probe());
    EXPECT_EQ(rig.info.model, "MA 1500");
    // Equality rather than a bit test: a probe that reported one more extra than the model and the
    // send interval would fail here too.
    EXPECT_EQ(rig.info.mask, EXTRA_MODEL | EXTRA_SEND_INTERVAL);
    EXPECT_EQ(rig.info.sendInterval, 0);
    // A value goes to the item selected last, so (104) has to come before <0> for the zero to
    // reach the push switch. Only then is the model asked.
    EXPECT_EQ(rig.sim.CommandTexts(), (Strings{"(104)", "<0>", "(031)"}));
    const Strings calls = rig.link.CallTexts();
    // Stops the test before the two indexed reads below if fewer than two calls were recorded.
    ASSERT_GE(calls.size(), 2u);
    // The pins are set before the baud rate, and both come before the first command.
    EXPECT_EQ(calls[0], "SetPinState(0x04c,off)");
    EXPECT_EQ(calls[1], "SetBaudrate(2400)");
    // The drain reads without waiting and puts the expiry back.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "ExpireOfReading(0)"), calls.end());
    // A probe that left the expiry at 0 behind it would make later reads on this link give up
    // without waiting for the answer.
    EXPECT_EQ(rig.link.ExpireOfReading(), 500);
}

// The probe repeats the push switch and the model query together on each try, while (104) is sent
// just once. With answerFrom 3 the last try succeeds; with 4 the answer would come one try too
// late, so both cases log the same seven commands and differ only in the result.
TEST(MapUpsProbe, TriesThreeTimes)
{
    struct Case {
        const char* what;
        int answerFrom;  // the try of (031) that is answered first
        bool recognised;
        Strings commands;
    };
    const std::vector<Case> cases = {
        {"third try", 3, true, {"(104)", "<0>", "(031)", "<0>", "(031)", "<0>", "(031)"}},
        {"never", 4, false, {"(104)", "<0>", "(031)", "<0>", "(031)", "<0>", "(031)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MaProfile profile = MaStandardProfile();
        // The key is the command's full text, so the fault holds back the answers to the model
        // query and leaves the other commands alone.
        profile.faults.answerFromTry["(031)"] = c.answerFrom;
        MapRig rig(profile);
        EXPECT_EQ(rig.Probe(), c.recognised);
        EXPECT_EQ(rig.sim.CommandTexts(), c.commands);
        // The model bit has to follow the result: a failed probe must not leave info claiming a
        // model it never read.
        EXPECT_EQ((rig.info.mask & EXTRA_MODEL) != 0, c.recognised);
    }
}

// Unlike an unanswered query, which is tried three times, a missing link or a failed write or pin
// change ends the probe with no second try. Each block has its own scope so that its comm factory
// is gone before the next one is installed.
TEST(MapUpsProbe, EndsAtOnceWithoutALinkOrWithABrokenOne)
{
    {
        SCOPED_TRACE("no link");
        const ScopedCommFactory none = ScopedCommFactory::NoLink();
        StubDevice device;
        ups::complete::ExtraInfo info;
        EXPECT_FALSE(MapUps::Probe(&device, info));
        // A null device gives false as well and must not be dereferenced on the way.
        EXPECT_FALSE(MapUps::Probe(nullptr, info));
    }
    {
        SCOPED_TRACE("the drain's write fails");
        FakeComm fake;
        // The drain shows itself on the link as a write of no bytes, so failing the empty write
        // breaks the probe before its first real command.
        fake.OnEmptyWrite().WriteAnswers(-1);
        const ScopedCommFactory forward(fake);
        StubDevice device;
        ups::complete::ExtraInfo info;
        EXPECT_FALSE(MapUps::Probe(&device, info));
        // The fake records the write even though it failed. The single empty entry shows that not
        // even (104) was tried afterwards.
        EXPECT_EQ(fake.Written(), (Strings{""}));
    }
    {
        SCOPED_TRACE("the pins cannot be set");
        FakeComm fake;
        // Setting the pins is the first thing done on the link, so a failure there leaves the list
        // of writes empty, without even the drain's empty write.
        fake.FailPins(true);
        const ScopedCommFactory forward(fake);
        StubDevice device;
        ups::complete::ExtraInfo info;
        EXPECT_FALSE(MapUps::Probe(&device, info));
        EXPECT_TRUE(fake.Written().empty());
    }
    {
        SCOPED_TRACE("a switch whose write fails");
        MapRig rig(MaStandardProfile(), {"<0>"});
        EXPECT_FALSE(rig.Probe());
        // The failing link returns -1 without forwarding, so the simulator never sees <0>. The log
        // ending at (104) also shows that the probe neither tried again nor went on to the model.
        EXPECT_EQ(rig.sim.CommandTexts(), (Strings{"(104)"}));
    }
}

// ---- start-up reading ----

TEST(MapUpsStartup, ReadsTheItemsInOrderAndEndsWithTheMakersWord)
{
    MapRig rig(QuietPushProfile());
    ASSERT_TRUE(rig.Probe());
    // Drops the probe's three commands, so that the log compared below begins with the start-up
    // reading.
    rig.sim.ClearLog();
    ASSERT_TRUE(rig.Start());
    // The order is part of the check. The list holds 48 queries and one value, the same 49
    // exchanges that the cost test counts; an item added to the reading changes both places.
    const Strings startup = {
        "(031)", "(032)", "(001)", "(003)", "(006)", "(008)", "(009)", "(012)", "(002)", "(004)", "(010)",
        "(011)", "(005)", "(021)", "(022)", "(023)", "(024)", "(111)", "(114)", "(113)", "(063)", "(061)",
        "(064)", "(065)", "(062)", "(066)", "(067)", "(071)", "(045)", "(046)", "(041)", "(042)", "(044)",
        "(043)", "(051)", "(052)", "(056)", "(057)", "(077)", "(053)", "(054)", "(072)", "(073)", "(081)",
        "(075)", "(076)", "(074)", "(035)", "<0>"};
    Strings log = rig.sim.CommandTexts();
    ASSERT_GE(log.size(), startup.size());
    // The proxy thread is already running and may have logged its first poll, so only the
    // start-up's share of the log is compared.
    log.resize(startup.size());
    EXPECT_EQ(log, startup);
    EXPECT_EQ(rig.sim.CountOf("<*****>"), 0u);  // the maker's word came at once

    const MapUps& ups = *rig.ups;
    EXPECT_EQ(ups.m_testPeriod.value, 10080u);
    EXPECT_EQ(ups.m_outletTurnOffDelay.value.at(1).value, 3932100u);
    EXPECT_EQ(ups.m_outputVoltageSetting.value, 120000u);
    EXPECT_TRUE(ups.m_highTransferVoltage.property.settable);
    const auto answers = AskAll(*rig.ups, {{0, {}}, {52, {}}, {55, {}}, {41, {}}, {47, {}}, {57, {}}, {59, {}},
                                           {91, {}}, {92, {}}, {90, {}}, {19, {}}, {173, {}}, {167, {}}});
    // The cache holds item 1 at 100 times the number the UPS sends: 1200 on the wire becomes
    // 120000 here.
    EXPECT_EQ(answers[0].values, Values{120000});
    EXPECT_EQ(answers[1].strings, Strings{"MA 1500"});
    EXPECT_EQ(answers[2].strings, Strings{"VELTRANOVA"});
    EXPECT_EQ(answers[3].values, Values{12500});
    EXPECT_EQ(answers[4].values, Values{2});
    // Ranges are expanded in steps of one with both ends included, so 130 to 150 gives 150 - 130 +
    // 1 = 21 entries. Only the size and the first entry are checked.
    EXPECT_EQ(answers[5].values.size(), 21u);
    EXPECT_EQ(answers[5].values.front(), 130);
    EXPECT_EQ(answers[6].values, (Values{0, 10, 20, 30, 40, 50, 60, 70, 80}));
    EXPECT_EQ(answers[7].values, (Values{0, 1}));
    EXPECT_EQ(answers[8].values, (Values{0, 3932100}));
    EXPECT_EQ(answers[9].values, (Values{0, 1}));
    EXPECT_EQ(answers[10].values, Values{1});
    EXPECT_EQ(answers[11].values, Values{1});
    EXPECT_EQ(answers[12].values, Values{0});
}

// The code is a fallback: (035) is asked first, the code is written only if the word is missing,
// and (035) is then asked once more. That second answer decides whether the start succeeds.
TEST(MapUpsStartup, WritesTheAccessCodeOnlyWhenTheMakersWordDoesNotShow)
{
    struct Case {
        const char* what;
        bool unlockWithCode;
        bool started;
        Strings tail;  // the log from the first (035) on
    };
    const std::vector<Case> cases = {
        {"shows after the code", true, true, {"(035)", "<*****>", "(035)", "<0>"}},
        {"never shows", false, false, {"(035)", "<*****>", "(035)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MaProfile profile = QuietPushProfile();
        profile.makerLocked = true;
        profile.unlockWithCode = c.unlockWithCode;
        MapRig rig(profile);
        EXPECT_EQ(rig.Start(), c.started);
        // Ends and destroys the proxy before the log is read, so that anything sent at destruction
        // is in it. The failed case depends on this, because its tail must match to the last
        // command.
        rig.Stop();
        const Strings log = rig.sim.CommandTexts();
        const auto first = std::find(log.begin(), log.end(), "(035)");
        ASSERT_NE(first, log.end());
        const Strings tail(first, log.end());
        if (c.started) {
            // A started proxy goes on to switch push mode and poll, so its log may be longer than
            // the expected tail and only the beginning is compared.
            ASSERT_GE(tail.size(), c.tail.size());
            EXPECT_EQ(Strings(tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(c.tail.size())), c.tail);
        } else {
            // A failed reading leaves the UPS alone, also at destruction.
            EXPECT_EQ(tail, c.tail);
        }
        // One write in both cases: a word that stays hidden after the code does not bring a second
        // attempt.
        EXPECT_EQ(rig.sim.CountOf("<*****>"), 1u);
    }
}

// One row of the edge-case table. An empty change keeps the standard profile, failingWrites names
// the commands whose write returns -1, and an empty check leaves the start result and the stopped
// state as the only expectations.
struct StartupCase {
    const char* what;
    std::function<void(MaProfile&)> change;
    std::set<std::string> failingWrites;
    bool started;
    std::function<void(const MapUps&, const MaSim&)> check;
};

TEST(MapUpsStartup, EdgeCases)
{
    const auto set = [](unsigned int item, const std::string& value) {
        // Captures by value because the returned function runs later, when the arguments of this
        // call are gone.
        return [item, value](MaProfile& profile) {
            // A number that no entry has changes nothing and raises no error; such a case would
            // quietly run on the standard profile.
            for (MaItem& entry : profile.items) {
                if (entry.number == item) {
                    entry.value = value;
                }
            }
        };
    };
    // Two kinds of trouble are kept apart here. A refused item (code 10) is passed over unless it
    // is the model, while a failed write ends the start-up except at 63, 61 and 64. Item 65 is not
    // among these exceptions although it belongs to the same range as 64.
    const std::vector<StartupCase> cases = {
        {"a broken write at 63 is passed over", nullptr, {"(063)"}, true,
         [](const MapUps& ups, const MaSim&) { EXPECT_FALSE(ups.m_outputVoltageSetting.property.available); }},
        {"a broken write at 61 is passed over", nullptr, {"(061)"}, true,
         [](const MapUps& ups, const MaSim& sim) {
             EXPECT_FALSE(ups.m_highTransferVoltage.property.available);
             // Without the voltage itself its range is of no use, so the query for the upper end
             // is not sent.
             EXPECT_EQ(sim.CountOf("(064)"), 0u);
         }},
        {"a broken write at 64 is passed over", nullptr, {"(064)"}, true,
         [](const MapUps& ups, const MaSim& sim) {
             EXPECT_FALSE(ups.m_highTransferRange.property.available);
             // Item 61 was read, but a setting without a known range is not offered as settable.
             EXPECT_FALSE(ups.m_highTransferVoltage.property.settable);
             EXPECT_EQ(sim.CountOf("(065)"), 0u);
         }},
        {"a broken write at 65 stops", nullptr, {"(065)"}, false, nullptr},
        {"a broken write at 1 stops", nullptr, {"(001)"}, false, nullptr},
        {"a broken write at 21 stops", nullptr, {"(021)"}, false, nullptr},
        {"a broken write at 74 stops", nullptr, {"(074)"}, false, nullptr},
        {"the model refused", [](MaProfile& p) { p.faults.codes["(031)"] = 10; }, {}, false,
         [](const MapUps& ups, const MaSim& sim) {
             EXPECT_FALSE(ups.m_modelName.property.available);
             EXPECT_EQ(sim.CountOf("(001)"), 0u);
         }},
        {"the model answered with a success code", [](MaProfile& p) { p.faults.codes["(031)"] = 2; }, {}, false,
         [](const MapUps& ups, const MaSim& sim) {
             EXPECT_FALSE(ups.m_modelName.property.available);
             // A bare code in place of the text is no model name, even if the code means success,
             // and the reading ends before the next item.
             EXPECT_EQ(sim.CountOf("(032)"), 0u);
         }},
        {"a silent UPS", [](MaProfile& p) { p.faults.silent = true; }, {}, false,
         [](const MapUps& ups, const MaSim& sim) { EXPECT_EQ(sim.CountOf("(001)"), 0u); }},
        {"a refused status item is passed over", [](MaProfile& p) { p.faults.codes["(012)"] = 10; }, {}, true,
         [](const MapUps& ups, const MaSim&) { EXPECT_FALSE(ups.m_temperature.property.available); }},
        {"transfer range 145 to 150",
         [set](MaProfile& p) { set(61, "140")(p), set(64, "150")(p), set(65, "145")(p); }, {}, true,
         [](const MapUps& ups, const MaSim&) {
             EXPECT_EQ(ups.m_highTransferVoltage.value, 140u);
             // Settable depends on the range being known, not on the present value lying inside
             // it: 140 is below the lowest entry, 145.
             EXPECT_TRUE(ups.m_highTransferVoltage.property.settable);
             EXPECT_EQ(ups.m_highTransferRange.value, (std::vector<int>{145, 146, 147, 148, 149, 150}));
         }},
        {"a range of the whole int holds 1000 entries",
         [set](MaProfile& p) { set(64, "2147483647")(p), set(65, "0")(p); }, {}, true,
         [](const MapUps& ups, const MaSim&) {
             // The list is cut at 1000 entries, counted from the lower end: 0 to 999. Without the
             // limit this answer would ask for more than two thousand million entries.
             EXPECT_EQ(ups.m_highTransferRange.value.size(), 1000u);
             EXPECT_EQ(ups.m_highTransferRange.value.back(), 999);
         }},
        {"a reversed range is empty", [set](MaProfile& p) { set(66, "80")(p), set(67, "100")(p); }, {}, true,
         [](const MapUps& ups, const MaSim&) {
             // Item 66 is the upper end and 67 the lower, so 80 and 100 leave nothing between
             // them. The property stays available because both answers came; callers must cope
             // with an empty list.
             EXPECT_TRUE(ups.m_lowTransferRange.property.available);
             EXPECT_TRUE(ups.m_lowTransferRange.value.empty());
         }},
        {"batteries per string refused", [](MaProfile& p) { p.faults.codes["(054)"] = 10; }, {}, true,
         [](const MapUps& ups, const MaSim&) { EXPECT_EQ(ups.m_batteryCount.value, 2u); }},
        {"no switchable bank", set(114, "XXXXXXXX"), {}, true,
         [](const MapUps& ups, const MaSim& sim) {
             EXPECT_FALSE(ups.m_outletSwitchable.property.available);
             EXPECT_TRUE(ups.m_outletTurnOffDelay.value.empty());
             // The three delay items are asked only for a switchable bank, so none of them may
             // appear in the log.
             EXPECT_EQ(sim.CountOf("(075)") + sim.CountOf("(076)") + sim.CountOf("(074)"), 0u);
         }},
        {"outlet word 0110XXXX", set(24, "0110XXXX"), {}, true,
         [](const MapUps& ups, const MaSim&) {
             EXPECT_EQ(ups.m_outletState.value, (std::vector<bool>{false, true}));
             EXPECT_EQ(ups.m_outletScheduleTurnOff.value, (std::vector<bool>{false, true}));
             EXPECT_EQ(ups.m_outletScheduleTurnOn.value, (std::vector<bool>{false, true}));
             EXPECT_EQ(ups.m_outletAutomaticTurnOn.value, (std::vector<bool>{false, false}));
             // A 0 is an answer and makes the property available with the value false; an X is
             // what takes a property away.
             EXPECT_TRUE(ups.m_outletAutomaticTurnOn.property.available);
         }},
        {"battery word X1000000", set(22, "X1000000"), {}, true,
         [](const MapUps& ups, const MaSim&) {
             // The X in the first place does not spoil the rest of the word: both properties here
             // are still available.
             EXPECT_TRUE(ups.m_fullyCharged.property.available);
             EXPECT_TRUE(ups.m_fullyCharged.value);
             EXPECT_TRUE(ups.m_batteryLow.property.available);
             EXPECT_FALSE(ups.m_batteryLow.value);
         }},
        {"AVR word 01100000", set(23, "01100000"), {}, true,
         [](const MapUps& ups, const MaSim&) { EXPECT_EQ(ups.m_avrLevel.value, 3u); }},
        {"AVR word XXX00000", set(23, "XXX00000"), {}, true,
         [](const MapUps& ups, const MaSim&) {
             EXPECT_FALSE(ups.m_avrLevel.property.available);
             // The X digits cost only the AVR level; the flags in the rest of the same word are
             // still taken.
             EXPECT_TRUE(ups.m_outputOff.property.available);
         }},
        {"flag settings 1XX1XXXX", set(113, "1XX1XXXX"), {}, true,
         [](const MapUps& ups, const MaSim&) {
             EXPECT_TRUE(ups.m_alarmControl.property.available);
             EXPECT_TRUE(ups.m_alarmControl.value);
             // Each flag of the word stands alone: an X here leaves its neighbours available and
             // settable.
             EXPECT_FALSE(ups.m_coldStart.property.available);
             EXPECT_TRUE(ups.m_autoRestart.value);
             EXPECT_TRUE(ups.m_autoRestart.property.settable);
         }},
        {"test period code 4", set(81, "4"), {}, true,
         [](const MapUps& ups, const MaSim&) { EXPECT_EQ(ups.m_testPeriod.value, 40320u); }},
    };
    for (const StartupCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh profile for each row, so that one row's changes cannot reach the next.
        MaProfile profile = QuietPushProfile();
        if (c.change) {
            c.change(profile);
        }
        MapRig rig(profile, c.failingWrites);
        EXPECT_EQ(rig.Start(), c.started);
        rig.ups->Stop();  // the cache is read once the proxy thread has ended
        if (!c.started) {
            EXPECT_EQ(rig.ups->State(), ups::complete::PROXY_STOPPED);
            // The flag keeps the proxy from sending the push switch when it is destroyed, so a UPS
            // whose start-up failed gets no further commands.
            EXPECT_TRUE(rig.ups->m_upsSilent);
        }
        if (c.check) {
            c.check(*rig.ups, rig.sim);
        }
    }
}

}  // namespace
}  // namespace test
}  // namespace veltranova
