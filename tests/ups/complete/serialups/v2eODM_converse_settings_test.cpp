// The settings and commands of the v2eODM proxy against a scripted link:
// the wire text (or nothing), the status, and the cache as the reads answer
// it afterwards.
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kelo/driver/statement.h"
#include "support/fakecomm.h"
#include "support/fixedclock.h"
#include "ups/complete/extrainfo.h"
#include "ups/complete/serialups/v2eODMups.h"
#include "ups/protocol/v2eODM.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {
namespace {

namespace odm = protocol::v2eODM;
using kelo::driver::Statement;
using test::FakeComm;
using Params = std::vector<std::uint32_t>;
using Strings = std::vector<std::string>;
using Values = std::vector<std::int32_t>;
using U = V2eODMUps;

// Short names for the statuses the rows expect. In the rows below "#-3" comes back as UNSUPPORTED
// and "#-4" as BAD, while silence or a bare "#" comes back as FAILURE.
constexpr std::uint32_t OK = kelo::driver::DRV_ERR_SUCCESS;
constexpr std::uint32_t FAILURE = kelo::driver::DRV_ERR_DEVICE_FAILURE;
constexpr std::uint32_t UNSUPPORTED = kelo::driver::DRV_ERR_NOT_SUPPORTED;
constexpr std::uint32_t BAD = kelo::driver::DRV_ERR_BAD_PARAMETER;

// Widens the access to the statement handler so that a test can call it directly, and inherits the
// constructors so that Bench can build the proxy in one step.
struct TestUps : V2eODMUps {
    using V2eODMUps::OnHandleConverse;
    using V2eODMUps::V2eODMUps;
};

// A proxy that never read a UPS, talking to a scripted link.
struct Bench {
    // The body runs once both members exist, so the request gets the address of a finished fake.
    // With the request put in by hand, a statement can be run without any connecting or first
    // reading, and each cache entry starts as the constructor left it.
    Bench() { ups.m_request = std::make_unique<odm::Request>(&fake); }
    // The request holds a pointer to the fake. A destructor body runs before any member is
    // destroyed, so the request goes while its link still exists.
    ~Bench() { ups.m_request.reset(); }

    // Passes a new statement with just the id and the parameters filled in. The handler writes its
    // answer into the same object, so the returned copy carries status, values and strings.
    Statement Run(std::uint32_t id, const Params& params)
    {
        Statement statement;
        statement.id = id;
        statement.params = params;
        ups.OnHandleConverse(&statement);
        return statement;
    }
    // What the read id answers now (status and values).
    std::pair<std::uint32_t, Values> Read(std::uint32_t id) { const Statement s = Run(id, {}); return {s.status, s.values}; }
    // The command must be given with its closing "\r", as it appears on the wire. A command
    // without a script gets no reply, but its text is still recorded in Written().
    void Answer(const std::string& command, const std::string& reply) { fake.On(command).Reply(reply); }

    // Declared before ups so that it is built first and destroyed last, as the request inside ups
    // points to it.
    FakeComm fake;
    TestUps ups{nullptr, ExtraInfo{}};
};

// Puts a value into the proxy as if an earlier read had stored it. T is deduced from both
// arguments, so a literal must match the entry exactly: 0u for an unsigned entry,
// std::string("...") for a text. A braced list takes no part in the deduction, which is why {180}
// works for the range entries. The settable flag is not touched; a test that depends on it must
// set it itself.
template <typename T>
void Cache(UPS_VALUE<T>& entry, T value, bool available = true)
{
    entry.value = value;
    entry.property.available = available;
}

// Feeds a raw reply to the range's own parser, so a test gets the state that a real range query
// would leave, including the state after a refusal such as "#-3".
void Decode(odm::RangeResponser& range, const std::string& reply)
{
    range(reply);
}

// The position in the list gives the outlet number, counted from 1 on the wire: {true, false,
// true} makes outlets 1 and 3 switchable. The elements and the list have separate available flags,
// and both are set here.
void MakeOutlets(U& ups, const std::vector<bool>& switchable)
{
    ups.m_outletSwitchable.value.clear();
    for (bool flag : switchable) {
        UPS_VALUE<bool> element;
        element.property.available = true;
        element.value = flag;
        ups.m_outletSwitchable.value.push_back(element);
    }
    ups.m_outletSwitchable.property.available = true;
}

// One statement and all that is expected of it. The members are filled by position in the tables
// below, so their order must not change without changing every row.
struct Row {
    const char* name;
    std::uint32_t id;
    Params params;
    // Runs before the statement, on the proxy of a new bench.
    std::function<void(U&)> prepare;                        // may be empty
    std::vector<std::pair<std::string, std::string>> replies;  // command, reply (empty: silence)
    // The complete list of texts sent, in order. An empty list demands that nothing was sent.
    Strings wire;
    std::uint32_t status;
    // Runs last and may send further statements to the same bench, mostly to see what the cache
    // holds now.
    std::function<void(Bench&)> check;  // may be empty
};

// Every row gets its own Bench, so no cached value, quirk or scripted reply carries over to the
// next one and rows can be reordered freely.
void RunRows(const std::vector<Row>& rows)
{
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bench bench;
        if (row.prepare) {
            row.prepare(bench.ups);
        }
        for (const auto& reply : row.replies) {
            // An empty reply is not scripted at all, which leaves that command unanswered.
            if (!reply.second.empty()) {
                bench.Answer(reply.first, reply.second);
            }
        }
        const Statement statement = bench.Run(row.id, row.params);
        // Compared before the row's check, since a check may run more statements on this bench.
        EXPECT_EQ(bench.fake.Written(), row.wire);
        EXPECT_EQ(statement.status, row.status);
        // Settings and commands answer with a status alone, so an id that returns data cannot be
        // tested through this function.
        EXPECT_TRUE(statement.values.empty());
        EXPECT_TRUE(statement.strings.empty());
        if (row.check) {
            row.check(bench);
        }
    }
}

// The read of id answers value (status 0).
std::function<void(Bench&)> Reads(std::uint32_t id, Values values)
{
    // Captures by copy because the function is stored in a row and called long after id and values
    // have gone out of scope.
    return [id, values](Bench& bench) { EXPECT_EQ(bench.Read(id), std::make_pair(OK, values)) << "read " << id; };
}

// ---- settings ----

TEST(V2eODMSettings, PlainSettingsSendCompareAndCache)
{
    // 97 takes seconds and sends minutes: 86400 / 60 gives "K1:1440". A period under a day goes
    // out as 0, yet the cache keeps the 3600 seconds that were asked for, so the read returns them
    // and the same request again sends nothing. Switches reduce any nonzero parameter to 1 before
    // comparing and sending: 7 equals a cached true, and 5 for 325 goes out as "K31:1". A refused
    // setting leaves the old value in the cache, as the read of 79 after the "#-3" shows.
    const std::vector<Row> rows = {
        {"97 a day", 97, {86400}, nullptr, {{"K1:1440\r", "#0\r"}}, {"K1:1440\r"}, OK,
         [](Bench& b) { EXPECT_EQ(b.ups.m_testPeriod.value, 86400u); }},
        {"97 under a day sends 0, caches the period", 97, {3600}, [](U& u) { Cache(u.m_testPeriod, 0u); },
         {{"K1:0\r", "#0\r"}}, {"K1:0\r"}, OK, Reads(65, {3600})},
        {"97 unchanged", 97, {3600}, [](U& u) { Cache(u.m_testPeriod, 3600u); }, {}, {}, OK, nullptr},
        {"105", 105, {3}, nullptr, {{"K2:3\r", "#0\r"}}, {"K2:3\r"}, OK,
         [](Bench& b) { EXPECT_EQ(b.ups.m_frequencyTolerance.value, 3u); }},
        {"107 seven counts as on", 107, {7}, [](U& u) { Cache(u.m_coldStart, true); }, {}, {}, OK, nullptr},
        {"107 off", 107, {0}, [](U& u) { Cache(u.m_coldStart, true); }, {{"K28:0\r", "#0\r"}}, {"K28:0\r"}, OK,
         Reads(78, {0})},
        {"108 refused answers its code", 108, {1}, [](U& u) { Cache(u.m_autoRestart, false); },
         {{"K51:1\r", "#-3\r"}}, {"K51:1\r"}, UNSUPPORTED, Reads(79, {0})},
        {"108 accepted", 108, {1}, nullptr, {{"K51:1\r", "#0\r"}}, {"K51:1\r"}, OK,
         [](Bench& b) { EXPECT_TRUE(b.ups.m_autoRestart.value); }},
        {"109", 109, {1}, [](U& u) { Cache(u.m_alarmControl, false); }, {{"K60:1\r", "#0\r"}}, {"K60:1\r"}, OK,
         Reads(76, {1})},
        {"114", 114, {1}, nullptr, {{"K15:1\r", "#0\r"}}, {"K15:1\r"}, OK, nullptr},
        {"115", 115, {1}, nullptr, {{"K87:1\r", "#0\r"}}, {"K87:1\r"}, OK, nullptr},
        {"176 with 175 unavailable is sent and cached, the read stays 3", 176, {2}, nullptr,
         {{"K61:2\r", "#0\r"}}, {"K61:2\r"}, OK,
         [](Bench& b) {
             // An accepted setting stores the value but does not make the entry available, so the
             // read still refuses while the new value is already there.
             EXPECT_EQ(b.ups.m_voltageSensitivity.value, 2u);
             EXPECT_EQ(b.Read(175), std::make_pair(UNSUPPORTED, Values{}));
         }},
        {"unchanged test only for an available entry", 176, {0}, nullptr, {{"K61:0\r", "#0\r"}}, {"K61:0\r"}, OK,
         nullptr},
        {"179 sent every time", 179, {30}, [](U& u) { Cache(u.m_turnOnDelay, 30u); }, {{"K73:30\r", "#0\r"}},
         {"K73:30\r"}, OK, Reads(178, {30})},
        {"325 on", 325, {5}, nullptr, {{"K31:1\r", "#0\r"}}, {"K31:1\r"}, OK, nullptr},
    };
    RunRows(rows);
}

TEST(V2eODMSettings, OutputFrequencySendsSixtyOrFifty)
{
    Bench bench;
    // Only an available entry can be read, so this is needed for the read of 67 at the end.
    Cache(bench.ups.m_outputFrequencySetting, 0u);
    // Accepts any command, so the texts are judged by Written() alone.
    bench.fake.On([](const std::string&) { return true; }).Reply("#0\r");
    // Anything but 60 becomes 50. The 55 comes after the 50 and is sent all the same, hence the
    // second "K90:50".
    for (const std::uint32_t p0 : {60u, 50u, 55u}) {
        EXPECT_EQ(bench.Run(99, {p0}).status, OK) << p0;
    }
    EXPECT_EQ(bench.fake.Written(), (Strings{"K90:60\r", "K90:50\r", "K90:50\r"}));
    EXPECT_EQ(bench.Read(67), std::make_pair(OK, Values{50}));
}

TEST(V2eODMSettings, GuardsAnswerNotSupportedWithNothingSent)
{
    // Each of these settings depends on another entry being available, and is refused before
    // anything goes out if it is not. 215 needs the ranges of both limits, so caching only the
    // first is not enough. 113 needs its entry to be both available and settable.
    const std::vector<Row> rows = {
        {"113 with 82 unavailable", 113, {1}, nullptr, {}, {}, UNSUPPORTED, nullptr},
        {"113 with 82 not settable", 113, {1},
         [](U& u) {
             Cache(u.m_freqFollowup, false);
             // Cache leaves this flag alone, so it is set explicitly in both directions.
             u.m_freqFollowup.property.settable = false;
         },
         {}, {}, UNSUPPORTED, nullptr},
        {"113 settable", 113, {1},
         [](U& u) {
             Cache(u.m_freqFollowup, false);
             u.m_freqFollowup.property.settable = true;
         },
         {{"K39:1\r", "#0\r"}}, {"K39:1\r"}, OK, Reads(82, {1})},
        {"215 with 200 unavailable", 215, {1, 2}, [](U& u) { Cache(u.m_bypassVoltageWindow1Range, {1}); }, {}, {},
         UNSUPPORTED, nullptr},
        {"216", 216, {1}, nullptr, {}, {}, UNSUPPORTED, nullptr},
        {"217", 217, {1}, nullptr, {}, {}, UNSUPPORTED, nullptr},
        {"218", 218, {1}, nullptr, {}, {}, UNSUPPORTED, nullptr},
        {"220", 220, {1}, nullptr, {}, {}, UNSUPPORTED, nullptr},
        {"221", 221, {1}, nullptr, {}, {}, UNSUPPORTED, nullptr},
        {"222", 222, {1}, nullptr, {}, {}, UNSUPPORTED, nullptr},
        {"223 while 213 stays unfilled", 223, {1}, nullptr, {}, {}, UNSUPPORTED, nullptr},
        {"321", 321, {1}, nullptr, {}, {}, UNSUPPORTED, nullptr},
        {"225 with 224 clear", 225, {}, [](U& u) { Cache(u.m_dateTimeSupported, false); }, {}, {}, UNSUPPORTED,
         nullptr},
        {"225 with 224 unavailable", 225, {}, nullptr, {}, {}, UNSUPPORTED, nullptr},
    };
    RunRows(rows);
}

TEST(V2eODMSettings, GuardedSettingsSendAndCache)
{
    // For these settings the range entry acts only as a guard. Its contents are not compared with
    // the parameter: 9 is sent although the list holds 1 and 2, and an empty list will do as long
    // as it is available. 215 sends both limits in one command and stores each in its own entry.
    // Switches are again compared as on or off, so 3 matches a cached true.
    const std::vector<Row> rows = {
        {"215 both limits", 215, {180, 260},
         [](U& u) {
             Cache(u.m_bypassVoltageWindow1Range, {180});
             Cache(u.m_bypassVoltageWindow2Range, {260});
         },
         {{"K18:180,260\r", "#0\r"}}, {"K18:180,260\r"}, OK,
         [](Bench& b) {
             EXPECT_EQ(b.ups.m_bypassVoltageWindow1.value, 180u);
             EXPECT_EQ(b.ups.m_bypassVoltageWindow2.value, 260u);
         }},
        {"215 unchanged", 215, {180, 260},
         [](U& u) {
             Cache(u.m_bypassVoltageWindow1Range, {180});
             Cache(u.m_bypassVoltageWindow2Range, {260});
             Cache(u.m_bypassVoltageWindow1, 180u);
             Cache(u.m_bypassVoltageWindow2, 260u);
         },
         {}, {}, OK, nullptr},
        {"216 a value outside the list is sent", 216, {9}, [](U& u) { Cache(u.m_ecoModeRange, {1, 2}); },
         {{"K50:9\r", "#0\r"}}, {"K50:9\r"}, OK, [](Bench& b) { EXPECT_EQ(b.ups.m_ecoMode.value, 9u); }},
        {"217", 217, {1}, [](U& u) { Cache(u.m_manualBypassMode, false); }, {{"K33:1\r", "#0\r"}}, {"K33:1\r"}, OK,
         Reads(203, {1})},
        {"218 unchanged", 218, {3}, [](U& u) { Cache(u.m_wiringFaultDetect, true); }, {}, {}, OK, nullptr},
        {"220", 220, {0}, [](U& u) { Cache(u.m_generatorMode, true); }, {{"K70:0\r", "#0\r"}}, {"K70:0\r"}, OK,
         Reads(207, {0})},
        {"221", 221, {5}, [](U& u) { Cache(u.m_screenSaverRange, {}); }, {{"K8:5\r", "#0\r"}}, {"K8:5\r"}, OK,
         nullptr},
        {"222", 222, {2}, [](U& u) { Cache(u.m_qualifyBypassRange, {2}); }, {{"K40:2\r", "#0\r"}}, {"K40:2\r"}, OK,
         nullptr},
        {"223", 223, {30}, [](U& u) { Cache(u.m_batteryToLineDelayRange, {30}); }, {{"K69:30\r", "#0\r"}},
         {"K69:30\r"}, OK, [](Bench& b) { EXPECT_EQ(b.ups.m_batteryToLineDelay.value, 30u); }},
        {"321", 321, {4}, [](U& u) { Cache(u.m_bypassFrequencyToleranceRange, {4}); }, {{"K36:4\r", "#0\r"}},
         {"K36:4\r"}, OK, [](Bench& b) { EXPECT_EQ(b.ups.m_bypassFrequencyTolerance.value, 4u); }},
    };
    RunRows(rows);
}

TEST(V2eODMSettings, RangedSettingsPickFromTheStoredList)
{
    // Here the list does decide. With "#220,230,240" stored, 230 is sent, while 235 is answered
    // BAD with nothing on the wire. Where the range holds no texts, the value goes out unchecked
    // and the UPS has the last word: after a failed range query 235 is sent, and its "#-4" gives
    // the same BAD, but with "K27:235" written. The stepped form holds no texts either, so both
    // 262 and 263 are sent.
    const std::vector<Row> rows = {
        {"98 listed", 98, {230}, [](U& u) { Decode(u.m_outputVoltRange, "#220,230,240\r"); },
         {{"K27:230\r", "#0\r"}}, {"K27:230\r"}, OK, [](Bench& b) { EXPECT_EQ(b.ups.m_outputVoltageSetting.value, 230u); }},
        {"98 unlisted", 98, {235}, [](U& u) { Decode(u.m_outputVoltRange, "#220,230,240\r"); }, {}, {}, BAD, nullptr},
        // A range without texts holds no list to refuse a value by: the
        // value goes out as a number.
        {"98 with a list never read", 98, {240}, nullptr, {{"K27:240\r", "#0\r"}}, {"K27:240\r"}, OK,
         [](Bench& b) { EXPECT_EQ(b.ups.m_outputVoltageSetting.value, 240u); }},
        {"98 with a range of zeros", 98, {240}, [](U& u) { Decode(u.m_outputVoltRange, "#0\r"); },
         {{"K27:240\r", "#0\r"}}, {"K27:240\r"}, OK, nullptr},
        {"98 range query failed", 98, {235}, [](U& u) { Decode(u.m_outputVoltRange, "#-3\r"); },
         {{"K27:235\r", "#-4\r"}}, {"K27:235\r"}, BAD, nullptr},
        {"98 unchanged, no pause needed", 98, {230},
         [](U& u) {
             Cache(u.m_outputVoltageSetting, 230u);
             u.m_quirks = U::QUIRK_SETUP_PAUSE;
         },
         {}, {}, OK, nullptr},
        {"100 stepped list", 100, {262}, [](U& u) { Decode(u.m_highTransferRange, "#250+4*5\r"); },
         {{"K72:262\r", "#0\r"}}, {"K72:262\r"}, OK,
         [](Bench& b) { EXPECT_EQ(b.ups.m_highTransferVoltage.value, 262u); }},
        {"100 a stepped list gives no texts", 100, {263}, [](U& u) { Decode(u.m_highTransferRange, "#250+4*5\r"); },
         {{"K72:263\r", "#0\r"}}, {"K72:263\r"}, OK, nullptr},
        {"101", 101, {170}, [](U& u) { Decode(u.m_lowTransferRange, "#160,170,180\r"); }, {{"K5:170\r", "#0\r"}},
         {"K5:170\r"}, OK, [](Bench& b) { EXPECT_EQ(b.ups.m_lowTransferVoltage.value, 170u); }},
    };
    RunRows(rows);
}

TEST(V2eODMSettings, SetupPauseOnEveryPathOfTheTransferSettings)
{
    struct Case {
        const char* name;
        std::uint32_t id;
        std::uint32_t p0;
        std::string reply;  // of the setup; empty: nothing sent
        std::uint32_t status;
    };
    // The three ways out of a transfer setting: nothing to do, accepted and refused. Each must
    // take the pause.
    const Case cases[] = {
        {"100 unchanged", 100, 250, "", OK},
        {"101 sent", 101, 170, "#0\r", OK},
        {"102 refused", 102, 20, "#-3\r", UNSUPPORTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench;
        bench.ups.m_quirks = U::QUIRK_SETUP_PAUSE;
        // Equals the parameter of the first case, which therefore ends without an exchange.
        Cache(bench.ups.m_highTransferVoltage, 250u);
        // A failed range query leaves no list to check against, so 170 and 20 reach the wire
        // instead of being refused beforehand.
        Decode(bench.ups.m_lowTransferRange, "#-3\r");
        Decode(bench.ups.m_batteryThresholdRange, "#-3\r");
        // The first case gets a reply too, so a command sent by mistake would show up in the count
        // of written texts.
        bench.fake.On([](const std::string&) { return true; }).Reply(c.reply.empty() ? "#0\r" : c.reply);
        const auto start = std::chrono::steady_clock::now();
        const Statement statement = bench.Run(c.id, {c.p0});
        const auto spent = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(statement.status, c.status);
        EXPECT_EQ(bench.fake.Written().size(), c.reply.empty() ? 0u : 1u);
        // The scripted link is not told to wait here, so the half second has to come from the
        // proxy, even in the case that sends nothing.
        EXPECT_GE(spent, std::chrono::milliseconds(500));
    }
}

TEST(V2eODMSettings, RefusedBatteryThresholdIsReadBack)
{
    // Returns a preparation for the given quirk bits. The cached 10 is the value that must survive
    // whenever the new threshold is not confirmed.
    auto prepare = [](std::uint32_t quirks) {
        return [quirks](U& u) {
            u.m_quirks = quirks;
            Decode(u.m_batteryThresholdRange, "#-3\r");
            Cache(u.m_batteryThreshold, 10u);
        };
    };
    const std::uint32_t VERIFY = U::QUIRK_VERIFY_BATTERY_THRESHOLD;
    // With the quirk, a refused "K41" is followed by "X27", and the fourth field of its reply is
    // compared with the parameter. If they match, as with 25 and 25, the setting counts as done:
    // status OK and 25 in the cache. Otherwise the status of the refusal stands and the cache
    // keeps 10. An empty field does not count as 0, so a parameter of 0 is not confirmed by it.
    // Without the quirk there is no second exchange.
    const std::vector<Row> rows = {
        {"field 4 equals p0", 102, {25}, prepare(VERIFY), {{"K41:25\r", "#-4\r"}, {"X27\r", "#230,260,180,25\r"}},
         {"K41:25\r", "X27\r"}, OK, Reads(70, {25})},
        {"field 4 differs", 102, {25}, prepare(VERIFY), {{"K41:25\r", "#-4\r"}, {"X27\r", "#230,260,180,20\r"}},
         {"K41:25\r", "X27\r"}, BAD, Reads(70, {10})},
        {"field 4 empty and p0 0", 102, {0}, prepare(VERIFY), {{"K41:0\r", "#-4\r"}, {"X27\r", "#230,260,180,\r"}},
         {"K41:0\r", "X27\r"}, BAD, Reads(70, {10})},
        {"read-back failed", 102, {25}, prepare(VERIFY), {{"K41:25\r", "#-4\r"}}, {"K41:25\r", "X27\r"}, BAD,
         Reads(70, {10})},
        {"without the quirk", 102, {25}, prepare(0), {{"K41:25\r", "#-4\r"}}, {"K41:25\r"}, BAD, Reads(70, {10})},
    };
    RunRows(rows);
}

TEST(V2eODMSettings, PerOutletWalksAnswerTheFirstFailure)
{
    auto outlets = [](const std::vector<bool>& switchable) { return [switchable](U& u) { MakeOutlets(u, switchable); }; };
    // Parameters belong to outlets by position, and a skipped outlet still uses up its own: with
    // outlet 2 not switchable, outlet 3 gets the third value, 180 s, sent as "K89:3,3". 118 and
    // 119 send minutes, 120 sends the number as given. A refusal does not stop the walk, but the
    // first one gives the status. Outlets beyond the last parameter are left alone, and with no
    // outlets the answer is OK with nothing sent.
    const std::vector<Row> rows = {
        {"118 outlet 1 refused", 118, {60, 120, 180}, outlets({true, false, true}),
         {{"K89:1,1\r", "#-21\r"}, {"K89:3,3\r", "#0\r"}}, {"K89:1,1\r", "K89:3,3\r"},
         kelo::driver::DRV_ERR_OUTLET_NOT_SWITCHABLE, nullptr},
        {"119 two values set outlet 1 only", 119, {60, 120}, outlets({true, false, true}), {{"K91:1,1\r", "#0\r"}},
         {"K91:1,1\r"}, OK, nullptr},
        {"120 last fails", 120, {70, 80, 90}, outlets({true, true, true}),
         {{"K4:1,70\r", "#0\r"}, {"K4:2,80\r", "#0\r"}, {"K4:3,90\r", "#-3\r"}},
         {"K4:1,70\r", "K4:2,80\r", "K4:3,90\r"}, UNSUPPORTED, nullptr},
        {"no outlets", 118, {1, 2}, nullptr, {}, {}, OK, nullptr},
    };
    RunRows(rows);
}

TEST(V2eODMSettings, BatteryReplacedDateIsSixDigits)
{
    // The number is padded with zeros to six digits before it is compared and sent, so 10124
    // equals a cached "010124" and sends nothing. Six is a minimum, not a limit: seven digits go
    // out whole. In the first row the entry was never available, so the read of 181 gives no text
    // although the value is stored.
    const std::vector<Row> rows = {
        {"1234", 182, {1234}, nullptr, {{"K42:001234\r", "#0\r"}}, {"K42:001234\r"}, OK,
         [](Bench& b) { EXPECT_EQ(b.Run(181, {}).strings, Strings{}); EXPECT_EQ(b.ups.m_batteryReplacedDate.value, "001234"); }},
        {"0", 182, {0}, [](U& u) { Cache(u.m_batteryReplacedDate, std::string("010124")); },
         {{"K42:000000\r", "#0\r"}}, {"K42:000000\r"}, OK,
         [](Bench& b) { EXPECT_EQ(b.Run(181, {}).strings, Strings{"000000"}); }},
        {"unchanged", 182, {10124}, [](U& u) { Cache(u.m_batteryReplacedDate, std::string("010124")); }, {}, {}, OK,
         nullptr},
        {"seven digits", 182, {1234567}, nullptr, {{"K42:1234567\r", "#0\r"}}, {"K42:1234567\r"}, OK, nullptr},
    };
    RunRows(rows);
}

// ---- commands ----

TEST(V2eODMCommands, EachSendsItsText)
{
    auto quirks = [](std::uint32_t bits) { return [bits](U& u) { u.m_quirks = bits; }; };
    // Delays come in seconds and go out in minutes. For turning off, part of a minute counts as a
    // whole one: 90 s gives "02" and 55 s gives "01". The timed test drops the remainder instead,
    // so 5999 s is "A99" while 6000 s is refused unsent; 30 s has its own form, ".5". In 130 the
    // second number includes the first delay: 120 s and 3600 s are 2 and 60 minutes, sent as
    // "M02E0062". When the sleep of 127 is refused, the status is that of the turn-off sent after
    // it.
    const std::vector<Row> rows = {
        {"121", 121, {}, nullptr, {{"AU\r", "#0\r"}}, {"AU\r"}, OK, nullptr},
        {"122", 122, {}, nullptr, {{"K60:2\r", "#0\r"}}, {"K60:2\r"}, OK, nullptr},
        {"123", 123, {}, nullptr, {{"A\r", "#0\r"}}, {"A\r"}, OK, nullptr},
        {"123 empty reply fails whatever the quirk", 123, {}, quirks(U::QUIRK_EMPTY_TEST_REPLY_OK), {{"A\r", "#\r"}},
         {"A\r"}, FAILURE, nullptr},
        {"124", 124, {}, nullptr, {{"AH\r", "#0\r"}}, {"AH\r"}, OK, nullptr},
        {"125 30 s", 125, {30}, nullptr, {{"A.5\r", "#0\r"}}, {"A.5\r"}, OK, nullptr},
        {"125 99 minutes", 125, {5999}, nullptr, {{"A99\r", "#0\r"}}, {"A99\r"}, OK, nullptr},
        {"125 100 minutes", 125, {6000}, nullptr, {}, {}, BAD, nullptr},
        {"126", 126, {}, nullptr, {{"KA\r", "#0\r"}}, {"KA\r"}, OK, nullptr},
        {"127 falls back to a turn-off", 127, {90}, nullptr, {{"N02\r", "#-3\r"}, {"M02\r", "#-10\r"}},
         {"N02\r", "M02\r"}, kelo::driver::DRV_ERR_ACCEPT_NOT_NOW, nullptr},
        {"127 sleeps", 127, {90}, nullptr, {{"N02\r", "#0\r"}}, {"N02\r"}, OK, nullptr},
        {"127 above ten minutes", 127, {601}, nullptr, {}, {}, BAD, nullptr},
        {"128 55 s", 128, {55}, nullptr, {{"M01\r", "#0\r"}}, {"M01\r"}, OK, nullptr},
        {"128 601 s", 128, {601}, nullptr, {}, {}, BAD, nullptr},
        {"129", 129, {3600}, nullptr, {{"G60\r", "#0\r"}}, {"G60\r"}, OK, nullptr},
        {"130", 130, {120, 3600}, nullptr, {{"M02E0062\r", "#0\r"}}, {"M02E0062\r"}, OK, nullptr},
        {"130 on-delay beyond the field", 130, {0, 0xFFFFu * 60u + 60u}, nullptr, {}, {}, BAD, nullptr},
        {"131", 131, {}, nullptr, {{"K\r", "#0\r"}}, {"K\r"}, OK, nullptr},
        {"132 index from 0", 132, {1, 0}, nullptr, {{"M0:2\r", "#0\r"}}, {"M0:2\r"}, OK, nullptr},
        {"133", 133, {0, 120}, nullptr, {{"G2:1\r", "#0\r"}}, {"G2:1\r"}, OK, nullptr},
        {"133 raised to a minute", 133, {0, 30}, quirks(U::QUIRK_OUTLET_ON_DELAY_MIN), {{"G1:1\r", "#0\r"}},
         {"G1:1\r"}, OK, nullptr},
        {"133 B raised too", 133, {0, 59}, quirks(U::QUIRK_OUTLET_ON_DELAY_MIN_B), {{"G1:1\r", "#0\r"}}, {"G1:1\r"},
         OK, nullptr},
        {"133 zero stays", 133, {0, 0}, quirks(U::QUIRK_OUTLET_ON_DELAY_MIN), {{"G0:1\r", "#0\r"}}, {"G0:1\r"}, OK,
         nullptr},
        {"134 outlet number", 134, {1}, nullptr, {{"KM:1\r", "#0\r"}}, {"KM:1\r"}, OK, nullptr},
        {"134 outlet 0", 134, {0}, nullptr, {}, {}, BAD, nullptr},
        {"177", 177, {}, nullptr, {{"AJ\r", "#0\r"}}, {"AJ\r"}, OK, nullptr},
    };
    // The outlet rows count in two ways: 132 and 133 take an index from 0, so index 1 becomes ":2"
    // on the wire, while 134 takes the outlet number itself and refuses 0. The on-delay quirks
    // raise 30 s or 59 s to one minute but leave 0 as it is.
    RunRows(rows);
}

TEST(V2eODMCommands, ClockTextIsTheLocalTime)
{
    std::tm local{};
    // tm_year counts from 1900 and tm_mon from 0, so the 2 below means March, the "03" in the
    // expected text.
    local.tm_year = 2024 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 5;
    local.tm_hour = 7;
    local.tm_min = 8;
    local.tm_sec = 9;
    // timegm takes the fields as UTC. The zone "CET-1" is one hour ahead of UTC, so the hour is
    // taken off again when the clock is set. UTC is then 06:08:09, and the "07" in the command
    // proves that local time is used.
    const std::time_t at = timegm(&local);
    test::FixedClock clock("CET-1", at - 3600);  // 07:08:09 in CET
    const std::vector<Row> rows = {
        {"225", 225, {}, [](U& u) { Cache(u.m_dateTimeSupported, true); }, {{"K12:240305070809\r", "#0\r"}},
         {"K12:240305070809\r"}, OK, nullptr},
    };
    RunRows(rows);
}

TEST(V2eODMCommands, FailedExchangesOnlySetTheStatus)
{
    // Each answer is tried on a setting and on a command, which must both turn it into the same
    // status. The empty text stands for a UPS that stays silent.
    const std::pair<std::string, std::uint32_t> answers[] = {
        {"#-3\r", UNSUPPORTED},
        {"#-10\r", kelo::driver::DRV_ERR_ACCEPT_NOT_NOW},
        {"#-21\r", kelo::driver::DRV_ERR_OUTLET_NOT_SWITCHABLE},
        {"#-23\r", kelo::driver::DRV_ERR_OUTLET_NOT_SCHEDULABLE},
        {"", FAILURE},
    };
    for (const auto& answer : answers) {
        SCOPED_TRACE(answer.first);
        Bench bench;
        // Differs from the parameter 1 below, so the setting is really sent, and it is available,
        // so the read of 76 can answer.
        Cache(bench.ups.m_alarmControl, false);
        if (!answer.first.empty()) {
            bench.fake.On([](const std::string&) { return true; }).Reply(answer.first);
        }
        EXPECT_EQ(bench.Run(109, {1}).status, answer.second);
        EXPECT_EQ(bench.Run(121, {}).status, answer.second);
        // The failed setting must not have stored its value.
        EXPECT_FALSE(bench.ups.m_alarmControl.value);
        // The proxy keeps serving: the next read answers from the cache.
        EXPECT_EQ(bench.Read(76), std::make_pair(OK, Values{0}));
    }
}

// A silent UPS costs one read expiry (500 ms) per exchange of the row: the
// sleep and its fallback two, a walk one per switchable outlet; nothing
// waits longer.
TEST(V2eODMCommands, ASilentUpsCostsOneExpiryPerExchange)
{
    struct Case {
        std::uint32_t id;
        Params params;
        std::size_t exchanges;
    };
    // 127 sends the sleep and then the turn-off; 118 has three parameters but only two switchable
    // outlets.
    const Case cases[] = {{121, {}, 1}, {127, {90}, 2}, {118, {60, 60, 60}, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Bench bench;
        // Makes an unanswered command take up the read expiry, which is what this test measures.
        bench.fake.WaitOnSilence(true);
        MakeOutlets(bench.ups, {true, false, true});
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(bench.Run(c.id, c.params).status, FAILURE);
        const auto spent = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(bench.fake.Written().size(), c.exchanges);
        EXPECT_GE(spent, std::chrono::milliseconds(500) * c.exchanges);
        // The allowance of 400 ms is shorter than one expiry, so a single additional wait would
        // already break the limit.
        EXPECT_LT(spent, std::chrono::milliseconds(500) * c.exchanges + std::chrono::milliseconds(400));
    }
}

}  // namespace
}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
