// libFuzzer target of every v3 reply decoder. The first byte picks the
// decoder, the rest is the joined reply it decodes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_frame.h"
#include "ups/protocol/v3_responser.h"
#include "ups/protocol/v3_supportlist.h"

namespace {

using namespace fuzzframe;
namespace v3 = veltranova::ups::protocol::v3;

// A fixed-length decoder accepts only replies of its length that echo its
// command; it always keeps the reply it was handed.
void CheckQuery(bool accepted, const v3::QueryResponser& decoder, const std::string& reply) {
    // Stands before the acceptance test because a refused reply must be kept as well.
    Require(decoder.raw == reply);
    if (accepted) {
        Require(!reply.empty());
        // An expectedLength of 0 switches the length check off, as a cmdId of 0 does for the echo
        // check below.
        Require(decoder.expectedLength == 0 || reply.size() == decoder.expectedLength);
        // The cast matters where char is signed: a command byte 0x80 would otherwise compare as
        // -128 and not as 128.
        Require(decoder.cmdId == 0 || static_cast<std::uint8_t>(reply[0]) == decoder.cmdId);
    }
}

// Runs the shared checks on a fresh decoder and hands it to fields only after acceptance, so the
// callbacks may assume decoded values. The template parameter hides the Decoder type of fuzzframe
// inside this function; the table at the end uses that other type.
template <typename Decoder, typename Fields>
void Query(const std::string& reply, Fields fields) {
    Decoder decoder;
    const bool accepted = decoder(reply);
    CheckQuery(accepted, decoder, reply);
    if (accepted) {
        fields(decoder);
    }
}

template <typename Decoder>
void Value(const std::string& reply) {
    Query<Decoder>(reply, [](const Decoder& d) { Touch(static_cast<std::size_t>(d.value)); });
}

void Capacity(const std::string& reply) {
    Query<v3::CapacityBatteryVoltageResponser>(reply, [](const v3::CapacityBatteryVoltageResponser& d) {
        // The limits are the largest one-byte and two-byte counts after scaling: 255 * 1000 =
        // 255000 here and 65535 * 100 = 6553500 below. The remainder checks catch a value that
        // missed its scaling.
        Require(d.capacity % 1000 == 0 && d.capacity <= 255000);
        Require(d.batteryVoltage % 100 == 0 && d.batteryVoltage <= 6553500);
        Touch(d.capacity + d.batteryVoltage);
    });
}

template <typename Decoder>
void Voltages(const std::string& reply) {
    Query<Decoder>(reply, [](const Decoder& d) { Touch(d.input + d.output); });
}

void Ratings(const std::string& reply) {
    Query<v3::RatingWattVAResponser>(reply, [](const v3::RatingWattVAResponser& d) {
        // Each rating must fit in 16 bits, so their sum is at most 131070.
        Require(d.watt <= 0xFFFF && d.va <= 0xFFFF);
        Touch(d.watt + d.va);
    });
}

void Transfer(const std::string& reply) {
    Query<v3::VoltageTransferRangeBoundResponser>(reply, [](const v3::VoltageTransferRangeBoundResponser& d) {
        Require(d.lowTransferMinOffset <= 255 && d.highTransferMaxOffset <= 255);
        Touch(d.lowTransferMinOffset + d.lowTransferMaxOffset + d.highTransferMinOffset + d.highTransferMaxOffset);
    });
}

// Any date decodes: a valid one to its digits, any other to "999999".
void Date(const std::string& reply) {
    Query<v3::BatteryReplaceDateResponser>(reply, [](const v3::BatteryReplaceDateResponser& d) {
        // The placeholder cannot be mistaken for a real date, since 99 is neither a month nor a
        // day. Text and numeric fields must agree on which case applies.
        if (d.text == "999999") {
            Require(d.year == 99 && d.month == 99 && d.day == 99);
        } else {
            Require(d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= 31);
            Require(d.text.size() >= 6);
        }
        Require(d.extra <= 255);
        Touch(d.text);
    });
}

void Identify(const std::string& reply) {
    v3::ProtocolIdentifyResponser identify;
    const bool accepted = identify(reply);
    CheckQuery(accepted, identify, reply);
    // The equality works both ways: the exact text must be accepted, and a shorter, longer or
    // altered one refused. Query is not used here because its callback would skip the refused
    // replies.
    Require(accepted == (reply == "VNUSVN3"));
}

void Text(const std::string& reply) {
    v3::StringResponser text;
    const bool accepted = text(reply);
    // Lengths 1 to 16 must be accepted whatever the bytes are; an empty reply or one of 17 bytes
    // must be refused.
    Require(accepted == (!reply.empty() && reply.size() <= 16));
    if (accepted) {
        Require(text.text == reply && text.raw == reply);
    }
    Touch(text.text);
}

void Notice(const std::string& reply) {
    v3::ChangedNoticeResponser notice;
    const bool accepted = notice(reply);
    Require(accepted == (!reply.empty() && reply.size() <= 8));
    if (accepted) {
        // A reply yields at most one item per byte. It may yield fewer, because a zero must not
        // appear as an item: the bytes 5, 0, 7 can give 5 and 7 but no 0.
        Require(notice.items.size() <= reply.size());
        for (const std::uint32_t item : notice.items) {
            Require(item != 0 && item <= 255);
        }
    }
    Touch(notice.items);
}

// The list's flags keep their range; Available answers for every id.
template <typename List>
void Support(const std::string& reply) {
    List list;
    const bool accepted = list(reply);
    CheckQuery(accepted, list, reply);
    // Holds after a refusal too, so a refused list still has a flag for each of its 32 ids.
    Require(list.flags.size() == 32);
    v3::CmdSupportList supported;
    // Puts the list in the slot of its block: a first id of 64 gives slot 2. The slot holds a
    // pointer to the local list, which is declared first and so outlives supported.
    supported.lists[list.first / 32] = &list;
    std::size_t marked = 0;
    // The counter is wider than a byte on purpose: an 8-bit one would wrap from 255 to 0 and never
    // end the loop.
    for (unsigned id = 0; id < 256; ++id) {
        const bool available = supported.Available(static_cast<v3::CMD_ID>(id));
        // With only one list installed, ids of the other blocks must read as unavailable: for the
        // list 64-95, id 96 may not be marked.
        Require(!available || (id >= list.first && id <= list.last));
        marked += available ? 1 : 0;
    }
    // A refused list must not leave a single command available, while an accepted one may have
    // none marked.
    Require(accepted || marked == 0);
    Touch(marked);
}

void Dummy(const std::string& reply) {
    v3::DummyResponser dummy;
    // Accepts whatever it is given, even an empty reply, and must still report that no read is
    // needed after decoding.
    Require(dummy(reply) && !dummy.IsNeedRead());
}

// Value suits decoders whose result is one value member; those with several fields or tighter
// rules have their own function. The eight support lists together cover ids 0 to 255 in blocks of
// 32.
const Decoder kDecoders[] = {
    {"capacity and battery voltage", Capacity},
    {"run time", Value<v3::RunTimeResponser>},
    {"present status", Value<v3::PresentStatusResponser>},
    {"input and output voltage", Voltages<v3::InputOutputVoltageResponser>},
    {"input and output voltage in tenths", Voltages<v3::InputOutputDeciVoltageResponser>},
    {"percent load", Value<v3::PercentLoadResponser>},
    {"present watt", Value<v3::PresentWattResponser>},
    {"output status", Value<v3::OutputStatusResponser>},
    {"capability", Value<v3::CapabilityResponser>},
    {"feature", Value<v3::FeatureAvailableResponser>},
    {"ratings", Ratings},
    {"rated battery voltage", Value<v3::RatingBatteryVoltageResponser>},
    {"transfer range bounds", Transfer},
    {"alarm control", Value<v3::AlarmControlResponser>},
    {"remaining capacity limit", Value<v3::RemainCapacityLimitResponser>},
    {"remaining time limit", Value<v3::RemainTimeLimitResponser>},
    {"low transfer voltage", Value<v3::LowVoltageTransferResponser>},
    {"high transfer voltage", Value<v3::HighVoltageTransferResponser>},
    {"test", Value<v3::TestResponser>},
    {"shutdown delay", Value<v3::DelayShutdownResponser>},
    {"start-up delay", Value<v3::DelayStartupResponser>},
    {"output voltage setting", Value<v3::OutputConfigVoltageResponser>},
    {"battery replacement date", Date},
    {"identity", Identify},
    {"text", Text},
    {"changed items", Notice},
    {"support list 0-31", Support<v3::Cmd0To31SupportListResponser>},
    {"support list 32-63", Support<v3::Cmd32To63SupportListResponser>},
    {"support list 64-95", Support<v3::Cmd64To95SupportListResponser>},
    {"support list 96-127", Support<v3::Cmd96To127SupportListResponser>},
    {"support list 128-159", Support<v3::Cmd128To159SupportListResponser>},
    {"support list 160-191", Support<v3::Cmd160To191SupportListResponser>},
    {"support list 192-223", Support<v3::Cmd192To223SupportListResponser>},
    {"support list 224-255", Support<v3::Cmd224To255SupportListResponser>},
    {"no reply", Dummy},
};

}  // namespace

// Each fuzz target defines this same symbol, so every one has to be linked into its own
// executable.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return Dispatch(kDecoders, data, size);
}
