// The v2eODM dialect of the simulated UPS: its letters, its settings and
// change tags, its device handshake with the answer forms it can give, and
// the gaps it records between the characters of a command.
#include <fcntl.h>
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
    profile.faults.answerFromTry = {{"X41", 2}};
    V2eSim sim(profile);
    EXPECT_EQ("", sim.Answer("X19\r"));
    EXPECT_EQ("", sim.Answer("X41\r"));
    EXPECT_EQ("#ODM1500,1.234,ODM0001234,Veltra Nova Systems\r", sim.Answer("X41\r"));
}

// The slave side of a pty, raw, for the test to play the host.
int OpenRawSlave(const Pty& pty)
{
    const int fd = ::open(pty.Slave().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios settings{};
    if (fd != -1 && ::tcgetattr(fd, &settings) == 0) {
        ::cfmakeraw(&settings);
        ::tcsetattr(fd, TCSANOW, &settings);
    }
    return fd;
}

TEST(V2eSimODM, RecordsTheGapsBetweenCharacters)
{
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    V2eSim sim(V2eODMProfileBasic());
    PtyServer server(sim, pty.Master());
    ASSERT_TRUE(server.Start());
    const int slave = OpenRawSlave(pty);
    ASSERT_NE(-1, slave);
    ASSERT_EQ(4, ::write(slave, "X41\r", 4));
    ASSERT_TRUE(sim.WaitForCommand("X41\r", milliseconds(1000)));
    for (char c : std::string("X41\r")) {
        std::this_thread::sleep_for(milliseconds(30));
        ASSERT_EQ(1, ::write(slave, &c, 1));
    }
    ASSERT_TRUE(sim.WaitForCommand("X41\r", milliseconds(1000), 2));
    const std::vector<std::vector<long>> gaps = sim.CharacterGapsMs("X41\r");
    ASSERT_EQ(2u, gaps.size());
    ASSERT_EQ(3u, gaps[0].size());
    for (long gap : gaps[0]) {
        EXPECT_LT(gap, 25);
    }
    ASSERT_EQ(3u, gaps[1].size());
    for (long gap : gaps[1]) {
        EXPECT_GE(gap, 25);
    }
    server.Stop();
    ::close(slave);
}

}  // namespace
}  // namespace test
}  // namespace veltranova
