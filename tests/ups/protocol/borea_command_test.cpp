/*
 * Checks the exact command texts the Borea requesters build, then how a Request carries them over
 * a scripted link. The text tests need no link: each requester is called for its string, which is
 * compared with the expected one plus a final CR. The exchange tests script replies by command
 * text, run Process, and then look at three things: its result, the reads and writes the link
 * recorded, and the responser's error state. That state changes only if the responser was called,
 * so it can be clear after a failed exchange.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fakecomm.h"
#include "ups/protocol/borea.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace borea {
namespace {

using test::FakeComm;

struct TextCase {
    std::string what;
    std::string text;      // what the requester built
    std::string expected;  // without the final CR
};

// Adds the CR here, so the tables stay readable while a requester that forgets it still fails.
void ExpectTexts(const std::vector<TextCase>& cases)
{
    for (const TextCase& c : cases) {
        EXPECT_EQ(c.text, c.expected + "\r") << c.what;
    }
}

// Below 60 s the delay is written in tenths of a minute, cut down and at least .2: 17 / 6 gives
// .2, 18 / 6 gives .3. From 60 s on it is whole minutes in two digits, at most 10 for a plain
// turn-off and 99 with a restart. The number after R is the minutes of both delays together, from
// 1 to 9999: 120 s and 600 s give 2 + 10 = 0012. It uses the off delay before its limit, so 7200 s
// gives S99 but R0120.
TEST(BoreaCommands, ShutdownTextsLimitTheirMinutes)
{
    ExpectTexts({
        {"off 0 s", TurnOffRequester(0)(), "S.2"},
        {"off 17 s", TurnOffRequester(17)(), "S.2"},
        {"off 18 s", TurnOffRequester(18)(), "S.3"},
        {"off 59 s", TurnOffRequester(59)(), "S.9"},
        {"off 60 s", TurnOffRequester(60)(), "S01"},
        {"off 659 s", TurnOffRequester(659)(), "S10"},
        {"off 7200 s", TurnOffRequester(7200)(), "S10"},
        {"off 900 s", TurnOffRequester(900)(), "S10"},
        {"off/on 0 0", TurnOffOnRequester(0, 0)(), "S.2R0001"},
        {"off/on 59 0", TurnOffOnRequester(59, 0)(), "S.9R0001"},
        {"off/on 60 0", TurnOffOnRequester(60, 0)(), "S01R0001"},
        {"off/on 120 600", TurnOffOnRequester(120, 600)(), "S02R0012"},
        {"off/on 7200 0", TurnOffOnRequester(7200, 0)(), "S99R0120"},
        {"off/on 6000 600000", TurnOffOnRequester(6000, 600000)(), "S99R9999"},
        {"off/on 900 0", TurnOffOnRequester(900, 0)(), "S15R0015"},
    });
}

// Voltages come in thousandths and are padded to three digits (80000 gives 080); frequencies keep
// one decimal, cut and not rounded, so 49999 gives 49.9. Test minutes are neither padded nor held
// to two digits. The multi-flag text is P, then E with the letters to switch on, then D with those
// to switch off, each part left out if its mask is 0. A bit set in both masks loses its letter on
// both sides, but E and D stay: 0x01 with 0x01 gives PED.
TEST(BoreaCommands, SettingTexts)
{
    ExpectTexts({
        {"test 59 s", BatteryTestRequester(59)(), "T0"},
        {"test 600 s", BatteryTestRequester(600)(), "T10"},
        {"test 6000 s", BatteryTestRequester(6000)(), "T100"},
        {"bypass low 80 V", SetupBypassLowVoltRequester(80000)(), "PL080"},
        {"bypass high 264 V", SetupBypassHighVoltRequester(264000)(), "PH264"},
        {"output 120 V", SetupOutputVoltRequester(120000)(), "V120"},
        {"detect low 46 Hz", SetupDetectLowFreqRequester(46000)(), "PS46.0"},
        {"detect high 54.5 Hz", SetupDetectHighFreqRequester(54500)(), "PG54.5"},
        {"hundredths dropped", SetupDetectLowFreqRequester(49999)(), "PS49.9"},
        {"bypass audible on", SetupBypassAudibleRequester(true)(), "PEP"},
        {"battery mode audible off", SetupBatteryModeAudibleRequester(false)(), "PDB"},
        {"manual bypass audible", SetupManualBypassAudibleRequester(true)(), "PEK"},
        {"manual battery audible", SetupManualBatteryModeAudibleRequester(false)(), "PDC"},
        {"auto restart", SetupAutoRestartRequester(true)(), "PER"},
        {"bypass when off", SetupBypassWhenOffRequester(false)(), "PDO"},
        {"multi all on", SetupMultiFlagRequester(0x4F, 0)(), "PEPBKCA"},
        {"multi on and alarm off", SetupMultiFlagRequester(0x0F, 0x40)(), "PEPBKCDA"},
        {"multi cancelled", SetupMultiFlagRequester(0x01, 0x01)(), "PED"},
        {"multi none", SetupMultiFlagRequester(0, 0)(), "P"},
        {"multi all off", SetupMultiFlagRequester(0, 0x4F)(), "PDPBKCA"},
        {"multi high bits ignored", SetupMultiFlagRequester(0x180 | 0x10, 0)(), "PER"},
        {"status", StatusRequester()(), "Q4"},
        {"fault", FaultStatusRequester()(), "QF"},
        {"parameters", ParameterRequester()(), "QP"},
        {"rating", RatingInformationRequester()(), "F"},
        {"identity", UpsInformationRequester()(), "I"},
        {"model", ModelRequester()(), "MD"},
        {"quick test", BatteryTestQuickRequester()(), "T"},
        {"calibrate", BatteryCalibrateRequester()(), "TL"},
        {"cancel test", CancelBatteryTestRequester()(), "CT"},
        {"cancel schedule", CancelScheduleRequester()(), "C"},
    });
    // The operator ! answers true for an object in error, so the double negative here means that
    // the requester is in order.
    EXPECT_FALSE(!SimpleRequester("\r"));
    EXPECT_EQ(SimpleRequester("\r").ErrorCode(), 0);
}

TEST(BoreaExchange, SilentCommandIsTrueWithoutAUps)
{
    FakeComm link;  // nothing scripted: every command meets silence
    Request request(&link);
    SilenceResponser silence;
    // With this responser success means only that the command was written; the link is never read,
    // so true does not tell whether a UPS received it.
    EXPECT_TRUE(request.Process(TurnOffRequester(60), silence));
    EXPECT_TRUE(link.Reads().empty());
    EXPECT_EQ(link.Written(), std::vector<std::string>{"S01\r"});
    EXPECT_FALSE(!silence);
}

TEST(BoreaExchange, ShortWriteReadsNothing)
{
    FakeComm link;
    // The write reports one byte of three. A reply is scripted all the same, so the empty list of
    // reads shows that Process gave up before reading.
    link.On("Q4\r").WriteAnswers(1).Reply("(1 2 3\r");
    Request request(&link);
    SimpleResponser responser;
    EXPECT_FALSE(request.Process(StatusRequester(), responser));
    EXPECT_TRUE(link.Reads().empty());
    EXPECT_FALSE(!responser);  // never called
}

TEST(BoreaExchange, ReadsToCrWithTheBytesOfTheSameChunk)
{
    FakeComm link;
    // The tail arrives in the same chunk as the CR and is handed on untrimmed, so a responser has
    // to expect bytes after the CR.
    link.On("\r").Reply(std::string("(ok\rtail"));
    Request request(&link);
    SimpleResponser responser;
    ASSERT_TRUE(request.Process(SimpleRequester("\r"), responser));
    EXPECT_EQ(responser.reply, "(ok\rtail");
    ASSERT_EQ(link.Reads().size(), 1u);
    EXPECT_EQ(link.Reads()[0].size, Request::BOREA_REPLY_SIZE);
    EXPECT_EQ(link.Reads()[0].endChars, "\r");
}

TEST(BoreaExchange, OverlongReplyIsCutAndRefused)
{
    FakeComm link;
    // The CR comes after 1101 other bytes, beyond what one reply may hold, so the cut text has no
    // end and is refused as a broken frame.
    link.On("Q4\r").Reply("(" + std::string(1100, '1') + "\r");
    Request request(&link);
    StatusResponser status;
    EXPECT_FALSE(request.Process(StatusRequester(), status));
    EXPECT_EQ(status.ErrorCode(), BROKEN_FRAME);
}

TEST(BoreaExchange, SilenceAndNoLinkAreFalse)
{
    FakeComm link;
    Request request(&link);
    StatusResponser silent;
    // On silence the responser is still called, with nothing to parse, and records EMPTY_REPLY.
    // Without a link, as below, it is not called and stays free of error, so a caller must go by
    // the result of Process.
    EXPECT_FALSE(request.Process(StatusRequester(), silent));
    EXPECT_EQ(silent.ErrorCode(), EMPTY_REPLY);
    Request unlinked;
    StatusResponser status;
    EXPECT_FALSE(unlinked.Process(StatusRequester(), status));
    EXPECT_FALSE(!status);  // never called
}

}  // namespace
}  // namespace borea
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
