#pragma once
// Bytes written as hex pairs, for tests of binary protocols: "41 08 9D".
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace veltranova {
namespace test {

// The bytes of hex pairs separated by blanks.
inline std::string HexBytes(const std::string& hex)
{
    std::string bytes;
    std::istringstream in(hex);
    std::string pair;
    while (in >> pair) {
        bytes += static_cast<char>(std::stoi(pair, nullptr, 16));
    }
    return bytes;
}

// The bytes as hex pairs separated by blanks.
inline std::string HexText(const std::string& bytes)
{
    std::string text;
    char pair[4];
    for (const char c : bytes) {
        std::snprintf(pair, sizeof pair, "%s%02X", text.empty() ? "" : " ", static_cast<unsigned char>(c));
        text += pair;
    }
    return text;
}

inline std::vector<std::string> HexText(const std::vector<std::string>& list)
{
    std::vector<std::string> texts;
    for (const std::string& bytes : list) {
        texts.push_back(HexText(bytes));
    }
    return texts;
}

}  // namespace test
}  // namespace veltranova
