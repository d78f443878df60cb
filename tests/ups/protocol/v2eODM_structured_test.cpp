// The v2eODM replies of several values: identity, source, power, battery
// ratings, ranges, capability flags, fault result and outlet properties.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ups/protocol/v2eODM_structured.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2eODM {
namespace {

using Ints = std::vector<int>;
using Texts = std::vector<std::string>;

// The bits of present follow the field order from bit 0: an empty model gives 0x0E, an empty
// version 0x0D, and seven filled fields 0x7F. Four fields are the minimum, and a shorter reply is
// refused before anything is stored, so model keeps its default "Battery Backup".
TEST(V2eOdmIdentity, DecodesTheTextsAndTheFirmwareVersion)
{
    struct Case {
        std::string reply;
        int code;
        std::string model;
        std::uint32_t packed;
        std::string version;
        bool notNumeric;
        std::uint32_t present;
    };
    // The firmware version is packed with its first part in the top byte. In "1.234" the three
    // digits after the dot become one part each, giving 0x01020304, while "12.34" stays two parts,
    // 12 and 34, giving 0x0C220000. A fifth part is ignored. In "1.256.0" the part 256 does not
    // fit a byte, so the version counts as not numeric, yet the reply is still accepted. An empty
    // version leaves notNumeric false and shows only in the mask.
    const std::vector<Case> cases = {
        {"#M,1.234,S,K\r", 0, "M", 0x01020304u, "1.2.3.4", false, 0x0Fu},
        {"#,1.234,S,K\r", 0, "Battery Backup", 0x01020304u, "1.2.3.4", false, 0x0Eu},
        {"#M,12.34,S,K\r", 0, "M", 0x0C220000u, "12.34", false, 0x0Fu},
        {"#M,1.2.3.4.5,S,K\r", 0, "M", 0x01020304u, "1.2.3.4", false, 0x0Fu},
        {"#M,2.,S,K\r", 0, "M", 0x02000000u, "2.0", false, 0x0Fu},
        {"#M,2,S,K\r", 0, "M", 0x02000000u, "2.0", false, 0x0Fu},
        {"#M,0.123,S,K\r", 0, "M", 0x00010203u, "0.1.2.3", false, 0x0Fu},
        // No six-character form in this dialect: 2345 is no byte.
        {"#M,1.2345,S,K\r", 0, "M", 0, "0.0", true, 0x0Fu},
        {"#M,V1.2,S,K\r", 0, "M", 0, "0.0", true, 0x0Fu},
        {"#M,1.256,S,K\r", 0, "M", 0x01020506u, "1.2.5.6", false, 0x0Fu},
        {"#M,1.256.0,S,K\r", 0, "M", 0, "0.0", true, 0x0Fu},
        {"#M,,S,K\r", 0, "M", 0, "0.0", false, 0x0Du},
        {"#  M  , 1.234 ,S,K,5,6,7\r", 0, "M", 0x01020304u, "1.2.3.4", false, 0x7Fu},
        {"#M,1.234,S\r", RESP_ERR_TOO_LESS_ITEMS, "Battery Backup", 0, "0.0", false, 0},
        {"#-3\r", 3, "Battery Backup", 0, "0.0", false, 0},
        {"", RESP_ERR_EMPTY, "Battery Backup", 0, "0.0", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        // A new decoder for each row, so that the expected defaults can't be values left by the
        // row before.
        IdentityResponser identity;
        EXPECT_EQ(identity(c.reply), c.code == 0);
        EXPECT_EQ(identity.ErrorCode(), c.code);
        EXPECT_EQ(identity.model, c.model);
        EXPECT_EQ(identity.firmwareVersion.packed, c.packed);
        EXPECT_EQ(identity.firmwareVersion.text, c.version);
        EXPECT_EQ(identity.firmwareNotNumeric, c.notNumeric);
        EXPECT_EQ(identity.present, c.present);
    }
    // The table leaves the later texts unchecked; here each field has its own text, so two swapped
    // fields would show.
    IdentityResponser identity;
    ASSERT_TRUE(identity("#M,1.234,SN42,Maker,Usb1,Lcd2\r"));
    EXPECT_EQ(identity.serialNumber, "SN42");
    EXPECT_EQ(identity.manufacturer, "Maker");
    EXPECT_EQ(identity.item5, "Usb1");
    EXPECT_EQ(identity.item6, "Lcd2");
}

// N is the length of the decoder's numbers array. It has to match exactly, because std::array
// objects of different lengths do not compare.
template <std::size_t N>
struct FieldsCase {
    std::string reply;
    int code;
    std::array<int, N> numbers;
    std::uint32_t present;
};

// N is named at each call because it can't be deduced from a braced list. The result of the
// earlier reply is not checked, so it may be one that stores nothing, such as "#\r"; the expected
// zeros are then the decoder's initial values.
template <typename Decoder, std::size_t N>
void ExpectFields(const std::vector<FieldsCase<N>>& cases, const std::string& earlier)
{
    for (const FieldsCase<N>& c : cases) {
        SCOPED_TRACE(c.reply);
        Decoder decoder;
        decoder(earlier);  // the mask starts empty again; numbers of empty fields stay
        EXPECT_EQ(decoder(c.reply), c.code == 0);
        EXPECT_EQ(decoder.ErrorCode(), c.code);
        EXPECT_EQ(decoder.numbers, c.numbers);
        EXPECT_EQ(decoder.present, c.present);
    }
}

TEST(V2eOdmFixedFields, SourcePowerAndRatings)
{
    // The earlier reply fills the numbers with 1, so a 1 in a row means "not written". "#,264,,20"
    // writes fields 1 and 3 only and gives mask 0x0A. The fifth field is checked and has mask bit
    // 4, but no place in numbers. Too few fields are noticed before the first number is stored.
    ExpectFields<SourceResponser, 4>(
        {
            {"#230,264,170,20,5\r", 0, {230, 264, 170, 20}, 0x1F},
            {"#230,264,170,20,x\r", RESP_ERR_NOT_NUMBER, {230, 264, 170, 20}, 0x0F},
            {"#,264,,20\r", 0, {1, 264, 1, 20}, 0x0A},
            {"#230,264,170\r", RESP_ERR_TOO_LESS_ITEMS, {1, 1, 1, 1}, 0},
            {"#-11\r", 11, {1, 1, 1, 1}, 0},
        },
        "#1,1,1,1\r");
    // The first three fields are whole numbers, the other five are kept in thousandths: 50.5
    // becomes 50500. At least five fields are needed, and a ninth is ignored. A refusal in the
    // middle keeps what was read before it, so "-0.5" in the fifth field leaves mask 0x07.
    ExpectFields<PowerResponser, 8>(
        {
            {"#1500,900,230,,50.5\r", 0, {1500, 900, 230, 0, 50500, 0, 0, 0}, 0x17},
            {"#1500,900,230,45.5,50.5,6.5,55,65,99\r", 0, {1500, 900, 230, 45500, 50500, 6500, 55000, 65000}, 0xFF},
            {"#1500,900,230,50.5\r", RESP_ERR_TOO_LESS_ITEMS, {0, 0, 0, 0, 0, 0, 0, 0}, 0},
            {"#1500,900,230,,-0.5\r", RESP_ERR_NOT_POSITIVE_DECIMAL, {1500, 900, 230, 0, 0, 0, 0, 0}, 0x07},
        },
        "#\r");
    // A pair such as "3x4" is stored as its product, 12, with x, X or * as the sign. The scale
    // depends on the field: 7.2 becomes 7200, but 1.5 and 2 in the fifth and sixth fields become
    // 90 and 120, a factor of 60. The product 65536x65536 is 4294967296, too large for a 32-bit
    // int, and is refused with only the first field stored.
    ExpectFields<RattingBatteryResponser, 9>(
        {
            {"#12,3x4,7.2\r", 0, {12000, 12, 7200, 0, 0, 0, 0, 0, 0}, 0x07},
            {"#12,2*4,7.2,5X5,1.5,2,1,6,9.5,x\r", 0, {12000, 8, 7200, 25, 90, 120, 1000, 6, 9500}, 0x1FF},
            {"#12,3*,7.2\r", RESP_ERR_NOT_NUMBER, {12000, 0, 0, 0, 0, 0, 0, 0, 0}, 0x01},
            {"#12,65536x65536,7.2\r", RESP_ERR_DATA_OUT_OF_RANGE, {12000, 0, 0, 0, 0, 0, 0, 0, 0}, 0x01},
            {"#12,3\r", RESP_ERR_TOO_LESS_ITEMS, {0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
        },
        "#\r");
}

TEST(V2eOdmRange, ListsAndSteppedSeries)
{
    struct Case {
        std::string reply;
        int code;
        Ints values;
        Texts texts;
    };
    // A series is start, step and number of steps, so "160+5*4" gives five values, and a falling
    // one is stored in ascending order. Series leave texts empty; listed values are sorted
    // together with their texts. Zeros, and pieces that are neither a number nor a usable series,
    // are skipped without refusing the reply, so an accepted reply can still give no values.
    const std::vector<Case> cases = {
        {"#220,230,240\r", 0, {220, 230, 240}, {"220", "230", "240"}},
        {"#160+5*4\r", 0, {160, 165, 170, 175, 180}, {}},
        {"#130-10*3\r", 0, {100, 110, 120, 130}, {}},
        {"#240,230,220\r", 0, {220, 230, 240}, {"220", "230", "240"}},
        {"#230,0,0\r", 0, {230}, {"230"}},
        {"#0,0\r", 0, {}, {}},
        {"#200+10,5*3,200+0*3,200+10*0,abc\r", 0, {}, {}},
        // A sign in the count makes a field of both signs.
        {"#100+10*-2\r", 0, {}, {}},
        {"#-3\r", 3, {}, {}},
        // At most 1000 values: a series beyond them is skipped.
        {"#1+1*999\r", 0, Ints(), {}},
        {"#1+1*2000,5\r", 0, {5}, {"5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        RangeResponser range;
        EXPECT_EQ(range(c.reply), c.code == 0);
        EXPECT_EQ(range.ErrorCode(), c.code);
        // The series runs from 1 to 1000, exactly the limit, and is checked by its size; the empty
        // list in its row is not compared.
        if (c.reply == "#1+1*999\r") {
            EXPECT_EQ(range.values.size(), 1000u);
            continue;
        }
        EXPECT_EQ(range.values, c.values);
        EXPECT_EQ(range.texts, c.texts);
    }
    // ToRaw gives back the text of a listed value and an empty string for one that is not listed.
    // After a series there are no texts to search, so the number itself is written out, even 1000,
    // which lies outside 160 to 180.
    RangeResponser listed;
    ASSERT_TRUE(listed("#220,230,240\r"));
    EXPECT_EQ(listed.ToRaw(230), "230");
    EXPECT_EQ(listed.ToRaw(225), "");
    RangeResponser stepped;
    ASSERT_TRUE(stepped("#160+5*4\r"));
    EXPECT_EQ(stepped.ToRaw(1000), "1000");
}

TEST(V2eOdmFlags, FlagBytes)
{
    // The content here is a lone carriage return: it passes the framing check, is no marked flag
    // byte, and makes no item available.
    FlagResponser flags;
    ASSERT_TRUE(flags("#\r\r"));
    EXPECT_EQ(flags.flagAvailable, std::vector<bool>(28, false));

    ASSERT_TRUE(flags("#\xA0\r"));
    EXPECT_TRUE(flags.flags[0]);
    // 0xA0 is the top bit, which marks a flag byte, plus one flag bit for item 0. The mark alone
    // makes the byte's items 0 to 5 available, whether their bits are set or not.
    for (std::size_t item = 0; item < 28; ++item) {
        EXPECT_EQ(flags.flagAvailable[item], item <= 5) << item;
        EXPECT_EQ(flags.flags[item], item == 0) << item;
    }
    // A marked second byte makes all of items 6 to 10 available, set or not.
    FlagResponser second;
    ASSERT_TRUE(second("#\x80\x80\r"));
    for (std::size_t item = 6; item <= 10; ++item) {
        EXPECT_TRUE(second.flagAvailable[item]) << item;
        EXPECT_FALSE(second.flags[item]) << item;
    }
    // Byte 3 of 0x00 clears 11 to 13 without making them available.
    FlagResponser third;
    ASSERT_TRUE(third("#\x80\x80\xF0\r"));
    EXPECT_TRUE(third.flags[11]);
    // The length 5 is given because a string built from the bare literal would end at the zero
    // byte.
    ASSERT_TRUE(third(std::string("#\x80\x80\x00\r", 5)));
    EXPECT_FALSE(third.flags[11]);
    EXPECT_TRUE(third.flagAvailable[11]);  // availability is only ever set
    FlagResponser fresh;
    ASSERT_TRUE(fresh(std::string("#\x80\x80\x00\r", 5)));
    EXPECT_FALSE(fresh.flagAvailable[11]);
    // Bytes 4 and 5.
    ASSERT_TRUE(fresh("#\x80\x80\x80\xC1\xFF\xFF\r"));
    // Byte 4 is 0xC1, with bits 6 and 0 set below the mark, so the two ends of its range, items 14
    // and 20, are on. Byte 5 fills items 21 to 27, and the sixth byte is ignored.
    EXPECT_TRUE(fresh.flags[20]);
    EXPECT_TRUE(fresh.flags[14]);
    EXPECT_FALSE(fresh.flags[15]);
    for (std::size_t item = 21; item <= 27; ++item) {
        EXPECT_TRUE(fresh.flags[item] && fresh.flagAvailable[item]) << item;
    }

    // 0x05 lacks the top bit and is not zero, so it is refused, unlike the zero byte above.
    FlagResponser irregular;
    EXPECT_FALSE(irregular("#\xA0\x05\r"));
    EXPECT_EQ(irregular.ErrorCode(), RESP_ERR_FLAG_BYTE_IRREGULAR);
    EXPECT_TRUE(irregular.flags[0]);  // byte 1 stays stored
    EXPECT_FALSE(irregular("#-3\r"));
    EXPECT_EQ(irregular.ErrorCode(), 3);
}

TEST(V2eOdmFaults, ShortAndLongForm)
{
    struct Case {
        std::string reply;
        int code;
        std::vector<unsigned> faults;
    };
    // Faults are listed in the order of the bits, not sorted: 0xA0 gives 0 and 0x87 gives 16, 6
    // and 15. From seven bytes on another layout applies, in which 0xC0 stands for fault 0.
    const std::vector<Case> cases = {
        {"#\xA0\x87\r", 0, {0, 16, 6, 15}},
        {"#\xB3\x80\x80\x80\x80\x80\r", 0, {0, 17, 11, 14}},  // six bytes: still the short form
        {"#\xC0\x80\x80\x80\x80\x80\x82\r", 0, {0, 33}},
        {"#\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\r", 0,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17,
          18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33}},
        {"#\x80\r", RESP_ERR_TOO_LESS_ITEMS, {}},
        {"#-3\r", 3, {99}},
        {"", RESP_ERR_EMPTY, {99}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        FaultResultResponser result;
        // The preset 99 shows which refusals clear the list: a single byte does, while an error
        // code or an empty reply leaves it untouched.
        result.faults = {99};
        EXPECT_EQ(result(c.reply), c.code == 0);
        EXPECT_EQ(result.ErrorCode(), c.code);
        EXPECT_EQ(result.faults, c.faults);
    }
}

TEST(V2eOdmOutletProperties, PropertyBytes)
{
    OutletPropertyResponser properties;
    // One byte describes one outlet: 0x81 is switchable, 0x83 also critical. A zero byte still
    // makes a valid entry, but one that is not available, so Valid and Available have to be asked
    // separately.
    ASSERT_TRUE(properties(std::string("#\x81\x83\x00\r", 5)));
    ASSERT_EQ(properties.properties.size(), 3u);
    EXPECT_TRUE(properties.properties[0].Switchable());
    EXPECT_FALSE(properties.properties[0].CriticalLoaded());
    EXPECT_TRUE(properties.properties[1].Switchable());
    EXPECT_TRUE(properties.properties[1].CriticalLoaded());
    EXPECT_FALSE(properties.properties[2].Available());
    EXPECT_TRUE(properties.properties[2].Valid());
    EXPECT_FALSE(OutletPropertyResponser::OutletPropertyImp::NULL_OUTLET.Valid());

    // Fewer outlets later: the list keeps its length, the rest reads as none.
    ASSERT_TRUE(properties("#\x81\r"));
    ASSERT_EQ(properties.properties.size(), 3u);
    EXPECT_FALSE(properties.properties[1].Valid());

    struct Case {
        std::string reply;
        int code;
    };
    // "#\r" fails the framing check, while "#\r\r" passes it and then has no flag byte to offer.
    // Of the bytes without the top bit, 0x00 is accepted above and 0x01 is refused here.
    for (const Case& c : std::vector<Case>{
             {"#\x01\r", RESP_ERR_FLAG_BYTE_IRREGULAR},
             {"#\r\r", RESP_ERR_NO_FLAG_BYTE},
             {"#-2\r", 2},
             {"#\r", RESP_ERR_FORMAT_ESSENTIAL},
         }) {
        SCOPED_TRACE(c.reply);
        OutletPropertyResponser refused;
        EXPECT_FALSE(refused(c.reply));
        EXPECT_EQ(refused.ErrorCode(), c.code);
    }
}

}  // namespace
}  // namespace v2eODM
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
