/*
 * These tests check the Modbus checksums and digit conversion on their own, then the RTU and ASCII
 * codecs as a whole over a scripted link. A codec builds a frame from its arguments, sends it
 * through the request, reads a reply of the length it works out beforehand and appends the
 * registers only if the reply passes its checks. The outcome is a bool plus an error number, kept
 * in the codec until a later exchange replaces it. The remaining tests cover read lengths,
 * waiting, the pause between RTU frames and how one exchange follows another.
 */
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fakecomm.h"
#include "support/modbusslave.h"
#include "ups/protocol/checksum.h"
#include "ups/protocol/modbus_ascii.h"
#include "ups/protocol/modbus_rtu.h"
#include "ups/protocol/protocol.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace modbus {
namespace {

using test::FakeComm;
using test::FromHex;

// The pointer leads into the given string and is valid only as long as that string. A temporary
// passed straight into a call, as below, lives until the call has returned; keeping the pointer
// from one would leave it dangling.
const std::uint8_t* Bytes(const std::string& text)
{
    return reinterpret_cast<const std::uint8_t*>(text.data());
}

// ---- checks ----

TEST(ModbusCheckSum, GivesTheStandardVectors)
{
    struct Case {
        std::string bytes;
        // The high half is the byte sent first: the frame that ends in 94 08 has the value 0x9408
        // here. Many CRC listings show the two bytes the other way round, with 0x4B37 for
        // "123456789".
        std::uint16_t crc;
    };
    const std::vector<Case> cases = {
        {"123456789", 0x374B},
        {FromHex("01 03 00 0D 00 03"), 0x9408},
        {FromHex("01 65 01 2D 00 01"), 0x1DF7},
        {FromHex("01 10 01 47 00 01 02 00 E6"), 0x386D},
        {FromHex("01 68 01 63 00 01"), 0x5021},
        {std::string(), 0xFFFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckSum::CalcCRC(Bytes(c.bytes), c.bytes.size()), c.crc) << test::ToHex(c.bytes);
    }
    // The LRC: the two's complement of the byte sum.
    EXPECT_EQ(CheckSum::CalcLRC(Bytes(FromHex("01 03 00 0D 00 03")), 6), 0xEC);
    // The bytes 01 65 01 2D 00 01 add up to 0x95, and 0x100 - 0x95 = 0x6B.
    EXPECT_EQ(CheckSum::CalcLRC(Bytes(FromHex("01 65 01 2D 00 01")), 6), 0x6B);
    // A null pointer is accepted together with length 0.
    EXPECT_EQ(CheckSum::CalcLRC(nullptr, 0), 0);
    // The sum is 0x100. Only its low byte counts, which is 0, and so is its complement.
    EXPECT_EQ(CheckSum::CalcLRC(Bytes(FromHex("80 80")), 2), 0);
}

// The functions take the whole frame and treat its end as the check, two bytes for the CRC and one
// for the LRC. A frame that holds nothing but the check of no data passes, so a good check does
// not prove that there is any content. A frame too short to hold its check fails.
TEST(ModbusCheckSum, VerifiesTheLastBytesOfAFrame)
{
    struct Case {
        std::string frame;
        bool crc;
        bool lrc;
    };
    const std::vector<Case> cases = {
        {FromHex("01 03 00 0D 00 03 94 08"), true, false},
        {FromHex("01 03 00 0D 00 03 08 94"), false, false},  // the bytes swapped
        {FromHex("01 03 00 0D 00 03 EC"), false, true},
        {FromHex("01 03 00 0D 00 03 ED"), false, false},
        {FromHex("FF FF"), true, false},  // the CRC of nothing
        {FromHex("00"), false, true},     // the LRC of nothing
        {FromHex("FF"), false, false},
        {std::string(), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckSum::VerifyCRC(Bytes(c.frame), c.frame.size()), c.crc) << test::ToHex(c.frame);
        EXPECT_EQ(CheckSum::VerifyLRC(Bytes(c.frame), c.frame.size()), c.lrc) << test::ToHex(c.frame);
    }
}

TEST(ModbusAscii, ConvertsDigitsUpperCaseOnly)
{
    const std::string digits = "0123456789ABCDEF";
    for (std::uint8_t value = 0; value < 16; ++value) {
        EXPECT_EQ(ModbusASCII::Num2Ascii(value), digits[value]);
        EXPECT_EQ(ModbusASCII::Ascii2Num(digits[value]), value);
    }
    // Only 0 to 15 have a digit; larger values give '0' and no error.
    EXPECT_EQ(ModbusASCII::Num2Ascii(16), '0');
    EXPECT_EQ(ModbusASCII::Num2Ascii(255), '0');
    // Besides lower case, these include the direct neighbours of the valid ranges: / and : around
    // 0-9, @ and G around A-F. The result 0 is the same as for the digit '0', so it cannot tell a
    // caller that the character was invalid.
    for (const char other : std::string("abcdefG:/@ \r")) {
        EXPECT_EQ(ModbusASCII::Ascii2Num(other), 0) << other;
    }
}

// ---- frames on the wire ----

// A codec of either mode over a scripted link.
struct Wire {
    FakeComm link;
    // The members build on each other by address, link to request to codecs, so their order is
    // also the required order of construction.
    Request request{&link};
    ModbusRTU rtu{&request};
    ModbusASCII ascii{&request};
    // The two codec types have no common type for the conditional operator, so one side is cast to
    // the base and the other then converts to it.
    Modbus& Codec(bool asciiMode) { return asciiMode ? static_cast<Modbus&>(ascii) : rtu; }
};

// Each exchange is compared with a complete frame, check included, in both modes. Address 301 is
// 0x012D, and the reply's two data bytes 00 04 give the register value 4.
TEST(ModbusFrames, ReadsAndWritesWithTheKnownFrames)
{
    struct Case {
        bool ascii;
        std::string request;
        std::string reply;
    };
    // Read u301: one register of 0x65 at 301; write u327 := 230 with 0x10;
    // write h355 := 0x000F with 0x68.
    const Case reads[] = {
        {false, FromHex("01 65 01 2D 00 01 1D F7"), FromHex("01 65 02 00 04 A7 0F")},
        {true, ":0165012D00016B\r\n", ":0165020004" + std::string("94") + "\r\n"},
    };
    for (const Case& c : reads) {
        Wire wire;
        wire.link.On(c.request).Reply(c.reply);
        // The list starts with a 7 so that the test can see whether a read appends to it or
        // replaces it.
        Registers registers{7};
        EXPECT_TRUE(wire.Codec(c.ascii).ReadHoldingRegisters(1, 301, 1, registers)) << c.ascii;
        EXPECT_EQ(wire.Codec(c.ascii).GetErrorMsg(), 0);
        EXPECT_EQ(registers, (Registers{7, 4})) << "appended, never cleared";
        EXPECT_EQ(wire.link.Written(), std::vector<std::string>{c.request});
    }
    // Address 327 is 0x0147 and 230 is 0x00E6. The request has a byte count (02) and the data,
    // while the reply repeats only address and register count. For the ASCII request the bytes add
    // up to 0x142; the low byte 0x42 gives the LRC 0xBE.
    const Case settings[] = {
        {false, FromHex("01 10 01 47 00 01 02 00 E6 38 6D"), FromHex("01 10 01 47 00 01 B0 20")},
        {true, ":0110014700010200E6BE\r\n", ":011001470001A6\r\n"},
    };
    for (const Case& c : settings) {
        Wire wire;
        wire.link.On(c.request).Reply(c.reply);
        EXPECT_TRUE(wire.Codec(c.ascii).WriteHoldingRegisters(1, 327, 1, {230})) << c.ascii;
        EXPECT_EQ(wire.link.Written(), std::vector<std::string>{c.request});
    }
    // Address 355 is 0x0163. Function 0x68 uses the same layout as 0x10, in the request as well as
    // in the reply.
    const Case commands[] = {
        {false, FromHex("01 68 01 63 00 01 02 00 0F F9 85"), FromHex("01 68 01 63 00 01 50 21")},
        {true, ":01680163000102000F21\r\n", ":01680163000132\r\n"},
    };
    for (const Case& c : commands) {
        Wire wire;
        wire.link.On(c.request).Reply(c.reply);
        EXPECT_TRUE(wire.Codec(c.ascii).WriteOnlyHoldingRegisters(1, 355, 1, {0x000F})) << c.ascii;
        EXPECT_EQ(wire.link.Written(), std::vector<std::string>{c.request});
    }
}

// No reply is scripted and the results are ignored, because only the frames sent matter here.
// ReadRegisters and WriteRegisters take the function code as an argument; the other methods have a
// fixed one.
TEST(ModbusFrames, EverySlotSendsItsFunctionCode)
{
    Wire wire;
    Registers registers;
    wire.rtu.ReadOnlyHoldingRegisters(1, 13, 3, registers);
    wire.rtu.ReadOnlyInputRegisters(1, 106, 1, registers);
    wire.rtu.ReadHoldingRegisters(1, 301, 1, registers);
    wire.rtu.ReadRegisters(1, 0x17, 2, 1, registers);
    // Function 06 carries the bare value, with neither a register count nor a byte count. 0x10
    // carries both even for one register.
    wire.rtu.WriteSingleRegisters(1, 5, {0x1234});
    wire.rtu.WriteMultipleRegisters(1, 5, 2, {1, 2});
    wire.rtu.WriteHoldingRegisters(1, 5, 1, {1});
    wire.rtu.WriteOnlyHoldingRegisters(1, 5, 1, {1});
    wire.rtu.WriteRegisters(1, 0x42, 5, 1, {1});
    std::vector<std::string> heads;
    for (const std::string& frame : wire.link.Written()) {
        // The last two bytes are the CRC, which other tests cover.
        heads.push_back(test::ToHex(frame.substr(0, frame.size() - 2)));
    }
    EXPECT_EQ(heads, (std::vector<std::string>{
                         "01 03 00 0D 00 03", "01 04 00 6A 00 01", "01 65 01 2D 00 01", "01 17 00 02 00 01",
                         "01 06 00 05 12 34", "01 10 00 05 00 02 04 00 01 00 02", "01 10 00 05 00 01 02 00 01",
                         "01 68 00 05 00 01 02 00 01", "01 42 00 05 00 01 02 00 01"}));
    // Each exchange met silence.
    EXPECT_EQ(wire.rtu.GetErrorMsg(), 3);
    // A single-register write without a value has nothing to send.
    wire.link.ClearRecords();
    EXPECT_FALSE(wire.rtu.WriteSingleRegisters(1, 5, {}));
    EXPECT_EQ(wire.rtu.GetErrorMsg(), 3);
    EXPECT_TRUE(wire.link.Written().empty());
}

// ---- replies that fail ----

struct ReplyCase {
    const char* what;
    bool ascii;
    int count;          // registers read; -1: a write of u327 := 230
    std::string reply;  // empty: silence
    // This is the number expected from GetErrorMsg; 0 stands for a good exchange.
    int error;
};

// The number depends on which check a reply fails first. An exception has 5 bytes in RTU: where
// one register was asked for, 7 are expected, so it counts as too short (2). Only with no
// register, where 5 are expected, is it recognised as an exception (7). An added byte shifts the
// CRC in RTU (4), but in ASCII it moves CR LF from the end (1). Lower-case digits are read as 0,
// so there the LRC fails (4).
TEST(ModbusReplies, EachFaultHasItsErrorNumber)
{
    // WithCrc and AsciiFrame complete these bytes for the mode in question, so both modes start
    // from the same content.
    const std::string ok1 = FromHex("01 03 02 00 05");  // one register, value 5, without its check
    const std::vector<ReplyCase> cases = {
        {"good", false, 1, test::WithCrc(ok1), 0},
        {"silence", false, 1, "", 3},
        {"short", false, 1, test::WithCrc(ok1).substr(0, 5), 2},
        {"bad CRC", false, 1, ok1 + FromHex("00 00"), 4},
        // (an extra 00 would pass: the CRC register after msg + CRC low byte is 00 CRC-high)
        {"extra byte", false, 1, test::WithCrc(ok1) + FromHex("55"), 4},
        {"other address", false, 1, test::WithCrc(FromHex("02 03 02 00 05")), 1},
        {"other code", false, 1, test::WithCrc(FromHex("01 04 02 00 05")), 1},
        {"exception, one register", false, 1, test::WithCrc(FromHex("01 83 02")), 2},
        {"exception, no register", false, 0, test::WithCrc(FromHex("01 83 02")), 7},
        {"byte count not 2n", false, 1, FromHex("01 03 04 00 01 00 02 2A 32"), 2},
        {"byte count beyond the length", false, 1, test::WithCrc(FromHex("01 03 04 00 05")), 2},
        {"no register", false, 0, test::WithCrc(FromHex("01 03 00")), 0},
        {"write echo", false, -1, test::WithCrc(FromHex("01 10 01 47 00 01")), 0},
        {"write echo differs", false, -1, test::WithCrc(FromHex("01 10 01 47 00 02")), 1},
        {"exception to a write", false, -1, test::WithCrc(FromHex("01 90 02")), 2},
        {"write silence", false, -1, "", 3},
        // ASCII
        {"good", true, 1, test::AsciiFrame(ok1), 0},
        {"silence", true, 1, "", 3},
        {"short", true, 1, test::AsciiFrame(ok1).substr(0, 12), 2},
        {"bad LRC", true, 1, ":010302000500\r\n", 4},
        {"no colon", true, 1, ";0103020005F5\r\n", 1},
        {"no CR LF", true, 1, ":0103020005F5\n\r", 1},
        {"extra characters", true, 1, test::AsciiFrame(ok1) + "00", 1},
        {"lower case", true, 1, ":01030200ab4f\r\n", 4},
        {"odd digits", true, 1, ":0103020005F50\r\n", 1},
        {"other address", true, 1, test::AsciiFrame(FromHex("02 03 02 00 05")), 1},
        {"exception, one register", true, 1, test::AsciiFrame(FromHex("01 83 02")), 2},
        {"exception, no register", true, 0, test::AsciiFrame(FromHex("01 83 02")), 7},
        {"byte count not 2n", true, 1, test::AsciiFrame(FromHex("01 03 04 00 01 00 02")), 2},
        {"write echo", true, -1, test::AsciiFrame(FromHex("01 10 01 47 00 01")), 0},
        {"write echo differs", true, -1, test::AsciiFrame(FromHex("01 10 01 47 01 01")), 1},
        {"exception to a write", true, -1, test::AsciiFrame(FromHex("01 90 02")), 2},
    };
    for (const ReplyCase& c : cases) {
        Wire wire;
        // This script answers whatever is written. The request is not under test here, and a case
        // without a reply leaves the script empty, which is silence.
        FakeComm::Script& script = wire.link.Unscripted();
        if (!c.reply.empty()) {
            script.Reply(c.reply);
        }
        Modbus& codec = wire.Codec(c.ascii);
        // The 9 shows whether a failed read touched the list: it must then stand alone, while a
        // good read of one register adds the 5 behind it.
        Registers registers{9};
        bool good = false;
        if (c.count >= 0) {
            good = codec.ReadOnlyHoldingRegisters(1, 13, static_cast<std::uint16_t>(c.count), registers);
        } else {
            good = codec.WriteHoldingRegisters(1, 327, 1, {230});
        }
        EXPECT_EQ(good, c.error == 0) << c.what << (c.ascii ? " (ASCII)" : " (RTU)");
        EXPECT_EQ(codec.GetErrorMsg(), c.error) << c.what << (c.ascii ? " (ASCII)" : " (RTU)");
        // A good reply with no register belongs here too, as it has nothing to append.
        if (c.error != 0 || c.count == 0) {
            EXPECT_EQ(registers, Registers{9}) << c.what << ": nothing stored";
        } else if (c.count == 1) {
            EXPECT_EQ(registers, (Registers{9, 5})) << c.what;
        }
    }
}

TEST(ModbusReplies, AnExceptionToAWriteEndsAtTheReadExpiry)
{
    // Five bytes where eight are expected: the link waits out its expiry.
    for (const bool ascii : {false, true}) {
        Wire wire;
        // Without this the fake would not spend the expiry time, and the elapsed time checked
        // below would say nothing.
        wire.link.WaitOnSilence(true);
        wire.link.ExpireOfReading(500);
        // In ASCII the exception has 11 characters where 17 are expected, so this mode waits as
        // well.
        wire.link.Unscripted().Reply(ascii ? test::AsciiFrame(FromHex("01 90 02")) : test::WithCrc(FromHex("01 90 02")));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(wire.Codec(ascii).WriteHoldingRegisters(1, 327, 1, {230}));
        // Only the lower bound is checked, so a slow machine cannot fail the test.
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
        EXPECT_EQ(wire.Codec(ascii).GetErrorMsg(), 2);
    }
}

// The write reports 3 characters, fewer than either mode's frame of 8 or 17. The codec must give
// up before reading, with the same number as for silence. The reply is scripted only to show that
// it is not fetched.
TEST(ModbusReplies, AShortWriteReadsNothing)
{
    for (const bool ascii : {false, true}) {
        Wire wire;
        wire.link.Unscripted().WriteAnswers(3).Reply(test::WithCrc(FromHex("01 03 02 00 05")));
        Registers registers;
        EXPECT_FALSE(wire.Codec(ascii).ReadOnlyHoldingRegisters(1, 13, 1, registers));
        EXPECT_EQ(wire.Codec(ascii).GetErrorMsg(), 3);
        EXPECT_TRUE(wire.link.Reads().empty());
    }
}

// The same codec first meets silence and then a good reply. The 3 of the first exchange must not
// remain once the second has succeeded.
TEST(ModbusReplies, TheNextExchangeStartsClean)
{
    Wire wire;
    Registers registers;
    EXPECT_FALSE(wire.rtu.ReadOnlyHoldingRegisters(1, 13, 1, registers));
    EXPECT_EQ(wire.rtu.GetErrorMsg(), 3);
    wire.link.Unscripted().Reply(test::WithCrc(FromHex("01 03 02 00 05")));
    EXPECT_TRUE(wire.rtu.ReadOnlyHoldingRegisters(1, 13, 1, registers));
    EXPECT_EQ(wire.rtu.GetErrorMsg(), 0);
}

TEST(ModbusReplies, TheReadAsksForTheWholeReplyLength)
{
    // RTU 2n + 5 bytes and ASCII 4n + 11 characters for a read, 8 and 17 for a write.
    for (const bool ascii : {false, true}) {
        Wire wire;
        Registers registers;
        // Nothing answers these two exchanges; what counts is the length each read asks for. With
        // n = 20, RTU gives 2 x 20 + 5 = 45 and ASCII 4 x 20 + 11 = 91.
        wire.Codec(ascii).ReadOnlyHoldingRegisters(1, 1, 20, registers);
        wire.Codec(ascii).WriteHoldingRegisters(1, 1, 1, {1});
        const auto reads = wire.link.Reads();
        ASSERT_EQ(reads.size(), 2u);
        EXPECT_EQ(reads[0].expected, ascii ? 91 : 45);
        EXPECT_EQ(reads[1].expected, ascii ? 17 : 8);
        // RTU data may contain any byte value, so an end byte could cut a reply off in the middle
        // of a register.
        EXPECT_EQ(reads[0].endChars, "") << "no end byte";
    }
}

// RTU frames have no start or end mark and are told apart by silence on the line, so the codec has
// to leave a gap between them. The test compares the start times of neighbouring writes, beginning
// with the second as the first has none before it.
TEST(ModbusFrames, RtuPausesBeforeEveryFrame)
{
    Wire wire;
    Registers registers;
    for (int i = 0; i < 3; ++i) {
        wire.rtu.ReadOnlyHoldingRegisters(1, 1, 1, registers);
    }
    const auto writes = wire.link.Writes();
    ASSERT_EQ(writes.size(), 3u);
    for (std::size_t i = 1; i < writes.size(); ++i) {
        EXPECT_GE(writes[i].at - writes[i - 1].at, std::chrono::milliseconds(10));
    }
}

}  // namespace
}  // namespace modbus
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
