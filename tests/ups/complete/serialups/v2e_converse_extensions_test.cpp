// The statements of the later catalogue additions: extended settings, the
// date-and-time setup, the three-phase reads, the battery pack and module
// statements and the extension statements, driven on the test thread
// against a scripted link.
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kelo/driver/statement.h"
#include "support/fakecomm.h"
#include "support/fixedclock.h"
#include "ups/complete/extrainfo.h"
#include "ups/complete/serialups/v2eups.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {
namespace {

namespace v2e = ups::protocol::v2e;
using kelo::driver::DRV_ERR_BAD_PARAMETER;
using kelo::driver::DRV_ERR_DEVICE_FAILURE;
using kelo::driver::DRV_ERR_NOT_SUPPORTED;
using kelo::driver::DRV_ERR_SUCCESS;
using kelo::driver::Statement;
using test::FakeComm;
using test::FixedClock;
using Strings = std::vector<std::string>;
using Values = std::vector<std::int32_t>;
using Params = std::vector<std::uint32_t>;
using Prepare = void (*)(V2eUps&);

// Opens the protected side of the UPS to the tests: constructors as inherited, and the statement
// handler callable from outside.
struct TestUps : V2eUps {
    using V2eUps::OnHandleConverse;
    using V2eUps::V2eUps;
};

// Nothing to prepare.
void Bare(V2eUps&) {}

// Stores a value and raises the entry's flag together, the state an entry has after a successful
// read. Value is deduced apart from the entry's own type, so callers spell out types such as
// std::vector<int>; a bare braced list could not be deduced. Rows that want a cached but
// unavailable value assign to .value directly instead.
template <typename Entry, typename Value>
void Put(Entry& entry, Value value)
{
    entry.property.available = true;
    entry.value = std::move(value);
}

// Wraps one number as an element of a per-outlet list. The element's own flag is left as
// constructed, so the 329, 330 and 374 rows show that the flag of the whole list decides whether
// the statement answers.
UPS_VALUE<unsigned int> Outlet(unsigned int value)
{
    UPS_VALUE<unsigned int> outlet;
    outlet.value = value;
    return outlet;
}

// The boolean counterpart of Outlet, used by Outlets for the list of switchable outlets.
UPS_VALUE<bool> Switchable(bool value)
{
    UPS_VALUE<bool> outlet;
    outlet.value = value;
    return outlet;
}

// Fixture for the tests that run several statements on one UPS and script replies one by one. The
// two table tests build their own UPS for each row instead.
class ExtensionsTest : public ::testing::Test {
protected:
    // Nothing is made available here, so a statement that depends on an entry gives status 3 until
    // the test puts a value in or runs a fetch.
    ExtensionsTest() : ups(nullptr, ExtraInfo()) { ups.m_request = std::make_unique<v2e::Request>(&fake); }

    // Sends one statement through the handler and returns it with status, values and strings
    // filled in. Consecutive calls share the cache and the link, which the tests for repeated
    // settings and refreshed values rely on.
    Statement Run(std::uint32_t id, Params params = {})
    {
        Statement statement;
        statement.id = id;
        statement.params = std::move(params);
        ups.OnHandleConverse(&statement);
        return statement;
    }

    // Declared ahead of ups so that it outlives the request that points to it.
    FakeComm fake;
    TestUps ups;
};

// ---- queries ----

struct QueryRow {
    const char* name;
    std::uint32_t id;
    Params params;
    // Called without a null check, so a row with nothing to set up names Bare.
    Prepare prepare;
    // 0 is success, 3 unavailable or no such statement, 4 a bad or absent parameter.
    std::uint32_t status;
    Values values;
    Strings strings;
};

// Rows that use Put expect an answer; rows that set only .value expect status 3, since a cached
// value does not count while its flag is down. Module statements take a zero-based index: over the
// list 4, 6, parameter 1 answers 6 and parameter 2 gives status 4. 0xFFFFFFFF must also give 4, so
// the index may not turn into a negative number that passes the bounds check. Availability is a
// separate outcome: 340 with a valid index but a lowered flag gives 3. 326 and 378 answer even on
// an untouched UPS.
const QueryRow QUERY_ROWS[] = {
    // Date and time support, feature and identity texts.
    {"224 supported", 224, {}, [](V2eUps& u) { Put(u.m_dateTimeSupported, true); }, 0, {1}, {}},
    {"224 unavailable", 224, {}, &Bare, 3, {}, {}},
    {"227 text", 227, {}, [](V2eUps& u) { Put(u.m_lcdFirmwareVersion, std::string("L1.2")); }, 0, {}, {"L1.2"}},
    {"228 text", 228, {}, [](V2eUps& u) { Put(u.m_usbFirmwareVersion, std::string("U7")); }, 0, {}, {"U7"}},
    {"228 unavailable", 228, {}, [](V2eUps& u) { u.m_usbFirmwareVersion.value = "U7"; }, 3, {}, {}},
    {"229 no case", 229, {}, &Bare, 3, {}, {}},
    {"230 no case", 230, {}, &Bare, 3, {}, {}},
    {"231 no case", 231, {}, &Bare, 3, {}, {}},
    // Bypass phases.
    {"232 single phase", 232, {}, [](V2eUps& u) { Put(u.m_bypassVoltage, std::vector<unsigned int>{230100}); }, 0,
     {230100}, {}},
    {"233 three phases", 233, {},
     [](V2eUps& u) { Put(u.m_bypassFrequency, std::vector<unsigned int>{50000, 50100, 49900}); }, 0,
     {50000, 50100, 49900}, {}},
    {"234 unavailable", 234, {}, [](V2eUps& u) { u.m_bypassCurrent.value = {1000}; }, 3, {}, {}},
    // Extensions.
    {"320 tolerance", 320, {}, [](V2eUps& u) { Put(u.m_bypassFrequencyTolerance, 3u); }, 0, {3}, {}},
    {"322 allowed", 322, {}, [](V2eUps& u) { Put(u.m_bypassFrequencyToleranceRange, std::vector<int>{1, 3, 5}); },
     0, {1, 3, 5}, {}},
    {"323 text", 323, {}, [](V2eUps& u) { Put(u.m_batteryReplacedDateValue, std::string("x9")); }, 0, {}, {"x9"}},
    {"323 unavailable", 323, {}, &Bare, 3, {}, {}},
    {"324 supported", 324, {},
     [](V2eUps& u) {
         // 324 needs two things: support must be available and true, and the entry itself must be
         // available. The three rows after this one break one condition at a time and each gets
         // status 3.
         Put(u.m_batteryPackTypeSupported, true);
         Put(u.m_batteryPackType, true);
     },
     0, {1}, {}},
    {"324 support false", 324, {},
     [](V2eUps& u) {
         // Support is known here but false, which hides the pack type although that entry is
         // available and true.
         Put(u.m_batteryPackTypeSupported, false);
         Put(u.m_batteryPackType, true);
     },
     3, {}, {}},
    {"324 support unavailable", 324, {}, [](V2eUps& u) { Put(u.m_batteryPackType, true); }, 3, {}, {}},
    {"324 entry unavailable", 324, {}, [](V2eUps& u) { Put(u.m_batteryPackTypeSupported, true); }, 3, {}, {}},
    {"326 family", 326, {}, &Bare, 0, {3}, {}},
    {"327 cabinets", 327, {}, [](V2eUps& u) { Put(u.m_cabinetCountRange, std::vector<int>{0, 2, 4}); }, 0,
     {0, 2, 4}, {}},
    {"328 no case", 328, {}, &Bare, 3, {}, {}},
    {"333 no case", 333, {}, &Bare, 3, {}, {}},
    {"300 no case", 300, {}, &Bare, 3, {}, {}},
    {"329 per outlet", 329, {},
     [](V2eUps& u) { Put(u.m_outletListA, std::vector<UIntValue>{Outlet(5), Outlet(0xFFFF)}); }, 0, {5, 0xFFFF}, {}},
    {"329 no outlets", 329, {}, [](V2eUps& u) { Put(u.m_outletListA, std::vector<UIntValue>{}); }, 0, {}, {}},
    {"330 unavailable", 330, {}, [](V2eUps& u) { u.m_outletListB.value = {Outlet(1)}; }, 3, {}, {}},
    {"330 per outlet", 330, {}, [](V2eUps& u) { Put(u.m_outletListB, std::vector<UIntValue>{Outlet(7)}); }, 0, {7},
     {}},
    {"331 energy", 331, {}, [](V2eUps& u) { Put(u.m_energyConsumption, std::string("1234")); }, 0, {}, {"1234"}},
    {"332 period", 332, {}, [](V2eUps& u) { Put(u.m_testPeriod2, 14u); }, 0, {14}, {}},
    {"334 fault text", 334, {}, [](V2eUps& u) { Put(u.m_faultText, std::string("0A1B")); }, 0, {}, {"0A1B"}},
    {"335 width", 335, {}, [](V2eUps& u) { Put(u.m_multiDryRelay, 2u); }, 0, {2}, {}},
    {"374 per outlet", 374, {},
     [](V2eUps& u) {
         // Each outlet's number is copied by its bits: 0 stays 0 and 0xFFFFFFFF turns into -1,
         // while the 0xFFFF of the 329 row fits and remains 65535.
         Put(u.m_outletRuntimeThreshold, std::vector<UIntValue>{Outlet(300), Outlet(0), Outlet(0xFFFFFFFFu)});
     },
     0, {300, 0, -1}, {}},
    {"374 unavailable", 374, {}, &Bare, 3, {}, {}},
    {"376 tag J", 376, {}, [](V2eUps& u) { Put(u.m_statusTagJ, 1500u); }, 0, {1500}, {}},
    {"377 tag E", 377, {}, [](V2eUps& u) { Put(u.m_statusTagE, 20u); }, 0, {20}, {}},
    {"378 before any read", 378, {}, &Bare, 0, {0}, {}},
    {"378 days", 378, {}, [](V2eUps& u) { u.m_testPeriod3 = 1; }, 0, {1}, {}},
    {"379 allowed", 379, {}, [](V2eUps& u) { Put(u.m_runtimeThresholdRangeValues, std::vector<int>{300, 600}); }, 0,
     {300, 600}, {}},
    {"381 threshold", 381, {}, [](V2eUps& u) { Put(u.m_runtimeThreshold, 600u); }, 0, {600}, {}},
    {"382 event codes", 382, {}, [](V2eUps& u) { Put(u.m_upsEventCodes, Strings{"C01.1", "C22.3"}); }, 0, {},
     {"C01.1", "C22.3"}},
    {"382 unavailable", 382, {}, &Bare, 3, {}, {}},
    // Battery pack quantities.
    {"336 mode", 336, {}, [](V2eUps& u) { Put(u.m_batteryPackQuantity1, 2); }, 0, {2}, {}},
    {"337 count", 337, {}, [](V2eUps& u) { Put(u.m_batteryPackQuantity2, 3); }, 0, {3}, {}},
    {"338 allowed counts", 338, {}, [](V2eUps& u) { Put(u.m_batteryPackQuantity3, std::vector<int>{0, 1, 2}); }, 0,
     {0, 1, 2}, {}},
    {"338 unavailable", 338, {}, &Bare, 3, {}, {}},
    // External modules: two modules answered.
    {"339 count", 339, {}, [](V2eUps& u) { Put(u.m_extModuleCount, 2u); }, 0, {2}, {}},
    {"339 unavailable", 339, {}, [](V2eUps& u) { u.m_extModuleCount.value = 2; }, 3, {}, {}},
    {"340 module 2", 340, {1}, [](V2eUps& u) { Put(u.m_extModuleInfo1, std::vector<unsigned int>{4, 6}); }, 0, {6},
     {}},
    {"340 index past the modules", 340, {2},
     [](V2eUps& u) { Put(u.m_extModuleInfo1, std::vector<unsigned int>{4, 6}); }, 4, {}, {}},
    {"340 huge index", 340, {0xFFFFFFFFu},
     [](V2eUps& u) { Put(u.m_extModuleInfo1, std::vector<unsigned int>{4, 6}); }, 4, {}, {}},
    {"340 no parameter", 340, {}, [](V2eUps& u) { Put(u.m_extModuleInfo1, std::vector<unsigned int>{4}); }, 4, {},
     {}},
    {"340 unavailable", 340, {0}, [](V2eUps& u) { u.m_extModuleInfo1.value = {4}; }, 3, {}, {}},
    {"341 module 1", 341, {0}, [](V2eUps& u) { Put(u.m_extModuleInfo2, std::vector<unsigned int>{8, 9}); }, 0, {8},
     {}},
    {"342 texts", 342, {1},
     [](V2eUps& u) { Put(u.m_extModuleInfo3, std::vector<Strings>{{"a"}, {"b1", "b2"}}); }, 0, {}, {"b1", "b2"}},
    {"342 no modules", 342, {0}, [](V2eUps& u) { Put(u.m_extModuleInfo3, std::vector<Strings>{}); }, 4, {}, {}},
    {"343 texts", 343, {0}, [](V2eUps& u) { Put(u.m_extModuleInfo4, std::vector<Strings>{{"c"}}); }, 0, {}, {"c"}},
    {"344 flags", 344, {0},
     [](V2eUps& u) { Put(u.m_extModuleEqualizing1, std::vector<std::vector<bool>>{{true, false, true}}); }, 0,
     {1, 0, 1}, {}},
    {"348 empty flag list", 348, {0},
     [](V2eUps& u) { Put(u.m_extModuleEqualizing5, std::vector<std::vector<bool>>{{}}); }, 0, {}, {}},
    {"348 index past", 348, {1},
     [](V2eUps& u) { Put(u.m_extModuleEqualizing5, std::vector<std::vector<bool>>{{true}}); }, 4, {}, {}},
    {"349 pack flag", 349, {1}, [](V2eUps& u) { Put(u.m_extModulePack1, std::vector<bool>{false, true}); }, 0, {1},
     {}},
    {"354 pack flag", 354, {0}, [](V2eUps& u) { Put(u.m_extModulePack6, std::vector<bool>{false}); }, 0, {0}, {}},
    {"354 index past", 354, {1}, [](V2eUps& u) { Put(u.m_extModulePack6, std::vector<bool>{false}); }, 4, {}, {}},
    // The internal module.
    {"355 valid", 355, {}, [](V2eUps& u) { Put(u.m_moduleStatusValid, true); }, 0, {1}, {}},
    {"355 unavailable", 355, {}, &Bare, 3, {}, {}},
    {"356 count", 356, {}, [](V2eUps& u) { Put(u.m_intModuleInfo1, 2u); }, 0, {2}, {}},
    {"357 second value", 357, {}, [](V2eUps& u) { Put(u.m_intModuleInfo2, 7u); }, 0, {7}, {}},
    {"358 texts", 358, {}, [](V2eUps& u) { Put(u.m_intModuleInfo3, Strings{"a1", "a2"}); }, 0, {}, {"a1", "a2"}},
    {"359 unavailable", 359, {}, [](V2eUps& u) { u.m_intModuleInfo4.value = {"b"}; }, 3, {}, {}},
    {"360 flags", 360, {}, [](V2eUps& u) { Put(u.m_intModuleEqualizing1, std::vector<bool>{true, true, false}); }, 0,
     {1, 1, 0}, {}},
    {"364 empty flags", 364, {}, [](V2eUps& u) { Put(u.m_intModuleEqualizing5, std::vector<bool>{}); }, 0, {}, {}},
    {"362 module unavailable", 362, {}, [](V2eUps& u) { u.m_intModuleEqualizing3.value = {true}; }, 3, {}, {}},
    {"365 pack flag", 365, {}, [](V2eUps& u) { Put(u.m_intModulePack1, true); }, 0, {1}, {}},
    {"370 module unavailable", 370, {}, [](V2eUps& u) { u.m_intModulePack6.value = true; }, 3, {}, {}},
};

// Runs the table with a new UPS per row, so a value put in for one statement cannot make a later
// row succeed.
TEST_F(ExtensionsTest, QueriesAnswerFromTheCacheWithoutTraffic)
{
    for (const QueryRow& row : QUERY_ROWS) {
        SCOPED_TRACE(row.name);
        TestUps fresh(nullptr, ExtraInfo());
        // The link is shared by all rows on purpose: the single check after the loop then proves
        // that none of the queries caused traffic.
        fresh.m_request = std::make_unique<v2e::Request>(&fake);
        row.prepare(fresh);
        Statement statement;
        statement.id = row.id;
        statement.params = row.params;
        fresh.OnHandleConverse(&statement);
        EXPECT_EQ(statement.status, row.status);
        EXPECT_EQ(statement.values, row.values);
        EXPECT_EQ(statement.strings, row.strings);
    }
    EXPECT_TRUE(fake.Written().empty());
}

// ---- settings and commands ----

struct SettingRow {
    // One setting or command with its setup, the UPS's reply, what must go out and what a read
    // gives afterwards.
    const char* name;
    std::uint32_t id;
    Params params;
    // Brings the cache to the known starting point against which the row's parameter is a change,
    // an equal value or an unlisted one.
    Prepare prepare;
    const char* reply;  // the UPS's answer to any command; null: silence
    // The complete traffic in order; an empty list means the statement was settled without asking
    // the UPS.
    Strings written;
    std::uint32_t status;
    std::uint32_t readId;  // the read statement checked afterwards, 0 for none
    // Compared without the read's status, so an empty list also fits a read that is itself
    // unavailable, as in the 220 row with its gate down.
    Values readValues;
};

// Known and off: parameter 0 is then equal and sends nothing, and parameter 7 is a change that
// goes out as 1.
void GeneratorOff(V2eUps& u)
{
    Put(u.m_generatorMode, false);
}

// The list holds 0, 2 and 5 and the current value is 2. So 5 is a listed change, 2 is equal, and 9
// shows that a number outside the list is sent all the same.
void ScreenSaver2(V2eUps& u)
{
    Put(u.m_screenSaverRange, std::vector<int>{0, 2, 5});
    Put(u.m_screenSaver, 2u);
}

// Starts at 0 so that parameter 1 is a change; 222 then stores 1 and 210 reads it back.
void QualifyBypass0(V2eUps& u)
{
    Put(u.m_qualifyBypassRange, std::vector<int>{0, 1});
    Put(u.m_qualifyBypass, 0u);
}

// Starts at 10. A refused 20 must leave 10 in place, and 0xFFFFFFFF is written in signed decimal
// as "-1", although the list does not hold it.
void LineDelay10(V2eUps& u)
{
    Put(u.m_batteryToLineDelayRange, std::vector<int>{10, 20});
    Put(u.m_batteryToLineDelay, 10u);
}

// Fills both the list and the value, because 321 is gated by the list: the row that puts in the
// value alone gets status 3 and sends nothing.
void Tolerance1(V2eUps& u)
{
    Put(u.m_bypassFrequencyToleranceRange, std::vector<int>{1, 3});
    Put(u.m_bypassFrequencyTolerance, 1u);
}

// Gives 336 the mode 1 and 337 the count 2, both of which must be available for 371. The rows send
// a count of 3, so a read of 337 shows whether the cache was touched: it still gives 2 after
// acceptance.
void PackQuantities(V2eUps& u)
{
    Put(u.m_batteryPackQuantity1, 1);
    Put(u.m_batteryPackQuantity2, 2);
}

// Allowed 300 and 600, written by the UPS as "1" and "2".
void RuntimeRawTexts(V2eUps& u)
{
    // The current threshold is 300, so 600 is the change and 300 the equal value in the 380 rows.
    Put(u.m_runtimeThreshold, 300u);
    // Values and texts belong together by position. The number 600 is second in the list, so 380
    // sends the second text and the command reads "C32:2" instead of "C32:600".
    u.m_runtimeThresholdRange.values = {300, 600};
    u.m_runtimeThresholdRange.texts = {"1", "2"};
}

// Makes the list available and appends one element per flag, in outlet order. It does not clear
// the list first, so it is meant for a UPS that has no outlets yet.
void Outlets(V2eUps& u, std::vector<bool> switchable)
{
    u.m_outletSwitchable.property.available = true;
    for (const bool on : switchable) {
        u.m_outletSwitchable.value.push_back(Switchable(on));
    }
}

// A refused or unanswered setting leaves the old value readable. In 371 the first parameter picks
// a letter, 0 for "a", 1 for "m" and 2 for "M"; mode 5 has none and gives status 4 unsent. 375
// pairs parameters and outlets by position and stops at the shorter list. An outlet that cannot
// switch still uses up its parameter: 300, 600, 900 with the second outlet fixed sends "C48:1,300"
// and "C48:3,900". A parameter with the top bit set gives status 4 for its outlet, yet the next
// one is still sent.
const SettingRow SETTING_ROWS[] = {
    // 220 to 223.
    {"220 on", 220, {7}, &GeneratorOff, "#0\r", {"C43:1\r"}, 0, 207, {1}},
    {"220 equal", 220, {0}, &GeneratorOff, "#0\r", {}, 0, 207, {0}},
    {"220 gate unavailable", 220, {1}, &Bare, "#0\r", {}, 3, 207, {}},
    {"220 no parameter", 220, {}, &GeneratorOff, "#0\r", {}, 4, 207, {0}},
    {"221 set", 221, {5}, &ScreenSaver2, "#0\r", {"C44:5\r"}, 0, 208, {5}},
    {"221 equal", 221, {2}, &ScreenSaver2, "#0\r", {}, 0, 208, {2}},
    {"221 not in the list is sent", 221, {9}, &ScreenSaver2, "#0\r", {"C44:9\r"}, 0, 208, {9}},
    {"221 gate unavailable", 221, {5},
     [](V2eUps& u) {
         // The order matters, since the helper raises the flag that the next line lowers. The
         // value stays available, so status 3 is owed to the list alone.
         ScreenSaver2(u);
         u.m_screenSaverRange.property.available = false;
     },
     "#0\r", {}, 3, 208, {2}},
    {"221 refused", 221, {5}, &ScreenSaver2, "#-3\r", {"C44:5\r"}, 3, 208, {2}},
    {"221 no reply", 221, {5}, &ScreenSaver2, nullptr, {"C44:5\r"}, 2, 208, {2}},
    {"222 set", 222, {1}, &QualifyBypass0, "#0\r", {"C45:1\r"}, 0, 210, {1}},
    {"223 top bit set", 223, {0xFFFFFFFFu}, &LineDelay10, "#0\r", {"C46:-1\r"}, 0, 212, {-1}},
    {"223 out of range", 223, {20}, &LineDelay10, "#-4\r", {"C46:20\r"}, 4, 212, {10}},
    // 321, 325.
    {"321 set", 321, {3}, &Tolerance1, "#0\r", {"C49:3\r"}, 0, 320, {3}},
    {"321 equal", 321, {1}, &Tolerance1, "#0\r", {}, 0, 320, {1}},
    {"321 gate unavailable", 321, {3}, [](V2eUps& u) { Put(u.m_bypassFrequencyTolerance, 1u); }, "#0\r", {}, 3, 320,
     {1}},
    {"325 nine", 325, {9}, [](V2eUps& u) {
         // The cached type is false and the command sends 1, yet 324 still reads 0 afterwards:
         // unlike the settings above, 325 does not store what the UPS accepted.
         Put(u.m_batteryPackTypeSupported, true);
         Put(u.m_batteryPackType, false);
     },
     "#0\r", {"C50:1\r"}, 0, 324, {0}},
    {"325 zero without any gate", 325, {0}, &Bare, "#0\r", {"C50:0\r"}, 0, 0, {}},
    {"325 refused", 325, {1}, &Bare, "#-4\r", {"C50:1\r"}, 4, 0, {}},
    // 371 to 373.
    {"371 M", 371, {2, 3}, &PackQuantities, "#0\r", {"C57:M,3\r"}, 0, 337, {2}},
    {"371 a", 371, {0, 3}, &PackQuantities, "#0\r", {"C57:a,3\r"}, 0, 0, {}},
    {"371 m", 371, {1, 0}, &PackQuantities, "#0\r", {"C57:m,0\r"}, 0, 0, {}},
    {"371 mode 5", 371, {5, 3}, &PackQuantities, "#0\r", {}, 4, 0, {}},
    {"371 one parameter", 371, {2}, &PackQuantities, "#0\r", {}, 4, 0, {}},
    {"371 count unavailable", 371, {2, 3},
     [](V2eUps& u) {
         // Keeps both numbers and lowers the count's flag, to show that 371 wants the count known
         // before it sends.
         PackQuantities(u);
         u.m_batteryPackQuantity2.property.available = false;
     },
     "#0\r", {}, 3, 0, {}},
    {"371 mode unavailable", 371, {2, 3},
     [](V2eUps& u) {
         // The same check for the mode: either flag being down is enough for status 3 with nothing
         // sent.
         PackQuantities(u);
         u.m_batteryPackQuantity1.property.available = false;
     },
     "#0\r", {}, 3, 0, {}},
    {"371 refused", 371, {2, 3}, &PackQuantities, "#-4\r", {"C57:M,3\r"}, 4, 0, {}},
    {"372 requery", 372, {7}, &PackQuantities, "#0\r", {"C58:7\r"}, 0, 0, {}},
    {"372 gate unavailable", 372, {7}, &Bare, "#0\r", {}, 3, 0, {}},
    {"372 no parameter", 372, {}, &PackQuantities, "#0\r", {}, 4, 0, {}},
    {"373 unavailable", 373, {}, &Bare, "#5\r", {}, 3, 0, {}},
    // 380.
    {"380 raw text", 380, {600}, &RuntimeRawTexts, "#0\r", {"C32:2\r"}, 0, 381, {600}},
    {"380 not listed", 380, {450}, &RuntimeRawTexts, "#0\r", {}, 4, 381, {300}},
    {"380 equal while unavailable", 380, {300},
     [](V2eUps& u) {
         // The stored 300 still counts as equal although its flag is down, so 380 reports success
         // without sending. The read is left out because 381 would have no available value to
         // give.
         RuntimeRawTexts(u);
         u.m_runtimeThreshold.property.available = false;
     },
     "#0\r", {}, 0, 0, {}},
    {"380 range with an error code", 380, {450},
     [](V2eUps& u) {
         // With an error reply in place of a list there is nothing to look 450 up in, so it goes
         // out as a plain decimal and is stored once accepted. In the "not listed" row above, the
         // same 450 is turned down with status 4.
         Put(u.m_runtimeThreshold, 300u);
         u.m_runtimeThresholdRange("#-3\r");
     },
     "#0\r", {"C32:450\r"}, 0, 381, {450}},
    {"380 range without texts", 380, {450},
     [](V2eUps& u) {
         // Fills the numbers but not their texts. 450 is not among them and is still sent as it
         // stands, so the lookup that can refuse a value takes effect only when the texts are
         // there too.
         Put(u.m_runtimeThreshold, 300u);
         u.m_runtimeThresholdRange.values = {300, 600};
     },
     "#0\r", {"C32:450\r"}, 0, 381, {450}},
    {"380 refused", 380, {600}, &RuntimeRawTexts, "#-4\r", {"C32:2\r"}, 4, 381, {300}},
    // 375.
    {"375 skips an outlet that cannot switch", 375, {300, 600, 900},
     [](V2eUps& u) { Outlets(u, {true, false, true}); }, "#0\r", {"C48:1,300\r", "C48:3,900\r"}, 0, 0, {}},
    {"375 fewer parameters than outlets", 375, {300, 600},
     [](V2eUps& u) { Outlets(u, {true, true, true, true}); }, "#0\r", {"C48:1,300\r", "C48:2,600\r"}, 0, 0, {}},
    {"375 more parameters than outlets", 375, {300, 600, 900}, [](V2eUps& u) { Outlets(u, {true}); }, "#0\r",
     {"C48:1,300\r"}, 0, 0, {}},
    {"375 no outlets", 375, {300, 600}, &Bare, "#0\r", {}, 0, 0, {}},
    {"375 one parameter", 375, {300}, [](V2eUps& u) { Outlets(u, {true}); }, "#0\r", {}, 4, 0, {}},
    {"375 top bit set is refused unsent", 375, {0x80000000u, 600}, [](V2eUps& u) { Outlets(u, {true, true}); },
     "#0\r", {"C48:2,600\r"}, 4, 0, {}},
};

// Takes each row through the same steps: script the link, prepare the cache, run the statement,
// compare the traffic, then read back.
TEST_F(ExtensionsTest, SettingsAndCommands)
{
    for (const SettingRow& row : SETTING_ROWS) {
        SCOPED_TRACE(row.name);
        // One link per row, since both the scripted reply and the record of written commands would
        // otherwise carry over. It is declared before the UPS whose request points to it.
        FakeComm link;
        if (row.reply != nullptr) {
            // Answers any command that has no script of its own. Without this line the UPS stays
            // silent, which the 221 row without a reply turns into status 2.
            link.Unscripted().Reply(row.reply);
        }
        TestUps fresh(nullptr, ExtraInfo());
        fresh.m_request = std::make_unique<v2e::Request>(&link);
        row.prepare(fresh);
        Statement statement;
        statement.id = row.id;
        statement.params = row.params;
        fresh.OnHandleConverse(&statement);
        EXPECT_EQ(statement.status, row.status);
        // Settings and commands return nothing but a status; 373, which does answer a value, is
        // refused in this table and has its own tests below.
        EXPECT_TRUE(statement.values.empty());
        EXPECT_EQ(link.Written(), row.written);
        // The read comes after the traffic comparison and uses the same UPS, so it sees what the
        // setting left in the cache.
        if (row.readId != 0) {
            Statement read;
            read.id = row.readId;
            fresh.OnHandleConverse(&read);
            EXPECT_EQ(read.values, row.readValues);
        }
    }
}

// The second outlet is refused with -4 and the third with -3. The status is that of the first
// failure, not of the last, and the third command still goes out after the second has failed.
TEST_F(ExtensionsTest, WalkReportsTheFirstFailureAndGoesOn)
{
    Outlets(ups, {true, true, true});
    fake.On("C48:1,300\r").Reply("#0\r");
    fake.On("C48:2,600\r").Reply("#-4\r");
    fake.On("C48:3,900\r").Reply("#-3\r");
    const Statement statement = Run(375, {300, 600, 900});
    EXPECT_EQ(statement.status, DRV_ERR_BAD_PARAMETER);
    EXPECT_EQ(fake.Written(), (Strings{"C48:1,300\r", "C48:2,600\r", "C48:3,900\r"}));
}

TEST_F(ExtensionsTest, RuntimeThresholdSettingSendsNothingTheSecondTime)
{
    // Starts from 300, so the first 600 is a change. Its acceptance stores 600, and the second
    // call is then settled by comparison; the link shows one command for two successes.
    RuntimeRawTexts(ups);
    fake.On("C32:2\r").Reply("#0\r");
    EXPECT_EQ(Run(380, {600}).status, DRV_ERR_SUCCESS);
    EXPECT_EQ(Run(380, {600}).status, DRV_ERR_SUCCESS);
    EXPECT_EQ(fake.Written(), Strings{"C32:2\r"});
}

// ---- 373 ----

TEST_F(ExtensionsTest, UpdateTimeAsksTheUps)
{
    // A kept time of 5 makes the statement available and differs from every reply below, so it is
    // plain which number an answer came from.
    Put(ups.m_batteryModuleUpdateTime, 5);
    // Scripted for one use, so that the second call meets silence. Of the two numbers in the reply
    // the one after the comma is taken, so 34 is both answered and stored.
    fake.On("P58:T\r").Times(1).Reply("#12,34\r");
    Statement statement = Run(373);
    EXPECT_EQ(statement.status, DRV_ERR_SUCCESS);
    EXPECT_EQ(statement.values, Values{34});
    EXPECT_EQ(ups.m_batteryModuleUpdateTime.value, 34);

    // A failed exchange answers the time kept and stays available.
    statement = Run(373);
    // The status tells of the failure, while the value list still carries the 34 from the first
    // exchange; a caller has to look at the status to know the number is not fresh.
    EXPECT_EQ(statement.status, DRV_ERR_DEVICE_FAILURE);
    EXPECT_EQ(statement.values, Values{34});
    EXPECT_TRUE(ups.m_batteryModuleUpdateTime.property.available);

    // A reply with a single number is accepted as well, and 40 replaces the kept 34.
    fake.On("P58:T\r").Reply("#40\r");
    statement = Run(373);
    EXPECT_EQ(statement.status, DRV_ERR_SUCCESS);
    EXPECT_EQ(statement.values, Values{40});
    // Three calls, three commands: 373 asks the UPS each time, the failed call included, and does
    // not settle for the cached time.
    EXPECT_EQ(fake.Written(), (Strings{"P58:T\r", "P58:T\r", "P58:T\r"}));
}

TEST_F(ExtensionsTest, UpdateTimeRefusedByTheUps)
{
    Put(ups.m_batteryModuleUpdateTime, 5);
    // The field after the comma is not a number, so the reply cannot be used. The kept 5 is
    // answered and the entry stays available, just as after silence.
    fake.On("P58:T\r").Reply("#1,x\r");
    const Statement statement = Run(373);
    // Asks merely that the call does not succeed, without fixing which error a malformed reply
    // gives.
    EXPECT_NE(statement.status, DRV_ERR_SUCCESS);
    EXPECT_EQ(statement.values, Values{5});
    EXPECT_TRUE(ups.m_batteryModuleUpdateTime.property.available);
}

// ---- module statements after the fetches ----

TEST_F(ExtensionsTest, NoExternalModule)
{
    // "#NE" for module 1 ends the search at once. This is a successful outcome with a count of 0,
    // so the module lists are available but empty.
    fake.On("P58:1\r").Reply("#NE\r");
    ups.fetchExternalBatteryModuleStatus();
    EXPECT_EQ(Run(339).values, Values{0});
    EXPECT_EQ(Run(355).values, Values{1});
    // Index 0 lies past the end of an empty list, hence a bad parameter rather than "not
    // supported"; the latter is kept for a search that failed.
    EXPECT_EQ(Run(340, {0}).status, DRV_ERR_BAD_PARAMETER);
    const Statement texts = Run(342, {0});
    EXPECT_EQ(texts.status, DRV_ERR_BAD_PARAMETER);
    EXPECT_TRUE(texts.strings.empty());
}

// The fetch asks for modules 1, 2 and 3 and stops at "#NE", leaving a count of 2. Statement index
// 0 then stands for module 1 and index 1 for module 2.
TEST_F(ExtensionsTest, TwoExternalModules)
{
    // The leading 2 is what 340 answers and also the length of the two text lists: a1, a2 go to
    // 342 and b1, b2 to 343. The 7 is answered by 341.
    fake.On("P58:1\r").Reply("#2,7,a1,a2,b1,b2,AH!,H\r");
    // Here the lists have one text each, c1 and d1, so the lengths may differ between modules.
    fake.On("P58:2\r").Reply("#1,8,c1,d1,x,@,\x08\x60\r");
    fake.On("P58:3\r").Reply("#NE\r");
    ups.fetchExternalBatteryModuleStatus();
    EXPECT_EQ(Run(339).values, Values{2});
    EXPECT_EQ(Run(340, {1}).values, Values{1});
    EXPECT_EQ(Run(340, {2}).status, DRV_ERR_BAD_PARAMETER);
    EXPECT_EQ(Run(341, {0}).values, Values{7});
    EXPECT_EQ(Run(342, {0}).strings, (Strings{"a1", "a2"}));
    EXPECT_EQ(Run(343, {1}).strings, Strings{"d1"});
    // "AH!" is 0x41, 0x48, 0x21; "H" is 0x48.
    EXPECT_EQ(Run(344, {0}).values, (Values{1, 1, 0}));
    // Each character of "AH!" gives one flag per list. 344 follows bit 0x40, set in 0x41 and 0x48
    // but not in 0x21; 347 follows 0x08, set in 0x48 alone; 348 follows 0x01, set in 0x41 and
    // 0x21.
    EXPECT_EQ(Run(347, {0}).values, (Values{0, 1, 0}));
    EXPECT_EQ(Run(348, {0}).values, (Values{1, 0, 1}));
    // The pack statements give a single flag per module instead of a list; "H" sets the first two
    // and leaves the third clear.
    EXPECT_EQ(Run(349, {0}).values, Values{1});
    EXPECT_EQ(Run(350, {0}).values, Values{1});
    EXPECT_EQ(Run(351, {0}).values, Values{0});
    // Module 2's pack item: 0x08 (flag 1) and 0x60 (flags 5 and 6).
    EXPECT_EQ(Run(349, {1}).values, Values{1});
    EXPECT_EQ(Run(353, {1}).values, Values{1});
    EXPECT_EQ(Run(354, {1}).values, Values{1});
}

TEST_F(ExtensionsTest, FailedEnumerationMakesTheExternalStatementsUnsupported)
{
    // The internal module is asked for as number 0 and the external ones from 1 upwards, so the
    // two fetches use separate scripts.
    fake.On("P58:0\r").Reply("#1,3,t,u,@,H\r");
    fake.On("P58:1\r").Reply("#1,3,t,u,@,H\r");
    ups.fetchInternalBatteryModuleStatus();
    // Module 1 answers properly, but the silence of module 2 fails the search as a whole and
    // module 1's data is not offered either. It runs after the internal fetch to show that its
    // failure leaves the internal data alone.
    ups.fetchExternalBatteryModuleStatus();  // module 2 stays silent
    for (std::uint32_t id = 339; id <= 354; ++id) {
        SCOPED_TRACE(id);
        // Index 0 would be valid had module 1 been kept, so status 3 here means the lists are
        // unavailable, not that the index is wrong.
        EXPECT_EQ(Run(id, {0}).status, DRV_ERR_NOT_SUPPORTED);
    }
    // The internal module's statements still answer from the first fetch.
    EXPECT_EQ(Run(355).values, Values{1});
    EXPECT_EQ(Run(356).values, Values{1});
}

TEST_F(ExtensionsTest, InternalModuleWithoutDataMakesItsStatementsUnsupported)
{
    // Good for one fetch, so that the second fetch gets the "#NE" scripted further down.
    fake.On("P58:0\r").Times(1).Reply("#2,7,a1,a2,b1,b2,AH!,H\r");
    ups.fetchInternalBatteryModuleStatus();
    // Confirms that the first fetch filled the entries; otherwise status 3 in the loop below would
    // prove nothing about their being withdrawn.
    EXPECT_EQ(Run(360).values, (Values{1, 1, 0}));
    EXPECT_EQ(Run(366).values, Values{1});
    fake.On("P58:0\r").Reply("#NE\r");
    ups.fetchInternalBatteryModuleStatus();
    // "#NE" is a proper answer, so the module status still counts as valid even though the
    // module's own data is gone.
    EXPECT_EQ(Run(355).values, Values{1});
    // Covers the count, the number, the texts and the flags alike: after "#NE" none of them may go
    // on answering from the earlier reply.
    for (std::uint32_t id = 356; id <= 370; ++id) {
        SCOPED_TRACE(id);
        const Statement statement = Run(id);
        EXPECT_EQ(statement.status, DRV_ERR_NOT_SUPPORTED);
        EXPECT_TRUE(statement.values.empty());
        EXPECT_TRUE(statement.strings.empty());
    }
}

// ---- 225 ----

// 2031-12-31 23:59:58 UTC.
constexpr std::time_t END_OF_2031 = 1956527998;

// A time zone and the command expected for the same instant in that zone.
struct ClockRow {
    const char* zone;
    const char* written;
};

// The digits are year, month, day, hour, minute and second, two each: 31 12 31 23 59 58. Two hours
// later the local clock shows 1 January 2032, 01:59:58, so all but the minutes and seconds change.
// A handler that sent UTC would pass the first row and fail the second.
const ClockRow CLOCK_ROWS[] = {
    {"UTC", "C47:311231235958\r"},
    // Two hours east of UTC: the local date is already the next year's.
    {"XYZ-2", "C47:320101015958\r"},
};

TEST_F(ExtensionsTest, DateAndTimeSendsTheLocalTime)
{
    for (const ClockRow& row : CLOCK_ROWS) {
        SCOPED_TRACE(row.zone);
        // Set before the statement runs and alive until the end of the row, because 225 takes no
        // parameter and reads the time itself.
        FixedClock clock(row.zone, END_OF_2031);
        FakeComm link;
        link.Unscripted().Reply("#0\r");
        TestUps fresh(nullptr, ExtraInfo());
        fresh.m_request = std::make_unique<v2e::Request>(&link);
        // 225 is gated by this entry, which must be available and true.
        Put(fresh.m_dateTimeSupported, true);
        Statement statement;
        statement.id = 225;
        fresh.OnHandleConverse(&statement);
        EXPECT_EQ(statement.status, DRV_ERR_SUCCESS);
        EXPECT_TRUE(statement.values.empty());
        EXPECT_EQ(link.Written(), Strings{row.written});
    }
}

TEST_F(ExtensionsTest, DateAndTimeRefused)
{
    FixedClock clock("UTC", END_OF_2031);
    Put(ups.m_dateTimeSupported, true);
    // The time goes out before the UPS can object, so the command is in the record even though the
    // statement ends with a bad parameter.
    fake.Unscripted().Reply("#-4\r");
    EXPECT_EQ(Run(225).status, DRV_ERR_BAD_PARAMETER);
    EXPECT_EQ(fake.Written(), Strings{"C47:311231235958\r"});
}

TEST_F(ExtensionsTest, DateAndTimeWithoutSupportSendsNothing)
{
    FixedClock clock("UTC", END_OF_2031);
    // First with support unknown, then with support known but false; both give the same status and
    // neither sends the time.
    EXPECT_EQ(Run(225).status, DRV_ERR_NOT_SUPPORTED);
    Put(ups.m_dateTimeSupported, false);
    EXPECT_EQ(Run(225).status, DRV_ERR_NOT_SUPPORTED);
    EXPECT_TRUE(fake.Written().empty());
}

}  // namespace
}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
