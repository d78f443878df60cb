#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "desktop/alert.h"
#include "desktop/posix/alarmimp.h"

namespace veltranova {
namespace desktop {
namespace {

// True when this process has no child left, ended or not.
bool NoChildLeft() {
    int status = 0;
    return ::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

// A stand-in for the broadcast program, written into a temporary folder.
class FakeWall : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/alarmXXXXXX";
        ASSERT_NE(::mkdtemp(&pattern[0]), nullptr);
        m_dir = pattern;
        m_program = m_dir + "/wall";
        m_received = m_dir + "/received";
    }
    void TearDown() override {
        std::remove(m_program.c_str());
        std::remove(m_received.c_str());
        ::rmdir(m_dir.c_str());
    }

    void WriteProgram(const std::string& body) {
        std::ofstream(m_program) << "#!/bin/sh\n" << body << "\n";
        ASSERT_EQ(::chmod(m_program.c_str(), 0700), 0);
    }

    std::string Received() const {
        std::ifstream in(m_received, std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        return all.str();
    }

    std::string m_dir;
    std::string m_program;
    std::string m_received;
};

TEST_F(FakeWall, SendsTitleAndTextAsData) {
    WriteProgram("exec cat > '" + m_received + "'");
    struct Case {
        const char* title;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"UPS", "Power restored", "UPS Notification\n\nPower restored"},
        {"UPS", "%s %n 100%", "UPS Notification\n\n%s %n 100%"},
        {"", "", " Notification\n\n"},
    };
    posix::AlarmImp alarm(m_program);
    for (const Case& c : cases) {
        alarm.Post(c.text, c.title, 7);
        // Post returns only after the program has ended and been collected.
        EXPECT_EQ(Received(), c.expected) << c.text;
        EXPECT_TRUE(NoChildLeft());
    }
}

TEST_F(FakeWall, ProgramThatCannotStartIsIgnored) {
    // Missing, a folder, not executable, and a relative name (never searched for).
    WriteProgram("exec cat > '" + m_received + "'");
    ASSERT_EQ(::chmod(m_program.c_str(), 0600), 0);
    for (const std::string& program : {m_dir + "/missing", m_dir, m_program, std::string("wall"), std::string()}) {
        posix::AlarmImp(program).Post("Power restored", "UPS", 0);
        EXPECT_TRUE(NoChildLeft()) << program;
    }
    EXPECT_EQ(::access(m_received.c_str(), F_OK), -1);
}

TEST_F(FakeWall, ReaderGoneRaisesNoSignal) {
    // The program ends without reading; a text larger than a pipe holds must
    // come back as a failed write, not as SIGPIPE, and leave the signal
    // disposition, the mask and the pending set as they were.
    WriteProgram("exit 0");
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &before), 0);

    posix::AlarmImp(m_program).Post(std::string(1 << 20, 'x'), "UPS", 0);

    EXPECT_TRUE(NoChildLeft());
    struct sigaction after {};
    ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    sigset_t blocked;
    sigset_t pending;
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, nullptr, &blocked), 0);
    ASSERT_EQ(::sigpending(&pending), 0);
    EXPECT_EQ(sigismember(&blocked, SIGPIPE), 0);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

TEST(Alert, InstanceIsOneAlarm) {
    Alert& first = Alert::Instance();
    EXPECT_EQ(&first, &Alert::Instance());
    EXPECT_NE(dynamic_cast<posix::AlarmImp*>(&first), nullptr);
}

}  // namespace
}  // namespace desktop
}  // namespace veltranova
