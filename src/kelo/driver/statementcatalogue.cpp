/*
 * Turns the header's macro list into constant tables and answers lookups and the opening steps of
 * a family's dispatch from them. The named rows are checked at compile time and spread over an
 * array indexed by id, while the ranges in CHECKS become a family-by-id table of minimum parameter
 * counts. BeginDispatch combines both with the family's profile to leave a statement alone, settle
 * it or pass it on. The tables are constexpr and nothing writes to them later, so the functions
 * share no changing state.
 */
#include "kelo/driver/statementcatalogue.h"

namespace veltranova {
namespace kelo {
namespace driver {
namespace {

// The family marks of the catalogue rows.
constexpr std::uint8_t E = FamilyBit(FAMILY_V2E);
constexpr std::uint8_t O = FamilyBit(FAMILY_V2EODM);
constexpr std::uint8_t H = FamilyBit(FAMILY_HID);
constexpr std::uint8_t V3 = FamilyBit(FAMILY_V3);
constexpr std::uint8_t V1 = FamilyBit(FAMILY_V1);
constexpr std::uint8_t B = FamilyBit(FAMILY_BOREA);
constexpr std::uint8_t M = FamilyBit(FAMILY_MA);
constexpr std::uint8_t T = FamilyBit(FAMILY_TAVO);

// The one-letter and V-prefixed marks in the macro rows resolve to the constants above, so those
// must be declared before this expansion.
constexpr CatalogueEntry NAMED[] = {
#define KELO_STATEMENT_ROW(id, name, kind, params, families) {id, #name, StatementKind::kind, params, families},
    KELO_STATEMENT_CATALOGUE(KELO_STATEMENT_ROW)
#undef KELO_STATEMENT_ROW
};
constexpr std::size_t NAMED_COUNT = sizeof NAMED / sizeof NAMED[0];

constexpr bool NamedRowsAscend()
{
    for (std::size_t i = 0; i < NAMED_COUNT; ++i) {
        // The test i > 0 comes first so that row 0 never reads NAMED[-1]. Equal ids fail too,
        // because BuildCatalogue would let the later row silently replace the earlier.
        if (NAMED[i].id > STMT_LAST_ID || (i > 0 && NAMED[i].id <= NAMED[i - 1].id)) {
            return false;
        }
    }
    return true;
}
// Ids 0 to 382 make 383, less the 11 without a name. Adding or removing a row means changing this
// number as well.
static_assert(NAMED_COUNT == 372, "the catalogue names 372 ids");
static_assert(NamedRowsAscend(), "catalogue rows are in ascending id order, each id once");

// Writing std::array elements in a constant expression needs C++17.
constexpr std::array<CatalogueEntry, STMT_ID_COUNT> BuildCatalogue()
{
    std::array<CatalogueEntry, STMT_ID_COUNT> table{};
    for (std::uint32_t id = 0; id < STMT_ID_COUNT; ++id) {
        // Gaps get their own id here, so that row 49 reads id 49 with a null name instead of a
        // zeroed id.
        table[id] = CatalogueEntry{id, nullptr, StatementKind::UNUSED, 0, 0};
    }
    for (const CatalogueEntry& row : NAMED) {
        table[row.id] = row;
    }
    return table;
}
constexpr std::array<CatalogueEntry, STMT_ID_COUNT> CATALOGUE = BuildCatalogue();

// Where a family's parameter count differs from the catalogue row's.
struct ParameterOverride {
    std::uint32_t id;
    StatementFamily family;
    std::uint8_t params;
};
// ParameterCount alone reads these; the dispatch check takes its minimum from CHECKS. A change
// here usually needs the same change there: 97 in v2e is 2 in both.
constexpr ParameterOverride OVERRIDES[] = {
    {STMT_SETUP_TEST_PERIOD, FAMILY_V2E, 2},
    {STMT_TURN_ON_IMMEDIATELY, FAMILY_V2E, 1},  // the delay in seconds
};

// How each family frames its dispatch.
struct FamilyProfile {
    char mark;
    std::uint32_t lastDispatched;
    std::uint32_t unsupported;  // status of an id without a case
    bool untouchedInError;      // statements pass untouched once the proxy is in error
};
// Rows are picked by the StatementFamily value, so their order must follow that enum. In the
// present rows lastDispatched equals the highest id marked for the family, for example 173 for MA.
constexpr FamilyProfile PROFILES[FAMILY_COUNT] = {
    {'E', 382, DRV_ERR_NOT_SUPPORTED, false},
    {'O', 382, DRV_ERR_NOT_SUPPORTED, false},
    {'H', 381, DRV_ERR_NOT_SUPPORTED, true},
    {'3', 381, DRV_ERR_SUCCESS, false},
    {'1', 326, DRV_ERR_NOT_SUPPORTED, false},
    {'B', 326, DRV_ERR_NOT_SUPPORTED, false},
    {'M', 173, DRV_ERR_NOT_SUPPORTED, false},
    {'T', 326, DRV_ERR_NOT_SUPPORTED, false},
};

// The families' parameter checks: ids first..last need at least count
// parameters. These are each family's own lists, which also hold ids the
// family does not carry out and leave out some that it does.
struct ParameterCheck {
    StatementFamily family;
    std::uint8_t count;
    std::uint16_t first;
    std::uint16_t last;
};
// Both ends of a range count. v3 checks 127 to 129 but carries out only 128, so 127 without
// parameters answers 4, and with one answers status 0 without values.
constexpr ParameterCheck CHECKS[] = {
    // v2e
    {FAMILY_V2E, 1, 95, 96}, {FAMILY_V2E, 1, 98, 117}, {FAMILY_V2E, 1, 125, 125}, {FAMILY_V2E, 1, 127, 129},
    {FAMILY_V2E, 1, 134, 134}, {FAMILY_V2E, 1, 166, 166}, {FAMILY_V2E, 1, 171, 171}, {FAMILY_V2E, 1, 176, 176},
    {FAMILY_V2E, 1, 179, 180}, {FAMILY_V2E, 1, 182, 182}, {FAMILY_V2E, 1, 184, 184}, {FAMILY_V2E, 1, 216, 218},
    {FAMILY_V2E, 1, 220, 223}, {FAMILY_V2E, 1, 321, 321}, {FAMILY_V2E, 1, 325, 325}, {FAMILY_V2E, 1, 340, 354},
    {FAMILY_V2E, 1, 372, 372}, {FAMILY_V2E, 1, 380, 380},
    {FAMILY_V2E, 2, 97, 97}, {FAMILY_V2E, 2, 118, 120}, {FAMILY_V2E, 2, 130, 130}, {FAMILY_V2E, 2, 132, 133},
    {FAMILY_V2E, 2, 215, 215}, {FAMILY_V2E, 2, 219, 219}, {FAMILY_V2E, 2, 371, 371}, {FAMILY_V2E, 2, 375, 375},
    // v2eODM
    {FAMILY_V2EODM, 1, 95, 117}, {FAMILY_V2EODM, 1, 125, 125}, {FAMILY_V2EODM, 1, 127, 129},
    {FAMILY_V2EODM, 1, 134, 134}, {FAMILY_V2EODM, 1, 166, 166}, {FAMILY_V2EODM, 1, 171, 171},
    {FAMILY_V2EODM, 1, 176, 176}, {FAMILY_V2EODM, 1, 179, 179}, {FAMILY_V2EODM, 1, 182, 182},
    {FAMILY_V2EODM, 1, 184, 184}, {FAMILY_V2EODM, 1, 216, 223}, {FAMILY_V2EODM, 1, 321, 321},
    {FAMILY_V2EODM, 1, 325, 325},
    {FAMILY_V2EODM, 2, 118, 120}, {FAMILY_V2EODM, 2, 130, 130}, {FAMILY_V2EODM, 2, 132, 133},
    {FAMILY_V2EODM, 2, 215, 215},
    // HID
    {FAMILY_HID, 1, 100, 103}, {FAMILY_HID, 1, 109, 109}, {FAMILY_HID, 1, 127, 129}, {FAMILY_HID, 1, 166, 166},
    {FAMILY_HID, 1, 176, 176}, {FAMILY_HID, 1, 182, 182}, {FAMILY_HID, 1, 184, 184}, {FAMILY_HID, 1, 380, 380},
    {FAMILY_HID, 2, 130, 130},
    // v3
    {FAMILY_V3, 1, 95, 117}, {FAMILY_V3, 1, 125, 125}, {FAMILY_V3, 1, 127, 129}, {FAMILY_V3, 1, 134, 134},
    {FAMILY_V3, 1, 166, 166}, {FAMILY_V3, 1, 171, 171}, {FAMILY_V3, 1, 176, 176}, {FAMILY_V3, 1, 179, 179},
    {FAMILY_V3, 1, 182, 182}, {FAMILY_V3, 1, 184, 184}, {FAMILY_V3, 1, 216, 223}, {FAMILY_V3, 1, 321, 321},
    {FAMILY_V3, 1, 325, 325}, {FAMILY_V3, 1, 380, 380},
    {FAMILY_V3, 2, 118, 120}, {FAMILY_V3, 2, 130, 130}, {FAMILY_V3, 2, 132, 133}, {FAMILY_V3, 2, 215, 215},
    // v1
    {FAMILY_V1, 1, 95, 117}, {FAMILY_V1, 1, 125, 125}, {FAMILY_V1, 1, 127, 129}, {FAMILY_V1, 1, 134, 134},
    {FAMILY_V1, 1, 160, 160}, {FAMILY_V1, 1, 166, 166},
    {FAMILY_V1, 2, 118, 120}, {FAMILY_V1, 2, 130, 130}, {FAMILY_V1, 2, 132, 133},
    // borea
    {FAMILY_BOREA, 1, 98, 98}, {FAMILY_BOREA, 1, 108, 109}, {FAMILY_BOREA, 1, 125, 125}, {FAMILY_BOREA, 1, 127, 128},
    {FAMILY_BOREA, 1, 149, 157}, {FAMILY_BOREA, 1, 166, 166},
    {FAMILY_BOREA, 2, 130, 130},
    // MA
    {FAMILY_MA, 1, 95, 117}, {FAMILY_MA, 1, 125, 125}, {FAMILY_MA, 1, 127, 129}, {FAMILY_MA, 1, 134, 134},
    {FAMILY_MA, 1, 166, 166}, {FAMILY_MA, 1, 171, 171},
    {FAMILY_MA, 2, 118, 120}, {FAMILY_MA, 2, 130, 130}, {FAMILY_MA, 2, 132, 133},
    // Tavo
    {FAMILY_TAVO, 1, 97, 99}, {FAMILY_TAVO, 1, 125, 125}, {FAMILY_TAVO, 1, 166, 166}, {FAMILY_TAVO, 1, 179, 179},
    {FAMILY_TAVO, 1, 184, 184}, {FAMILY_TAVO, 1, 217, 217}, {FAMILY_TAVO, 1, 285, 305},
    {FAMILY_TAVO, 1, 319, 319},
    {FAMILY_TAVO, 2, 215, 215},
};

using RequiredTable = std::array<std::array<std::uint8_t, STMT_ID_COUNT>, FAMILY_COUNT>;

// Ids that no range covers keep the zero from the initialisation, which means no minimum. If two
// ranges of a family overlapped, the later one would win.
constexpr RequiredTable BuildRequired()
{
    RequiredTable table{};
    for (const ParameterCheck& check : CHECKS) {
        // The second condition cuts a range off at the end of the table.
        for (std::uint32_t id = check.first; id <= check.last && id < STMT_ID_COUNT; ++id) {
            table[check.family][id] = check.count;
        }
    }
    return table;
}
constexpr RequiredTable REQUIRED = BuildRequired();

// The enum has a fixed uint8_t base, so a cast can bring in values up to 255. This guards each
// index into PROFILES and REQUIRED, and refuses FAMILY_COUNT too.
bool Known(StatementFamily family)
{
    return family < FAMILY_COUNT;
}

// Leaves id and params as they are, so the answer can still repeat the request.
void Refuse(Statement& statement, std::uint32_t status)
{
    statement.status = status;
    statement.values.clear();
    statement.strings.clear();
}

}  // namespace

const std::array<CatalogueEntry, STMT_ID_COUNT>& StatementCatalogue()
{
    return CATALOGUE;
}

const CatalogueEntry* FindStatement(std::uint32_t id)
{
    return id <= STMT_LAST_ID ? &CATALOGUE[id] : nullptr;
}

const char* StatementName(std::uint32_t id)
{
    return id <= STMT_LAST_ID ? CATALOGUE[id].name : nullptr;
}

char FamilyMark(StatementFamily family)
{
    return Known(family) ? PROFILES[family].mark : '?';
}

bool IsCarriedBy(std::uint32_t id, StatementFamily family)
{
    // The range tests must stand before the index and the shift; && stops at the first that fails.
    return id <= STMT_LAST_ID && Known(family) && (CATALOGUE[id].families & FamilyBit(family)) != 0;
}

std::uint32_t ParameterCount(std::uint32_t id, StatementFamily family)
{
    if (id > STMT_LAST_ID) {
        return 0;
    }
    // An override wins over the catalogue row: 180 gives 1 for v2e, and the row's 0 for other
    // families.
    for (const ParameterOverride& entry : OVERRIDES) {
        if (entry.id == id && entry.family == family) {
            return entry.params;
        }
    }
    return CATALOGUE[id].params;
}

std::uint32_t RequiredParameters(StatementFamily family, std::uint32_t id)
{
    return id <= STMT_LAST_ID && Known(family) ? REQUIRED[family][id] : 0;
}

std::uint32_t LastDispatchedId(StatementFamily family)
{
    return Known(family) ? PROFILES[family].lastDispatched : 0;
}

std::uint32_t UnsupportedStatus(StatementFamily family)
{
    return Known(family) ? PROFILES[family].unsupported : DRV_ERR_NOT_SUPPORTED;
}

void AnswerUnsupported(StatementFamily family, Statement& statement)
{
    Refuse(statement, UnsupportedStatus(family));
}

DispatchStep BeginDispatch(StatementFamily family, Statement& statement, bool proxyInError)
{
    // Must come before the steps that write, because an untouched statement keeps its incoming
    // status, values and strings.
    if (statement.id > STMT_LAST_ID) {
        return DispatchStep::UNTOUCHED;
    }
    if (Known(family) && PROFILES[family].untouchedInError && proxyInError) {
        return DispatchStep::UNTOUCHED;
    }
    statement.status = DRV_ERR_SUCCESS;
    // The check comes first: an id the family checks but does not carry out
    // answers 4 when parameters are missing and unsupported otherwise.
    if (statement.params.size() < RequiredParameters(family, statement.id)) {
        Refuse(statement, DRV_ERR_BAD_PARAMETER);
        return DispatchStep::SETTLED;
    }
    // An unknown family also ends here: its minimum is 0, nothing is carried out, and the status
    // is DRV_ERR_NOT_SUPPORTED.
    if (statement.id > LastDispatchedId(family) || !IsCarriedBy(statement.id, family)) {
        AnswerUnsupported(family, statement);
        return DispatchStep::SETTLED;
    }
    // Values and strings are not cleared on this path; only the refusals clear them.
    return DispatchStep::DISPATCH;
}

}  // namespace driver
}  // namespace kelo
}  // namespace veltranova
