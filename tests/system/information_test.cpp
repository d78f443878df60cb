/*
 * Checks the parser that cuts a kernel release text into three numbers, and the shared information
 * object that reports those numbers for the running system. The table test pins the parser to
 * fixed texts. The second test then parses the release given by uname with that same parser and
 * compares the result with the shared object, so it relies on the table to show that the parsing
 * itself is right.
 */
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <string>

#include "system/posix/informationimp.h"
#include "system/system.h"

namespace veltranova {
namespace system {
namespace {

using posix::InformationImp;
using posix::ParseKernelRelease;

struct ReleaseRow {
    const char* release;
    int build, major, minor;
};

TEST(ParseKernelRelease, ReadsTheFirstThreeDottedNumbers) {
    // A part that is absent counts as 0, so "7" gives 7, 0, 0, while a number beyond the int range
    // stops at 2147483647.
    const ReleaseRow rows[] = {
        {"3.10.0-1160.el7.x86_64", 3, 10, 0},
        {"5.15.0", 5, 15, 0},
        {"4.9", 4, 9, 0},
        {"2.6.18-8.el5", 2, 6, 18},
        {"6.1.0-18-amd64", 6, 1, 0},
        {"1.2.3.4.5", 1, 2, 3},
        {"7", 7, 0, 0},
        {"", 0, 0, 0},
        // A part without a leading number repeats the number before it.
        {"5.x.7", 5, 5, 7},
        {"6.1.rc", 6, 1, 1},
        {"x.3.1", 0, 3, 1},
        {"4..2", 4, 4, 2},
        {"99999999999.1.2", 2147483647, 1, 2},
    };
    for (const ReleaseRow& row : rows) {
        SCOPED_TRACE(row.release);
        int build = -5, major = -5, minor = -5;  // nothing of an earlier value survives
        ParseKernelRelease(row.release, build, major, minor);
        EXPECT_EQ(build, row.build);
        EXPECT_EQ(major, row.major);
        EXPECT_EQ(minor, row.minor);
    }
}

TEST(InformationImp, SharedObjectHoldsTheRunningKernelsNumbers) {
    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    int build = 0, major = 0, minor = 0;
    ParseKernelRelease(names.release, build, major, minor);

    Information& information = System::Instance().GetInformation();
    EXPECT_EQ(&information, &InformationImp::Instance());
    // Without this check, a shared object and a parse that both yielded 0 would agree and pass.
    EXPECT_GT(information.OSVersionBuild(), 0);
    EXPECT_EQ(information.OSVersionBuild(), build);
    EXPECT_EQ(information.OSVersionMajor(), major);
    EXPECT_EQ(information.OSVersionMinor(), minor);
    EXPECT_EQ(information.OSVersionType(), 9);
}

}  // namespace
}  // namespace system
}  // namespace veltranova
