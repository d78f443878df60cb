/*
 * Checks the behaviour of a scripted serial-port double through its own interface. A test
 * registers replies against written bytes; a write then picks a script and queues its chunks, and
 * a read gathers them until a terminator, an expected length, a silence or a failure ends it. Each
 * test builds its own FakeComm, so scripts, queued input and records do not leak between tests.
 * Scripts must be registered before the write they answer, since the reply is queued at that
 * moment.
 */
#include "support/fakecomm.h"

#include <chrono>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace veltranova {
namespace test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using ::testing::ElementsAre;

long long MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
}

// The write's own result is dropped, so tests that care about it call Write directly. The length
// comes from the string, which lets a command hold NUL bytes.
std::string Send(FakeComm& fake, const std::string& command)
{
    fake.Write(command.data(), static_cast<int>(command.size()));
    return command;
}

// A silent read and a failed one both come back as an empty string, since only a positive count is
// copied; a test that must tell them apart has to call Read itself. For endChar and expected, -1
// means none.
std::string ReadOnce(FakeComm& fake, int endChar = '\r', int expected = -1, int size = 64)
{
    std::vector<char> buffer(static_cast<size_t>(size));
    const int got = fake.Read(buffer.data(), size, endChar, expected);
    return got > 0 ? std::string(buffer.data(), static_cast<size_t>(got)) : std::string();
}

TEST(FakeComm, RepliesComeOneChunkPerRead)
{
    FakeComm fake;
    fake.On("Q1\r").Reply({"(230", ".0 50", ".0\r"});
    Send(fake, "Q1\r");
    // An expected length met by the first chunk ends the read there.
    EXPECT_EQ(ReadOnce(fake, -1, 2), "(230");
    // With no expected length the read joins the two chunks left and stops at the CR, so the queue
    // is empty afterwards.
    EXPECT_EQ(ReadOnce(fake, '\r'), ".0 50.0\r");
    EXPECT_EQ(fake.PendingInput(), 0u);
}

TEST(FakeComm, TheFirstMatchingScriptWithUsesLeftAnswers)
{
    FakeComm fake;
    // Order matters: the single-use script comes first and is spent by the first Q, after which
    // the unlimited one answers. Registered the other way round, the unlimited one would take
    // every Q.
    fake.On("Q\r").Times(1).Reply("first\r");
    fake.On("Q\r").Reply("again\r");
    fake.On([](const std::string& written) { return written.compare(0, 1, "T") == 0; }).Reply("test\r");
    // The explicit length keeps the NUL in; a plain literal would be cut to nothing at its first
    // byte.
    fake.On(std::string("\x00\x01", 2)).Reply(std::string("\x00\r", 2));
    const struct {
        std::string command;
        std::string reply;
    } exchanges[] = {
        {"Q\r", "first\r"}, {"Q\r", "again\r"}, {"Q\r", "again\r"}, {"T5\r", "test\r"},
        {std::string("\x00\x01", 2), std::string("\x00\r", 2)}, {"X\r", ""},
    };
    for (const auto& exchange : exchanges) {
        Send(fake, exchange.command);
        EXPECT_EQ(ReadOnce(fake), exchange.reply) << exchange.command;
    }
}

TEST(FakeComm, AnEmptyWriteDrainsTheInputAndIsScriptedOnItsOwn)
{
    FakeComm fake;
    // This predicate accepts any bytes, yet the empty write below queues none of its reply: an
    // empty write is scripted through OnEmptyWrite instead.
    fake.On([](const std::string&) { return true; }).Reply("any\r");
    fake.Feed("pushed");
    EXPECT_EQ(fake.Write("", 0), 0);
    EXPECT_EQ(fake.PendingInput(), 0u);  // dropped, and nothing queued
    fake.OnEmptyWrite().WriteAnswers(-1).Reply("after\r");
    EXPECT_EQ(fake.Write("", 0), -1);
    EXPECT_EQ(ReadOnce(fake), "after\r");
    EXPECT_EQ(fake.Written(), (std::vector<std::string>{"", ""}));
}

TEST(FakeComm, UnscriptedCommandsMeetSilenceUnlessTheirScriptSaysOtherwise)
{
    FakeComm fake;
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(fake.Write("X", 1), 1);
    EXPECT_EQ(ReadOnce(fake), "");
    EXPECT_LT(MsSince(start), 200);  // no wait for the read expiry
    fake.Unscripted().Reply("?\r");
    Send(fake, "Y");
    EXPECT_EQ(ReadOnce(fake), "?\r");
}

TEST(FakeComm, WritesAnswerAsScripted)
{
    FakeComm fake;
    fake.On("short").WriteAnswers(2);
    fake.On("fails").WriteAnswers(-1).Reply("late\r");
    fake.On("zero").WriteAnswers(0);
    EXPECT_EQ(fake.Write("short", 5), 2);
    EXPECT_EQ(fake.Write("fails", 5), -1);
    EXPECT_EQ(ReadOnce(fake), "late\r");  // the reply is the script's choice
    EXPECT_EQ(fake.Write("zero", 4), 0);
    // A zero length makes this an empty write whatever the pointer holds, so it is recorded as an
    // empty string.
    EXPECT_EQ(fake.Write("other", 0), 0);
    const std::vector<FakeComm::WriteRecord> writes = fake.Writes();
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[0].bytes, "short");
    EXPECT_EQ(writes[0].result, 2);
    EXPECT_EQ(writes[1].result, -1);
    EXPECT_EQ(writes[3].bytes, "");
    EXPECT_THAT(fake.Written(), ElementsAre("short", "fails", "zero", ""));
}

TEST(FakeComm, SilenceAndFailedReadsEndAReadAndTheRestWaits)
{
    FakeComm fake;
    fake.On("S").Reply("AB").ThenSilence().Reply("CD\r");
    fake.On("F").Reply("AB").ThenReadFailure().Reply("CD\r");
    // Both markers cut the reply at the same place: the first read returns the bytes gathered so
    // far, even before a failure, and the next one starts behind the marker.
    for (const char* command : {"S", "F"}) {
        Send(fake, command);
        EXPECT_EQ(ReadOnce(fake), "AB") << command;
        EXPECT_EQ(ReadOnce(fake), "CD\r") << command;
    }
    fake.Feed({FakeComm::ReadFailure(), FakeComm::Data("Z")});
    EXPECT_EQ(ReadOnce(fake), "");
    EXPECT_EQ(ReadOnce(fake), "Z");
}

TEST(FakeComm, WritesAndRateChangesDropUnreadInputAsTheSerialPortDoes)
{
    FakeComm fake;
    fake.On("Q").Reply("R\r");
    fake.Feed("stale");
    Send(fake, "Q");
    EXPECT_EQ(ReadOnce(fake), "R\r");
    fake.Feed("stale");
    ASSERT_TRUE(fake.SetBaudrate(2400));
    EXPECT_EQ(fake.PendingInput(), 0u);

    // With flushing off, a write leaves unread input in place and its reply is queued behind it,
    // which gives one read of both parts.
    fake.FlushInput(false);  // as a USB bridge
    fake.Feed("kept ");
    Send(fake, "Q");
    EXPECT_EQ(ReadOnce(fake), "kept R\r");
}

TEST(FakeComm, SilenceCanTakeAsLongAsTheSerialPortsExpiry)
{
    FakeComm fake;
    fake.WaitOnSilence(true);
    fake.ExpireOfReading(300);
    Clock::time_point start = Clock::now();
    EXPECT_EQ(ReadOnce(fake), "");
    EXPECT_GE(MsSince(start), 290);
    EXPECT_LE(MsSince(start), 1500);
    // Below a tenth of a second the serial port does not wait.
    fake.ExpireOfReading(90);
    start = Clock::now();
    EXPECT_EQ(ReadOnce(fake), "");
    EXPECT_LT(MsSince(start), 80);
}

TEST(FakeComm, RecordsEveryPinRateIntervalAndExpiryCall)
{
    FakeComm fake;
    // TXD 0x004 and RTS 0x040 go in as one mask, recorded below as 0x044.
    EXPECT_TRUE(fake.SetPinState(rs232::PIN_TXD | rs232::PIN_RTS, false));
    EXPECT_TRUE(fake.SetPinState(rs232::PIN_DTR, true));
    EXPECT_TRUE(fake.SetBaudrate(2400));
    // A refused rate is still recorded, with a false result, and leaves 2400 in force.
    EXPECT_FALSE(fake.SetBaudrate(19200));
    fake.IntervalOfSendWord(50);
    fake.ExpireOfReading(1000);
    fake.ExpireOfWritting(0);
    unsigned pins = 0;
    EXPECT_TRUE(fake.GetPinState(pins));
    EXPECT_THAT(fake.CallTexts(),
                ElementsAre("SetPinState(0x044,off)", "SetPinState(0x008,on)", "SetBaudrate(2400)",
                            "SetBaudrate(19200)", "IntervalOfSendWord(50)", "ExpireOfReading(1000)",
                            "ExpireOfWritting(0)", "GetPinState"));
    const std::vector<FakeComm::Call> calls = fake.Calls();
    EXPECT_FALSE(calls[3].result);
    for (size_t at = 1; at < calls.size(); ++at) {
        EXPECT_LE(calls[at - 1].at, calls[at].at);
    }
    EXPECT_EQ(fake.Baudrate(), 2400);
    EXPECT_EQ(fake.IntervalOfSendWord(), 50);
    EXPECT_EQ(fake.ExpireOfReading(), 1000);
    EXPECT_EQ(fake.OutputPins(), rs232::PIN_DTR);
    fake.ClearRecords();
    EXPECT_TRUE(fake.CallTexts().empty());
    EXPECT_EQ(fake.Baudrate(), 2400);
}

TEST(FakeComm, PinsAndRatesKeepTheSerialPortsRules)
{
    FakeComm fake;
    EXPECT_EQ(fake.Baudrate(), 1200);
    // The last mask mixes an input with DTR: it is refused as a whole, so DTR stays off too.
    for (unsigned refused : std::initializer_list<unsigned>{rs232::PIN_DCD, rs232::PIN_RXD, rs232::PIN_GND, rs232::PIN_DSR, rs232::PIN_CTS,
                             rs232::PIN_RI, rs232::PIN_RXD | rs232::PIN_DTR}) {
        EXPECT_FALSE(fake.SetPinState(refused, true)) << refused;
    }
    EXPECT_EQ(fake.OutputPins(), 0u);
    EXPECT_TRUE(fake.SetPinState(rs232::PIN_TXD | rs232::PIN_DTR | rs232::PIN_RTS, true));
    EXPECT_TRUE(fake.SetPinState(rs232::PIN_TXD, false));
    EXPECT_EQ(fake.OutputPins(), rs232::PIN_DTR | rs232::PIN_RTS);

    // All nine bits are offered, but only the four input lines come back.
    fake.SetInputPins(0x1FF);
    unsigned pins = 0;
    EXPECT_TRUE(fake.GetPinState(pins));
    EXPECT_EQ(pins, rs232::PIN_DCD | rs232::PIN_DSR | rs232::PIN_CTS | rs232::PIN_RI);

    fake.FailPins(true);
    // Preset so that a failed read can be seen to leave the caller's variable alone.
    pins = 0x5;
    EXPECT_FALSE(fake.GetPinState(pins));
    EXPECT_EQ(pins, 0x5u);
    EXPECT_FALSE(fake.SetPinState(rs232::PIN_DTR, false));
    EXPECT_EQ(fake.OutputPins(), rs232::PIN_DTR | rs232::PIN_RTS);
    fake.FailSetBaudrate(true);
    EXPECT_FALSE(fake.SetBaudrate(9600));
    EXPECT_EQ(fake.Baudrate(), 1200);
}

TEST(FakeComm, WritesAreStampedAndCarryTheInterval)
{
    FakeComm fake;
    Send(fake, "A");
    std::this_thread::sleep_for(milliseconds(60));
    fake.IntervalOfSendWord(20);
    Send(fake, "B");
    const std::vector<FakeComm::WriteRecord> writes = fake.Writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_GE(std::chrono::duration_cast<milliseconds>(writes[1].at - writes[0].at).count(), 60);
    EXPECT_EQ(writes[0].interval, 0);
    EXPECT_EQ(writes[1].interval, 20);

    char buffer[8];
    fake.Read(buffer, sizeof buffer, "\r\n", 3);
    const std::vector<FakeComm::ReadRecord> reads = fake.Reads();
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].size, 8);
    EXPECT_EQ(reads[0].endChars, "\r\n");
    EXPECT_EQ(reads[0].expected, 3);
    EXPECT_EQ(reads[0].bytes, "");
}

TEST(FakeComm, AnotherThreadCanWaitForWrites)
{
    FakeComm fake;
    fake.On("Q").Reply("R\r");
    std::thread family([&] {
        std::this_thread::sleep_for(milliseconds(100));
        Send(fake, "Q");
    });
    // EXPECT rather than ASSERT, because returning here with the thread still joinable would end
    // the process. The 3 s leaves ample room for a write due after 100 ms.
    EXPECT_TRUE(fake.WaitForWrites(1, milliseconds(3000)));
    family.join();
    EXPECT_FALSE(fake.WaitForWrites(2, milliseconds(50)));
    EXPECT_EQ(ReadOnce(fake), "R\r");
}

}  // namespace
}  // namespace test
}  // namespace veltranova
