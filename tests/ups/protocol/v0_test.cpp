// The v0 contact-closure signalling over a scripted link whose input lines
// follow its output lines: each operation's line moves, its answer, and the
// lines left when a pin call fails.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "rs232/comm.h"
#include "support/fakecomm.h"
#include "ups/protocol/v0.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v0 {
namespace {

using test::FakeComm;

// Records the text handed to it.
class TextResponser : public Responser {
public:
    // Keeps the latest answer and counts the calls, so a case can tell an empty answer from no
    // answer at all.
    bool operator()(const std::string& reply) override
    {
        text = reply;
        ++calls;
        return false;  // ignored by the request
    }
    std::string text;
    int calls = 0;
};

// The pin calls after the request's own Setup.
std::vector<std::string> PinCalls(const FakeComm& fake)
{
    std::vector<std::string> calls = fake.CallTexts();
    // The list must not be empty here, so the Request has to be constructed on this link before
    // PinCalls is used. Erasing from an empty vector is undefined.
    calls.erase(calls.begin());  // Setup lowering 0x4C
    return calls;
}

// A Request built without a link must fail each operation before it answers. One responser serves
// the three operations, so the single count of 0 at the end covers them together.
TEST(V0, WithoutALinkNothingMoves)
{
    Request request;
    TextResponser answer;
    for (const char* operation : {VARIFY_DRY_CONTACT, QUERY_STATUS, TURN_OFF}) {
        EXPECT_FALSE(request.Process(Requester(operation), answer)) << operation;
    }
    EXPECT_EQ(0, answer.calls);
}

// An unknown operation text is not an error: Process returns true but neither calls the responser
// nor moves a line. The one call left in the list is Setup's, and 0x4C is 0x40, 0x08 and 0x04
// together, the three output bits the operations use.
TEST(V0, OtherTextsTouchNothing)
{
    FakeComm fake;
    Request request(&fake);
    TextResponser answer;
    EXPECT_TRUE(request.Process(Requester("reboot"), answer));
    EXPECT_EQ(0, answer.calls);
    EXPECT_EQ((std::vector<std::string>{"SetPinState(0x04c,off)"}), fake.CallTexts());
}

// The answer is three digits separated by newlines: 1 when CTS stayed off, 1 when DCD stayed off,
// 1 when a line answered at all. Reads one and two settle the first two digits, and seeing both
// lines ends the query early. Reads three and four can only set the last digit, so CTS on the
// third read still gives "1\n1\n1", not "0\n1\n1".
TEST(V0, QueryStatusByWhatTheLinesAnswer)
{
    const unsigned CTS = rs232::PIN_CTS;
    const unsigned DCD = rs232::PIN_DCD;
    struct Case {
        const char* name;
        std::vector<unsigned> reads;  // the input lines of reads 1, 2, ...
        std::string status;
        int reads_made;
    };
    const Case cases[] = {
        {"both at once", {CTS | DCD}, "0\n0\n1", 1},
        {"CTS on the second", {0, CTS}, "0\n1\n1", 2},
        {"CTS and DCD on the second", {CTS, CTS | DCD}, "0\n0\n1", 2},
        {"DCD on the second", {0, DCD}, "1\n0\n1", 2},
        {"one on the third", {0, 0, CTS}, "1\n1\n1", 3},
        {"one on the fourth", {0, 0, 0, DCD}, "1\n1\n1", 4},
        {"never", {0, 0, 0, 0}, "1\n1\n0", 4},
    };
    for (const Case& c : cases) {
        FakeComm fake;
        fake.SetInputLines([&c](unsigned, int read) {
            // Reads are numbered from 1, hence the minus one. A read past the end of the script
            // sees no line asserted.
            return read <= static_cast<int>(c.reads.size()) ? c.reads[static_cast<std::size_t>(read - 1)] : 0u;
        });
        Request request(&fake);
        StatusResponser status;
        TextResponser text;
        ASSERT_TRUE(request.Process(Requester(QUERY_STATUS), text)) << c.name;
        EXPECT_EQ(c.status, text.text) << c.name;
        int reads = 0;
        for (const std::string& call : fake.CallTexts()) {
            reads += call == "GetPinState" ? 1 : 0;
        }
        EXPECT_EQ(c.reads_made, reads) << c.name;
        // However early the query stops, the pulse it was in must have been ended, so no output
        // stays raised.
        EXPECT_EQ(0u, fake.OutputPins()) << c.name;
        EXPECT_TRUE(status(text.text));
    }
    // Never answered: two RTS pulses and two RTS-and-break pulses.
    FakeComm fake;
    Request request(&fake);
    TextResponser text;
    ASSERT_TRUE(request.Process(Requester(QUERY_STATUS), text));
    // The read sits between raising and lowering because the inputs are sampled while the pulse is
    // up. The mask changes from 0x40 to 0x44 only after two unanswered RTS pulses.
    EXPECT_EQ((std::vector<std::string>{"SetPinState(0x040,on)", "GetPinState", "SetPinState(0x040,off)",
                                        "SetPinState(0x040,on)", "GetPinState", "SetPinState(0x040,off)",
                                        "SetPinState(0x044,on)", "GetPinState", "SetPinState(0x044,off)",
                                        "SetPinState(0x044,on)", "GetPinState", "SetPinState(0x044,off)"}),
              PinCalls(fake));
}

// The responser accepts each of these texts, readable or not, so the return value says nothing
// about the fields. In "0\nx\n0" the first digit is taken, but linesAnswered stays true despite
// the final 0: nothing after the unreadable part is used.
TEST(V0, StatusTextReading)
{
    StatusResponser status;
    EXPECT_TRUE(status("1\n0\n1"));
    EXPECT_TRUE(status.ctsOff);
    EXPECT_FALSE(status.dcdOff);
    EXPECT_TRUE(status.linesAnswered);
    EXPECT_TRUE(status("true"));  // unreadable: the fields stay
    EXPECT_TRUE(status.ctsOff);
    EXPECT_TRUE(status("0\nx\n0"));
    EXPECT_FALSE(status.ctsOff);
    EXPECT_TRUE(status.linesAnswered);
}

// "false" needs DSR to follow DTR on two pulses, while one pulse without DSR is enough for "true".
// That is why the silent link ends after one pulse and the following link after two.
TEST(V0, VarifyDryContactByWhetherDsrFollowsDtr)
{
    struct Case {
        bool follows;  // DSR is asserted while DTR is
        const char* answer;
        int pulses;
    };
    for (const Case& c : {Case{false, "true", 1}, Case{true, "false", 2}}) {
        FakeComm fake;
        fake.SetInputLines([&c](unsigned outputs, int) {
            return c.follows && (outputs & rs232::PIN_DTR) != 0 ? rs232::PIN_DSR : 0u;
        });
        Request request(&fake);
        TextResponser text;
        ASSERT_TRUE(request.Process(Requester(VARIFY_DRY_CONTACT), text));
        EXPECT_EQ(c.answer, text.text);
        int pulses = 0;
        for (const std::string& call : fake.CallTexts()) {
            pulses += call == "SetPinState(0x008,on)" ? 1 : 0;
        }
        EXPECT_EQ(c.pulses, pulses);
        EXPECT_EQ(0u, fake.OutputPins());
    }
    // DSR follows only on the first read.
    FakeComm once;
    // The first pulse is followed and the second is not, so the early match must not decide the
    // answer.
    once.SetInputLines([](unsigned, int read) { return read == 1 ? rs232::PIN_DSR : 0u; });
    Request request(&once);
    TextResponser text;
    ASSERT_TRUE(request.Process(Requester(VARIFY_DRY_CONTACT), text));
    EXPECT_EQ("true", text.text);
}

TEST(V0, AFailedPinCallLowersWhatWasRaised)
{
    // The third pin call of "query status" (lowering RTS after the read)
    // fails: false, no answer, and RTS is lowered by the best-effort retry.
    FakeComm fake;
    Request request(&fake);
    TextResponser text;
    // Armed after the Request exists, so Setup's call is not counted: raising RTS is call 1, the
    // read is call 2, lowering RTS is call 3.
    fake.FailPinCall(3);
    EXPECT_FALSE(request.Process(Requester(QUERY_STATUS), text));
    EXPECT_EQ(0, text.calls);
    EXPECT_EQ(0u, fake.OutputPins());
    // "turn off" whose DTR call fails after RTS was raised.
    FakeComm off;
    Request turnOff(&off);
    off.FailPinCall(2);
    EXPECT_FALSE(turnOff.Process(Requester(TURN_OFF, true), text));
    EXPECT_EQ(0u, off.OutputPins());
}

// The sequence runs in real time, so the two cases together take at least about 39 seconds.
// Without the pre-pulse, RTS goes up, DTR goes up and RTS comes down in 15 seconds. With it, DTR
// is first pulsed once more, which brings the total to 24 seconds.
TEST(V0, TurnOffSignalsAndLeavesDtrUp)
{
    struct Case {
        bool skipPrePulse;
        std::vector<std::string> calls;
        int seconds;
    };
    const Case cases[] = {
        {true, {"SetPinState(0x040,on)", "SetPinState(0x008,on)", "SetPinState(0x040,off)"}, 15},
        {false,
         {"SetPinState(0x040,on)", "SetPinState(0x008,on)", "SetPinState(0x008,off)", "SetPinState(0x008,on)",
          "SetPinState(0x040,off)"},
         24},
    };
    for (const Case& c : cases) {
        FakeComm fake;
        Request request(&fake);
        TextResponser text;
        // A steady clock keeps the measured time independent of changes to the system clock.
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(request.Process(Requester(TURN_OFF, c.skipPrePulse), text));
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        EXPECT_EQ("true", text.text);
        EXPECT_EQ(c.calls, PinCalls(fake));
        // Unlike the queries, a successful turn-off must not restore the lines: DTR is the signal
        // and has to remain raised after Process returns.
        EXPECT_EQ(static_cast<unsigned>(rs232::PIN_DTR), fake.OutputPins());
        // The lower bound allows 50 ms for timer granularity, the upper one 2 s for a slow
        // machine.
        EXPECT_GE(took.count(), c.seconds * 1000 - 50);
        EXPECT_LT(took.count(), c.seconds * 1000 + 2000);
    }
}

}  // namespace
}  // namespace v0
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
