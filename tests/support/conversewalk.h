#pragma once
// The statement walk every serial family's dispatcher goes through: every
// id of the catalogue (and ids above it), with none, one and two parameters
// of the edge values. Each answer carries a status the family may give, ids
// above the catalogue come back untouched, and the frame answers the ids
// without a case and the statements short of parameters without values and
// without sending anything. The sanitizers watch for the rest.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kelo/driver/statement.h"
#include "kelo/driver/statementcatalogue.h"

namespace veltranova {
namespace test {

using WalkParams = std::vector<std::uint32_t>;

inline const std::vector<WalkParams>& WalkParameterSets()
{
    static const std::vector<WalkParams> sets = {
        {}, {0}, {1}, {0xFFFFFFFFu}, {0, 0}, {1, 1}, {0xFFFFFFFFu, 0xFFFFFFFFu}, {1, 0xFFFFFFFFu},
    };
    return sets;
}

inline std::string DescribeStatement(std::uint32_t id, const WalkParams& params)
{
    std::ostringstream text;
    text << "id " << id << " with";
    for (const std::uint32_t p : params) {
        text << ' ' << p;
    }
    if (params.empty()) {
        text << " no parameter";
    }
    return text.str();
}

struct WalkRules {
    kelo::driver::StatementFamily family;
    std::set<std::uint32_t> handled;   // the ids with a case
    std::set<std::uint32_t> statuses;  // every status the family may answer
};

// Walks every id with every parameter set: handle(statement) runs the
// family's dispatcher, written() counts what reached the link so far.
template <typename Handle, typename Written>
void WalkStatements(const WalkRules& rules, Handle handle, Written written)
{
    std::vector<std::uint32_t> ids;
    for (std::uint32_t id = 0; id <= kelo::driver::STMT_LAST_ID; ++id) {
        ids.push_back(id);
    }
    ids.push_back(kelo::driver::STMT_LAST_ID + 1);
    ids.push_back(4294967295u);
    const std::uint32_t unhandled = kelo::driver::UnsupportedStatus(rules.family);
    for (const std::uint32_t id : ids) {
        const std::uint32_t required = kelo::driver::RequiredParameters(rules.family, id);
        for (const WalkParams& params : WalkParameterSets()) {
            SCOPED_TRACE(DescribeStatement(id, params));
            kelo::driver::Statement statement;
            statement.id = id;
            statement.params = params;
            statement.status = 77;
            statement.values = {-5};
            statement.strings = {"came with"};
            const std::size_t before = written();
            handle(statement);
            if (id > kelo::driver::STMT_LAST_ID) {
                EXPECT_EQ(statement.status, 77u);
                EXPECT_EQ(statement.values, std::vector<std::int32_t>{-5});
                EXPECT_EQ(statement.strings, std::vector<std::string>{"came with"});
                EXPECT_EQ(written(), before);
                continue;
            }
            EXPECT_EQ(rules.statuses.count(statement.status), 1u) << "status " << statement.status;
            if (params.size() < required) {
                EXPECT_EQ(statement.status, kelo::driver::DRV_ERR_BAD_PARAMETER);
            } else if (rules.handled.count(id) == 0) {
                EXPECT_EQ(statement.status, unhandled);
            }
            if (params.size() < required || rules.handled.count(id) == 0) {
                EXPECT_TRUE(statement.values.empty() && statement.strings.empty());
                EXPECT_EQ(written(), before) << "a refused statement reached the link";
            }
        }
    }
}

// The ids the catalogue marks as carried out by the family.
inline std::set<std::uint32_t> CarriedIds(kelo::driver::StatementFamily family)
{
    std::set<std::uint32_t> ids;
    for (std::uint32_t id = 0; id <= kelo::driver::STMT_LAST_ID; ++id) {
        if (kelo::driver::IsCarriedBy(id, family)) {
            ids.insert(id);
        }
    }
    return ids;
}

}  // namespace test
}  // namespace veltranova
