#pragma once
// Names and English messages of the MA codes, for callers that show a code.
#include <memory>
#include <string>

#include "ups/protocol/codetable.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace ma {

class ErrorCodeString : public CodeTable {
public:
    // A new, filled table on every call, owned by the caller.
    static std::unique_ptr<ErrorCodeString> Instance();

    ErrorCodeString();
};

}  // namespace ma
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
