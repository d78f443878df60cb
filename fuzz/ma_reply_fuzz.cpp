// libFuzzer target of the MA reply parsers: the first byte picks a
// responder, the rest is the reply it judges.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_frame.h"
#include "ups/protocol/map_protocol_items.h"

namespace {

using namespace fuzzframe;
namespace ma = veltranova::ups::protocol::ma;

// A refusal has valid false; an acceptance has a code from 0 to 9.
void Verdict(bool accepted, const ma::Responser& responder, const std::string& reply) {
    if (accepted) {
        Require(responder.ErrorCode() >= 0 && responder.ErrorCode() <= ma::LAST_SUCCESS_CODE);
    } else {
        Require(!responder);
    }
    // An empty reply has to be refused, and with exactly this code; for any other reply this line
    // demands nothing.
    Require(!reply.empty() || (!accepted && responder.ErrorCode() == ma::RESP_ERR_EMPTY));
    Touch(static_cast<std::size_t>(responder.ErrorCode()));
}

void Text(const std::string& reply) {
    ma::StringResponser text;
    const bool accepted = text(reply);
    Verdict(accepted, text, reply);
    if (accepted) {
        // The value must leave at least two characters of the reply outside it, so a reply of 6
        // can yield 4 at most.
        Require(reply.find('}') != std::string::npos && text.value.size() + 2 <= reply.size());
        Require(text.ErrorCode() == 0);
    }
    Touch(text.value);
}

void Integer(const std::string& reply) {
    ma::IntegerResponser number;
    const bool accepted = number(reply);
    Verdict(accepted, number, reply);
    // A refused reply must read as 0, so a partly parsed number cannot leak out.
    Require(accepted || static_cast<int>(number) == 0);
    Touch(static_cast<std::size_t>(static_cast<int>(number)));
}

void Wakeup(const std::string& reply) {
    ma::QueryWakeupResponser wakeup;
    // Verdict takes the responder by reference, so it sees the state left by the parse whichever
    // argument is evaluated first.
    Verdict(wakeup(reply), wakeup, reply);
    Touch(static_cast<std::size_t>(static_cast<int>(wakeup)));
}

void Flags(const std::string& reply) {
    ma::FlagResponser flags;
    const bool accepted = flags(reply);
    Verdict(accepted, flags, reply);
    if (accepted) {
        // With mask 0110, flags 0100 pass and 1000 stop the run.
        Require((flags.flags & ~flags.mask) == 0);  // a "1" is a known position
    }
    Touch(flags.mask + flags.flags);
}

void Setup(const std::string& reply) {
    ma::SetupResponser setup;
    const bool accepted = setup(reply);
    Verdict(accepted, setup, reply);
    // Stricter than Verdict: together they make the code alone tell acceptance from refusal.
    Require(accepted || setup.ErrorCode() > ma::LAST_SUCCESS_CODE);
}

void Switch(const std::string& reply) {
    ma::SetupInitiativeModeResponser result;
    const bool accepted = result(reply);
    Verdict(accepted, result, reply);
    Require(accepted || result.ErrorCode() > ma::LAST_SUCCESS_CODE);
    Require(result.kept.size() <= reply.size());
    Touch(result.kept);
}

void Mode(const std::string& reply) {
    ma::QueryInitiativeModeResponser mode;
    const bool accepted = mode(reply);
    Verdict(accepted, mode, reply);
    if (accepted) {
        Require(mode.mode == 0 || mode.mode == 1);
        // Acceptance uses up exactly three characters: a reply of 10 must keep 7.
        Require(mode.kept.size() + 3 == reply.size());
    }
    Require(mode.kept.size() <= reply.size());
    Touch(mode.kept);
}

void BareInteger(const std::string& text) {
    int number = 0;
    // This is a plain function without a responder, so its code and output are checked here
    // instead of in Verdict.
    const int code = ma::ParseInteger(text, number);
    Require(code == 0 || code == ma::RESP_ERR_NOT_NUMBER || code == ma::RESP_ERR_NOT_EXACT_NUMBER);
    Require(code == 0 || number == 0);
    Touch(static_cast<std::size_t>(number));
}

// Row order gives saved inputs their meaning: with eight rows, first byte 10 picks row 2, the
// wake-up parser. Adding or moving rows sends old inputs elsewhere.
const Decoder kParsers[] = {
    {"text", Text},   {"integer", Integer}, {"wake-up", Wakeup}, {"flag word", Flags},
    {"setup", Setup}, {"push switch", Switch}, {"mode", Mode},  {"bare integer", BareInteger},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A one-byte input still runs a parser, with an empty reply.
    return Dispatch(kParsers, data, size);
}
