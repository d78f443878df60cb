/*
 * Pins the table that maps UPS and reply error codes to names and messages and back. Each test
 * takes its own table from ErrorCodeString::Instance and asks it by number with GetName and
 * GetMessage, or by name with GetCode. Codes without an entry answer one shared unknown text, and
 * names without one answer -1, so a caller can tell a miss from a listed code.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ups/protocol/v2e_errorcode.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2e {
namespace {

// GetName hands back a std::string, so comparing with this pointer compares characters, not
// addresses.
const char* const UNKNOWN = "Unknown Error Code";

// The odd spellings are part of the expected texts, so correcting one in the table fails here
// until its row changes too.
TEST(V2eErrorCodeString, KeepsTheTextsAsTheyAreSpelled)
{
    const std::unique_ptr<ErrorCodeString> table = ErrorCodeString::Instance();
    struct Case {
        int code;
        const char* name;
        const char* message;
    };
    const std::vector<Case> cases = {
        {0, "UPS_ERR_SUCCESS", "Successful operation / confirm"},
        {1, "UPS_ERR_GENERAL_FAULT", "General faul(1)"},
        {3, "UPS_ERR_NOT_SUPPORT", "Command is not support"},
        {21, "UPS_ERR_OUTLET_NOT_SWITCHe", "This outlet is not switchable"},
        {31, "UPS_ERR_MEM_READY_ONLY", "This memory address is read only"},
        {100, "REQ_ERR_PARAM_OUT_OF_RANGE", "Command's paramenter out of range"},
        {200, "RESP_ERR_EMPTY", "Response is empty"},
        {206, "RESP_ERR_NOT_DECIMAL", "Response is not decimal(with point)"},
        {212, "RESP_ERR_TOO_LESS_ITEMS", "Response item too few"},
        {214, "RESP_ERR_INDEX_OUT_OF_RANGE", "Response's index out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(table->GetName(c.code), c.name);
        EXPECT_EQ(table->GetMessage(c.code), c.message);
        EXPECT_EQ(table->GetCode(c.name), c.code);
    }
}

TEST(V2eErrorCodeString, ListsExactlyTheKnownCodes)
{
    const std::unique_ptr<ErrorCodeString> table = ErrorCodeString::Instance();
    const std::vector<int> known = {0,   1,   2,   3,   4,   9,   10,  11,  12,  13,  20,  21,
                                    23,  30,  31,  32,  33,  100, 101, 102, 200, 201, 202, 203,
                                    204, 205, 206, 207, 208, 209, 210, 211, 212, 213, 214};
    std::vector<int> found;
    // The scan starts below 0 and runs past the last known code, 214, so a stray entry in a gap
    // such as 5 to 8 shows up. It collects in rising order, which known has to follow.
    for (int code = -5; code < 400; ++code) {
        const bool named = table->GetName(code) != UNKNOWN;
        EXPECT_EQ(named, table->GetMessage(code) != UNKNOWN) << code;
        if (named) {
            found.push_back(code);
            EXPECT_EQ(table->GetCode(table->GetName(code)), code);  // names are distinct
        }
    }
    EXPECT_EQ(found, known);
    // The codes the decoders use carry their table names.
    EXPECT_EQ(table->GetName(RESP_ERR_DATA_OUT_OF_RANGE), "RESP_ERR_DATA_OUT_OF_RANGE");
    EXPECT_EQ(table->GetName(REQ_ERR_INDEX_OUT_OF_RANGE), "REQ_ERR_INDEX_OUT_OF_RANGE");
}

TEST(V2eErrorCodeString, UnknownCodesAndNames)
{
    const std::unique_ptr<ErrorCodeString> table = ErrorCodeString::Instance();
    EXPECT_EQ(table->GetMessage(5), UNKNOWN);
    EXPECT_EQ(table->GetName(ERR_NO_CODE), UNKNOWN);  // 215 has no name on purpose
    EXPECT_EQ(table->GetName(-1), UNKNOWN);
    EXPECT_EQ(table->GetMessage(-200), UNKNOWN);
    // The unknown text outlives any table.
    const std::string* unknown = &table->GetName(999);
    // The table made here dies with this statement, and 998 is asked instead of 999, yet the
    // address must match: both misses share one string held outside the tables.
    EXPECT_EQ(unknown, &ErrorCodeString::Instance()->GetName(998));
    // Lookup is exact: other case, a trailing blank, a mere prefix or the message text all miss.
    for (const std::string name : {"resp_err_empty", "", "RESP_ERR_EMPTY ", "RESP_ERR", "Response is empty"}) {
        EXPECT_EQ(table->GetCode(name), -1) << '"' << name << '"';
    }
}

TEST(V2eErrorCodeString, EveryInstanceIsANewTable)
{
    const std::unique_ptr<ErrorCodeString> first = ErrorCodeString::Instance();
    const std::unique_ptr<ErrorCodeString> second = ErrorCodeString::Instance();
    ASSERT_NE(first.get(), second.get());
    for (int code = 0; code < 300; ++code) {
        EXPECT_EQ(first->GetName(code), second->GetName(code));
        EXPECT_EQ(first->GetMessage(code), second->GetMessage(code));
    }
    // Known names, unlike the unknown text, belong to their own table, so a reference to one must
    // not outlive it.
    EXPECT_NE(&first->GetName(0), &second->GetName(0));
}

}  // namespace
}  // namespace v2e
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
