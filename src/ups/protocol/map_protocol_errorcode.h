#pragma once
// Names and English messages of the MA codes, for callers that show a code.
#include <map>
#include <memory>
#include <string>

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
    std::map<int, std::string> m_messages;
    std::map<int, std::string> m_names;
};

}  // namespace ma
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
