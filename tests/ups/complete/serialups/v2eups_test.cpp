/*
 * Tests a serial UPS proxy against a scripted link, from construction and single exchanges through
 * polling, start-up, probing and statement dispatch to one run with its own thread. A test scripts
 * replies on a FakeComm, hands it to the proxy either directly through m_request or through a
 * ScopedCommFactory that stands in for opening the port, and then compares the recorded writes and
 * calls with the expected ones. Statements are checked by writing the proxy's cached members and
 * asking for them by id, with no link involved. The exchange object keeps a plain pointer to its
 * link, so the link has to outlive it; fixtures get this from member order, loops from resetting
 * m_request.
 */
#include "ups/complete/serialups/v2eups.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kelo/driver/statement.h"
#include "support/fakecomm.h"
#include "support/scopedcommfactory.h"
#include "system/operationscope.h"
#include "system/stopflag.h"
#include "ups/complete/serialups/v2e_quirks.h"
#include "ups/protocol/v2e_battery.h"
#include "ups/protocol/v2e_config.h"
#include "ups/protocol/v2e_range.h"
#include "ups/protocol/v2e_setup.h"
#include "ups/protocol/v2e_status.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {
namespace {

using kelo::driver::DRV_ERR_BAD_PARAMETER;
using kelo::driver::DRV_ERR_NOT_SUPPORTED;
using kelo::driver::DRV_ERR_SUCCESS;
using kelo::driver::Statement;
using test::FakeComm;
using test::ScopedCommFactory;
using test::StubDevice;
using Strings = std::vector<std::string>;
using Values = std::vector<std::int32_t>;

// The probe test expects this to come out as model "ModelA", serial "SN42" and firmware
// 0x01020304: each digit of 1.234 takes one byte of the word.
constexpr const char* IDENTITY_REPLY = "#ModelA,1.234,SN42,MAKER\r";
constexpr const char* STATUS_REPLY = "#I229.5O230R30\r";

// The proxy with its proxy-thread operations in reach of the test thread.
class TestUps : public V2eUps {
public:
    using V2eUps::OnHandleConverse;
    using V2eUps::OnInit;
    using V2eUps::OnPolling;
    using V2eUps::V2eUps;
};

// Runs the handler directly on the calling thread with a fresh statement, so whatever is in the
// returned status, values and strings was put there by this call. The object passed in must really
// be a TestUps, because the downcast is not checked.
Statement Ask(V2eUps& ups, std::uint32_t id, std::vector<std::uint32_t> params = {})
{
    Statement statement;
    statement.id = id;
    statement.params = std::move(params);
    static_cast<TestUps&>(ups).OnHandleConverse(&statement);
    return statement;
}

// A link whose reads fail (-1) after the given number of good ones; the
// serial port itself never reports a failed read, a bridge link can.
class FailingReads : public test::ForwardingComm {
public:
    FailingReads(rs232::Comm& target, int goodReads) : ForwardingComm(target), m_goodReads(goodReads) {}
    int Read(void* buffer, int size, int endChar, int expected) override
    {
        // The counter is tested before it is lowered: with 1 good read the first call sees 1 and
        // is forwarded, the second sees 0 and returns -1.
        return m_goodReads-- > 0 ? ForwardingComm::Read(buffer, size, endChar, expected) : -1;
    }
    int Read(void* buffer, int size, const std::string& endChars, int expected) override
    {
        return m_goodReads-- > 0 ? ForwardingComm::Read(buffer, size, endChars, expected) : -1;
    }

private:
    // Shared by both Read overloads, so the limit holds for the total number of reads whichever
    // form the caller uses.
    int m_goodReads;
};

// goodReads -1: a link whose reads never fail.
std::unique_ptr<rs232::Comm> LinkOver(FakeComm& fake, int goodReads)
{
    // The negative value must be caught here: handed to FailingReads it would make the very first
    // read fail.
    if (goodReads < 0) {
        return std::make_unique<test::ForwardingComm>(fake);
    }
    return std::make_unique<FailingReads>(fake, goodReads);
}

std::chrono::milliseconds Between(const FakeComm::WriteRecord& a, const FakeComm::WriteRecord& b)
{
    // The cast drops fractions of a millisecond, so a gap of 9.9 ms counts as 9 and a check for at
    // least 10 needs ten full milliseconds.
    return std::chrono::duration_cast<std::chrono::milliseconds>(b.at - a.at);
}

// A proxy whose exchanges go over a fake link, set up as OnInit would.
class V2eUpsTest : public ::testing::Test {
protected:
    void UseFake() { ups.m_request = std::make_unique<protocol::v2e::Request>(&fake); }

    FakeComm fake;  // outlives the proxy's exchange object
    StubDevice device;
    // Declared last and therefore destroyed first, while the link and the device it points to
    // still exist.
    TestUps ups{&device, ExtraInfo{}};
};

// ---- construction ----

TEST_F(V2eUpsTest, ConstructorAttributeWords)
{
    // Each word is checked twice, on the property object itself and through statement 166, so that
    // the stored attributes and the reported ones cannot drift apart.
    const struct {
        int id;
        std::int32_t word;
    } rows[] = {{174, 2}, {0, 1}, {65, 28}, {66, 8}, {76, 20}, {37, 0}};
    for (const auto& row : rows) {
        // Has to be an ASSERT: at() on the next line throws for an id that is not in the map.
        ASSERT_EQ(ups.m_properties.count(row.id), 1u) << row.id;
        EXPECT_EQ(AttributeWord(*ups.m_properties.at(row.id)), static_cast<std::uint32_t>(row.word)) << row.id;
        const Statement answer = Ask(ups, 166, {static_cast<std::uint32_t>(row.id)});
        EXPECT_EQ(answer.status, DRV_ERR_SUCCESS) << row.id;
        EXPECT_EQ(answer.values, Values{row.word}) << row.id;
    }
}

TEST_F(V2eUpsTest, RegistersTheFamilysIdsOnly)
{
    EXPECT_EQ(ups.m_properties.size(), 145u);
    // These ids have a record in the proxy but are not registered in m_properties. Statement 166
    // goes by the registration, so it refuses them as a bad parameter although Record() finds
    // them.
    for (int id : {75, 86, 338}) {
        EXPECT_EQ(ups.m_properties.count(id), 0u) << id;
        EXPECT_NE(ups.Record(id), nullptr) << id;
        const Statement answer = Ask(ups, 166, {static_cast<std::uint32_t>(id)});
        EXPECT_EQ(answer.status, DRV_ERR_BAD_PARAMETER) << id;
        EXPECT_TRUE(answer.values.empty()) << id;
    }
    for (const auto& entry : ups.m_properties) {
        // The map holds pointers to the same objects that Record() returns, so a change made
        // through one is seen through the other.
        EXPECT_EQ(entry.second, ups.Record(entry.first)) << entry.first;
    }
}

TEST_F(V2eUpsTest, NoChangedItemKeyBeforeTheStartUpReading)
{
    EXPECT_EQ(ups.GetPropValueID(0), 0u);
    EXPECT_EQ(ups.GetPropValueID(1002), 0u);
}

TEST(V2eUpsLifetime, UnstartedProxyMakesNoLinkAndGoesQuietly)
{
    ScopedCommFactory factory = ScopedCommFactory::NoLink();
    StubDevice device;
    {
        TestUps ups(&device, ExtraInfo{});
        EXPECT_EQ(ups.m_comm, nullptr);
        EXPECT_EQ(ups.m_request, nullptr);
        EXPECT_EQ(ups.State(), PROXY_STARTING);
    }
    // Checked after the inner block so that the destructor is covered too: neither building nor
    // destroying an unstarted proxy may open a link.
    EXPECT_EQ(factory.Made(), 0);
}

// ---- error codes ----

TEST(V2eUpsErrors, ConvertToDriverErrCode)
{
    StubDevice device;
    const TestUps ups(&device, ExtraInfo{});
    const struct {
        unsigned int code;
        unsigned int status;
    } rows[] = {
        {0, 0}, {1, 1}, {3, 3}, {4, 4}, {7, 2}, {10, 5}, {13, 4}, {20, 8}, {21, 9}, {23, 10}, {33, 1},
        {100, 4}, {101, 4}, {102, 4}, {200, 2}, {214, 2}, {215, 2}, {4294967295u, 2},
    };
    // Several codes share one status, for example 100, 101 and 102 all give 4. The largest
    // unsigned value gives 2, the same as 200, 214 and 215.
    for (const auto& row : rows) {
        EXPECT_EQ(ups.ConvertToDriverErrCode(row.code), row.status) << row.code;
    }
}

// ---- the exchange ----

struct ExchangeCase {
    const char* name;
    bool retryOnce;
    bool invalidRequester;
    std::function<void(FakeComm&)> script;
    unsigned int code;
    // Counts every request that reached the link, including one that was written only in part.
    std::size_t writes;
    int goodReads = -1;  // reads before the link's reads fail
};

TEST_F(V2eUpsTest, InvokeDeviceRequest)
{
    // Answers only the first "X\r" with a reply that is refused with code 202. The repeat gets
    // whatever the case scripts after it, or silence, which counts as an empty reply with code
    // 200.
    const auto refusedOnce = [](FakeComm& fake) { fake.On("X\r").Times(1).Reply("#abc\r"); };
    // Only a refused reply is repeated under the retry quirk; an invalid requester, a short write
    // or a failed read ends the exchange at once. In the last two cases the first try gives 202.
    // If the repeat meets silence, its own code 200 is returned. If the repeat's read fails, there
    // is no newer reply to judge and 202 stands.
    const ExchangeCase cases[] = {
        {"Accepted", false, false, [](FakeComm& f) { f.On("X\r").Reply("#0\r"); }, 0, 1},
        {"UpsError", false, false, [](FakeComm& f) { f.On("X\r").Reply("#-3\r"); }, 3, 1},
        {"InvalidRequester", false, true, [](FakeComm&) {}, 102, 0},
        {"InvalidRequesterRetryOnce", true, true, [](FakeComm&) {}, 102, 0},
        {"ShortWrite", false, false, [](FakeComm& f) { f.On("X\r").WriteAnswers(1); }, V2E_ERR_NO_REPLY, 1},
        {"ShortWriteRetryOnce", true, false, [](FakeComm& f) { f.On("X\r").WriteAnswers(0); }, V2E_ERR_NO_REPLY, 1},
        {"ReadFailureRetryOnce", true, false, [](FakeComm&) {}, V2E_ERR_NO_REPLY, 1, 0},
        {"SilenceIsAnEmptyReply", false, false, [](FakeComm&) {}, 200, 1},
        {"RefusedWithoutRetry", false, false, [](FakeComm& f) { f.On("X\r").Reply("#abc\r"); }, 202, 1},
        {"RefusedThenAccepted", true, false,
         [&](FakeComm& f) {
             refusedOnce(f);
             f.On("X\r").Reply("#0\r");
         },
         0, 2},
        {"RefusedTwiceGivesTheLastCode", true, false, refusedOnce, 200, 2},
        {"RefusedThenReadFailureGivesTheFirstCode", true, false, refusedOnce, 202, 2, 1},
    };
    for (const ExchangeCase& c : cases) {
        // A new link for each case keeps scripts and recorded writes from leaking into the next
        // one.
        FakeComm link;
        c.script(link);
        const std::unique_ptr<rs232::Comm> comm = LinkOver(link, c.goodReads);
        ups.m_request = std::make_unique<protocol::v2e::Request>(comm.get());
        ups.m_quirks = c.retryOnce ? std::uint32_t{QUIRK_RETRY_ONCE} : 0u;
        const protocol::v2e::SimpleRequester valid("X\r");
        const protocol::v2e::SetupConfigRequester invalid(-1, 0);
        protocol::v2e::NegativeErrorCodeResponser responser;
        // The cast gives both branches of the conditional a common base type; without it the two
        // requester classes have none to meet in.
        const unsigned int code =
            ups.InvokeDeviceRequest(c.invalidRequester ? static_cast<const protocol::v2e::Requester&>(invalid) : valid,
                                    responser);
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_EQ(link.Written().size(), c.writes) << c.name;
        // The proxy outlives this pass but the link does not, so the exchange object pointing at
        // the link is dropped first.
        ups.m_request.reset();
    }
}

// Under QUIRK_RETRY_ONCE a refused reply and the good one after it are
// decoded into the same object: the lists and presence masks hold what
// the good reply brought, nothing of the refused one.
struct RetriedDecoderCase {
    const char* name;
    const char* refused;  // decoded part way, then refused
    const char* good;
    // A plain function pointer is enough because the lambdas in the table capture nothing; the
    // proxy comes in as the argument.
    std::string (*decode)(V2eUps& ups);  // runs "X" and describes what the decoder holds
    // The exchange code, a colon and the decoded content, as in "0:5,6".
    std::string holds;
};

// One decoder object serves the whole exchange, so both the refused reply and the repeat are
// decoded into it. The code goes in front of the description so that a failed exchange cannot pass
// for a success with the same content.
template <typename Decoder, typename Describe>
std::string DecodeX(V2eUps& ups, Describe describe)
{
    Decoder decoder;
    const unsigned int code = ups.InvokeDeviceRequest(protocol::v2e::SimpleRequester("X\r"), decoder);
    return std::to_string(code) + ":" + describe(decoder);
}

template <typename List>
std::string Join(const List& list)
{
    std::string text;
    for (const auto& element : list) {
        // The comma goes in front of every element but the first, so an empty list gives an empty
        // text.
        text += (text.empty() ? "" : ",") + std::to_string(element);
    }
    return text;
}

TEST_F(V2eUpsTest, ARetriedReplyIsDecodedFromEmptyLists)
{
    namespace v2e = protocol::v2e;
    // Each refused reply has good elements ahead of the bad one, so decoding has already stored
    // something when it fails. For the screen saver, a decoder that kept 1 and 2 would end with
    // "1,2,5,6" instead of "5,6".
    const RetriedDecoderCase cases[] = {
        {"screen saver", "#1,2,x\r", "#5*,6\r",
         [](V2eUps& u) {
             return DecodeX<v2e::ScreenSaverResponser>(u, [](const auto& d) { return Join(d.options); });
         },
         "0:5,6"},
        {"bypass window", "#90;100,130;x\r", "#95;105,135\r",
         [](V2eUps& u) {
             // The semicolon separates options within a list and the comma separates the two
             // lists: "95;105,135" gives 95 and 105 as lower options and 135 as the upper one.
             return DecodeX<v2e::BypassVoltageWindowResponser>(
                 u, [](const auto& d) { return Join(d.lowerOptions) + "/" + Join(d.upperOptions); });
         },
         "0:95,105/135"},
        {"cabinet amounts", "#1,2,x\r", "#3\r",
         [](V2eUps& u) {
             return DecodeX<v2e::ParticularExtCabinetAmountResponser>(u, [](const auto& d) { return Join(d.amounts); });
         },
         "0:3"},
        {"outlet information", "#1,2,x\r", "#4,5\r",
         [](V2eUps& u) {
             return DecodeX<v2e::OutletInformationResponser>(u, [](const auto& d) { return Join(d.items); });
         },
         "0:4,5"},
        {"baud rates", "#1200,x\r", "#2400\r",
         [](V2eUps& u) {
             return DecodeX<v2e::BaudRatesResponser>(u, [](const auto& d) { return Join(d.rates); });
         },
         "0:2400"},
        {"source fields", "#220,230,x,5\r", "#,,,20\r",
         [](V2eUps& u) {
             // The good reply fills only the fourth field, which is bit 3 of the mask, hence 8.
             // Bits left over from 220 and 230 would make the number larger.
             return DecodeX<v2e::SourceResponser>(u, [](const auto& d) { return std::to_string(d.present); });
         },
         "0:8"},
    };
    for (const RetriedDecoderCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeComm link;
        // The rules are used in the order they are added: this one is spent after one request, and
        // the repeat falls through to the good reply.
        link.On("X\r").Times(1).Reply(c.refused);
        link.On("X\r").Reply(c.good);
        ups.m_request = std::make_unique<protocol::v2e::Request>(&link);
        ups.m_quirks = QUIRK_RETRY_ONCE;
        EXPECT_EQ(c.holds, c.decode(ups));
        // Two writes show that the first reply really was refused; with a single write the case
        // would say nothing about clearing.
        EXPECT_EQ(2u, link.Written().size());
        ups.m_request.reset();
    }
}

TEST_F(V2eUpsTest, NoExchangeObjectMeansNoReply)
{
    const protocol::v2e::SimpleRequester requester("X\r");
    protocol::v2e::NegativeErrorCodeResponser responser;
    EXPECT_EQ(ups.InvokeDeviceRequest(requester, responser), V2E_ERR_NO_REPLY);
}

// ---- polling ----

TEST_F(V2eUpsTest, PollSucceedsAtTheThirdRequestAfterTwoPauses)
{
    UseFake();
    // A rule without a reply leaves the request unanswered, so the first two tries meet silence
    // and the third gets the status.
    fake.On("D\r").Times(2);
    fake.On("D\r").Reply(STATUS_REPLY);
    EXPECT_TRUE(ups.OnPolling());
    const auto writes = fake.Writes();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_GE(Between(writes[0], writes[1]).count(), 10);
    EXPECT_GE(Between(writes[1], writes[2]).count(), 10);
}

TEST_F(V2eUpsTest, PollOfASilentUpsMakesFourRequests)
{
    UseFake();
    EXPECT_FALSE(ups.OnPolling());
    const auto writes = fake.Writes();
    // An ASSERT, because the gaps below index into the list of writes.
    ASSERT_EQ(fake.Written(), Strings(4, "D\r"));
    EXPECT_GE(Between(writes[0], writes[1]).count(), 10);
    EXPECT_GE(Between(writes[1], writes[2]).count(), 10);
}

// A read that ran into its deadline: the line sends something else, and
// the poll ends at that one request, with the repeat of a refused reply as
// well. Under a raised stop flag no request goes out at all.
TEST_F(V2eUpsTest, PollEndsAtTheFirstDeadlineFailureAndBeginsNothingUnderAStop)
{
    ups.m_comm = std::make_unique<test::ForwardingComm>(fake);
    // Built on the pointer held by m_comm, so m_comm has to be set first.
    ups.m_request = std::make_unique<protocol::v2e::Request>(ups.m_comm.get());
    ups.m_quirks = QUIRK_RETRY_ONCE;
    fake.On("D\r").ThenPastDeadline();
    EXPECT_FALSE(ups.OnPolling());
    EXPECT_EQ(fake.Written(), Strings(1, "D\r"));

    fake.ClearRecords();
    system::StopFlag stop;
    // Binds the flag to this scope, where the poll looks for it. It is declared after the flag so
    // that it ends before the flag does.
    const system::StopScope bound(stop);
    stop.Set();
    EXPECT_FALSE(ups.OnPolling());
    EXPECT_TRUE(fake.Written().empty());
}

// The deadline's mark belongs to the exchange that read: after a poll that
// ended at a deadline failure, the next poll, whose writes come out short,
// still makes its four tries.
TEST_F(V2eUpsTest, AShortWriteAfterADeadlineFailureStillGetsThePollsTries)
{
    ups.m_comm = std::make_unique<test::ForwardingComm>(fake);
    ups.m_request = std::make_unique<protocol::v2e::Request>(ups.m_comm.get());
    fake.On("D\r").Times(1).ThenPastDeadline();
    // The request is two bytes long, so a write that answers 1 is a short one.
    fake.On("D\r").WriteAnswers(1);
    {
        // The block ends this scope, and with it the deadline mark, before the second poll opens
        // its own. Ended() tells the two polls apart: true after the deadline failure, false after
        // four short writes.
        const system::OperationScope poll;
        EXPECT_FALSE(ups.OnPolling());
        EXPECT_TRUE(poll.Ended());
    }
    EXPECT_EQ(fake.Written(), Strings(1, "D\r"));

    fake.ClearRecords();
    const system::OperationScope poll;
    EXPECT_FALSE(ups.OnPolling());
    EXPECT_FALSE(poll.Ended());
    EXPECT_EQ(fake.Written(), Strings(4, "D\r"));
}

TEST_F(V2eUpsTest, PollWithRetryOnceRepeatsEveryRefusedReply)
{
    UseFake();
    ups.m_quirks = QUIRK_RETRY_ONCE;
    EXPECT_FALSE(ups.OnPolling());
    // Silence is an empty reply and counts as refused, so each of the four tries sends its request
    // twice: 4 x 2 = 8.
    EXPECT_EQ(fake.Written(), Strings(8, "D\r"));
}

// ---- start-up: the link ----

TEST_F(V2eUpsTest, InitSetsUpTheLinkBeforeAnyByte)
{
    // The mask bit says that sendInterval is filled in; the next test leaves it clear and expects
    // no interval call at all.
    ups.m_extraInfo.mask = EXTRA_SEND_INTERVAL;
    ups.m_extraInfo.sendInterval = 50;
    ScopedCommFactory factory(fake);
    ups.OnInit();  // the outcome is the start-up reading's
    const Strings calls = fake.CallTexts();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(Strings(calls.begin(), calls.begin() + 4),
              (Strings{"SetPinState(0x044,off)", "SetPinState(0x008,on)", "SetBaudrate(2400)",
                       "IntervalOfSendWord(50)"}));
    EXPECT_NE(ups.m_comm, nullptr);
    EXPECT_NE(ups.m_request, nullptr);
    // Each write carries the interval that was in force when it went out, which shows that no byte
    // was sent before the pacing was set.
    for (const FakeComm::WriteRecord& write : fake.Writes()) {
        EXPECT_EQ(write.interval, 50) << write.bytes;
    }
    EXPECT_EQ(factory.Made(), 1);
}

TEST_F(V2eUpsTest, InitWithoutProbedIntervalLeavesTheLinksOwn)
{
    ScopedCommFactory factory(fake);
    ups.OnInit();
    for (const std::string& call : fake.CallTexts()) {
        EXPECT_EQ(call.find("IntervalOfSendWord"), std::string::npos) << call;
    }
}

TEST_F(V2eUpsTest, InitFailsWithoutLinkOrSpeed)
{
    {
        // Confined to a block so that this factory is gone before the next one is installed.
        ScopedCommFactory factory = ScopedCommFactory::NoLink();
        EXPECT_FALSE(ups.OnInit());
        EXPECT_EQ(ups.m_request, nullptr);
    }
    fake.FailSetBaudrate(true);
    ScopedCommFactory factory(fake);
    EXPECT_FALSE(ups.OnInit());
    EXPECT_EQ(ups.m_request, nullptr);
    EXPECT_TRUE(fake.Written().empty());
}

TEST_F(V2eUpsTest, RemovalOfAnotherDeviceChangesNothing)
{
    StubDevice other("other0");
    ups.OnNotifyDeviceRemoved(&other);
    ups.OnNotifyDeviceRemoved(nullptr);
    EXPECT_EQ(ups.State(), PROXY_STARTING);
}

// ---- probe ----

class V2eProbeTest : public ::testing::Test {
protected:
    bool Probe() { return V2eUps::Probe(&device, info); }

    FakeComm fake;
    StubDevice device;
    // Built from the fake and declared after it, so the factory is undone while the fake still
    // exists.
    ScopedCommFactory factory{fake};
    ExtraInfo info;
};

TEST_F(V2eProbeTest, SetsPinsAndSpeedBeforeAnyByte)
{
    fake.On("P4\r").Reply(IDENTITY_REPLY);
    ASSERT_TRUE(Probe());
    const auto calls = fake.Calls();
    const Strings texts = fake.CallTexts();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(Strings(texts.begin(), texts.begin() + 3),
              (Strings{"SetPinState(0x044,off)", "SetPinState(0x008,on)", "SetBaudrate(2400)"}));
    ASSERT_FALSE(fake.Writes().empty());
    // Calls and writes are recorded in separate lists, so only their times can show that the speed
    // was set before the first byte.
    EXPECT_GE(fake.Writes().front().at, calls[2].at);
}

TEST_F(V2eProbeTest, FirstTryAnswerKeepsTheLinksInterval)
{
    // Set beforehand to show that a successful probe adds its bits to the mask and keeps those
    // already there.
    info.mask = EXTRA_PORT_NAME;
    fake.On("P4\r").Reply(IDENTITY_REPLY);
    ASSERT_TRUE(Probe());
    EXPECT_EQ(fake.Written(), (Strings{"\r", "P4\r"}));
    EXPECT_EQ(info.mask, EXTRA_PORT_NAME | 0xFu);
    EXPECT_EQ(info.sendInterval, 0);
    EXPECT_EQ(info.model, "ModelA");
    EXPECT_EQ(info.serial, "SN42");
    EXPECT_EQ(info.firmware, 0x01020304u);
}

TEST_F(V2eProbeTest, SecondTryAnswerRecordsThePacedInterval)
{
    // The first identity request stays unanswered, which makes the probe slow the link down to 50
    // and repeat the wake-up as well as the request.
    fake.On("P4\r").Times(1);
    fake.On("P4\r").Reply(IDENTITY_REPLY);
    ASSERT_TRUE(Probe());
    EXPECT_EQ(fake.Written(), (Strings{"\r", "P4\r", "\r", "P4\r"}));
    EXPECT_EQ(fake.Writes().back().interval, 50);
    const Strings calls = fake.CallTexts();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "IntervalOfSendWord(50)"), calls.end());
    EXPECT_EQ(info.mask & EXTRA_SEND_INTERVAL, EXTRA_SEND_INTERVAL);
    EXPECT_EQ(info.sendInterval, 50);
}

TEST_F(V2eProbeTest, ModelOfTheTableGetsThePacedInterval)
{
    // The model tables are shared beyond this test. The destructor puts them back even when a
    // failed ASSERT leaves the function early.
    struct Restore {
        ~Restore() { SetModelTables(ProductionModelTables()); }
    } restore;
    V2eModelTables tables = ProductionModelTables();
    tables.sendIntervalModels = {"ModelA"};
    SetModelTables(tables);
    fake.On("P4\r").Reply(IDENTITY_REPLY);
    ASSERT_TRUE(Probe());
    // Two writes mean the first try was answered, so the 50 comes from the table entry and not
    // from a second try.
    EXPECT_EQ(fake.Written().size(), 2u);
    EXPECT_EQ(info.sendInterval, 50);
}

struct ProbeFailure {
    const char* name;
    std::function<void(FakeComm&)> script;
    Strings written;
    int goodReads = -1;  // reads before the link's reads fail
};

TEST_F(V2eProbeTest, FailuresLeaveTheProbeResultAlone)
{
    // Reads are counted across the whole probe. With 2 good reads the first wake-up and the silent
    // identity request use them up, so the read after the second wake-up fails and the probe stops
    // at three writes. A failed wake-up ends the probe, while a refused identity gets the second
    // try just as silence does.
    const ProbeFailure cases[] = {
        {"SilentPort", [](FakeComm&) {}, {"\r", "P4\r", "\r", "P4\r"}},
        {"PinsRefused", [](FakeComm& f) { f.FailPins(true); }, {}},
        {"SpeedRefused", [](FakeComm& f) { f.FailSetBaudrate(true); }, {}},
        {"WakeUpReadFails", [](FakeComm&) {}, {"\r"}, 0},
        {"WakeUpNotWrittenWhole", [](FakeComm& f) { f.On("\r").WriteAnswers(0); }, {"\r"}},
        {"SecondWakeUpFails", [](FakeComm&) {}, {"\r", "P4\r", "\r"}, 2},
        {"RefusedIdentity", [](FakeComm& f) { f.On("P4\r").Reply("#A,B,C\r"); }, {"\r", "P4\r", "\r", "P4\r"}},
    };
    for (const ProbeFailure& c : cases) {
        FakeComm link;
        c.script(link);
        // The lambda holds references to the link and the case, so the factory must not outlive
        // this pass; being declared after the link, it goes first.
        ScopedCommFactory over([&link, &c](device::Device&) { return LinkOver(link, c.goodReads); });
        ExtraInfo result;
        result.mask = EXTRA_PORT_NAME;
        result.model = "before";
        // Neither the default 0 nor the paced 50, so any write by a failing probe would show.
        result.sendInterval = 7;
        EXPECT_FALSE(V2eUps::Probe(&device, result)) << c.name;
        EXPECT_EQ(link.Written(), c.written) << c.name;
        EXPECT_EQ(result.mask, EXTRA_PORT_NAME) << c.name;
        EXPECT_EQ(result.model, "before") << c.name;
        EXPECT_EQ(result.sendInterval, 7) << c.name;
        EXPECT_EQ(result.firmware, 0u) << c.name;
        EXPECT_TRUE(result.serial.empty()) << c.name;
    }
}

TEST(V2eProbe, NoLinkOrNoDeviceIsNoUps)
{
    ScopedCommFactory factory = ScopedCommFactory::NoLink();
    StubDevice device("hiddev0", device::DEVICE_TYPE_HID);
    ExtraInfo info;
    EXPECT_FALSE(V2eUps::Probe(&device, info));
    EXPECT_EQ(factory.Made(), 1);
    EXPECT_FALSE(V2eUps::Probe(nullptr, info));
    // The count has not moved: a null device is turned away before a link is asked for.
    EXPECT_EQ(factory.Made(), 1);
    EXPECT_EQ(info.mask, 0u);
}

// ---- the dispatcher frame ----

TEST_F(V2eUpsTest, FrameChecksComeFirst)
{
    for (std::uint32_t id : {383u, 4294967295u}) {
        // Filled by hand because Ask starts from an empty statement, and the point here is that
        // the handler leaves existing content untouched for these ids.
        Statement statement;
        statement.id = id;
        statement.status = 77;
        statement.values = {5};
        statement.strings = {"x"};
        ups.OnHandleConverse(&statement);
        EXPECT_EQ(statement.status, 77u) << id;
        EXPECT_EQ(statement.values, Values{5}) << id;
        EXPECT_EQ(statement.strings, Strings{"x"}) << id;
    }
    // Id 95 shows the order of the checks: without a parameter it is a bad parameter, with one it
    // is not supported, so the parameters are looked at first.
    const struct {
        std::uint32_t id;
        std::vector<std::uint32_t> params;
        std::uint32_t status;
    } rows[] = {
        {49, {}, DRV_ERR_NOT_SUPPORTED},  {95, {}, DRV_ERR_BAD_PARAMETER}, {95, {1}, DRV_ERR_NOT_SUPPORTED},
        {166, {}, DRV_ERR_BAD_PARAMETER}, {184, {}, DRV_ERR_BAD_PARAMETER}, {190, {}, DRV_ERR_NOT_SUPPORTED},
        {328, {}, DRV_ERR_NOT_SUPPORTED}, {333, {}, DRV_ERR_NOT_SUPPORTED},
    };
    for (const auto& row : rows) {
        const Statement answer = Ask(ups, row.id, row.params);
        EXPECT_EQ(answer.status, row.status) << row.id;
        EXPECT_TRUE(answer.values.empty() && answer.strings.empty()) << row.id;
    }
}

TEST_F(V2eUpsTest, EveryRegisteredValueAnswersFromTheCache)
{
    // 49 has no statement, 167 and 184 have rules of their own, 324 also
    // needs the pack type support flag.
    const std::set<int> special = {49, 167, 184, 324};
    for (const auto& entry : ups.m_properties) {
        if (special.count(entry.first) != 0) {
            continue;
        }
        const std::uint32_t id = static_cast<std::uint32_t>(entry.first);
        // The map entries point at the proxy's own cached items, so flipping the flag here changes
        // what the next statement sees. With no exchange object set, the answer can only come from
        // the cache.
        entry.second->available = false;
        const Statement unavailable = Ask(ups, id);
        EXPECT_EQ(unavailable.status, DRV_ERR_NOT_SUPPORTED) << id;
        EXPECT_TRUE(unavailable.values.empty() && unavailable.strings.empty()) << id;
        entry.second->available = true;
        EXPECT_EQ(Ask(ups, id).status, DRV_ERR_SUCCESS) << id;
    }
}

TEST_F(V2eUpsTest, ValueForms)
{
    // The inner {true} marks the item as available. Values leave as signed 32-bit numbers, so
    // 0xFFFFFFFF is reported as -1.
    ups.m_outputVoltage = {{true}, 0xFFFFFFFFu};
    ups.m_powerFailure = {{true}, true};
    ups.m_batteryPackQuantity1 = {{true}, -2};
    ups.m_inputVoltage = {{true}, {230000, 231000, 232000}};
    ups.m_outputVoltageRangeValues = {{true}, {-1, 5}};
    // Available but empty: statement 64 succeeds with no values, unlike the unavailable 12, which
    // is not supported.
    ups.m_faultCodes = {{true}, {}};
    ups.m_modelName = {{true}, "ModelA"};
    ups.m_dryRelayFunction = {{true}, {"a", "b"}};
    const struct {
        std::uint32_t id;
        Values values;
        Strings strings;
    } rows[] = {
        {1, {-1}, {}},
        {11, {1}, {}},
        {12, {}, {}},  // unavailable
        {336, {-2}, {}},
        {0, {230000, 231000, 232000}, {}},
        {56, {-1, 5}, {}},
        {64, {}, {}},
        {52, {}, {"ModelA"}},
        {205, {}, {"a", "b"}},
        {174, {0}, {}},
        {326, {3}, {}},
    };
    for (const auto& row : rows) {
        const Statement answer = Ask(ups, row.id);
        EXPECT_EQ(answer.status, row.id == 12 ? DRV_ERR_NOT_SUPPORTED : DRV_ERR_SUCCESS) << row.id;
        EXPECT_EQ(answer.values, row.values) << row.id;
        EXPECT_EQ(answer.strings, row.strings) << row.id;
    }
}

TEST_F(V2eUpsTest, ChangeTracking)
{
    EXPECT_EQ(Ask(ups, 183).status, DRV_ERR_NOT_SUPPORTED);
    ups.m_configChangeCount = {{true}, 5};
    EXPECT_EQ(Ask(ups, 183).values, Values{5});

    // Statement 184 differs from ordinary values here: while the stamps are unavailable it still
    // succeeds and returns an empty list.
    ups.m_configChangeStamps.property.available = false;
    ups.m_configChangeStamps.value = {{70, 5}, {66, 1}, {68, 3}};
    const Statement unknown = Ask(ups, 184, {0});
    EXPECT_EQ(unknown.status, DRV_ERR_SUCCESS);
    EXPECT_TRUE(unknown.values.empty());

    ups.m_configChangeStamps.property.available = true;
    // An id is listed when its stamp is equal to or above the given count, in ascending id order:
    // 3 takes 68 (stamp 3) and 70 (stamp 5) but not 66 (stamp 1). The last row needs an unsigned
    // comparison, since read as -1 it would list all three.
    const struct {
        std::uint32_t since;
        Values ids;
    } rows[] = {{0, {66, 68, 70}}, {3, {68, 70}}, {5, {70}}, {6, {}}, {4294967295u, {}}};
    for (const auto& row : rows) {
        // The second parameter is surplus and must not affect the answer.
        const Statement answer = Ask(ups, 184, {row.since, 9});
        EXPECT_EQ(answer.status, DRV_ERR_SUCCESS) << row.since;
        EXPECT_EQ(answer.values, row.ids) << row.since;
    }
}

// ---- a whole proxy ----

// A UPS that answers the identity and the status request and nothing else is
// served, polled, and stopped by the removal of its own device only.
TEST(V2eUpsRun, ServesAUpsUntilItsDeviceIsRemoved)
{
    FakeComm fake;
    fake.On("P4\r").Reply(IDENTITY_REPLY);
    fake.On("D\r").Reply(STATUS_REPLY);
    ScopedCommFactory factory(fake);
    StubDevice device;
    StubDevice other("other0");
    ExtraInfo info;
    ASSERT_TRUE(V2eUps::Probe(&device, info));
    fake.ClearRecords();

    auto ups = std::make_shared<TestUps>(&device, info);
    ASSERT_EQ(ups->Start(), 1);
    ups->WaitReady();
    ASSERT_EQ(ups->State(), PROXY_RUNNING);
    // The start-up reading asks for one record, the first poll for another.
    const auto polled = [&fake]() {
        const Strings written = fake.Written();
        return std::count(written.begin(), written.end(), "D\r");
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // The time limit turns a proxy that stops polling into a failed check below instead of a test
    // that hangs.
    while (polled() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE(polled(), 2);
    ups->OnNotifyDeviceRemoved(&other);
    EXPECT_EQ(ups->State(), PROXY_RUNNING);
    ups->OnNotifyDeviceRemoved(&device);
    EXPECT_EQ(ups->State(), PROXY_STOPPED);
    ups->Stop();
    // Waits for the proxy thread to end before the link, factory and devices it uses go out of
    // scope.
    ups->Join();
    // One link was made by the probe and one by the started proxy; the probe's link is not handed
    // on.
    EXPECT_EQ(factory.Made(), 2);
}

}  // namespace
}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
