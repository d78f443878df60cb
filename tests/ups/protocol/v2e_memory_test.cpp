/*
 * Checks the texts that the memory requesters build and the bytes that the block responser
 * decodes. Both tests run over a table: a build case names the exact text or an error code with an
 * empty text, a reply case the code and the bytes. ExpectBuilt from the shared test support judges
 * the requesters, while the block cases are checked in the loop itself, by the call result, the
 * error code and the stored bytes.
 */
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/v2ebuilders.h"
#include "ups/protocol/v2e_memory.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2e {
namespace {

using test::BuildCase;
using test::ExpectBuilt;
using test::Make;

TEST(V2eMemory, BuildsEachCommandOrRefusesIt)
{
    const int PARAM = REQ_ERR_PARAM_OUT_OF_RANGE;
    const int INDEX = REQ_ERR_INDEX_OUT_OF_RANGE;
    // Single reads and writes pad the address to three digits and let longer ones stand, so 5
    // gives R005 and 4096 gives Q4096; the block form writes the plain number, RP5. The value of a
    // write must lie in 0..255, hence 256 and -1 are refused.
    const std::vector<BuildCase> cases = {
        {"read 5", Make<QueryMemoryRequester>(5), "R005\r", 0},
        {"read 0", Make<QueryMemoryRequester>(0), "R000\r", 0},
        {"read 1234", Make<QueryMemoryRequester>(1234), "R1234\r", 0},
        {"read -1", Make<QueryMemoryRequester>(-1), "", INDEX},
        {"block 5", Make<QueryHugeMemoryRequester>(5), "RP5\r", 0},
        {"block 0", Make<QueryHugeMemoryRequester>(0), "RP0\r", 0},
        {"block 1234", Make<QueryHugeMemoryRequester>(1234), "RP1234\r", 0},
        {"write 17,255", Make<SetupMemoryRequester>(17, 255), "Q017,255\r", 0},
        {"write 0,0", Make<SetupMemoryRequester>(0, 0), "Q000,0\r", 0},
        {"write 4096,7", Make<SetupMemoryRequester>(4096, 7), "Q4096,7\r", 0},
        {"write 17,256", Make<SetupMemoryRequester>(17, 256), "", PARAM},
        {"write 17,-1", Make<SetupMemoryRequester>(17, -1), "", PARAM},
        {"write -1,3", Make<SetupMemoryRequester>(-1, 3), "", PARAM},
        {"write INT_MIN,INT_MAX", Make<SetupMemoryRequester>(INT_MIN, INT_MAX), "", PARAM},
    };
    for (const BuildCase& c : cases) {
        ExpectBuilt(c);
    }
}

struct BlockCase {
    std::string reply;
    int code;                // 0: accepted
    std::vector<int> bytes;  // when accepted
};

TEST(V2eMemory, DecodesBlockOrRefusesIt)
{
    // Digits are cut from the left in groups of three and the last group may be short: 001255010
    // gives 1, 255, 10 and 00125 gives 1, 25. Blanks before a digit pass, a group of blanks alone
    // does not.
    const std::vector<BlockCase> cases = {
        {"#001255010\r", 0, {1, 255, 10}},
        {"#00125\r", 0, {1, 25}},
        {"#123\r", 0, {123}},
        {"#1\r", 0, {1}},
        {"#  7\r", 0, {7}},
        {"#255000\r", 0, {255, 0}},
        // Error answers of the UPS; "0" would read as success.
        {"#-3\r", 3, {}},
        {"#0\r", ERR_NO_CODE, {}},
        {"#000\r", ERR_NO_CODE, {}},
        {"#-2147483648\r", RESP_ERR_DATA_OUT_OF_RANGE, {}},
        // Pieces that are no byte.
        {"#001256\r", RESP_ERR_DATA_OUT_OF_RANGE, {}},
        {"#0a1\r", RESP_ERR_NOT_EXACT_NUMBER, {}},
        {"#x01\r", RESP_ERR_NOT_NUMBER, {}},
        {"#001-01\r", RESP_ERR_DATA_OUT_OF_RANGE, {}},
        {"#001   \r", RESP_ERR_NOT_NUMBER, {}},
        // Framing.
        {"#\r", RESP_ERR_FORMAT_ESSENTIAL, {}},
        {"001\r", RESP_ERR_FORMAT_ESSENTIAL, {}},
        {"#001", RESP_ERR_FORMAT_ESSENTIAL, {}},
        {"", RESP_ERR_EMPTY, {}},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.reply);
        QueryHugeMemoryResponser block;
        // The old value 42 shows two rules: accepted bytes replace it rather than follow it, and
        // #001256, whose first group is good, must not store that 1.
        block.bytes = {42};
        EXPECT_EQ(block(c.reply), c.code == 0);
        EXPECT_EQ(block.ErrorCode(), c.code);
        EXPECT_EQ(!block, c.code != 0);
        // A refused reply leaves the bytes as they were.
        EXPECT_EQ(block.bytes, c.code == 0 ? c.bytes : std::vector<int>{42});
    }
}

}  // namespace
}  // namespace v2e
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
