// The driver as the agent sees it: each script under scripts/ runs in a JVM
// of this build's word size against this build's libkelodriver.so, inside
// the device rig (the lines a script asks for with "#rig", none answering).
#include <gtest/gtest.h>

#include <cctype>

#include "support/agentrig/agentrig.h"
#include "support/tempdir.h"

namespace veltranova {
namespace test {
namespace {

// Runs a script; a skip when the rig cannot run here.
void ExpectScriptRun(const std::string& path, int expectedStatus, const std::string& expectedSummary)
{
    const std::string unavailable = AgentRigUnavailable();
    if (!unavailable.empty()) {
        GTEST_SKIP() << unavailable;
    }
    DeviceRig rig(AgentScriptTtys(path));
    ASSERT_TRUE(rig.Ready());
    const RigRun run = RunAgentScript(rig, path);
    if (!run.unavailable.empty()) {
        GTEST_SKIP() << run.unavailable;
    }
    ASSERT_TRUE(run.error.empty()) << run.error;
    EXPECT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(expectedStatus, run.status) << run.output;
    EXPECT_NE(std::string::npos, run.output.find(expectedSummary)) << run.output;
}

class AgentScript : public ::testing::TestWithParam<std::string> {};

TEST_P(AgentScript, EveryCheckPasses)
{
    ExpectScriptRun(AgentScriptFolder() + "/" + GetParam() + ".txt", 0, " passed, 0 failed");
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(AgentScript);
INSTANTIATE_TEST_SUITE_P(Scripts, AgentScript, ::testing::ValuesIn(AgentScripts()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             for (char& c : name) {
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

// The rig itself must catch a fault: a wrong answer, a wrong result and a
// missing call each count as a failure, and the run fails.
TEST(AgentRig, WrongExpectationsFailTheRun)
{
    TempDir folder;
    const std::string path = folder.MakeFile("wrong.txt",
                                             "request 7\\n3\\n\n"
                                             "expect 7;2\\n\n"   // right
                                             "expect 8;2\\n\n"   // wrong answer
                                             "match 7;[0-9]\\n\n"  // right
                                             "expectint 0\n");   // wrong result
    ExpectScriptRun(path, 1, "2 passed, 2 failed");
}

}  // namespace
}  // namespace test
}  // namespace veltranova
