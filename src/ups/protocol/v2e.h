#pragma once
// The v2e ASCII command set: the host writes one command ending in CR, the
// UPS answers "#" + payload + CR. This header gives the exchange, the bases
// of command builders and reply decoders, the reply framing and the
// decoders of numbers, number lists and setup results.
//
// Builders fix their text when made; a builder that could not be built
// keeps a request code and is never sent. Decoders are made for one reply,
// decode it in operator(), keep what they decoded as members and never
// throw on reply content: a refusal is one non-zero code.
#include <string>
#include <utility>
#include <vector>

#include "ups/protocol/protocol.h"
#include "ups/protocol/v2e_errorcode.h"

namespace veltranova {
namespace rs232 {
class Comm;
}
namespace ups {
namespace protocol {
namespace v2e {

// The source of one command text.
class Requester : public ups::protocol::Requester {
public:
    ~Requester() override = default;
    // True when the command could not be built (it is then never sent).
    virtual bool operator!() const { return !valid || errorCode != 0; }
    // A request code (100-199) when the command could not be built.
    virtual int ErrorCode() const { return errorCode; }

protected:
    bool valid = true;
    int errorCode = 0;
};

// A command text and the request code that keeps it from being sent (0:
// it may be sent).
struct Command {
    std::string text;
    int code = 0;
};

// A requester whose whole command, final CR included, is text.
class SimpleRequester : public Requester {
public:
    SimpleRequester() = default;
    explicit SimpleRequester(std::string command) : text(std::move(command)) {}
    const std::string& operator()() const override { return text; }

protected:
    // A command composed by one of the shared forms, refused when its code
    // is not 0.
    explicit SimpleRequester(Command command) : text(std::move(command.text))
    {
        if (command.code != 0) {
            valid = false;
            errorCode = command.code;
        }
    }

    std::string text;
};

// The decoder of one reply; every v2e reply ends with CR.
class Responser : public ups::protocol::Responser {
public:
    int Delimiter() const override { return 13; }
    int ExactLength() const override { return -1; }
    ~Responser() override = default;
    // True when the reply was refused or carries an error code of the UPS.
    virtual bool operator!() const { return !valid || errorCode != 0; }
    virtual int ErrorCode() const { return errorCode; }

protected:
    // Marks the reply refused with code; answers false for the caller to
    // return.
    bool Refuse(int code);
    // Marks the reply accepted with code 0.
    bool Accept();

    bool valid = true;
    int errorCode = 0;
};

// One v2e exchange over a serial link (not owned).
class Request {
public:
    explicit Request(rs232::Comm* link = nullptr) : m_request(link) {}
    virtual ~Request() = default;

    // Writes the command, reads the reply to CR and decodes it. True when
    // the command was built, the reply accepted and it carries no error
    // code of the UPS; nothing is written for a requester that failed to
    // build. On false, the code is, in this order: the requester's when
    // !requester, the responser's when !responser, else none (the exchange
    // itself failed; callers use ERR_NO_CODE).
    virtual bool Process(const Requester& requester, Responser& responser);
    virtual void Setup(rs232::Comm* link) { m_request.Setup(link); }

private:
    ups::protocol::Request m_request;
};

// ---- framing and text ----

// Checks the frame "#" + payload + CR (200 for an empty reply, 201 for any
// other broken frame) and keeps the payload without leading and trailing
// blanks in text.
class StringResponser : public Responser {
public:
    bool operator()(const std::string& reply) override;
    // Trims blanks (0x20 only) off payload into text; a payload of blanks
    // only is kept as it is.
    bool Parse(const std::string& payload);

    std::string text;
};

// Text that must not be an error of the UPS: a payload that is a whole
// number 0 or below is refused with the UPS's code (minus the number;
// ERR_NO_CODE for 0, which would read as success).
class NoErrorStringResponser : public Responser {
public:
    bool operator()(const std::string& reply) override;

    std::string text;
};

// ---- numbers ----

// A whole decimal number that fits an int: 202 when none can be read, 203
// when anything follows it.
class IntegerResponser : public Responser {
public:
    bool operator()(const std::string& reply) override;
    // The value rule alone, on a payload without its frame.
    virtual bool Parse(const std::string& payload);
    virtual operator int() const { return value; }

    int value = 0;
};

// A whole number 0 or above; a negative -n is the UPS's error code n.
class PositiveIntegerResponser : public IntegerResponser {
public:
    bool Parse(const std::string& payload) override;
};

// A whole number 0 or below; a positive n is refused with code n.
class NegativeIntegerResponser : public IntegerResponser {
public:
    bool Parse(const std::string& payload) override;
};

// A number with or without a full stop, kept in thousandths (truncated
// toward zero). With a full stop: 206 unreadable, 207 inexact, 208 below 0.
// Without: 202, 203, and a negative -n is the UPS's error code n. A value
// whose thousandths do not fit an int is refused with 208 with a full stop,
// 213 without.
class ThousandResponser : public Responser {
public:
    bool operator()(const std::string& reply) override;
    virtual bool Parse(const std::string& payload);
    virtual operator int() const { return value; }

    int value = 0;
};

// Minutes, decoded as thousandths; operator int gives whole tenths of a
// minute in seconds ("1.5" gives 90, "1.234" gives 72).
class MinuteResponser : public ThousandResponser {
public:
    operator int() const override;
};

// Numbers separated by ",", each decoded as by ThousandResponser (pieces
// are not trimmed). The first refused piece refuses the list with its code;
// the values before it stay in items. Empty payload or piece: 202.
class ThousandListResponser : public Responser {
public:
    bool operator()(const std::string& reply) override;
    virtual bool Parse(const std::string& payload);
    // The first item.
    virtual operator int() const { return value; }

    std::vector<int> items;
    int value = 0;
};

// ---- setup and control results ----

// The reply of a setup or control command: 0 or a negative -n, kept as the
// UPS's code n in errorCode (the reply is accepted, yet !*this when n is
// not 0). A positive number is refused with 204.
class NegativeErrorCodeResponser : public Responser {
public:
    bool operator()(const std::string& reply) override;
};

// As above with the sign reversed: 0 or a positive n gives the code n; a
// negative number is refused with 205.
class PositiveErrorCodeResponser : public Responser {
public:
    bool operator()(const std::string& reply) override;
};

// Any whole number, kept as its absolute value in errorCode.
class ErrorCodeResponser : public Responser {
public:
    bool operator()(const std::string& reply) override;
};

// One byte of memory: as PositiveIntegerResponser, above 255 refused with
// 213.
class QueryMemoryResponser : public Responser {
public:
    bool operator()(const std::string& reply) override;

    int value = 0;
};

}  // namespace v2e
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
