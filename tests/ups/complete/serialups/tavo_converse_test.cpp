// The Tavo statement dispatcher: the frame, queries, settings with their
// frames on the wire, commands and the computed answers.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kelo/driver/statementcatalogue.h"
#include "support/modbusslave.h"
#include "support/tavorig.h"
#include "ups/complete/serialups/tavoups.h"

namespace veltranova {
namespace test {
namespace {

using Values = std::vector<std::int32_t>;
using ups::complete::serialups::TavoCases;
using ups::complete::serialups::TavoUps;

// Compares the dispatcher's ids with the catalogue, then asks a rig that was never prepared, so
// that each answer comes from the dispatcher's own checks and not from register values.
TEST(TavoConverse, CarriesOutTheCataloguedIdsAndFramesTheRest)
{
    std::vector<std::uint32_t> catalogued;
    // The last id is included in the walk; stopping before it would leave a catalogued last
    // statement out of the comparison.
    for (std::uint32_t id = 0; id <= kelo::driver::STMT_LAST_ID; ++id) {
        if (kelo::driver::IsCarriedBy(id, kelo::driver::FAMILY_TAVO)) {
            catalogued.push_back(id);
        }
    }
    EXPECT_EQ(catalogued.size(), 141u);
    // Comparing lists also fixes the order: the ids must come out ascending and without
    // duplicates, as the loop collected them.
    EXPECT_EQ(TavoCases().Ids(), catalogued);

    TavoRig rig;
    // Above the catalogue: untouched.
    kelo::driver::Statement high;
    // 382 is still answered with a status in the table below, while 383 must be left alone. The
    // preset 77 shows this, since a handler that wrote any status, even 0, would replace it.
    high.id = 383;
    high.status = 77;
    high.params = {1, 2};
    rig.Ups().OnHandleConverse(&high);
    EXPECT_EQ(high.status, 77u);
    EXPECT_TRUE(high.values.empty());
    struct Case {
        std::uint32_t id;
        std::vector<std::uint32_t> params;
        std::uint32_t status;
        Values values;
    };
    // Parameters are counted before anything else: 125 answers 4 without one and 3 with one, and
    // 215 needs two, so a single one is too few. 326 and 229 answer a value although no register
    // has been read.
    const std::vector<Case> cases = {
        {327, {}, 3, {}}, {382, {1}, 3, {}}, {125, {}, 4, {}}, {125, {1}, 3, {}}, {9, {}, 3, {}},
        {326, {}, 0, {6}}, {229, {}, 0, {1}},
        // Too few parameters.
        {97, {}, 4, {}}, {98, {}, 4, {}}, {166, {}, 4, {}}, {179, {}, 4, {}}, {184, {}, 4, {}}, {217, {}, 4, {}},
        {285, {}, 4, {}}, {304, {}, 4, {}}, {305, {}, 4, {}}, {319, {}, 4, {}}, {215, {1}, 4, {}},
        // Not read yet.
        {0, {}, 3, {}}, {52, {}, 3, {}}, {253, {}, 3, {}}, {195, {}, 3, {}}, {174, {}, 3, {}},
    };
    for (const Case& c : cases) {
        const kelo::driver::Statement answer = rig.Ask(c.id, c.params);
        EXPECT_EQ(answer.status, c.status) << c.id;
        EXPECT_EQ(answer.values, c.values) << c.id;
    }
    // None of the requests above may reach the line, neither the refused settings nor the queries
    // for values not yet read.
    EXPECT_TRUE(rig.slave.CommandTexts().empty());
}

// ---- settings and commands ----

struct SettingCase {
    const char* what;
    std::uint32_t id;
    std::vector<std::uint32_t> params;
    std::vector<std::string> frames;  // whole RTU frames in hex
    std::uint32_t status;
    // Zero also marks the row as a command, which the loop expects to be sent again when it is
    // repeated.
    std::uint32_t query;  // the entry's statement (0: none)
    // What the query answers afterwards. For a refused row this is the value from before the
    // request, which shows that the entry was kept.
    Values after;
};

// A setting is compared with the cached entry first and written only if it differs. The entry then
// keeps the parameter as given, not the converted register value, so 7199 seconds is written as 1
// hour but is still answered as 7199.
TEST(TavoConverse, SettingsWriteOneRegisterAndKeepTheParameter)
{
    // A frame reads as slave 01, function 10, register 0147 (327), one register, two bytes, the
    // value 00E6 (230) and the check. Times are cut down to whole units: 7300 seconds is 2 hours,
    // 130 seconds 2 minutes. Settings on u375 replace only their own bits of the prepared word
    // 0x0F3F: 179 with 1 turns bits 8-9 from 3 to 1 and gives 0x0D3F. A parameter too big for its
    // bits or for a 16-bit register answers 4 and sends nothing. Commands carry function 68
    // instead of 10.
    const std::vector<SettingCase> cases = {
        {"98 writes u327", 98, {230}, {"01 10 01 47 00 01 02 00 E6 38 6D"}, 0, 66, {230}},
        {"98 the cached value", 98, {220}, {}, 0, 66, {220}},
        {"98 above a register", 98, {70000}, {}, 4, 66, {220}},
        {"97 in hours", 97, {7199}, {ToHex(WithCrc(FromHex("01 10 01 40 00 01 02 00 01")))}, 0, 65, {7199}},
        {"97 the cached value", 97, {7200}, {}, 0, 65, {7200}},
        {"99", 99, {60}, {ToHex(WithCrc(FromHex("01 10 01 48 00 01 02 00 3C")))}, 0, 67, {60}},
        {"179 on u375", 179, {1}, {"01 10 01 77 00 01 02 0D 3F F8 97"}, 0, 178, {1}},
        {"179 the cached value", 179, {3}, {}, 0, 178, {3}},
        {"179 beyond two bits", 179, {4}, {}, 4, 178, {3}},
        {"287 bits 10-11", 287, {1}, {ToHex(WithCrc(FromHex("01 10 01 77 00 01 02 07 3F")))}, 0, 267, {1}},
        {"287 beyond two bits", 287, {5}, {}, 4, 267, {3}},
        {"288 bits 6-7", 288, {2}, {ToHex(WithCrc(FromHex("01 10 01 77 00 01 02 0F BF")))}, 0, 268, {2}},
        {"288 beyond two bits", 288, {4}, {}, 4, 268, {0}},
        {"215 both windows", 215, {7, 1}, {ToHex(WithCrc(FromHex("01 10 01 77 00 01 02 0F 0F")))}, 0, 198, {1}},
        {"215 both cached", 215, {7, 7}, {}, 0, 197, {7}},
        {"215 beyond three bits", 215, {8, 1}, {}, 4, 197, {7}},
        {"215 second beyond three bits", 215, {1, 8}, {}, 4, 198, {7}},
        {"285", 285, {9}, {ToHex(WithCrc(FromHex("01 10 01 31 00 01 02 00 09")))}, 0, 265, {9}},
        {"286", 286, {9}, {ToHex(WithCrc(FromHex("01 10 01 32 00 01 02 00 09")))}, 0, 266, {9}},
        {"289", 289, {9}, {ToHex(WithCrc(FromHex("01 10 01 38 00 01 02 00 09")))}, 0, 269, {9}},
        {"290", 290, {9}, {ToHex(WithCrc(FromHex("01 10 01 39 00 01 02 00 09")))}, 0, 270, {9}},
        {"291", 291, {9}, {ToHex(WithCrc(FromHex("01 10 01 3A 00 01 02 00 09")))}, 0, 271, {9}},
        {"292", 292, {9}, {ToHex(WithCrc(FromHex("01 10 01 3E 00 01 02 00 09")))}, 0, 272, {9}},
        {"293", 293, {9}, {ToHex(WithCrc(FromHex("01 10 01 3F 00 01 02 00 09")))}, 0, 273, {9}},
        {"294", 294, {9}, {ToHex(WithCrc(FromHex("01 10 01 3D 00 01 02 00 09")))}, 0, 274, {9}},
        {"295", 295, {9}, {ToHex(WithCrc(FromHex("01 10 01 33 00 01 02 00 09")))}, 0, 275, {9}},
        {"296", 296, {9}, {ToHex(WithCrc(FromHex("01 10 01 3B 00 01 02 00 09")))}, 0, 276, {9}},
        {"297", 297, {9}, {ToHex(WithCrc(FromHex("01 10 01 3C 00 01 02 00 09")))}, 0, 277, {9}},
        {"298 in hours", 298, {7300}, {ToHex(WithCrc(FromHex("01 10 01 7D 00 01 02 00 02")))}, 0, 278, {7300}},
        {"299 in minutes", 299, {130}, {ToHex(WithCrc(FromHex("01 10 01 7E 00 01 02 00 02")))}, 0, 279, {130}},
        {"300 in minutes", 300, {61}, {ToHex(WithCrc(FromHex("01 10 01 7F 00 01 02 00 01")))}, 0, 280, {61}},
        {"301 in minutes", 301, {600}, {ToHex(WithCrc(FromHex("01 10 01 75 00 01 02 00 0A")))}, 0, 281, {600}},
        {"302", 302, {9}, {ToHex(WithCrc(FromHex("01 10 01 76 00 01 02 00 09")))}, 0, 282, {9}},
        {"303", 303, {9}, {ToHex(WithCrc(FromHex("01 10 01 2F 00 01 02 00 09")))}, 0, 283, {9}},
        {"305", 305, {9}, {ToHex(WithCrc(FromHex("01 10 01 37 00 01 02 00 09")))}, 0, 47, {9}},
        {"319", 319, {9}, {ToHex(WithCrc(FromHex("01 10 01 30 00 01 02 00 09")))}, 0, 318, {9}},
        {"319 above a register", 319, {0x10000}, {}, 4, 318, {2}},
        // Commands: sent every time.
        {"123 quick test", 123, {}, {"01 68 01 63 00 01 02 00 0F F9 85"}, 0, 0, {}},
        {"124", 124, {}, {ToHex(WithCrc(FromHex("01 68 01 63 00 01 02 00 F0")))}, 0, 0, {}},
        {"126", 126, {}, {ToHex(WithCrc(FromHex("01 68 01 63 00 01 02 00 00")))}, 0, 0, {}},
        {"263", 263, {}, {ToHex(WithCrc(FromHex("01 68 01 63 00 01 02 0F 00")))}, 0, 0, {}},
        {"264", 264, {}, {ToHex(WithCrc(FromHex("01 68 01 63 00 01 02 F0 00")))}, 0, 0, {}},
        {"217 on", 217, {1}, {"01 68 01 62 00 01 02 00 FF F8 10"}, 0, 0, {}},
        {"217 off", 217, {2}, {ToHex(WithCrc(FromHex("01 68 01 62 00 01 02 00 00")))}, 0, 0, {}},
    };
    for (const SettingCase& c : cases) {
        // Each row needs its own prepared rig, because the cached-value rows and the u375 words
        // depend on the starting registers, which an earlier write would have changed.
        TavoRig rig;
        ASSERT_TRUE(rig.Prepare());
        // Drops the frames of the preparation, so the log holds only what the request itself
        // sends.
        rig.slave.ClearLog();
        const kelo::driver::Statement answer = rig.Ask(c.id, c.params);
        EXPECT_EQ(answer.status, c.status) << c.what;
        EXPECT_TRUE(answer.values.empty()) << c.what;
        std::vector<std::string> frames;
        for (const std::string& command : rig.slave.CommandTexts()) {
            frames.push_back(ToHex(command));
        }
        // Refused and already cached settings have an empty list here, so this also checks that
        // they stay off the line.
        EXPECT_EQ(frames, c.frames) << c.what;
        if (c.query != 0) {
            EXPECT_EQ(rig.Ask(c.query).values, c.after) << c.what;
        }
        // The same request again: a setting sends nothing, a command again.
        if (c.status == 0) {
            rig.slave.ClearLog();
            EXPECT_EQ(rig.Ask(c.id, c.params).status, 0u) << c.what;
            // The repeated setting now equals its entry and is answered with 0 without a frame.
            // This would fail for the time settings if the entry held the rounded register value.
            EXPECT_EQ(rig.slave.CommandTexts().size(), c.query == 0 ? c.frames.size() : 0u) << c.what;
        }
    }
}

// Each setting must build on the word left by the one before. Starting from the prepared word each
// time would undo the earlier settings.
TEST(TavoConverse, TheU375SettingsShareOneWord)
{
    TavoRig rig;
    ASSERT_TRUE(rig.Prepare());
    // The word goes from 0x0F3F to 0x0D3F here, to 0x013F when 287 clears bits 10-11, and to
    // 0x012A when 215 puts 2 and 5 into the low six bits.
    ASSERT_EQ(rig.Ask(179, {1}).status, 0u);
    ASSERT_EQ(rig.Ask(287, {0}).status, 0u);
    ASSERT_EQ(rig.Ask(215, {2, 5}).status, 0u);
    EXPECT_EQ(rig.Ups().m_u375, 0x012A);  // 0x0F3F: bits 8-9 1, 10-11 0, 0-2 2, 3-5 5
    // The slave must hold the same word as the proxy; if the two drifted apart, the next setting
    // would write stale bits back.
    EXPECT_EQ(rig.slave.Register(TavoU(375)), 0x012A);
    EXPECT_EQ(rig.Ask(178).values, Values{1});
    EXPECT_EQ(rig.Ask(197).values, Values{2});
    EXPECT_EQ(rig.Ask(198).values, Values{5});
}

// The entry changes only after a write that succeeded. If it changed earlier, a repeat of the
// failed setting would match the cache and never be sent.
TEST(TavoConverse, AFailedSettingReportsTheModbusNumberAndKeepsTheEntry)
{
    struct Case {
        const char* what;
        std::function<void(ModbusSlave&)> fault;
        std::uint32_t status;
    };
    // A short reply and an exception share status 2. A bad check gives 4, the same number as a
    // refused parameter, but here the frames did go out. The last row loses only the first try, so
    // the second one succeeds.
    const std::vector<Case> cases = {
        {"ignored", [](ModbusSlave& slave) { slave.IgnoreWritesTo(TavoU(327)); }, 3},
        {"other address", [](ModbusSlave& slave) { slave.SetFault(ModbusSlave::Fault::OTHER_ADDRESS); }, 1},
        {"short", [](ModbusSlave& slave) { slave.SetFault(ModbusSlave::Fault::SHORT); }, 2},
        {"exception", [](ModbusSlave& slave) { slave.SetFault(ModbusSlave::Fault::EXCEPTION); }, 2},
        {"bad check", [](ModbusSlave& slave) { slave.SetFault(ModbusSlave::Fault::BAD_CHECK); }, 4},
        {"the first try only", [](ModbusSlave& slave) { slave.SetFault(ModbusSlave::Fault::SILENCE, 1); }, 0},
    };
    for (const Case& c : cases) {
        TavoRig rig;
        ASSERT_TRUE(rig.Prepare());
        rig.slave.ClearLog();
        // The fault is set after the preparation, which needs a working line to fill the entries.
        c.fault(rig.slave);
        EXPECT_EQ(rig.Ask(98, {230}).status, c.status) << c.what;
        // A failed write is tried once more, and the last row needs that second try to succeed, so
        // two frames go out in each row.
        EXPECT_EQ(rig.slave.CommandTexts().size(), c.status == 0 ? 2u : 2u) << c.what << ": two tries";
        EXPECT_EQ(rig.Ask(66).values, Values{c.status == 0 ? 230 : 220}) << c.what;
    }
}

// The new value depends on the one the slave holds now, so the setting reads u301 before it
// decides what to write and whether to write at all.
TEST(TavoConverse, TheU301SettingReadsFirstAndKeepsTheGroup)
{
    struct Case {
        std::uint16_t current;  // u301 on the slave
        std::uint32_t p;
        std::int32_t written;  // -1: nothing written
    };
    // The values 1 and 4 form one group, 2 and 6 the other, and the current value selects the
    // group. In these rows a parameter of 1 or 2 picks the lower member and 3 or more the higher:
    // 3 gives 4 from 4, but 6 from 2. The parameter itself is compared with the current value
    // before this mapping, so 2 on a current 1 still writes 1, while 1 on 1 writes nothing.
    const std::vector<Case> cases = {
        {4, 2, 1}, {4, 3, 4}, {1, 5, 4}, {1, 2, 1}, {1, 1, -1}, {2, 3, 6}, {6, 1, 2}, {6, 2, 2}, {2, 7, 6}, {4, 4, -1},
    };
    for (const Case& c : cases) {
        TavoRig rig;
        ASSERT_TRUE(rig.Prepare());
        // Changed behind the proxy's back after the preparation: its entry still says 4, so the
        // rows with another value pass only if the fresh reading is used.
        rig.slave.SetRegister(TavoU(301), c.current);
        rig.slave.ClearLog();
        rig.slave.ClearWrites();
        const kelo::driver::Statement answer = rig.Ask(304, {c.p});
        EXPECT_EQ(answer.status, 0u);
        EXPECT_EQ(rig.Frames().front(), "65 301 1");
        if (c.written < 0) {
            EXPECT_TRUE(rig.slave.Writes().empty()) << c.current << " " << c.p;
            // Even without a write the entry takes over the value just read: the row with 1 and 1
            // answers 1, not the cached 4.
            EXPECT_EQ(rig.Ask(284).values, Values{c.current});
        } else {
            ASSERT_EQ(rig.slave.Writes().size(), 1u) << c.current << " " << c.p;
            EXPECT_EQ(rig.slave.Writes()[0].values, std::vector<std::uint16_t>{static_cast<std::uint16_t>(c.written)});
            EXPECT_EQ(rig.Ask(284).values, Values{c.written});
        }
    }
    // The read fails both tries (3): the cached 4 is used and the write's
    // status is the answer.
    TavoRig rig;
    ASSERT_TRUE(rig.Prepare());
    rig.slave.SetFault(ModbusSlave::Fault::SILENCE, 1, 2);
    EXPECT_EQ(rig.Ask(304, {2}).status, 0u);
    // The cached 4 selected the group of 1 and 4, and the parameter 2 its lower member. This 1 is
    // the cached value the next request is compared with.
    EXPECT_EQ(rig.Ask(284).values, Values{1});
    // Equal to the value read, after a failed read: the read's status stays.
    rig.slave.SetFault(ModbusSlave::Fault::SILENCE, 1, 2);
    EXPECT_EQ(rig.Ask(304, {1}).status, 3u);
}

// ---- computed answers ----

TEST(TavoConverse, CountsModulesFromTheRatings)
{
    // The count is the rated power divided by the rating of one unit, taken from two entries that
    // are set by hand here.
    struct Case {
        bool ratedAvailable;
        std::uint32_t rated;
        std::uint32_t unit;
        std::uint32_t status;
        Values values;
    };
    // The division drops the remainder: 70000 by 20000 is 3, not 4. The result is not limited to
    // the ten module flags, so 240000 gives 12.
    const std::vector<Case> cases = {
        {true, 60000, 20000, 0, {3}}, {true, 70000, 20000, 0, {3}}, {true, 240000, 20000, 0, {12}},
        {true, 60000, 0, 3, {}},  // nothing to divide by
        {false, 60000, 20000, 3, {}},
    };
    for (const Case& c : cases) {
        TavoRig rig;
        // Sets availability and value together. The rig is not prepared, so nothing but these two
        // entries can supply the answer.
        rig.Ups().m_ratedVa = {{c.ratedAvailable}, c.rated};
        rig.Ups().m_ratingPerUnit = {{true}, c.unit};
        const kelo::driver::Statement answer = rig.Ask(253);
        EXPECT_EQ(answer.status, c.status) << c.rated << "/" << c.unit;
        EXPECT_EQ(answer.values, c.values) << c.rated << "/" << c.unit;
    }
}

TEST(TavoConverse, Flag195WeighsTheModuleColumns)
{
    using Flags = std::vector<bool>;
    // Ten flags, one for each module, whatever number of units the ratings give.
    const Flags none(10, false);
    const Flags all(10, true);
    // A column in which a single module differs from the other nine: one(0, false) is clear for
    // module 0 and set for the rest, which in column 0 counts as one module.
    const auto one = [](std::size_t module, bool value) {
        Flags flags(10, !value);
        flags[module] = value;
        return flags;
    };
    struct Case {
        const char* what;
        std::function<void(TavoUps&)> setup;
        Values values;
    };
    // The answer is 1 if status flag 52 is set and u301 is 4 or 6, unless the number of clear
    // flags in column 0 is above zero and equals the number of set flags in column 2 or column 5.
    // Numbers are compared, not positions: one clear flag against three set ones differs, though
    // the same module is among them. Only the first units count: 60000 by 20000 gives three, so
    // module 5 is ignored. A unit rating of 0 counts ten, and twelve units stop at the ten flags.
    const std::vector<Case> cases = {
        {"I4 81 is 2, u301 4, no module clear in column 0", [](TavoUps&) {}, {1}},
        {"I4 81 not 2", [](TavoUps& ups) { ups.m_statusFlag52.value = false; }, {0}},
        {"u301 2", [](TavoUps& ups) { ups.m_u301.value = 2; }, {0}},
        {"u301 6", [](TavoUps& ups) { ups.m_u301.value = 6; }, {1}},
        {"u301 unavailable", [](TavoUps& ups) { ups.m_u301.property.available = false; }, {0}},
        {"column 5 matches", [&](TavoUps& ups) {
             ups.m_moduleFlags[0].value = one(0, false);
             ups.m_moduleFlags[5].value = one(0, true);
         }, {0}},
        {"column 2 matches", [&](TavoUps& ups) {
             ups.m_moduleFlags[0].value = one(1, false);
             ups.m_moduleFlags[2].value = one(1, true);
         }, {0}},
        {"counts differ", [&](TavoUps& ups) {
             ups.m_moduleFlags[0].value = one(1, false);
             ups.m_moduleFlags[2].value = all;
             ups.m_moduleFlags[5].value = all;
         }, {1}},
        {"beyond the three units", [&](TavoUps& ups) {
             ups.m_moduleFlags[0].value = one(5, false);
             ups.m_moduleFlags[5].value = one(5, true);
         }, {1}},
        {"a unit rating of 0 counts ten", [&](TavoUps& ups) {
             ups.m_ratingPerUnit.value = 0;
             ups.m_moduleFlags[0].value = one(5, false);
             ups.m_moduleFlags[5].value = one(5, true);
         }, {0}},
        {"twelve units count the ten flags", [&](TavoUps& ups) {
             ups.m_ratedVa.value = 240000;
             ups.m_moduleFlags[0].value = one(9, false);
             ups.m_moduleFlags[5].value = one(9, true);
         }, {0}},
        {"column 0 unavailable", [&](TavoUps& ups) {
             ups.m_moduleFlags[0].property.available = false;
             ups.m_moduleFlags[0].value = one(0, false);
             ups.m_moduleFlags[5].value = one(0, true);
         }, {1}},
        {"column 5 unavailable", [&](TavoUps& ups) {
             ups.m_moduleFlags[5].property.available = false;
             ups.m_moduleFlags[0].value = one(0, false);
             ups.m_moduleFlags[5].value = one(0, true);
         }, {1}},
        {"a shorter list", [&](TavoUps& ups) {
             ups.m_ratedVa.value = 200000;
             ups.m_moduleFlags[0].value = Flags{true, false};
             ups.m_moduleFlags[5].value = Flags(10, false);
         }, {1}},
    };
    for (const Case& c : cases) {
        TavoRig rig;
        TavoUps& ups = rig.Ups();
        // The starting state answers 1: both conditions hold and column 0 has no clear flag to
        // match. Each row then changes only what its name says.
        ups.m_statusFlag52 = {{true}, true};
        ups.m_u301 = {{true}, 4};
        ups.m_ratedVa = {{true}, 60000};
        ups.m_ratingPerUnit = {{true}, 20000};
        for (auto& column : ups.m_moduleFlags) {
            column = {{true}, none};
        }
        ups.m_moduleFlags[0].value = all;  // column 0: true is a module not at 1
        // Runs after the defaults, since it would otherwise be overwritten by them.
        c.setup(ups);
        const kelo::driver::Statement answer = rig.Ask(195);
        // Status 0 is expected even where u301 or a column is unavailable; that shows only in the
        // value, 0 for u301 and 1 for a column, because an unavailable column cannot produce a
        // match.
        EXPECT_EQ(answer.status, 0u) << c.what;
        EXPECT_EQ(answer.values, c.values) << c.what;
    }
}

}  // namespace
}  // namespace test
}  // namespace veltranova
