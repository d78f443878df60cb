#pragma once
// A stand-in for the v2e exchange when no UPS is attached: the command is
// looked up in a fixed table and the stored reply is handed to the decoder
// as if the UPS had sent it. The simulated UPS is rated at 1000 VA, has
// three outlets and runs on battery.
#include "ups/protocol/v2e.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2e {
namespace debug {

class Request : public v2e::Request {
public:
    Request() = default;
    ~Request() override = default;

    // The decoder's result on the canned reply of the command. True without
    // a reply for CR alone and for any other setup, test or control command
    // (first character C, T, S, Z or W); false for any other unknown
    // command. The requester's validity is not consulted and no link is
    // used.
    bool Process(const Requester& requester, Responser& responser) override;
};

}  // namespace debug
}  // namespace v2e
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
