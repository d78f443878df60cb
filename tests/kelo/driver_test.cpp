// The entry points: the JNI functions (through a fake JNIEnv), CreateDriver,
// DestroyDriver, IsDriverCreated and Talk2Driver::Act, over the fake proxy
// manager of driverdoubles.h.
#include "kelo/driver/driver.h"

#include <jni.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "device/linux/devicemanagerimp.h"
#include "kelo/driver/talk2driver.h"
#include "kelo/driverdoubles.h"
#include "support/childrun.h"

extern "C" {
jint Java_com_veltranovasystems_kelo_agent_core_converse_DriverTransaction_start(JNIEnv*, jobject, jstring);
jint Java_com_veltranovasystems_kelo_agent_core_converse_DriverTransaction_request(JNIEnv*, jobject, jstring,
                                                                                      jobject);
jint Java_com_veltranovasystems_kelo_agent_core_converse_DriverTransaction_stop(JNIEnv*, jobject);
}

namespace veltranova {
namespace kelo {
namespace test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const char* const APPEND_CALL = "GetMethodID append (Ljava/lang/String;)Ljava/lang/StringBuffer;";

// A Java VM as far as the entry points use it: strings are units held here,
// one StringBuffer collects what is appended, and every call is recorded.
class FakeJava {
public:
    FakeJava() {
        m_table.GetStringChars = &GetStringChars;
        m_table.GetStringLength = &GetStringLength;
        m_table.ReleaseStringChars = &ReleaseStringChars;
        m_table.NewString = &NewString;
        m_table.GetObjectClass = &GetObjectClass;
        m_table.GetMethodID = &GetMethodID;
        m_table.CallObjectMethodV = &CallObjectMethodV;
        m_table.DeleteLocalRef = &DeleteLocalRef;
        m_env.functions = &m_table;
        m_env.owner = this;
    }

    JNIEnv* Env() { return &m_env; }
    // A Java string of these units.
    jstring String(std::u16string units) {
        m_strings.push_back(std::move(units));
        return reinterpret_cast<jstring>(&m_strings.back());
    }
    jobject Buffer() { return reinterpret_cast<jobject>(&m_buffer); }

    bool handsNoUnits = false;  // GetStringChars fails
    std::vector<std::string> calls;

    const std::u16string& Appended() const { return m_buffer; }

private:
    struct OwnedEnv : JNIEnv {
        FakeJava* owner = nullptr;
    };
    static FakeJava& Of(JNIEnv* env) { return *static_cast<OwnedEnv*>(env)->owner; }
    static std::u16string& Units(jobject text) { return *reinterpret_cast<std::u16string*>(text); }

    static const jchar* JNICALL GetStringChars(JNIEnv* env, jstring text, jboolean* isCopy) {
        FakeJava& java = Of(env);
        java.calls.push_back("GetStringChars");
        if (java.handsNoUnits) {
            return nullptr;
        }
        if (isCopy != nullptr) {
            *isCopy = JNI_TRUE;
        }
        // A copy, as a VM may hand out; it must be released.
        const std::u16string& units = Units(text);
        auto* copy = new jchar[units.size() + 1];
        for (std::size_t i = 0; i < units.size(); ++i) {
            copy[i] = units[i];
        }
        return copy;
    }
    static jsize JNICALL GetStringLength(JNIEnv* env, jstring text) {
        Of(env).calls.push_back("GetStringLength");
        return static_cast<jsize>(Units(text).size());
    }
    static void JNICALL ReleaseStringChars(JNIEnv* env, jstring, const jchar* units) {
        Of(env).calls.push_back("ReleaseStringChars");
        delete[] units;
    }
    static jstring JNICALL NewString(JNIEnv* env, const jchar* units, jsize length) {
        FakeJava& java = Of(env);
        java.calls.push_back("NewString");
        return java.String(std::u16string(reinterpret_cast<const char16_t*>(units), static_cast<std::size_t>(length)));
    }
    static jclass JNICALL GetObjectClass(JNIEnv* env, jobject object) {
        FakeJava& java = Of(env);
        java.calls.push_back(object == java.Buffer() ? "GetObjectClass buffer" : "GetObjectClass other");
        return reinterpret_cast<jclass>(&java.m_bufferClass);
    }
    static jmethodID JNICALL GetMethodID(JNIEnv* env, jclass type, const char* name, const char* signature) {
        FakeJava& java = Of(env);
        java.calls.push_back(std::string("GetMethodID ") + name + " " + signature);
        return reinterpret_cast<jmethodID>(&java.m_append);
    }
    static jobject JNICALL CallObjectMethodV(JNIEnv* env, jobject object, jmethodID method, va_list arguments) {
        FakeJava& java = Of(env);
        java.calls.push_back("CallObjectMethod");
        if (object == java.Buffer() && method == reinterpret_cast<jmethodID>(&java.m_append)) {
            java.m_lastAppended = va_arg(arguments, jobject);
            java.m_buffer += Units(java.m_lastAppended);
        }
        return object;
    }
    static void JNICALL DeleteLocalRef(JNIEnv* env, jobject object) {
        FakeJava& java = Of(env);
        java.calls.push_back(object == java.m_lastAppended ? "DeleteLocalRef appended" : "DeleteLocalRef other");
    }

    JNINativeInterface_ m_table{};
    OwnedEnv m_env;
    std::deque<std::u16string> m_strings;
    std::u16string m_buffer;
    int m_bufferClass = 0;
    int m_append = 0;
    jobject m_lastAppended = nullptr;
};

jint JavaStart(FakeJava& java, std::u16string location) {
    return Java_com_veltranovasystems_kelo_agent_core_converse_DriverTransaction_start(java.Env(), nullptr,
                                                                                       java.String(std::move(location)));
}

jint JavaRequest(FakeJava& java, std::u16string request) {
    return Java_com_veltranovasystems_kelo_agent_core_converse_DriverTransaction_request(
        java.Env(), nullptr, java.String(std::move(request)), java.Buffer());
}

jint JavaStop(FakeJava& java) {
    return Java_com_veltranovasystems_kelo_agent_core_converse_DriverTransaction_stop(java.Env(), nullptr);
}

// Each byte as one unit of the same value.
std::u16string Widened(const std::string& bytes) {
    std::u16string units;
    for (const char byte : bytes) {
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(byte)));
    }
    return units;
}

// Each byte as a unit whose high byte is set, which narrowing drops.
std::u16string WithHighBytes(const std::string& bytes) {
    std::u16string units = Widened(bytes);
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(units[i] | (i % 2 == 0 ? 0x2000 : 0xFF00));
    }
    return units;
}

std::string Ask(const std::string& request) {
    std::string answer = "(none)";
    EXPECT_TRUE(Talk2Driver::Instance().Act(request, answer));
    return answer;
}

class DriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_fake = &InstallFakes();
        DestroyDriver();
    }
    void TearDown() override { DestroyDriver(); }

    FakeProxyManager* m_fake = nullptr;
};

TEST_F(DriverTest, StartCreateStopAndIsDriverCreatedFollowTheLifecycle) {
    FakeJava java;
    EXPECT_FALSE(IsDriverCreated());
    ASSERT_EQ(JavaStart(java, u""), 1);
    EXPECT_TRUE(IsDriverCreated());
    veltranova::kelo::driver::Driver* const running = g_driver;
    ASSERT_NE(running, nullptr);
    const int findings = m_fake->Findings();

    // A second start answers at once and makes no second driver; CreateDriver refuses.
    EXPECT_EQ(JavaStart(java, u"ttyUSB3"), 1);
    EXPECT_EQ(CreateDriver("ttyUSB3"), 0);
    EXPECT_EQ(g_driver, running);
    EXPECT_EQ(m_fake->Findings(), findings);
    EXPECT_EQ(TestDeviceManager().GetConnectLocation(), "");

    const int stops = m_fake->Stops();
    EXPECT_EQ(JavaStop(java), 1);
    EXPECT_FALSE(IsDriverCreated());
    EXPECT_EQ(g_driver, nullptr);
    EXPECT_EQ(m_fake->Stops(), stops + 1);
    // Without a driver stop does nothing.
    EXPECT_EQ(JavaStop(java), 1);
    EXPECT_TRUE(DestroyDriver());
    EXPECT_EQ(m_fake->Stops(), stops + 1);

    // A new driver initialises the device manager with its location and
    // probes again.
    EXPECT_EQ(CreateDriver("ttyUSB3"), 1);
    EXPECT_TRUE(IsDriverCreated());
    EXPECT_EQ(TestDeviceManager().GetConnectLocation(), "ttyUSB3");
    EXPECT_EQ(m_fake->Findings(), findings + 1);
    EXPECT_TRUE(DestroyDriver());
    EXPECT_FALSE(IsDriverCreated());
}

const std::vector<std::pair<std::string, std::string>> WITHOUT_DRIVER = {
    {"7\n3\n", "7;2\n"},
    {"-1\n137\n", "-1;2\n"},
    {"0\n3\n", "0;2\n"},
    {"no id\n", "-1;2\n"},
};

void ExpectAnsweredAtOnceWithoutDriver() {
    for (const auto& row : WITHOUT_DRIVER) {
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(Ask(row.first), row.second) << "request: " << row.first;
        EXPECT_LT(Clock::now() - start, 1s);
    }
}

TEST_F(DriverTest, RequestsWithoutDriverAreAnsweredAtOnce) {
    ASSERT_EQ(CreateDriver(""), 1);
    EXPECT_EQ(Ask("-1\n137\n"), "-1;0\n137;0\n");
    ASSERT_TRUE(DestroyDriver());
    ExpectAnsweredAtOnceWithoutDriver();
}

// Before the first start the process has no service at all: checked in a
// process of its own, which makes no driver.
class DriverBeforeFirstStart : public ::testing::TestWithParam<int> {};

TEST_P(DriverBeforeFirstStart, RequestsAreAnsweredAtOnce) {
    ASSERT_FALSE(IsDriverCreated());
    ExpectAnsweredAtOnceWithoutDriver();
}

INSTANTIATE_TEST_SUITE_P(Child, DriverBeforeFirstStart,
                         ::testing::ValuesIn(veltranova::test::OnlyInChild<int>("nodriver", {0})));
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DriverBeforeFirstStart);

TEST(DriverBeforeStart, RequestsAreAnsweredInAProcessWithoutDriver) {
    const veltranova::test::ChildRun run =
        veltranova::test::RunSelfInChild("nodriver", "Child/DriverBeforeFirstStart.*");
    EXPECT_TRUE(run.Passed()) << run.output;
}

// A stop from an exit handler registered before the library's first entry
// call: the handler runs after the library's static destructors, and the
// stop is served all the same (checked in a process of its own, whose exit
// is the test).
void StopAtExit() {
    FakeJava java;
    const jint stopped = JavaStop(java);
    std::printf("stop at exit returned %d\n", static_cast<int>(stopped));
    std::fflush(stdout);
    if (stopped != 1) {
        std::_Exit(3);
    }
}

class StopDuringExit : public ::testing::TestWithParam<int> {};

TEST_P(StopDuringExit, FromAHandlerRegisteredBeforeTheFirstEntryCall) {
    ASSERT_EQ(std::atexit(&StopAtExit), 0);
    InstallFakes();
    ASSERT_EQ(CreateDriver(""), 1);
    ASSERT_TRUE(DestroyDriver());
}

INSTANTIATE_TEST_SUITE_P(Child, StopDuringExit,
                         ::testing::ValuesIn(veltranova::test::OnlyInChild<int>("exitstop", {0})));
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(StopDuringExit);

TEST(DriverAtExit, AStopFromAnExitHandlerReturnsOne) {
    const veltranova::test::ChildRun run =
        veltranova::test::RunSelfInChild("exitstop", "Child/StopDuringExit.*");
    EXPECT_TRUE(run.Passed()) << run.output;
    EXPECT_NE(run.output.find("stop at exit returned 1"), std::string::npos) << run.output;
}

// Requests keep coming while drivers are stopped and started: each gets the
// service's answer or the one without driver, none is lost in a stopping
// service's queue (which would hang its caller).
TEST_F(DriverTest, RequestsRacingStopAndStartAreAllAnswered) {
    std::atomic<bool> done{false};
    std::atomic<int> answered{0};
    std::atomic<int> unexpected{0};
    std::thread requester([&] {
        while (!done.load()) {
            const std::string answer = Ask("-1\n328\n");
            if (answer != "-1;0\n328;0 0\n" && answer != "-1;2\n") {
                ++unexpected;
            }
            ++answered;
        }
    });
    for (int cycle = 0; cycle < 40; ++cycle) {
        ASSERT_EQ(CreateDriver(""), 1);
        std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(DestroyDriver());
    }
    done = true;
    requester.join();
    EXPECT_GT(answered.load(), 0);
    EXPECT_EQ(unexpected.load(), 0);
}

TEST_F(DriverTest, StartStopCyclesLeaveNoThreadBehind) {
    // One cycle first: the process-wide threads (channel, timer) exist from then on.
    ASSERT_EQ(CreateDriver(""), 1);
    ASSERT_TRUE(DestroyDriver());
    const int threads = ThreadCount();
    for (int cycle = 0; cycle < 200; ++cycle) {
        const bool serving = cycle % 2 == 0;
        m_fake->Plan(serving ? std::make_shared<FakeProxy>() : nullptr, 0, "ttyUSB3");
        ASSERT_EQ(CreateDriver(""), 1);
        ASSERT_EQ(Ask("-1\n137\n"), serving ? "-1;0\n137;0 0 ttyUSB3\n" : "-1;0\n137;0\n") << "cycle " << cycle;
        ASSERT_TRUE(DestroyDriver());
    }
    EXPECT_LE(ThreadCount(), threads);
}

// Two agent threads at once, each through its own JNI environment: every
// answer is the one to the thread's own request.
TEST_F(DriverTest, ConcurrentRequestsEachGetTheirOwnAnswer) {
    m_fake->Plan(std::make_shared<FakeProxy>(), 0, "ttyUSB3");
    ASSERT_EQ(CreateDriver(""), 1);
    constexpr int REQUESTS = 200;
    auto run = [](std::uint32_t tag, int& wrong) {
        FakeJava java;
        const std::string request = "-1\n138 " + std::to_string(tag) + "\n";
        const std::u16string expected = Widened("-1;0\n138 " + std::to_string(tag) + ";0 1\n");
        for (int i = 0; i < REQUESTS; ++i) {
            const std::size_t before = java.Appended().size();
            if (JavaRequest(java, Widened(request)) != 1 || java.Appended().substr(before) != expected) {
                ++wrong;
            }
        }
    };
    int wrongFirst = 0;
    int wrongSecond = 0;
    std::thread first(run, 11, std::ref(wrongFirst));
    std::thread second(run, 22, std::ref(wrongSecond));
    first.join();
    second.join();
    EXPECT_EQ(wrongFirst, 0);
    EXPECT_EQ(wrongSecond, 0);
}

TEST_F(DriverTest, JniNarrowsUnitsToTheirLowBytesAndWidensEachByteToOneUnit) {
    FakeJava java;
    m_fake->Plan(std::make_shared<FakeProxy>(), 0, "ttyUSB3");
    ASSERT_EQ(JavaStart(java, WithHighBytes("ttyUSB3")), 1);
    EXPECT_EQ(TestDeviceManager().GetConnectLocation(), "ttyUSB3");
    // U+00E9 and U+20AC narrow to 0xE9 and 0xAC: no proxy id.
    EXPECT_EQ(JavaRequest(java, u"\u00E9\u20AC"), 1);
    EXPECT_EQ(java.Appended(), u"-1;2\n");

    java.calls.clear();
    const std::string answer = "0;0\n3 7;0 42 7 " + std::string(FAKE_STRING) + "\n";
    ASSERT_EQ(JavaRequest(java, WithHighBytes("0\n3 7\n")), 1);
    // The answer's byte 0xE9 comes back as U+00E9; n bytes append n units.
    EXPECT_EQ(java.Appended(), u"-1;2\n" + Widened(answer));
    EXPECT_NE(java.Appended().find(u'\u00E9'), std::u16string::npos);
    const std::vector<std::string> calls = {
        "GetStringChars", "GetStringLength", "ReleaseStringChars", "NewString", "GetObjectClass buffer",
        APPEND_CALL,      "CallObjectMethod", "DeleteLocalRef appended",
    };
    EXPECT_EQ(java.calls, calls);
    EXPECT_EQ(JavaStop(java), 1);
}

TEST_F(DriverTest, JniWithoutStringUnitsAnswersZeroAndDoesNothing) {
    FakeJava java;
    java.handsNoUnits = true;
    EXPECT_EQ(JavaStart(java, u""), 0);
    EXPECT_FALSE(IsDriverCreated());
    EXPECT_EQ(JavaRequest(java, u"-1\n137\n"), 0);
    EXPECT_TRUE(java.Appended().empty());
    EXPECT_EQ(java.calls, std::vector<std::string>({"GetStringChars", "GetStringChars"}));
}

}  // namespace
}  // namespace test
}  // namespace kelo
}  // namespace veltranova
