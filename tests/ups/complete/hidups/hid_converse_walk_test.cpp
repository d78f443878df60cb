// Every statement id of the catalogue, with no, one and two parameters, on a
// running HID UPS proxy: each gets a defined status, values only with
// success, and the proxy keeps serving.
#include <cstdint>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "kelo/driver/statementcatalogue.h"
#include "support/hidupsrig.h"
#include "ups/complete/proxybase.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace hidups {
namespace {

using namespace kelo::driver;

TEST(HidConverseWalk, EveryIdWithUpToTwoParametersGetsADefinedAnswer)
{
    test::HidUpsRig rig(test::GeneralUpsProfile());
    ASSERT_TRUE(rig.attached);
    ASSERT_TRUE(rig.Start());
    const std::set<std::uint32_t> defined = {DRV_ERR_SUCCESS, DRV_ERR_NOT_SUPPORTED, DRV_ERR_BAD_PARAMETER};
    std::set<std::uint32_t> answered;  // ids answered with success at least once
    for (const std::vector<std::uint32_t>& params :
         std::vector<std::vector<std::uint32_t>>{{}, {1}, {1, 2}}) {
        for (std::uint32_t id = 0; id <= STMT_LAST_ID; ++id) {
            const Statement answer = rig.Ask(id, params);
            SCOPED_TRACE(testing::Message() << "statement " << id << " with " << params.size() << " parameters");
            EXPECT_EQ(defined.count(answer.status), 1u) << "status " << answer.status;
            if (answer.status != DRV_ERR_SUCCESS) {
                EXPECT_TRUE(answer.values.empty());
                EXPECT_TRUE(answer.strings.empty());
            } else {
                answered.insert(id);
            }
            // Only the statements the family carries out can succeed.
            if (!IsCarriedBy(id, FAMILY_HID)) {
                EXPECT_NE(answer.status, DRV_ERR_SUCCESS);
            }
            // Too few parameters: refused before anything else.
            if (params.size() < RequiredParameters(FAMILY_HID, id)) {
                EXPECT_EQ(answer.status, DRV_ERR_BAD_PARAMETER);
            }
        }
        ASSERT_EQ(rig.proxy->State(), PROXY_RUNNING);
    }
    // Every id the general UPS made available answers with success.
    for (const int id : rig.Ids()) {
        if (id != STMT_SERIAL_NUMBER) {  // a property the family has no statement for
            EXPECT_EQ(answered.count(static_cast<std::uint32_t>(id)), 1u) << "statement " << id;
        }
    }
}

}  // namespace
}  // namespace hidups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
