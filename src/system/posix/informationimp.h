#pragma once
#include <string>

#include "system/information.h"
#include "system/lifelong.h"

namespace veltranova {
namespace system {
namespace posix {

// Reads the numbers of a kernel release text such as "2.6.18-8.el5": build
// is the first dotted number, major the second, minor the third (2, 6, 18).
// Each part between dots is read as the decimal digits it starts with; a
// part that does not start with a digit repeats the value of the part before
// it (0 for the first). Numbers of missing parts are 0, further parts are
// ignored.
void ParseKernelRelease(const std::string& release, int& build, int& major, int& minor);

// The facts of the running system, read once from uname(2) when the
// process-wide object is made.
class InformationImp : public Information {
public:
    // Made on first use, shared by all callers and never destroyed.
    static InformationImp& Instance();

    int OSVersionType() override { return 9; }
    int OSVersionMajor() override { return m_major; }
    int OSVersionMinor() override { return m_minor; }
    int OSVersionBuild() override { return m_build; }
    int OSVersionPatchMajor() override { return 0; }
    int OSVersionPatchMinor() override { return 0; }
    bool IsServiceEnvironment() override { return false; }

private:
    friend class Lifelong<InformationImp>;
    InformationImp();

    int m_major = 0;
    int m_minor = 0;
    int m_build = 0;
};

}  // namespace posix
}  // namespace system
}  // namespace veltranova
