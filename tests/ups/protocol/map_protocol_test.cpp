/*
 * These tests drive requests of the MAP protocol over a scripted fake link and compare the exact
 * texts written, the read settings, the codes on both sides and the item left selected. An
 * exchange pairs a requester, which gives the text to send, with a responder, which takes the
 * reply. The request object remembers the selected item between exchanges: a query "(035)"
 * selects, and a value "<0>" names no item, so it relies on that selection and is preceded by a
 * query when another item is selected. The last two tests need no link: one checks the error code
 * table, the other the offline request with its built-in answers.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fakecomm.h"
#include "ups/protocol/map_protocol.h"
#include "ups/protocol/map_protocol_debug.h"
#include "ups/protocol/map_protocol_errorcode.h"
#include "ups/protocol/map_protocol_items.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace ma {
namespace {

using test::FakeComm;
using Strings = std::vector<std::string>;

// Each test gets a new link and a new request, so no script, record or selection carries over and
// the selected item starts at 0.
class MaRequest : public ::testing::Test {
protected:
    FakeComm link;
    // The request is built on the link's address, so the link must stay declared above it: it is
    // then constructed first and destroyed last.
    Request request{&link};
};

// The first query leaves 35 selected, so the value goes out alone as "<0>". The query of 31 then
// moves the selection, and the same setting must send "(035)" again first. Item numbers are padded
// to three digits, values are not.
TEST_F(MaRequest, SelectsAnItemOnlyWhenAnotherIsSelected)
{
    link.On("(035)").Reply("{ACME}");
    link.On("(031)").Reply("{Model}");
    link.On("<0>").Reply("[0]");

    QueryRequester query35(35);
    StringResponser text;
    ASSERT_TRUE(request.Process(query35, text));
    SetupRequester value(35, 0);
    SetupResponser result;
    ASSERT_TRUE(request.Process(value, result));
    EXPECT_EQ(link.Written(), (Strings{"(035)", "<0>"}));

    // This drops the recorded writes but not the scripts: the second half still depends on the
    // replies to "(035)" and "<0>" set at the top.
    link.ClearRecords();
    QueryRequester query31(31);
    StringResponser model;
    ASSERT_TRUE(request.Process(query31, model));
    SetupRequester again(35, 0);
    SetupResponser second;
    ASSERT_TRUE(request.Process(again, second));
    EXPECT_EQ(link.Written(), (Strings{"(031)", "(035)", "<0>"}));
    EXPECT_EQ(request.SelectedItem(), 35u);
}

// A value message carries no item number, so sending "<300>" after a failed selection could change
// whichever item was selected before. The exchange therefore has to stop after "(075)" in each
// case.
TEST_F(MaRequest, AFailedSelectionSendsNoValueAndPassesItsCodeOn)
{
    struct Case {
        const char* what;
        std::vector<FakeComm::Chunk> reply;  // to the selection (075)
        int code;
        // This is what the fake's write returns. "(075)" has 5 characters, so 5 stands for a
        // complete write and -1 for a failed one.
        int writeAnswer;
    };
    const std::vector<Case> cases = {
        {"push mode refuses", {FakeComm::Data("[25]")}, 25, 5},
        {"silent", {FakeComm::Silence()}, RESP_ERR_EMPTY, 5},
        {"a failed read reads as silence", {FakeComm::ReadFailure()}, RESP_ERR_EMPTY, 5},
        {"broken write", {}, ERR_NO_CODE, -1},
        {"code 0 to a query", {FakeComm::Data("[0]")}, ERR_NO_CODE, 5},
        {"a success code to a query", {FakeComm::Data("[2]")}, ERR_NO_CODE, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture's own pair is not used here: each case needs a request with nothing
        // selected, or the check for item 0 at the end would depend on the case before.
        FakeComm fake;
        Request exchange(&fake);
        // The script is held by reference because the loop below goes on adding steps to the one
        // the fake will play.
        auto& select = fake.On("(075)").WriteAnswers(c.writeAnswer);
        for (const FakeComm::Chunk& chunk : c.reply) {
            if (chunk.kind == FakeComm::Chunk::DATA) {
                select.Reply(chunk.bytes);
            } else if (chunk.kind == FakeComm::Chunk::SILENCE) {
                select.ThenSilence();
            } else {
                select.ThenReadFailure();
            }
        }
        SetupRequester value(75, 300);
        SetupResponser result;
        EXPECT_FALSE(exchange.Process(value, result));
        EXPECT_EQ(result.ErrorCode(), c.code);
        // As the failure comes before the value is sent, the requester carries the code too.
        // Compare a refused value, where only the responder does.
        EXPECT_EQ(value.ErrorCode(), c.code);
        EXPECT_EQ(fake.Written(), (Strings{"(075)"}));
        // 0 means that no item is selected.
        EXPECT_EQ(exchange.SelectedItem(), 0u);
    }
}

// The write of "(031)" reports 2 of 5 characters, which counts as broken. The selection moves only
// once a query is answered, so 35 from the first exchange must still be selected afterwards.
TEST_F(MaRequest, ABrokenWriteGivesBothCode217)
{
    link.On("(035)").Reply("{ACME}");
    QueryRequester first(35);
    StringResponser text;
    ASSERT_TRUE(request.Process(first, text));

    link.On("(031)").WriteAnswers(2);
    QueryRequester query(31);
    StringResponser model;
    EXPECT_FALSE(request.Process(query, model));
    EXPECT_EQ(query.ErrorCode(), ERR_NO_CODE);
    EXPECT_EQ(model.ErrorCode(), ERR_NO_CODE);
    EXPECT_EQ(request.SelectedItem(), 35u);
}

// A query answered with a code instead of the item's text fails: with the
// UPS's code when it is a refusal (10 or more), else with 217, as a code in
// the success range would read as an answer.
TEST_F(MaRequest, AQueryAnsweredWithACodeFails)
{
    struct Case {
        const char* reply;
        int code;
    };
    // The cases [9] and [10] sit on either side of the limit: 9 is replaced by 217, while 10 is
    // the lowest code passed on unchanged.
    for (const Case& c : {Case{"[0]", ERR_NO_CODE}, Case{"[2]", ERR_NO_CODE}, Case{"[9]", ERR_NO_CODE},
                          Case{"[10]", MAP_ERR_CMD_NOT_SUPPORT}, Case{"[25]", MAP_ERR_UPS_IN_ACTIVE_MOCE}}) {
        SCOPED_TRACE(c.reply);
        FakeComm fake;
        Request exchange(&fake);
        fake.On("(031)").Reply(c.reply);
        QueryRequester query(31);
        StringResponser model;
        EXPECT_FALSE(exchange.Process(query, model));
        EXPECT_EQ(model.ErrorCode(), c.code);
        EXPECT_EQ(exchange.SelectedItem(), 0u);
    }
}

// The reply runs on past its closing brace with the start of another record, "(00". The responder
// must still find 1200, and the tail must not make the exchange fail.
TEST_F(MaRequest, HandsOverEverythingTheReadCollected)
{
    link.On("(001)").Reply("{1200}(00");
    IntegerResponser value;
    QueryRequester query(1);
    ASSERT_TRUE(request.Process(query, value));
    EXPECT_EQ(static_cast<int>(value), 1200);
    const auto reads = link.Reads();
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].bytes, "{1200}(00");
    // The query's read ends on either bracket, since the reply may be an item's text closed by }
    // or a code closed by ]. The length of a text is not known beforehand, hence -1 as the
    // expected count.
    EXPECT_EQ(reads[0].endChars, "}]");
    EXPECT_EQ(reads[0].expected, -1);
}

// Here the selection succeeds with {230} and only the value is refused. The code 11 goes to the
// responder alone, the requester stays at 0, and 63 remains selected, so another try at this item
// needs no new query.
TEST_F(MaRequest, ARefusedValueKeepsTheSelection)
{
    link.On("(063)").Reply("{230}");
    link.On("<240>").Reply("[11]");
    SetupRequester value(63, 240);
    SetupResponser result;
    EXPECT_FALSE(request.Process(value, result));
    EXPECT_EQ(result.ErrorCode(), 11);
    EXPECT_EQ(value.ErrorCode(), 0);
    EXPECT_EQ(request.SelectedItem(), 63u);
}

// A requester with nothing to send still makes one write, recorded as an empty string. Since no
// item is named, the selection of 31 has to survive, even with a record of item 001 waiting on the
// link.
TEST_F(MaRequest, AnEmptyTextExchangeKeepsTheSelection)
{
    link.On("(031)").Reply("{Model}");
    QueryRequester query(31);
    StringResponser model;
    ASSERT_TRUE(request.Process(query, model));
    link.Feed("(001){1200}");
    TrivialRequester nothing;
    DummyResponser drop;
    EXPECT_TRUE(request.Process(nothing, drop));
    EXPECT_EQ(link.Written(), (Strings{"(031)", ""}));
    EXPECT_EQ(request.SelectedItem(), 31u);
}

// Pushed records may stand before and after the actual answers. Of the first reply, {1} is the
// answer to 104 and is taken out, and "(003){11" is dropped. Of the second, [0] is the result and
// is taken out. What remains is joined in order of arrival: 001 and 002, then 004 and 005.
TEST_F(MaRequest, PushSwitchKeepsTheRecordsOfBothReplies)
{
    // The mode query reads 50 bytes or to the expiry; its unfinished last
    // record is cut, since the switch's write discards the rest of it.
    link.On("(104)").Reply("(001){1200}{1}(002){600}(003){11");
    link.On("<0>").Reply("(004){500}[0](005){7}");
    SetupInitiativeModeRequester off(false);
    SetupInitiativeModeResponser result;
    ASSERT_TRUE(request.Process(off, result));
    EXPECT_EQ(result.ErrorCode(), 0);
    EXPECT_EQ(result.kept, "(001){1200}(002){600}(004){500}(005){7}");
    EXPECT_EQ(link.Written(), (Strings{"(104)", "<0>"}));
    const auto reads = link.Reads();
    ASSERT_EQ(reads.size(), 2u);
    // The mode query sets no end character: a } would stop the read at the first pushed record,
    // before the answer. The switch's reply can end on ], which the records here do not contain.
    EXPECT_EQ(reads[0].endChars, "");
    EXPECT_EQ(reads[0].expected, 50);
    EXPECT_EQ(reads[1].endChars, "]");
    EXPECT_EQ(reads[1].expected, 50);
    EXPECT_EQ(request.SelectedItem(), 104u);

    // 104 still selected: no second query.
    link.ClearRecords();
    SetupInitiativeModeRequester on(true);
    SetupInitiativeModeResponser again;
    link.On("<1>").Reply("[0]");
    ASSERT_TRUE(request.Process(on, again));
    EXPECT_EQ(link.Written(), (Strings{"<1>"}));
}

// Records pushed during a failed switch are still handed over in kept. The codes and the selection
// show how far the exchange came: 0 selected means the mode query failed and no switch was sent,
// 104 means the switch itself failed.
TEST_F(MaRequest, PushSwitchFailures)
{
    struct Case {
        const char* what;
        // In the first case the only braces belong to the record of item 001. They must not be
        // taken for the answer to 104, so the query counts as unanswered.
        std::string modeReply;  // to the mode query (104)
        bool on;
        int switchWrite;  // what the switch's write answers; -2: as written
        int code;         // of the responder
        // It stays 0 when the switch was written and merely got no reply. A failed mode query or a
        // broken write sets it to the responder's code.
        int requesterCode;
        std::string kept;
        Strings written;
        unsigned int selected;
    };
    const std::vector<Case> cases = {
        {"the mode query fails: nothing switched, its text handed on", "(001){1200}", false, -2, RESP_ERR_EMPTY,
         RESP_ERR_EMPTY, "(001){1200}", {"(104)"}, 0},
        {"the switch is silent: the prefix stays", "{1}(001){1200}", false, -2, RESP_ERR_EMPTY, 0, "(001){1200}",
         {"(104)", "<0>"}, 104},
        {"the mode query answered with a success code: nothing switched", "[2]", true, -2, ERR_NO_CODE, ERR_NO_CODE,
         "", {"(104)"}, 0},
        {"a broken write of the switch", "{0}", true, 0, ERR_NO_CODE, ERR_NO_CODE, "", {"(104)", "<1>"}, 104},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeComm fake;
        Request exchange(&fake);
        fake.On("(104)").Reply(c.modeReply);
        // The mark is -2 because 0 is itself a write answer under test. Without a script for the
        // switch, the fake stays silent.
        if (c.switchWrite != -2) {
            fake.On(c.on ? "<1>" : "<0>").WriteAnswers(c.switchWrite);
        }
        SetupInitiativeModeRequester requester(c.on);
        SetupInitiativeModeResponser result;
        EXPECT_FALSE(exchange.Process(requester, result));
        EXPECT_EQ(result.ErrorCode(), c.code);
        EXPECT_EQ(requester.ErrorCode(), c.requesterCode);
        EXPECT_EQ(result.kept, c.kept);
        EXPECT_EQ(fake.Written(), c.written);
        EXPECT_EQ(exchange.SelectedItem(), c.selected);
    }
}

// The texts are compared letter for letter, so any change of wording in the table shows up here.
// Each row is looked up both ways, from code to name and message and from name back to code.
TEST(MaErrorCodeString, KeepsTheTextsAsTheyAreSpelled)
{
    const std::unique_ptr<ErrorCodeString> table = ErrorCodeString::Instance();
    struct Case {
        int code;
        const char* name;
        const char* message;
    };
    const std::vector<Case> cases = {
        {0, "MAP_ERR_SUCCESS_COMPLETE", "Successful, there have no error."},
        {3, "MAP_ERR_SUCCESS3", "Successful, but it will take effect after rebooting."},
        {12, "MAP_ERR_INVALID_FORMATE", "Invalid setting format."},
        {16, "MAP_ERR_HAVE_NOT_AUTHORITY", "Not yet to accuire the authority."},
        {21, "MAP_ERR_VALUE_WRITE_DENY", "The writing value is not eactly match predefined."},
        {25, "MAP_ERR_UPS_IN_ACTIVE_MOCE", "UPS is in Initiative mode, all operations are prohibited, except 104."},
        {100, "REQ_ERR_PARAM_OUT_OF_RANGE", "Command's paramenter out of range"},
        {214, "RESP_ERR_INDEX_OUT_OF_RANGE", "Response's index out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(table->GetName(c.code), c.name);
        EXPECT_EQ(table->GetMessage(c.code), c.message);
        EXPECT_EQ(table->GetCode(c.name), c.code);
    }
    // The table offers no count, so rows are counted by looking up each code from -5 to 299 and
    // skipping the fallback text. A row added to or removed from that range changes the 37.
    int rows = 0;
    for (int code = -5; code < 300; ++code) {
        if (table->GetName(code) != "Unknown Error Code") {
            ++rows;
        }
    }
    EXPECT_EQ(rows, 37);
    // These codes have no row. 217 is among them although exchanges report it, so a caller that
    // prints it gets the fallback text.
    for (int code : {4, 9, 18, 215, 216, 217, -1}) {
        EXPECT_EQ(table->GetName(code), "Unknown Error Code");
        EXPECT_EQ(table->GetMessage(code), "Unknown Error Code");
    }
    // An unknown name gives -1, which is free for this use because -1 has no row of its own.
    EXPECT_EQ(table->GetCode("MAP_ERR_NONE"), -1);
    // Each call hands its caller a separate table to own. The first is still alive here, so equal
    // addresses would mean a shared object.
    EXPECT_NE(ErrorCodeString::Instance().get(), table.get());
}

// Items 1, 10 and 22 have built-in answers. The other requests tried here fail and leave the
// responder's code at 0, so only the return value tells that nothing was answered.
TEST(MaOfflineRequest, AnswersTheStatusQueries)
{
    debug::Request offline;
    IntegerResponser input;
    EXPECT_TRUE(offline.Process(QueryRequester(1), input));
    EXPECT_EQ(static_cast<int>(input), 1200);
    IntegerResponser runtime;
    EXPECT_TRUE(offline.Process(QueryRequester(10), runtime));
    EXPECT_EQ(static_cast<int>(runtime), 3000);

    FlagResponser battery;
    EXPECT_TRUE(offline.Process(QueryRequester(22), battery));
    // The mask 0x3E covers bits 1 to 5, and the flag 0x04 is bit 2, which lies within it.
    EXPECT_EQ(battery.mask, 0x3E);
    EXPECT_EQ(battery.flags, 0x04);

    FlagResponser outlets;
    EXPECT_FALSE(offline.Process(QueryRequester(24), outlets));
    EXPECT_EQ(outlets.ErrorCode(), 0);
    SetupResponser setting;
    EXPECT_FALSE(offline.Process(SetupRequester(61, 140), setting));
    EXPECT_EQ(setting.ErrorCode(), 0);
    EXPECT_FALSE(offline.Process(TrivialRequester(), setting));

    // Item 1 does have an answer, but its text does not suit a setting's responder. Unlike an
    // unanswered request, this failure leaves a code.
    SetupResponser wrongKind;
    EXPECT_FALSE(offline.Process(QueryRequester(1), wrongKind));
    EXPECT_EQ(wrongKind.ErrorCode(), RESP_ERR_FORMAT_ESSENTIAL);
}

}  // namespace
}  // namespace ma
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
