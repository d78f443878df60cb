// The tests and controls (121-134, 177, 180) and the dry relay function
// setting (219) of the v2e proxy: the command text on the wire, the
// refusals that send nothing, the fallbacks and the quirks, and the status
// of each UPS answer.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kelo/driver/statement.h"
#include "support/fakecomm.h"
#include "ups/complete/extrainfo.h"
#include "ups/complete/serialups/v2eups.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {
namespace {

namespace v2e = ups::protocol::v2e;
using kelo::driver::Statement;
using test::FakeComm;
using Params = std::vector<std::uint32_t>;
using Strings = std::vector<std::string>;

constexpr std::uint32_t OK = kelo::driver::DRV_ERR_SUCCESS;
constexpr std::uint32_t FAILURE = kelo::driver::DRV_ERR_DEVICE_FAILURE;
constexpr std::uint32_t UNSUPPORTED = kelo::driver::DRV_ERR_NOT_SUPPORTED;
constexpr std::uint32_t BAD = kelo::driver::DRV_ERR_BAD_PARAMETER;
constexpr std::uint32_t NOT_NOW = kelo::driver::DRV_ERR_ACCEPT_NOT_NOW;

const Strings NOTHING;
// A word that reads as a negative int.
constexpr std::uint32_t NEGATIVE = 0x80000000u;
constexpr std::uint32_t ALL_ONES = 0xFFFFFFFFu;

struct TestUps : V2eUps {
    using V2eUps::OnHandleConverse;
    using V2eUps::V2eUps;
};

// One proxy over a scripted link whose every command gets the same reply
// (none at all for an empty reply); protocol 2.0 unless a case sets another.
struct Rig {
    explicit Rig(const std::string& reply = "#0\r", std::uint32_t quirks = 0) : ups(nullptr, ExtraInfo())
    {
        if (!reply.empty()) {
            fake.Unscripted().Reply(reply);
        }
        ups.m_request = std::make_unique<v2e::Request>(&fake);
        ups.m_quirks = quirks;
        ups.m_protocolVersion.property.available = true;
        ups.m_protocolVersion.value = V2E_PROTOCOL_2_0;
    }

    Statement Run(std::uint32_t id, const Params& params)
    {
        Statement statement;
        statement.id = id;
        statement.params = params;
        ups.OnHandleConverse(&statement);
        return statement;
    }

    FakeComm fake;
    TestUps ups;
};

// ---- what each control sends, and the refusals that send nothing ----

struct WireCase {
    std::uint32_t id;
    Params params;
    std::uint32_t quirks;
    Strings written;
    std::uint32_t status;
};

const WireCase WIRE_CASES[] = {
    {121, {}, 0, {"TB\r"}, OK},
    {122, {}, 0, {"C7:2\r"}, OK},
    {123, {}, 0, {"T\r"}, OK},
    {124, {}, 0, {"TL\r"}, OK},
    {126, {}, 0, {"CT\r"}, OK},
    {177, {}, 0, {"TI\r"}, OK},
    {131, {}, 0, {"C\r"}, OK},
    // Timed test: below a minute in tenths (rounded down, at least one),
    // then whole minutes up to 99.
    {125, {0}, 0, {"T.1\r"}, OK},
    {125, {10}, 0, {"T.1\r"}, OK},
    {125, {20}, 0, {"T.3\r"}, OK},
    {125, {600}, 0, {"T10\r"}, OK},
    {125, {5999}, 0, {"T99\r"}, OK},
    {125, {6000}, 0, NOTHING, BAD},
    {125, {7200}, 0, NOTHING, BAD},
    {125, {ALL_ONES}, 0, NOTHING, BAD},
    // Turn-off: started tenths, then two-digit minutes up to 10.
    {128, {0}, 0, {"S0\r"}, OK},
    {128, {30}, 0, {"S.5\r"}, OK},
    {128, {58}, 0, {"S01\r"}, OK},
    {128, {61}, 0, {"S02\r"}, OK},
    {128, {600}, 0, {"S10\r"}, OK},
    {128, {3600}, 0, NOTHING, BAD},
    {128, {601}, 0, NOTHING, BAD},
    {128, {NEGATIVE}, 0, NOTHING, BAD},
    // Sleep has the turn-off form; when it cannot be formed, neither can the
    // turn-off that would follow.
    {127, {30}, 0, {"Z.5\r"}, OK},
    {127, {600}, 0, {"Z10\r"}, OK},
    {127, {601}, 0, NOTHING, BAD},
    // Turn-on: minutes without limit.
    {129, {0}, 0, {"W0\r"}, OK},
    {129, {58}, 0, {"W1\r"}, OK},
    {129, {3600}, 0, {"W60\r"}, OK},
    {129, {NEGATIVE}, 0, NOTHING, BAD},
    {180, {30}, 0, {"WI.5\r"}, OK},
    {180, {3601}, 0, {"WI61\r"}, OK},
    // Off and on: the restore part counts from the command.
    {130, {30, 90}, 0, {"S.5R0002\r"}, OK},
    {130, {120, 0}, 0, {"S02R0002\r"}, OK},
    {130, {0, 30}, 0, {"S00R.5\r"}, OK},
    {130, {3600, 0}, 0, {"S60R0060\r"}, OK},
    {130, {NEGATIVE, 0}, 0, NOTHING, BAD},
    // Outlets: 132 and 133 take the index, 134 the number.
    {132, {0, 0}, 0, {"S0:1\r"}, OK},
    {132, {2, 120}, 0, {"S2:3\r"}, OK},
    {132, {ALL_ONES, 0}, 0, NOTHING, BAD},
    {133, {1, 30}, 0, {"W.5:2\r"}, OK},
    {133, {1, 30}, QUIRK_OUTLET_ON_DELAY_MIN, {"W1:2\r"}, OK},
    {133, {1, 1}, QUIRK_OUTLET_ON_DELAY_MIN_B, {"W1:2\r"}, OK},
    {133, {1, 59}, QUIRK_OUTLET_ON_DELAY_MIN, {"W1:2\r"}, OK},
    {133, {1, 0}, QUIRK_OUTLET_ON_DELAY_MIN | QUIRK_OUTLET_ON_DELAY_MIN_B, {"W0:2\r"}, OK},
    {133, {1, 61}, QUIRK_OUTLET_ON_DELAY_MIN, {"W2:2\r"}, OK},
    {133, {ALL_ONES, 0}, 0, NOTHING, BAD},
    {134, {2}, 0, {"CS:2\r"}, OK},
    {134, {0}, 0, NOTHING, BAD},
    // Too few parameters.
    {125, {}, 0, NOTHING, BAD},
    {127, {}, 0, NOTHING, BAD},
    {128, {}, 0, NOTHING, BAD},
    {129, {}, 0, NOTHING, BAD},
    {130, {30}, 0, NOTHING, BAD},
    {132, {0}, 0, NOTHING, BAD},
    {133, {0}, 0, NOTHING, BAD},
    {134, {}, 0, NOTHING, BAD},
    {180, {}, 0, NOTHING, BAD},
    // Extra parameters are ignored.
    {128, {30, 7, 9}, 0, {"S.5\r"}, OK},
};

TEST(V2eControls, CommandTextAndRefusals)
{
    for (const WireCase& row : WIRE_CASES) {
        SCOPED_TRACE("id " + std::to_string(row.id) + " quirks " + std::to_string(row.quirks) + " p0 " +
                     (row.params.empty() ? std::string("-") : std::to_string(row.params[0])));
        Rig rig("#0\r", row.quirks);
        const Statement answer = rig.Run(row.id, row.params);
        EXPECT_EQ(answer.status, row.status);
        EXPECT_TRUE(answer.values.empty());
        EXPECT_TRUE(answer.strings.empty());
        EXPECT_EQ(rig.fake.Written(), row.written);
    }
}

// ---- the UPS's answers ----

struct ReplyCase {
    std::uint32_t id;
    Params params;
    std::string reply;
    std::uint32_t status;
};

const ReplyCase REPLY_CASES[] = {
    {128, {30}, "#-3\r", UNSUPPORTED},
    {128, {30}, "#-10\r", NOT_NOW},
    {128, {30}, "#-4\r", BAD},
    {121, {}, "#-1\r", kelo::driver::DRV_ERR_UPS_FAULT},
    {132, {0, 0}, "#-20\r", kelo::driver::DRV_ERR_OUTLET_CTL_FAIL},
    {132, {0, 0}, "#-21\r", kelo::driver::DRV_ERR_OUTLET_NOT_SWITCHABLE},
    {133, {0, 0}, "#-23\r", kelo::driver::DRV_ERR_OUTLET_NOT_SCHEDULABLE},
    {134, {1}, "#-10\r", NOT_NOW},
    {130, {30, 90}, "#5\r", FAILURE},  // a positive number is no control result
    {129, {0}, "#abc\r", FAILURE},
    {131, {}, "", FAILURE},            // no reply
    {121, {}, "", FAILURE},            // only the battery tests may go unanswered
};

TEST(V2eControls, UpsAnswerBecomesStatus)
{
    for (const ReplyCase& row : REPLY_CASES) {
        SCOPED_TRACE("id " + std::to_string(row.id) + " reply " + row.reply);
        Rig rig(row.reply);
        rig.ups.m_protocolVersion.value = V2E_PROTOCOL_DEFAULT;
        EXPECT_EQ(rig.Run(row.id, row.params).status, row.status);
        EXPECT_EQ(rig.fake.Written().size(), 1u);
    }
}

TEST(V2eControls, ControlsLeaveTheCacheAlone)
{
    Rig rig;
    rig.ups.m_shutdownPending.property.available = true;
    rig.ups.m_testInProgress.property.available = true;
    rig.ups.m_testInProgress.value = true;
    ASSERT_EQ(rig.Run(128, {30}).status, OK);
    ASSERT_EQ(rig.Run(126, {}).status, OK);
    EXPECT_FALSE(rig.ups.m_shutdownPending.value);
    EXPECT_TRUE(rig.ups.m_testInProgress.value);
}

// ---- an unanswered battery test ----

struct EmptyTestCase {
    std::uint32_t protocol;
    std::uint32_t quirks;
    std::uint32_t status;
};

const EmptyTestCase EMPTY_TEST_CASES[] = {
    {V2E_PROTOCOL_DEFAULT, 0, OK},
    {0x01FF0000u, 0, OK},  // 1.255 is still below 2.0
    {V2E_PROTOCOL_DEFAULT, QUIRK_EMPTY_TEST_REPLY_OK, OK},
    {V2E_PROTOCOL_2_0, 0, FAILURE},
    {V2E_PROTOCOL_2_0, QUIRK_EMPTY_TEST_REPLY_OK, OK},
    {V2E_PROTOCOL_2_7, 0, FAILURE},
    {V2E_PROTOCOL_2_7, QUIRK_EMPTY_TEST_REPLY_OK, OK},
    {V2E_PROTOCOL_2_7, QUIRK_OUTLET_ON_DELAY_MIN, FAILURE},
};

TEST(V2eControls, EmptyReplyToABatteryTest)
{
    const struct {
        std::uint32_t id;
        Params params;
        std::string written;
    } tests[] = {{123, {}, "T\r"}, {124, {}, "TL\r"}, {125, {600}, "T10\r"}};
    for (const EmptyTestCase& row : EMPTY_TEST_CASES) {
        for (const auto& command : tests) {
            SCOPED_TRACE("id " + std::to_string(command.id) + " protocol " + std::to_string(row.protocol) +
                         " quirks " + std::to_string(row.quirks));
            Rig rig("", row.quirks);
            rig.ups.m_protocolVersion.value = row.protocol;
            EXPECT_EQ(rig.Run(command.id, command.params).status, row.status);
            EXPECT_EQ(rig.fake.Written(), Strings{command.written});
        }
    }
}

// Only an empty reply is excused: a refusal or a broken reply is reported.
TEST(V2eControls, OtherFailedTestRepliesAreReported)
{
    const struct {
        std::string reply;
        std::uint32_t status;
    } rows[] = {{"#-10\r", NOT_NOW}, {"#-3\r", UNSUPPORTED}, {"#\r", FAILURE}, {"#x\r", FAILURE}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reply);
        Rig rig(row.reply, QUIRK_EMPTY_TEST_REPLY_OK);
        rig.ups.m_protocolVersion.value = V2E_PROTOCOL_DEFAULT;
        EXPECT_EQ(rig.Run(123, {}).status, row.status);
    }
}

// ---- sleep falls back to turning off ----

TEST(V2eControls, RefusedSleepFallsBackToTurnOff)
{
    const struct {
        std::string sleepReply;  // empty: no reply
        std::string offReply;
        std::uint32_t status;
    } rows[] = {
        {"#-3\r", "#0\r", OK},
        {"#-3\r", "#-10\r", NOT_NOW},
        {"#-10\r", "#-4\r", BAD},
        {"", "#0\r", OK},
        {"#x\r", "#0\r", OK},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.sleepReply + " / " + row.offReply);
        Rig rig("");
        if (!row.sleepReply.empty()) {
            rig.fake.On("Z.5\r").Reply(row.sleepReply);
        }
        rig.fake.On("S.5\r").Reply(row.offReply);
        EXPECT_EQ(rig.Run(127, {30}).status, row.status);
        EXPECT_EQ(rig.fake.Written(), (Strings{"Z.5\r", "S.5\r"}));
    }
}

TEST(V2eControls, AcceptedSleepSendsNoTurnOff)
{
    Rig rig;
    EXPECT_EQ(rig.Run(127, {120}).status, OK);
    EXPECT_EQ(rig.fake.Written(), Strings{"Z02\r"});
}

// ---- the dry relay function ----

struct RelayRig : Rig {
    RelayRig(unsigned int width, Strings items, const std::string& reply = "#0\r") : Rig(reply)
    {
        ups.m_multiDryRelay.property.available = true;
        ups.m_multiDryRelay.value = width;
        ups.m_dryRelayFunction.property.available = true;
        ups.m_dryRelayFunction.value = std::move(items);
        ups.m_dryRelayFunctionRange.property.available = true;
        ups.m_dryRelayFunctionRange.value = {0, 1, 2, 3, 4};
    }
};

struct RelayCase {
    unsigned int width;
    Strings items;
    Params params;
    std::string reply;
    Strings written;
    std::uint32_t status;
    Strings itemsAfter;
};

const RelayCase RELAY_CASES[] = {
    // Several relays: both fields padded to the width.
    {2, {"00", "00", "02"}, {1, 3}, "#0\r", {"C56:01,03\r"}, OK, {"01", "03", "02"}},
    {3, {"000", "001"}, {12, 5}, "#0\r", {"C56:012,005\r"}, OK, {"012", "005"}},
    {2, {"00", "00"}, {99, 99}, "#0\r", {"C56:99,99\r"}, OK, {"99", "99"}},
    // One relay: the function alone; the relay item keeps its text.
    {1, {"0", "2"}, {0, 4}, "#0\r", {"C42:4\r"}, OK, {"0", "4"}},
    {1, {"0", "2"}, {5, 4}, "#0\r", {"C42:4\r"}, OK, {"0", "4"}},
    // The allowed functions are not checked.
    {1, {"0", "2"}, {0, 7}, "#0\r", {"C42:7\r"}, OK, {"0", "7"}},
    // Refusals keep the items.
    {2, {"00", "00"}, {1, 3}, "#-10\r", {"C56:01,03\r"}, NOT_NOW, {"00", "00"}},
    {2, {"00", "00"}, {1, 3}, "#-4\r", {"C56:01,03\r"}, BAD, {"00", "00"}},
    {1, {"0", "2"}, {0, 3}, "#-3\r", {"C42:3\r"}, UNSUPPORTED, {"0", "2"}},
    {2, {"00", "00"}, {1, 3}, "#1\r", {"C56:01,03\r"}, FAILURE, {"00", "00"}},
    {2, {"00", "00"}, {1, 3}, "", {"C56:01,03\r"}, FAILURE, {"00", "00"}},
    // A number wider than the field, or no field width: nothing sent.
    {1, {"0", "2"}, {10, 4}, "#0\r", NOTHING, BAD, {"0", "2"}},
    {1, {"0", "2"}, {0, 10}, "#0\r", NOTHING, BAD, {"0", "2"}},
    {2, {"00", "00"}, {100, 1}, "#0\r", NOTHING, BAD, {"00", "00"}},
    {2, {"00", "00"}, {1, ALL_ONES}, "#0\r", NOTHING, BAD, {"00", "00"}},
    {0, {"", "1"}, {0, 0}, "#0\r", NOTHING, BAD, {"", "1"}},
    // Too few parameters.
    {2, {"00", "00"}, {1}, "#0\r", NOTHING, BAD, {"00", "00"}},
};

TEST(V2eDryRelay, SetupFunction)
{
    for (const RelayCase& row : RELAY_CASES) {
        SCOPED_TRACE("width " + std::to_string(row.width) + " reply " + row.reply);
        RelayRig rig(row.width, row.items, row.reply);
        const Statement answer = rig.Run(219, row.params);
        EXPECT_EQ(answer.status, row.status);
        EXPECT_TRUE(answer.values.empty());
        EXPECT_EQ(rig.fake.Written(), row.written);
        EXPECT_EQ(rig.ups.m_dryRelayFunction.value, row.itemsAfter);
        EXPECT_EQ(rig.ups.m_multiDryRelay.value, row.width);
    }
}

TEST(V2eDryRelay, AcceptedFunctionIsReadAtOnce)
{
    RelayRig rig(2, {"00", "00", "04"});
    ASSERT_EQ(rig.Run(219, {1, 3}).status, OK);
    const Statement read = rig.Run(205, {});
    EXPECT_EQ(read.status, OK);
    EXPECT_EQ(read.strings, (Strings{"01", "03", "04"}));
}

TEST(V2eDryRelay, SameRequestIsSentAgain)
{
    RelayRig rig(1, {"0", "2"});
    EXPECT_EQ(rig.Run(219, {0, 2}).status, OK);
    EXPECT_EQ(rig.Run(219, {0, 2}).status, OK);
    EXPECT_EQ(rig.fake.Written(), (Strings{"C42:2\r", "C42:2\r"}));
}

TEST(V2eDryRelay, UnavailableGateSendsNothing)
{
    const int gates[] = {205, 206, 335};
    for (const int gate : gates) {
        SCOPED_TRACE(gate);
        RelayRig rig(1, {"0", "2"});
        rig.ups.Record(gate)->available = false;
        EXPECT_EQ(rig.Run(219, {0, 3}).status, UNSUPPORTED);
        EXPECT_TRUE(rig.fake.Written().empty());
        EXPECT_EQ(rig.ups.m_dryRelayFunction.value, (Strings{"0", "2"}));
    }
}

// A function list too short to hold the relay and function items cannot be
// updated: treated as a setting the UPS does not offer.
TEST(V2eDryRelay, ShortFunctionListSendsNothing)
{
    RelayRig rig(1, {"0"});
    EXPECT_EQ(rig.Run(219, {0, 3}).status, UNSUPPORTED);
    EXPECT_TRUE(rig.fake.Written().empty());
    EXPECT_EQ(rig.ups.m_dryRelayFunction.value, Strings{"0"});
}

}  // namespace
}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
