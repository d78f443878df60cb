/*
 * Drives the debug request object from both ends: each test hands it a requester and a responder,
 * then checks what Process returns and what reached the responder. The first test runs sample
 * replies through the real parsers, the second records the raw reply for each command text, and
 * the third covers the voltage echo and the identity request.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ups/protocol/borea_debug.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace borea {
namespace {

// Records every reply it is handed and accepts it.
class SpyResponser : public Responser {
public:
    // This never refuses a reply, so a false from Process in the table below comes from the
    // request itself.
    bool operator()(const std::string& reply) override
    {
        replies.push_back(reply);
        return true;
    }
    std::vector<std::string> replies;
};

TEST(BoreaDebugRequest, SamplesParse)
{
    debug::Request request;
    StatusResponser status;
    ASSERT_TRUE(request.Process(StatusRequester(), status));
    // Values are held in thousandths: field 11 of the status reply is 048.7, so index 10 reads
    // 48700.
    EXPECT_EQ(status.numbers[10], 48700);
    FaultStatusResponser fault;
    ASSERT_TRUE(request.Process(FaultStatusRequester(), fault));
    EXPECT_EQ(fault.faultCode, 4);
    ModelResponser model;
    ASSERT_TRUE(request.Process(ModelRequester(), model));
    EXPECT_EQ(model.modelName.size(), 3u);
    EXPECT_EQ(model.numbers[2], 1000);
    ParameterResponser parameters;
    ASSERT_TRUE(request.Process(ParameterRequester(), parameters));
    EXPECT_TRUE(parameters.alarm);
    RatingInformationResponser rating;
    ASSERT_TRUE(request.Process(RatingInformationRequester(), rating));
    EXPECT_EQ(rating.numbers[3], 60100);
}

TEST(BoreaDebugRequest, EveryRow)
{
    struct Case {
        std::string command;
        bool result;
        std::vector<std::string> handed;  // what the responder got
    };
    const std::vector<Case> cases = {
        {"\r", true, {}},
        {"S.5R0001\r", true, {}},
        {"T10\r", true, {}},
        {"T\r", true, {}},
        {"TL\r", true, {}},
        {"PEPBKCA\r", true, {}},
        {"PDA\r", true, {}},
        {"PS46.0\r", true, {}},
        {"PG54.0\r", true, {}},
        {"PL080\r", true, {}},
        {"PH264\r", true, {}},
        {"PF\r", true, {}},
        {"C\r", true, {}},
        {"CT\r", true, {}},
        {"V120\r", true, {"120V\r"}},
        {"V90\r", true, {"90\rV\r"}},
        {"DISFAN\r", true, {"DISED\r"}},
        {"ENAFAN\r", true, {"ENAED\r"}},
        {"Q4\r", true, {"(120.1 130.2 110.3 90.4 120.5 091 100 60.6 111 112 048.7 60.8 ABCDEFGHMNI\r"}},
        {"QF\r", true, {"(04 208 41.0 160 50.0 102 100 160 190 041.0 69.0 01101100\r"}},
        {"QP\r", true, {"(46.0 54.0 80 264 EpkraDbco\r"}},
        {"F\r", true, {"#120.0 020 012.3 60.1\r"}},
        {"I\r", false, {}},
        {"Q1\r", false, {}},
        {"", false, {}},
    };
    debug::Request request;
    for (const Case& c : cases) {
        // The request is shared by all rows but the spy is new for each, so replies holds only
        // what the current command caused.
        SpyResponser spy;
        EXPECT_EQ(request.Process(SimpleRequester(c.command), spy), c.result) << c.command;
        // An empty list does not mean failure: "T10\r" succeeds without calling the responder,
        // while "Q1\r" fails without calling it.
        EXPECT_EQ(spy.replies, c.handed) << c.command;
    }
}

TEST(BoreaDebugRequest, VoltageEchoChecks)
{
    debug::Request request;
    SetupOutputVoltResponser v120(120000);
    EXPECT_TRUE(request.Process(SetupOutputVoltRequester(120000), v120));
    // The table above answers "V90\r" with "90\rV\r"; the CR between the number and the V keeps it
    // from being a valid echo.
    SetupOutputVoltResponser v90(90000);
    EXPECT_FALSE(request.Process(SetupOutputVoltRequester(90000), v90));
    UpsInformationResponser identity;
    EXPECT_FALSE(request.Process(UpsInformationRequester(), identity));
}

}  // namespace
}  // namespace borea
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
