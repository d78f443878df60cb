#pragma once
// The name and English message of each code of a family's code table, for
// callers that show a code; a family's ErrorCodeString is one, filled from
// its rows once when made and never changed afterwards.
#include <cstddef>
#include <map>
#include <string>

namespace veltranova {
namespace ups {
namespace protocol {

struct CodeRow {
    int code;
    const char* name;
    const char* message;
};

class CodeTable {
public:
    template <std::size_t N>
    explicit CodeTable(const CodeRow (&rows)[N])
    {
        for (const CodeRow& row : rows) {
            m_messages.emplace(row.code, row.message);
            m_names.emplace(row.code, row.name);
        }
    }

    // "Unknown Error Code" for a code without a row (that text lives as
    // long as the process).
    const std::string& GetMessage(int code) const;
    const std::string& GetName(int code) const;
    // The code whose name equals name exactly (case counts), looked for in
    // code order; -1 for none.
    int GetCode(const std::string& name) const;

private:
    std::map<int, std::string> m_messages;
    std::map<int, std::string> m_names;
};

}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
