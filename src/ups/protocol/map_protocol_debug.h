#pragma once
// A stand-in for the MA exchange when no UPS is attached: the status
// queries of a UPS in its normal state get fixed value replies, so that the
// responders and the code above them can run without a link. It selects
// nothing and remembers nothing.
#include "ups/protocol/map_protocol.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace ma {
namespace debug {

class Request {
public:
    Request() = default;
    virtual ~Request() = default;

    // The responder's result on the canned reply of the requester's text;
    // false without calling the responder for a text without one.
    virtual bool Process(const Requester& requester, Responser& responser);
};

}  // namespace debug
}  // namespace ma
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
