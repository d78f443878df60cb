/*
 * Exercises a serial link from outside: a fixture opens a tty device over a pseudo-terminal, asks
 * Comm::CreateComm for a link, and then acts on the master end or on the termios settings to see
 * what the link did. The first groups of tests cover settings, reading, writing and the restoring
 * of the terminal, with the read rules also run against an in-memory fake link. A pty has no modem
 * lines, so the pin tests run in a child process of this test program with a preloaded shim. The
 * shim and those tests share two files named by environment variables, a log of output changes and
 * a list of active inputs.
 */
#include "rs232/linux/serialcommimp.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "device/linux/hiddeviceimp.h"
#include "device/linux/serialdeviceimp.h"
#include "rs232/comm.h"
#include "support/childrun.h"
#include "support/fakecomm.h"
#include "support/tempdir.h"
#include "support/pty.h"

namespace veltranova {
namespace rs232 {
namespace linux {
namespace {

using Clock = std::chrono::steady_clock;
using test::Pty;
using std::chrono::milliseconds;

long long MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
}

// A link made by CreateComm on an open serial device over a fresh pty.
class SerialLink : public ::testing::Test {
protected:
    // The device has to be open before CreateComm is called, since a closed one gets no link. Each
    // step is an ASSERT because the next one uses its result; a fatal failure here keeps the test
    // body from running.
    void SetUp() override
    {
        ASSERT_TRUE(m_pty.Ok());
        m_device = std::make_unique<device::linux::SerialDeviceImp>(m_pty.Dir(), m_pty.Name(), "ttyTest");
        ASSERT_TRUE(m_device->Open(device::OPEN_MODE_READ_WRITE, false));
        m_link = Comm::CreateComm(*m_device);
        ASSERT_NE(m_link, nullptr);
    }

    // Waits until bytes from the master wait to be read on the link's side.
    bool InputWaiting() const
    {
        // One descriptor is polled, so 1 means it is ready; a timeout after 2 s (0) and an error
        // (-1) both count as no input. Tests call this before something that should discard input:
        // bytes still on their way would otherwise arrive after the discard and be read as new.
        pollfd ready{m_device->FileDesc(), POLLIN, 0};
        return ::poll(&ready, 1, 2000) == 1;
    }

    // Makes a single Read call and turns both 0 and a negative answer into an empty string, so a
    // test that must tell silence from -1 has to call Read itself. The buffer has at least one
    // byte to keep its pointer valid, while the link still gets the size as given.
    std::string ReadAll(int size = 64, const std::string& endChars = std::string(), int expected = -1)
    {
        std::vector<char> buffer(static_cast<size_t>(size > 0 ? size : 1));
        const int got = m_link->Read(buffer.data(), size, endChars, expected);
        return got > 0 ? std::string(buffer.data(), static_cast<size_t>(got)) : std::string();
    }

    // Members are destroyed in reverse order: the link goes first, while its device is still open,
    // and the pty last. The link's destructor changes the terminal, so this order matters.
    Pty m_pty;
    std::unique_ptr<device::linux::SerialDeviceImp> m_device;
    std::unique_ptr<Comm> m_link;
};

// ---- settings ----

TEST_F(SerialLink, InitializeMakesTheLineRaw8N1At1200)
{
    const termios settings = m_pty.Settings();
    EXPECT_EQ(settings.c_iflag, static_cast<tcflag_t>(IGNBRK | IGNPAR));
    EXPECT_EQ(settings.c_oflag, 0u);
    EXPECT_EQ(settings.c_lflag, 0u);
    // On Linux the speed bits are part of c_cflag; they are masked out here and checked through
    // cfgetospeed and cfgetispeed instead.
    EXPECT_EQ(settings.c_cflag & ~static_cast<tcflag_t>(CBAUD), static_cast<tcflag_t>(CS8 | CREAD | CLOCAL));
    EXPECT_EQ(::cfgetospeed(&settings), static_cast<speed_t>(B1200));
    EXPECT_EQ(::cfgetispeed(&settings), static_cast<speed_t>(B1200));
    // With VMIN 0 and VTIME 5 a system read returns as soon as a byte is there, or with nothing
    // after 0.5 s.
    EXPECT_EQ(settings.c_cc[VMIN], 0);
    EXPECT_EQ(settings.c_cc[VTIME], 5);
    EXPECT_EQ(m_link->Baudrate(), 1200);

    // No translation either way: a fresh pty would turn an incoming CR into
    // LF and an outgoing LF into CR LF.
    ASSERT_TRUE(m_pty.Send("A\rB\n"));
    EXPECT_EQ(ReadAll(), "A\rB\n");
    EXPECT_EQ(m_link->Write("C\rD\n", 4), 4);
    EXPECT_EQ(m_pty.Receive(), "C\rD\n");
}

struct RateCase {
    int rate;
    bool accepted;
    speed_t speed;  // in force afterwards
};

class SerialRate : public SerialLink, public ::testing::WithParamInterface<RateCase> {};

TEST_P(SerialRate, OnlyTheFourRatesAreTakenAndARefusalKeepsTheOldOne)
{
    const RateCase& row = GetParam();
    // Starting from 4800 rather than the initial 1200 makes both outcomes visible: a refusal must
    // leave 4800 in force, and the accepted 1200 row has to be a real change.
    ASSERT_TRUE(m_link->SetBaudrate(4800));
    EXPECT_EQ(m_link->SetBaudrate(row.rate), row.accepted);
    const termios settings = m_pty.Settings();
    EXPECT_EQ(::cfgetospeed(&settings), row.speed);
    EXPECT_EQ(::cfgetispeed(&settings), row.speed);
    EXPECT_EQ(m_link->Baudrate(), row.accepted ? row.rate : 4800);
}

// 19200 is a speed termios knows, so its refusal comes from the link's own list of rates and not
// from the system.
INSTANTIATE_TEST_SUITE_P(, SerialRate,
                         ::testing::Values(RateCase{2400, true, B2400}, RateCase{1200, true, B1200},
                                           RateCase{9600, true, B9600}, RateCase{19200, false, B4800},
                                           RateCase{14400, false, B4800}, RateCase{300, false, B4800},
                                           RateCase{0, false, B4800}, RateCase{-1, false, B4800}));

TEST_F(SerialLink, ARateChangeDiscardsUnreadInput)
{
    ASSERT_TRUE(m_pty.Send("stale"));
    ASSERT_TRUE(InputWaiting());
    ASSERT_TRUE(m_link->SetBaudrate(2400));
    // With an expiry of 0 the read of an empty line comes back at once.
    m_link->ExpireOfReading(0);
    EXPECT_EQ(ReadAll(), "");
}

struct ExpiryCase {
    int ms;
    int vtime;
};

class SerialExpiry : public SerialLink, public ::testing::WithParamInterface<ExpiryCase> {};

TEST_P(SerialExpiry, TheReadExpiryBecomesVtimeInTenths)
{
    // The link hands back the milliseconds exactly as set, while the terminal gets whole tenths
    // rounded down: 150 is still reported as 150 but gives VTIME 1, and 99 gives 0. 25600 would be
    // 256 tenths, one more than the single byte of c_cc can hold.
    m_link->ExpireOfReading(GetParam().ms);
    EXPECT_EQ(m_link->ExpireOfReading(), GetParam().ms);
    EXPECT_EQ(m_pty.Settings().c_cc[VTIME], GetParam().vtime);
    // The rate and the rest of the settings stay.
    EXPECT_EQ(m_link->Baudrate(), 1200);
    EXPECT_EQ(m_pty.Settings().c_cc[VMIN], 0);
}

// Above 25.5 s the longest wait VTIME can hold is used.
INSTANTIATE_TEST_SUITE_P(, SerialExpiry,
                         ::testing::Values(ExpiryCase{500, 5}, ExpiryCase{50, 0}, ExpiryCase{99, 0},
                                           ExpiryCase{150, 1}, ExpiryCase{2000, 20}, ExpiryCase{25500, 255},
                                           ExpiryCase{25600, 255}, ExpiryCase{60000, 255}, ExpiryCase{0, 0}));

TEST_F(SerialLink, ChangesThatCannotBeAppliedKeepTheOldValues)
{
    // 1000 differs from the initial 500, so the value found after the failed change is clearly the
    // last one that was applied.
    m_link->ExpireOfReading(1000);
    m_device->Close();
    m_link->ExpireOfReading(3000);
    EXPECT_EQ(m_link->ExpireOfReading(), 1000);
    EXPECT_FALSE(m_link->SetBaudrate(2400));
    EXPECT_EQ(m_link->Baudrate(), 1200);
    // On a closed device Write and Read answer 0 and not a negative value, so to a caller a closed
    // device looks the same as a silent line.
    EXPECT_EQ(m_link->Write("Q\r", 2), 0);
    char buffer[8];
    EXPECT_EQ(m_link->Read(buffer, sizeof buffer, -1, -1), 0);
    unsigned pins = 0;
    EXPECT_FALSE(m_link->GetPinState(pins));
    EXPECT_FALSE(m_link->SetPinState(PIN_TXD, true));
}

// ---- reading ----

TEST_F(SerialLink, ASilentReadEndsAfterOneExpiryWithNothing)
{
    char buffer[16];
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(m_link->Read(buffer, sizeof buffer, -1, -1), 0);
    const long long took = MsSince(start);
    // The initial expiry is 500 ms. The lower bound allows for timer granularity, the upper one
    // for a loaded machine.
    EXPECT_GE(took, 450);
    EXPECT_LE(took, 1500);
}

struct DeadlineCase {
    const char* name;
    int expiry;        // ms
    int every;         // ms between the bytes the line sends
    int bytes;         // how many it sends in all (then a CR when endsInCr)
    bool endsInCr;
    int result;        // what Read answers: -1, or the bytes of the reply
    long long within;  // ms: the read ends by then
};

// A line that keeps sending without ending a reply holds a read only until
// its deadline, READ_DEADLINE_EXPIRIES read expiries after it began; a reply
// that ends in time is read whole.
TEST_F(SerialLink, AReadEndsAtItsDeadlineWhateverTheLineSends)
{
    // The deadline is 20 expiries: 2000 ms for an expiry of 100, 10000 ms for 500. In every row
    // the gap between bytes is shorter than the expiry, so silence cannot end the read. The noise
    // would last at least 40 s and 200 s, far past the deadlines, while the slow reply takes about
    // 25 * 40 ms = 1 s and counts 26 bytes with its CR.
    const DeadlineCase cases[] = {
        {"noise at 100 ms expiry", 100, 40, 1000, false, -1, 2000},
        {"noise at the default expiry", 500, 200, 1000, false, -1, 10000},
        {"a slow reply that ends in time", 100, 40, 25, true, 26, 2000},
    };
    for (const DeadlineCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_link->ExpireOfReading(c.expiry);
        EXPECT_EQ(c.within, dynamic_cast<CommImpBase&>(*m_link).ReadDeadline());
        std::atomic<bool> stop{false};
        // The line sends from a second thread because Read blocks this one. It checks stop before
        // each byte, so it ends within about one interval of the flag being set.
        std::thread line([&] {
            for (int n = 0; n < c.bytes && !stop; ++n) {
                m_pty.Send("x");
                std::this_thread::sleep_for(milliseconds(c.every));
            }
            if (c.endsInCr && !stop) {
                m_pty.Send("\r");
            }
        });
        // Larger than the 1000 bytes a case can send, so a full buffer never ends the read.
        char buffer[4096];
        const Clock::time_point start = Clock::now();
        const int got = m_link->Read(buffer, sizeof buffer, "\r", -1);
        const long long took = MsSince(start);
        // Has to come before the join, which would otherwise wait until all the noise had been
        // sent.
        stop = true;
        line.join();
        std::printf("%s: read answered %d after %lld ms\n", c.name, got, took);
        EXPECT_EQ(got, c.result);
        EXPECT_LE(took, c.within + 3000);  // the lines send for far longer; room for a busy machine
        // A read that gives up must also not do so early; the 50 ms allow for timer rounding.
        if (c.result < 0) {
            EXPECT_GE(took, c.within - 50);
        }
        m_link->Write("", 0);  // drops what the line left
    }
}

TEST_F(SerialLink, BelowATenthOfASecondAReadTakesOnlyWhatWaits)
{
    m_link->ExpireOfReading(50);
    ASSERT_TRUE(m_pty.Send("AB"));
    // An expiry of 50 ms becomes VTIME 0, so the read does not wait at all; without this check it
    // could run before the bytes arrive and return nothing.
    ASSERT_TRUE(InputWaiting());
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(ReadAll(), "AB");
    EXPECT_EQ(ReadAll(), "");
    // Below the initial expiry of 500 ms, so neither read can have waited that long.
    EXPECT_LT(MsSince(start), 300);
}

TEST_F(SerialLink, ASignalDoesNotEndAReadEarly)
{
    struct sigaction quiet {};
    // An empty handler is needed because the default action of SIGUSR1 would end the process.
    quiet.sa_handler = [](int) {};
    sigemptyset(&quiet.sa_mask);
    quiet.sa_flags = 0;  // no SA_RESTART: the read is interrupted
    struct sigaction old {};
    ASSERT_EQ(::sigaction(SIGUSR1, &quiet, &old), 0);
    // Taken on the thread that will read, so that the signal goes to this thread and not to
    // another one of the process.
    const pthread_t reader = ::pthread_self();
    std::thread ups([&] {
        std::this_thread::sleep_for(milliseconds(100));
        ::pthread_kill(reader, SIGUSR1);
        // The signal comes at about 100 ms and the reply at about 200 ms, both well within the
        // expiry of 1500 ms. A read that gave up on the interruption would return before the reply
        // was sent.
        std::this_thread::sleep_for(milliseconds(100));
        ASSERT_TRUE(m_pty.Send("OK\r"));
    });
    m_link->ExpireOfReading(1500);
    EXPECT_EQ(ReadAll(64, "\r"), "OK\r");
    ups.join();
    ::sigaction(SIGUSR1, &old, nullptr);
}

// The read rules, the same on the serial port and on the fake link of the
// family tests. Chunks after the first arrive 120 ms apart, within the read
// expiry of 300 ms.
struct ReadCase {
    const char* name;
    std::vector<std::string> chunks;
    int size;
    std::string endChars;
    bool byChar;  // through the one-character overload (endChars of at most one byte)
    // -1 sets no expected length; otherwise the read stops once at least this many bytes have
    // come.
    int expected;
    std::string answer;
    std::string left;  // what a later read still gets
};

enum class Link { SERIAL, FAKE };

// Each case runs once per kind of link, which keeps the fake's behaviour in step with that of the
// real port.
class ReadRules : public ::testing::TestWithParam<std::tuple<Link, ReadCase>> {};

// Runs one case: the chunks, one Read with the case's parameters, then a
// read of what is left.
void RunReadCase(Comm& link, const ReadCase& row, const std::function<void()>& feed)
{
    // The source of the bytes is passed in as a function, since the fake is loaded in one go while
    // the port needs a thread. It must return with the first chunk ready to be read.
    feed();
    std::vector<char> buffer(static_cast<size_t>(row.size > 0 ? row.size : 1), '\0');
    // The mask matters where char is signed: a terminator of 0xFF would become -1, which means no
    // terminator, but with the mask it is passed as 255. The size goes to the link unchanged,
    // including 0, although the buffer has at least one byte.
    const int got =
        row.byChar ? link.Read(buffer.data(), row.size, row.endChars.empty() ? -1 : (row.endChars[0] & 0xFF), row.expected)
                   : link.Read(buffer.data(), row.size, row.endChars, row.expected);
    ASSERT_GE(got, 0);
    EXPECT_EQ(std::string(buffer.data(), static_cast<size_t>(got)), row.answer);
    // An empty left means that no second read is made. Where one is made it has no terminator, so
    // it collects bytes until the line falls silent.
    if (!row.left.empty()) {
        char rest[64];
        const int more = link.Read(rest, sizeof rest, -1, -1);
        EXPECT_EQ(std::string(rest, static_cast<size_t>(more > 0 ? more : 0)), row.left);
    }
}

TEST_P(ReadRules, ReadEndsAsTheRulesSay)
{
    const Link kind = std::get<0>(GetParam());
    const ReadCase& row = std::get<1>(GetParam());
    // The fake gets all its chunks at once and needs no thread or pty.
    if (kind == Link::FAKE) {
        test::FakeComm fake;
        fake.ExpireOfReading(300);
        std::vector<test::FakeComm::Chunk> chunks;
        for (const std::string& chunk : row.chunks) {
            chunks.push_back(test::FakeComm::Data(chunk));
        }
        RunReadCase(fake, row, [&] { fake.Feed(chunks); });
        return;
    }
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    device::linux::SerialDeviceImp device(pty.Dir(), pty.Name(), "ttyTest");
    ASSERT_TRUE(device.Open(device::OPEN_MODE_READ_WRITE, false));
    std::unique_ptr<Comm> link = Comm::CreateComm(device);
    ASSERT_NE(link, nullptr);
    link->ExpireOfReading(300);
    // Lives outside the feed function because the later chunks are still being sent while
    // RunReadCase reads.
    std::thread ups;
    RunReadCase(*link, row, [&] {
        // The first chunk waits before the read begins, the others follow.
        pty.Send(row.chunks.front());
        pollfd ready{device.FileDesc(), POLLIN, 0};
        ASSERT_EQ(::poll(&ready, 1, 2000), 1);
        ups = std::thread([&] {
            for (size_t at = 1; at < row.chunks.size(); ++at) {
                std::this_thread::sleep_for(milliseconds(120));
                pty.Send(row.chunks[at]);
            }
        });
    });
    // The thread is not running if the feed function stopped at its failed poll check, and joining
    // it then would throw. A failed ASSERT inside RunReadCase only leaves that function, so a
    // running thread is still joined here; destroying it unjoined would end the process.
    if (ups.joinable()) {
        ups.join();
    }
}

// The end conditions are checked per chunk, not per byte: "ABC\rXY" is returned whole although the
// terminator is its fourth byte, and an expected length of 4 still yields all six bytes of
// "ABCDEF". Only the buffer size cuts a chunk: with room for 4, "ABCDEFG" gives "ABCD" and "EFG"
// stays for the next read. Without a terminator or length, the chunk coming 120 ms later is still
// taken, since the silence must last 300 ms.
const ReadCase kReadCases[] = {
    {"TerminatorCountsTheWholeChunk", {"ABC\rXY"}, 16, "\r", false, -1, "ABC\rXY", ""},
    {"TerminatorInALaterChunk", {"AB", "C\rD"}, 16, "\r", false, -1, "ABC\rD", ""},
    {"TerminatorEndsBeforeTheNextChunk", {"ABC\r", "XY"}, 16, "\r", false, -1, "ABC\r", "XY"},
    {"AnyByteOfTheSetEnds", {"AB\n", "C"}, 16, "\r\n", false, -1, "AB\n", "C"},
    {"OneCharacterOverload", {"AB\r", "C"}, 16, "\r", true, -1, "AB\r", "C"},
    {"HighByteTerminator", {"A\xff", "B"}, 16, "\xff", true, -1, "A\xff", "B"},
    {"NoTerminatorReadsUntilSilence", {"AB", "C\rD"}, 16, "", true, -1, "ABC\rD", ""},
    {"ExpectedLengthStops", {"ABCD", "EF"}, 16, "", false, 4, "ABCD", "EF"},
    {"ExpectedCountsTheWholeChunk", {"ABCDEF"}, 16, "", false, 4, "ABCDEF", ""},
    {"FullBufferStopsAndKeepsTheRest", {"ABCDEFG"}, 4, "\r", false, -1, "ABCD", "EFG"},
    {"NoRoomReadsNothing", {"AB"}, 0, "", false, -1, "", "AB"},
};

// Test names have to be unique within the suite, and the prefix keeps the two runs of one case
// apart. Case names may hold only letters, digits and underscores.
std::string ReadCaseName(const ::testing::TestParamInfo<std::tuple<Link, ReadCase>>& info)
{
    return std::string(std::get<0>(info.param) == Link::SERIAL ? "Serial_" : "Fake_") + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(, ReadRules,
                         ::testing::Combine(::testing::Values(Link::SERIAL, Link::FAKE), ::testing::ValuesIn(kReadCases)),
                         ReadCaseName);

// ---- writing ----

TEST_F(SerialLink, AWriteDropsWhatWasNotReadBefore)
{
    ASSERT_TRUE(m_pty.Send("stale"));
    ASSERT_TRUE(InputWaiting());
    EXPECT_EQ(m_link->Write("Q1\r", 3), 3);
    EXPECT_EQ(m_pty.Receive(), "Q1\r");
    ASSERT_TRUE(m_pty.Send("(OK\r"));
    // Had the old bytes survived the write, this read would begin with "stale".
    EXPECT_EQ(ReadAll(64, "\r"), "(OK\r");
}

TEST_F(SerialLink, AnEmptyWriteSendsNothing)
{
    // Tried first without an interval and then, with a negative length, in paced mode; both must
    // answer 0 and leave the line silent.
    EXPECT_EQ(m_link->Write("X", 0), 0);
    m_link->IntervalOfSendWord(20);
    EXPECT_EQ(m_link->Write("X", -1), 0);
    EXPECT_EQ(m_pty.Receive(100), "");
}

TEST_F(SerialLink, APacedWriteWaitsTheIntervalBetweenBytes)
{
    m_link->IntervalOfSendWord(50);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(m_link->Write("ABCDE", 5), 5);
    const long long took = MsSince(start);
    // Five bytes have four gaps between them, so the least time is 4 * 50 = 200 ms.
    EXPECT_GE(took, 200);
    EXPECT_LE(took, 2000);
    EXPECT_EQ(m_pty.Receive(), "ABCDE");
}

TEST_F(SerialLink, APacedWriteSendsTheFirstByteAtOnce)
{
    // The interval is longer than the 300 ms allowed for the first byte, so a wait placed before
    // that byte instead of after it would fail the test.
    m_link->IntervalOfSendWord(400);
    const Clock::time_point start = Clock::now();
    // Both stay -1 if the expected byte does not come, which fails the checks below. They are
    // written by the receiving thread and read only after the join.
    long long first = -1;
    long long second = -1;
    std::thread ups([&] {
        char byte = 0;
        if (m_pty.ReceiveOne(byte, 3000) && byte == 'A') {
            first = MsSince(start);
        }
        if (m_pty.ReceiveOne(byte, 3000) && byte == 'B') {
            second = MsSince(start);
        }
    });
    EXPECT_EQ(m_link->Write("AB", 2), 2);
    ups.join();
    EXPECT_GE(first, 0);
    EXPECT_LT(first, 300);
    EXPECT_GE(second, 400);
}

// ---- pins without modem lines, end of the link ----

TEST_F(SerialLink, ATerminalWithoutModemLinesRefusesThem)
{
    // A pty takes break requests but has no modem lines to read or set.
    unsigned pins = 0;
    EXPECT_FALSE(m_link->GetPinState(pins));
    EXPECT_FALSE(m_link->SetPinState(PIN_DTR, true));
    EXPECT_TRUE(m_link->SetPinState(PIN_TXD, true));
    EXPECT_TRUE(m_link->SetPinState(PIN_TXD, false));
}

TEST(SerialLinkEnd, TheSettingsFoundAreRestored)
{
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    const termios before = pty.Settings();
    // A fresh pty has ICRNL set and the link clears it. Without this difference the comparisons at
    // the end would hold even if nothing were restored.
    ASSERT_NE(before.c_iflag & ICRNL, 0u);
    device::linux::SerialDeviceImp device(pty.Dir(), pty.Name(), "ttyTest");
    ASSERT_TRUE(device.Open(device::OPEN_MODE_READ_WRITE, false));
    std::unique_ptr<Comm> link = Comm::CreateComm(device);
    ASSERT_NE(link, nullptr);
    ASSERT_TRUE(link->SetBaudrate(9600));
    link->ExpireOfReading(2000);
    ASSERT_EQ(pty.Settings().c_iflag & ICRNL, 0u);
    // The device is still open here, so the link can write the old settings back as it is
    // destroyed.
    link.reset();
    const termios after = pty.Settings();
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
    EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);
    EXPECT_EQ(::cfgetospeed(&after), ::cfgetospeed(&before));
}

TEST(SerialLinkEnd, ALinkOnAClosedDeviceRestoresNothing)
{
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    device::linux::SerialDeviceImp device(pty.Dir(), pty.Name(), "ttyTest");
    ASSERT_TRUE(device.Open(device::OPEN_MODE_READ_WRITE, false));
    std::unique_ptr<Comm> link = Comm::CreateComm(device);
    ASSERT_NE(link, nullptr);
    // Someone else puts the terminal into a state of its own while the
    // link's device is closed.
    device.Close();
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
    const int other = ::open((pty.Dir() + "/" + pty.Name()).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_NE(other, -1);
    termios mine = pty.Settings();
    // 42 is neither the link's own VTIME of 5 nor the value a fresh pty has, so any write by the
    // link's destructor would show.
    mine.c_cc[VTIME] = 42;
    ASSERT_EQ(::tcsetattr(other, TCSANOW, &mine), 0);
    link.reset();
    EXPECT_EQ(pty.Settings().c_cc[VTIME], 42);
    // The copy in mine started from the raw state the link had set, where c_lflag is 0. Restoring
    // the pty's first settings would bring back echo and line mode.
    EXPECT_EQ(pty.Settings().c_lflag, 0u);
    ::close(other);
}

// ---- CreateComm ----

class OtherDevice : public device::Device {
public:
    explicit OtherDevice(int type) : m_type(type) {}
    bool Open(unsigned, bool) override { return true; }
    void Close() override {}
    const std::string& ConnectLocation() const override { return m_text; }
    int Type() const override { return m_type; }
    bool IsOpen() const override { return true; }
    const std::string& Name() const override { return m_text; }
    bool IsValid() const override { return true; }
    void SetInvalid() override {}

private:
    int m_type;
    std::string m_text;
};

TEST(CreateComm, GivesNoLinkWhereNoSerialProtocolCanRun)
{
    test::TempDir root;
    device::linux::HidDeviceImp hid(root.Path(), "hiddev0", "usb-1");
    EXPECT_EQ(Comm::CreateComm(hid), nullptr);
    OtherDevice unknown(7);
    EXPECT_EQ(Comm::CreateComm(unknown), nullptr);
    OtherDevice negative(-1);
    EXPECT_EQ(Comm::CreateComm(negative), nullptr);

    Pty pty;
    ASSERT_TRUE(pty.Ok());
    device::linux::SerialDeviceImp closed(pty.Dir(), pty.Name(), "ttyTest");
    // This device is of the right class and names a real pty, but it was never opened.
    EXPECT_EQ(Comm::CreateComm(closed), nullptr);
    // A serial-type device that is no tty device of this system.
    OtherDevice serialType(device::DEVICE_TYPE_SERIAL);
    EXPECT_EQ(Comm::CreateComm(serialType), nullptr);
}

// ---- modem lines, under the modem-line shim in a child process ----

// Changes of output lines as the shim logs them.
struct LineChange {
    std::int64_t atNs;  // CLOCK_MONOTONIC, as steady_clock
    int fd;
    std::string line;
    bool on;
};

// Returns the changes logged since offset and moves offset past them, so that repeated calls give
// each change once. Lines that do not parse are skipped but still counted. KELO_MODEM_LOG must be
// set, as it is for the child process; if the file cannot be opened the result is empty and offset
// stays.
std::vector<LineChange> LogFrom(std::size_t& offset)
{
    std::vector<LineChange> changes;
    std::ifstream log(std::getenv("KELO_MODEM_LOG"));
    log.seekg(static_cast<std::streamoff>(offset));
    std::string text;
    while (std::getline(log, text)) {
        // The added 1 is for the newline that getline removes.
        offset += text.size() + 1;
        long long seconds = 0;
        long nanoseconds = 0;
        int fd = -1;
        char line[8] = {};
        int on = 0;
        // The digits after the point are read as a whole number of nanoseconds, not as a fraction:
        // "12.000000500 5 DTR 1" becomes 12000000500 ns, descriptor 5, line DTR, on. The width of
        // 7 leaves room for the terminating zero in line.
        if (std::sscanf(text.c_str(), "%lld.%ld %d %7s %d", &seconds, &nanoseconds, &fd, line, &on) == 5) {
            changes.push_back({seconds * 1000000000LL + nanoseconds, fd, line, on != 0});
        }
    }
    return changes;
}

// Opening at the end makes tellg give the file size; a log that does not exist yet counts as 0.
std::size_t LogSize()
{
    std::ifstream log(std::getenv("KELO_MODEM_LOG"), std::ios::ate);
    return log ? static_cast<std::size_t>(log.tellg()) : 0;
}

std::int64_t SteadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

void SetInputs(const std::string& lines)
{
    // The stream is a temporary, closed at the end of the statement, so the new inputs are in the
    // file before the next call to the link. Each call replaces the whole list.
    std::ofstream(std::getenv("KELO_MODEM_INPUTS"), std::ios::trunc) << lines;
}

struct Lines {
    bool dtr = true;  // a port's outputs right after opening
    bool rts = true;
    bool brk = false;
};

// The int parameter carries no information; it exists so that the suite can be instantiated for
// the child process alone.
class ModemShim : public SerialLink, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        // Taken before the port is opened, so changes logged during opening are followed too,
        // while those of earlier tests in the same log are left out. The inputs are cleared
        // because the file also outlives each test.
        m_logOffset = LogSize();
        SetInputs("");
        SerialLink::SetUp();
    }
    // Follows the log for the link's descriptor.
    std::vector<LineChange> Follow()
    {
        // Entries of other descriptors are passed over. The rest are applied to m_lines in log
        // order, and any line that is neither DTR nor RTS counts as the break.
        std::vector<LineChange> mine;
        for (const LineChange& change : LogFrom(m_logOffset)) {
            if (change.fd != m_device->FileDesc()) {
                continue;
            }
            mine.push_back(change);
            (change.line == "DTR" ? m_lines.dtr : change.line == "RTS" ? m_lines.rts : m_lines.brk) = change.on;
        }
        return mine;
    }
    std::size_t m_logOffset = 0;
    Lines m_lines;
};

struct PinStep {
    unsigned pins;
    bool on;
    bool result;
    Lines after;
};

TEST_P(ModemShim, SetPinStateDrivesTheLinesOfTheMask)
{
    // The steps build on each other, as each expected state includes what earlier steps left. A
    // mask with even one pin that cannot be driven is refused as a whole: PIN_GND with PIN_DTR
    // leaves DTR on. PIN_TXD is driven through the break: after DTR and RTS went off, PIN_TXD with
    // PIN_RTS gives RTS on, break on and DTR still off.
    const PinStep steps[] = {
        {PIN_RXD, true, false, {true, true, false}},
        {PIN_DCD, false, false, {true, true, false}},
        {PIN_GND | PIN_DTR, false, false, {true, true, false}},
        {PIN_DSR | PIN_TXD, true, false, {true, true, false}},  // refused before the break
        {PIN_CTS, true, false, {true, true, false}},
        {PIN_RI, true, false, {true, true, false}},
        {PIN_DTR | PIN_RTS, false, true, {false, false, false}},
        {PIN_TXD | PIN_RTS, true, true, {false, true, true}},
        {PIN_TXD, false, true, {false, true, false}},
        {PIN_DTR, true, true, {true, true, false}},
        {PIN_RTS, false, true, {true, false, false}},
        {PIN_TXD | PIN_DTR | PIN_RTS, true, true, {true, true, true}},
    };
    // Uses up what was logged during setup; those entries are older than the first step and would
    // fail its time check.
    Follow();
    for (const PinStep& step : steps) {
        SCOPED_TRACE(::testing::Message() << "mask 0x" << std::hex << step.pins << (step.on ? " on" : " off"));
        const std::int64_t before = SteadyNs();
        EXPECT_EQ(m_link->SetPinState(step.pins, step.on), step.result);
        const std::int64_t after = SteadyNs();
        // Each logged change must fall between the two clock readings, which shows that it was
        // made during the call itself.
        for (const LineChange& change : Follow()) {
            EXPECT_GE(change.atNs, before);
            EXPECT_LE(change.atNs, after);
        }
        EXPECT_EQ(m_lines.dtr, step.after.dtr);
        EXPECT_EQ(m_lines.rts, step.after.rts);
        EXPECT_EQ(m_lines.brk, step.after.brk);
    }
}

TEST_P(ModemShim, GetPinStateReportsOnlyTheInputPins)
{
    const struct {
        const char* lines;
        unsigned pins;
    } rows[] = {
        {"", 0}, {"DCD", PIN_DCD}, {"DSR", PIN_DSR}, {"CTS", PIN_CTS}, {"RI", PIN_RI},
        {"DCD,DSR,CTS,RI", PIN_DCD | PIN_DSR | PIN_CTS | PIN_RI}, {"CTS RI", PIN_CTS | PIN_RI},
    };
    // DTR and RTS are on, and are never reported.
    ASSERT_TRUE(m_link->SetPinState(PIN_DTR | PIN_RTS | PIN_TXD, true));
    for (const auto& row : rows) {
        SetInputs(row.lines);
        // Starts with bits set that no row expects, so the call has to replace the value and not
        // just add bits to it.
        unsigned pins = 0xFFFF;
        EXPECT_TRUE(m_link->GetPinState(pins));
        EXPECT_EQ(pins, row.pins) << row.lines;
    }
}

TEST_P(ModemShim, TheEndOfTheLinkEndsTheBreakAndDropsDtrAndRts)
{
    ASSERT_TRUE(m_link->SetPinState(PIN_TXD | PIN_DTR | PIN_RTS, true));
    // Moves the log offset past the changes just made, so that only those from the link's end are
    // read below.
    Follow();
    const int fd = m_device->FileDesc();
    m_link.reset();
    std::vector<std::string> seen;
    for (const LineChange& change : LogFrom(m_logOffset)) {
        if (change.fd == fd) {
            seen.push_back(change.line + (change.on ? " on" : " off"));
        }
    }
    // The sequence is compared exactly: the break ends before DTR and RTS drop, and nothing else
    // is logged for this descriptor.
    EXPECT_EQ(seen, (std::vector<std::string>{"BRK off", "DTR off", "RTS off"}));
}

TEST_P(ModemShim, OtherRequestsAndOtherDescriptorsGoToTheSystem)
{
    ASSERT_TRUE(m_pty.Send("AB"));
    ASSERT_TRUE(InputWaiting());
    int waiting = 0;
    // This request has nothing to do with modem lines; the count of 2 can only come from the real
    // terminal.
    EXPECT_EQ(::ioctl(m_device->FileDesc(), FIONREAD, &waiting), 0);
    EXPECT_EQ(waiting, 2);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    int lines = 0;
    // Cleared first, so that ENOTTY is known to come from the request on the pipe, which is no
    // terminal.
    errno = 0;
    EXPECT_EQ(::ioctl(ends[0], TIOCMGET, &lines), -1);
    EXPECT_EQ(errno, ENOTTY);
    ::close(ends[0]);
    ::close(ends[1]);
}

INSTANTIATE_TEST_SUITE_P(Child, ModemShim, ::testing::ValuesIn(test::OnlyInChild<int>("modemshim", {0})));
// googletest reports a failure for a parameterized suite that ends up with no values, unless this
// allows it.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ModemShim);

TEST(SerialLinkPins, RunUnderTheModemShim)
{
    test::TempDir files;
    // Existing options are kept and joined with a colon: "a=1" becomes
    // "a=1:verify_asan_link_order=0", while an unset or empty variable adds no leading colon.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // The shim is preloaded ahead of the sanitizer runtime.
    const std::string asanOptions =
        std::string(asan != nullptr ? asan : "") + (asan != nullptr && *asan ? ":" : "") + "verify_asan_link_order=0";
    // The filter names the instantiation prefix Child, so the two must change together; it also
    // keeps the child from running this test and starting a child of its own.
    // KELO_MODEMSHIM_LIBRARY has to be a string literal, because it is joined to "LD_PRELOAD=" at
    // compile time.
    const test::ChildRun run = test::RunSelfInChild(
        "modemshim", "Child/ModemShim.*",
        {"ASAN_OPTIONS=" + asanOptions, "LD_PRELOAD=" KELO_MODEMSHIM_LIBRARY, "KELO_MODEM_LOG=" + files / "modem.log",
         "KELO_MODEM_INPUTS=" + files / "inputs"});
    EXPECT_TRUE(run.Passed()) << run.output;
}

}  // namespace
}  // namespace linux
}  // namespace rs232
}  // namespace veltranova
