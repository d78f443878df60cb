// The simulated v2e UPS that the V2e and V2eODM proxies are tested against:
// its replies, its state changes, its fault switches and its two
// transports; the v2eODM dialect with its letters, settings, handshake
// answer forms and the gaps it records between characters.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/pty.h"
#include "support/v2eODM_testhandshake.h"
#include "support/v2esim.h"

namespace veltranova {
namespace test {
namespace {

using std::chrono::milliseconds;

// Calls Answer directly, with no transport in between, so what is compared is the whole reply from
// the leading # to the CR. A bare CR gets a bare CR back, without the #.
TEST(V2eSim, AnswersIdentityProtocolAndWakeUp)
{
    V2eSim sim(V2eProfile27());
    EXPECT_EQ("#VN3000RT,3.1,RT3K0012345,Veltra Nova Systems\r", sim.Answer("P4\r"));
    EXPECT_EQ("#2.7\r", sim.Answer("P19\r"));
    EXPECT_EQ("\r", sim.Answer("\r"));
    V2eProfile withFields = V2eProfile20();
    // Setting the field lengthens the identity reply by ",X5,", with a comma after it as well.
    // With the field unset, the reply of the same profile ends right after the fourth value.
    withFields.field5 = "X5";
    V2eSim other(withFields);
    EXPECT_EQ("#VN1000A,1.234,A10K0001234,Veltra Nova Systems,X5,\r", other.Answer("P4\r"));
    EXPECT_EQ("#2.0\r", other.Answer("P19"));  // the CR is optional for a direct call
}

TEST(V2eSim, StatusRecordIsByteExact)
{
    struct Case {
        V2eProfile profile;
        std::string record;
    };
    // The S section holds five condition bytes, and the W section one byte per outlet: two in the
    // second profile, three in the third, and no W at all in the first. These bytes have the high
    // bit set and none is zero, so building the strings from plain literals does not cut them
    // short.
    const Case cases[] = {
        {V2eProfile20(), std::string("#I230.0O230.0L25B100V13.5T28.0F50.0H50.0R42S\x80\x80\xC0\x80\x80\r")},
        {V2eProfile23(),
         std::string("#I230.0O230.0L25B100V13.5T28.0F50.0H50.0R42Q2.1S\x80\x80\xC0\x80\x80W\x81\x81\r")},
        {V2eProfile27(), std::string("#I230.0O230.0Y230.0L30B100V54.0T30.5F50.0H50.0G50.0R25C0Q4.3N0.0J1.0E0"
                                     "S\x80\x80\xC0\x80\x80W\x81\x81\x81\r")},
    };
    for (const Case& c : cases) {
        V2eSim sim(c.profile);
        EXPECT_EQ(c.record, sim.Answer("D\r")) << c.profile.name;
    }

    V2eSim sim(V2eProfile20());
    sim.SetStatusValue('I', "231.5");
    sim.SetStatusValue('R', "");     // removed
    sim.SetStatusValue('E', "7");    // appended
    // Byte numbers start at 1 and bit numbers at 0: bit 6 is 0x40, so the first condition byte
    // goes from 0x80 to 0xC0 in the record below.
    sim.SetConditionBit(1, 6, true);  // power failure
    EXPECT_EQ(std::string("#I231.5O230.0L25B100V13.5T28.0F50.0H50.0E7S\xC0\x80\xC0\x80\x80\r"), sim.Answer("D\r"));
}

TEST(V2eSim, SetupChangesItsReplyAndIsAnnouncedOnce)
{
    V2eSim sim(V2eProfile27());
    // The setup has its own number: C2 writes the second field of P1 and leaves the others. The
    // tag P1.2 in the next record names the query and the field, not the setup.
    EXPECT_EQ("#0\r", sim.Answer("C2:259\r"));
    EXPECT_EQ("#230,259,170,20,300\r", sim.Answer("P1\r"));
    const std::string first = sim.Answer("D\r");
    // The search text includes the value before the tag and the S behind it, so it also proves
    // that no other tag is waiting.
    EXPECT_NE(std::string::npos, first.find("E0P1.2S")) << first;
    EXPECT_EQ(std::string::npos, sim.Answer("D\r").find("P1.2"));

    // Flag setups, outlet setups, indexed setups and a value over two fields.
    EXPECT_EQ("#0\r", sim.Answer("C6:0\r"));
    // Setting returns the stored value without the # and the CR that a reply has, which suits
    // values made of raw bytes.
    EXPECT_EQ("\x82\x80\x80\xA0\xFF", sim.Setting("P9"));
    EXPECT_EQ("#0\r", sim.Answer("C15:3,.5\r"));
    EXPECT_EQ("#.5\r", sim.Answer("P11:3\r"));
    // A refused setup leaves no tag: the record read below lists only the items of the accepted
    // ones.
    EXPECT_EQ("#-4\r", sim.Answer("C16:2,1\r"));  // outlet 2 has no delay to set
    EXPECT_EQ("#0\r", sim.Answer("C33:1,3\r"));
    // The setup sends 1,3 but the item holds 3,1, so the order of the arguments is not the order
    // of the fields.
    EXPECT_EQ("3,1", sim.Setting("P23"));
    EXPECT_EQ("#0\r", sim.Answer("C57:M,3\r"));
    // The setup sends only M and 3; the 4 is a third field that it leaves alone.
    EXPECT_EQ("M,3,4", sim.Setting("P57"));
    // Each item once, in the order of the setups, however often it changed.
    EXPECT_EQ("#0\r", sim.Answer("C6:1\r"));
    // P9 was changed first and again last, yet it appears once and keeps its first place. P11 is
    // announced without the index 3 that the setup addressed.
    const std::string record = sim.Answer("D\r");
    EXPECT_NE(std::string::npos, record.find("E0P9P11P23P57S")) << record;

    // A change made by the test is announced the same way.
    sim.SetSetting("P18", "120", "P18");
    EXPECT_EQ("#120\r", sim.Answer("P18\r"));
    EXPECT_NE(std::string::npos, sim.Answer("D\r").find("P18"));
    // A refused setup changes nothing; an item without a rule is unknown.
    V2eSim old(V2eProfile20());
    // Uses a second simulator because the answer depends on the profile.
    EXPECT_EQ("#-3\r", old.Answer("C31:1\r"));
    EXPECT_EQ("#-3\r", old.Answer("C99:1\r"));
}

TEST(V2eSim, ControlsChangeConditionAndOutletBits)
{
    V2eSim sim(V2eProfile27());
    EXPECT_EQ("#0\r", sim.Answer("T\r"));
    // The idle byte 0x80 plus 0x08 for the running test. Looking at the bytes this way does not
    // count as a record; only the D commands below use up the two records after which the bit
    // clears.
    EXPECT_EQ('\x88', sim.ConditionBytes()[0]);
    sim.Answer("D\r");
    EXPECT_EQ('\x88', sim.ConditionBytes()[0]);  // two records show the test
    sim.Answer("D\r");
    EXPECT_EQ('\x80', sim.ConditionBytes()[0]);

    EXPECT_EQ("#0\r", sim.Answer("S0:1\r"));
    // Switching off clears bit 0x01 of that outlet's byte, 0x81 to 0x80, and leaves the other two
    // alone.
    EXPECT_EQ("\x80\x81\x81", sim.OutletBytes());
    // The code -4 is for a known command that cannot be carried out on this target, as opposed to
    // -3 for a command the UPS does not know.
    EXPECT_EQ("#-4\r", sim.Answer("S0:2\r"));  // not switchable
    EXPECT_EQ("#-4\r", sim.Answer("W0:4\r"));  // no such outlet
    EXPECT_EQ("#0\r", sim.Answer("W.5:1\r"));
    // All three bytes are compared, which also shows that the two refused commands before changed
    // nothing.
    EXPECT_EQ("\x81\x81\x81", sim.OutletBytes());
    EXPECT_EQ("#0\r", sim.Answer("S01\r"));
    // S01 sets 0x04 in the first byte, 0x80 to 0x84. The C that takes it back has no number and no
    // argument, so it is a command of its own and no setup.
    EXPECT_EQ('\x84', sim.ConditionBytes()[0]);
    EXPECT_EQ("#0\r", sim.Answer("C\r"));
    EXPECT_EQ('\x80', sim.ConditionBytes()[0]);
}

// The modules are read by index from 0 upwards until the UPS answers NE; this profile has entries
// 0 to 2. NE differs from the -3 of the older profile, which does not know the query at all.
TEST(V2eSim, BatteryModulesEndWithNe)
{
    V2eSim sim(V2eProfile27());
    EXPECT_EQ("#2,5,M1,M2,S1,S2,AH!,H\r", sim.Answer("P58:0\r"));
    EXPECT_EQ("#1,3,E1,F1,A,H\r", sim.Answer("P58:1\r"));
    EXPECT_EQ("#1,4,E2,F2,H,HA\r", sim.Answer("P58:2\r"));
    EXPECT_EQ("#NE\r", sim.Answer("P58:3\r"));
    EXPECT_EQ("#300\r", sim.Answer("P58:T\r"));
    V2eSim old(V2eProfile20());
    EXPECT_EQ("#-3\r", old.Answer("P58:0\r"));
}

TEST(V2eSim, FaultSwitches)
{
    // Each reply belongs to the command at the same index, and an empty reply stands for silence.
    // The lambdas capture nothing, so they convert to the plain function pointer.
    struct Case {
        const char* name;
        void (*set)(V2eFaults&);
        std::vector<std::string> commands;
        std::vector<std::string> replies;
    };
    // The try count is kept per command: the P19 in between is answered and does not bring P4
    // closer to its third try. The limits of silentAfter and closeAfter, in contrast, count
    // commands of any kind. Truncation drops the CR, while garbling keeps the length and the CR.
    const Case cases[] = {
        {"silent", [](V2eFaults& f) { f.silent = true; }, {"\r", "P4\r", "D\r"}, {"", "", ""}},
        {"silenced P4", [](V2eFaults& f) { f.silenced = {"P4"}; }, {"P4\r", "P19\r"}, {"", "#2.0\r"}},
        {"third try", [](V2eFaults& f) { f.answerFromTry["P4"] = 3; }, {"P4\r", "P19\r", "P4\r", "P4\r"},
         {"", "#2.0\r", "", "#VN1000A,1.234,A10K0001234,Veltra Nova Systems\r"}},
        {"truncated", [](V2eFaults& f) { f.truncated = {"P19"}; }, {"P19\r", "P18\r"}, {"#2.0", "#110\r"}},
        {"garbled", [](V2eFaults& f) { f.garbleAll = true; }, {"P18\r"}, {"!dde\r"}},
        {"silent after 2", [](V2eFaults& f) { f.silentAfter = 2; }, {"P18\r", "P19\r", "P18\r"},
         {"#110\r", "#2.0\r", ""}},
        {"closed after 1", [](V2eFaults& f) { f.closeAfter = 1; }, {"P18\r", "P19\r"}, {"#110\r", ""}},
    };
    for (const Case& c : cases) {
        // A new simulator for each case, since the counts must start at zero; within a case one
        // simulator takes all the commands so that they can add up.
        V2eSim sim(V2eProfile20());
        V2eFaults faults;
        c.set(faults);
        sim.SetFaults(faults);
        for (std::size_t i = 0; i < c.commands.size(); ++i) {
            EXPECT_EQ(c.replies[i], sim.Answer(c.commands[i])) << c.name << ", command " << i;
        }
    }

    V2eProfile quiet = V2eProfile20();
    V2eSim loud(quiet);
    EXPECT_EQ("#-3\r", loud.Answer("P99\r"));
    // An unknown command is then met with silence instead of -3. The profile is changed only after
    // the first simulator has been built and asked.
    quiet.unknownReply.clear();
    V2eSim sim(quiet);
    EXPECT_EQ("", sim.Answer("P99\r"));
    EXPECT_EQ("", sim.Answer("XYZ\r"));
}

TEST(V2eSim, LogsEveryCommandWithItsTime)
{
    V2eSim sim(V2eProfile20());
    const auto before = V2eSim::Clock::now();
    std::thread host([&] {
        std::this_thread::sleep_for(milliseconds(20));
        sim.Answer("\r");
        sim.Answer("P4\r");
        sim.Answer("P4\r");
    });
    // Waits for the second P4, as the last argument says; returning on the first would let the log
    // be read too early. This is an EXPECT and not an ASSERT because leaving the test before the
    // join would destroy a joinable thread, which ends the process.
    EXPECT_TRUE(sim.WaitForCommand("P4\r", milliseconds(2000), 2));
    host.join();
    const std::vector<V2eSim::Command> log = sim.Commands();
    // An ASSERT, because the entries are indexed below.
    ASSERT_EQ(3u, log.size());
    EXPECT_EQ((std::vector<std::string>{"\r", "P4\r", "P4\r"}), sim.CommandTexts());
    EXPECT_GE(log[0].at - before, milliseconds(20));
    EXPECT_LE(log[0].at, log[1].at);
    EXPECT_EQ(2u, sim.CountOf("P4\r"));
    EXPECT_FALSE(sim.WaitForCommand("D\r", milliseconds(10)));
}

TEST(V2eSimComm, ServesTheLinkLikeASerialPort)
{
    V2eSim sim(V2eProfile20());
    V2eSimComm comm(sim);
    char buffer[64] = {};
    // At the power-on rate the UPS hears only noise.
    ASSERT_EQ(3, comm.Write("P4\r", 3));
    // The write reports its three bytes as sent, and the read gives 0 and not -1: a wrong rate
    // looks like silence, not like a broken link.
    EXPECT_EQ(0, comm.Read(buffer, sizeof buffer, '\r', -1));
    EXPECT_TRUE(sim.Commands().empty());

    ASSERT_TRUE(comm.SetPinState(rs232::PIN_TXD | rs232::PIN_RTS, false));
    ASSERT_TRUE(comm.SetPinState(rs232::PIN_DTR, true));
    ASSERT_TRUE(comm.SetBaudrate(2400));
    comm.IntervalOfSendWord(50);
    // Pins are logged as a mask of three hexadecimal digits. The write and the read made before
    // leave no entry in this list.
    EXPECT_EQ((std::vector<std::string>{"SetPinState(0x044,off)", "SetPinState(0x008,on)", "SetBaudrate(2400)",
                                        "IntervalOfSendWord(50)"}),
              comm.CallTexts());
    EXPECT_EQ(unsigned(rs232::PIN_DTR), comm.OutputPins());

    // A command in two writes is one command; the read ends at the CR.
    ASSERT_EQ(2, comm.Write("P1", 2));
    ASSERT_EQ(1, comm.Write("\r", 1));
    EXPECT_EQ(16, comm.Read(buffer, sizeof buffer, '\r', -1));
    EXPECT_EQ("#230,264,170,20\r", std::string(buffer, 16));
    // Expected length and a full buffer end a read as well; a write discards
    // what was not read.
    comm.Write("P18\r", 4);
    // The buffer size of 2 ends this read after the first two bytes of #110, leaving 10 and the CR
    // unread. Had the next write not thrown them away, the read after it would start with them
    // instead of #2.0.
    EXPECT_EQ(2, comm.Read(buffer, 2, -1, -1));
    comm.Write("P19\r", 4);
    EXPECT_EQ(5, comm.Read(buffer, sizeof buffer, std::string(), 5));
    EXPECT_EQ("#2.0\r", std::string(buffer, 5));

    // A short reply ends with the read expiry, which can take its time.
    V2eFaults faults;
    faults.truncateAll = true;
    sim.SetFaults(faults);
    // The cut reply is #110 without its CR, so the end character never comes and the read has to
    // run into the 200 ms expiry before it returns the 4 bytes it has.
    comm.ExpireOfReading(200);
    comm.WaitOnSilence(true);
    const auto before = std::chrono::steady_clock::now();
    comm.Write("P18\r", 4);
    EXPECT_EQ(4, comm.Read(buffer, sizeof buffer, '\r', -1));
    EXPECT_GE(std::chrono::steady_clock::now() - before, milliseconds(200));

    // A vanished UPS: writes and reads fail.
    sim.Close();
    EXPECT_EQ(-1, comm.Write("D\r", 2));
    EXPECT_EQ(-1, comm.Read(buffer, sizeof buffer, '\r', -1));
    // The P4 sent at the wrong rate and the D after the close are absent, and the P1 written in
    // two parts is one entry.
    EXPECT_EQ((std::vector<std::string>{"P1\r", "P18\r", "P19\r", "P18\r"}), sim.CommandTexts());
}

// The slave side of a pty, raw, for the test to play the host.
int OpenRawSlave(const Pty& pty)
{
    const int fd = ::open(pty.Slave().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios settings{};
    // Raw mode is needed because a terminal by default turns a received CR into a newline and
    // holds input back until a line is complete; ReadReply would then never see the CR it waits
    // for. O_NOCTTY above keeps the pty from becoming the controlling terminal of the test
    // process.
    if (fd != -1 && ::tcgetattr(fd, &settings) == 0) {
        ::cfmakeraw(&settings);
        ::tcsetattr(fd, TCSANOW, &settings);
    }
    // Can be -1 when the open failed, so callers check it, and they also close it.
    return fd;
}

// What the slave reads up to a CR, within a second.
std::string ReadReply(int fd)
{
    std::string reply;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (reply.empty() || reply.back() != '\r') {
        // Worked out anew in each round, so the second covers the whole reply however many pieces
        // it arrives in.
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        // The remaining time is checked first because poll takes a negative timeout as waiting
        // without end.
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        char buffer[64];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        reply.append(buffer, static_cast<std::size_t>(got));
    }
    // On a timeout or a hang-up this is whatever has arrived so far, possibly nothing, so the
    // caller's comparison shows the partial reply.
    return reply;
}

TEST(V2ePtyServer, AnswersOverAPseudoTerminalAndClosesThePort)
{
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    V2eSim sim(V2eProfile27());
    // Declared after the pty and the simulator it is given, and so destroyed before them.
    V2ePtyServer server(sim, pty.Master());
    ASSERT_TRUE(server.Start());
    // A server that is already running refuses a second start.
    EXPECT_FALSE(server.Start());
    const int slave = OpenRawSlave(pty);
    ASSERT_NE(-1, slave);

    ASSERT_EQ(3, ::write(slave, "P4\r", 3));
    EXPECT_EQ("#VN3000RT,3.1,RT3K0012345,Veltra Nova Systems\r", ReadReply(slave));
    ASSERT_EQ(1, ::write(slave, "\r", 1));
    EXPECT_EQ("\r", ReadReply(slave));
    ASSERT_EQ(4, ::write(slave, "P19\r", 4));
    EXPECT_EQ("#2.7\r", ReadReply(slave));
    EXPECT_TRUE(sim.WaitForCommand("P19\r", milliseconds(1000)));

    // The UPS vanishes: the slave sees a hang-up, the master's number stays
    // valid for its owner.
    server.Close();
    EXPECT_TRUE(server.PortClosed());
    pollfd hangup{slave, POLLIN, 0};
    ASSERT_EQ(1, ::poll(&hangup, 1, 1000));
    // POLLHUP is reported without being asked for in the events, so requesting POLLIN is enough.
    EXPECT_NE(0, hangup.revents & POLLHUP);
    char byte = 0;
    EXPECT_LE(::read(slave, &byte, 1), 0);
    // F_GETFD fails with -1 on a closed descriptor, so this shows that the number was not given
    // up.
    EXPECT_NE(-1, ::fcntl(pty.Master(), F_GETFD));
    server.Stop();
    ::close(slave);
}

TEST(V2ePtyServer, ClosesThePortAfterTheLastAnswerWhenToldTo)
{
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    V2eProfile profile = V2eProfile20();
    // The faults can be part of the profile from the start, as here, or be set later with
    // SetFaults.
    profile.faults.closeAfter = 1;
    V2eSim sim(profile);
    V2ePtyServer server(sim, pty.Master());
    ASSERT_TRUE(server.Start());
    const int slave = OpenRawSlave(pty);
    ASSERT_NE(-1, slave);
    ASSERT_EQ(4, ::write(slave, "P18\r", 4));
    EXPECT_EQ("#110\r", ReadReply(slave));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    // The reply can reach the host before the server has closed the port, so the state is polled
    // for up to a second instead of being checked once.
    while (!server.PortClosed() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(5));
    }
    EXPECT_TRUE(server.PortClosed());
    server.Stop();
    ::close(slave);
}

// ---- the v2eODM dialect ----

const std::string CHALLENGE = "0123456789ABCDEF";

TEST(V2eSimODM, AnswersInItsOwnLetters)
{
    V2eSim sim(V2eODMProfileBasic());
    EXPECT_EQ("#ODM1500,1.234,ODM0001234,Veltra Nova Systems\r", sim.Answer("X41\r"));
    EXPECT_EQ(std::string("#I230.0O230.0L25B100V27.0T28.0F50.0H50.0R42S\x80\x80\xC0\x80\x80\r"), sim.Answer("B\r"));
    EXPECT_EQ("#230,264,170,20\r", sim.Answer("X27\r"));
    EXPECT_EQ("\r", sim.Answer("\r"));
    // The v2e letters mean nothing here.
    EXPECT_EQ("#-3\r", sim.Answer("P4\r"));
    EXPECT_EQ("#-3\r", sim.Answer("D\r"));
    // The same query is answered with IF by the profile with outlets below, so what is unknown
    // depends on the profile as well as on the dialect.
    EXPECT_EQ("#-3\r", sim.Answer("X53\r"));

    V2eSim outlets(V2eODMProfileOutlets());
    EXPECT_EQ("#IF\r", outlets.Answer("X53\r"));
    EXPECT_EQ("#230.0,231.0,232.0\r", outlets.Answer("BI\r"));
    EXPECT_EQ(std::string("#I230.0O230.0L25B100V27.0T28.0F50.0H50.0R42S\x80\x80\xC0\x80\x80W\x81\x81\r"),
              outlets.Answer("B\r"));
}

TEST(V2eSimODM, SettingChangesItsQueryAndAnnouncesAnXTagOnce)
{
    V2eSim sim(V2eODMProfileBasic());
    EXPECT_EQ("#0\r", sim.Answer("K27:220\r"));
    EXPECT_EQ("#0\r", sim.Answer("K27:220\r"));
    EXPECT_EQ("#220,264,170,20\r", sim.Answer("X27\r"));
    const std::string record = sim.Answer("B\r");
    EXPECT_NE(std::string::npos, record.find("X27.1S")) << record;
    // First and last position agree only if the tag occurs once. They would also agree if it were
    // missing, which is why the line before checks that it is there.
    EXPECT_EQ(record.find("X27.1"), record.rfind("X27.1"));
    EXPECT_EQ(std::string::npos, sim.Answer("B\r").find('X'));  // announced once
    // A panel change.
    sim.SetSetting("X27", "231,264,170,20", "X27.1");
    EXPECT_NE(std::string::npos, sim.Answer("B\r").find("X27.1"));
    // A setting without a rule is refused as unknown.
    EXPECT_EQ("#-3\r", sim.Answer("K99:1\r"));
}

TEST(V2eSimODM, HandshakeAnswersTheChallengeInEachForm)
{
    // The expected answer of the tests' values for this challenge, worked
    // computed apart from the simulator from the CRC-16 definition.
    EXPECT_EQ("3BEDF9770C784B7", V2eODMAnswer(TestHandshake(), CHALLENGE));

    struct Case {
        const char* name;
        V2eODMAuth::Form form;
        std::string answer;
    };
    // The right answer has 15 digits because a leading zero is dropped; the padded form restores
    // it to 16. The wrong one differs in its last digit only, 1 for 7.
    const Case cases[] = {
        {"right", V2eODMAuth::RIGHT, "3BEDF9770C784B7"},
        {"lower case", V2eODMAuth::LOWER_CASE, "3bedf9770c784b7"},
        {"zero padded", V2eODMAuth::ZERO_PADDED, "03BEDF9770C784B7"},
        {"wrong", V2eODMAuth::WRONG, "3BEDF9770C784B1"},
    };
    for (const Case& c : cases) {
        V2eProfile profile = V2eODMProfileBasic();
        profile.auth.form = c.form;
        V2eSim sim(profile);
        // Without a pending challenge the query gives 0. K19 delivers one, the next X19 returns
        // its answer, and the one after that gives 0 again.
        EXPECT_EQ("#0\r", sim.Answer("X19\r")) << c.name;
        EXPECT_EQ("#0\r", sim.Answer("K19:" + CHALLENGE + "\r")) << c.name;
        EXPECT_EQ("#" + c.answer + "\r", sim.Answer("X19\r")) << c.name;
        EXPECT_EQ("#0\r", sim.Answer("X19\r")) << c.name;  // the challenge is used up
        EXPECT_EQ(std::vector<std::string>{CHALLENGE}, sim.Challenges()) << c.name;
    }

    V2eProfile refusing = V2eODMProfileBasic();
    refusing.auth.refuseChallenge = true;
    V2eSim sim(refusing);
    EXPECT_EQ("#-3\r", sim.Answer("K19:" + CHALLENGE + "\r"));

    // Other values give another answer; a v2e UPS knows neither command.
    V2eProfile other = V2eODMProfileBasic();
    // Changing a single seed is enough to change the answer to the same challenge.
    other.auth.values.seeds[0] = 0x4242;
    V2eSim otherSim(other);
    otherSim.Answer("K19:" + CHALLENGE + "\r");
    EXPECT_NE("#3BEDF9770C784B7\r", otherSim.Answer("X19\r"));
    V2eSim v2e(V2eProfile20());
    EXPECT_EQ("#-3\r", v2e.Answer("K19:" + CHALLENGE + "\r"));
}

TEST(V2eSimODM, FaultSwitchesSilenceTheHandshakeAndFailTheIdentityOnce)
{
    V2eProfile profile = V2eODMProfileBasic();
    profile.faults.silenced = {"X19"};
    // X41 stays silent on the first try and answers from the second, while X19 is silenced for
    // good.
    profile.faults.answerFromTry = {{"X41", 2}};
    V2eSim sim(profile);
    EXPECT_EQ("", sim.Answer("X19\r"));
    EXPECT_EQ("", sim.Answer("X41\r"));
    EXPECT_EQ("#ODM1500,1.234,ODM0001234,Veltra Nova Systems\r", sim.Answer("X41\r"));
}

TEST(V2eSimODM, RecordsTheSpanOfEachCommand)
{
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    V2eSim sim(V2eODMProfileBasic());
    PtyServer server(sim, pty.Master());
    ASSERT_TRUE(server.Start());
    const int slave = OpenRawSlave(pty);
    ASSERT_NE(-1, slave);
    ASSERT_EQ(4, ::write(slave, "X41\r", 4));
    // Waits until the first command has been taken in whole, so that the slow characters below
    // belong to a second one.
    ASSERT_TRUE(sim.WaitForCommand("X41\r", milliseconds(1000)));
    for (char c : std::string("X41\r")) {
        std::this_thread::sleep_for(milliseconds(30));
        ASSERT_EQ(1, ::write(slave, &c, 1));
    }
    ASSERT_TRUE(sim.WaitForCommand("X41\r", milliseconds(1000), 2));
    // Written at once, then a character every 30 ms: at least 90 ms less
    // the reader's lateness for the first character (under 30 ms here).
    const std::vector<long> spans = sim.CommandSpansMs("X41\r");
    ASSERT_EQ(2u, spans.size());
    // The limit of 25 ms is below one pause of 30 ms, so a single pause inside the first command
    // would fail the test.
    EXPECT_LT(spans[0], 25);
    EXPECT_GE(spans[1], 60);
    server.Stop();
    ::close(slave);
}

}  // namespace
}  // namespace test
}  // namespace veltranova
