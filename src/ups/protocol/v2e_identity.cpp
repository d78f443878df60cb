/*
 * Finds out which UPS is attached, in two ways. IdentityResponser splits a comma-separated
 * identity reply into texts and turns the firmware text into a version number. RequestPnp handles
 * the requester text "PNP" itself: it switches the serial line to 1200 baud, signals with DTR and
 * RTS, listens for what the device sends and then restores rate and lines; other requests go to
 * the base class. Setup must have supplied the link before that. PnpResponser decodes the bytes of
 * such an identification into its fields.
 */
#include "ups/protocol/v2e_identity.h"
#include "ups/protocol/v2e_text.h"

#include <chrono>
#include <climits>
#include <cstddef>
#include <vector>

#include "rs232/comm.h"
#include "system/stopflag.h"
#include "system/thread.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2e {
namespace {

bool IsHexDigit(char c)
{
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The pieces of text between separators, each as it stood; at least one.
std::vector<std::string> SplitAt(const std::string& text, char separator)
{
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = text.find(separator, from);
        if (comma == std::string::npos) {
            fields.push_back(text.substr(from));
            return fields;
        }
        fields.push_back(text.substr(from, comma - from));
        // May now equal the text's length, which substr allows: a separator at the end yields a
        // last empty piece, and "a,,b" yields "a", "" and "b".
        from = comma + 1;
    }
}

// The decimal value of digits, or -1 when it does not fit a byte (an
// empty text is 0).
int ByteOf(const std::string& digits)
{
    int value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
        // Checked after each digit, so value never passes 2559 and a long run of digits cannot
        // overflow. The caller must pass digits only.
        if (value > 255) {
            return -1;
        }
    }
    return value;
}

// The pause of the identification sequence between two line changes.
constexpr std::uint32_t PNP_PAUSE_MS = 200;

// The requester text that selects the identification sequence.
const char PNP_TEXT[] = "PNP";

// Nothing to write: the device speaks once its lines are set.
class NothingRequester : public ups::protocol::Requester {
public:
    const std::string& operator()() const override { return text; }

private:
    std::string text;
};

}  // namespace

// ---- identity ----

bool IdentityResponser::operator()(const std::string& reply)
{
    // Only the bits are reset; a field that is missing or empty in this reply keeps its text from
    // an earlier one.
    present = 0;
    StringResponser frame;
    if (!frame(reply)) {
        return Refuse(frame.ErrorCode());
    }
    const std::vector<std::string> items = SplitAt(frame.text, ',');
    if (items.size() == 1) {
        // A lone negative number is the UPS's error answer.
        IntegerResponser number;
        // "-3" alone is refused with code 3. A lone number of 0 or more goes on and is refused
        // below for having too few items.
        if (number.Parse(items.front()) && number.value < 0) {
            // The magnitude of INT_MIN is no int and cannot be a code.
            return Refuse(number.value == INT_MIN ? RESP_ERR_DATA_OUT_OF_RANGE : -number.value);
        }
    }
    if (items.size() < 4) {
        return Refuse(RESP_ERR_TOO_LESS_ITEMS);
    }
    std::string* const fields[] = {&model, &firmware, &serialNumber, &manufacturer, &item5, &item6};
    constexpr std::size_t FIELD_COUNT = sizeof fields / sizeof fields[0];
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].empty()) {
            continue;
        }
        // A shift by 32 or more is undefined, so later items get no bit. Items 7 to 32 are marked
        // but their text is not kept.
        if (i < 32) {
            present |= std::uint32_t{1} << i;
        }
        if (i < FIELD_COUNT) {
            StringResponser trimmed;
            trimmed.Parse(items[i]);
            *fields[i] = trimmed.text;
        }
    }
    // Bit 1 stands for the firmware item; without it the earlier firmwareVersion stays in step
    // with the earlier text.
    if ((present & 0x2u) != 0) {
        DecodeFirmware();
    }
    return Accept();
}

// Tries the compact forms, one digit, a point and three or four digits, before the general dotted
// form, because v2eNotation decides how the digits after the point are read. A text that fits no
// form gives version 0 and sets firmwareNotNumeric.
void IdentityResponser::DecodeFirmware()
{
    const std::string& text = firmware;
    auto digitsFrom = [&text](std::size_t from) {
        for (std::size_t i = from; i < text.size(); ++i) {
            if (!IsDigit(text[i])) {
                return false;
            }
        }
        return true;
    };
    const bool shortForm = text.size() >= 2 && IsDigit(text[0]) && text[1] == '.' && digitsFrom(2);
    if (shortForm && text.size() == 5) {
        // Each digit gets a byte of its own: "1.234" becomes 0x01020304.
        if (!v2eNotation) {
            firmwareVersion = FirmwareVersion(static_cast<std::uint32_t>(text[0] - '0') << 24 |
                                              static_cast<std::uint32_t>(text[2] - '0') << 16 |
                                              static_cast<std::uint32_t>(text[3] - '0') << 8 |
                                              static_cast<std::uint32_t>(text[4] - '0'));
            return;
        }
        firmwareVersion = FirmwareVersion(text[0] - '0', text[2] - '0', text[3] - '0', text[4] - '0');
        return;
    }
    // Without v2eNotation a text such as "1.2345" falls through to the general form, where 2345
    // does not fit a byte and the version is refused.
    if (v2eNotation && shortForm && text.size() == 6) {
        firmwareVersion =
            FirmwareVersion(text[0] - '0', text[2] - '0', text[3] - '0', text[4] - '0', text[5] - '0');
        return;
    }
    // This also ensures that ByteOf below meets nothing but digits once the points are split off.
    for (char c : text) {
        if (!IsDigit(c) && c != '.') {
            firmwareVersion = FirmwareVersion(0u);
            firmwareNotNumeric = true;
            return;
        }
    }
    // Up to four numbers between the points (a missing one is 0); further
    // ones are ignored.
    std::uint32_t packed = 0;
    const std::vector<std::string> parts = SplitAt(text, '.');
    for (std::size_t part = 0; part < 4 && part < parts.size(); ++part) {
        const int value = ByteOf(parts[part]);
        if (value < 0) {
            // A part that does not fit its byte: no version can hold it.
            firmwareVersion = FirmwareVersion(0u);
            firmwareNotNumeric = true;
            return;
        }
        // The first part lands in the top byte: "2.10.3" becomes 0x020A0300, its missing fourth
        // part staying 0.
        packed |= static_cast<std::uint32_t>(value) << (24 - 8 * part);
    }
    firmwareVersion = FirmwareVersion(packed);
}

// ---- plug-and-play identification ----

void RequestPnp::Setup(rs232::Comm* comm)
{
    // The base needs the link for ordinary commands; the copy kept here serves the line changes,
    // the rate and Attempt.
    Request::Setup(comm);
    link = comm;
}

bool RequestPnp::Attempt(Responser& responser)
{
    // The qualified name picks the general exchange of the outer namespace, not the v2e Request
    // this class builds on. A completed exchange is not enough: the decoder must also report
    // success.
    ups::protocol::Request exchange(link);
    if (!exchange.Process(NothingRequester(), responser)) {
        return false;
    }
    const bool failed = !responser;
    return !failed;
}

bool RequestPnp::Process(const Requester& requester, Responser& responser)
{
    if (requester() != PNP_TEXT) {
        return Request::Process(requester, responser);
    }
    if (link == nullptr) {
        return false;
    }
    using Clock = std::chrono::steady_clock;
    // Rate and lines are read before anything is changed, so that they can be put back at the end.
    unsigned pins = 0;
    link->GetPinState(pins);
    const int oldRate = link->Baudrate();
    const bool rateChanged = oldRate != 1200;
    if (rateChanged) {
        link->SetBaudrate(1200);
    }

    auto lines = [this](bool dtr, bool rts) {
        link->SetPinState(rs232::PIN_DTR, dtr);
        link->SetPinState(rs232::PIN_RTS, rts);
    };
    // The signalling's pauses end at a stop; the exchanges after them are
    // then not begun, and the lines are put back as they were.
    lines(true, false);
    system::PauseUnlessStopped(PNP_PAUSE_MS);
    lines(false, false);
    system::PauseUnlessStopped(PNP_PAUSE_MS);
    lines(true, false);
    system::PauseUnlessStopped(PNP_PAUSE_MS);
    lines(true, true);
    // Taken once both lines are up, since the device's window is counted from there.
    const Clock::time_point raised = Clock::now();

    bool identified = Attempt(responser);
    if (!identified) {
        // The device gets its whole window before the lines drop again.
        const auto passed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - raised).count();
        // An attempt that fails after 50 ms is followed by a pause of 150 ms; one that took 200 ms
        // or longer by none.
        if (passed < static_cast<long long>(PNP_PAUSE_MS)) {
            system::PauseUnlessStopped(static_cast<std::uint32_t>(PNP_PAUSE_MS - passed));
        }
        lines(false, false);
        system::PauseUnlessStopped(PNP_PAUSE_MS);
        lines(true, true);
        identified = Attempt(responser);
    }

    // Reached after success and failure alike. A return added between the first line change and
    // here would leave the port at 1200 baud with altered lines.
    lines((pins & rs232::PIN_DTR) != 0, (pins & rs232::PIN_RTS) != 0);
    if (rateChanged) {
        link->SetBaudrate(oldRate);
    }
    return identified;
}

bool PnpResponser::operator()(const std::string& reply)
{
    // Cleared before any check, so a refused reply leaves no texts of an earlier device behind.
    raw.clear();
    manufacturer.clear();
    product.clear();
    serialNumber.clear();
    deviceClass.clear();
    compatibleId.clear();
    userName.clear();
    revision.clear();
    if (reply.empty()) {
        return Refuse(RESP_ERR_EMPTY);
    }
    std::string text;
    text.reserve(reply.size());
    for (char byte : reply) {
        const unsigned char u = static_cast<unsigned char>(byte);
        // Bit 7 must be set on every byte and is then dropped: 0xA8 becomes "(". One byte without
        // it refuses the whole reply while raw is still empty.
        if ((u & 0x80u) == 0) {
            return Refuse(RESP_ERR_FORMAT_ESSENTIAL);
        }
        text.push_back(static_cast<char>(u & 0x7Fu));
    }
    raw = text;

    const std::size_t open = text.find('(');
    const std::size_t close = text.find(')');
    // The first ")" must also be the last character, so one inside a field, or anything after it,
    // refuses the reply.
    if (open == std::string::npos || close == std::string::npos || close != text.size() - 1) {
        return Refuse(RESP_ERR_FORMAT_ESSENTIAL);
    }
    // Revision, maker and product must all stand before ")".
    if (close < open + 10) {
        return Refuse(RESP_ERR_FORMAT_ESSENTIAL);
    }
    // The revision is a 12-bit number in hundredths, six bits from each character: 1 and 41 give
    // 64 + 41 = 105, written "1.05". The added "0" keeps minor at two digits.
    const unsigned c1 = static_cast<unsigned char>(text[open + 1]) & 0x3Fu;
    const unsigned c2 = static_cast<unsigned char>(text[open + 2]) & 0x3Fu;
    const unsigned version = (c1 << 6) | c2;
    const unsigned minor = version % 100;
    revision = std::to_string(version / 100) + "." + (minor < 10 ? "0" : "") + std::to_string(minor);
    manufacturer = text.substr(open + 3, 3);
    product = text.substr(open + 6, 4);

    // The search starts behind the four product characters, so a backslash among them opens no
    // field. Without a later one the short form is complete and the remaining texts stay empty.
    const std::size_t first = text.find('\\', open + 10);
    if (first == std::string::npos) {
        return Accept();
    }
    // Two hexadecimal digits must fit between the backslash and ")"; this also keeps the length
    // computed for body from going below 0. A refusal here leaves revision, manufacturer and
    // product filled.
    if (close - first < 3) {
        return Refuse(RESP_ERR_FORMAT_ESSENTIAL);
    }
    if (!IsHexDigit(text[close - 2]) || !IsHexDigit(text[close - 1])) {
        return Refuse(RESP_ERR_FORMAT_ESSENTIAL);
    }
    const std::string body = text.substr(first + 1, close - 2 - (first + 1));
    std::string* const fields[] = {&serialNumber, &deviceClass, &compatibleId, &userName};
    std::size_t from = 0;
    // Fields are assigned by position, and an empty one still takes its place: "123\UPS\\Name"
    // gives serial number 123, class UPS, no compatible id and user name Name. Text after a fourth
    // backslash is dropped.
    for (std::string* field : fields) {
        const std::size_t slash = body.find('\\', from);
        *field = body.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
        if (slash == std::string::npos) {
            break;
        }
        from = slash + 1;
    }
    return Accept();
}

}  // namespace v2e
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
