/*
 * Answers v2e commands from a fixed table in memory, so decoders can run without a serial link.
 * Process takes the requester's text, looks for the row with exactly that command and passes the
 * stored reply to the caller's decoder, whose verdict becomes the result. A command without a row
 * is judged by its first character alone.
 */
#include "ups/protocol/v2e_debug.h"

#include <string>
#include <utility>
#include <vector>

#include "system/lifelong.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2e {
namespace debug {

namespace {

std::string Raw(std::initializer_list<unsigned char> bytes)
{
    // Copied by iterators, so a 0x00 byte would be kept instead of ending the text.
    return std::string(bytes.begin(), bytes.end());
}

// Commands and their replies.
using Replies = std::vector<std::pair<std::string, std::string>>;

// The canned replies, looked up in this order.
const Replies& Table()
{
    // Built on the first call and shared by later ones. The keys include the closing CR because
    // Process compares whole texts.
    static const system::Lifelong<Replies> table{Replies{
        {"D\r", "#I120.1O119.5L90B70V11.0T30F60.0H60.0R3C50Q5.8S" + Raw({0xC0, 0x81, 0x88, 0x88, 0xC0})
                    + "W" + Raw({0x80, 0x81, 0x81}) + "\r"},
        {"P1\r", "#120,142,80,20\r"},
        {"P2\r", "#1000,700,120,47,63,10\r"},
        {"P3\r", "#12,1,9,0,5,8\r"},
        {"P4\r", "#Simulated UPS 1000,1.0.0,SIM0000001,Veltra Nova Systems\r"},
        {"P5\r", "#110,120,127\r"},
        {"P6\r", "#142\r"},
        {"P7\r", "#80\r"},
        {"P8\r", "#0+10*9\r"},
        {"P9\r", "#" + Raw({0xFF, 0xFF, 0xFF, 0xFF}) + "\r"},
        {"P10\r", "#" + Raw({0x80, 0x81, 0x81}) + "\r"},
        {"P11:2\r", "#" + std::to_string(0xFFFF) + "\r"},
        {"P11:3\r", "#" + std::to_string(0xFFFF) + "\r"},
        {"P12:2\r", "#0\r"},
        {"P12:3\r", "#0\r"},
        {"P13:2\r", "#0\r"},
        {"P13:3\r", "#0\r"},
        {"P14\r", "#" + Raw({0x80, 0x80}) + "\r"},
        {"P15\r", "#2400\r"},
        {"P16\r", "#30,5\r"},
        {"P17\r", "#60,3\r"},
        {"P18\r", "#100\r"},
        {"P19\r", "#2.0\r"},
        {"P20\r", "#14400\r"},
    }};
    return *table;
}

}  // namespace

bool Request::Process(const Requester& requester, Responser& responser)
{
    const std::string& command = requester();
    if (command == "\r") {
        return true;
    }
    for (const auto& entry : Table()) {
        if (entry.first == command) {
            return responser(entry.second);
        }
    }
    // From here on the decoder is not called and keeps its earlier state. "S.5\r" is accepted for
    // its S, while "P11:1\r", which has no row, ends in false.
    if (!command.empty()) {
        switch (command[0]) {
        case 'C':
        case 'T':
        case 'S':
        case 'Z':
        case 'W':
            return true;
        default:
            break;
        }
    }
    return false;
}

}  // namespace debug
}  // namespace v2e
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
