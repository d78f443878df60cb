// The dispatch frame and the reads of the v2eODM proxy, the walk over
// every id on three proxies, and a setting that outlives the next poll.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <cstddef>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kelo/driver/statement.h"
#include "kelo/driver/statementcatalogue.h"
#include "support/conversewalk.h"
#include "support/fakecomm.h"
#include "support/scopedcommfactory.h"
#include "support/simcore.h"
#include "support/v2esim.h"
#include "ups/complete/extrainfo.h"
#include "ups/complete/serialups/v2eODM_converse.h"
#include "ups/complete/serialups/v2eODMups.h"
#include "ups/protocol/v2eODM.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {
namespace {

namespace odm = protocol::v2eODM;
using kelo::driver::Statement;
using Params = std::vector<std::uint32_t>;
using Strings = std::vector<std::string>;
using Values = std::vector<std::int32_t>;
using U = V2eODMUps;

// Short names keep the expected status in each table row readable.
constexpr std::uint32_t OK = kelo::driver::DRV_ERR_SUCCESS;
constexpr std::uint32_t UNSUPPORTED = kelo::driver::DRV_ERR_NOT_SUPPORTED;
constexpr std::uint32_t BAD = kelo::driver::DRV_ERR_BAD_PARAMETER;

// Makes the handler, the poll and the constructors of V2eODMUps callable from the tests and adds
// no behaviour of its own, so what is tested is the proxy itself.
struct TestUps : V2eODMUps {
    using V2eODMUps::OnHandleConverse;
    using V2eODMUps::OnPolling;
    using V2eODMUps::V2eODMUps;
};

// Builds a new Statement for every call, so nothing a caller reads from the result can come from
// an earlier question.
Statement Ask(TestUps& ups, std::uint32_t id, const Params& params = {})
{
    Statement statement;
    statement.id = id;
    statement.params = params;
    ups.OnHandleConverse(&statement);
    return statement;
}

// Touches only the value and the available flag; the other property flags of the entry stay as
// they were. T is deduced from both arguments, so a plain value must have exactly the entry's
// type, hence the u suffixes and the explicit std::string in the callers. A braced list takes no
// part in the deduction.
template <typename T>
void Cache(UPS_VALUE<T>& entry, T value, bool available = true)
{
    entry.value = value;
    entry.property.available = available;
}

// An element of a per-outlet list carries its own property, separate from that of the list that
// holds it.
template <typename T>
UPS_VALUE<T> Element(T value, bool available)
{
    UPS_VALUE<T> element;
    element.value = value;
    element.property.available = available;
    return element;
}

// Three outlets, the second not switchable; the per-outlet lists filled,
// their elements' own flags clear.
void MakeThreeOutlets(U& ups)
{
    // The list itself becomes available while its elements' flags stay clear, so a read that
    // looked at the elements' flags would answer differently from one that looks at the list's.
    Cache(ups.m_outletSwitchable, {Element(true, false), Element(false, false), Element(true, false)});
    for (OutletUIntListValue* list :
         {&ups.m_outletTurnOffDelay, &ups.m_outletTurnOnDelay, &ups.m_outletThreshold, &ups.m_outletListA,
          &ups.m_outletListB}) {
        // Three different numbers, so that a swapped or repeated outlet shows in the answer.
        Cache(*list, {Element(60u, false), Element(120u, false), Element(180u, false)});
    }
    // The inverse pattern of the switchable list, so reading one in place of the other cannot
    // pass.
    Cache(ups.m_outletCriticalLoaded, {Element(false, false), Element(true, false), Element(false, false)});
    for (FlagListValue* flags : {&ups.m_outletScheduleTurnOff, &ups.m_outletScheduleTurnOn,
                                 &ups.m_outletAutomaticTurnOff, &ups.m_outletAutomaticTurnOn, &ups.m_outletState}) {
        // These lists hold plain flags with no property of their own per outlet.
        Cache(*flags, {true, false, true});
    }
}

// ---- the frame ----

TEST(V2eODMConverse, FrameRules)
{
    TestUps ups(nullptr, ExtraInfo{});
    // One id just past 382, the highest one the reads below use, and the greatest 32-bit value,
    // which turns into -1 if narrowed to int. For both the statement must come back exactly as it
    // went in: status, values and strings.
    for (const std::uint32_t id : {383u, 4294967295u}) {
        Statement statement;
        statement.id = id;
        statement.status = 77;
        statement.values = {-5};
        statement.strings = {"came with"};
        ups.OnHandleConverse(&statement);
        EXPECT_EQ(statement.status, 77u) << id;
        EXPECT_EQ(statement.values, Values{-5}) << id;
        EXPECT_EQ(statement.strings, Strings{"came with"}) << id;
    }
    struct Case {
        std::uint32_t id;
        Params params;
        std::uint32_t status;
    };
    // The parameter count is judged before availability: on this proxy with nothing cached, 95
    // without a parameter is BAD, and with one it gets as far as UNSUPPORTED. For 118, 130 and 215
    // a single parameter is still BAD.
    std::vector<Case> cases = {{95, {}, BAD}, {95, {1}, UNSUPPORTED}, {219, {}, BAD}, {219, {1}, UNSUPPORTED},
                               {118, {1}, BAD}, {130, {1}, BAD}, {215, {1}, BAD}, {166, {}, BAD},
                               {323, {}, UNSUPPORTED}};
    // For these ids the number of parameters makes no difference; none and two give the same
    // status.
    for (const std::uint32_t id : {37u, 49u, 71u, 72u, 74u, 180u, 205u, 206u, 214u}) {
        cases.push_back({id, {}, UNSUPPORTED});
        cases.push_back({id, {1, 2}, UNSUPPORTED});
    }
    for (std::uint32_t id = 331; id <= 381; ++id) {
        cases.push_back({id, {}, UNSUPPORTED});
    }
    for (const Case& c : cases) {
        Statement statement;
        statement.id = c.id;
        statement.params = c.params;
        // A preset status that no case expects, so a handler that returned without setting one
        // would be noticed.
        statement.status = 77;
        ups.OnHandleConverse(&statement);
        EXPECT_EQ(statement.status, c.status) << c.id << " with " << c.params.size();
        // A refused statement must not carry values, or a caller could take them for an answer.
        EXPECT_TRUE(statement.values.empty()) << c.id;
    }
}

// ---- reads ----

struct ReadCase {
    const char* name;
    std::uint32_t id;
    Params params;
    // Fills the cache before the read; null where the row wants a proxy just as constructed.
    std::function<void(U&)> prepare;
    std::uint32_t status;
    // Compared in full, so an empty list here asserts that the read added no values.
    Values values;
    Strings strings;
};

TEST(V2eODMConverse, ReadsByKind)
{
    // Availability and content are separate: an available empty list answers OK with no values, an
    // unavailable entry UNSUPPORTED. Numbers and flags come back in values, texts in strings. The
    // rows for 188, 189 and 326 prepare nothing, so those answers do not depend on a cached
    // reading.
    const ReadCase cases[] = {
        {"int", 1, {}, [](U& u) { Cache(u.m_outputVoltage, 230000u); }, OK, {230000}, {}},
        {"int unavailable", 1, {}, [](U& u) { Cache(u.m_outputVoltage, 230000u, false); }, UNSUPPORTED, {}, {}},
        {"flag", 15, {}, [](U& u) { Cache(u.m_testInProgress, true); }, OK, {1}, {}},
        {"phase list replaces the values", 0, {}, [](U& u) { Cache(u.m_inputVoltage, {230000u, 231000u, 229000u}); },
         OK, {230000, 231000, 229000}, {}},
        {"available empty list", 56, {}, [](U& u) { Cache(u.m_outputVoltageRangeValues, {}); }, OK, {}, {}},
        {"range list", 57, {}, [](U& u) { Cache(u.m_highTransferRangeValues, {250, 255}); }, OK, {250, 255}, {}},
        {"outlet flags", 90, {}, [](U& u) { MakeThreeOutlets(u); }, OK, {1, 0, 1}, {}},
        {"per-outlet flags ignore the elements' flags", 91, {}, [](U& u) { MakeThreeOutlets(u); }, OK, {1, 0, 1}, {}},
        {"per-outlet ints", 92, {}, [](U& u) { MakeThreeOutlets(u); }, OK, {60, 120, 180}, {}},
        {"per-outlet critical", 172, {}, [](U& u) { MakeThreeOutlets(u); }, OK, {0, 1, 0}, {}},
        {"per-outlet unavailable", 93, {}, nullptr, UNSUPPORTED, {}, {}},
        {"per-outlet available and empty", 329, {}, [](U& u) { Cache(u.m_outletListA, {}); }, OK, {}, {}},
        {"text", 52, {}, [](U& u) { Cache(u.m_modelName, std::string("ODM1500")); }, OK, {}, {"ODM1500"}},
        {"event codes as strings", 382, {}, [](U& u) { Cache(u.m_upsEventCodes, {"A1", "", "B2"}); }, OK, {},
         {"A1", "", "B2"}},
        {"188", 188, {}, nullptr, OK, {600}, {}},
        {"189", 189, {}, nullptr, OK, {3932100}, {}},
        {"326", 326, {}, nullptr, OK, {3}, {}},
        {"324 all three", 324, {},
         [](U& u) {
             // 324 answers when three things hold: the support entry is available, its value is
             // true, and the pack type entry is available. Each of the next three rows takes away
             // one of them.
             Cache(u.m_batteryPackTypeSupported, true);
             Cache(u.m_batteryPackType, true);
         },
         OK, {1}, {}},
        {"324 support flag clear", 324, {},
         [](U& u) {
             // The support entry can be read here but says no, which is enough for UNSUPPORTED
             // although the pack type itself is cached.
             Cache(u.m_batteryPackTypeSupported, false);
             Cache(u.m_batteryPackType, true);
         },
         UNSUPPORTED, {}, {}},
        {"324 support unavailable", 324, {},
         [](U& u) {
             // The value stays true and only the available flag is cleared, so a check of the
             // value alone would fail this row.
             Cache(u.m_batteryPackTypeSupported, true, false);
             Cache(u.m_batteryPackType, true);
         },
         UNSUPPORTED, {}, {}},
        {"324 entry unavailable", 324, {}, [](U& u) { Cache(u.m_batteryPackTypeSupported, true); }, UNSUPPORTED, {},
         {}},
        {"323 is never filled", 323, {}, nullptr, UNSUPPORTED, {}, {}},
        {"183", 183, {}, [](U& u) { Cache(u.m_configChangeCount, 4u); }, OK, {4}, {}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new proxy for each row, so that no row is answered from what an earlier one cached.
        TestUps ups(nullptr, ExtraInfo{});
        // Calling an empty std::function throws, so rows with a null prepare skip the call.
        if (c.prepare) {
            c.prepare(ups);
        }
        Statement statement;
        statement.id = c.id;
        statement.params = c.params;
        ups.OnHandleConverse(&statement);
        EXPECT_EQ(statement.status, c.status);
        EXPECT_EQ(statement.values, c.values);
        EXPECT_EQ(statement.strings, c.strings);
    }
}

TEST(V2eODMConverse, AttributeWordsAndChangedIds)
{
    TestUps ups(nullptr, ExtraInfo{});
    EXPECT_EQ(Ask(ups, 166, {75}).status, BAD);  // readable, but not registered
    EXPECT_EQ(Ask(ups, 166, {90}).status, BAD);
    // 91 is registered, but this proxy has no outlets yet, so the answer is OK with one word per
    // outlet, here none.
    const Statement none = Ask(ups, 166, {91});
    EXPECT_EQ(none.status, OK);
    EXPECT_TRUE(none.values.empty());

    // The flags become bits in the order of the fields: first 1, second 2, third 4, fourth 8,
    // fifth 16. The fourth is false and drops out, and the last field is merged as it stands, so
    // the word is 1 + 2 + 4 + 16 + 256 = 279.
    ups.m_outputVoltage.property = VALUE_PROPERTY{true, true, true, false, true, 0x100};
    const Statement word = Ask(ups, 166, {1});
    EXPECT_EQ(word.status, OK);
    EXPECT_EQ(word.values, Values{1 | 2 | 4 | 16 | 0x100});

    MakeThreeOutlets(ups);
    // For a per-outlet id the words come from the elements, not from the list. Only the second
    // outlet is settable, which is the bit 4, and the elements' available flags are clear, so the
    // answer is 0, 4, 0.
    ups.m_outletTurnOffDelay.value[1].property.settable = true;
    EXPECT_EQ(Ask(ups, 166, {92}).values, (Values{0, 4, 0}));

    // Each pair is an id and the stamp of its last change. 184 returns the ids whose stamp is at
    // least the parameter: 0 gives all three, 3 keeps 66 (stamp 3) and 178 (stamp 5) but drops 68
    // (stamp 1), and 6 is above them all, which is OK with an empty answer.
    ups.m_configChangeStamps.value = {{66, 3}, {68, 1}, {178, 5}};
    EXPECT_EQ(Ask(ups, 184, {0}).values, (Values{66, 68, 178}));
    EXPECT_EQ(Ask(ups, 184, {3}).values, (Values{66, 178}));
    const Statement above = Ask(ups, 184, {6});
    EXPECT_EQ(above.status, OK);
    EXPECT_TRUE(above.values.empty());
}

// Reads exchange nothing: they answer from the cache.
TEST(V2eODMConverse, ReadsDoNoIo)
{
    // Declared before the proxy and so destroyed after it, because the request keeps working
    // through this pointer.
    test::FakeComm fake;
    TestUps ups(nullptr, ExtraInfo{});
    ups.m_request = std::make_unique<odm::Request>(&fake);
    MakeThreeOutlets(ups);
    // The parameter 91 serves the reads that need one; for 166 it is a registered id, so that read
    // gets past its parameter check too.
    for (const CaseRow<V2eODMUps>& row : V2eODMReadCases()) {
        Ask(ups, row.id, {91});
    }
    EXPECT_TRUE(fake.Written().empty());
}

// ---- the walk ----

const std::set<std::uint32_t> KNOWN_STATUSES = {0, 1, 2, 3, 4, 5, 8, 9, 10};

// The most exchanges a statement may cost on ups.
std::size_t MostExchanges(std::uint32_t id, const Params& params, const U& ups)
{
    // Nothing may be sent for an id out of range, one the family does not carry, one with too few
    // parameters, or a query. The range test has to come first, since the later ones use the id to
    // look things up in the catalogue.
    if (id > kelo::driver::STMT_LAST_ID || !kelo::driver::IsCarriedBy(id, kelo::driver::FAMILY_V2EODM) ||
        params.size() < kelo::driver::RequiredParameters(kelo::driver::FAMILY_V2EODM, id) ||
        kelo::driver::StatementCatalogue()[id].kind == kelo::driver::StatementKind::QUERY) {
        return 0;
    }
    // These ids pair parameters with outlets by position and may cost one exchange per switchable
    // outlet reached. With outlets true, false, true, two parameters reach two outlets and allow 1
    // exchange; five parameters reach all three and allow 2.
    if (id >= 118 && id <= 120) {
        const auto& outlets = ups.m_outletSwitchable.value;
        const auto walked = static_cast<std::ptrdiff_t>(std::min(outlets.size(), params.size()));
        return static_cast<std::size_t>(std::count_if(outlets.begin(), outlets.begin() + walked,
                                                      [](const UPS_VALUE<bool>& outlet) { return outlet.value; }));
    }
    // Only 127 and 102 may send a second command after the first; any other setting or control
    // gets one.
    return id == 127 || id == 102 ? 2 : 1;
}

// The shared walk (every id with up to two edge parameters), then every id
// with five parameters; each statement costs at most its row's exchanges.
template <typename Written>
void Walk(TestUps& ups, Written written)
{
    // The growth of the written count across one call is the cost of that statement. The bound is
    // worked out after the call, from the statement and the outlet list as the handler left them.
    const auto handle = [&ups, &written](Statement& statement) {
        const std::size_t before = written();
        ups.OnHandleConverse(&statement);
        EXPECT_LE(written() - before, MostExchanges(statement.id, statement.params, ups));
    };
    const test::WalkRules rules{kelo::driver::FAMILY_V2EODM, test::CarriedIds(kelo::driver::FAMILY_V2EODM),
                                KNOWN_STATUSES};
    test::WalkStatements(rules, handle, written);
    for (std::uint32_t id = 0; id <= kelo::driver::STMT_LAST_ID; ++id) {
        // More parameters than the three outlets of the fixture, so an index taken from the
        // parameter count alone would run past the outlet lists.
        const Params five = {1, 2, 3, 4, 5};
        SCOPED_TRACE(test::DescribeStatement(id, five));
        Statement statement;
        statement.id = id;
        statement.params = five;
        handle(statement);
        EXPECT_EQ(KNOWN_STATUSES.count(statement.status), 1u) << "status " << statement.status;
    }
}

// Every setup refused, so that the sleep falls back and the battery
// threshold is read back: the most exchanges each statement can cost.
void RefuseEverything(test::FakeComm& fake)
{
    // The predicate accepts any command, so no command goes without this refusal.
    fake.On([](const std::string&) { return true; }).Reply("#-3\r");
}

void MakeEverythingAvailable(TestUps& ups)
{
    for (int id = 0; id <= static_cast<int>(kelo::driver::STMT_LAST_ID); ++id) {
        // Not every id has a property record; those without one give null and are skipped.
        if (VALUE_PROPERTY* record = ups.Record(id)) {
            record->available = true;
            record->settable = true;
        }
    }
    // Replaces the whole quirk word, so bits from construction play no part in the walk.
    ups.m_quirks = U::QUIRK_VERIFY_BATTERY_THRESHOLD | U::QUIRK_OUTLET_ON_DELAY_MIN;
}

TEST(V2eODMConverseWalk, UpsWithoutOutlets)
{
    test::FakeComm fake;
    RefuseEverything(fake);
    TestUps ups(nullptr, ExtraInfo{});
    ups.m_request = std::make_unique<odm::Request>(&fake);
    // No outlets are added here; with an empty outlet list the bound for 118 to 120 is 0, whatever
    // the parameters.
    MakeEverythingAvailable(ups);
    Walk(ups, [&fake] { return fake.Written().size(); });
}

TEST(V2eODMConverseWalk, ThreeOutletsOneNotSwitchable)
{
    test::FakeComm fake;
    RefuseEverything(fake);
    TestUps ups(nullptr, ExtraInfo{});
    ups.m_request = std::make_unique<odm::Request>(&fake);
    MakeEverythingAvailable(ups);
    // Comes after the flags are set: it replaces the lists' values and sets available again, but
    // leaves the lists' settable flag on. The new elements have their own flags clear.
    MakeThreeOutlets(ups);
    Walk(ups, [&fake] { return fake.Written().size(); });
}

TEST(V2eODMConverseWalk, NothingAvailableOverASilentLink)
{
    // No reply is set up, so a command that is sent gets no answer; the status must still be a
    // known one and the bound must still hold.
    test::FakeComm fake;
    TestUps ups(nullptr, ExtraInfo{});
    ups.m_request = std::make_unique<odm::Request>(&fake);
    for (int id = 0; id <= static_cast<int>(kelo::driver::STMT_LAST_ID); ++id) {
        if (VALUE_PROPERTY* record = ups.Record(id)) {
            record->available = false;
        }
    }
    Walk(ups, [&fake] { return fake.Written().size(); });
}

TEST(V2eODMConverseWalk, CasesAreExactlyTheCatalogues)
{
    std::set<std::uint32_t> cased;
    for (const V2eODMCaseRows* group : {&V2eODMReadCases(), &V2eODMSettingCases(), &V2eODMControlCases()}) {
        for (const CaseRow<V2eODMUps>& row : *group) {
            EXPECT_NE(row.run, nullptr) << row.id;
            // insert reports false for an id already in the set, so an id with a case in two
            // groups, or twice in one, fails here.
            EXPECT_TRUE(cased.insert(row.id).second) << "two cases for " << row.id;
        }
    }
    EXPECT_EQ(V2eODMReadCases().size(), 144u);
    EXPECT_EQ(V2eODMSettingCases().size() + V2eODMControlCases().size(), 45u);
    const std::vector<std::uint32_t> ids = V2eODMCases().Ids();
    // The combined table must hold the same ids as the three groups together, so a group left out
    // of it would show.
    EXPECT_EQ(std::set<std::uint32_t>(ids.begin(), ids.end()), cased);
    std::size_t carried = 0;
    for (std::uint32_t id = 0; id <= kelo::driver::STMT_LAST_ID; ++id) {
        const bool carries = kelo::driver::IsCarriedBy(id, kelo::driver::FAMILY_V2EODM);
        carried += carries ? 1 : 0;
        // Checked both ways: a carried id without a case fails, and so does a case for an id the
        // family does not carry.
        EXPECT_EQ(carries, cased.count(id) == 1) << id;
    }
    // Equals 144 + 45, the rows counted above. With every carried id cased and no id cased twice,
    // no case is left over for an id beyond the range of the loop.
    EXPECT_EQ(carried, 189u);
}

// ---- a setting against the simulated UPS ----

TEST(V2eODMConverseSim, AcceptedSettingIsReadAtOnceAndOutlivesThePoll)
{
    test::V2eSim sim(test::V2eODMProfileBasic());
    test::SimComm comm(sim);
    comm.SetBaudrate(2400);
    test::StubDevice device;
    TestUps ups(&device, ExtraInfo{});
    ups.m_request = std::make_unique<odm::Request>(&comm);
    ASSERT_TRUE(ups.PrepareReady());
    ASSERT_EQ(Ask(ups, 66).values, Values{230});
    // Drops the commands of the start-up reading, so the log compared below holds only what the
    // setting sent.
    sim.ClearLog();

    EXPECT_EQ(Ask(ups, 98, {240}).status, OK);
    EXPECT_EQ(sim.CommandTexts(), Strings{"K27:240\r"});
    // Read before any poll: the accepted value is already in the cache, and the setting's one
    // command was all that was sent.
    EXPECT_EQ(Ask(ups, 66).values, Values{240});
    // The UPS announces the change in its next record; the re-read brings
    // what it keeps, the same value.
    EXPECT_TRUE(ups.OnPolling());
    EXPECT_TRUE(ups.OnPolling());
    EXPECT_EQ(Ask(ups, 66).values, Values{240});
    // A value that is not accepted is refused before anything is sent, as the count of 0 for its
    // command shows.
    EXPECT_EQ(Ask(ups, 98, {235}).status, BAD);
    EXPECT_EQ(sim.CountOf("K27:235\r"), 0u);
    ups.m_request.reset();
}

}  // namespace
}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
