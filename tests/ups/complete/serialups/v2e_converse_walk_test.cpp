// Every statement id, with none, one and two parameters of the edge values,
// on a ready 2.7 UPS and on proxies that never read a UPS: each answers a
// status the agent knows, without a crash (the sanitizers watch), ids above
// the catalogue come back untouched, and the frame sends nothing for a
// statement it refuses. The case table covers exactly the handled ids.
#include <cstdint>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kelo/driver/statement.h"
#include "kelo/driver/statementcatalogue.h"
#include "support/conversewalk.h"
#include "support/fakecomm.h"
#include "support/v2esim.h"
#include "ups/complete/serialups/v2e_converse.h"
#include "ups/complete/serialups/v2eups.h"
#include "ups/protocol/v2e.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {
namespace {

using kelo::driver::Statement;

struct TestUps : V2eUps {
    using V2eUps::OnHandleConverse;
    using V2eUps::V2eUps;
};

// The ids with a case: 0-48, 50-94, 97-134, 158, 166-189, 192-228, 232-234,
// 320-327, 329-332, 334-382.
std::set<std::uint32_t> HandledIds()
{
    const std::uint32_t spans[][2] = {{0, 48},    {50, 94},   {97, 134},  {158, 158}, {166, 189}, {192, 228},
                                      {232, 234}, {320, 327}, {329, 332}, {334, 382}};
    std::set<std::uint32_t> ids;
    for (const auto& span : spans) {
        for (std::uint32_t id = span[0]; id <= span[1]; ++id) {
            ids.insert(id);
        }
    }
    return ids;
}

// Walks every id with every parameter set; written() counts the commands
// that reached the link so far.
template <typename Written>
void Walk(TestUps& ups, Written written)
{
    const test::WalkRules rules{kelo::driver::FAMILY_V2E, HandledIds(), {0, 1, 2, 3, 4, 5, 8, 9, 10}};
    test::WalkStatements(rules, [&ups](Statement& statement) { ups.OnHandleConverse(&statement); }, written);
}

TEST(V2eConverseWalk, ReadyUpsOfProtocol27)
{
    test::V2eSim sim(test::V2eProfile27());
    test::V2eSimComm link(sim);
    link.SetBaudrate(2400);
    TestUps ups(nullptr, ExtraInfo{});
    ups.m_request = std::make_unique<protocol::v2e::Request>(&link);
    ASSERT_TRUE(ups.PrepareReady());
    Walk(ups, [&sim] { return sim.Commands().size(); });
}

TEST(V2eConverseWalk, ProxyWithoutALink)
{
    TestUps ups(nullptr, ExtraInfo{});
    Walk(ups, [] { return std::size_t{0}; });
}

TEST(V2eConverseWalk, FreshProxyOverASilentLink)
{
    test::FakeComm fake;  // answers nothing, at once
    TestUps ups(nullptr, ExtraInfo{});
    ups.m_request = std::make_unique<protocol::v2e::Request>(&fake);
    Walk(ups, [&fake] { return fake.Written().size(); });
}

// The table built from the five groups has a case for exactly the handled
// ids, and the catalogue lets exactly those through the frame.
TEST(V2eConverseWalk, CaseTableCoversExactlyTheHandledIds)
{
    const std::set<std::uint32_t> handled = HandledIds();
    ASSERT_EQ(handled.size(), 258u);
    std::set<std::uint32_t> cased;
    for (const V2eCaseRows* group :
         {&QueryCases(), &SettingCases(), &ControlCases(), &ExtendedCases(), &ExtensionCases()}) {
        for (const V2eCaseRow& row : *group) {
            EXPECT_NE(row.run, nullptr) << row.id;
            cased.insert(row.id);
        }
    }
    std::ostringstream missing;
    std::ostringstream extra;
    for (const std::uint32_t id : handled) {
        if (cased.count(id) == 0) {
            missing << ' ' << id;
        }
    }
    for (const std::uint32_t id : cased) {
        if (handled.count(id) == 0) {
            extra << ' ' << id;
        }
    }
    EXPECT_EQ(missing.str(), "") << "ids without a case";
    EXPECT_EQ(extra.str(), "") << "cases for ids that are not handled";
    for (std::uint32_t id = 0; id <= kelo::driver::STMT_LAST_ID; ++id) {
        EXPECT_EQ(kelo::driver::IsCarriedBy(id, kelo::driver::FAMILY_V2E), handled.count(id) == 1) << id;
    }
}

}  // namespace
}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
