#pragma once
#include <cstdint>
#include <string>

#include "kelo/driver/ipcprotocol.h"

namespace veltranova {
namespace kelo {
namespace driver {

// The line-oriented converse text.
//
// Request: the proxy id (signed decimal) on the first line that holds
// anything, the rest of that line ignored; then one statement per line: the
// id and its parameters, unsigned decimal numbers separated by white space.
// A line that does not start with a number makes no statement; the first
// word that is no number ends a line's parameters. Numbers are decimal only
// and end at the first character that cannot continue them ("12abc" is 12).
// A statement id or parameter with a minus sign is refused like a word.
//
// Answer: "proxy;result", then, for result 0 only, one line per statement:
// "id params;status values strings", each item after a blank. Every line
// ends with a single line feed. Strings are written as they are, except that
// a line feed, carriage return or NUL inside one becomes a blank, so that no
// device string can end its line early, forge further lines or cut the text.
//
// Keeps no state.
class SimpleIpcProtocol : public IpcProtocol {
public:
    bool Parse(const std::string& text, Transaction* transaction) override;
    bool Compose(const Transaction* transaction, std::string& answer) override;

    // Reads only the request's proxy id, as Parse does (false where Parse
    // is); allocates nothing.
    static bool ParseProxy(const std::string& text, std::int32_t& proxy);
};

}  // namespace driver
}  // namespace kelo
}  // namespace veltranova
