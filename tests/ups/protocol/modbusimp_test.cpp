/*
 * These tests run ModbusImp, which turns a map of register keys into Modbus frames, against a
 * simulated slave that records the commands it gets. One call of Process walks the keys in order,
 * joins neighbours into frames, and puts values and an error number per key back into the same
 * data. It stops at the first frame that fails. The mode and the last error belong to the engine
 * and outlast a walk, so several tests use one engine twice.
 */
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/modbusslave.h"
#include "support/simcore.h"
#include "ups/protocol/modbusimp.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace modbus {
namespace {

using test::ModbusSlave;

// A key holds the kind in its upper 16 bits and the address in the lower 16. Neighbouring
// addresses therefore have neighbouring keys, and sorting by key sorts by kind first and then by
// address.
constexpr std::uint32_t R3(std::uint32_t address) { return RegisterKey(KIND_HOLDING, address); }
constexpr std::uint32_t I4(std::uint32_t address) { return RegisterKey(KIND_INPUT, address); }
constexpr std::uint32_t U(std::uint32_t address) { return RegisterKey(KIND_SETTING, address); }
constexpr std::uint32_t H(std::uint32_t address) { return RegisterKey(KIND_COMMAND, address); }

// For a read, the keys present in values are the request. Values and errors start at 0, so a 0
// found afterwards in a value means that nothing was stored.
RegisterData ReadOf(const std::vector<std::uint32_t>& keys)
{
    RegisterData data;
    for (const std::uint32_t key : keys) {
        data.values[key] = 0;
        data.errors[key] = 0;
    }
    return data;
}

// Both ends are included. They should be of one kind, since the loop counts through the raw keys
// and would otherwise pass through all addresses in between.
std::vector<std::uint32_t> Range(std::uint32_t first, std::uint32_t last)
{
    std::vector<std::uint32_t> keys;
    for (std::uint32_t key = first; key <= last; ++key) {
        keys.push_back(key);
    }
    return keys;
}

// The engine over an in-process link to a slave whose every register of
// the kinds 3, 4 and 0x75 at addresses 0-400 holds its address plus
// 100 x kind.
struct Bench {
    // The slave accepts both framings by default. A test that needs it to ignore one passes its
    // own transport.
    explicit Bench(unsigned mode = MODE_RTU, ModbusSlave::Transport transport = ModbusSlave::RTU_AND_ASCII)
        : slave(transport), link(slave), engine(&link, mode)
    {
        for (const std::uint32_t kind : {KIND_HOLDING, KIND_INPUT, KIND_SETTING}) {
            for (std::uint32_t address = 0; address <= 400; ++address) {
                // The expected value can thus be worked out from the key: holding register 14, of
                // kind 3, gives 14 + 300 = 314.
                slave.SetRegister(RegisterKey(kind, address), static_cast<std::uint16_t>(address + 100 * kind));
            }
        }
        link.SetBaudrate(9600);
    }
    // Each command is reduced to its function code in hex, then start address and register count
    // in decimal: "03 21 20" reads 20 holding registers from 21 on.
    std::vector<std::string> Frames() const
    {
        std::vector<std::string> heads;
        for (const std::string& command : slave.CommandTexts()) {
            heads.push_back(test::FrameHead(command));
        }
        return heads;
    }
    // The order of these members is the order of construction: the link is built on the slave and
    // the engine on the link.
    ModbusSlave slave;
    test::SimComm link;
    ModbusImp engine;
};

// A run ends at a gap, at a change of kind or after 20 registers: 1-56 becomes 20 + 20 + 16. The
// order in which keys were added does not matter. Keys of a kind without a read code are passed
// over: no frame, no error, the value stays 0, and the walk still succeeds, just as with no keys
// at all.
TEST(ModbusImp, CutsTheKeysIntoRunsOfAtMostTwentyRegisters)
{
    struct Case {
        const char* what;
        std::vector<std::uint32_t> keys;
        std::vector<std::string> frames;
    };
    const std::vector<Case> cases = {
        {"nothing", {}, {}},
        {"I4 81-99", Range(I4(81), I4(99)), {"04 81 19"}},
        {"R3 1-56", Range(R3(1), R3(56)), {"03 1 20", "03 21 20", "03 41 16"}},
        {"exactly 20", Range(R3(1), R3(20)), {"03 1 20"}},
        {"21", Range(R3(1), R3(21)), {"03 1 20", "03 21 1"}},
        {"any order", {U(307), U(305), U(306)}, {"65 305 3"}},
        {"gaps are not bridged", {U(301), U(303), U(304)}, {"65 301 1", "65 303 2"}},
        {"kinds in key order", {U(301), I4(106), R3(78)}, {"03 78 1", "04 106 1", "65 301 1"}},
        {"no read code", {H(355), RegisterKey(9, 1)}, {}},
    };
    for (const Case& c : cases) {
        Bench bench;
        RegisterData data = ReadOf(c.keys);
        EXPECT_TRUE(bench.engine.Process(data)) << c.what;
        EXPECT_EQ(bench.Frames(), c.frames) << c.what;
        for (const std::uint32_t key : c.keys) {
            EXPECT_EQ(data.errors[key], 0) << c.what;
            // This takes the key apart again to compute what the slave holds. The kinds not listed
            // below cannot be read and must keep their 0.
            const std::uint32_t kind = key >> 16;
            if (kind == KIND_HOLDING || kind == KIND_INPUT || kind == KIND_SETTING) {
                EXPECT_EQ(data.Value(key), (key & 0xFFFF) + 100 * kind) << c.what << " key " << key;
            } else {
                EXPECT_EQ(data.Value(key), 0) << c.what;
            }
        }
    }
}

// Neighbours 327 and 328 share one frame. The command at 354 goes out ahead of them although it is
// listed last, because its kind sorts lower. Writes to read-only kinds are dropped without an
// error.
TEST(ModbusImp, WritesWithTheCodeOfTheKind)
{
    struct Case {
        std::map<std::uint32_t, std::uint16_t> writes;
        std::vector<std::string> frames;
    };
    const std::vector<Case> cases = {
        {{{U(375), 0x0D3F}}, {"10 375 1"}},
        {{{H(355), 0x000F}}, {"68 355 1"}},
        {{{U(327), 230}, {U(328), 50}, {H(354), 0xFF}}, {"68 354 1", "10 327 2"}},
        {{{R3(1), 1}, {I4(2), 2}}, {}},  // read-only kinds have no write code
    };
    for (const Case& c : cases) {
        Bench bench;
        // Building the data from a map of values is what marks it as a write; ReadOf leaves it a
        // read.
        RegisterData data(c.writes);
        EXPECT_TRUE(data.write);
        EXPECT_TRUE(bench.engine.Process(data));
        EXPECT_EQ(bench.Frames(), c.frames);
        for (const auto& write : c.writes) {
            const std::uint32_t kind = write.first >> 16;
            if (kind == KIND_SETTING || kind == KIND_COMMAND) {
                EXPECT_EQ(bench.slave.Register(write.first), write.second);
            }
        }
    }
    // The frame heads above do not show the data, so this part checks that both values travel in a
    // single write, in address order.
    Bench bench;
    RegisterData data({{U(327), 230}, {U(328), 50}});
    bench.engine.Process(data);
    ASSERT_EQ(bench.slave.Writes().size(), 1u);
    EXPECT_EQ(bench.slave.Writes()[0].values, (std::vector<std::uint16_t>{230, 50}));
}

TEST(ModbusImp, AFailedFrameEndsTheWalk)
{
    Bench bench;
    // The fault hits the second command only, so the first frame delivers 1-20, the second loses
    // 21-40, and 41-56 and the setting 301 are never asked for.
    bench.slave.SetFault(ModbusSlave::Fault::SILENCE, 2);
    std::vector<std::uint32_t> keys = Range(R3(1), R3(56));
    keys.push_back(U(301));
    RegisterData data = ReadOf(keys);
    // Address 50 lies in the third frame, which is not sent. Its 99 must survive, since a walk
    // touches only the entries of frames it has tried.
    data.errors[R3(50)] = 99;  // an entry from an earlier walk
    EXPECT_FALSE(bench.engine.Process(data));
    EXPECT_EQ(bench.engine.LastError(), 3);
    EXPECT_EQ(bench.Frames(), (std::vector<std::string>{"03 1 20", "03 21 20"}));
    for (std::uint32_t address = 1; address <= 56; ++address) {
        if (address <= 20) {
            EXPECT_EQ(data.errors[R3(address)], 0);
            EXPECT_EQ(data.Value(R3(address)), 300 + address);
        } else if (address <= 40) {
            // Each register of the failed frame gets the error number, not just the first.
            EXPECT_EQ(data.errors[R3(address)], 3);
            EXPECT_EQ(data.Value(R3(address)), 0);
        } else {
            EXPECT_EQ(data.errors[R3(address)], address == 50 ? 99 : 0) << "not reached";
        }
    }
    // The first non-zero error in key order names the failure.
    int first = 0;
    for (const auto& entry : data.errors) {
        if (entry.second != 0) {
            first = entry.second;
            break;
        }
    }
    // The 3 at address 21 comes before the old 99 at address 50. With an old entry at a lower,
    // unreached key the search would find that one instead, so fresh data gives the clearest
    // answer.
    EXPECT_EQ(first, 3);
    // A later good walk keeps the last error of the failed one.
    RegisterData again = ReadOf({U(301)});
    EXPECT_TRUE(bench.engine.Process(again));
    EXPECT_EQ(bench.engine.LastError(), 3);
}

TEST(ModbusImp, EachModeTalksItsOwnFraming)
{
    {
        // Address 13 is 0x0D and the bytes sum to 0x14, hence the LRC EC at the end of the frame.
        Bench bench(MODE_ASCII, ModbusSlave::ASCII_ONLY);
        RegisterData data = ReadOf({R3(13), R3(14), R3(15)});
        EXPECT_TRUE(bench.engine.Process(data));
        EXPECT_EQ(bench.slave.CommandTexts(), std::vector<std::string>{":0103000D0003EC\r\n"});
        EXPECT_EQ(data.Value(R3(14)), 314);
    }
    {
        // A slave that knows only ASCII does not answer an RTU frame, which shows as error 3.
        Bench bench(MODE_RTU, ModbusSlave::ASCII_ONLY);
        RegisterData data = ReadOf({R3(13), R3(14), R3(15)});
        EXPECT_FALSE(bench.engine.Process(data));
        EXPECT_EQ(bench.engine.LastError(), 3);
        EXPECT_EQ(bench.slave.CommandTexts(), std::vector<std::string>{test::FromHex("01 03 00 0D 00 03 94 08")});
        // The new mode applies from the next walk on, with no new engine. The same data is used
        // again, and the good walk sets the 3 left in its errors back to 0.
        bench.engine.SetMode(MODE_ASCII);
        EXPECT_EQ(bench.engine.Mode(), MODE_ASCII);
        EXPECT_TRUE(bench.engine.Process(data));
        EXPECT_EQ(data.errors[R3(13)], 0);
    }
    {
        // Mode 0: no codec, nothing sent, no error number.
        Bench bench(MODE_NONE);
        RegisterData data = ReadOf({R3(13)});
        // The 5 shows that the walk never began: it would have replaced the entry with 0 or with a
        // number of its own.
        data.errors[R3(13)] = 5;
        EXPECT_FALSE(bench.engine.Process(data));
        EXPECT_EQ(bench.engine.LastError(), 0);
        EXPECT_TRUE(bench.slave.CommandTexts().empty());
        EXPECT_EQ(data.errors[R3(13)], 5);
        RegisterData empty;
        // Without a codec even empty data fails, whereas in the other modes it succeeds.
        EXPECT_FALSE(bench.engine.Process(empty));
    }
}

// The codec's error number must reach both LastError and the entry of the key. Two registers are
// requested, so an RTU reply should have 2 x 2 + 5 = 9 bytes; an exception has only 5 and is
// reported as too short (2). Extra bytes give 4 in RTU but 1 in ASCII.
TEST(ModbusImp, EveryFaultOfTheSlaveIsAFailedFrame)
{
    struct Case {
        ModbusSlave::Fault fault;
        bool ascii;
        int error;
    };
    using Fault = ModbusSlave::Fault;
    const std::vector<Case> cases = {
        {Fault::SILENCE, false, 3},       {Fault::OTHER_ADDRESS, false, 1}, {Fault::OTHER_CODE, false, 1},
        {Fault::BAD_CHECK, false, 4},     {Fault::SHORT, false, 2},         {Fault::EXTRA_BYTES, false, 4},
        {Fault::EXCEPTION, false, 2},     {Fault::BYTE_COUNT, false, 2},    {Fault::SILENCE, true, 3},
        {Fault::OTHER_ADDRESS, true, 1},  {Fault::BAD_CHECK, true, 4},      {Fault::SHORT, true, 2},
        {Fault::EXTRA_BYTES, true, 1},    {Fault::EXCEPTION, true, 2},      {Fault::BYTE_COUNT, true, 2},
        {Fault::ODD_DIGITS, true, 1},     {Fault::LOWER_CASE, true, 4},
    };
    for (const Case& c : cases) {
        Bench bench(c.ascii ? MODE_ASCII : MODE_RTU);
        // With no command number given, the fault already applies to the first frame, the only one
        // this read needs.
        bench.slave.SetFault(c.fault);
        RegisterData data = ReadOf({R3(13), R3(14)});
        EXPECT_FALSE(bench.engine.Process(data)) << static_cast<int>(c.fault) << " " << c.ascii;
        EXPECT_EQ(bench.engine.LastError(), c.error) << static_cast<int>(c.fault) << " " << c.ascii;
        EXPECT_EQ(data.errors[R3(13)], c.error);
        EXPECT_EQ(data.Value(R3(13)), 0) << "nothing stored";
    }
}

}  // namespace
}  // namespace modbus
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
