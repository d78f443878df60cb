/*
 * Feeds raw reply payloads to the decoders and compares the verdict and the decoded fields with
 * expected text. Most replies go through one table, where each row pairs bytes with a runner that
 * builds a decoder, applies it and prints its fields; the remaining tests look at state the table
 * cannot show. The support list decoders turn four bytes into 32 flags each, and a separate object
 * combines several such lists by pointer to answer whether a command id may be used. Nothing here
 * involves a link, packet headers or check bytes.
 */
#include <ctime>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/hexbytes.h"
#include "support/fixedclock.h"
#include "ups/protocol/v3_responser.h"
#include "ups/protocol/v3_supportlist.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v3 {
namespace {

// Binds a short name to the helper that turns hex text into raw bytes. Replies containing 00 can
// then be written in full, where a plain C string would end at that byte.
const auto& B = test::HexBytes;

// A decoder run on one reply: its verdict and a summary of its fields.
using DecodeRun = std::function<std::pair<bool, std::string>(const std::string& reply)>;

// Takes a factory because some decoders need constructor arguments, such as an expected length and
// a command id. The returned function hides the decoder type, which lets rows for different
// decoders share one table.
template <typename Decoder, typename Summary>
DecodeRun Make(std::function<Decoder()> make, Summary summary)
{
    // Both callables are captured by value, since they are used long after Make has returned. A
    // decoder is built for each run, so no fields carry over from one row to the next.
    return [make, summary](const std::string& reply) {
        Decoder decoder = make();
        const bool accepted = decoder(reply);
        // A refused reply gives an empty summary, because the fields mean nothing then; rows with
        // accepted set to false therefore expect "".
        return std::make_pair(accepted, accepted ? summary(decoder) : std::string());
    };
}

// Shorthand for decoders that can be default constructed. The explicit std::function makes the
// call pick the two-argument overload.
template <typename Decoder, typename Summary>
DecodeRun Make(Summary summary)
{
    return Make<Decoder>(std::function<Decoder()>([] { return Decoder(); }), summary);
}

std::string N(std::uint32_t value)
{
    return std::to_string(value);
}

template <typename Decoder>
std::string Value(const Decoder& d)
{
    return N(d.value);
}

// Prints the text and the numeric parts side by side, so a mismatch between the two forms of the
// same date shows up in the table.
std::string Date(const BatteryReplaceDateResponser& d)
{
    return d.text + " " + std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day) +
           " extra " + N(d.extra);
}

TEST(V3Decoders, CaseTable)
{
    // Dates are checked against the local calendar of a fixed zone and year.
    test::FixedClock clock("UTC", 1782000000);  // June 2026
    struct Case {
        const char* name;
        DecodeRun run;
        std::string reply;
        bool accepted;
        std::string fields;
    };
    // The expected length of 2 counts the echoed command, so "22 44" passes, the echo alone is too
    // short, and "21 44" fails on the echo. The value is the byte after it: 0x44 = 68.
    const DecodeRun presentStatus = Make<PresentStatusResponser>(std::function<PresentStatusResponser()>([] {
                                                               return PresentStatusResponser(2, 0x22);
                                                           }),
                                                           Value<PresentStatusResponser>);
    // In "20 64 F0 00" the byte after the echo is 0x64 = 100, scaled by 1000 to 100000. The next
    // two are low byte first, 0x00F0 = 240, scaled by 100 to 24000.
    const DecodeRun capacity = Make<CapacityBatteryVoltageResponser>(
        [](const CapacityBatteryVoltageResponser& d) { return N(d.capacity) + " " + N(d.batteryVoltage); });
    // Tenths of a volt become thousandths: 9A 08 is 0x089A = 2202, which gives 220200. The
    // whole-volt decoder below scales by 1000 instead, so DE 00 = 222 gives 222000.
    const DecodeRun deciVolts = Make<InputOutputDeciVoltageResponser>(
        [](const InputOutputDeciVoltageResponser& d) { return N(d.input) + " " + N(d.output); });
    const DecodeRun volts = Make<InputOutputVoltageResponser>(
        [](const InputOutputVoltageResponser& d) { return N(d.input) + " " + N(d.output); });
    const DecodeRun ratings =
        Make<RatingWattVAResponser>([](const RatingWattVAResponser& d) { return N(d.watt) + " " + N(d.va); });
    // This reply has no echo, so all four bytes are data, and they fill the fields from last to
    // first: "01 02 03 04" reads as 4 3 2 1.
    const DecodeRun transfer = Make<VoltageTransferRangeBoundResponser>([](const VoltageTransferRangeBoundResponser& d) {
        return N(d.lowTransferMinOffset) + " " + N(d.lowTransferMaxOffset) + " " + N(d.highTransferMinOffset) + " " +
               N(d.highTransferMaxOffset);
    });
    // Each byte is one item id, and a 0 byte ends the list: "80 00 85" yields just 128. An empty
    // reply and one of nine bytes are refused.
    const DecodeRun notice = Make<ChangedNoticeResponser>([](const ChangedNoticeResponser& d) {
        std::string text;
        for (const std::uint32_t item : d.items) {
            text += (text.empty() ? "" : " ") + N(item);
        }
        return text;
    });
    const DecodeRun text = Make<StringResponser>([](const StringResponser& d) { return d.text; });
    const DecodeRun identify = Make<ProtocolIdentifyResponser>([](const ProtocolIdentifyResponser&) { return "ok"; });
    // The two bytes after the echo pack a date, low byte first: day in the low 5 bits, month in
    // the next 4, years since 1980 above them. 0x2C6F gives day 15, month 3 and 22 years, hence
    // 2002 and "020315"; 0x585D gives 29 February 2024. An impossible date is still accepted, but
    // its text and numbers become nines. The fourth byte goes to extra.
    const DecodeRun date = Make<BatteryReplaceDateResponser>(Date);
    // With id 0 and length 0 neither the echo nor the size is checked. Of five bytes the first
    // four form the value, low byte first, and the fifth is ignored.
    const DecodeRun anyInteger = Make<IntegerResponser>(
        std::function<IntegerResponser()>([] { return IntegerResponser(0, 0); }), Value<IntegerResponser>);
    const std::vector<Case> cases = {
        {"status", presentStatus, B("22 44"), true, "68"},
        {"status, wrong echo", presentStatus, B("21 44"), false, ""},
        {"status, echo alone", presentStatus, B("22"), false, ""},
        {"status, empty", presentStatus, "", false, ""},
        {"capacity and battery voltage", capacity, B("20 64 F0 00"), true, "100000 24000"},
        {"capacity, one byte short", capacity, B("20 64 F0"), false, ""},
        {"voltages in tenths", deciVolts, B("24 9A 08 98 08"), true, "220200 220000"},
        {"voltages in volts", volts, B("23 DE 00 DC 00"), true, "222000 220000"},
        {"ratings", ratings, B("3E BC 02 F4 01"), true, "700 500"},
        {"transfer offsets", transfer, B("14 0A 0A 14"), true, "20 10 10 20"},
        {"transfer offsets reversed", transfer, B("01 02 03 04"), true, "4 3 2 1"},
        {"run time", Make<RunTimeResponser>(Value<RunTimeResponser>), B("21 C0 12"), true, "4800"},
        {"load in thousandths", Make<PercentLoadResponser>(Value<PercentLoadResponser>), B("25 0A"), true, "10000"},
        {"output voltage item", Make<OutputConfigVoltageResponser>(Value<OutputConfigVoltageResponser>),
         B("88 DC 00"), true, "220"},
        {"shutdown delay", Make<DelayShutdownResponser>(Value<DelayShutdownResponser>), B("86 FF FF"), true,
         "65535"},
        {"test item, wrong length", Make<TestResponser>(Value<TestResponser>), B("85 06 00"), false, ""},
        {"feature byte", Make<FeatureAvailableResponser>(Value<FeatureAvailableResponser>), B("03"), true, "3"},
        {"capability", Make<CapabilityResponser>(Value<CapabilityResponser>), B("3D 01"), true, "1"},
        {"output status", Make<OutputStatusResponser>(Value<OutputStatusResponser>), B("28 02"), true, "2"},
        {"any integer past four bytes", anyInteger, B("01 02 03 04 05"), true, N(0x04030201)},
        {"changed: up to the 0 byte", notice, B("80 00 85"), true, "128"},
        {"changed: two items", notice, B("85 81"), true, "133 129"},
        {"changed: nine bytes", notice, B("80 81 82 83 84 85 86 87 88"), false, ""},
        {"changed: empty", notice, "", false, ""},
        {"text of 16", text, "0123456789ABCDEF", true, "0123456789ABCDEF"},
        {"text of 17", text, "0123456789ABCDEFG", false, ""},
        {"text, empty", text, "", false, ""},
        {"identity", identify, "VNUSVN3", true, "ok"},
        {"identity, other text", identify, "VNUSVN4", false, ""},
        {"identity, longer", identify, "VNUSVN33", false, ""},
        {"date 15 March 2026", date, B("8A 6F 2C 07"), true, "020315 2-3-15 extra 7"},
        {"date 0", date, B("8A 00 00 00"), true, "999999 99-99-99 extra 0"},
        {"date 31 April 2024", date, B("8A 9F 58 00"), true, "999999 99-99-99 extra 0"},
        {"date 29 February 2024", date, B("8A 5D 58 00"), true, "240229 24-2-29 extra 0"},
        {"date 29 February 2025", date, B("8A 5D 5A 00"), true, "999999 99-99-99 extra 0"},
        {"date, wrong echo", date, B("8B 6F 2C 00"), false, ""},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, since all rows share the same two checks.
        SCOPED_TRACE(c.name);
        const auto result = c.run(c.reply);
        EXPECT_EQ(result.first, c.accepted);
        EXPECT_EQ(result.second, c.fields);
    }
}

TEST(V3Decoders, QueryResponserKeepsTheRawReplyAndFixedIds)
{
    PresentStatusResponser status(2, 0x22);
    EXPECT_FALSE(status(B("21 44")));
    // The raw bytes are kept even when the reply is refused, so a caller can still look at what
    // came in.
    EXPECT_EQ(status.raw, B("21 44"));
    EXPECT_EQ(status.CmdId(), 0x22);
    EXPECT_TRUE(status.IsNeedRead());
    EXPECT_EQ(AlarmControlResponser().CmdId(), CMD_ALARM_CONTROL);
    // The expected length includes the echo: 2 means one value byte, 3 means a two-byte value.
    EXPECT_EQ(AlarmControlResponser().expectedLength, 2U);
    EXPECT_EQ(RemainTimeLimitResponser().expectedLength, 3U);
    EXPECT_EQ(PercentLoadResponser().CmdId(), CMD_PERCENT_LOAD);
    // Id 0 means that no echo is expected, which suits a reply that starts directly with item ids.
    EXPECT_EQ(ChangedNoticeResponser().CmdId(), 0);
    IntegerResponser none(0, 0);
    EXPECT_TRUE(none.Parse(""));
    EXPECT_EQ(none.value, 0U);
    DummyResponser dummy;
    // A responser that needs no read marks a write: the exchange ends at the acknowledgement.
    EXPECT_FALSE(dummy.IsNeedRead());
    EXPECT_TRUE(dummy(""));
    // The check takes full years, unlike the two-digit year that the decoder stores.
    EXPECT_TRUE(BatteryReplaceDateResponser::CheckDate(2024, 2, 29));
    EXPECT_FALSE(BatteryReplaceDateResponser::CheckDate(1899, 12, 31));
    EXPECT_FALSE(BatteryReplaceDateResponser::CheckDate(2024, 13, 1));
}

TEST(V3SupportLists, FlagsRangesAndAvailability)
{
    // Bit n of byte k stands for command 8k + n. So 0x53 marks 0, 1, 4 and 6, 0x0F in the second
    // byte marks 8 to 11, and 0xE0 in the fourth marks 29 to 31.
    Cmd0To31SupportListResponser list0;
    ASSERT_TRUE(list0(B("53 0F 00 E0")));
    std::vector<unsigned> marked;
    for (unsigned id = 0; id < 32; ++id) {
        if (list0.flags[id]) {
            marked.push_back(id);
        }
    }
    EXPECT_EQ(marked, (std::vector<unsigned>{0, 1, 4, 6, 8, 9, 10, 11, 29, 30, 31}));
    EXPECT_FALSE(list0(B("53 0F 00")));  // four bytes or none

    Cmd64To95SupportListResponser list2;
    Cmd192To223SupportListResponser list6;
    ASSERT_TRUE(list6(B("FF 03 00 00")));
    CmdSupportList supported;
    // The slot index is the command id divided by 32, and a slot holds a pointer, so the list
    // objects must outlive the combined one. An empty slot makes its whole range unavailable.
    supported.lists[0] = &list0;
    supported.lists[6] = &list6;
    EXPECT_TRUE(supported.Available(CMD_SUPPORT_LIST_0));
    EXPECT_FALSE(supported.Available(CMD_SUPPORT_LIST_2));
    EXPECT_TRUE(supported.Available(CMD_SERIAL_NUMBER));
    EXPECT_FALSE(supported.Available(0x40));  // the list for 64-95 was not read
    EXPECT_TRUE(supported.Available(CMD_ALARM_CONTROL + SETUP_OFFSET));
    // FF 03 sets bits 0 to 9 of the list that starts at 192, so 201 (0xC9) is the last id marked
    // and 202 (0xCA) is not.
    EXPECT_TRUE(supported.Available(0xC9));
    EXPECT_FALSE(supported.Available(0xCA));
    supported.lists[2] = &list2;
    EXPECT_FALSE(supported.Available(0x40));  // read, all clear

    const struct {
        CmdSupportListResponser list;
        std::uint32_t first;
    } ranges[] = {
        {Cmd0To31SupportListResponser(), 0},      {Cmd32To63SupportListResponser(), 32},
        {Cmd64To95SupportListResponser(), 64},    {Cmd96To127SupportListResponser(), 96},
        {Cmd128To159SupportListResponser(), 128}, {Cmd160To191SupportListResponser(), 160},
        {Cmd192To223SupportListResponser(), 192}, {Cmd224To255SupportListResponser(), 224},
    };
    for (const auto& range : ranges) {
        EXPECT_EQ(range.list.first, range.first);
        EXPECT_EQ(range.list.last, range.first + 31);
        EXPECT_EQ(range.list.flags.size(), 32U);
        EXPECT_EQ(range.list.expectedLength, 4U);
        // Id 0 and length 4 go together: the reply carries no echo, and its 4 bytes supply exactly
        // the 32 flags of the range.
        EXPECT_EQ(range.list.cmdId, 0);
    }
}

}  // namespace
}  // namespace v3
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
