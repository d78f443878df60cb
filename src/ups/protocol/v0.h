#pragma once
// The v0 signalling of a UPS that speaks no data protocol and only opens
// and closes contacts: the driver drives the output modem-control lines of
// a serial port and reads its input lines. Three operations, each named by
// a fixed text: "varify dry contact" (is such a UPS attached), "query
// status" (the contact states) and "turn off" (the shutdown signal).
// Nothing is ever written to or read from the line as bytes.
#include <string>

#include "ups/protocol/protocol.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v0 {

// The operation texts.
constexpr const char* VARIFY_DRY_CONTACT = "varify dry contact";
constexpr const char* QUERY_STATUS = "query status";
constexpr const char* TURN_OFF = "turn off";

// An operation's text, and for "turn off" whether to leave out the first
// DTR pulse.
class Requester : public ups::protocol::Requester {
public:
    explicit Requester(std::string operation, bool skipPrePulse = false)
        : m_text(std::move(operation)), skipPrePulse(skipPrePulse)
    {
    }
    const std::string& operator()() const override { return m_text; }

private:
    std::string m_text;

public:
    const bool skipPrePulse;
};

class Responser : public ups::protocol::Responser {
public:
    int Delimiter() const override { return -1; }
    int ExactLength() const override { return -1; }
};

// The three lines of "query status".
class StatusResponser : public Responser {
public:
    bool operator()(const std::string& reply) override;

    bool ctsOff = false;
    bool dcdOff = false;
    bool linesAnswered = false;
};

class Request : public ups::protocol::Request {
public:
    explicit Request(rs232::Comm* link = nullptr) { Setup(link); }
    // Lowers the three output lines when a link is set.
    ~Request() override;

    // Carries out the operation the requester names and hands its answer to
    // the responder ("true"/"false", or the three status lines). False
    // without a link or when a line could not be set or read: the lines the
    // operation raised are then lowered again, as far as the port lets it.
    // Any other text: true, nothing touched.
    bool Process(const ups::protocol::Requester& requester, ups::protocol::Responser& responser) override;
    // Keeps the link and lowers break, DTR and RTS on it.
    void Setup(rs232::Comm* link) override;

private:
    bool VarifyDryContact(std::string& answer);
    bool QueryStatus(std::string& answer);
    bool TurnOff(bool skipPrePulse);
    // One pulse of the mask: raise, wait 10 ms, read the lines, lower.
    bool Pulse(unsigned mask, unsigned& lines);
};

}  // namespace v0
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
