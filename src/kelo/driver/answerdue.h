#pragma once
#include <utility>

#include "utility/ipc.h"

namespace veltranova {
namespace kelo {
namespace driver {

// The answer the service owes for one request it received. It travels with
// the request (the received event, then the transaction) and is settled
// once the answer is sent. Should it go unsettled, however the request was
// dropped (a failed allocation, a handler that threw, a post that failed),
// it tells the requester through the channel that no answer will come, so
// that the requester's wait ends. Telling allocates nothing.
class AnswerDue {
public:
    // Owes nothing.
    AnswerDue() = default;
    // Owes an answer on the service side channel (not owned).
    explicit AnswerDue(utility::Ipc* channel) : m_channel(channel) {}
    ~AnswerDue() {
        if (m_channel != nullptr) {
            m_channel->SendLost();
        }
    }
    AnswerDue(AnswerDue&& other) noexcept : m_channel(std::exchange(other.m_channel, nullptr)) {}
    AnswerDue& operator=(AnswerDue&& other) noexcept {
        AnswerDue(std::move(other)).Swap(*this);
        return *this;
    }
    AnswerDue(const AnswerDue&) = delete;
    AnswerDue& operator=(const AnswerDue&) = delete;

    // The answer went out: nothing is owed any more.
    void Settle() { m_channel = nullptr; }

private:
    void Swap(AnswerDue& other) noexcept { std::swap(m_channel, other.m_channel); }

    utility::Ipc* m_channel = nullptr;
};

}  // namespace driver
}  // namespace kelo
}  // namespace veltranova
