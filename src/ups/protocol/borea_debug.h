#pragma once
// A stand-in for a borea UPS: answers the commands with fixed sample replies
// instead of talking to a link, so that the parsers and the proxy can be
// exercised without hardware. Nothing in the library builds it.
#include "ups/protocol/borea.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace borea {
namespace debug {

class Request : public borea::Request {
public:
    Request() = default;
    ~Request() override = default;

    using borea::Request::Process;
    // Answers from the sample table; nothing is written or read. Settings
    // and controls are acknowledged with true without calling the
    // responder; a command the table does not know gives false.
    bool Process(const borea::Requester& requester, borea::Responser& responser) override;
};

}  // namespace debug
}  // namespace borea
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
