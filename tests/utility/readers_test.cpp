/*
 * Table-driven tests run the command line parser and the configuration reader over small inputs
 * and compare whole results, so an extra entry fails a row just as a lost one does. The command
 * line half feeds in ready-split words and then single texts, and checks the lookup functions on a
 * hand-built map, independent of parsing. The configuration half gathers the reader's callbacks in
 * a collector, first from string streams and then from a temporary file that is deleted to test
 * the missing-file case.
 */
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "utility/commandline.h"
#include "utility/config.h"

namespace veltranova {
namespace utility {
namespace {

// ---- Command line ----------------------------------------------------------

TEST(CommandLineTest, WordsGiveOptionsAndTheirValues) {
    struct Case {
        std::vector<const char*> words;
        char prefix;
        ParamMap expected;
    };
    // In the first row "x" has no option to belong to, "-a" takes "1" and "2", and "-b" takes
    // nothing because the lone "-" ends it. That also drops "y", and the second "-a" appends "3"
    // to the values already there.
    const std::vector<Case> cases = {
        // Words before the first option and after a lone prefix are ignored;
        // a repeated option keeps its values.
        {{"x", "-a", "1", "2", "-b", "-", "y", "-a", "3"}, '-', {{"a", {"1", "2", "3"}}, {"b", {}}}},
        // The first word is parsed like any other.
        {{"-p", "v"}, '-', {{"p", {"v"}}}},
        {{"/o", "v", "-x"}, '/', {{"o", {"v", "-x"}}}},
        {{"--long", "v"}, '-', {{"-long", {"v"}}}},
        {{"", "-e", ""}, '-', {{"e", {""}}}},
        {{"prog", "v"}, '-', {}},
        {{}, '-', {}},
    };
    for (const Case& c : cases) {
        // The message tests for an empty row first, since indexing words[0] there would be
        // undefined.
        EXPECT_EQ(CommandLineParse(static_cast<int>(c.words.size()), c.words.data(), c.prefix), c.expected)
            << "first word: " << (c.words.empty() ? "(none)" : c.words[0]);
    }
}

TEST(CommandLineTest, TextIsSplitAtSpacesOutsideQuotes) {
    struct Case {
        const char* text;
        ParamMap expected;
    };
    // Take the row whose text is -v a" b": the quote after a is followed by a space, so it opens
    // quotes, the space becomes part of the word, and the closing quote leaves the single value "a
    // b".
    const std::vector<Case> cases = {
        {"a \"b c\" -d \"\"", {{"d", {""}}}},
        {"  -v  a   b  ", {{"v", {"a", "b"}}}},
        {"-v \"b  c\" d", {{"v", {"b  c", "d"}}}},
        {"-v \"\" \"\"", {{"v", {"", ""}}}},
        {"-v a\"b", {{"v", {"a\"b"}}}},          // a quote inside a word is ordinary
        {"-v \"a\"b\"", {{"v", {"a\"b"}}}},      // ... also inside quotes
        {"-v a\" b\"", {{"v", {"a b"}}}},        // followed by a space it opens quotes
        {"-v a\"", {{"v", {"a"}}}},              // at the end it is a quote mark
        {"-v \"a b", {{"v", {"a b"}}}},          // unclosed quotes end with the text
        {"-v \"", {{"v", {}}}},
        {"\"-w\" x", {{"w", {"x"}}}},            // quoted words name options alike
        {"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CommandLineParse(std::string(c.text), '-'), c.expected) << "text: " << c.text;
    }
}

TEST(CommandLineTest, Accessors) {
    const ParamMap params = {{"a", {"x", "y", "z"}}, {"b", {}}, {"c", {"x"}}};
    struct Case {
        const char* name;
        bool token;
        bool param;
        std::optional<std::string> first;
        std::optional<std::string> third;
        std::optional<std::vector<std::string>> values;
        const char* line;
    };
    // Rows b and d separate an option without values from an absent one: GetParams gives an empty
    // list for b and nullopt for d, while GetParamLine gives "" for both.
    const std::vector<Case> cases = {
        {"a", true, true, "x", "z", std::vector<std::string>{"x", "y", "z"}, "x y z"},
        {"b", true, false, std::nullopt, std::nullopt, std::vector<std::string>{}, ""},
        {"c", true, true, "x", std::nullopt, std::vector<std::string>{"x"}, "x"},
        {"d", false, false, std::nullopt, std::nullopt, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HaveToken(params, c.name), c.token);
        EXPECT_EQ(HaveParam(params, c.name), c.param);
        EXPECT_EQ(GetParam(params, c.name, 0), c.first);
        EXPECT_EQ(GetParam(params, c.name, 2), c.third);
        // Index 3 is one past the longest list, the three values of a, so every row expects
        // nothing.
        EXPECT_EQ(GetParam(params, c.name, 3), std::nullopt);
        EXPECT_EQ(GetParams(params, c.name), c.values);
        EXPECT_EQ(GetParamLine(params, c.name), c.line);
    }
}

// ---- Configuration ---------------------------------------------------------

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Keeps pairs in call order, repeated keys included, so the comparisons also check order and
// duplicates.
class Collector : public ConfigParser {
public:
    void operator()(const std::string& key, const std::string& value) override { pairs.emplace_back(key, value); }
    Pairs pairs;
};

TEST(ConfigTest, LinesGiveKeysAndValues) {
    struct Case {
        const char* text;
        Pairs expected;
    };
    // Only the first equals sign splits a line, and spaces around key and value go: "a = b = c"
    // gives "a" and "b = c".
    const std::vector<Case> cases = {
        {"  port = 30  ", {{"port", "30"}}},
        {"#port = 1", {}},
        {"   #port = 1", {}},
        {"port 1", {}},
        {"=1", {}},
        {"   = 1", {}},
        {"a = b = c", {{"a", "b = c"}}},
        {"k = v\r", {{"k", "v\r"}}},             // a carriage return stays in the value
        {"\tk =\tv\t", {{"\tk", "\tv\t"}}},      // tabs are ordinary characters
        {"k =    ", {{"k", ""}}},                // a value of spaces only is empty
        {"k=", {{"k", ""}}},
        {"k = a  b", {{"k", "a  b"}}},
        {"a=1\n\n   \nb = 2\n# c = 3\nd=4", {{"a", "1"}, {"b", "2"}, {"d", "4"}}},
        {"", {}},
    };
    for (const Case& c : cases) {
        std::istringstream input(c.text);
        Collector collector;
        ReadConfig(input, collector);
        EXPECT_EQ(collector.pairs, c.expected) << "text: " << c.text;
    }
}

TEST(ConfigTest, FileIsReadAndAMissingFileGivesNoCall) {
    const std::string path = ::testing::TempDir() + "readers_test_config.txt";
    {
        // The inner scope closes the stream, which flushes the text to disk before ReadConfigFile
        // opens the path.
        std::ofstream file(path);
        file << "# settings\nport = 30\nspeed=2400\n";
    }
    Collector collector;
    ReadConfigFile(path, collector);
    EXPECT_EQ(collector.pairs, (Pairs{{"port", "30"}, {"speed", "2400"}}));
    std::remove(path.c_str());

    // A fresh collector is needed, as the first still holds two pairs.
    Collector none;
    ReadConfigFile(path, none);
    EXPECT_TRUE(none.pairs.empty());
}

}  // namespace
}  // namespace utility
}  // namespace veltranova
