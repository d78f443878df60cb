#pragma once
// The environment of a child process: this process's own, with changes.
#include <unistd.h>  // environ

#include <string>
#include <vector>

namespace veltranova {
namespace test {

// Each change is NAME=value and replaces NAME in this process's environment;
// NAME= alone removes it.
inline std::vector<std::string> MergedEnvironment(const std::vector<std::string>& changes)
{
    const auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        bool replaced = false;
        for (const std::string& change : changes) {
            replaced = replaced || nameOf(change) == nameOf(text);
        }
        if (!replaced) {
            merged.push_back(text);
        }
    }
    for (const std::string& change : changes) {
        if (change.size() > nameOf(change).size() + 1) {
            merged.push_back(change);
        }
    }
    return merged;
}

}  // namespace test
}  // namespace veltranova
