#include "ups/protocol/map_protocol.h"

#include <cstdint>

#include "system/lifelong.h"
#include "ups/protocol/map_protocol_items.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace ma {
namespace {

// True for a code a failed exchange cannot hand on: none, or one of the
// success range, which a query or a selection gets from a code reply
// instead of the item's text ("[2]") and which would read as success.
bool NoFailureCode(int code)
{
    return code >= 0 && code <= LAST_SUCCESS_CODE;
}

// The code a failed selection hands on: the responder's, else the
// requester's, else ERR_NO_CODE; a code of the success range is
// ERR_NO_CODE too.
int FailureCode(const Requester& requester, const Responser& responser)
{
    if (responser.ErrorCode() != 0) {
        return NoFailureCode(responser.ErrorCode()) ? ERR_NO_CODE : responser.ErrorCode();
    }
    if (requester.ErrorCode() != 0) {
        return requester.ErrorCode();
    }
    return ERR_NO_CODE;
}

// Gives requester and responder the code of a failure when neither has one
// that reads as a failure. Only a query's responder fails with a code of
// the success range; a setting's accepts those.
void MarkFailure(Requester& requester, Responser& responser)
{
    if (requester.ErrorCode() == 0 && NoFailureCode(responser.ErrorCode())) {
        requester.ErrorCode(ERR_NO_CODE);
        responser.ErrorCode(ERR_NO_CODE);
    }
}

// Pushed records end with "}"; what follows the last one is the start of a
// record whose rest the next write discarded, so it is never joined to the
// text of another read.
std::string CompleteRecords(const std::string& text)
{
    const std::size_t last = text.rfind('}');
    return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

}  // namespace

const std::string& Responser::Delimiters() const
{
    static const system::Lifelong<std::string> ends{"}]"};
    return *ends;
}

bool Responser::Refuse(int code)
{
    valid = false;
    errorCode = code;
    return false;
}

bool Responser::Accept(int code)
{
    valid = true;
    errorCode = code;
    return true;
}

bool Request::Process(Requester& requester, Responser& responser)
{
    if (requester.NeedsSelection() && requester.Item() != m_selectedItem) {
        QueryRequester select(requester.Item());
        StringResponser selected;
        if (!m_request.Process(select, selected)) {
            // The value is not sent; whatever the selection learned is the
            // caller's answer (a refusing UPS, a silent one, a broken link).
            const int code = FailureCode(select, selected);
            requester.ErrorCode(code);
            responser.ErrorCode(code);
            return false;
        }
        m_selectedItem = requester.Item();
    }
    if (!m_request.Process(requester, responser)) {
        MarkFailure(requester, responser);
        return false;
    }
    if (requester.Item() != 0) {
        m_selectedItem = requester.Item();
    }
    return true;
}

bool Request::Process(SetupInitiativeModeRequester& requester, SetupInitiativeModeResponser& responser)
{
    std::string prefix;
    if (m_selectedItem != requester.Item()) {
        QueryInitiativeModeRequester select;
        QueryInitiativeModeResponser selected;
        if (!m_request.Process(select, selected)) {
            const int code = FailureCode(select, selected);
            requester.ErrorCode(code);
            responser.ErrorCode(code);
            responser.kept = selected.kept;
            return false;
        }
        m_selectedItem = requester.Item();
        // The switch's own write discards what was still arriving.
        prefix = CompleteRecords(selected.kept);
    }
    const bool done = m_request.Process(requester, responser);
    if (!prefix.empty()) {
        responser.kept = prefix + responser.kept;
    }
    if (!done) {
        MarkFailure(requester, responser);
        return false;
    }
    if (requester.Item() != 0) {
        m_selectedItem = requester.Item();
    }
    return true;
}

int ParseInteger(const std::string& text, int& number)
{
    int value = 0;
    std::size_t end = 0;
    if (!helper::ReadLeadingInt(text, value, end)) {
        return RESP_ERR_NOT_NUMBER;
    }
    if (end != text.size()) {
        return RESP_ERR_NOT_EXACT_NUMBER;
    }
    number = value;
    return 0;
}

bool IsFlagWord(const std::string& text)
{
    if (text.size() != 8) {
        return false;
    }
    for (const char c : text) {
        if (c != '0' && c != '1' && c != 'X') {
            return false;
        }
    }
    return true;
}

bool LastValue(const std::string& reply, std::string& value)
{
    const std::size_t close = reply.rfind('}');
    const std::size_t open = reply.rfind('{');
    if (close == std::string::npos || open == std::string::npos || open > close) {
        return false;
    }
    std::size_t begin = open + 1;
    std::size_t end = close;
    while (begin < end && reply[begin] == ' ') {
        ++begin;
    }
    while (end > begin && reply[end - 1] == ' ') {
        --end;
    }
    value = reply.substr(begin, end - begin);
    return true;
}

}  // namespace ma
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
