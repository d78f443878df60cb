/*
 * Turns key = value text into parser calls, one line at a time and holding only the current line;
 * ReadConfigFile just opens the stream and leaves the work to ReadConfig.
 */
#include "utility/config.h"

#include <fstream>

namespace veltranova {
namespace utility {

namespace {

// For text of spaces only, find_first_not_of gives npos, and erase(0, npos) empties it.
void TrimLeadingSpaces(std::string& text) { text.erase(0, text.find_first_not_of(' ')); }

void TrimTrailingSpaces(std::string& text) {
    const std::string::size_type last = text.find_last_not_of(' ');
    text.erase(last == std::string::npos ? 0 : last + 1);
}

}  // namespace

void ReadConfig(std::istream& input, ConfigParser& parser) {
    std::string line;
    while (std::getline(input, line)) {
        if (line.empty()) {
            continue;
        }
        TrimLeadingSpaces(line);
        // The first '=' splits the line, so "a = b=c" gives key "a" and value "b=c".
        const std::string::size_type equals = line.find('=');
        if (line.empty() || line[0] == '#' || equals == std::string::npos) {
            continue;
        }
        std::string key = line.substr(0, equals);
        TrimTrailingSpaces(key);
        if (key.empty()) {
            continue;
        }
        std::string value = line.substr(equals + 1);
        TrimLeadingSpaces(value);
        TrimTrailingSpaces(value);
        parser(key, value);
    }
}

void ReadConfigFile(const std::string& path, ConfigParser& parser) {
    std::ifstream file(path);
    if (!file.is_open()) {
        return;
    }
    ReadConfig(file, parser);
}

}  // namespace utility
}  // namespace veltranova
