#pragma once
// The name and English message of each code of a family's code table, for
// callers that show a code; a family's ErrorCodeString is one, filled from
// its rows once when made and never changed afterwards.
//
// The host's codes stand here once for every family whose code list
// carries them (v2e and its dialect, MA): a family's namespace takes them
// in with `using namespace hostcodes;`, its table with HostCodes::LISTED.
#include <cstddef>
#include <map>
#include <string>

namespace veltranova {
namespace ups {
namespace protocol {
namespace hostcodes {

// 100-199 are set by a command builder that could not build its text,
// 200-299 by a reply decoder that refused a reply.
enum : int {
    REQ_ERR_PARAM_OUT_OF_RANGE = 100,
    REQ_ERR_DATA_OUT_OF_RANGE = 101,
    REQ_ERR_INDEX_OUT_OF_RANGE = 102,

    RESP_ERR_EMPTY = 200,
    RESP_ERR_FORMAT_ESSENTIAL = 201,
    RESP_ERR_NOT_NUMBER = 202,
    RESP_ERR_NOT_EXACT_NUMBER = 203,
    RESP_ERR_NOT_NEGATIVE_INTEGER = 204,
    RESP_ERR_NOT_POSITIVE_INTEGER = 205,
    RESP_ERR_NOT_DECIMAL = 206,
    RESP_ERR_NOT_EXACT_DECIMAL = 207,
    RESP_ERR_NOT_POSITIVE_DECIMAL = 208,
    RESP_ERR_NO_FLAG_BYTE = 209,
    RESP_ERR_FLAG_BYTE_IRREGULAR = 210,
    RESP_ERR_NO_AVAILABLE_ITEM = 211,
    RESP_ERR_TOO_LESS_ITEMS = 212,
    RESP_ERR_DATA_OUT_OF_RANGE = 213,
    RESP_ERR_INDEX_OUT_OF_RANGE = 214,
};

}  // namespace hostcodes

struct CodeRow {
    int code;
    const char* name;
    const char* message;
};

// Whether a table carries the host's codes after the family's own rows.
enum class HostCodes { LEFT_OUT, LISTED };

class CodeTable {
public:
    template <std::size_t N>
    explicit CodeTable(const CodeRow (&rows)[N], HostCodes host = HostCodes::LEFT_OUT)
    {
        Add(rows, N);
        if (host == HostCodes::LISTED) {
            AddHostCodes();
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
    void Add(const CodeRow* rows, std::size_t count);
    void AddHostCodes();

    std::map<int, std::string> m_messages;
    std::map<int, std::string> m_names;
};

}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
