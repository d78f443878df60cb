// The borea simulator's own grammar, over the in-process link.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/boreasim.h"
#include "support/simcore.h"

namespace veltranova {
namespace test {
namespace {

// Writes the command and reads what the simulator answers (to CR).
std::string Exchange(SimComm& link, const std::string& command)
{
    // The link has no thread of its own. The command is handed to the simulator here, and its
    // answer is then waiting for the read.
    link.Write(command.data(), static_cast<int>(command.size()));
    char buffer[256] = {};
    const int count = link.Read(buffer, sizeof buffer, '\r', -1);
    // A command that gets no answer yields an empty string, which is how the tests below recognise
    // silence.
    return count > 0 ? std::string(buffer, static_cast<std::size_t>(count)) : std::string();
}

TEST(BoreaSim, QueriesAndSilentSettings)
{
    BoreaSim sim(BoreaProfile230());
    SimComm link(sim);
    EXPECT_EQ(Exchange(link, "\r"), "\r");
    EXPECT_EQ(Exchange(link, "Q4\r"), "(230.0 0 0 0 230.0 0 020 50.0 0 0 27.0 25.0 \r");
    EXPECT_EQ(Exchange(link, "QP\r"), "(45.5 54.5 180 264 EpbkcraDo\r");
    EXPECT_EQ(Exchange(link, "F\r"), "#230.0 004.3 024.0 50.0\r");
    EXPECT_EQ(Exchange(link, "I\r"), "#Veltranova Systems,1.2.3,1000\r");
    EXPECT_EQ(Exchange(link, "MD\r"), "VN1000B,700,1/1,220,230,2,12.0,11.5,13.8\r");
    EXPECT_EQ(Exchange(link, "QF\r"), "(04 208 41.0 160 50.0 102 100 160 190 041.0 69.0 01101100\r");
    EXPECT_EQ(Exchange(link, "V120\r"), "120V\r");
    EXPECT_EQ(sim.OutputVoltage(), "120");

    struct Case {
        std::string command;
        std::string letters;  // the status letters afterwards
    };
    // The rows run in order on one simulator and the letters carry over. T10 leaves E on, S05 adds
    // F, C takes only F away again, and the last row brings it back.
    for (const Case& c : std::vector<Case>{{"T\r", "E"}, {"CT\r", ""}, {"TL\r", "E"}, {"CT\r", ""}, {"T10\r", "E"},
                                           {"S05\r", "EF"}, {"C\r", "E"}, {"S.5R0001\r", "EF"}}) {
        EXPECT_EQ(Exchange(link, c.command), "") << c.command;
        EXPECT_EQ(sim.Letters(), c.letters) << c.command;
    }
    EXPECT_EQ(Exchange(link, "PS46.0\r"), "");
    EXPECT_EQ(Exchange(link, "PL081\r"), "");
    EXPECT_EQ(Exchange(link, "PDPBKCA\r"), "");
    EXPECT_EQ(Exchange(link, "PEO\r"), "");
    // Shows all four settings at once: 45.5 became 46.0, 180 became 081, o moved to the enabled
    // letters, and p, b, k, c and a moved behind the D.
    EXPECT_EQ(Exchange(link, "QP\r"), "(46.0 54.5 081 264 EroDpbkca\r");
    // One command may enable and disable: P and B after the E go on, R after the D goes off.
    EXPECT_EQ(Exchange(link, "PEPBDR\r"), "");
    EXPECT_TRUE(sim.SettingOn('p'));
    EXPECT_FALSE(sim.SettingOn('r'));
    EXPECT_EQ(Exchange(link, "XYZ\r"), "");
}

TEST(BoreaSim, FaultSwitches)
{
    BoreaProfile profile = BoreaProfile230();
    profile.faults.ignore = {{"MD", 1}};
    profile.faults.silenced = {"I"};
    BoreaSim sim(profile);
    SimComm link(sim);
    EXPECT_EQ(Exchange(link, "MD\r"), "");
    EXPECT_NE(Exchange(link, "MD\r"), "");
    EXPECT_EQ(Exchange(link, "I\r"), "");
    BoreaFaults silent;
    silent.silent = true;
    sim.SetFaults(silent);
    EXPECT_EQ(Exchange(link, "Q4\r"), "");
    // The log also counts the MD that was ignored.
    EXPECT_EQ(sim.CountOf("MD\r"), 2u);
    sim.Close();
    EXPECT_TRUE(sim.Closed());
}

}  // namespace
}  // namespace test
}  // namespace veltranova
