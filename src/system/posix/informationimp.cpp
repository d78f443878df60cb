#include "system/posix/informationimp.h"

#include <sys/utsname.h>

#include <climits>

namespace veltranova {
namespace system {
namespace posix {

void ParseKernelRelease(const std::string& release, int& build, int& major, int& minor) {
    int* const targets[] = {&build, &major, &minor};
    for (int* target : targets) {
        *target = 0;
    }
    int value = 0;
    std::string::size_type begin = 0;
    for (int* target : targets) {
        const std::string::size_type dot = release.find('.', begin);
        const std::string::size_type end = dot == std::string::npos ? release.size() : dot;
        if (begin < end && release[begin] >= '0' && release[begin] <= '9') {
            long long number = 0;
            for (std::string::size_type at = begin; at < end && release[at] >= '0' && release[at] <= '9'; ++at) {
                number = number * 10 + (release[at] - '0');
                if (number > INT_MAX) {
                    number = INT_MAX;
                }
            }
            value = static_cast<int>(number);
        }
        *target = value;
        if (dot == std::string::npos) {
            break;
        }
        begin = dot + 1;
    }
}

InformationImp& InformationImp::Instance() {
    // Never destroyed: it is handed out by reference to every caller, the
    // driver's threads among them, which may still run while the process
    // exits.
    static Lifelong<InformationImp> information;
    return *information;
}

InformationImp::InformationImp() {
    utsname names{};
    if (uname(&names) == 0) {
        ParseKernelRelease(names.release, m_build, m_major, m_minor);
    }
}

}  // namespace posix
}  // namespace system
}  // namespace veltranova
