/*
 * Feeds raw text to the decoder of push records, which picks out (item){value} pairs, maps each
 * item to one or more table indexes and reports them to a handler. It also keeps the values for
 * later queries. Text still open at the end of a call waits and is joined to the next one, so the
 * order of calls on one decoder matters. Values outlast a call, but availability and the error
 * code describe the latest call only.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ups/protocol/map_protocol_initiative.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace ma {
namespace {

using Reports = std::vector<std::pair<unsigned int, unsigned int>>;

// Overriding one OnResponse hides the other overloads of the base, and the using line brings them
// back. Reports are stored in order of arrival, so comparing them checks the order too.
class Recorder : public InitiativeResponseHandler {
public:
    using InitiativeResponseHandler::OnResponse;
    void OnResponse(unsigned int index, unsigned int value) override { reports.emplace_back(index, value); }
    Reports reports;
};

TEST(MaPushRecords, ReportsEachRecordOfACall)
{
    struct Case {
        const char* text;
        Reports reported;
        // False as soon as one record is well formed, even if it reports nothing: {XXXXXXXX} for
        // item 21 still counts as an update.
        bool nothingUpdated;
    };
    // Items 21 to 24 carry words of eight flags, read from the left. An X is skipped, so X01000XX
    // reports indexes 14 to 18 with only 15 set. Item texts must be plain digits, which rules out
    // 0x1 and -01 but allows 1 and 0012.
    const std::vector<Case> cases = {
        {"(001){1200}(008){100}", {{1, 1200}, {8, 100}}, false},
        {"(021){X01000XX}", {{14, 0}, {15, 1}, {16, 0}, {17, 0}, {18, 0}}, false},
        {"(022){10000000}", {{21, 0}, {22, 0}, {23, 0}, {24, 0}, {25, 0}}, false},  // the "1" has no index
        {"(022){X1000000}", {{21, 1}, {22, 0}, {23, 0}, {24, 0}, {25, 0}}, false},
        {"(023){01100000}", {{26, 0}, {27, 1}, {28, 1}, {29, 0}, {30, 0}, {31, 0}, {32, 0}}, false},
        {"(024){0110XXXX}", {{33, 0}, {34, 1}, {35, 1}, {36, 0}}, false},
        {"(021){XXXXXXXX}", {}, false},
        {"(023){0100000}", {}, true},
        {"(024){00000002}", {}, true},
        {"(013){1}(030){5}", {}, true},
        {"(001){12.5}", {}, true},
        {"(000){5}", {}, true},
        {"(0x1){5}(-01){5}", {}, true},
        {"(001 only", {}, true},
        {"", {}, true},
        {"garbage}(002){600}", {{2, 600}}, false},
        {"(003)(004){7}", {{3, 7}}, false},  // the first ")" starts the item text: "003"
        {"(1){5}(0012){6}", {{1, 5}, {12, 6}}, false},
        {"(009){ 42}", {{9, 42}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Recorder recorder;
        InitiativeResponser decoder(recorder);
        // The decoder returns true even for garbage, so NothingUpdated is what tells whether a
        // call brought a record.
        EXPECT_TRUE(decoder(c.text));
        EXPECT_EQ(decoder.ErrorCode(), 0);
        EXPECT_EQ(recorder.reports, c.reported);
        EXPECT_EQ(decoder.NothingUpdated(), c.nothingUpdated);
        for (const auto& report : c.reported) {
            EXPECT_TRUE(decoder.Available(report.first));
            EXPECT_EQ(decoder.Value(report.first), static_cast<int>(report.second));
        }
    }
}

TEST(MaPushRecords, JoinsARecordSplitOverCalls)
{
    Recorder recorder;
    InitiativeResponser decoder(recorder);
    EXPECT_TRUE(decoder("(001){12"));
    EXPECT_TRUE(recorder.reports.empty());
    EXPECT_TRUE(decoder.NothingUpdated());
    // This closes the first record, whose value joins up as 12 and 00 to 1200, and leaves "(002"
    // waiting for the next call.
    EXPECT_TRUE(decoder("00}(002"));
    EXPECT_EQ(recorder.reports, (Reports{{1, 1200}}));
    EXPECT_TRUE(decoder("){600}"));
    EXPECT_EQ(recorder.reports, (Reports{{1, 1200}, {2, 600}}));
    EXPECT_FALSE(decoder.Available(1));
    EXPECT_TRUE(decoder.Available(2));

    EXPECT_TRUE(decoder("(001"));
    EXPECT_FALSE(decoder.Available(1));
    EXPECT_EQ(decoder.Value(1), 1200);
    // With the waiting "(001" gone, the "){5}" that follows has no opening bracket and forms no
    // record.
    decoder.DropPending();
    EXPECT_EQ(decoder.Pending(), "");
    EXPECT_TRUE(decoder("){5}"));
    EXPECT_EQ(recorder.reports.size(), 2u);  // nothing joined to the dropped text
}

TEST(MaPushRecords, IndexesBeyondTheTable)
{
    // Built without a handler, the decoder can still be polled. The last index is 36; beyond it
    // Value throws, whereas Available merely answers false.
    InitiativeResponser decoder;
    EXPECT_THROW(decoder.Value(37), IndexInvalidException);
    EXPECT_FALSE(decoder.Available(37));
    EXPECT_EQ(decoder.Value(36), 0);
    EXPECT_TRUE(decoder("(005){9}"));
    EXPECT_TRUE(decoder.Available(5));
    decoder.ResetAvailables();
    EXPECT_FALSE(decoder.Available(5));
    EXPECT_EQ(decoder.Delimiters(), "");
    EXPECT_EQ(decoder.Delimiter(), -1);
    EXPECT_EQ(decoder.ExactLength(), -1);
}

TEST(MaPushRecords, AFailedExchangeCodeLastsUntilTheNextCall)
{
    InitiativeResponser decoder;
    decoder.ErrorCode(ERR_NO_CODE);
    EXPECT_EQ(decoder.ErrorCode(), ERR_NO_CODE);
    // Even an empty text counts as a call and clears the stored code.
    EXPECT_TRUE(decoder(""));
    EXPECT_EQ(decoder.ErrorCode(), 0);
}

TEST(MaPushRecords, AStreamThatNeverClosesIsNotKeptWithoutEnd)
{
    InitiativeResponser decoder;
    // Ten calls would pile up 10000 brackets if all unfinished text were kept.
    const std::string open(1000, '(');
    for (int i = 0; i < 10; ++i) {
        decoder(open);
    }
    EXPECT_LE(decoder.Pending().size(), InitiativeResponser::PENDING_LIMIT);
}

}  // namespace
}  // namespace ma
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
