// libFuzzer target of the converse text codec: any request text is parsed,
// answered with device-like strings attached, and the answer is checked to
// keep its line structure and to read back as the same request.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "kelo/driver/simpleipcprotocol.h"
#include "kelo/driver/transaction.h"

namespace {

using veltranova::kelo::driver::RESULT_NO_PROXY;
using veltranova::kelo::driver::SimpleIpcProtocol;
using veltranova::kelo::driver::Transaction;

void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "parse_fuzz: %s\n", what);
        std::abort();
    }
}

bool SameRequest(const Transaction& left, const Transaction& right) {
    if (left.proxy != right.proxy || left.statements.size() != right.statements.size()) {
        return false;
    }
    for (std::size_t i = 0; i < left.statements.size(); ++i) {
        if (left.statements[i]->id != right.statements[i]->id ||
            left.statements[i]->params != right.statements[i]->params) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    SimpleIpcProtocol protocol;
    Transaction transaction;
    if (!protocol.Parse(text, &transaction)) {
        Require(transaction.proxy == -1 && transaction.statements.empty(), "a failed parse changed the transaction");
        return 0;
    }

    // Handlers' results: the first statement carries the whole input as a
    // device string (line feeds, carriage returns and NULs included).
    for (const auto& statement : transaction.statements) {
        statement->values.push_back(static_cast<std::int32_t>(statement->id));
    }
    if (!transaction.statements.empty()) {
        transaction.statements.front()->strings.push_back(text);
        transaction.statements.front()->strings.push_back(std::string());
    }

    std::string answer;
    Require(protocol.Compose(&transaction, answer), "Compose returned false");
    Require(!answer.empty() && answer.back() == '\n', "the answer does not end with a line feed");
    Require(static_cast<std::size_t>(std::count(answer.begin(), answer.end(), '\n')) ==
                transaction.statements.size() + 1,
            "the answer does not have one line per statement");
    Require(answer.find('\r') == std::string::npos && answer.find('\0') == std::string::npos,
            "the answer carries a carriage return or a NUL");

    // The answer reads back as the request it answers.
    Transaction again;
    Require(protocol.Parse(answer, &again), "the answer has no proxy id");
    Require(SameRequest(transaction, again), "the answer does not read back as the request");

    // Not carried out: the header line alone.
    transaction.result = RESULT_NO_PROXY;
    protocol.Compose(&transaction, answer);
    Require(answer == std::to_string(transaction.proxy) + ";2\n", "a refused answer holds more than its header");
    return 0;
}
