// The Tavo status decoding: which register feeds which answer, scaled how.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/tavorig.h"
#include "ups/complete/serialups/tavoups.h"

namespace veltranova {
namespace test {
namespace {

using ups::complete::serialups::g_StatusId;
using ups::protocol::modbus::RegisterData;
using Values = std::vector<std::int32_t>;

// A status reading: every status key, 0 unless given.
RegisterData StatusData(const std::map<std::uint32_t, std::uint16_t>& given = {})
{
    // ReadOf supplies an entry for each key it is given, so the reading starts out complete. Tests
    // about gaps erase keys from the result afterwards, because a register that reads 0 still
    // counts as present.
    RegisterData data = ups::complete::serialups::TavoUps::ReadOf({g_StatusId.begin(), g_StatusId.end()});
    // The given words are stored raw, as the registers hold them; scaling and clamping are left to
    // UpdateStatus.
    for (const auto& entry : given) {
        data.values[entry.first] = entry.second;
    }
    return data;
}

// One row of the decoding table: raw register words go in, and the answer to a single statement
// comes out.
struct DecodeCase {
    const char* what;
    // Registers left out read 0, which is a state of its own for some entries: I4 81 at 0 is
    // output off, I4 83 at 0 is battery missing, and a 0 in module column 0 raises that module's
    // flag.
    std::map<std::uint32_t, std::uint16_t> registers;
    std::uint32_t id;
    // The whole answer is compared, so the places a row doesn't set are checked too: load with
    // only R3 46 given must be 45000, 0, 0.
    Values values;
};

// The module rows rest on one layout: the register is I4 121 + column + 12 * module, with both
// counted from 0. I4 134 is therefore column 1 of module 1, and I4 238 is column 9 of module 9.
// Column 0 is inverted against the others: the words 1, 0 and 2 give the flags 0, 1 and 1, while
// elsewhere only the 1 raises a flag.
TEST(TavoStatus, DecodesEachRegisterOfTheStatusBlock)
{
    // Most measurements are multiplied by 100, and frequencies by 10: 2300 becomes 230000, 5000
    // becomes 50000. Words are unsigned, so 0x8001 on the input voltage gives 3276900. The entries
    // marked clamped instead turn 0x8000 and above into 0, while 0x7FFF still passes as 3276700.
    // Runtime drops the last digit before it is multiplied by 60: 125 gives 12, then 720, and 9
    // gives 0. Status flags mostly test for exactly 1, so a 2 doesn't count as set, but I4 81 and
    // I4 82 carry several states each.
    const std::vector<DecodeCase> cases = {
        {"input voltage x100", {{TavoR3(13), 2300}, {TavoR3(14), 2310}, {TavoR3(15), 0x8001}}, 0,
         {230000, 231000, 0x8001 * 100}},
        {"output voltage", {{TavoR3(25), 1}, {TavoR3(26), 2}, {TavoR3(27), 3}}, 1, {100, 200, 300}},
        {"load", {{TavoR3(46), 450}}, 2, {45000, 0, 0}},
        {"battery voltages", {{TavoR3(50), 2400}, {TavoR3(51), 2410}}, 4, {240000, 241000}},
        {"input frequency x10", {{TavoR3(19), 5000}}, 6, {50000, 0, 0}},
        {"output frequency", {{TavoR3(33), 4999}}, 7, {0, 0, 49990}},
        {"output current", {{TavoR3(28), 80}}, 10, {8000, 0, 0}},
        {"input current", {{TavoR3(16), 100}}, 230, {10000, 0, 0}},
        {"R3 22-24", {{TavoR3(24), 7}}, 231, {0, 0, 70}},
        {"bypass voltage", {{TavoR3(1), 2300}}, 232, {230000, 0, 0}},
        {"bypass frequency", {{TavoR3(8), 5000}}, 233, {0, 50000, 0}},
        {"bypass current", {{TavoR3(6), 3}}, 234, {0, 0, 300}},
        {"R3 10-12", {{TavoR3(10), 1}}, 235, {10, 0, 0}},
        {"R3 34-36", {{TavoR3(35), 1}}, 236, {0, 10, 0}},
        {"clamped at 0x8000", {{TavoR3(37), 0x8000}, {TavoR3(38), 0x7FFF}, {TavoR3(39), 0xFFFF}}, 238,
         {0, 0x7FFF * 100, 0}},
        {"R3 40-42 clamped", {{TavoR3(40), 0x9000}, {TavoR3(41), 5}}, 237, {0, 500, 0}},
        {"R3 43-45 clamped", {{TavoR3(45), 0x8000}}, 239, {0, 0, 0}},
        {"R3 52-53 clamped", {{TavoR3(52), 1}, {TavoR3(53), 0x9000}}, 240, {100, 0}},
        {"temperature", {{TavoR3(49), 250}}, 5, {25000}},
        {"R3 54", {{TavoR3(54), 3}}, 245, {300}},
        {"runtime whole minutes", {{TavoR3(55), 125}}, 8, {720}},
        {"runtime under a minute", {{TavoR3(55), 9}}, 8, {0}},
        {"capacity", {{TavoR3(56), 1000}}, 3, {100000}},
        {"I4 99 raw", {{TavoI4(99), 0xFFFF}}, 314, {0xFFFF}},
        {"I4 101 raw", {{TavoI4(101), 9}}, 315, {9}},
        {"u301 raw", {{TavoU(301), 6}}, 284, {6}},
        // Status words.
        {"output off", {{TavoI4(81), 0}}, 158, {1}},
        {"I4 81 = 0: not 2", {{TavoI4(81), 0}}, 31, {0}},
        {"I4 81 = 2: output on", {{TavoI4(81), 2}}, 158, {0}},
        {"I4 81 = 2", {{TavoI4(81), 2}}, 31, {1}},
        {"I4 81 = 1: neither", {{TavoI4(81), 1}}, 158, {0}},
        {"I4 81 = 1: neither (31)", {{TavoI4(81), 1}}, 31, {0}},
        {"charging 1", {{TavoI4(82), 1}}, 26, {1}},
        {"flag A", {{TavoI4(82), 1}}, 248, {1}},
        {"charging 2", {{TavoI4(82), 2}}, 26, {1}},
        {"flag A on 2", {{TavoI4(82), 2}}, 248, {0}},
        {"flag B on 2", {{TavoI4(82), 2}}, 249, {1}},
        {"not discharging on 2", {{TavoI4(82), 2}}, 27, {0}},
        {"not charging on 3", {{TavoI4(82), 3}}, 26, {0}},
        {"discharging", {{TavoI4(82), 3}}, 27, {1}},
        {"battery missing", {{TavoI4(83), 0}}, 29, {1}},
        {"battery there", {{TavoI4(83), 1}}, 29, {0}},
        {"I4 84", {{TavoI4(84), 1}}, 241, {1}},
        {"I4 84 not 1", {{TavoI4(84), 2}}, 241, {0}},
        {"I4 85", {{TavoI4(85), 1}}, 306, {1}},
        {"I4 86", {{TavoI4(86), 1}}, 308, {1}},
        {"I4 87", {{TavoI4(87), 1}}, 251, {1}},
        {"power failure", {{TavoI4(88), 1}}, 11, {1}},
        {"I4 89", {{TavoI4(89), 1}}, 312, {1}},
        {"I4 90", {{TavoI4(90), 1}}, 313, {1}},
        {"I4 91", {{TavoI4(91), 1}}, 242, {1}},
        {"I4 92", {{TavoI4(92), 1}}, 30, {1}},
        {"I4 93", {{TavoI4(93), 1}}, 311, {1}},
        {"I4 94", {{TavoI4(94), 1}}, 252, {1}},
        {"I4 95", {{TavoI4(95), 1}}, 309, {1}},
        {"I4 96", {{TavoI4(96), 1}}, 32, {1}},
        {"I4 97", {{TavoI4(97), 1}}, 246, {1}},
        {"test in progress", {{TavoI4(98), 1}}, 15, {1}},
        {"I4 106", {{TavoI4(106), 1}}, 196, {1}},
        {"I4 106 is 2", {{TavoI4(106), 2}}, 196, {0}},
        {"battery low", {{TavoI4(107), 1}}, 12, {1}},
        {"I4 108", {{TavoI4(108), 1}}, 247, {1}},
        {"I4 110", {{TavoI4(110), 1}}, 250, {1}},
        {"I4 111", {{TavoI4(111), 1}}, 243, {1}},
        {"I4 112", {{TavoI4(112), 1}}, 307, {1}},
        {"flag 33 whatever the load", {}, 33, {1}},
        // Fully charged: capacity 100.0 %, neither charging nor discharging, connected.
        {"fully charged", {{TavoR3(56), 1000}, {TavoI4(82), 0}, {TavoI4(83), 1}}, 173, {1}},
        {"99.9 %", {{TavoR3(56), 999}, {TavoI4(82), 0}, {TavoI4(83), 1}}, 173, {0}},
        {"charging", {{TavoR3(56), 1000}, {TavoI4(82), 1}, {TavoI4(83), 1}}, 173, {0}},
        {"no battery", {{TavoR3(56), 1000}, {TavoI4(82), 0}, {TavoI4(83), 0}}, 173, {0}},
        // Module columns: column 0 flags a register that is not 1.
        {"column 0 at 1", {{TavoI4(121), 1}, {TavoI4(133), 0}, {TavoI4(145), 2}}, 254, {0, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"column 1 at 2", {{TavoI4(122), 2}, {TavoI4(134), 1}}, 255, {0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"column 2", {{TavoI4(123 + 12 * 9), 1}}, 256, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"column 9", {{TavoI4(130), 1}, {TavoI4(238), 1}}, 316, {1, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        // 257 to 262 answer the columns 8, 3, 7, 5, 6, 4.
        {"257 is column 8", {{TavoI4(129), 1}}, 257, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"258 is column 3", {{TavoI4(124 + 12), 1}}, 258, {0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"259 is column 7", {{TavoI4(128 + 24), 1}}, 259, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
        {"260 is column 5", {{TavoI4(126 + 36), 1}}, 260, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0}},
        {"261 is column 6", {{TavoI4(127 + 48), 1}}, 261, {0, 0, 0, 0, 1, 0, 0, 0, 0, 0}},
        {"262 is column 4", {{TavoI4(125 + 60), 1}}, 262, {0, 0, 0, 0, 0, 1, 0, 0, 0, 0}},
    };
    // Each row gets a new rig, because an update can leave old values standing and a shared driver
    // could pass a row on the result of an earlier one.
    for (const DecodeCase& c : cases) {
        TavoRig rig;
        const RegisterData data = StatusData(c.registers);
        // Availability has to be set before the update: UpdateStatus leaves an unavailable entry's
        // value alone, and Ask would answer status 3 instead of the decoded value.
        rig.Ups().SetStatusAvailability(data);
        rig.Ups().UpdateStatus(data);
        const kelo::driver::Statement answer = rig.Ask(c.id);
        EXPECT_EQ(answer.status, 0u) << c.what;
        EXPECT_EQ(answer.values, c.values) << c.what;
    }
}

// An entry is available only when the registers it is decoded from are in the reading; their
// values play no part. Output voltage, id 1, reads 0 throughout here and is still answered with
// status 0.
TEST(TavoStatus, AvailabilityComesFromTheRegistersPresent)
{
    TavoRig rig;
    RegisterData data = StatusData({{TavoR3(13), 1}, {TavoR3(15), 3}, {TavoR3(46), 1}});
    // Each erased key breaks a different kind of entry: R3 14 is the middle of the input voltage
    // list, R3 47 the middle of the load list, I4 133 is module 1 in column 0, and I4 82 feeds
    // several single flags.
    data.values.erase(TavoR3(14));
    data.values.erase(TavoR3(47));
    data.values.erase(TavoI4(133));
    data.values.erase(TavoI4(82));
    rig.Ups().SetStatusAvailability(data);
    rig.Ups().UpdateStatus(data);
    struct Expect {
        std::uint32_t id;
        std::uint32_t status;
    };
    // A list misses a register: unavailable; 33 follows the load list; 173
    // needs I4 82; other entries stay available.
    for (const Expect& e : std::vector<Expect>{{0, 3}, {2, 3}, {33, 3}, {254, 3}, {173, 3}, {26, 3}, {248, 3},
                                               {1, 0}, {255, 0}, {29, 0}, {284, 0}, {8, 0}}) {
        EXPECT_EQ(rig.Ask(e.id).status, e.status) << e.id;
    }
    // The attribute words: status entries 3 when available, 1 when not.
    EXPECT_EQ(rig.Ask(166, {0}).values, Values{1});
    // The two words differ by 2, the same step as between 28 and 30 for a configuration entry
    // before and after it is read.
    EXPECT_EQ(rig.Ask(166, {1}).values, Values{3});
}

// Availability is taken from the full reading only and isn't set again, so the second update meets
// entries that are still available but lack registers. Lists are rebuilt from what is present,
// while single values stay as they were.
TEST(TavoStatus, MissingRegistersShortenListsAndKeepOtherValues)
{
    TavoRig rig;
    const RegisterData full = StatusData({{TavoR3(13), 1}, {TavoR3(14), 2}, {TavoR3(15), 3}, {TavoR3(49), 250},
                                          {TavoI4(88), 1}, {TavoI4(82), 1}});
    rig.Ups().SetStatusAvailability(full);
    rig.Ups().UpdateStatus(full);
    // The full reading left column 0 at 0, so its ten flags were 1. Here I4 121 and I4 145 are 1
    // and give 0, I4 133 is erased and gives no flag, and the seven remaining modules give 1.
    RegisterData partial = StatusData({{TavoR3(13), 4}, {TavoR3(15), 6}, {TavoI4(121), 1}, {TavoI4(145), 1}});
    for (const std::uint32_t key : {TavoR3(14), TavoR3(49), TavoI4(88), TavoI4(133), TavoI4(82)}) {
        partial.values.erase(key);
    }
    rig.Ups().UpdateStatus(partial);
    // The gap isn't padded: R3 15 moves up to place 1, so a place in a shortened list no longer
    // tells which phase it belongs to.
    EXPECT_EQ(rig.Ask(0).values, (Values{400, 600}));
    EXPECT_EQ(rig.Ask(5).values, Values{25000}) << "a number keeps its value";
    EXPECT_EQ(rig.Ask(11).values, Values{1}) << "a flag keeps its value";
    EXPECT_EQ(rig.Ask(173).values, Values{0}) << "I4 82 missing: the flag keeps its value";
    // Nine flags: place 1 is module 2's.
    EXPECT_EQ(rig.Ask(254).values, (Values{0, 0, 1, 1, 1, 1, 1, 1, 1}));
}

// This is the reverse of the missing register case: the second reading is complete, and only the
// entry's own availability stops the update.
TEST(TavoStatus, AnUnavailableEntryKeepsItsValue)
{
    TavoRig rig;
    RegisterData first = StatusData({{TavoR3(13), 1}, {TavoR3(14), 2}, {TavoR3(15), 3}});
    rig.Ups().SetStatusAvailability(first);
    rig.Ups().UpdateStatus(first);
    // The flag is cleared by hand and SetStatusAvailability isn't called again, since the complete
    // reading would make the entry available once more.
    rig.Ups().m_inputVoltage.property.available = false;
    rig.Ups().UpdateStatus(StatusData({{TavoR3(13), 7}, {TavoR3(14), 8}, {TavoR3(15), 9}}));
    // The member is read directly because Ask gives only status 3 for an unavailable entry. It
    // holds the scaled numbers, 1 * 100 and so on; had the update gone through, they would be 700,
    // 800 and 900.
    EXPECT_EQ(rig.Ups().m_inputVoltage.value, (std::vector<unsigned>{100, 200, 300}));
    EXPECT_EQ(rig.Ask(0).status, 3u);
}

}  // namespace
}  // namespace test
}  // namespace veltranova
