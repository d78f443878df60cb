// The setting statements of the v2e proxy: the command text on the wire,
// the status, and the cached value as the matching query answers it.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kelo/driver/statement.h"
#include "support/fakecomm.h"
#include "support/v2esim.h"
#include "system/operationscope.h"
#include "ups/complete/extrainfo.h"
#include "ups/complete/serialups/v2eups.h"
#include "ups/protocol/v2e.h"
#include "ups/protocol/v2e_range.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {
namespace {

namespace v2e = ups::protocol::v2e;
using kelo::driver::Statement;
using test::FakeComm;
using Params = std::vector<std::uint32_t>;
using Strings = std::vector<std::string>;
using Values = std::vector<std::int32_t>;

// Replies map onto these statuses in the tests below: "#0" to OK, "#-3" to UNSUPPORTED, "#-4" to
// BAD, "#-10" to NOT_NOW and "#-21" to NOT_SWITCHABLE. Positive codes such as "#1", and silence,
// come back as FAILURE. BAD also stands for parameters that are turned down before a command is
// sent.
constexpr std::uint32_t OK = kelo::driver::DRV_ERR_SUCCESS;
constexpr std::uint32_t FAILURE = kelo::driver::DRV_ERR_DEVICE_FAILURE;
constexpr std::uint32_t UNSUPPORTED = kelo::driver::DRV_ERR_NOT_SUPPORTED;
constexpr std::uint32_t BAD = kelo::driver::DRV_ERR_BAD_PARAMETER;
constexpr std::uint32_t NOT_NOW = kelo::driver::DRV_ERR_ACCEPT_NOT_NOW;
constexpr std::uint32_t NOT_SWITCHABLE = kelo::driver::DRV_ERR_OUTLET_NOT_SWITCHABLE;

// The using-declarations take over the base constructors and make OnHandleConverse callable from
// the tests, so a statement goes straight into the handler.
struct TestUps : V2eUps {
    using V2eUps::V2eUps;
    using V2eUps::OnHandleConverse;
};

// Each test gets a fresh UPS whose request talks to the scripted link. Tests set the cached
// entries by hand in place of a start-up reading, send a statement through Run, then compare the
// status, the recorded commands and the cached value.
class V2eSettingsTest : public ::testing::Test {
protected:
    // The UPS is built without a link of its own, and the request over the fake is put in
    // afterwards. That request keeps a pointer to the fake, so the fake has to live at least as
    // long.
    V2eSettingsTest() : ups(nullptr, ExtraInfo()) { ups.m_request = std::make_unique<v2e::Request>(&fake); }
    // Drops the request while the fake it points to is still alive.
    ~V2eSettingsTest() override { ups.m_request.reset(); }

    // Uses a new Statement for each call, so no status or values from an earlier command can be
    // mistaken for this one's. The handler fills it in place and the caller gets it by value.
    Statement Run(std::uint32_t id, const Params& params)
    {
        Statement statement;
        statement.id = id;
        statement.params = params;
        ups.OnHandleConverse(&statement);
        return statement;
    }
    // What the query id answers now.
    Values Read(std::uint32_t id)
    {
        // A query is the same kind of statement with no parameters. A failed status is reported
        // here but does not stop the test, so the caller's comparison of the values still runs.
        const Statement statement = Run(id, {});
        EXPECT_EQ(OK, statement.status) << "read " << id;
        return statement.values;
    }
    // The script stays in force when the same command is sent again and also after ClearRecords,
    // which only empties the list of written commands.
    void Accept(const std::string& command) { fake.On(command).Reply("#0\r"); }
    void Available(int id)
    {
        // A fatal assertion leaves only this helper, not the calling test. It is needed to keep
        // the next line from dereferencing a null record.
        ASSERT_NE(nullptr, ups.Record(id)) << id;
        ups.Record(id)->available = true;
    }
    // Builds outlets numbered from 1 on the wire: {true, false, true} makes outlets 1 and 3
    // switchable. The flags are appended, so a test that calls this more than once must clear
    // m_outletSwitchable.value first.
    void MakeOutlets(const std::vector<bool>& switchable)
    {
        for (bool flag : switchable) {
            UPS_VALUE<bool> element;
            element.property.available = true;
            element.value = flag;
            ups.m_outletSwitchable.value.push_back(element);
        }
        // The three value lists are replaced, not appended to, and get one zero element per outlet
        // so that their length matches the flags. With no outlets they are marked unavailable.
        for (OutletUIntListValue* list : {&ups.m_outletTurnOffDelay, &ups.m_outletTurnOnDelay, &ups.m_outletThreshold}) {
            list->value.assign(switchable.size(), UPS_VALUE<unsigned int>());
            list->property.available = !switchable.empty();
        }
        ups.m_outletSwitchable.property.available = true;
    }

    // Declared before ups so that it is destroyed after it; the request inside ups points here.
    FakeComm fake;
    TestUps ups;
};

// ---- plain settings ----

struct NumberCase {
    std::uint32_t id;
    // A pointer to member lets one loop prepare entries of different settings; readId is the query
    // that answers the same entry.
    UIntValue V2eUps::*entry;
    std::uint32_t readId;
    std::uint32_t p0;
    const char* wire;
};

TEST_F(V2eSettingsTest, NumberSettingsSendTheValueAndCacheIt)
{
    // Delays of a minute or more go out as whole minutes, so 60 and 90 both give "1". Shorter ones
    // are a point and a count of six-second steps, rounded up: 1 and 6 give ".1", 45 is 7.5 steps
    // and gives ".8", and 59 gives ".10", not "1". The parameter is unsigned but is written as a
    // signed number, which turns 0x80000000 into -2147483648.
    const NumberCase cases[] = {
        {103, &V2eUps::m_restartCapacity, 71, 40, "C10:40\r"},
        {103, &V2eUps::m_restartCapacity, 71, 0x80000000u, "C10:-2147483648\r"},
        {104, &V2eUps::m_restartDelay, 72, 45, "C20:.8\r"},
        {104, &V2eUps::m_restartDelay, 72, 600, "C20:10\r"},
        {104, &V2eUps::m_restartDelay, 72, 1, "C20:.1\r"},
        {104, &V2eUps::m_restartDelay, 72, 6, "C20:.1\r"},
        {104, &V2eUps::m_restartDelay, 72, 59, "C20:.10\r"},
        {104, &V2eUps::m_restartDelay, 72, 60, "C20:1\r"},
        {104, &V2eUps::m_restartDelay, 72, 90, "C20:1\r"},
        {105, &V2eUps::m_frequencyTolerance, 73, 3, "C25:3\r"},
        {106, &V2eUps::m_overloadThreshold, 74, 105, "C26:105\r"},
        {176, &V2eUps::m_voltageSensitivity, 175, 2, "C35:2\r"},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.wire);
        // Each case must start with an empty record, because the whole list is compared. The entry
        // is then set to p0 + 1: a cached value equal to the parameter would send nothing, and
        // reading it back would prove nothing.
        fake.ClearRecords();
        (ups.*c.entry).property.available = true;
        (ups.*c.entry).value = c.p0 + 1;
        Accept(c.wire);
        const Statement statement = Run(c.id, {c.p0});
        EXPECT_EQ(OK, statement.status);
        EXPECT_EQ(Strings{c.wire}, fake.Written());
        EXPECT_EQ(Values{static_cast<std::int32_t>(c.p0)}, Read(c.readId));
    }
}

// 104 with 0 seconds: cached differently, "C20:0\r" goes out.
TEST_F(V2eSettingsTest, RestartDelayOfZeroIsSentAsWholeMinutes)
{
    // The entry holds 30 so that 0 counts as a change. Zero is below a minute but has no leading
    // point here, unlike the outlet delays, where it is sent as ".0".
    ups.m_restartDelay.property.available = true;
    ups.m_restartDelay.value = 30;
    Accept("C20:0\r");
    EXPECT_EQ(OK, Run(104, {0}).status);
    EXPECT_EQ(Strings{"C20:0\r"}, fake.Written());
    EXPECT_EQ(Values{0}, Read(72));
}

struct SwitchCase {
    std::uint32_t id;
    BoolValue V2eUps::*entry;
    std::uint32_t readId;
    const char* item;  // the command up to ":"
};

TEST_F(V2eSettingsTest, SwitchSettingsSendZeroOrOneAndCacheIt)
{
    const SwitchCase cases[] = {
        {107, &V2eUps::m_coldStart, 78, "C5"},      {108, &V2eUps::m_autoRestart, 79, "C6"},
        {109, &V2eUps::m_alarmControl, 76, "C7"},   {110, &V2eUps::m_avoidExhaust, 80, "C21"},
        {111, &V2eUps::m_energySave, 81, "C12"},    {113, &V2eUps::m_freqFollowup, 82, "C23"},
        {114, &V2eUps::m_overloadBypass, 84, "C8"}, {115, &V2eUps::m_forcedBypass, 85, "C9"},
        {116, &V2eUps::m_reboot, 77, "C30"},        {117, &V2eUps::m_shortedRestart, 83, "C27"},
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.item);
        (ups.*c.entry).property.available = true;
        // 5 shows that a nonzero parameter is reduced to 1 both on the wire and in the cache. 0
        // comes second, so that setup changes the value the first one has just stored.
        for (const std::uint32_t p0 : {5u, 0u}) {
            fake.ClearRecords();
            const std::string wire = std::string(c.item) + (p0 != 0 ? ":1\r" : ":0\r");
            Accept(wire);
            EXPECT_EQ(OK, Run(c.id, {p0}).status);
            EXPECT_EQ(Strings{wire}, fake.Written());
            EXPECT_EQ(Values{p0 != 0 ? 1 : 0}, Read(c.readId));
        }
    }
}

// 112 has no registered query of its own: the cache entry shows it.
TEST_F(V2eSettingsTest, SoftDownIsCached)
{
    // The parameter 7 is sent as 1 and cached as true, as with the other switches.
    ups.m_softDown.property.available = true;
    Accept("C22:1\r");
    EXPECT_EQ(OK, Run(112, {7}).status);
    EXPECT_EQ(Strings{"C22:1\r"}, fake.Written());
    EXPECT_TRUE(ups.m_softDown.value);
}

// ---- what the UPS answers ----

struct ReplyCase {
    std::uint32_t id;
    const char* wire;
    const char* reply;  // null: silence
    std::uint32_t status;
};

TEST_F(V2eSettingsTest, RefusedSetupsAnswerTheConvertedCodeAndKeepTheValue)
{
    // 10 differs from the 40 sent below, and a refusal leaves it in place, so each case for 103
    // still has a change to send. If one refusal were cached, the next case would send nothing.
    ups.m_restartCapacity.property.available = true;
    ups.m_restartCapacity.value = 10;
    ups.m_autoRestart.property.available = true;
    const ReplyCase cases[] = {
        {103, "C10:40\r", "#-3\r", UNSUPPORTED},
        {103, "C10:40\r", "#-10\r", NOT_NOW},
        {103, "C10:40\r", "#-4\r", BAD},
        {103, "C10:40\r", "#1\r", FAILURE},
        {103, "C10:40\r", nullptr, FAILURE},
        {108, "C6:1\r", "#-3\r", UNSUPPORTED},
        {108, "C6:1\r", "#-10\r", NOT_NOW},
        {108, "C6:1\r", "#2\r", FAILURE},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(std::string(c.wire) + " " + (c.reply != nullptr ? c.reply : "silence"));
        // Several cases answer the same command differently, so each gets its own link with a
        // single script. With no script the link stays silent, which is the null case.
        FakeComm link;
        ups.m_request = std::make_unique<v2e::Request>(&link);
        if (c.reply != nullptr) {
            link.On(c.wire).Reply(c.reply);
        }
        // One parameter serves both settings: 103 sends it as 40, while 108 reduces it to 1.
        const Statement statement = Run(c.id, {40});
        EXPECT_EQ(c.status, statement.status);
        EXPECT_EQ(Strings{c.wire}, link.Written());
        // The link goes out of scope at the end of this pass but ups does not, so the request must
        // let go of it first.
        ups.m_request.reset();
    }
    EXPECT_EQ(10u, ups.m_restartCapacity.value);
    EXPECT_FALSE(ups.m_autoRestart.value);
}

// ---- the gate and the equal value ----

struct SilentCase {
    // Shared by the two tests in which nothing may reach the wire: the closed gate and the equal
    // value.
    std::uint32_t id;
    Params params;
};

struct UngatedCase {
    std::uint32_t id;
    Params params;
    Strings wire;
};

// No setting of this group has a gate: with every entry unavailable (as
// constructed) each sends its setup, even a value equal to what the entry
// holds, and answers what the UPS answers.
TEST_F(V2eSettingsTest, AnUnavailableEntryStillSendsItsSetup)
{
    // Ranged settings such as 98 take 0 here because no list has been read to check it against,
    // while 99 needs 60 because it accepts only 50 or 60. 97 sends no type, since the entry for
    // the type is unavailable. The outlet settings send one command per outlet, and the date is
    // padded to six digits.
    const UngatedCase cases[] = {
        {97, {0, 0}, {"C18:0\r"}},        {98, {0}, {"C1:0\r"}},     {99, {60}, {"C24:60\r"}},
        {100, {0}, {"C2:0\r"}},           {101, {0}, {"C3:0\r"}},    {102, {0}, {"C4:0\r"}},
        {103, {0}, {"C10:0\r"}},          {104, {45}, {"C20:.8\r"}}, {105, {0}, {"C25:0\r"}},
        {106, {0}, {"C26:0\r"}},          {107, {0}, {"C5:0\r"}},    {108, {0}, {"C6:0\r"}},
        {109, {1}, {"C7:1\r"}},           {112, {0}, {"C22:0\r"}},   {117, {1}, {"C27:1\r"}},
        {118, {30, 30}, {"C15:1,.5\r", "C15:2,.5\r"}},
        {119, {30, 30}, {"C16:1,.5\r", "C16:2,.5\r"}},
        {120, {5, 5}, {"C17:1,5\r", "C17:2,5\r"}},
        {176, {0}, {"C35:0\r"}},          {179, {30}, {"C37:30\r"}}, {182, {0}, {"C36:000000\r"}},
    };
    // The outlets are known, their value lists are not.
    for (int outlet = 0; outlet < 2; ++outlet) {
        // Only the switchable flags are filled in, without MakeOutlets. The outlet walk goes by
        // these elements, so both outlets get a setup although the delay and threshold lists are
        // empty.
        UPS_VALUE<bool> element;
        element.property.available = true;
        element.value = true;
        ups.m_outletSwitchable.value.push_back(element);
    }
    // Equal to the text that 182 with parameter 0 produces, so the case shows that an equal value
    // is still sent while the entry is unavailable.
    ups.m_batteryReplacedDate.value = "000000";
    // The order matters: the "#0" pass stores the values, and the "#-3" pass then sends the same
    // ones again. They still go out because the entries remain unavailable.
    for (const std::string reply : {"#0\r", "#-3\r"}) {
        for (const UngatedCase& c : cases) {
            SCOPED_TRACE(std::to_string(c.id) + " " + reply);
            FakeComm link;
            ups.m_request = std::make_unique<v2e::Request>(&link);
            link.Unscripted().Reply(reply);
            const Statement statement = Run(c.id, c.params);
            EXPECT_EQ(reply == "#0\r" ? OK : UNSUPPORTED, statement.status);
            EXPECT_EQ(c.wire, link.Written());
            ups.m_request.reset();
        }
    }
}

// A setting stores what the UPS took and leaves the available flag alone.
TEST_F(V2eSettingsTest, AnUnavailableEntryKeepsItsFlagAndTakesTheValue)
{
    Accept("C10:40\r");
    EXPECT_EQ(OK, Run(103, {40}).status);
    EXPECT_EQ(40u, ups.m_restartCapacity.value);
    EXPECT_FALSE(ups.m_restartCapacity.property.available);
    // The query depends on the available flag, not on whether a value is stored. That is why the
    // stored 40 is read from the entry directly above.
    EXPECT_EQ(UNSUPPORTED, Run(71, {}).status);
    // Still unavailable: the same value goes out again.
    EXPECT_EQ(OK, Run(103, {40}).status);
    EXPECT_EQ((Strings{"C10:40\r", "C10:40\r"}), fake.Written());
}

// The settings that do name a gate keep it.
TEST_F(V2eSettingsTest, AClosedGateAnswersNotSupportedAndSendsNothing)
{
    // The entries are left as constructed, so the gates are closed. For 171 the gate is the
    // settable flag of the cabinet entries, not the available flag.
    const SilentCase cases[] = {
        {171, {2}}, {215, {1, 2}}, {216, {1}}, {217, {1}}, {218, {1}}, {220, {1}},
        {221, {1}}, {222, {1}}, {223, {1}}, {321, {1}},
    };
    // The link would accept whatever arrives, so a setup that got past its gate would show up as
    // OK and in the written list.
    fake.Unscripted().Reply("#0\r");
    for (const SilentCase& c : cases) {
        const Statement statement = Run(c.id, c.params);
        EXPECT_EQ(UNSUPPORTED, statement.status) << c.id;
        EXPECT_TRUE(statement.values.empty()) << c.id;
    }
    EXPECT_TRUE(fake.Written().empty());
}

TEST_F(V2eSettingsTest, AValueEqualToTheCachedOneSendsNothing)
{
    const SilentCase cases[] = {
        {97, {3600, 2}}, {98, {230}}, {99, {50}},   {100, {264}}, {101, {184}}, {102, {20}},
        {104, {45}},     {109, {5}},  {108, {9}},   {176, {2}},   {171, {2}},   {182, {123199}},
    };
    // These are the ids of the matching queries, not of the settings. The equal value is only
    // honoured on an available entry; 171 goes by its settable flag instead, which is set further
    // down.
    for (int id : {65, 66, 67, 68, 69, 70, 72, 76, 79, 175, 181}) {
        Available(id);
    }
    ups.m_testPeriod.value = 3600;
    ups.m_testPeriod2.value = 2;
    ups.m_outputVoltageSetting.value = 230;
    ups.m_outputFrequencySetting.value = 50;
    ups.m_highTransferVoltage.value = 264;
    ups.m_lowTransferVoltage.value = 184;
    ups.m_batteryThreshold.value = 20;
    ups.m_restartDelay.value = 45;
    // The parameters for 109 and 108 are 5 and 9, so the comparison with the cached value has to
    // come after the reduction to true or false.
    ups.m_alarmControl.value = true;
    ups.m_autoRestart.value = true;
    ups.m_voltageSensitivity.value = 2;
    ups.m_extCabinetCount.property.settable = true;
    ups.m_extCabinetCount.value = 2;
    ups.m_batteryReplacedDate.value = "123199";
    // No reply is scripted for the fake, so each OK here is given without asking the UPS.
    for (const SilentCase& c : cases) {
        EXPECT_EQ(OK, Run(c.id, c.params).status) << c.id;
    }
    EXPECT_TRUE(fake.Written().empty());
}

// ---- 97: test period ----

struct TestPeriodCase {
    std::uint32_t period;
    std::uint32_t type;
    // Chooses the unit of the period: with 1 the seconds are first divided into days, so 604800
    // becomes 7; with 0 they are used as given.
    unsigned int testPeriod3;
    bool typed;  // 332 available
    const char* wire;  // null: refused, nothing sent
};

TEST_F(V2eSettingsTest, TestPeriodForms)
{
    // Types 4 and 5 send the number without turning it into minutes: 604800 / 86400 = 7 when
    // testPeriod3 is 1, and 1209600 unchanged when it is 0. The others send minutes, 604800 / 60 =
    // 10080, but 0 for less than a day, so 3600 gives 0. The type is appended only when 332 is
    // available and the type is not 0xFFFFFFFF. 6, 9 and 0xFFFFFFFE are refused in that typed
    // form.
    const TestPeriodCase cases[] = {
        {604800, 4, 1, true, "C18:7,4\r"},
        {604800, 1, 0, true, "C18:10080,1\r"},
        {3600, 1, 0, false, "C18:0\r"},
        {604800, 7, 0, false, "C18:10080\r"},   // the type is not sent, so not judged
        {604800, 0xFFFFFFFFu, 0, true, "C18:10080\r"},
        {604800, 2, 1, true, "C18:0,2\r"},    // seven days sent as 7, under a day: 0 minutes
        {1209600, 5, 0, true, "C18:1209600,5\r"},
        {604800, 9, 0, true, nullptr},
        {604800, 6, 1, true, nullptr},
        {604800, 0xFFFFFFFEu, 0, true, nullptr},
    };
    for (const TestPeriodCase& c : cases) {
        SCOPED_TRACE(c.wire != nullptr ? c.wire : "refused");
        fake.ClearRecords();
        // The entries are reset for each case, since accepted cases store their period. No case
        // uses type 3, so finding 3 afterwards proves that the type was left alone, and a period
        // of 0 differs from each period sent.
        ups.m_testPeriod.property.available = true;
        ups.m_testPeriod.value = 0;
        ups.m_testPeriod2.property.available = c.typed;
        ups.m_testPeriod2.value = 3;
        ups.m_testPeriod3 = c.testPeriod3;
        if (c.wire != nullptr) {
            Accept(c.wire);
        }
        const Statement statement = Run(97, {c.period, c.type});
        if (c.wire == nullptr) {
            EXPECT_EQ(BAD, statement.status);
            EXPECT_TRUE(fake.Written().empty());
            EXPECT_EQ(0u, ups.m_testPeriod.value);
            continue;
        }
        EXPECT_EQ(OK, statement.status);
        EXPECT_EQ(Strings{c.wire}, fake.Written());
        // The period as given, not divided.
        EXPECT_EQ(Values{static_cast<std::int32_t>(c.period)}, Read(65));
        if (c.typed) {
            EXPECT_EQ(Values{static_cast<std::int32_t>(c.type)}, Read(332));
        } else {
            EXPECT_EQ(3u, ups.m_testPeriod2.value);
        }
    }
}

TEST_F(V2eSettingsTest, TestPeriodNeedsTwoParameters)
{
    // The entry for the type is unavailable, so a type would not be sent anyway, yet a period on
    // its own is still refused.
    ups.m_testPeriod.property.available = true;
    EXPECT_EQ(BAD, Run(97, {3600}).status);
    EXPECT_TRUE(fake.Written().empty());
}

// ---- 99: output frequency ----

TEST_F(V2eSettingsTest, OutputFrequencyTakesFiftyOrSixtyOnly)
{
    ups.m_outputFrequencySetting.property.available = true;
    // Starting from 50, the test must set 60 first; 50 would equal the cached value and send
    // nothing.
    ups.m_outputFrequencySetting.value = 50;
    Accept("C24:60\r");
    Accept("C24:50\r");
    EXPECT_EQ(OK, Run(99, {60}).status);
    EXPECT_EQ(Values{60}, Read(67));
    EXPECT_EQ(OK, Run(99, {50}).status);
    EXPECT_EQ(Values{50}, Read(67));
    // The two reads in between leave no trace in this list, so the queries are answered from the
    // cache.
    EXPECT_EQ((Strings{"C24:60\r", "C24:50\r"}), fake.Written());
    // Clears the two accepted setups so that the refused frequencies can be checked against an
    // empty list.
    fake.ClearRecords();
    for (const std::uint32_t frequency : {55u, 0u, 61u, 0xFFFFFFFFu}) {
        EXPECT_EQ(BAD, Run(99, {frequency}).status) << frequency;
    }
    EXPECT_TRUE(fake.Written().empty());
    EXPECT_EQ(Values{50}, Read(67));
}

// ---- 98, 100, 101, 102: values from the UPS's list ----

struct RangedCase {
    std::uint32_t id;
    UIntValue V2eUps::*entry;
    // The list is kept apart from the value entry, so a setting can have a current value and still
    // have no list to check against.
    v2e::RangeResponser V2eUps::*range;
    std::uint32_t readId;
    const char* rangeReply;  // the start-up reply kept in the range; null: never asked
    std::uint32_t p0;
    const char* wire;  // null: refused, nothing sent
};

TEST_F(V2eSettingsTest, RangedSettingsCheckTheUpsList)
{
    // The voltage list keeps the UPS's own spelling: 220 matches "0220", and "0220" is sent,
    // leading zero included. "250+4*5" starts at 250 and rises by 4, so 262 = 250 + 3 * 4 is on
    // the list while 263 falls between two steps.
    const RangedCase cases[] = {
        // Plain values: the UPS's own text of the value goes out.
        {98, &V2eUps::m_outputVoltageSetting, &V2eUps::m_outputVoltageRange, 66, "#0220,230,240\r", 220, "C1:0220\r"},
        {98, &V2eUps::m_outputVoltageSetting, &V2eUps::m_outputVoltageRange, 66, "#0220,230,240\r", 235, nullptr},
        // Stepped values: the decimal number, checked against the list.
        {100, &V2eUps::m_highTransferVoltage, &V2eUps::m_highTransferRange, 68, "#250+4*5\r", 262, "C2:262\r"},
        {100, &V2eUps::m_highTransferVoltage, &V2eUps::m_highTransferRange, 68, "#250+4*5\r", 263, nullptr},
        {100, &V2eUps::m_highTransferVoltage, &V2eUps::m_highTransferRange, 68, "#250+4*5\r", 0x80000000u, nullptr},
        {101, &V2eUps::m_lowTransferVoltage, &V2eUps::m_lowTransferRange, 69, "#160,170,180\r", 170, "C3:170\r"},
        {101, &V2eUps::m_lowTransferVoltage, &V2eUps::m_lowTransferRange, 69, "#160,170,180\r", 175, nullptr},
        {102, &V2eUps::m_batteryThreshold, &V2eUps::m_batteryThresholdRange, 70, "#10,15,20,25\r", 25, "C4:25\r"},
        {102, &V2eUps::m_batteryThreshold, &V2eUps::m_batteryThresholdRange, 70, "#10,15,20,25\r", 30, nullptr},
        // A range the UPS refused at start-up, or never asked: unchecked.
        {101, &V2eUps::m_lowTransferVoltage, &V2eUps::m_lowTransferRange, 69, "#-3\r", 175, "C3:175\r"},
        {98, &V2eUps::m_outputVoltageSetting, &V2eUps::m_outputVoltageRange, 66, nullptr, 235, "C1:235\r"},
    };
    for (const RangedCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " " + std::to_string(c.p0));
        // The range is rebuilt for each case, otherwise the list of the case before would still be
        // checked. The cached value becomes 1, which no case sends, so an accepted value is a real
        // change and a refused one visibly leaves 1 behind.
        fake.ClearRecords();
        (ups.*c.range) = v2e::RangeResponser();
        // The reply is fed to the range object directly, in place of the start-up reading.
        if (c.rangeReply != nullptr) {
            (ups.*c.range)(c.rangeReply);
        }
        (ups.*c.entry).property.available = true;
        (ups.*c.entry).value = 1;
        if (c.wire != nullptr) {
            Accept(c.wire);
        }
        const Statement statement = Run(c.id, {c.p0});
        if (c.wire == nullptr) {
            EXPECT_EQ(BAD, statement.status);
            EXPECT_TRUE(fake.Written().empty());
            EXPECT_EQ(Values{1}, Read(c.readId));
            continue;
        }
        EXPECT_EQ(OK, statement.status);
        EXPECT_EQ(Strings{c.wire}, fake.Written());
        EXPECT_EQ(Values{static_cast<std::int32_t>(c.p0)}, Read(c.readId));
    }
}

// Sets up a threshold of 10 with a list that contains 20, and a UPS that refuses 20 with "#-4"
// even so.
class V2eBatteryThresholdTest : public V2eSettingsTest {
protected:
    V2eBatteryThresholdTest()
    {
        ups.m_batteryThreshold.property.available = true;
        ups.m_batteryThreshold.value = 10;
        ups.m_batteryThresholdRange("#10,15,20,25\r");
        fake.On("C4:20\r").Reply("#-4\r");
    }
};

struct ReadBackCase {
    std::uint32_t quirks;
    const char* source;  // the reply to "P1"; null: silence
    std::uint32_t status;
    std::int32_t cached;
    bool readBack;  // "P1" sent
};

TEST_F(V2eBatteryThresholdTest, ARefusedThresholdIsReadBackOnModelsThatNeedIt)
{
    // After the refusal, a model with the quirk is asked "P1" and the last field of the answer is
    // compared with the requested 20. A match counts as success and is cached. A different number,
    // an empty field, a refusal or silence leaves the first refusal as the status and 10 in the
    // cache. Without the quirk, "P1" is not sent even though its answer would match.
    const ReadBackCase cases[] = {
        {QUIRK_VERIFY_BATTERY_THRESHOLD, "#230,264,184,20\r", OK, 20, true},
        {QUIRK_VERIFY_BATTERY_THRESHOLD, "#230,264,184,15\r", BAD, 10, true},
        {QUIRK_VERIFY_BATTERY_THRESHOLD, "#230,264,184,\r", BAD, 10, true},
        {QUIRK_VERIFY_BATTERY_THRESHOLD, "#-3\r", BAD, 10, true},
        {QUIRK_VERIFY_BATTERY_THRESHOLD, nullptr, BAD, 10, true},
        {0, "#230,264,184,20\r", BAD, 10, false},
    };
    for (const ReadBackCase& c : cases) {
        SCOPED_TRACE(c.source != nullptr ? c.source : "silence");
        FakeComm link;
        ups.m_request = std::make_unique<v2e::Request>(&link);
        link.On("C4:20\r").Reply("#-4\r");
        if (c.source != nullptr) {
            link.On("P1\r").Reply(c.source);
        }
        ups.m_quirks = c.quirks;
        // The first case ends with 20 cached; without this reset the next request for 20 would be
        // equal to it and send nothing.
        ups.m_batteryThreshold.value = 10;
        EXPECT_EQ(c.status, Run(102, {20}).status);
        EXPECT_EQ(c.readBack ? (Strings{"C4:20\r", "P1\r"}) : Strings{"C4:20\r"}, link.Written());
        EXPECT_EQ(Values{c.cached}, Read(70));
        ups.m_request.reset();
    }
}

TEST_F(V2eBatteryThresholdTest, AValueOutsideTheListIsNotReadBack)
{
    // The quirk is on, but 30 is turned down by the list check before a command is written. The
    // read-back only follows a refusal that came from the UPS.
    ups.m_quirks = QUIRK_VERIFY_BATTERY_THRESHOLD;
    EXPECT_EQ(BAD, Run(102, {30}).status);
    EXPECT_TRUE(fake.Written().empty());
}

TEST_F(V2eSettingsTest, SetupPauseFollowsTransferAndThresholdSettings)
{
    ups.m_quirks = QUIRK_SETUP_PAUSE;
    ups.m_highTransferVoltage.property.available = true;
    ups.m_highTransferVoltage.value = 264;
    ups.m_lowTransferVoltage.property.available = true;
    ups.m_lowTransferVoltage.value = 184;
    Accept("C3:170\r");
    using Clock = std::chrono::steady_clock;
    // A steady clock is not affected by changes to the system time. The whole call is timed and
    // only a lower bound is checked, so a slow machine cannot fail the test; the two pauses make
    // it last at least a second.
    auto start = Clock::now();
    EXPECT_EQ(OK, Run(100, {264}).status);  // already set: nothing sent, still the pause
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_TRUE(fake.Written().empty());
    start = Clock::now();
    EXPECT_EQ(OK, Run(101, {170}).status);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(Strings{"C3:170\r"}, fake.Written());
    EXPECT_EQ(Values{170}, Read(69));
}

// ---- 118, 119, 120: one value per outlet ----

struct OutletCase {
    std::uint32_t id;
    std::vector<bool> switchable;
    Params params;
    Strings wire;
};

TEST_F(V2eSettingsTest, OutletSettingsWalkTheSwitchableOutlets)
{
    // Parameters belong to outlets by position, and an outlet that cannot be switched uses up its
    // own: with {30, 120, 0}, 120 is dropped with outlet 2 and outlet 3 gets 0. The walk ends at
    // the shorter of the two lists, so surplus parameters are ignored and outlets without one get
    // no setup. With no switchable outlet nothing is sent and the answer is still OK.
    const OutletCase cases[] = {
        {118, {true, false, true}, {30, 120, 0}, {"C15:1,.5\r", "C15:3,.0\r"}},
        {118, {true}, {30, 60}, {"C15:1,.5\r"}},
        {118, {true, true, true}, {59, 60}, {"C15:1,.10\r", "C15:2,1\r"}},
        {119, {true, true}, {90, 1}, {"C16:1,1\r", "C16:2,.1\r"}},
        {120, {true, true}, {40, 25}, {"C17:1,40\r", "C17:2,25\r"}},
        {120, {false, false}, {40, 25}, {}},
    };
    for (const OutletCase& c : cases) {
        SCOPED_TRACE(c.id);
        FakeComm link;
        ups.m_request = std::make_unique<v2e::Request>(&link);
        link.Unscripted().Reply("#0\r");
        // MakeOutlets appends, so the outlets of the case before would otherwise stay in front of
        // these.
        ups.m_outletSwitchable.value.clear();
        MakeOutlets(c.switchable);
        EXPECT_EQ(OK, Run(c.id, c.params).status);
        EXPECT_EQ(c.wire, link.Written());
        // The UPS announces the new values; nothing is cached here.
        for (const auto& element : ups.m_outletTurnOffDelay.value) {
            EXPECT_EQ(0u, element.value);
        }
        ups.m_request.reset();
    }
}

TEST_F(V2eSettingsTest, AnOutletWalkAnswersItsFirstFailure)
{
    // A refusal does not stop the walk. Outlet 1 fails with "#-21", outlet 2 succeeds and outlet 3
    // fails with "#-10"; neither later answer replaces the first failure.
    MakeOutlets({true, true, true});
    fake.On("C15:1,.5\r").Reply("#-21\r");
    fake.On("C15:2,.5\r").Reply("#0\r");
    fake.On("C15:3,.5\r").Reply("#-10\r");
    EXPECT_EQ(NOT_SWITCHABLE, Run(118, {30, 30, 30}).status);
    EXPECT_EQ((Strings{"C15:1,.5\r", "C15:2,.5\r", "C15:3,.5\r"}), fake.Written());
    // A failure after successes is answered as well.
    fake.ClearRecords();
    // Only outlet 1 gets a new command and so needs a new script; the ones for outlets 2 and 3 are
    // still in force. Outlet 3 is now the first to fail, so its code is the status.
    fake.On("C15:1,.0\r").Reply("#0\r");
    EXPECT_EQ(NOT_NOW, Run(118, {0, 30, 30}).status);
    EXPECT_EQ((Strings{"C15:1,.0\r", "C15:2,.5\r", "C15:3,.5\r"}), fake.Written());
}

// The walk is part of its request: a read that fails at its deadline ends
// it there, and the outlets after it get no setup.
TEST_F(V2eSettingsTest, AnOutletWalkEndsAtItsFirstDeadlineFailure)
{
    MakeOutlets({true, true, true, true});
    fake.On("C15:1,.5\r").ThenPastDeadline();
    // Later outlets would be answered with success, so the single command in the record shows that
    // the walk stopped and did not merely fail again.
    fake.Unscripted().Reply("#0\r");
    // Opened around the call so that the walk runs inside a request with a deadline. An ordinary
    // refusal lets the walk go on, but once this scope has ended no further outlet is tried.
    const system::OperationScope request;
    EXPECT_NE(OK, Run(118, {30, 30, 30, 30}).status);
    EXPECT_TRUE(request.Ended());
    EXPECT_EQ(Strings{"C15:1,.5\r"}, fake.Written());
}

TEST_F(V2eSettingsTest, AnOutletValueTheSetupCannotCarryIsNotSent)
{
    MakeOutlets({true, true});
    fake.Unscripted().Reply("#0\r");
    // 0x80000000 is one more than the largest signed 32-bit number. Outlet 1 is skipped with BAD
    // as the answer, while outlet 2 still gets its setup. Setting 103, by contrast, sends the same
    // parameter as a negative number.
    EXPECT_EQ(BAD, Run(120, {0x80000000u, 25}).status);
    EXPECT_EQ(Strings{"C17:2,25\r"}, fake.Written());
}

// ---- 171, 179, 182 ----

TEST_F(V2eSettingsTest, CabinetAmountForms)
{
    // With both entries settable the amount form is used, and the cached count stays at 1 after
    // success.
    ups.m_extCabinetAmount.property.settable = true;
    ups.m_extCabinetCount.property.settable = true;
    ups.m_extCabinetCount.value = 1;
    Accept("C33:1,3\r");
    EXPECT_EQ(OK, Run(171, {3}).status);
    EXPECT_EQ(Strings{"C33:1,3\r"}, fake.Written());
    EXPECT_EQ(1u, ups.m_extCabinetCount.value);

    fake.ClearRecords();
    // With the amount closed, the same statement falls back to the count form, which does store
    // the accepted value.
    ups.m_extCabinetAmount.property.settable = false;
    Accept("C31:2\r");
    EXPECT_EQ(OK, Run(171, {2}).status);
    EXPECT_EQ(Strings{"C31:2\r"}, fake.Written());
    EXPECT_EQ(2u, ups.m_extCabinetCount.value);

    fake.ClearRecords();
    // A refused count leaves the earlier 2 in the cache.
    fake.On("C31:4\r").Reply("#-4\r");
    EXPECT_EQ(BAD, Run(171, {4}).status);
    EXPECT_EQ(2u, ups.m_extCabinetCount.value);
}

TEST_F(V2eSettingsTest, TurnOnDelayIsSentEveryTime)
{
    ups.m_turnOnDelay.property.available = true;
    // The cached value equals the first request, yet the command goes out: this setting has no
    // shortcut for an equal value. The refused 45 then leaves 30 in the cache.
    ups.m_turnOnDelay.value = 30;
    Accept("C37:30\r");
    fake.On("C37:45\r").Reply("#-3\r");
    EXPECT_EQ(OK, Run(179, {30}).status);
    EXPECT_EQ(UNSUPPORTED, Run(179, {45}).status);
    EXPECT_EQ((Strings{"C37:30\r", "C37:45\r"}), fake.Written());
    EXPECT_EQ(Values{30}, Read(178));
}

TEST_F(V2eSettingsTest, BatteryReplacedDateIsSixDigitsAtLeast)
{
    ups.m_batteryReplacedDate.property.available = true;
    ups.m_batteryReplacedDate.value = "123199";
    // The number 10124 is padded to "010124". Six digits is a minimum, not a limit, so the largest
    // 32-bit value goes out with all ten of its digits.
    Accept("C36:010124\r");
    Accept("C36:4294967295\r");
    EXPECT_EQ(OK, Run(182, {10124}).status);
    EXPECT_EQ(Strings{"010124"}, Run(181, {}).strings);
    EXPECT_EQ(OK, Run(182, {0xFFFFFFFFu}).status);
    EXPECT_EQ(Strings{"4294967295"}, Run(181, {}).strings);
    EXPECT_EQ((Strings{"C36:010124\r", "C36:4294967295\r"}), fake.Written());
    // Only the text entry answered by 181 is written; this separate entry stays empty.
    EXPECT_TRUE(ups.m_batteryReplacedDateValue.value.empty());
}

// ---- against a simulated UPS after the start-up reading ----

TEST(V2eSettingsOnReadyUps, OutletWalkAndListedThreshold)
{
    // The simulator, the link and the UPS are declared in the order in which each depends on the
    // one before, so they are destroyed in reverse.
    test::V2eSim sim(test::V2eProfile27());  // outlet 2 cannot be switched
    test::V2eSimComm link(sim);
    link.SetBaudrate(2400);
    TestUps ups(nullptr, ExtraInfo{});
    ups.m_request = std::make_unique<v2e::Request>(&link);
    // The start-up reading fills the entries, outlets and lists that the tests above set by hand.
    // Everything below depends on it, so a failure ends the test.
    ASSERT_TRUE(ups.PrepareReady());
    const auto run = [&ups](std::uint32_t id, const Params& params) {
        Statement statement;
        statement.id = id;
        statement.params = params;
        ups.OnHandleConverse(&statement);
        return statement;
    };
    // Returns the commands received since the last call and empties the log, so each check sees
    // only its own traffic. Calling it without using the result just discards what came before,
    // here the start-up reading.
    const auto sent = [&sim] {
        Strings texts;
        for (const auto& command : sim.Commands()) {
            texts.push_back(command.text);
        }
        sim.ClearLog();
        return texts;
    };
    sent();
    EXPECT_EQ(OK, run(118, {30, 120, 0}).status);
    EXPECT_EQ((Strings{"C15:1,.5\r", "C15:3,.0\r"}), sent());

    // A threshold the UPS lists, other than the current one, is taken and
    // answered at once; one it does not list never reaches it.
    const Statement allowed = run(59, {});
    ASSERT_EQ(OK, allowed.status);
    // at() throws on an empty answer instead of reading past its end, and the test then fails
    // cleanly.
    const std::int32_t current = run(70, {}).values.at(0);
    // Ends as the last listed value that differs from the current one. If there is none it stays
    // equal to current and the assertion after the loop stops the test, since an equal value would
    // send nothing.
    std::int32_t other = current;
    for (const std::int32_t value : allowed.values) {
        if (value != current) {
            other = value;
        }
    }
    ASSERT_NE(current, other);
    EXPECT_EQ(OK, run(102, {static_cast<std::uint32_t>(other)}).status);
    EXPECT_EQ(Values{other}, run(70, {}).values);
    sent();
    // 1000 above the last listed value, so the list check has to turn it down; the empty log and
    // the unchanged query answer confirm it.
    EXPECT_EQ(BAD, run(102, {static_cast<std::uint32_t>(allowed.values.back()) + 1000}).status);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(Values{other}, run(70, {}).values);
    ups.m_request.reset();
}

// ---- a UPS of an older protocol, through the simulator ----

struct OlderProtocolCase {
    std::uint32_t id;
    // The number of the query that answers the entry, used to look up its available flag before
    // and after the setting.
    std::uint32_t property;  // the entry the start-up reading left unavailable
    Params params;
    // The number after "C" in the command, from which the simulator's rule for this setting is
    // built.
    int item;  // the setup item on the wire
    Strings wire;
};

// A protocol 1.x UPS is never asked for items 16-18 and 20 nor for its
// outlets; a 2.3 one is not asked for the later items and, here, keeps its
// outlet values to itself. The settings of those entries
// are sent all the same, and the UPS's answer is the status: "#0" takes the
// setting, "#-3" (the UPS has no such setting) answers DRV_ERR_NOT_SUPPORTED.
TEST(V2eSettingsOnOlderProtocols, SettingsOfUnreportedEntriesAskTheUps)
{
    // Used for the 1.5 profile only. 97 gives "C18:0" because 3600 seconds is less than a day, and
    // it carries no type.
    const OlderProtocolCase common[] = {
        {97, 65, {3600, 0}, 18, {"C18:0\r"}},   {103, 71, {40}, 10, {"C10:40\r"}},
        {104, 72, {45}, 20, {"C20:.8\r"}},      {105, 73, {3}, 25, {"C25:3\r"}},
        {106, 74, {105}, 26, {"C26:105\r"}},    {176, 175, {2}, 35, {"C35:2\r"}},
        {179, 178, {30}, 37, {"C37:30\r"}},     {182, 181, {10124}, 36, {"C36:010124\r"}},
    };
    // What a 2.3 UPS leaves unreported of the same group, and its outlets.
    const OlderProtocolCase newerOnly[] = {
        {176, 175, {2}, 35, {"C35:2\r"}},      {179, 178, {30}, 37, {"C37:30\r"}},
        {182, 181, {10124}, 36, {"C36:010124\r"}},
        {118, 92, {30, 60}, 15, {"C15:1,.5\r", "C15:2,1\r"}},
        {119, 93, {30, 60}, 16, {"C16:1,.5\r", "C16:2,1\r"}},
        {120, 94, {20, 25}, 17, {"C17:1,20\r", "C17:2,25\r"}},
    };
    test::V2eProfile older = test::V2eProfile20();
    older.name = "protocol 1.5";
    older.protocol = "1.5";
    test::V2eProfile newer = test::V2eProfile23();
    // Drops the settings whose query begins with P11, P12 or P13, so the simulator no longer
    // reports the outlet values; rfind with position 0 tests for a prefix. The outlets themselves
    // stay known, which the walks of 118 to 120 need.
    newer.settings.erase(std::remove_if(newer.settings.begin(), newer.settings.end(),
                                        [](const test::V2eSetting& s) {
                                            return s.query.rfind("P11", 0) == 0 || s.query.rfind("P12", 0) == 0 ||
                                                   s.query.rfind("P13", 0) == 0;
                                        }),
                         newer.settings.end());
    // Four runs in all: each of the two profiles once with its setups accepted and once with them
    // refused.
    for (const bool accepts : {true, false}) {
        for (const test::V2eProfile* base : {&older, &newer}) {
            const std::vector<OlderProtocolCase> cases = base == &older
                                                             ? std::vector<OlderProtocolCase>(std::begin(common), std::end(common))
                                                             : std::vector<OlderProtocolCase>(std::begin(newerOnly), std::end(newerOnly));
            test::V2eProfile profile = *base;
            // Replaces the profile's own setup rules, so the answers depend only on the rules
            // added for these cases.
            profile.setups.clear();
            for (const OlderProtocolCase& c : cases) {
                test::V2eSetupRule rule;
                rule.item = c.item;
                // Items 15 to 17 carry an outlet number before the value, as in "C15:1,.5"; the
                // others carry a value alone.
                rule.mode = c.item >= 15 && c.item <= 17 ? test::V2eSetupRule::OUTLET : test::V2eSetupRule::VALUE;
                // 0 accepts the setup, and 3 makes the simulator answer "#-3".
                rule.refuse = accepts ? 0 : 3;
                profile.setups.push_back(rule);
            }
            test::V2eSim sim(profile);
            test::V2eSimComm link(sim);
            link.SetBaudrate(2400);
            TestUps ups(nullptr, ExtraInfo{});
            ups.m_request = std::make_unique<v2e::Request>(&link);
            ASSERT_TRUE(ups.PrepareReady()) << profile.name;
            for (const OlderProtocolCase& c : cases) {
                SCOPED_TRACE(profile.name + " " + std::to_string(c.id) + (accepts ? " accepted" : " refused"));
                ASSERT_NE(nullptr, ups.Record(c.property));
                // Checks the premise of the case: if the start-up reading had filled this entry,
                // the test would say nothing about unreported ones.
                EXPECT_FALSE(ups.Record(c.property)->available);
                // Removes the commands of the start-up reading or of the previous case before the
                // exact comparison below.
                sim.ClearLog();
                Statement statement;
                statement.id = c.id;
                statement.params = c.params;
                ups.OnHandleConverse(&statement);
                EXPECT_EQ(accepts ? OK : UNSUPPORTED, statement.status);
                EXPECT_EQ(c.wire, sim.CommandTexts());
                // The flag stays closed even when the UPS accepts the setting.
                EXPECT_FALSE(ups.Record(c.property)->available);
            }
            ups.m_request.reset();
        }
    }
}

}  // namespace
}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
