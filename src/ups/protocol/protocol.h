#pragma once
#include <cstddef>
#include <string>
#include <utility>

namespace veltranova {
namespace rs232 {
class Comm;
}
namespace ups {
namespace protocol {

// Supplies the bytes of one command. A command class fixes its whole text
// when it is made and never changes it afterwards.
class Requester {
public:
    virtual const std::string& operator()() const = 0;
    virtual ~Requester() = default;
};

// Describes how the reply to one command ends and decodes it. A decoder is
// made for one reply, keeps what it decoded as members and never throws on
// reply content.
class Responser {
public:
    // Decodes the reply; true when it is accepted.
    virtual bool operator()(const std::string& reply) = 0;
    // The byte that ends the reply, -1 for none.
    virtual int Delimiter() const = 0;
    // A set of bytes any of which ends the reply; empty for none. When not
    // empty it is used instead of Delimiter.
    virtual const std::string& Delimiters() const;
    // The exact reply length in bytes, -1 for none.
    virtual int ExactLength() const = 0;
    virtual ~Responser() = default;
};

// True when an exchange that just failed on this link is not to be tried
// again, nor the operation around it to go on: the exchange's read failed
// at its deadline (the line sends something that is not a reply of this
// family, and every further try would wait as long), the calling thread's
// operation has ended so, or its work is being stopped. A silent or refused
// reply alone is no reason: its retries stay as they are.
bool NoFurtherTry(const rs232::Comm* link);

// One command and its reply over a serial link, without retries: the
// family request classes repeat it where their protocol says so.
class Request {
public:
    // The largest reply one exchange reads.
    static constexpr int REPLY_BUFFER_SIZE = 4096;

    explicit Request(rs232::Comm* link = nullptr) : comm(link) {}
    virtual ~Request() = default;

    // Writes the requester's bytes and, when all were written, reads the
    // reply (to the responser's end byte or bytes, its exact length, a full
    // buffer or the link's read expiry) and hands exactly the bytes read to
    // the responser. False on a short write, a failed read, a refused reply
    // or when no link is set.
    virtual bool Process(const Requester& requester, Responser& responser);
    // Sets the link the exchange talks through (not owned).
    virtual void Setup(rs232::Comm* link) { comm = link; }

protected:
    // Writes the whole command; false when no link is set or the write was
    // short. Nothing is written once the calling thread's work is being
    // stopped or its operation has ended at a read deadline
    // (system::StopRequested): an exchange under way always ends whole, a
    // new one is not begun.
    bool WriteCommand(const std::string& command);

    rs232::Comm* comm;
};

// A request whose whole text is fixed when it is made.
class SimpleRequester : public Requester {
public:
    explicit SimpleRequester(std::string text) : m_text(std::move(text)) {}
    const std::string& operator()() const override { return m_text; }

private:
    std::string m_text;
};

// Takes any reply as it came: no end byte, no fixed length; the reply is
// kept for the caller.
class SimpleResponser : public Responser {
public:
    bool operator()(const std::string& reply) override
    {
        m_reply = reply;
        return true;
    }
    int Delimiter() const override { return -1; }
    int ExactLength() const override { return -1; }
    const std::string& Reply() const { return m_reply; }

protected:
    std::string m_reply;
};

namespace helper {

// Turns the number at the start of text (leading blanks skipped, anything
// after the number ignored) into value times scale: (value, ok).
//
// A text that holds a full stop anywhere is read as a decimal number with an
// optional fraction and exponent (hex has no effect on it); the scaled value
// is computed exactly and truncated toward zero, so "230.1" with scale 1000
// gives 230100. Otherwise an integer is read, hexadecimal when hex is true
// (an optional "0x" prefix allowed). ok is false, and the value 0, when the
// text does not start with a number or the scaled value does not fit an int.
std::pair<int, bool> TurnToNumber(const std::string& text, bool hex, int scale);

// Reads an int at the start of text as a standard stream does: leading
// white space, an optional sign, decimal digits; end is where the number
// stops and what follows is left to the caller. False when no digit follows
// or the number does not fit an int (value and end unchanged then).
bool ReadLeadingInt(const std::string& text, int& value, std::size_t& end);
bool ReadLeadingInt(const std::string& text, int& value);

}  // namespace helper

}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
