#pragma once
// Case tables of the command builders of both v2e dialects: each case
// builds one command and says the text it must have, or the request code
// that keeps it unbuilt.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "ups/protocol/v2e.h"

namespace veltranova {
namespace test {

// What a builder made: its text, whether it reads as unbuilt, its code.
struct Built {
    std::string text;
    bool unbuilt;
    int code;
};

inline Built Of(const ups::protocol::v2e::Requester& requester)
{
    return {requester(), !requester, requester.ErrorCode()};
}

// A case's builder, made when the case runs.
template <typename Builder, typename... Args>
std::function<Built()> Make(Args... args)
{
    return [=] { return Of(Builder(args...)); };
}

struct BuildCase {
    const char* what;
    std::function<Built()> build;
    std::string text;  // the command, when it is built
    int code;          // 0: built; otherwise the reason it is not
};

// The case's code, an unbuilt mark that agrees with it, and the text of a
// built command (also of an unbuilt one when textChecked says so).
inline void ExpectBuilt(const BuildCase& c, bool textChecked = false)
{
    SCOPED_TRACE(c.what);
    const Built built = c.build();
    EXPECT_EQ(built.code, c.code);
    EXPECT_EQ(built.unbuilt, c.code != 0);
    if (c.code == 0 || textChecked) {
        EXPECT_EQ(built.text, c.text);
    }
}

}  // namespace test
}  // namespace veltranova
