/*
 * Checks reply parsing from the bottom up: splitting text into fields, turning decimal text into
 * thousandths, then whole replies. A responder is called with the raw reply, returns whether it
 * took it, and leaves the parsed values in public members. The table tests build a new responder
 * for each row, while the status and parameter tests reuse one on purpose, because values that a
 * later reply does not mention must survive. The voltage echo differs from the other responders in
 * that a mismatch sets no error code.
 */
#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ups/protocol/borea.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace borea {
namespace {

TEST(BoreaFields, Separating)
{
    struct Case {
        std::string text;
        char separator;
        int result;
        std::vector<std::string> fields;
    };
    // Result 1 goes with empty or blank text, and with text that has only blanks after its last
    // comma. A run of separators counts as one. Leading blanks of a field are dropped but trailing
    // ones stay, so "x,, y ,z" gives "y ", and a field of blanks between commas becomes an empty
    // string.
    const std::vector<Case> cases = {
        {"a b  c", ' ', 0, {"a", "b", "c"}},
        {"  lead trail  ", ' ', 0, {"lead", "trail"}},
        {"", ' ', 1, {}},
        {"   ", ' ', 1, {}},
        {"x,, y ,z", ',', 0, {"x", "y ", "z"}},
        {"x,  ", ',', 1, {"x"}},
        {"x,,", ',', 0, {"x"}},
        {"x,, ,y", ',', 0, {"x", "", "y"}},
        {"tab\tin", ' ', 0, {"tab\tin"}},
    };
    for (const Case& c : cases) {
        // The stale entry shows that the vector is cleared first, even when no field is found and
        // the result is 1.
        std::vector<std::string> fields{"stale"};
        EXPECT_EQ(Separating(fields, c.text, c.separator), c.result) << c.text;
        EXPECT_EQ(fields, c.fields) << c.text;
    }
}

TEST(BoreaFields, ToThousandNumber)
{
    struct Case {
        std::string text;
        bool ok;
        int value;
    };
    // Only the first digit after the point counts, so 12.34 becomes 12300. A digit must stand
    // before the point but need not follow it. The upper bound is that of int: 2147483 gives
    // 2147483000, which fits, while 2147484 would give 2147484000 and is refused instead of
    // wrapping.
    const std::vector<Case> cases = {
        {"048.7", true, 48700}, {"091", true, 91000}, {"60.8", true, 60800}, {"5.", true, 5000},
        {"0", true, 0},         {"12.34", true, 12300}, {"2147483", true, 2147483000},
        {".5", false, 0},       {"1.2.3", false, 0},  {"", false, 0}, {"1.x", false, 0},
        {"2147484", false, 0},  {"99999999999", false, 0},
    };
    for (const Case& c : cases) {
        // No accepted row yields -7, so finding it afterwards proves that a refused text leaves
        // the output untouched.
        int value = -7;
        EXPECT_EQ(ToThousandNumber(&value, c.text), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : -7) << c.text;
    }
}

// A reply and the code its refusal must carry, for one responder kind.
struct Refusal {
    std::string what;
    // A factory and not a ready object: the table is filled from an initializer list, which copies
    // its elements, and a unique_ptr cannot be copied.
    std::function<std::unique_ptr<Responser>()> make;
    std::string reply;
    int code;
};

// Hides the concrete type behind the base pointer, so that one table can mix responder kinds. The
// object is later deleted through Responser, which therefore needs a virtual destructor.
template <typename T>
std::function<std::unique_ptr<Responser>()> Make()
{
    return [] { return std::unique_ptr<Responser>(new T()); };
}

TEST(BoreaParsers, RefusalsCarryTheirCodes)
{
    // The codes separate the stages of parsing: an empty reply, a wrong lead or missing CR, too
    // few fields, then a bad value. "(   \r" is framed correctly and so fails only for want of a
    // field. In a status reply letters are allowed in the last field only, so the X in the middle
    // is a bad number. The range rows exceed an int after scaling: 9999999 times 1000, and
    // 3000000K, which is 3000000000.
    const std::vector<Refusal> cases = {
        {"status empty", Make<StatusResponser>(), "", EMPTY_REPLY},
        {"status CR alone", Make<StatusResponser>(), "\r", BROKEN_FRAME},
        {"status no CR", Make<StatusResponser>(), "(1 2 3", BROKEN_FRAME},
        {"status wrong lead", Make<StatusResponser>(), "#1 2 3\r", BROKEN_FRAME},
        {"status no field", Make<StatusResponser>(), "(   \r", NO_FIELD},
        {"status letters inside", Make<StatusResponser>(), "(1 X 3 AB\r", BAD_NUMBER},
        {"status two points", Make<StatusResponser>(), "(1.2.3 5 AB\r", BAD_NUMBER},
        {"status beyond 32 bits", Make<StatusResponser>(), "(9999999 AB\r", BAD_NUMBER},
        {"fault empty", Make<FaultStatusResponser>(), "", EMPTY_REPLY},
        {"fault CR alone", Make<FaultStatusResponser>(), "\r", BROKEN_FRAME},
        {"fault no hex code", Make<FaultStatusResponser>(), "(zz 1 2\r", BAD_NUMBER},
        {"fault bad number", Make<FaultStatusResponser>(), "(04 1x 2\r", BAD_NUMBER},
        {"parameters empty", Make<ParameterResponser>(), "", EMPTY_REPLY},
        {"parameters CR alone", Make<ParameterResponser>(), "\r", BROKEN_FRAME},
        {"parameters four fields", Make<ParameterResponser>(), "(46.0 54.0 80 264\r", TOO_FEW_FIELDS},
        {"parameters bad number", Make<ParameterResponser>(), "(46.0 5x 80 264 Ep\r", BAD_NUMBER},
        {"rating empty", Make<RatingInformationResponser>(), "", EMPTY_REPLY},
        {"rating CR alone", Make<RatingInformationResponser>(), "\r", BROKEN_FRAME},
        {"rating round lead", Make<RatingInformationResponser>(), "(120.0 020 012.3 60.1\r", BROKEN_FRAME},
        {"rating three fields", Make<RatingInformationResponser>(), "#120.0 020 012.3\r", TOO_FEW_FIELDS},
        {"rating letter", Make<RatingInformationResponser>(), "#120.0 020 012.3 A\r", BAD_NUMBER},
        {"model empty", Make<ModelResponser>(), "", EMPTY_REPLY},
        {"model CR alone", Make<ModelResponser>(), "\r", BROKEN_FRAME},
        {"model no CR", Make<ModelResponser>(), "M,1,2,3,4,5,6,7,8", BROKEN_FRAME},
        {"model eight fields", Make<ModelResponser>(), "M,1,2,3,4,5,6,7\r", TOO_FEW_FIELDS},
        {"model slash at first number", Make<ModelResponser>(), "M,1/1,220,220,3,12.0,11.5,13.8,9\r", BAD_NUMBER},
        {"identity empty", Make<UpsInformationResponser>(), "", EMPTY_REPLY},
        {"identity CR alone", Make<UpsInformationResponser>(), "\r", BROKEN_FRAME},
        {"identity wrong lead", Make<UpsInformationResponser>(), "!A,1.0,1000\r", BROKEN_FRAME},
        {"identity comma too few", Make<UpsInformationResponser>(), "#A,1.0\r", TOO_FEW_FIELDS},
        {"identity blank too few", Make<UpsInformationResponser>(), "(A B C V0100\r", TOO_FEW_FIELDS},
        {"identity firmware of one byte", Make<UpsInformationResponser>(), "(A B C V 1000\r", BAD_FIRMWARE},
        {"identity firmware letters", Make<UpsInformationResponser>(), "(A B C Vxy 1000\r", BAD_FIRMWARE},
        {"identity capacity", Make<UpsInformationResponser>(), "#A,1.0,KVA\r", BAD_CAPACITY},
        {"identity capacity beyond 32 bits", Make<UpsInformationResponser>(), "#A,1.0,3000000K\r", BAD_CAPACITY},
        {"identity firmware beyond 32 bits", Make<UpsInformationResponser>(), "(A B C V99999999999 1000\r",
         BAD_FIRMWARE},
    };
    for (const Refusal& c : cases) {
        std::unique_ptr<Responser> responser = c.make();
        // The call must come first, since it sets the state that operator! and ErrorCode report.
        EXPECT_FALSE((*responser)(c.reply)) << c.what;
        EXPECT_TRUE(!*responser) << c.what;
        EXPECT_EQ(responser->ErrorCode(), c.code) << c.what;
    }
}

TEST(BoreaParsers, StatusSample)
{
    StatusResponser status;
    ASSERT_TRUE(status("(120.1 130.2 110.3 90.4 120.5 091 100 60.6 111 112 048.7 60.8 ABCDEFGHMNI\r"));
    const std::array<int, 12> expected{{120100, 130200, 110300, 90400, 120500, 91000, 100000, 60600, 111000, 112000,
                                        48700, 60800}};
    EXPECT_EQ(status.numbers, expected);
    for (bool flag : {status.flagA, status.flagB, status.flagN, status.flagC, status.flagF, status.flagM, status.flagE,
                      status.flagD, status.flagG, status.flagH}) {
        EXPECT_TRUE(flag);
    }
    EXPECT_EQ(status.mode, 1);
    EXPECT_FALSE(!status);

    // A numeric or lower-case last field leaves the flags and the mode.
    ASSERT_TRUE(status("(1 2 3\r"));
    // The same responder is used again, so the three numbers of this reply overwrite only the
    // first three entries.
    EXPECT_EQ(status.numbers[2], 3000);
    EXPECT_EQ(status.numbers[3], 90400);  // a short reply keeps the rest
    EXPECT_TRUE(status.flagA);
    // Ab is accepted but not read as a flag word because of its lower-case b: flagD stays true
    // although the text has no D.
    ASSERT_TRUE(status("(1 2 Ab\r"));
    EXPECT_TRUE(status.flagD);
    EXPECT_EQ(status.mode, 1);
    // A new flag word clears the others; the last mode letter wins.
    ASSERT_TRUE(status("(1 AKJL\r"));
    EXPECT_TRUE(status.flagA);
    EXPECT_FALSE(status.flagD);
    // The word holds K, J and L in that order, and L, coming last, gives mode 0.
    EXPECT_EQ(status.mode, 0);
    ASSERT_TRUE(status("(1 CKZ\r"));
    EXPECT_EQ(status.mode, 3);
}

TEST(BoreaParsers, FaultSample)
{
    FaultStatusResponser fault;
    // The first field is a hexadecimal code, the next ten are numbers, and the last is a word of
    // eight bits. Only five flags are kept from those eight characters.
    ASSERT_TRUE(fault("(04 208 41.0 160 50.0 102 100 160 190 041.0 69.0 01101100\r"));
    EXPECT_EQ(fault.faultCode, 4);
    const std::array<int, 10> expected{{208000, 41000, 160000, 50000, 102000, 100000, 160000, 190000, 41000, 69000}};
    EXPECT_EQ(fault.numbers, expected);
    const std::array<bool, 5> flags{{false, true, true, true, true}};
    EXPECT_EQ(fault.faultFlags, flags);

    // A bit word of eight ones is no reading: it does not refuse the reply.
    FaultStatusResponser ones;
    // Read as a number, 11111111 times 1000 would overflow an int and refuse the reply, so
    // acceptance shows that the bit word skips that conversion. The code 1A is 26, which a decimal
    // reading could not give.
    ASSERT_TRUE(ones("(1A 1 2 3 4 5 6 7 8 9 10 11111111\r"));
    EXPECT_EQ(ones.faultCode, 0x1A);
    EXPECT_EQ(ones.faultFlags, (std::array<bool, 5>{{true, true, true, true, true}}));
}

TEST(BoreaParsers, ParameterSample)
{
    ParameterResponser parameters;
    // In the last field the letters after E switch settings on and those after D switch them off:
    // pkra accounts for the four true values and bco for the three false ones.
    ASSERT_TRUE(parameters("(46.0 54.0 80 264 EpkraDbco\r"));
    EXPECT_EQ(parameters.detectLowFrequency, 46000);
    EXPECT_EQ(parameters.detectHighFrequency, 54000);
    EXPECT_EQ(parameters.bypassLowVoltage, 80000);
    EXPECT_EQ(parameters.bypassHighVoltage, 264000);
    EXPECT_TRUE(parameters.bypassAudible);
    EXPECT_TRUE(parameters.manualBypassAudible);
    EXPECT_TRUE(parameters.autoRestart);
    EXPECT_TRUE(parameters.alarm);
    EXPECT_FALSE(parameters.batteryModeAudible);
    EXPECT_FALSE(parameters.manualBatteryModeAudible);
    EXPECT_FALSE(parameters.bypassWhenOff);
    // Absent letters keep their value.
    ASSERT_TRUE(parameters("(1 2 3 4 Db\r"));
    EXPECT_TRUE(parameters.alarm);
    EXPECT_FALSE(parameters.batteryModeAudible);
}

TEST(BoreaParsers, RatingAndModelSamples)
{
    RatingInformationResponser rating;
    ASSERT_TRUE(rating("#120.0 020 012.3 60.1\r"));
    EXPECT_EQ(rating.numbers, (std::array<int, 4>{{120000, 20000, 12300, 60100}}));

    ModelResponser model;
    // "1/1" fills two entries, so the eight fields after the name give nine numbers. The slash is
    // accepted in this second field but not in the first, as the refusal table shows.
    ASSERT_TRUE(model("ABC,700,1/1,220,220,3,12.0,11.5,13.8\r"));
    EXPECT_EQ(model.modelName, "ABC");
    EXPECT_EQ(model.numbers,
              (std::array<int, 9>{{700000, 1000, 1000, 220000, 220000, 3000, 12000, 11500, 13800}}));
    ModelResponser plain;
    // Text after the CR is ignored. Without a slash pair, nine plain fields are needed to fill the
    // last entry.
    ASSERT_TRUE(plain("N,1,2,3,4,5,6,7,8,9\rjunk"));
    EXPECT_EQ(plain.numbers[8], 9000);
    ModelResponser lastText;
    // The ninth field must be present, or the reply has too few fields, but it need not be a
    // number: its entry then stays 0.
    ASSERT_TRUE(lastText("N,1,2,3,4,5,6,7,text\r"));
    EXPECT_EQ(lastText.numbers[6], 7000);
    EXPECT_EQ(lastText.numbers[7], 0);
}

TEST(BoreaParsers, IdentityLayouts)
{
    struct Case {
        std::string reply;
        std::string manufacturer;
        std::string firmware;
        // One byte for each firmware part, the first part highest: 2.5 packs to 0x02050000.
        std::uint32_t packed;
        int capacity;
    };
    // After # the fields are split at commas; after ( they are split at blanks, and the
    // manufacturer is all that precedes the last two. With ( the firmware loses its first letter
    // and is cut into decimal digit pairs from the right, so X12 becomes 0.0.0.12. With # a part
    // that is no number counts as 0. A K multiplies the capacity by 1000 after the fraction is
    // dropped, so 1.5K is 1000.
    const std::vector<Case> cases = {
        {"#Veltranova Systems,1.2.3.4,1000\r", "Veltranova Systems", "1.2.3.4", 0x01020304u, 1000},
        {"#VNS,2.5,1.5K\r", "VNS", "2.5", 0x02050000u, 1000},
        {"#VNS, 3 . 1 ,700,extra\r", "VNS", "3.1", 0x03010000u, 700},
        {"#VNS,x.1,700\r", "VNS", "0.1", 0x00010000u, 700},
        {"(veltra nova systems V01020304 3K\r", "veltra nova systems", "1.2.3.4", 0x01020304u, 3000},
        {"(A B C X12 600\r", "A B C", "0.0.0.12", 12u, 600},
    };
    for (const Case& c : cases) {
        UpsInformationResponser identity;
        ASSERT_TRUE(identity(c.reply)) << c.reply;
        EXPECT_EQ(identity.manufacturer, c.manufacturer) << c.reply;
        EXPECT_EQ(identity.firmware.text, c.firmware) << c.reply;
        EXPECT_EQ(identity.firmware.packed, c.packed) << c.reply;
        EXPECT_EQ(identity.capacity, c.capacity) << c.reply;
    }
}

TEST(BoreaParsers, OutputVoltageEcho)
{
    // The expected voltage is given in thousandths, so 120000 matches "120V\r", and the closing CR
    // is required.
    SetupOutputVoltResponser echo(120000);
    EXPECT_TRUE(echo("120V\r"));
    EXPECT_FALSE(echo("90\rV\r"));
    EXPECT_FALSE(echo("120V"));
    EXPECT_FALSE(echo(""));
    // After three mismatches the code is still 0 and operator! is still false, so the return value
    // alone tells a caller that the echo was wrong.
    EXPECT_EQ(echo.ErrorCode(), 0);
    EXPECT_FALSE(!echo);
}

}  // namespace
}  // namespace borea
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
