#pragma once
// Names and English messages of the MA codes, for callers that show a code.
#include <memory>
#include <string>

#include "ups/protocol/codetable.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace ma {

class ErrorCodeString {
public:
    // A new, filled table on every call, owned by the caller.
    static std::unique_ptr<ErrorCodeString> Instance();

    ErrorCodeString();

    // "Unknown Error Code" for a code without a row.
    const std::string& GetMessage(int code) const;
    const std::string& GetName(int code) const;
    // The code whose name equals name exactly, in code order; -1 for none.
    int GetCode(const std::string& name) const;

private:
    CodeTable m_table;
};

}  // namespace ma
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
