#pragma once
// The fixture of the end-to-end tests of a serial family: the device rig
// with a simulated UPS serving /dev/ttyUSB0, and the run of one agent
// script against it in the JVM. Skips where the agent rig cannot run.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "support/agentrig/agentrig.h"
#include "support/simcore.h"

namespace veltranova {
namespace test {

template <typename Sim>
class SimAgent : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string unavailable = AgentRigUnavailable();
        if (!unavailable.empty()) {
            GTEST_SKIP() << unavailable;
        }
    }

    // The simulator, built from args, answers on /dev/ttyUSB0.
    template <typename... Args>
    void Serve(Args&&... args)
    {
        ASSERT_TRUE(m_rig.Ready());
        m_sim = std::make_unique<Sim>(std::forward<Args>(args)...);
        m_server = std::make_unique<PtyServer>(*m_sim, m_rig.Master(0));
        ASSERT_TRUE(m_server->Start());
    }

    // Every check of the script must pass.
    void RunScript(const std::string& script)
    {
        const RigRun run = RunAgentScript(m_rig, script, std::chrono::seconds(120));
        if (!run.unavailable.empty()) {
            GTEST_SKIP() << run.unavailable;
        }
        ASSERT_TRUE(run.error.empty()) << run.error;
        EXPECT_FALSE(run.timedOut) << run.output;
        EXPECT_EQ(0, run.status) << run.output;
        EXPECT_NE(std::string::npos, run.output.find(" passed, 0 failed")) << run.output;
    }

    DeviceRig m_rig{{0}};
    std::unique_ptr<Sim> m_sim;
    std::unique_ptr<PtyServer> m_server;  // stops before the simulator goes
};

}  // namespace test
}  // namespace veltranova
