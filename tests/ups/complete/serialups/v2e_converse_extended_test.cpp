// Statements 183 to 218 of the v2e proxy: change tracking, capability
// bytes, maximum delays, condition flags, the extended settings' reads and
// the four extended settings with their wire text.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kelo/driver/statement.h"
#include "support/fakecomm.h"
#include "ups/complete/extrainfo.h"
#include "ups/complete/serialups/v2eups.h"
#include "ups/protocol/v2e.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {
namespace {

namespace v2e = ups::protocol::v2e;
using kelo::driver::Statement;
using test::FakeComm;
using Ints = std::vector<std::int32_t>;
using Strings = std::vector<std::string>;
using Params = std::vector<std::uint32_t>;

// The using-declarations make the inherited constructors and the statement handler reachable here,
// so a test calls OnHandleConverse directly and reads the outcome from the statement as soon as
// the call returns.
struct TestUps : V2eUps {
    using V2eUps::V2eUps;
    using V2eUps::OnHandleConverse;
};

// Every entry that statements 183 to 218 read, with a cached value of its
// shape; the available flags stay as the test sets them.
void FillValues(V2eUps& ups)
{
    // The counter equals the highest stamp below, so a query for changes since 4 finds nothing.
    ups.m_configChangeCount.value = 3;
    // Maps an entry id to the counter value at its last change. Statement 184 reports the ids
    // whose stamp is at least its parameter: with 2, the stamps 3, 2 and 3 pass and 197, 201 and
    // 203 come back, while 66 with stamp 1 drops out.
    ups.m_configChangeStamps.value = {{66, 1}, {197, 3}, {201, 2}, {203, 3}};
    ups.m_buzzerTestSupported.value = true;
    ups.m_featureFlag186.value = true;
    ups.m_turnOnDelaySupported.value = true;
    ups.m_runtimeLimitExpired.value = true;
    ups.m_alarmMuted.value = false;
    ups.m_statusFlag53.value = true;
    ups.m_statusFlag52.value = false;
    ups.m_statusFlag51.value = true;
    ups.m_bypassVoltageWindow1.value = 120;
    ups.m_bypassVoltageWindow2.value = 140;
    ups.m_bypassVoltageWindow1Range.value = {110, 115, 120};
    ups.m_bypassVoltageWindow2Range.value = {130, 140, 150};
    ups.m_ecoMode.value = 0;
    ups.m_ecoModeRange.value = {0, 10, 15};
    ups.m_manualBypassMode.value = false;
    ups.m_wiringFaultDetect.value = false;
    // The current functions are kept as text, although their allowed list below holds integers.
    // That is why 205 answers in strings and 206 in values.
    ups.m_dryRelayFunction.value = {"1", "4"};
    ups.m_dryRelayFunctionRange.value = {0, 1, 4};
    ups.m_generatorMode.value = true;
    // All bits set, to show that an unsigned entry reaches the signed result list as -1 instead of
    // being clamped or refused.
    ups.m_screenSaver.value = 0xFFFFFFFFu;
    ups.m_screenSaverRange.value = {0, 5};
    ups.m_qualifyBypass.value = 2;
    ups.m_qualifyBypassRange.value = {1, 2};
    ups.m_batteryToLineDelay.value = 30;
    ups.m_batteryToLineDelayRange.value = {10, 30, 60};
    ups.m_outletInformation.value = {-1, 0, 7};
}

// The ids of the entries above.
const int ENTRY_IDS[] = {183, 184, 185, 186, 187, 192, 193, 194, 195, 196, 197, 198, 199, 200, 201, 202,
                         203, 204, 205, 206, 207, 208, 209, 210, 211, 212, 213, 214};

// Fixture with one UPS on a scripted link. The cache is filled in the constructor but availability
// is left to each test, because the same cached values must give an answer or status 3 depending
// on that flag alone.
class ExtendedTest : public ::testing::Test {
protected:
    ExtendedTest() : ups(nullptr, ExtraInfo())
    {
        // Replaces the UPS's request object with one that talks to the fake link, so whatever a
        // statement sends ends up in fake.Written().
        ups.m_request = std::make_unique<v2e::Request>(&fake);
        FillValues(ups);
    }

    // Sets one flag value on the record of each id in ENTRY_IDS. 188 and 189 are not in that list
    // because their answers do not come from the cache.
    void MakeAvailable(bool available)
    {
        for (int id : ENTRY_IDS) {
            VALUE_PROPERTY* record = ups.Record(id);
            // Stops before the null pointer is used below. A fatal assertion returns from this
            // helper alone, so the calling test still carries on after it.
            ASSERT_NE(record, nullptr) << id;
            record->available = available;
        }
    }

    // Builds a statement, passes it through the handler and returns it by value. The values
    // argument preloads the result list, which lets a test tell an answer that replaces the list
    // from one that is appended to it.
    Statement Run(std::uint32_t id, Params params = {}, Ints values = {})
    {
        Statement statement;
        statement.id = id;
        statement.params = std::move(params);
        statement.values = std::move(values);
        // A marker that no test expects as a result: a handler path that forgot to write the
        // status would leave 77 and fail the comparison.
        statement.status = 77;
        ups.OnHandleConverse(&statement);
        return statement;
    }

    // Must stay declared before ups. Members are destroyed in reverse order, so the request inside
    // ups, which holds a pointer to this link, goes away first.
    FakeComm fake;
    TestUps ups;
};

// ---- queries ----

struct QueryRow {
    std::uint32_t id;
    Ints values;
    Strings strings;
};

// Expected answers when the entries are available, matching FillValues. Booleans come back as 1 or
// 0, lists keep their order, and 188 and 189 give fixed numbers that FillValues has no part in.
const QueryRow QUERY_ROWS[] = {
    {183, {3}, {}},
    {184, {66, 197, 201, 203}, {}},  // parameter 0: every stamped id
    {185, {1}, {}},
    {186, {1}, {}},
    {187, {1}, {}},
    {188, {600}, {}},
    {189, {3932100}, {}},
    {192, {1}, {}},
    {193, {0}, {}},
    {194, {1}, {}},
    {195, {0}, {}},
    {196, {1}, {}},
    {197, {120}, {}},
    {198, {140}, {}},
    {199, {110, 115, 120}, {}},
    {200, {130, 140, 150}, {}},
    {201, {0}, {}},
    {202, {0, 10, 15}, {}},
    {203, {0}, {}},
    {204, {0}, {}},
    {205, {}, {"1", "4"}},
    {206, {0, 1, 4}, {}},
    {207, {1}, {}},
    {208, {-1}, {}},  // the same bit pattern
    {209, {0, 5}, {}},
    {210, {2}, {}},
    {211, {1, 2}, {}},
    {212, {30}, {}},
    {213, {10, 30, 60}, {}},
    {214, {-1, 0, 7}, {}},
};

TEST_F(ExtendedTest, QueriesAnswerTheCache)
{
    MakeAvailable(true);
    for (const QueryRow& row : QUERY_ROWS) {
        // The parameter 0 is there for 184, which needs a counter value; the other queries give
        // the same answer with it.
        const Statement statement = Run(row.id, {0});
        EXPECT_EQ(statement.status, 0u) << row.id;
        EXPECT_EQ(statement.values, row.values) << row.id;
        EXPECT_EQ(statement.strings, row.strings) << row.id;
    }
    // Checked once after the loop, so it covers the whole table: a query is answered from memory
    // and puts nothing on the link.
    EXPECT_TRUE(fake.Written().empty());
}

// Unavailable: status 3 and nothing, although values are cached; 184 gives
// status 0 and no ids; 188 and 189 are constants.
TEST_F(ExtendedTest, UnavailableEntries)
{
    MakeAvailable(false);
    for (const QueryRow& row : QUERY_ROWS) {
        const Statement statement = Run(row.id, {0});
        const bool constant = row.id == 188 || row.id == 189;
        // 184 is the exception among the cached entries: without stamps it reports success with an
        // empty list, so a caller sees "nothing changed" rather than "not supported".
        const std::uint32_t status = (constant || row.id == 184) ? 0u : 3u;
        EXPECT_EQ(statement.status, status) << row.id;
        EXPECT_EQ(statement.values, constant ? row.values : Ints()) << row.id;
        EXPECT_TRUE(statement.strings.empty()) << row.id;
    }
    EXPECT_TRUE(fake.Written().empty());
}

TEST_F(ExtendedTest, NoCaseFor190And191)
{
    // With the known entries made available, status 3 here comes from the id itself and not from a
    // lowered flag.
    MakeAvailable(true);
    for (std::uint32_t id : {190u, 191u}) {
        const Statement statement = Run(id);
        EXPECT_EQ(statement.status, 3u) << id;
        EXPECT_TRUE(statement.values.empty()) << id;
    }
}

// A list replaces the values; 205 fills the strings and keeps the values;
// a single value is appended.
TEST_F(ExtendedTest, ListsReplaceValuesAndTextKeepsThem)
{
    MakeAvailable(true);
    // 99 is preloaded in these three calls. For the list it disappears, giving 10, 30, 60; for the
    // single value of 212 it stays in front, giving 99, 30.
    EXPECT_EQ(Run(213, {}, {99}).values, (Ints{10, 30, 60}));
    const Statement text = Run(205, {}, {99});
    EXPECT_EQ(text.values, Ints{99});
    EXPECT_EQ(text.strings, (Strings{"1", "4"}));
    EXPECT_EQ(Run(212, {}, {99}).values, (Ints{99, 30}));
}

TEST_F(ExtendedTest, AvailableEmptyListAnswersNothing)
{
    MakeAvailable(true);
    // Empties the list but leaves its flag up. An entry that is known to be empty gives status 0,
    // which a caller can tell apart from the status 3 of an unknown one.
    ups.m_outletInformation.value.clear();
    const Statement statement = Run(214);
    EXPECT_EQ(statement.status, 0u);
    EXPECT_TRUE(statement.values.empty());
}

// ---- changed ids ----

struct ChangedRow {
    Params params;
    bool available;
    std::uint32_t status;
    Ints ids;
};

// The comparison is "stamp not below the parameter", and the parameter is taken as unsigned:
// 0xFFFFFFFF lies above every stamp and yields nothing, where a signed -1 would let all four ids
// through.
const ChangedRow CHANGED_ROWS[] = {
    {{0}, true, 0, {66, 197, 201, 203}},
    {{2}, true, 0, {197, 201, 203}},
    {{3, 9}, true, 0, {197, 203}},  // extra parameters ignored
    {{4}, true, 0, {}},             // one above the counter
    {{0xFFFFFFFFu}, true, 0, {}},
    {{0}, false, 0, {}},  // stamps unknown: no ids, not status 3
    {{}, true, 4, {}},    // the counter value is required
};

TEST_F(ExtendedTest, ChangedIdsFromTheStamps)
{
    for (const ChangedRow& row : CHANGED_ROWS) {
        // Set again for each row because the rows share one UPS; otherwise the row with unknown
        // stamps would affect the one after it.
        ups.m_configChangeStamps.property.available = row.available;
        const Statement statement = Run(184, row.params);
        // Guards the label against indexing an empty parameter list in the last row.
        const std::string label = row.params.empty() ? "none" : std::to_string(row.params[0]);
        EXPECT_EQ(statement.status, row.status) << label;
        EXPECT_EQ(statement.values, row.ids) << label;
    }
}

// ---- settings ----

struct SettingRow {
    const char* name;
    std::uint32_t id;
    Params params;
    // Runs after the entries were made available, so it can lower a flag or alter a value for this
    // row alone.
    void (*prepare)(V2eUps&);  // a change to the ready cache, or null
    const char* reply;         // the UPS's answer to any command; null: silence
    // The exact commands in order of sending; an empty list asserts that nothing was sent.
    Strings wire;
    std::uint32_t status;
    // Read statements and what they answer afterwards.
    std::vector<std::pair<std::uint32_t, Ints>> reads;
};

// The reply that counts as acceptance. In the rows below "#-3" becomes status 3, "#-4" status 4
// and "#-10" status 5, while "#3", a bare "#" and silence all end as status 2.
const char* const OK = "#0\r";

// The cache takes the new value only after the reply "#0"; after a refusal or silence the reads
// still give the old one. A value equal to an available cached one succeeds unsent. The window
// command carries both numbers even if one is unchanged: 120, 150 against the cached 120, 140
// sends "C38:120,150". On/off settings reduce the parameter to 0 or 1 before comparing and
// sending. Rows that lower an entry's flag leave its id out of the reads, since the read loop
// expects status 0.
const SettingRow SETTING_ROWS[] = {
    // Bypass voltage window.
    {"window both", 215, {115, 150}, nullptr, OK, {"C38:115,150\r"}, 0, {{197, {115}}, {198, {150}}}},
    {"window second only", 215, {120, 150}, nullptr, OK, {"C38:120,150\r"}, 0, {{197, {120}}, {198, {150}}}},
    {"window extra parameter", 215, {110, 130, 7}, nullptr, OK, {"C38:110,130\r"}, 0, {{197, {110}}, {198, {130}}}},
    {"window equal", 215, {120, 140}, nullptr, OK, {}, 0, {{197, {120}}, {198, {140}}}},
    // The lists gate by their available flags only; a value they do not
    // hold goes out all the same.
    {"window first not listed", 215, {116, 140}, nullptr, OK, {"C38:116,140\r"}, 0, {{197, {116}}, {198, {140}}}},
    {"window second not listed", 215, {120, 145}, nullptr, OK, {"C38:120,145\r"}, 0, {{197, {120}}, {198, {145}}}},
    {"window empty list", 215, {115, 150}, [](V2eUps& u) { u.m_bypassVoltageWindow2Range.value.clear(); }, OK,
     {"C38:115,150\r"}, 0, {{197, {115}}, {198, {150}}}},
    {"window equal but unavailable", 215, {120, 140},
     [](V2eUps& u) { u.m_bypassVoltageWindow1.property.available = false; }, OK, {"C38:120,140\r"}, 0,
     {{198, {140}}}},
    {"window first list unavailable", 215, {115, 150},
     [](V2eUps& u) { u.m_bypassVoltageWindow1Range.property.available = false; }, OK, {}, 3, {{197, {120}}}},
    {"window second list unavailable", 215, {115, 150},
     [](V2eUps& u) { u.m_bypassVoltageWindow2Range.property.available = false; }, OK, {}, 3, {{198, {140}}}},
    {"window first 0 refused by the form", 215, {0, 150},
     nullptr, OK, {}, 4, {{197, {120}}}},
    {"window too few parameters", 215, {115}, nullptr, OK, {}, 4, {{197, {120}}}},
    {"window UPS error 3", 215, {115, 150}, nullptr, "#-3\r", {"C38:115,150\r"}, 3, {{197, {120}}, {198, {140}}}},
    {"window UPS error 10", 215, {115, 150}, nullptr, "#-10\r", {"C38:115,150\r"}, 5, {{197, {120}}}},
    {"window no reply", 215, {115, 150}, nullptr, nullptr, {"C38:115,150\r"}, 2, {{197, {120}}, {198, {140}}}},
    // Eco mode: gated on its allowed list.
    {"eco", 216, {10}, nullptr, OK, {"C39:10\r"}, 0, {{201, {10}}}},
    {"eco equal", 216, {0}, nullptr, OK, {}, 0, {{201, {0}}}},
    {"eco not listed", 216, {5}, nullptr, OK, {"C39:5\r"}, 0, {{201, {5}}}},
    {"eco empty list", 216, {10}, [](V2eUps& u) { u.m_ecoModeRange.value.clear(); }, OK, {"C39:10\r"}, 0,
     {{201, {10}}, {202, {}}}},
    {"eco list unavailable", 216, {10}, [](V2eUps& u) { u.m_ecoModeRange.property.available = false; }, OK, {}, 3,
     {{201, {0}}}},
    {"eco value unavailable, list available", 216, {15},
     [](V2eUps& u) { u.m_ecoMode.property.available = false; }, OK, {"C39:15\r"}, 0, {{202, {0, 10, 15}}}},
    {"eco signed decimal", 216, {0xFFFFFFFFu}, [](V2eUps& u) { u.m_ecoModeRange.value.push_back(-1); }, OK,
     {"C39:-1\r"}, 0, {{201, {-1}}}},
    {"eco UPS error 3", 216, {10}, nullptr, "#-3\r", {"C39:10\r"}, 3, {{201, {0}}}},
    {"eco positive reply", 216, {10}, nullptr, "#3\r", {"C39:10\r"}, 2, {{201, {0}}}},
    {"eco empty reply", 216, {10}, nullptr, "#\r", {"C39:10\r"}, 2, {{201, {0}}}},
    {"eco too few parameters", 216, {}, nullptr, OK, {}, 4, {{201, {0}}}},
    // Manual bypass mode: any non-zero parameter is on.
    {"manual bypass on", 217, {7}, nullptr, OK, {"C40:1\r"}, 0, {{203, {1}}}},
    {"manual bypass equal", 217, {0}, nullptr, OK, {}, 0, {{203, {0}}}},
    {"manual bypass off", 217, {0}, [](V2eUps& u) { u.m_manualBypassMode.value = true; }, OK, {"C40:0\r"}, 0,
     {{203, {0}}}},
    {"manual bypass unavailable", 217, {1}, [](V2eUps& u) { u.m_manualBypassMode.property.available = false; }, OK,
     {}, 3, {}},
    {"manual bypass UPS error 3", 217, {1}, nullptr, "#-3\r", {"C40:1\r"}, 3, {{203, {0}}}},
    // Wiring fault detection.
    {"wiring fault on", 218, {0x80000000u}, nullptr, OK, {"C41:1\r"}, 0, {{204, {1}}}},
    {"wiring fault equal", 218, {0}, nullptr, OK, {}, 0, {{204, {0}}}},
    {"wiring fault unavailable", 218, {1}, [](V2eUps& u) { u.m_wiringFaultDetect.property.available = false; }, OK,
     {}, 3, {}},
    {"wiring fault UPS error 3", 218, {1}, nullptr, "#-3\r", {"C41:1\r"}, 3, {{204, {0}}}},
    {"wiring fault UPS error 4", 218, {1}, nullptr, "#-4\r", {"C41:1\r"}, 4, {{204, {0}}}},
    {"wiring fault too few parameters", 218, {}, nullptr, OK, {}, 4, {{204, {0}}}},
};

TEST(ExtendedSettings, WireStatusAndCache)
{
    for (const SettingRow& row : SETTING_ROWS) {
        SCOPED_TRACE(row.name);
        // A new link and UPS per row keep one row's replies, sent commands and accepted values out
        // of the next.
        FakeComm fake;
        TestUps ups(nullptr, ExtraInfo());
        ups.m_request = std::make_unique<v2e::Request>(&fake);
        FillValues(ups);
        for (int id : ENTRY_IDS) {
            ups.Record(id)->available = true;
        }
        // Has to follow the loop above, which would otherwise raise a flag that the row wants
        // lowered.
        if (row.prepare != nullptr) {
            row.prepare(ups);
        }
        if (row.reply != nullptr) {
            // Matches whatever is sent, so a wrongly formed command is still answered and shows up
            // in the wire comparison instead of as a timeout.
            fake.On([](const std::string&) { return true; }).Reply(row.reply);
        }
        // A copy taken before the statement runs, for the comparison at the end.
        const auto stamps = ups.m_configChangeStamps.value;

        Statement statement;
        statement.id = row.id;
        statement.params = row.params;
        ups.OnHandleConverse(&statement);

        EXPECT_EQ(statement.status, row.status);
        EXPECT_TRUE(statement.values.empty());
        EXPECT_EQ(fake.Written(), row.wire);
        for (const auto& read : row.reads) {
            // Reads back through the handler rather than from the fields, which checks what a
            // client would see after the setting.
            Statement query;
            query.id = read.first;
            ups.OnHandleConverse(&query);
            EXPECT_EQ(query.status, 0u) << read.first;
            EXPECT_EQ(query.values, read.second) << read.first;
        }
        // A setting touches neither the change counter nor the stamps.
        EXPECT_EQ(ups.m_configChangeCount.value, 3u);
        EXPECT_EQ(ups.m_configChangeStamps.value, stamps);
    }
}

// 7 and 3 both mean on. The first call sends "C40:1" and stores true once accepted; the second
// finds the stored value equal and stays off the link. The reply is scripted for one use, so a
// repeated command would also fail its status check.
TEST_F(ExtendedTest, AcceptedOnOffThenEqualSendsNothing)
{
    MakeAvailable(true);
    fake.On("C40:1\r").Times(1).Reply("#0\r");
    EXPECT_EQ(Run(217, {7}).status, 0u);
    EXPECT_EQ(Run(217, {3}).status, 0u);
    EXPECT_EQ(fake.Written(), Strings{"C40:1\r"});
    EXPECT_EQ(Run(203).values, Ints{1});
}

}  // namespace
}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
