/*
 * Makes a uniquely named folder and, on request, folders, files, links and pseudo-terminals under
 * it, creating missing parents on the way. A request that fails returns an empty string.
 * Destruction closes the terminal masters, then removes the tree.
 */
#include "support/tempdir.h"

#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace veltranova {
namespace test {

namespace {

// Returns 0 even when a removal fails, because any other value would end the walk and leave the
// remaining entries.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
{
    std::remove(path);
    return 0;
}

// Makes every missing folder of the path.
bool MakeFolders(const std::string& path)
{
    // The search starts at 1 to skip a leading slash: "/tmp/a/b" makes "/tmp", "/tmp/a" and, once
    // no slash is left, the whole path.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
        if (slash == std::string::npos) {
            return true;
        }
    }
}

std::string Parent(const std::string& path)
{
    return path.substr(0, path.rfind('/'));
}

}  // namespace

TempDir::TempDir()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kelotestXXXXXX";
    // mkdtemp fills in the X's in place; on failure m_path stays empty, which the other methods
    // test.
    if (::mkdtemp(&pattern[0]) != nullptr) {
        m_path = pattern;
    }
}

TempDir::~TempDir()
{
    for (int master : m_masters) {
        ::close(master);
    }
    if (!m_path.empty()) {
        // Depth first, without following symbolic links out of the folder.
        ::nftw(m_path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
}

std::string TempDir::MakeDir(const std::string& relative) const
{
    const std::string path = *this / relative;
    // The empty check comes first, so no folders are made when there is no temporary folder to
    // hold them.
    return !m_path.empty() && MakeFolders(path) ? path : std::string();
}

std::string TempDir::MakeFile(const std::string& relative, const std::string& content) const
{
    const std::string path = *this / relative;
    if (m_path.empty() || !MakeFolders(Parent(path))) {
        return std::string();
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
    return file.good() ? path : std::string();
}

std::string TempDir::MakeSymlink(const std::string& relative, const std::string& target) const
{
    const std::string path = *this / relative;
    if (m_path.empty() || !MakeFolders(Parent(path)) || ::symlink(target.c_str(), path.c_str()) != 0) {
        return std::string();
    }
    return path;
}

std::string TempDir::MakeTerminal(const std::string& relative)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master == -1) {
        return std::string();
    }
    char slave[256] = {};
    // The slave cannot be opened until the master is granted and unlocked. A failure at any step
    // closes the master here; after success the destructor does.
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, slave, sizeof slave) != 0 ||
        MakeSymlink(relative, slave).empty()) {
        ::close(master);
        return std::string();
    }
    m_masters.push_back(master);
    // The result is the slave's own device path, not that of the link.
    return slave;
}

}  // namespace test
}  // namespace veltranova
