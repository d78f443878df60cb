#pragma once
#include <istream>
#include <string>

namespace veltranova {
namespace utility {

// Receives the key-value pairs of a configuration text.
class ConfigParser {
public:
    virtual ~ConfigParser() = default;
    virtual void operator()(const std::string& key, const std::string& value) = 0;
};

// Reads input to its end and calls parser once per line of the form
// key = value, in the order of the lines. Leading spaces of a line are
// ignored; lines starting with "#", lines without "=" and lines with an empty
// key are skipped. The key loses its trailing spaces, the value its leading
// and trailing spaces (a value of spaces only becomes empty); only the space
// character counts as a space.
void ReadConfig(std::istream& input, ConfigParser& parser);
// ReadConfig on the file at path; a file that cannot be opened gives no call.
void ReadConfigFile(const std::string& path, ConfigParser& parser);

}  // namespace utility
}  // namespace veltranova
