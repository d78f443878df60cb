#pragma once
// The MA item protocol: the host selects an item by its number in
// parentheses ("(031)"), the UPS answers with the item's value in braces
// ("{Model}") or a result code in square brackets ("[16]"); a value the host
// sends in angle brackets ("<0>") goes to the item selected last. Item 104
// switches the UPS's push mode, in which it sends records ("(001){1200}") on
// its own and refuses every other item with code 25.
//
// This header gives the MA codes, the bases of requesters and responders and
// the exchange object that remembers the last selected item. Requesters and
// responders are small objects made for one exchange; a responder keeps its
// result and its code (0 to 9 success, 10 and above failure).
#include <string>

#include "ups/protocol/codetable.h"
#include "ups/protocol/protocol.h"

namespace veltranova {
namespace rs232 {
class Comm;
}
namespace ups {
namespace protocol {
namespace ma {

// The host's codes 100-214 (REQ_ERR_*, RESP_ERR_*) are MA codes as well.
using namespace hostcodes;

// The MA codes. Below 100 the UPS's own (in a code reply), 100 and above
// the host's (100-214 above).
enum : int {
    MAP_ERR_SUCCESS_COMPLETE = 0,
    MAP_ERR_SUCCESS1 = 1,
    MAP_ERR_SUCCESS2 = 2,
    MAP_ERR_SUCCESS3 = 3,
    MAP_ERR_CMD_NOT_SUPPORT = 10,
    MAP_ERR_OUT_OF_RANGE = 11,
    MAP_ERR_INVALID_FORMATE = 12,
    MAP_ERR_ITEM_WRITE_DENY = 13,
    MAP_ERR_FLAG_WRITE_DENY = 14,
    MAP_ERR_OPERATION_DENY = 15,
    MAP_ERR_HAVE_NOT_AUTHORITY = 16,
    MAP_ERR_INVALID_PARAMETER = 17,
    MAP_ERR_INVALID_SECOND_PARAMETER = 19,
    MAP_ERR_INVALID_THIRD_PARAMETER = 20,
    MAP_ERR_VALUE_WRITE_DENY = 21,
    MAP_ERR_OPERATION_NOT_SUPPORT = 22,
    MAP_ERR_NOT_ASSIGNED_CODE = 23,
    MAP_ERR_HAVE_NOT_SUPER_AUTHORITY = 24,
    MAP_ERR_UPS_IN_ACTIVE_MOCE = 25,

    // Codes without a table row: a flag word that is not 8 characters of
    // '0', '1' and 'X'; a negative number in a code reply; an exchange that
    // failed without any other code (the link's write or read failed, or a
    // responder refused without a code of its own).
    ERR_FLAG_WORD = 215,
    ERR_NEGATIVE_CODE = 216,
    ERR_NO_CODE = 217,
};

// The highest code that still means success.
constexpr int LAST_SUCCESS_CODE = 9;

// The source of one text to send.
class Requester : public ups::protocol::Requester {
public:
    const std::string& operator()() const override = 0;
    ~Requester() override = default;
    virtual bool operator!() const { return !valid || errorCode != 0; }
    virtual int ErrorCode() const { return errorCode; }
    virtual void ErrorCode(int code) { errorCode = code; }

    // True when the text is a value for the item, which must be selected first.
    bool NeedsSelection() const { return needsSelection; }
    // The item the text belongs to; 0 for none.
    unsigned int Item() const { return item; }

protected:
    bool valid = true;
    int errorCode = 0;
    bool needsSelection = false;
    unsigned int item = 0;
    std::string text;
};

// The judge of one reply. A reply is read up to "}" or "]", whichever comes
// first; the text handed over holds everything the read collected.
class Responser : public ups::protocol::Responser {
public:
    bool operator()(const std::string& reply) override = 0;
    int Delimiter() const override { return -1; }
    const std::string& Delimiters() const override;
    int ExactLength() const override { return -1; }
    ~Responser() override = default;
    virtual bool operator!() const { return !valid || errorCode != 0; }
    virtual int ErrorCode() const { return errorCode; }
    virtual void ErrorCode(int code) { errorCode = code; }

protected:
    // Marks the reply refused with code; false for the caller to return.
    bool Refuse(int code);
    // Marks the reply accepted with code; true for the caller to return.
    bool Accept(int code = 0);

    bool valid = true;
    int errorCode = 0;
};

class SetupInitiativeModeRequester;
class SetupInitiativeModeResponser;

// Every MA exchange over one link (not owned). It remembers the item the UPS
// has selected, as far as the exchanges through it tell, and selects an item
// before a value only when another one is selected.
class Request {
public:
    explicit Request(rs232::Comm* link = nullptr) : m_request(link) {}
    virtual ~Request() = default;
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    // The ordinary exchange: the selection of the requester's item when it
    // needs one, then the requester's text and its reply. On false the codes
    // of requester and responder tell why: ERR_NO_CODE when nothing else did
    // or when a query or the selection got a code of the success range
    // instead of the item's text; a failed selection passes its own failure
    // code on.
    virtual bool Process(Requester& requester, Responser& responser);
    // The push switch of item 104, selected first with the mode query when
    // another item is selected. Afterwards the responder's kept text holds
    // the pushed records that came with both replies.
    virtual bool Process(SetupInitiativeModeRequester& requester, SetupInitiativeModeResponser& responser);
    // Binds another link; the selected item stays as it was.
    virtual void Setup(rs232::Comm* link) { m_request.Setup(link); }

    // The item selected last; 0 for none.
    unsigned int SelectedItem() const { return m_selectedItem; }

private:
    ups::protocol::Request m_request;
    unsigned int m_selectedItem = 0;
};

// ---- helpers shared by the responders, the push decoder and the simulator ----

// Judges a bare value as a decimal integer that fits an int: optional
// leading white space and sign, then digits, and nothing after them.
// 0 with the number, RESP_ERR_NOT_NUMBER when it does not start with a
// number (or the number does not fit), RESP_ERR_NOT_EXACT_NUMBER when
// anything follows it.
int ParseInteger(const std::string& text, int& number);

// True when text is a flag word: exactly 8 characters, each '0', '1' or 'X'.
bool IsFlagWord(const std::string& text);

// The text between the last "{" and the last "}" when the last "{" comes
// first, blanks trimmed off both ends; false when there is no such pair.
bool LastValue(const std::string& reply, std::string& value);

}  // namespace ma
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
