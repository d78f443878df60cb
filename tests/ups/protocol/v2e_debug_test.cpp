/*
 * Checks debug::Request, which answers commands from canned replies without being given a link.
 * One group of commands yields a reply that is handed to the decoder, a second is accepted without
 * calling the decoder, and the rest fail. Real decoders check the content of the canned replies,
 * while a spy captures raw text or shows that nothing was handed over.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ups/protocol/v2e_debug.h"
#include "ups/protocol/v2e_status.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2e {
namespace {

// Records every reply it is handed and accepts it.
class SpyResponser : public Responser {
public:
    bool operator()(const std::string& reply) override
    {
        replies.push_back(reply);
        // Accepting whatever comes means that a false result from Process cannot be blamed on the
        // decoder.
        return true;
    }
    std::vector<std::string> replies;
};

TEST(V2eDebugRequest, CannedStatusRecordDecodes)
{
    debug::Request request;
    StatusResponser status;
    ASSERT_TRUE(request.Process(StatusRequester(), status));

    // 120.1 and 5.8 have no exact binary form, so the expected value comes from the helper and
    // follows its rounding.
    EXPECT_EQ(status.inputVoltage, helper::TurnToNumber("120.1", false, 1000).first);
    EXPECT_EQ(status.outputCurrent, helper::TurnToNumber("5.8", false, 1000).first);
    EXPECT_EQ(status.outputVoltage, 119500);
    EXPECT_EQ(status.load, 90000);
    EXPECT_EQ(status.capacity, 70000);
    EXPECT_EQ(status.batteryVoltage, 11000);
    EXPECT_EQ(status.temperature, 30000);
    EXPECT_EQ(status.inputFrequency, 60000);
    EXPECT_EQ(status.outputFrequency, 60000);
    EXPECT_EQ(status.runtime, 180);
    EXPECT_EQ(status.auxTime, 3000);

    const ConditionResponser& c = status.condition;
    const std::vector<bool> set = {c.powerFailure, c.flag2_0, c.discharging, c.flag4_3, c.outputOff};
    EXPECT_EQ(set, std::vector<bool>(5, true));
    // A mismatch is reported by its position in this list, not by the name of the flag.
    const std::vector<bool> clear = {c.batteryLow, c.alarmBeeping, c.testInProgress, c.shutdownPending,
        c.restorePending, c.upsFault, c.flag2_4, c.flag2_3, c.flag2_2, c.flag2_1, c.fullyCharged,
        c.restoreThresholdPending, c.charging, c.capacityWarning, c.flag3_1, c.batteryMissing,
        c.flag4_6, c.flag4_5, c.flag4_4, c.overload, c.flag4_1, c.flag4_0, c.runtimeLimitExpired,
        c.alarmMuted, c.flag5_3, c.flag5_2, c.flag5_1};
    EXPECT_EQ(clear, std::vector<bool>(clear.size(), false));
    EXPECT_EQ(c.avrLevel, 0);

    for (unsigned int item = 0; item <= 50; ++item) {
        // Items 2, 9, 13 to 15 and 50 must be reported as unavailable.
        const bool expected = (item <= 12 && item != 2 && item != 9) || (item >= 16 && item <= 49);
        EXPECT_EQ(status.Available(static_cast<StatusResponser::AvaliableItem>(item)), expected) << item;
    }
    const std::vector<bool> states = {status.outlets.Outlet(1).State(), status.outlets.Outlet(2).State(),
        status.outlets.Outlet(3).State()};
    EXPECT_EQ(states, (std::vector<bool>{false, true, true}));
    for (int n = 1; n <= 3; ++n) {
        EXPECT_TRUE(status.outlets.Outlet(n).Available()) << n;
    }
    // Outlets count from 1. Asking for one beyond the last gives an entry that is not valid, so
    // callers must check Valid().
    EXPECT_FALSE(status.outlets.Outlet(4).Valid());
}

TEST(V2eDebugRequest, CannedQueries)
{
    debug::Request request;

    IntegerResponser delay;
    ASSERT_TRUE(request.Process(SimpleRequester("P11:3\r"), delay));
    EXPECT_EQ(delay.value, 65535);

    ThousandListResponser rated;
    ASSERT_TRUE(request.Process(SimpleRequester("P2\r"), rated));
    // The decoder scales by 1000, so 47000 stands for 47 in the reply.
    EXPECT_EQ(rated.items, (std::vector<int>{1000000, 700000, 120000, 47000, 63000, 10000}));

    ProtocolversionResponser version;
    ASSERT_TRUE(request.Process(SimpleRequester("P19\r"), version));
    EXPECT_EQ(version.Major(), 2);
    EXPECT_EQ(version.Minor(), 0);

    SpyResponser identity;
    ASSERT_TRUE(request.Process(SimpleRequester("P4\r"), identity));
    // Must stop the test on failure, because the next line reads the first element.
    ASSERT_EQ(identity.replies.size(), 1U);
    const std::string& reply = identity.replies[0];
    EXPECT_EQ(reply.front(), '#');
    EXPECT_EQ(reply.back(), '\r');
    EXPECT_NE(reply.find(",1.0.0,"), std::string::npos);
    EXPECT_EQ(reply.substr(reply.rfind(',')), ",Veltra Nova Systems\r");

    SpyResponser flags;
    ASSERT_TRUE(request.Process(SimpleRequester("P9\r"), flags));
    // These bytes are not decimal text, so the whole reply is compared as it came.
    EXPECT_EQ(flags.replies, (std::vector<std::string>{"#\xFF\xFF\xFF\xFF\r"}));
}

TEST(V2eDebugRequest, CommandsWithoutReply)
{
    struct Case {
        std::string command;
        bool result;
    };
    // The carriage return belongs to the match, and so does the argument: "P11:3\r" is answered in
    // the test above, but "P11:1\r" fails here.
    const std::vector<Case> cases = {
        {"\r", true},
        {"C4:25\r", true},
        {"T\r", true},
        {"S.5\r", true},
        {"Z\r", true},
        {"W01\r", true},
        {"P11:1\r", false},
        {"P21\r", false},
        {"D", false},  // only the whole text matches
        {"", false},
        {"X\r", false},
    };
    // One object serves all the rows and the setup below, so a refused command must not affect
    // later ones.
    debug::Request request;
    for (const Case& c : cases) {
        SCOPED_TRACE("command \"" + c.command + "\"");
        SpyResponser spy;
        EXPECT_EQ(request.Process(SimpleRequester(c.command), spy), c.result);
        EXPECT_TRUE(spy.replies.empty());
    }

    // A setup reads as accepted.
    NegativeErrorCodeResponser setup;
    // The decoder is not called for this command, as the spy showed, so it keeps its initial
    // state, which is free of errors.
    ASSERT_TRUE(request.Process(SimpleRequester("C4:25\r"), setup));
    EXPECT_FALSE(!setup);
    EXPECT_EQ(setup.ErrorCode(), 0);
}

}  // namespace
}  // namespace v2e
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
