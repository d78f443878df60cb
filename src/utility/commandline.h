#pragma once
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace veltranova {
namespace utility {

// Option names mapped to their values, ordered by name. An option given
// without values is present with an empty list.
using ParamMap = std::map<std::string, std::vector<std::string>>;

// Parses count words (a program name in the first word is parsed like any
// other word). A word of prefix and further characters names an option and
// makes it current; the prefix alone leaves no option current; any other
// word is a value of the current option, or ignored when none is current.
ParamMap CommandLineParse(int count, const char* const* words, char prefix);
// Splits text into words (spaces separate; double quotes group, see the
// definition) and parses them as above.
ParamMap CommandLineParse(const std::string& text, char prefix);

// True when the option is present.
bool HaveToken(const ParamMap& params, const std::string& name);
// True when the option is present and has at least one value.
bool HaveParam(const ParamMap& params, const std::string& name);
// The index-th value (from 0); none when the option is absent or has fewer values.
std::optional<std::string> GetParam(const ParamMap& params, const std::string& name, std::size_t index);
// The values of the option; none when it is absent.
std::optional<std::vector<std::string>> GetParams(const ParamMap& params, const std::string& name);
// The values joined with single spaces; empty when absent or without values.
std::string GetParamLine(const ParamMap& params, const std::string& name);

}  // namespace utility
}  // namespace veltranova
