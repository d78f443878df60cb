#include "ups/protocol/v0.h"

#include "rs232/comm.h"
#include "system/stopflag.h"
#include "system/thread.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v0 {

namespace {

constexpr unsigned OUTPUTS = rs232::PIN_TXD | rs232::PIN_DTR | rs232::PIN_RTS;

// The signal's timing; a wait of seconds ends at a stop (false), and the
// signal is then given up with its lines lowered.
bool Wait(unsigned seconds, unsigned milliseconds)
{
    if (seconds == 0) {
        system::Thread::Sleep(0, milliseconds, 0);
        return true;
    }
    return system::PauseUnlessStopped(seconds * 1000 + milliseconds);
}

// Reads "0" or "1" at text[at] into field; false (field untouched) for
// anything else.
bool ReadFlag(const std::string& text, std::size_t at, bool& field)
{
    if (at >= text.size() || (text[at] != '0' && text[at] != '1')) {
        return false;
    }
    field = text[at] == '1';
    return true;
}

char Digit(bool value)
{
    return value ? '1' : '0';
}

}  // namespace

bool StatusResponser::operator()(const std::string& reply)
{
    // "c\nd\nl": each value, then one separator skipped. A value that
    // cannot be read leaves it and those after it as they were.
    if (ReadFlag(reply, 0, ctsOff) && ReadFlag(reply, 2, dcdOff)) {
        ReadFlag(reply, 4, linesAnswered);
    }
    return true;
}

Request::~Request()
{
    if (comm != nullptr) {
        comm->SetPinState(OUTPUTS, false);
    }
}

void Request::Setup(rs232::Comm* link)
{
    comm = link;
    if (comm != nullptr) {
        comm->SetPinState(OUTPUTS, false);
    }
}

bool Request::Pulse(unsigned mask, unsigned& lines)
{
    if (!comm->SetPinState(mask, true)) {
        comm->SetPinState(mask, false);  // best effort: no line stays raised by a failure
        return false;
    }
    Wait(0, 10);
    const bool read = comm->GetPinState(lines);
    const bool lowered = comm->SetPinState(mask, false);
    if (!lowered) {
        comm->SetPinState(mask, false);  // once more, best effort; the operation fails all the same
    }
    return read && lowered;
}

bool Request::VarifyDryContact(std::string& answer)
{
    unsigned lines = 0;
    if (!Pulse(rs232::PIN_DTR, lines)) {
        return false;
    }
    if ((lines & rs232::PIN_DSR) == 0) {
        answer = "true";
        return true;
    }
    Wait(0, 10);
    if (!Pulse(rs232::PIN_DTR, lines)) {
        return false;
    }
    answer = (lines & rs232::PIN_DSR) != 0 ? "false" : "true";
    return true;
}

bool Request::QueryStatus(std::string& answer)
{
    const auto either = [](unsigned lines) { return (lines & (rs232::PIN_CTS | rs232::PIN_DCD)) != 0; };
    bool ctsOff = false;
    bool dcdOff = false;
    bool answered = false;
    unsigned lines = 0;
    if (!Pulse(rs232::PIN_RTS, lines)) {
        return false;
    }
    if ((lines & rs232::PIN_CTS) != 0 && (lines & rs232::PIN_DCD) != 0) {
        answered = true;
    } else {
        Wait(0, 10);
        if (!Pulse(rs232::PIN_RTS, lines)) {
            return false;
        }
        ctsOff = (lines & rs232::PIN_CTS) == 0;
        dcdOff = (lines & rs232::PIN_DCD) == 0;
        answered = true;
        if (!either(lines)) {
            const unsigned withBreak = rs232::PIN_RTS | rs232::PIN_TXD;
            if (!Pulse(withBreak, lines)) {
                return false;
            }
            if (!either(lines)) {
                Wait(0, 10);
                if (!Pulse(withBreak, lines)) {
                    return false;
                }
                answered = either(lines);
            }
        }
    }
    answer = std::string{Digit(ctsOff), '\n', Digit(dcdOff), '\n', Digit(answered)};
    return true;
}

bool Request::TurnOff(bool skipPrePulse)
{
    const auto fail = [this] {
        comm->SetPinState(rs232::PIN_DTR | rs232::PIN_RTS, false);  // best effort
        return false;
    };
    if (!comm->SetPinState(rs232::PIN_RTS, true)) {
        return fail();
    }
    if (!skipPrePulse) {
        if (!comm->SetPinState(rs232::PIN_DTR, true)) {
            return fail();
        }
        if (!Wait(5, 0) || !comm->SetPinState(rs232::PIN_DTR, false)) {
            return fail();
        }
        if (!Wait(4, 0)) {
            return fail();
        }
    }
    if (!comm->SetPinState(rs232::PIN_DTR, true)) {
        return fail();
    }
    if (!Wait(15, 0) || !comm->SetPinState(rs232::PIN_RTS, false)) {
        return fail();
    }
    return true;  // DTR stays raised until the next Setup or the end of the request
}

bool Request::Process(const ups::protocol::Requester& requester, ups::protocol::Responser& responser)
{
    if (comm == nullptr) {
        return false;
    }
    const std::string& operation = requester();
    std::string answer;
    if (operation == VARIFY_DRY_CONTACT) {
        if (!VarifyDryContact(answer)) {
            return false;
        }
    } else if (operation == QUERY_STATUS) {
        if (!QueryStatus(answer)) {
            return false;
        }
    } else if (operation == TURN_OFF) {
        const auto* own = dynamic_cast<const Requester*>(&requester);
        if (!TurnOff(own != nullptr && own->skipPrePulse)) {
            return false;
        }
        answer = "true";
    } else {
        return true;
    }
    responser(answer);
    return true;
}

}  // namespace v0
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
