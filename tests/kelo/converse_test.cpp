#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kelo/driver/simpleipcprotocol.h"
#include "kelo/driver/transaction.h"

namespace veltranova {
namespace kelo {
namespace driver {
namespace {

using namespace std::string_literals;

struct Line {
    std::uint32_t id;
    std::vector<std::uint32_t> params;
    bool operator==(const Line& other) const { return id == other.id && params == other.params; }
};

std::ostream& operator<<(std::ostream& out, const Line& line) {
    out << line.id << " (";
    for (const std::uint32_t param : line.params) {
        out << ' ' << param;
    }
    return out << " )";
}

std::vector<Line> LinesOf(const Transaction& transaction) {
    std::vector<Line> lines;
    for (const auto& statement : transaction.statements) {
        lines.push_back({statement->id, statement->params});
    }
    return lines;
}

std::unique_ptr<Statement> MakeStatement(std::uint32_t id, std::vector<std::uint32_t> params, std::uint32_t status,
                                         std::vector<std::int32_t> values, std::vector<std::string> strings) {
    auto statement = std::make_unique<Statement>();
    statement->id = id;
    statement->params = std::move(params);
    statement->status = status;
    statement->values = std::move(values);
    statement->strings = std::move(strings);
    return statement;
}

TEST(ConverseParse, RequestTexts) {
    struct Case {
        std::string text;
        std::optional<std::int32_t> proxy;  // none: Parse fails
        std::vector<Line> lines;
    };
    const std::vector<Case> cases = {
        // No proxy id: nothing but white space, a word, a bare sign, too large.
        {"", std::nullopt, {}},
        {" \t\n\r\n\v\f \n", std::nullopt, {}},
        {"abc\n5\n7", std::nullopt, {}},
        {"x5", std::nullopt, {}},
        {"+", std::nullopt, {}},
        {"- 5\n7", std::nullopt, {}},
        {"2147483648\n1", std::nullopt, {}},
        {"-2147483649\n1", std::nullopt, {}},
        {"99999999999999999999\n1", std::nullopt, {}},
        // The proxy id alone, at the limits, signed, followed by anything.
        {"3", 3, {}},
        {"3\n", 3, {}},
        {"2147483647", 2147483647, {}},
        {"-2147483648", INT32_MIN, {}},
        {"+5\n7", 5, {{7, {}}}},
        {"-1\n137", -1, {{137, {}}}},
        {"5 7 8\n9", 5, {{9, {}}}},
        {"5;0\n9", 5, {{9, {}}}},
        {"5abc 12\n9", 5, {{9, {}}}},
        {"007\n9", 7, {{9, {}}}},
        // White space and blank lines before the proxy id are skipped.
        {"\n5\n7", 5, {{7, {}}}},
        {" \r\n\t\n  5\n7\n", 5, {{7, {}}}},
        // Parameters end at the first item that is no number.
        {"5\n5 1 x 2\n", 5, {{5, {1}}}},
        {"5\n12abc 4\n", 5, {{12, {}}}},
        {"5\n7 1x 2\n", 5, {{7, {1}}}},
        {"5\n7 1;0 2\n", 5, {{7, {1}}}},
        {"5\n7\t1\v2\f3 \t 4\n", 5, {{7, {1, 2, 3, 4}}}},
        {"5\n  +7 +1 ++2\n", 5, {{7, {1}}}},
        // Decimal only: no octal, no hexadecimal prefix.
        {"5\n010 08\n0x10 3\n", 5, {{10, {8}}, {0, {}}}},
        // Carriage returns before line feeds are white space.
        {"5\r\n7 1\r\n8\r\n", 5, {{7, {1}}, {8, {}}}},
        // Unreadable lines make no statement; their neighbours stand.
        {"5\n1\nabc\n2 3\n", 5, {{1, {}}, {2, {3}}}},
        {"5\n\n   \n7\n\n", 5, {{7, {}}}},
        // Duplicates are kept in order; a last line without a line feed counts.
        {"5\n7\n7 1\n7", 5, {{7, {}}, {7, {1}}, {7, {}}}},
        // Out of range: the id skips its line, a parameter ends the list.
        {"5\n4294967296 1\n9\n", 5, {{9, {}}}},
        {"5\n4294967295 4294967295 4294967296 7\n", 5, {{4294967295u, {4294967295u}}}},
        {"5\n99999999999999999999999 1\n9 99999999999999999999999 1\n", 5, {{9, {}}}},
        // A minus sign is refused: the line is skipped, or the list ends.
        {"5\n-1 2\n3 4 -5 6\n-0\n", 5, {{3, {4}}}},
        // A NUL is just a character that ends a number.
        {"5\n7 1\0 2\n8\n"s, 5, {{7, {1}}, {8, {}}}},
    };
    SimpleIpcProtocol protocol;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << '"');
        Transaction transaction;
        ASSERT_EQ(protocol.Parse(c.text, &transaction), c.proxy.has_value());
        EXPECT_EQ(transaction.proxy, c.proxy.value_or(-1));
        EXPECT_EQ(LinesOf(transaction), c.lines);
        for (const auto& statement : transaction.statements) {
            EXPECT_EQ(statement->status, DRV_ERR_SUCCESS);
            EXPECT_TRUE(statement->values.empty());
            EXPECT_TRUE(statement->strings.empty());
            EXPECT_TRUE(statement->reserved.empty());
        }
    }
}

TEST(ConverseParse, FailureLeavesTheTransactionAsItWas) {
    SimpleIpcProtocol protocol;
    Transaction transaction;
    transaction.proxy = 9;
    transaction.statements.push_back(MakeStatement(4, {1}, 0, {}, {}));
    EXPECT_FALSE(protocol.Parse("word\n1 2\n", &transaction));
    EXPECT_EQ(transaction.proxy, 9);
    EXPECT_EQ(LinesOf(transaction), (std::vector<Line>{{4, {1}}}));
}

TEST(ConverseCompose, AnswerTexts) {
    SimpleIpcProtocol protocol;
    struct Case {
        const char* name;
        std::int32_t proxy;
        std::uint32_t result;
        std::vector<std::unique_ptr<Statement>> statements;
        std::string answer;
    };
    std::vector<Case> cases;
    cases.reserve(16);  // add hands out pointers into the last case
    const auto add = [&](const char* name, std::int32_t proxy, std::uint32_t result, std::string answer) {
        cases.push_back({name, proxy, result, {}, std::move(answer)});
        return &cases.back().statements;
    };
    add("values precede strings; blanks in a string stay", 7, RESULT_SUCCESS, "7;0\n5 1 2;0 -5 7 AB C\n")
        ->push_back(MakeStatement(5, {1, 2}, 0, {-5, 7}, {"AB C"}));
    add("no statements", 3, RESULT_SUCCESS, "3;0\n");
    add("management header", -1, RESULT_SUCCESS, "-1;0\n137;0 4\n")
        ->push_back(MakeStatement(137, {}, 0, {4}, {}));
    {
        auto* statements = add("status only; empty string; duplicates in order", 4, RESULT_SUCCESS,
                               "4;0\n9 4;3\n1;0 \n1;0 ;x 2\n");
        statements->push_back(MakeStatement(9, {4}, 3, {}, {}));
        statements->push_back(MakeStatement(1, {}, 0, {}, {""}));
        statements->push_back(MakeStatement(1, {}, 0, {}, {";x", "2"}));
    }
    add("limits", INT32_MIN, RESULT_SUCCESS, "-2147483648;0\n4294967295 0 4294967295;4294967295 -2147483648 2147483647 0\n")
        ->push_back(MakeStatement(4294967295u, {0, 4294967295u}, 4294967295u, {INT32_MIN, 2147483647, 0}, {}));
    // Not carried out: the header alone, whatever the request held.
    for (const std::uint32_t result : std::vector<std::uint32_t>{1, RESULT_NO_PROXY, 3, 4294967295u}) {
        add("not carried out", 6, result, "6;" + std::to_string(result) + "\n")
            ->push_back(MakeStatement(5, {1}, 0, {1}, {"A"}));
    }
    // A device string cannot forge lines or fields, nor cut the answer.
    add("line feed in a string", 5, RESULT_SUCCESS, "5;0\n10;0 X 11;0 1\n")
        ->push_back(MakeStatement(10, {}, 0, {}, {"X\n11;0 1"}));
    add("NUL and carriage returns in strings", 5, RESULT_SUCCESS, "5;0\n10;0 1 A B     x\n11;0\n")
        ->push_back(MakeStatement(10, {}, 0, {1}, {"A\0B"s, "\r\n\0"s, "x"}));
    cases.back().statements.push_back(MakeStatement(11, {}, 0, {}, {}));

    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Transaction transaction;
        transaction.proxy = c.proxy;
        transaction.result = c.result;
        transaction.statements = std::move(c.statements);
        std::string answer = "old content";
        EXPECT_TRUE(protocol.Compose(&transaction, answer));
        EXPECT_EQ(answer, c.answer);
    }
}

TEST(ConverseCompose, ReservedWordsAreNeverWritten) {
    SimpleIpcProtocol protocol;
    Transaction transaction;
    transaction.proxy = 1;
    transaction.statements.push_back(MakeStatement(2, {}, 0, {}, {}));
    transaction.statements.back()->reserved = {77, 88};
    std::string answer;
    protocol.Compose(&transaction, answer);
    EXPECT_EQ(answer, "1;0\n2;0\n");
}

// A request read and answered as it stands (no handler changed anything):
// every readable statement line comes back once, its parameters echoed.
TEST(ConverseRoundTrip, ParsedRequestIsEchoed) {
    SimpleIpcProtocol protocol;
    Transaction transaction;
    ASSERT_TRUE(protocol.Parse("\r\n 5 ignored\r\n7 1 2\r\nabc\n\n12abc 4\n7\n", &transaction));
    std::string answer;
    protocol.Compose(&transaction, answer);
    EXPECT_EQ(answer, "5;0\n7 1 2;0\n12;0\n7;0\n");

    // The answer reads back as a request with the same proxy and lines.
    Transaction again;
    ASSERT_TRUE(protocol.Parse(answer, &again));
    EXPECT_EQ(again.proxy, 5);
    EXPECT_EQ(LinesOf(again), LinesOf(transaction));
}

}  // namespace
}  // namespace driver
}  // namespace kelo
}  // namespace veltranova
