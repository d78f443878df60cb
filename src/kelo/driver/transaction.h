#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "kelo/driver/answerdue.h"
#include "kelo/driver/statement.h"
#include "utility/target.h"

namespace veltranova {
namespace kelo {
namespace driver {

// Results of a whole transaction. Any other value is the state of a proxy
// that exists but is not running.
enum : std::uint32_t {
    RESULT_SUCCESS = 0,
    RESULT_NO_PROXY = 2,
};

// One request and its answer. It has exactly one owner at a time and is
// handed on as std::unique_ptr<Transaction>.
struct Transaction {
    explicit Transaction(std::unique_ptr<utility::Target> requester = nullptr) : sender(std::move(requester)) {}

    std::unique_ptr<utility::Target> sender;  // where the answer goes
    std::int32_t proxy = -1;                  // -1 addresses the driver itself
    std::uint32_t result = RESULT_SUCCESS;
    std::vector<std::unique_ptr<Statement>> statements;
    // Owed for a request the service received; settled when its answer is
    // sent.
    AnswerDue due;
};

}  // namespace driver
}  // namespace kelo
}  // namespace veltranova
