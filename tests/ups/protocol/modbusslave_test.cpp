// The Modbus slave simulator against the known frames, so the tests that
// use it stand on checked ground.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/modbusslave.h"

namespace veltranova {
namespace test {
namespace {

// Builds a register key with 0x75 in the upper 16 bits and the address in the lower, so U(301) is
// 0x0075012D. Frames with code 0x65 read these registers and frames with code 0x10 write them.
constexpr std::uint32_t U(std::uint32_t address) { return 0x75u << 16 | address; }

TEST(ModbusSlave, ItsChecksGiveTheKnownVectors)
{
    EXPECT_EQ(SlaveCrc("123456789"), 0x4B37);
    // With no bytes to fold in, the check is its start value.
    EXPECT_EQ(SlaveCrc(""), 0xFFFF);
    // The check goes out low byte first, as Modbus RTU requires.
    EXPECT_EQ(ToHex(WithCrc(FromHex("01 03 00 0D 00 03"))), "01 03 00 0D 00 03 94 08");
    EXPECT_EQ(ToHex(WithCrc(FromHex("01 65 01 2D 00 01"))), "01 65 01 2D 00 01 1D F7");
    EXPECT_EQ(ToHex(WithCrc(FromHex("01 65 02 00 04"))), "01 65 02 00 04 A7 0F");
    // The ASCII check is the two's complement of the byte sum: 01+03+00+0D+00+03 is 0x14, which
    // gives EC.
    EXPECT_EQ(AsciiFrame(FromHex("01 03 00 0D 00 03")), ":0103000D0003EC\r\n");
    EXPECT_EQ(AsciiFrame(FromHex("01 65 01 2D 00 01")), ":0165012D00016B\r\n");
    EXPECT_EQ(AsciiFrame(FromHex("01 10 01 47 00 01 02 00 E6")), ":0110014700010200E6BE\r\n");
    EXPECT_EQ(AsciiFrame(FromHex("01 68 01 63 00 01 02 00 0F")), ":01680163000102000F21\r\n");
}

TEST(ModbusSlave, AnswersReadsAndWritesInBothModes)
{
    ModbusSlave slave(ModbusSlave::RTU_AND_ASCII);
    slave.SetRegister(U(301), 4);
    struct Case {
        std::string command;
        std::string reply;
    };
    // One slave answers the whole table in order, so the writes add up for the counts below.
    const std::vector<Case> cases = {
        {FromHex("01 65 01 2D 00 01 1D F7"), FromHex("01 65 02 00 04 A7 0F")},
        {":0165012D00016B\r\n", AsciiFrame(FromHex("01 65 02 00 04"))},
        {FromHex("01 10 01 47 00 01 02 00 E6 38 6D"), FromHex("01 10 01 47 00 01 B0 20")},
        {FromHex("01 68 01 63 00 01 02 00 0F F9 85"), FromHex("01 68 01 63 00 01 50 21")},
        {":0110014700010200E6BE\r\n", AsciiFrame(FromHex("01 10 01 47 00 01"))},
        // A register the map lacks: exception 02.
        {WithCrc(FromHex("01 03 00 01 00 01")), WithCrc(FromHex("01 83 02"))},
        // Silence: another slave, a bad check, a lower-case ASCII frame.
        {WithCrc(FromHex("02 65 01 2D 00 01")), ""},
        {FromHex("01 65 01 2D 00 01 1D F8"), ""},
        {":0165012D00016C\r\n", ""},
        {":0165012d00016B\r\n", ""},
    };
    for (const Case& c : cases) {
        // Both sides are turned to hex so that a failure prints readable bytes.
        EXPECT_EQ(ToHex(slave.Answer(c.command)), ToHex(c.reply)) << ToHex(c.command);
    }
    // The 0x10 frames carry 0x0147, which is 327, and the data 0x00E6, which is 230.
    EXPECT_EQ(slave.Register(U(327)), 230);
    EXPECT_EQ(slave.Register(0x68u << 16 | 355), 0x000F);
    // Two RTU writes and one ASCII write were accepted; the 0x68 one came second.
    ASSERT_EQ(slave.Writes().size(), 3u);
    EXPECT_EQ(slave.Writes()[1].code, 0x68);
    // Commands met with silence are recorded too.
    EXPECT_EQ(slave.CommandTexts().size(), cases.size());
}

TEST(ModbusSlave, ServesOnlyItsTransports)
{
    const std::string rtu = FromHex("01 65 01 2D 00 01 1D F7");
    const std::string ascii = ":0165012D00016B\r\n";
    ModbusSlave slave(ModbusSlave::RTU_ONLY);
    slave.SetRegister(U(301), 4);
    EXPECT_FALSE(slave.Answer(rtu).empty());
    EXPECT_TRUE(slave.Answer(ascii).empty());
    // The transport can change on a live slave, without building a new one.
    slave.SetTransport(ModbusSlave::ASCII_ONLY);
    EXPECT_TRUE(slave.Answer(rtu).empty());
    EXPECT_FALSE(slave.Answer(ascii).empty());
}

TEST(ModbusSlave, FindsTheEndOfEachFrame)
{
    const ModbusSlave slave;
    struct Case {
        std::string pending;
        // 0 means that more bytes are needed. A 0x10 frame gives its own data count, so 7 bytes up
        // to the count, 2 of data and 2 of check make 11.
        std::size_t length;
    };
    const std::vector<Case> cases = {
        {"", 0},
        {FromHex("01"), 0},
        {FromHex("01 03 00 0D 00 03 94"), 0},
        {FromHex("01 03 00 0D 00 03 94 08 01"), 8},
        {FromHex("01 10 01 47 00 01"), 0},
        {FromHex("01 10 01 47 00 01 02 00 E6 38"), 0},
        {FromHex("01 10 01 47 00 01 02 00 E6 38 6D"), 11},
        {FromHex("01 99 01"), 3},
        {":0103000D0003EC\r", 0},
        {":0103000D0003EC\r\n:01", 17},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(slave.CommandLength(c.pending), c.length) << ToHex(c.pending);
    }
}

TEST(ModbusSlave, ArmsAFaultForOneFrame)
{
    ModbusSlave slave;
    slave.SetRegister(U(301), 4);
    const std::string read = FromHex("01 65 01 2D 00 01 1D F7");
    // The 2 selects the second answer; the first and third stay normal.
    slave.SetFault(ModbusSlave::Fault::EXCEPTION, 2);
    EXPECT_EQ(ToHex(slave.Answer(read)), "01 65 02 00 04 A7 0F");
    // An exception reply sets the top bit of the code, so 0x65 becomes 0xE5.
    EXPECT_EQ(ToHex(slave.Answer(read)), ToHex(WithCrc(FromHex("01 E5 04"))));
    EXPECT_EQ(ToHex(slave.Answer(read)), "01 65 02 00 04 A7 0F");
    slave.IgnoreWritesTo(U(327));
    // An ignored write gets no reply and leaves the register unchanged.
    EXPECT_TRUE(slave.Answer(FromHex("01 10 01 47 00 01 02 00 E6 38 6D")).empty());
    EXPECT_EQ(slave.Register(U(327)), 0);
}

}  // namespace
}  // namespace test
}  // namespace veltranova
