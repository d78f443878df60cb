/*
 * Builds the memory commands as finished text and turns a block reply back into byte values. The
 * requesters compose their text first and mark bad arguments afterwards. The decoder checks the
 * framing, sifts out an error answer, then cuts the payload into three-character pieces.
 */
#include "ups/protocol/v2e_memory.h"

#include <climits>
#include <cstddef>
#include <iomanip>
#include <sstream>
#include <utility>

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2e {
namespace {

// A number of at least three digits, zeros added on the left.
std::string Padded(int number)
{
    // setw is a minimum width: 7 becomes "007", while 1234 stays "1234".
    std::ostringstream out;
    out << std::setfill('0') << std::setw(3) << number;
    return out.str();
}

}  // namespace

QueryMemoryRequester::QueryMemoryRequester(int address)
    : SimpleRequester("R" + Padded(address) + "\r")
{
    if (address < 0) {
        valid = false;
        errorCode = REQ_ERR_INDEX_OUT_OF_RANGE;
    }
}

QueryHugeMemoryRequester::QueryHugeMemoryRequester(int address)
    : SimpleRequester("RP" + std::to_string(address) + "\r")
{
}

SetupMemoryRequester::SetupMemoryRequester(int address, int value)
    : SimpleRequester("Q" + Padded(address) + "," + std::to_string(value) + "\r")
{
    if (address < 0 || value < 0 || value > 255) {
        valid = false;
        errorCode = REQ_ERR_PARAM_OUT_OF_RANGE;
    }
}

bool QueryHugeMemoryResponser::operator()(const std::string& reply)
{
    StringResponser frame;
    if (!frame(reply)) {
        return Refuse(frame.ErrorCode());
    }
    // An error answer of the UPS reads as a whole number 0 or below.
    IntegerResponser whole;
    // INT_MIN gets its own code because negating it would overflow an int.
    if (whole.Parse(frame.text) && whole.value <= 0) {
        return Refuse(whole.value == INT_MIN ? RESP_ERR_DATA_OUT_OF_RANGE : -whole.value);
    }
    // Cut from reply itself, so the pieces are counted from just after its first character:
    // "012255" gives 12 and 255.
    const std::string payload = reply.substr(1, reply.size() - 2);
    std::vector<int> read;
    read.reserve(payload.size() / 3 + 1);
    for (std::size_t at = 0; at < payload.size(); at += 3) {
        IntegerResponser piece;
        if (!piece.Parse(payload.substr(at, 3))) {
            return Refuse(piece.ErrorCode());
        }
        if (piece.value < 0 || piece.value > 255) {
            return Refuse(RESP_ERR_DATA_OUT_OF_RANGE);
        }
        read.push_back(piece.value);
    }
    // Replaced only after every piece has passed, so a refusal halfway leaves bytes untouched.
    bytes = std::move(read);
    return Accept();
}

}  // namespace v2e
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
