#pragma once
#include <memory>

#include "kelo/driver/transaction.h"

namespace veltranova {
namespace kelo {
namespace driver {

// Through it a proxy hands a finished transaction back to the service.
class ConverseBacker {
public:
    virtual ~ConverseBacker() = default;
    virtual void FeedbackConverse(std::unique_ptr<Transaction> transaction) = 0;
};

}  // namespace driver
}  // namespace kelo
}  // namespace veltranova
