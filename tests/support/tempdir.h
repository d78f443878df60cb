#pragma once
#include <string>
#include <vector>

namespace veltranova {
namespace test {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it when
// the object goes; a scan root for device tests. Relative paths name entries inside it; missing parent
// folders are made.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    // The full path of an entry.
    std::string operator/(const std::string& relative) const { return m_path + "/" + relative; }

    // Each answers the full path of what it made, or an empty string when the
    // making failed.
    std::string MakeDir(const std::string& relative) const;
    std::string MakeFile(const std::string& relative, const std::string& content = std::string()) const;
    std::string MakeSymlink(const std::string& relative, const std::string& target) const;
    // A symbolic link to the slave of a new pseudo-terminal, so the entry is
    // a terminal; answers the slave's path. The folder keeps the master side
    // open until it goes.
    std::string MakeTerminal(const std::string& relative);

private:
    std::string m_path;
    std::vector<int> m_masters;
};

}  // namespace test
}  // namespace veltranova
