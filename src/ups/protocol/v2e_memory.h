#pragma once
// v2e commands that address the UPS's memory by number: "R" reads one
// byte (its reply is decoded by QueryMemoryResponser), "RP" reads a block
// of bytes and "Q" writes one byte. What the addresses and bytes mean is
// the UPS's own affair; nothing here interprets them.
#include <string>
#include <vector>

#include "ups/protocol/v2e.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2e {

// "R" + address (at least 3 digits) + CR; a negative address is refused
// with REQ_ERR_INDEX_OUT_OF_RANGE.
class QueryMemoryRequester : public SimpleRequester {
public:
    explicit QueryMemoryRequester(int address);
    ~QueryMemoryRequester() override = default;
};

// "RP" + address + CR.
class QueryHugeMemoryRequester : public SimpleRequester {
public:
    explicit QueryHugeMemoryRequester(int address);
    ~QueryHugeMemoryRequester() override = default;
};

// "Q" + address (at least 3 digits) + "," + value + CR; a negative address
// or a value outside 0 to 255 is refused with REQ_ERR_PARAM_OUT_OF_RANGE.
class SetupMemoryRequester : public SimpleRequester {
public:
    SetupMemoryRequester(int address, int value);
    ~SetupMemoryRequester() override = default;
};

// The reply to "RP": the payload in pieces of three characters, each a
// byte 0 to 255. A whole number 0 or below is the UPS's error answer
// (minus the number; ERR_NO_CODE for 0). A refused reply leaves bytes as
// they were.
class QueryHugeMemoryResponser : public Responser {
public:
    ~QueryHugeMemoryResponser() override = default;
    bool operator()(const std::string& reply) override;

    std::vector<int> bytes;
};

}  // namespace v2e
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
