/*
 * Holds the statement catalogue, a table of ids with their names, kinds, parameter counts and
 * carrying families, to fixed numbers and lists, and checks that the lookup functions agree with
 * the rows. The first tests count and compare rows. The later ones run statements through
 * BeginDispatch and AnswerUnsupported, which change the statement in place, and then read back its
 * status and contents. No test alters the table, so they can run in any order. Adding a row,
 * renaming one or giving it to another family means changing the expected figures here too.
 */
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kelo/driver/statement.h"
#include "kelo/driver/statementcatalogue.h"

namespace veltranova {
namespace kelo {
namespace driver {
namespace {

// The per-family loops below run over this list, so a family left out of it would skip the
// parameter and unsupported-answer checks without any failure.
const std::vector<StatementFamily> ALL_FAMILIES = {FAMILY_V2E, FAMILY_V2EODM, FAMILY_HID, FAMILY_V3,
                                                   FAMILY_V1,  FAMILY_BOREA,  FAMILY_MA,  FAMILY_TAVO};

// Collects the ids of the rows that keep accepts. It takes a plain function pointer, so a lambda
// passed here can't capture anything. The result is a set, so its size counts distinct ids; it
// equals the number of rows only because each row has its own id, which the test of the names
// checks.
std::set<std::uint32_t> IdsWhere(bool (*keep)(const CatalogueEntry&))
{
    std::set<std::uint32_t> ids;
    for (const CatalogueEntry& entry : StatementCatalogue()) {
        if (keep(entry)) {
            ids.insert(entry.id);
        }
    }
    return ids;
}

TEST(StatementCatalogue, EachFamilyCarriesItsNumberOfIds)
{
    // The mark serves twice: as the label of a failed check and as the letter FamilyMark must
    // return for the family.
    struct Expected {
        StatementFamily family;
        char mark;
        int count;
    };
    const Expected expected[] = {
        {FAMILY_V2E, 'E', 258}, {FAMILY_V2EODM, 'O', 189}, {FAMILY_HID, 'H', 75}, {FAMILY_V3, '3', 54},
        {FAMILY_V1, '1', 63},   {FAMILY_BOREA, 'B', 87},   {FAMILY_MA, 'M', 97},  {FAMILY_TAVO, 'T', 141},
    };
    for (const Expected& family : expected) {
        int fromTable = 0;
        int fromLookup = 0;
        std::uint32_t highest = 0;
        // The count is taken in two ways, from the row's family bits and from IsCarriedBy. The
        // lookup is asked about every row, not just those whose bit is set, so an id that only the
        // lookup accepts makes the two totals differ.
        for (const CatalogueEntry& entry : StatementCatalogue()) {
            if (entry.families & FamilyBit(family.family)) {
                ++fromTable;
                // Keeps the last match, not the maximum. That is the highest id only because the
                // rows stand in ascending id order.
                highest = entry.id;
            }
            fromLookup += IsCarriedBy(entry.id, family.family) ? 1 : 0;
        }
        EXPECT_EQ(fromTable, family.count) << family.mark;
        EXPECT_EQ(fromLookup, family.count) << family.mark;
        EXPECT_EQ(FamilyMark(family.family), family.mark);
        // Every id a family carries out lies inside the ids it dispatches.
        EXPECT_LE(highest, LastDispatchedId(family.family)) << family.mark;
    }
}

TEST(StatementCatalogue, NamesAllButElevenIdsAndTheServiceAnswersThree)
{
    const auto& catalogue = StatementCatalogue();
    // The ids run from 0 to 382 without a gap, so row n is id n and 383 is the first id past the
    // end. The loop compares addresses: FindStatement must return a pointer into this same table,
    // not to a copy, and the table must not be rebuilt between calls.
    ASSERT_EQ(catalogue.size(), 383u);
    for (std::uint32_t id = 0; id < catalogue.size(); ++id) {
        EXPECT_EQ(catalogue[id].id, id);
        EXPECT_EQ(FindStatement(id), &catalogue[id]);
    }
    EXPECT_EQ(FindStatement(383), nullptr);
    EXPECT_EQ(StatementName(383), nullptr);

    // The same eleven ids must come out by missing name and by kind UNUSED, so a row can't have
    // one without the other. 383 rows less these 11 leave the 372 named ones.
    const std::set<std::uint32_t> unnamed = {49, 95, 96, 135, 136, 139, 159, 161, 244, 310, 333};
    EXPECT_EQ(IdsWhere([](const CatalogueEntry& e) { return e.name == nullptr; }), unnamed);
    EXPECT_EQ(IdsWhere([](const CatalogueEntry& e) { return e.kind == StatementKind::UNUSED; }), unnamed);
    EXPECT_EQ(IdsWhere([](const CatalogueEntry& e) { return e.name != nullptr; }).size(), 372u);

    const std::set<std::uint32_t> service = {137, 138, 328};
    EXPECT_EQ(IdsWhere([](const CatalogueEntry& e) { return e.kind == StatementKind::MANAGEMENT; }), service);
    // Fourteen ids have no family bit: the eleven unnamed ones and the three management
    // statements. Any other row without a family fails here.
    std::set<std::uint32_t> carriedByNone = unnamed;
    carriedByNone.insert(service.begin(), service.end());
    EXPECT_EQ(IdsWhere([](const CatalogueEntry& e) { return e.families == 0; }), carriedByNone);

    // The kinds and parameter counts of the rows, counted.
    EXPECT_EQ(IdsWhere([](const CatalogueEntry& e) { return e.kind == StatementKind::QUERY; }).size(), 275u);
    // Together the kinds cover the table: 275 queries, 74 settings, 20 commands, 3 management and
    // 11 unused make 383. A row that changes its kind therefore upsets two of these figures.
    EXPECT_EQ(IdsWhere([](const CatalogueEntry& e) { return e.kind == StatementKind::SETTING; }).size(), 74u);
    EXPECT_EQ(IdsWhere([](const CatalogueEntry& e) { return e.kind == StatementKind::COMMAND; }).size(), 20u);
    EXPECT_EQ(IdsWhere([](const CatalogueEntry& e) { return e.params == 1; }).size(), 91u);
    EXPECT_EQ(IdsWhere([](const CatalogueEntry& e) { return e.params == 2; }).size(), 10u);
    EXPECT_EQ(IdsWhere([](const CatalogueEntry& e) { return e.params > 2; }).size(), 0u);
}

TEST(StatementCatalogue, NamesMatchTheIds)
{
    // Requests carry statements as plain numbers, so the enumerator, the literal id and the name
    // are pinned together. An enumerator inserted in the middle would shift the later ones and
    // show up here.
    struct Sample {
        std::uint32_t enumerated;
        std::uint32_t id;
        const char* name;
    };
    const Sample samples[] = {
        {STMT_INPUT_VOLTAGE, 0, "STMT_INPUT_VOLTAGE"},
        {STMT_BATTERY_CAPACITY, 3, "STMT_BATTERY_CAPACITY"},
        {STMT_POWER_FAILURE, 11, "STMT_POWER_FAILURE"},
        {STMT_SETUP_TEST_PERIOD, 97, "STMT_SETUP_TEST_PERIOD"},
        {STMT_LIST_PROXIES, 137, "STMT_LIST_PROXIES"},
        {STMT_PROPERTY_ATTRIBUTES, 166, "STMT_PROPERTY_ATTRIBUTES"},
        {STMT_SETUP_U301, 304, "STMT_SETUP_U301"},
        {STMT_CABINET_COUNT_RANGE, 327, "STMT_CABINET_COUNT_RANGE"},
        {STMT_RECONNECTING, 328, "STMT_RECONNECTING"},
        {STMT_EXT_MODULE_COUNT, 339, "STMT_EXT_MODULE_COUNT"},
        {STMT_UPS_EVENT_CODES, 382, "STMT_UPS_EVENT_CODES"},
    };
    for (const Sample& sample : samples) {
        EXPECT_EQ(sample.enumerated, sample.id) << sample.name;
        ASSERT_NE(StatementName(sample.id), nullptr) << sample.id;
        EXPECT_STREQ(StatementName(sample.id), sample.name);
    }

    std::set<std::string> names;
    for (const CatalogueEntry& entry : StatementCatalogue()) {
        // Rows without a name are skipped, since a std::string can't be built from a null pointer.
        // For the others, insert reports false in second when the name was already there.
        if (entry.name != nullptr) {
            EXPECT_EQ(std::strncmp(entry.name, "STMT_", 5), 0) << entry.name;
            EXPECT_TRUE(names.insert(entry.name).second) << "twice: " << entry.name;
        }
    }
}

TEST(StatementCatalogue, ParameterCountsPerFamily)
{
    // Statement 97 is the case where the count depends on the family: two parameters for v2e, one
    // for the three families below. Note that ParameterCount takes the id first and
    // RequiredParameters the family first.
    EXPECT_EQ(ParameterCount(STMT_SETUP_TEST_PERIOD, FAMILY_V2E), 2u);
    for (const StatementFamily family : {FAMILY_V2EODM, FAMILY_MA, FAMILY_TAVO}) {
        EXPECT_EQ(ParameterCount(STMT_SETUP_TEST_PERIOD, family), 1u) << FamilyMark(family);
        EXPECT_EQ(RequiredParameters(family, STMT_SETUP_TEST_PERIOD), 1u) << FamilyMark(family);
    }
    EXPECT_EQ(RequiredParameters(FAMILY_V2E, STMT_SETUP_TEST_PERIOD), 2u);
    EXPECT_EQ(ParameterCount(STMT_SETUP_OUTLET_TURN_OFF_DELAY, FAMILY_V2E), 2u);
    EXPECT_EQ(ParameterCount(STMT_INPUT_VOLTAGE, FAMILY_V2E), 0u);
    EXPECT_EQ(ParameterCount(STMT_PROXY_NOT_FOUND, FAMILY_V2E), 1u);
    // An id outside the catalogue gives 0 rather than an error, so 0 alone doesn't show that a
    // statement exists.
    EXPECT_EQ(ParameterCount(500, FAMILY_V2E), 0u);

    // A family's check never asks more than the statement takes in that
    // family, for every id it carries out.
    for (const StatementFamily family : ALL_FAMILIES) {
        for (const CatalogueEntry& entry : StatementCatalogue()) {
            // Only carried ids are compared, because a family's check also covers ids it doesn't
            // carry out, such as 95 for v2e. If the check asked for more than the statement takes,
            // a complete statement would be answered as a bad parameter and never dispatched.
            if (IsCarriedBy(entry.id, family)) {
                EXPECT_LE(RequiredParameters(family, entry.id), ParameterCount(entry.id, family))
                    << FamilyMark(family) << " " << entry.name;
            }
        }
    }
    EXPECT_EQ(RequiredParameters(FAMILY_V2E, 500), 0u);
}

// One call of BeginDispatch and its expected outcome. The label starts with the family's mark, and
// params is how many parameters the statement has, not their values.
struct DispatchCase {
    const char* what;
    StatementFamily family;
    std::uint32_t id;
    std::size_t params;
    bool inError;
    DispatchStep step;
    std::uint32_t status;  // for UNTOUCHED: the status as the statement came
};

// The rows fix the order of the rules. An id above 382, or a HID device in error, leaves the
// statement alone before its parameters are looked at. The parameter check comes before the
// question whether the family carries the id: v2e answers 95 with a bad parameter when it has
// none, and with not supported when it has one. For v3 that second answer is success, so its
// status 0 doesn't prove that anything was carried out.
TEST(StatementCatalogue, DispatchRules)
{
    constexpr std::uint32_t CAME_WITH = 7;  // a status no rule sets
    const std::vector<DispatchCase> cases = {
        {"E: id above 382", FAMILY_V2E, 500, 0, false, DispatchStep::UNTOUCHED, CAME_WITH},
        {"H: id above 382", FAMILY_HID, 500, 1, false, DispatchStep::UNTOUCHED, CAME_WITH},
        {"3: id above 382", FAMILY_V3, 383, 0, false, DispatchStep::UNTOUCHED, CAME_WITH},
        {"T: id above 382", FAMILY_TAVO, 0xFFFFFFFF, 0, false, DispatchStep::UNTOUCHED, CAME_WITH},
        {"H: 382 beyond range", FAMILY_HID, 382, 0, false, DispatchStep::SETTLED, DRV_ERR_NOT_SUPPORTED},
        {"3: 382 beyond range", FAMILY_V3, 382, 0, false, DispatchStep::SETTLED, DRV_ERR_SUCCESS},
        {"E: 382 carried", FAMILY_V2E, 382, 0, false, DispatchStep::DISPATCH, DRV_ERR_SUCCESS},
        {"M: 174 beyond range", FAMILY_MA, 174, 0, false, DispatchStep::SETTLED, DRV_ERR_NOT_SUPPORTED},
        {"1: 327 beyond range", FAMILY_V1, 327, 0, false, DispatchStep::SETTLED, DRV_ERR_NOT_SUPPORTED},
        {"3: 5 not carried", FAMILY_V3, STMT_TEMPERATURE, 0, false, DispatchStep::SETTLED, DRV_ERR_SUCCESS},
        {"E: 137 is the service's", FAMILY_V2E, STMT_LIST_PROXIES, 0, false, DispatchStep::SETTLED,
         DRV_ERR_NOT_SUPPORTED},
        {"M: 326 not carried", FAMILY_MA, STMT_PROTOCOL_FAMILY, 0, false, DispatchStep::SETTLED,
         DRV_ERR_NOT_SUPPORTED},
        {"E: 118 one parameter", FAMILY_V2E, 118, 1, false, DispatchStep::SETTLED, DRV_ERR_BAD_PARAMETER},
        {"E: 118 two parameters", FAMILY_V2E, 118, 2, false, DispatchStep::DISPATCH, DRV_ERR_SUCCESS},
        {"E: 95 no parameter", FAMILY_V2E, 95, 0, false, DispatchStep::SETTLED, DRV_ERR_BAD_PARAMETER},
        {"E: 95 one parameter", FAMILY_V2E, 95, 1, false, DispatchStep::SETTLED, DRV_ERR_NOT_SUPPORTED},
        {"O: 219 checked, not carried", FAMILY_V2EODM, 219, 0, false, DispatchStep::SETTLED, DRV_ERR_BAD_PARAMETER},
        {"O: 219 with its parameter", FAMILY_V2EODM, 219, 1, false, DispatchStep::SETTLED, DRV_ERR_NOT_SUPPORTED},
        {"3: 95 no parameter", FAMILY_V3, 95, 0, false, DispatchStep::SETTLED, DRV_ERR_BAD_PARAMETER},
        {"3: 95 one parameter", FAMILY_V3, 95, 1, false, DispatchStep::SETTLED, DRV_ERR_SUCCESS},
        {"E: 97 one parameter", FAMILY_V2E, 97, 1, false, DispatchStep::SETTLED, DRV_ERR_BAD_PARAMETER},
        {"E: 97 two parameters", FAMILY_V2E, 97, 2, false, DispatchStep::DISPATCH, DRV_ERR_SUCCESS},
        {"O: 97 one parameter", FAMILY_V2EODM, 97, 1, false, DispatchStep::DISPATCH, DRV_ERR_SUCCESS},
        {"M: 97 one parameter", FAMILY_MA, 97, 1, false, DispatchStep::DISPATCH, DRV_ERR_SUCCESS},
        {"T: 97 one parameter", FAMILY_TAVO, 97, 1, false, DispatchStep::DISPATCH, DRV_ERR_SUCCESS},
        {"T: 97 no parameter", FAMILY_TAVO, 97, 0, false, DispatchStep::SETTLED, DRV_ERR_BAD_PARAMETER},
        {"H: 130 one parameter", FAMILY_HID, 130, 1, false, DispatchStep::SETTLED, DRV_ERR_BAD_PARAMETER},
        {"B: 166 no parameter", FAMILY_BOREA, 166, 0, false, DispatchStep::SETTLED, DRV_ERR_BAD_PARAMETER},
        {"B: 125 no parameter", FAMILY_BOREA, 125, 0, false, DispatchStep::SETTLED, DRV_ERR_BAD_PARAMETER},
        {"B: 125 one parameter", FAMILY_BOREA, 125, 1, false, DispatchStep::DISPATCH, DRV_ERR_SUCCESS},
        {"E: status reset to 0", FAMILY_V2E, STMT_INPUT_VOLTAGE, 0, false, DispatchStep::DISPATCH, DRV_ERR_SUCCESS},
        {"H: in error", FAMILY_HID, STMT_INPUT_VOLTAGE, 0, true, DispatchStep::UNTOUCHED, CAME_WITH},
        {"H: in error, parameters missing", FAMILY_HID, 130, 0, true, DispatchStep::UNTOUCHED, CAME_WITH},
        {"H: not in error", FAMILY_HID, STMT_INPUT_VOLTAGE, 0, false, DispatchStep::DISPATCH, DRV_ERR_SUCCESS},
        {"E: error flag is HID only", FAMILY_V2E, STMT_INPUT_VOLTAGE, 0, true, DispatchStep::DISPATCH,
         DRV_ERR_SUCCESS},
    };
    for (const DispatchCase& c : cases) {
        // Each case gets a fresh statement, already filled with a status, two values and a string,
        // so that both clearing and leaving alone can be seen. The parameter value 5 is arbitrary;
        // the rows vary only the count.
        Statement statement;
        statement.id = c.id;
        statement.params.assign(c.params, 5);
        statement.status = CAME_WITH;
        statement.values = {1, 2};
        statement.strings = {"x"};
        EXPECT_EQ(BeginDispatch(c.family, statement, c.inError), c.step) << c.what;
        EXPECT_EQ(statement.status, c.status) << c.what;
        EXPECT_EQ(statement.params.size(), c.params) << c.what;
        if (c.step == DispatchStep::SETTLED) {
            // An answered statement carries no values, also with status 0.
            EXPECT_TRUE(statement.values.empty() && statement.strings.empty()) << c.what;
        } else {
            // Covers DISPATCH as well as UNTOUCHED: a statement about to be dispatched has its
            // status reset but still holds the values it came with.
            EXPECT_EQ(statement.values.size(), 2u) << c.what;
        }
    }
}

TEST(StatementCatalogue, AnswerUnsupportedPerFamily)
{
    for (const StatementFamily family : ALL_FAMILIES) {
        Statement statement;
        // AnswerUnsupported goes by the family alone: v2e does carry this id, as the dispatch rows
        // show, and still gets the unsupported answer here.
        statement.id = STMT_INPUT_VOLTAGE;
        statement.values = {230000};
        statement.strings = {"a"};
        AnswerUnsupported(family, statement);
        // With v3 the unsupported answer has status 0, so only the missing values and strings set
        // it apart from a real reading.
        EXPECT_EQ(statement.status, family == FAMILY_V3 ? DRV_ERR_SUCCESS : DRV_ERR_NOT_SUPPORTED)
            << FamilyMark(family);
        EXPECT_EQ(statement.status, UnsupportedStatus(family));
        EXPECT_TRUE(statement.values.empty() && statement.strings.empty());
    }
}

}  // namespace
}  // namespace driver
}  // namespace kelo
}  // namespace veltranova
