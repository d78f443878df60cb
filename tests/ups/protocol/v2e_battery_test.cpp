/*
 * Runs the v2e battery, cabinet, energy, event, outlet, date and fault decoders on literal replies
 * and compares their results. A reply is framed by "#" and a carriage return, and the call on it
 * returns whether it was accepted, while ErrorCode, operator! and the public fields tell how far
 * decoding got. These answers can differ: a refused reply may leave a valid decoder with code 0,
 * or values read before the bad field. The battery module decoder also holds two flag decoders
 * with states of their own, which are tested through it and alone. Tables build a new decoder for
 * each row, so no row depends on an earlier one.
 */
#include "ups/protocol/v2e_battery.h"

#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2e {
namespace {

using Strings = std::vector<std::string>;
using Bools = std::vector<bool>;

// ---- battery module ----

struct ModuleRefusal {
    // valid is the state that operator! negates and is kept apart from the result of the call,
    // because a refused reply can leave the decoder valid.
    const char* name;
    std::string reply;
    bool valid;
    int code;
};

TEST(BatteryModuleStatusResponserTest, RefusesBadReplies)
{
    // The first field is a count c, followed by one more number and two lists of c texts each, so
    // 2 + 2c fields have to be there. With c = 4 that is ten, and the row has nine. For 2147483647
    // the doubled count no longer fits a 32-bit int, and the reply still has to be refused. A
    // count that is no number is refused without an error: the decoder stays valid with code 0.
    const ModuleRefusal cases[] = {
        {"no module", "#NE\r", false, RESP_ERR_NO_AVAILABLE_ITEM},
        {"no module padded", "# NE \r", false, RESP_ERR_NO_AVAILABLE_ITEM},
        {"other single field", "#XY\r", false, RESP_ERR_FORMAT_ESSENTIAL},
        {"ups error", "#-2\r", false, 2},
        {"empty", "", false, RESP_ERR_EMPTY},
        {"broken frame", "NE\r", false, RESP_ERR_FORMAT_ESSENTIAL},
        {"second list outside", "#4,0,a,b,c,d,e,f,g\r", false, RESP_ERR_TOO_LESS_ITEMS},
        {"too few fixed", "#1,7,A,B\r", false, RESP_ERR_TOO_LESS_ITEMS},
        {"count far below zero", "#-6,0,a,b,c,d,e,f\r", false, RESP_ERR_TOO_LESS_ITEMS},
        {"count beyond any reply", "#2147483647,0,a,b,c\r", false, RESP_ERR_TOO_LESS_ITEMS},
        {"count not a number", "#x,1,a,b,c,d\r", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BatteryModuleStatusResponser module;
        EXPECT_FALSE(module(c.reply));
        EXPECT_EQ(!c.valid, !module);
        EXPECT_EQ(c.code, module.ErrorCode());
        // The number and list checked here keep their initial values, even where the count itself
        // was readable.
        EXPECT_EQ(0, module.info1);
        EXPECT_TRUE(module.info3.empty());
    }
}

TEST(BatteryModuleStatusResponserTest, DecodesListsAndFlags)
{
    BatteryModuleStatusResponser module;
    ASSERT_TRUE(module("#1,7,A,B,\xC8,\xE0\r"));
    EXPECT_FALSE(!module);
    EXPECT_EQ(1, module.info1);
    EXPECT_EQ(7, module.info2);
    EXPECT_EQ(Strings{"A"}, module.info3);
    EXPECT_EQ(Strings{"B"}, module.info4);
    // There is one byte per module, and each of the five lists takes one bit of it. 0xC8 has bits
    // 6 and 3 set below the top bit, which turn on lists 0 and 3.
    const Bools equalizing[5] = {{true}, {false}, {false}, {true}, {false}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(equalizing[i], module.equalizing.bitLists[i]) << i;
    }
    // 0xE0 has bits 6 and 5 set below the top bit, which are the pack flags 0 and 1.
    const bool pack[6] = {true, true, false, false, false, false};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(pack[i], module.pack.packBits[i]) << i;
    }
    EXPECT_FALSE(!module.pack);
    EXPECT_FALSE(!module.equalizing);
}

TEST(BatteryModuleStatusResponserTest, ListsMayReachTheFlagFields)
{
    // c = 2 and 7 fields: the second list ends on the equalizing field.
    BatteryModuleStatusResponser module;
    // The two flag fields are the last two of the reply, wherever the lists end. With c = 2 the
    // second list takes fields 4 and 5, so 0x88 is both its last text and the equalizing byte.
    // Spaces in the list texts are kept.
    ASSERT_TRUE(module("#2,5, a,b ,c,\x88,\xC0\r"));
    EXPECT_EQ(Strings({" a", "b "}), module.info3);
    EXPECT_EQ(Strings({"c", "\x88"}), module.info4);
    EXPECT_EQ(Bools{false}, module.equalizing.bitLists[0]);
    EXPECT_EQ(Bools{true}, module.equalizing.bitLists[3]);
}

TEST(BatteryModuleStatusResponserTest, EmptyFlagFieldsRefuseOnlyTheComponents)
{
    BatteryModuleStatusResponser module;
    // The module is accepted with code 0 although neither flag field holds a byte; the error
    // stands only in pack and equalizing. Whoever uses the flags has to ask these components too.
    ASSERT_TRUE(module("#0,,x,y,,\r"));
    EXPECT_EQ(0, module.ErrorCode());
    EXPECT_EQ(0, module.info2);
    EXPECT_TRUE(module.info3.empty());
    EXPECT_EQ(RESP_ERR_NO_FLAG_BYTE, module.pack.ErrorCode());
    EXPECT_EQ(RESP_ERR_NO_FLAG_BYTE, module.equalizing.ErrorCode());

    BatteryModuleStatusResponser odd;
    ASSERT_TRUE(odd("#1,q,A,B,\x80,\x80\r"));
    EXPECT_EQ(1, odd.info2);  // not a number: the count, the last number read
}

TEST(FlagComponentsTest, DecodeAlone)
{
    PackStatusResponser pack;
    // 0xF8 has just five bits set, so six true flags also need the second byte.
    ASSERT_TRUE(pack("#\xF8\xE0\x7F\r"));
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(pack.packBits[i]) << i;
    }
    PackStatusResponser blank;
    // Parse takes the bare bytes of a field, the call a whole framed reply. That is why nothing at
    // all gives a missing flag byte here, but "#\r" below gives a framing error.
    EXPECT_FALSE(blank.Parse(""));
    EXPECT_EQ(RESP_ERR_NO_FLAG_BYTE, blank.ErrorCode());
    PackStatusResponser framed;
    EXPECT_FALSE(framed("#\r"));
    EXPECT_EQ(RESP_ERR_FORMAT_ESSENTIAL, framed.ErrorCode());

    EqualizingStatusResponser equalizing;
    // Two bytes give lists of two entries, one per module. 0xC1 sets bits 6 and 0, for lists 0 and
    // 4; 0x09 sets bits 3 and 0, for lists 3 and 4. The second byte is accepted without its top
    // bit.
    ASSERT_TRUE(equalizing("#\xC1\x09\r"));
    EXPECT_EQ(Bools({true, false}), equalizing.bitLists[0]);
    EXPECT_EQ(Bools({false, false}), equalizing.bitLists[1]);
    EXPECT_EQ(Bools({false, true}), equalizing.bitLists[3]);
    EXPECT_EQ(Bools({true, true}), equalizing.bitLists[4]);
    EqualizingStatusResponser none;
    EXPECT_FALSE(none.Parse(""));
    EXPECT_EQ(RESP_ERR_NO_FLAG_BYTE, none.ErrorCode());
}

// ---- pack quantities, cabinets ----

struct QuantityCase {
    const char* name;
    std::string reply;
    bool accepted;
    int code;
    int packType, field1, field2;
};

TEST(BatteryPackQuantitiesResponserTest, Table)
{
    // The letter gives the type: m is 1, M is 2, and a is 0, as is an unknown letter. A field that
    // is no number takes the last number read, so "#m,6,z" gives 6 twice, while "#m,z,5" leaves
    // field1 at 0 because nothing was read before it. A fourth field is ignored.
    const QuantityCase cases[] = {
        {"m", "#m,2,0\r", true, 0, 1, 2, 0},
        {"M", "#M, 3 ,4,9\r", true, 0, 2, 3, 4},
        {"a", "#a,1,1\r", true, 0, 0, 1, 1},
        {"unknown letter", "#Q,2,0\r", true, 0, 0, 2, 0},
        {"empty fields kept", "#m,,\r", true, 0, 1, 0, 0},
        {"field2 not a number", "#m,6,z\r", true, 0, 1, 6, 6},
        {"field1 not a number", "#m,z,5\r", true, 0, 1, 0, 5},
        {"too few", "#m,2\r", false, RESP_ERR_TOO_LESS_ITEMS, 0, 0, 0},
        {"ups error", "#-3\r", false, 3, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BatteryPackQuantitiesResponser q;
        EXPECT_EQ(c.accepted, q(c.reply));
        EXPECT_EQ(c.code, q.ErrorCode());
        EXPECT_EQ(c.packType, q.packType);
        EXPECT_EQ(c.field1, q.field1);
        EXPECT_EQ(c.field2, q.field2);
    }
}

TEST(CabinetRepliesTest, ModelsAndAmounts)
{
    BatteryCabinetModelsResponser models;
    // Model names keep their spaces, and an empty field keeps its place in the list.
    ASSERT_TRUE(models("#A1, B2,,C\r"));
    EXPECT_EQ(Strings({"A1", " B2", "", "C"}), models.models);
    BatteryCabinetModelsResponser refused;
    EXPECT_FALSE(refused("#-5\r"));
    EXPECT_EQ(5, refused.ErrorCode());

    struct AmountCase {
        const char* name;
        std::string reply;
        bool accepted;
        int code;
        std::vector<int> amounts;
    };
    // An empty field is skipped here, so "#1,,3" gives two amounts and an index no longer tells
    // the position in the reply. Numbers must be exact: even the space in "2 " refuses the reply.
    // Amounts read before the refusal stay.
    const AmountCase cases[] = {
        {"list", "#1,,3\r", true, 0, {1, 3}},
        {"not a number", "#1,x,3\r", false, RESP_ERR_NOT_NUMBER, {1}},
        {"inexact", "#1,2 ,3\r", false, RESP_ERR_NOT_EXACT_NUMBER, {1}},
        {"too big", "#99999999999\r", false, RESP_ERR_NOT_NUMBER, {}},
        {"ups error", "#-4\r", false, 4, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ParticularExtCabinetAmountResponser a;
        EXPECT_EQ(c.accepted, a(c.reply));
        EXPECT_EQ(c.code, a.ErrorCode());
        EXPECT_EQ(c.amounts, a.amounts);
    }
}

// ---- energy, events, outlets ----

TEST(CumulativeEnergyConsumptionResponserTest, Table)
{
    struct Case {
        std::string reply;
        bool accepted;
        int code;
        std::string text;
    };
    // The value is checked as a number but kept as text, without the outer spaces and with its
    // leading zeros. 4294967296 is one more than 32 bits can hold. A negative number is an error
    // code given back as positive; -2147483648 has no positive counterpart in a 32-bit int and is
    // reported as out of range.
    const Case cases[] = {
        {"#12345\r", true, 0, "12345"},
        {"#  0012 \r", true, 0, "0012"},
        {"#12 345\r", false, RESP_ERR_NOT_EXACT_NUMBER, ""},
        {"#kWh\r", false, RESP_ERR_NOT_NUMBER, ""},
        {"#4294967296\r", false, RESP_ERR_NOT_NUMBER, ""},
        {"#-1\r", false, 1, ""},
        {"#-2147483648\r", false, RESP_ERR_DATA_OUT_OF_RANGE, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        CumulativeEnergyConsumptionResponser e;
        EXPECT_EQ(c.accepted, e(c.reply));
        EXPECT_EQ(c.code, e.ErrorCode());
        EXPECT_EQ(c.text, e.text);
    }
}

TEST(UpsEventCodeResultResponserTest, Table)
{
    struct Case {
        std::string reply;
        bool accepted;
        int code;
        Strings codes;
    };
    // Kept codes have the form of a capital C, two digits, a dot and one digit. "C1.23", "c12.3",
    // "X" and empty pieces are dropped without refusing the reply, so an accepted reply can give
    // no codes.
    const Case cases[] = {
        {"#C12.3;C1.23;C01.5;\r", true, 0, {"C12.3", "C01.5"}},
        {"#C12.3;X;C01.5\r", true, 0, {"C12.3", "C01.5"}},
        {"#c12.3;;C99.9\r", true, 0, {"C99.9"}},
        {"#0\r", true, 0, {}},
        {"#-7\r", false, 7, {}},
        {"x\r", false, RESP_ERR_FORMAT_ESSENTIAL, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        UpsEventCodeResultResponser e;
        EXPECT_EQ(c.accepted, e(c.reply));
        EXPECT_EQ(c.code, e.ErrorCode());
        EXPECT_EQ(c.codes, e.codes);
    }
}

TEST(OutletInformationResponserTest, Table)
{
    struct Case {
        std::string reply;
        bool accepted;
        int code;
        std::vector<int> items;
    };
    // Only the start of a field has to be a number: "2x" counts as 2 and "3.9" as 3. An empty
    // field is refused, unlike in the cabinet amounts. A negative number at any place shown ends
    // the decoding with its error code, and the items before it stay.
    const Case cases[] = {
        {"#1,2,3\r", true, 0, {1, 2, 3}},
        {"#1, 2x,3.9\r", true, 0, {1, 2, 3}},
        {"#1,2,\r", false, RESP_ERR_NOT_NUMBER, {1, 2}},
        {"#1,-4\r", false, 4, {1}},
        {"#1,-2147483648\r", false, RESP_ERR_DATA_OUT_OF_RANGE, {1}},
        {"#5,3000000000\r", false, RESP_ERR_NOT_NUMBER, {5}},
        {"#\r", false, RESP_ERR_FORMAT_ESSENTIAL, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        OutletInformationResponser o;
        EXPECT_EQ(c.accepted, o(c.reply));
        EXPECT_EQ(c.code, o.ErrorCode());
        EXPECT_EQ(c.items, o.items);
    }
}

// ---- replacement date ----

// The two-digit year of this century that a pair "yy" of a reply stands for.
bool ThisCenturyHas(int yy, int month, int day)
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Dividing the full year by 100 gives the century: any year from 2000 to 2099 gives 20, so the
    // pair 24 becomes 2024.
    const int century = (local.tm_year + 1900) / 100;
    return BatteryReplacedDateResponser::CheckDate(century * 100 + yy, month, day);
}

TEST(BatteryReplacedDateResponserTest, Table)
{
    struct Case {
        const char* name;
        std::string reply;
        bool accepted;
        bool valid;
        int code;
        std::string date;
        bool hasExtra;
        std::string extra;
    };
    // A wrong date in a good frame is accepted and stored as "999999". An error code leaves the
    // same text but refuses the reply, while a broken frame leaves the date empty. The extra text
    // is the raw rest after the comma, with the carriage return still on it. An empty date is
    // refused with a valid decoder and code 0, and its extra text is stored all the same.
    const Case cases[] = {
        {"real date", "#240115\r", true, true, 0, "240115", false, ""},
        {"30 February", "#240230\r", true, true, 0, "999999", false, ""},
        {"month 13", "#241301\r", true, true, 0, "999999", false, ""},
        {"day 0", "#240100\r", true, true, 0, "999999", false, ""},
        {"short", "#2401\r", true, true, 0, "999999", false, ""},
        {"letters", "#24ab15\r", true, true, 0, "999999", false, ""},
        {"ups error", "#-4\r", false, false, 4, "999999", false, ""},
        {"no date", "#999999\r", true, true, 0, "999999", false, ""},
        {"extra", "#240115,36\r", true, true, 0, "240115", true, "36\r"},
        {"empty date", "#,36\r", false, true, 0, "", true, "36\r"},
        {"broken frame", "240115\r", false, false, RESP_ERR_FORMAT_ESSENTIAL, "", false, ""},
    };
    // The table relies on the pair 24 giving a real date in the current century, so this is
    // settled before the rows run.
    ASSERT_TRUE(ThisCenturyHas(24, 1, 15));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BatteryReplacedDateResponser d;
        EXPECT_EQ(c.accepted, d(c.reply));
        EXPECT_EQ(c.code, d.ErrorCode());
        EXPECT_EQ(!c.valid, !d);
        EXPECT_EQ(c.date, d.date);
        EXPECT_EQ(c.hasExtra, d.hasExtra);
        EXPECT_EQ(c.extra, d.extra);
    }
}

TEST(BatteryReplacedDateResponserTest, CheckDate)
{
    struct Case {
        int year, month, day;
        bool real;
    };
    // 2000 is a leap year because it can be divided by 400. 1 January 1899 is a real day but lies
    // below the accepted years.
    const Case cases[] = {
        {2024, 2, 29, true}, {2023, 2, 29, false}, {2024, 4, 31, false}, {2024, 12, 31, true},
        {1899, 1, 1, false}, {2024, 0, 1, false},  {2024, 1, 32, false}, {2000, 2, 29, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" +
                     std::to_string(c.day));
        EXPECT_EQ(c.real, BatteryReplacedDateResponser::CheckDate(c.year, c.month, c.day));
    }
}

// ---- fault result ----

TEST(FaultResultResponserTest, Table)
{
    struct Case {
        const char* name;
        std::string reply;
        bool accepted;
        int code;
        std::vector<unsigned int> faults;
        std::string text;
    };
    // Two bytes use one layout, three or more another: fault 0 is bit 5 of 0xA0 in the first and
    // bit 6 of 0xC0 in the second. Faults come in bit order, not sorted. The text joins the bytes
    // in hexadecimal without padding, so 0x82, 0x0C, 0x05 become "0x82c5". It ends at a comma, but
    // the comma's own byte, 0x2C, is still decoded as flags. A single byte is refused after its
    // text has been stored.
    const Case cases[] = {
        {"two bytes", "#\xA0\x84\r", true, 0, {0, 16}, "0xa084"},
        {"two bytes, every id", "#\xB3\x87\r", true, 0, {0, 17, 11, 14, 16, 6, 15}, "0xb387"},
        {"three bytes", "#\xC0\x80\x82\r", true, 0, {0, 15}, "0xc08082"},
        {"no leading zeros", "#\x82\x0C\x05\r", true, 0, {5, 9, 14}, "0x82c5"},
        {"last byte ids", "#\x80\x80\x80\x80\x80\x80\xFE\xFF\r", true, 0,
         {28, 29, 30, 31, 32, 33}, "0x808080808080feff"},
        {"text stops at comma", "#\xC1\x80,\x80\r", true, 0, {0, 11, 13, 14}, "0xc180"},
        {"single byte", "#\xC1\r", false, RESP_ERR_TOO_LESS_ITEMS, {}, "0xc1"},
        {"ups error", "#-9\r", false, 9, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FaultResultResponser f;
        EXPECT_EQ(c.accepted, f(c.reply));
        EXPECT_EQ(c.code, f.ErrorCode());
        EXPECT_EQ(c.faults, f.faults);
        EXPECT_EQ(c.text, f.faultText);
    }
}

}  // namespace
}  // namespace v2e
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
