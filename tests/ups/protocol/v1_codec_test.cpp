// The v1 codec over a scripted link: command bytes, echoes, the identity
// and status records, the EEPROM items through the bound model.
#include <gtest/gtest.h>

#include <string>

#include "support/fakecomm.h"
#include "ups/protocol/v1.h"
#include "ups/protocol/v1_registry.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v1 {
namespace {

using test::FakeComm;

// Takes ints so that values above 0x7F need no cast at the call site. Zero bytes are kept as data,
// which a string built from a plain C literal would cut off.
std::string Bytes(std::initializer_list<int> bytes)
{
    std::string text;
    for (const int byte : bytes) {
        text.push_back(static_cast<char>(byte));
    }
    return text;
}

// Builds a 21-byte record: dots at offsets 0, 11, 13 and 15, the model name at 1 to 10, the
// voltage byte at 12, the frequency byte at 14, four firmware characters at 16 to 19 and the CR at
// 20. The name must be exactly ten characters long, or the later offsets shift.
std::string Identity(const std::string& model10, const std::string& firmware4 = "1234")
{
    return "." + model10 + "." + std::string(1, static_cast<char>(120)) + "." + std::string(1, static_cast<char>(60)) +
           "." + firmware4 + "\r";
}

// The first registry name of a line (by its first letters).
std::string FirstNamed(const std::string& prefix)
{
    // The match counts only at position 0, and the result follows registry order. An empty string
    // means that no name has the prefix.
    for (const ModelEntry& entry : g_Models) {
        if (entry.Name().rfind(prefix, 0) == 0) {
            return entry.Name();
        }
    }
    return std::string();
}

// The name may have at most ten characters; a longer one makes the unsigned subtraction wrap, and
// the string constructor throws.
std::string Padded(const std::string& name)
{
    return name + std::string(10 - name.size(), ' ');
}

TEST(V1Codec, CommandTexts)
{
    struct Case {
        std::string built;
        std::string bytes;
    };
    // Delays become counts at about 7.63 a second: 60 s is 458 = 0x01CA. The count after 'S' has
    // two bytes and is held at 0xFFFE. The three bytes after 'R' count both delays together, so
    // 10000 and 20 give 10020 s = 76488 = 0x012AC8. At the same rate a self-test of 30 gives 229 =
    // 0xE5, while 40 would give 305, more than one byte holds, and is sent as 0xFF. A first
    // argument of -1 selects the texts starting with 'C', which carry no count.
    const Case cases[] = {
        {SelftestRequester(30)(), Bytes({0x54, 0xE5, 0x0D})},
        {SelftestRequester(40)(), Bytes({0x54, 0xFF, 0x0D})},
        {SelftestRequester(-1)(), "CT\r"},
        {TurnOffOnRequester(60, -1)(), Bytes({0x53, 0x01, 0xCA, 0x57, 0x0D})},
        {TurnOffOnRequester(10000, 20)(), Bytes({0x53, 0xFF, 0xFE, 0x52, 0x01, 0x2A, 0xC8, 0x0D})},
        {TurnOffOnRequester(0, 0)(), Bytes({0x53, 0x00, 0x00, 0x52, 0x00, 0x00, 0x00, 0x0D})},
        {TurnOffOnRequester(-1, 0)(), "CS\r"},
        // Two delays whose int sum would wrap: the total is capped at 2197815 s.
        {TurnOffOnRequester(2147483647, 2147483647)(), Bytes({0x53, 0xFF, 0xFE, 0x52, 0xFF, 0xFF, 0xFD, 0x0D})},
        {FormularRequester()(), "F\r"},
        {StatusRequester()(), "D\r"},
        {ToggleBuzzerRequester()(), "B\r"},
        {QueryInputHiRequester()(), Bytes({0x52, 0x02, 0x0D})},
        {QueryNationRequester()(), Bytes({0x52, 41, 0x0D})},
        {SetupFeatureRequester(0x13)(), Bytes({0x51, 15, 0x13, 0x0D})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.bytes, c.built);
    }
    // TurnIn changes single bits of the old value and keeps the rest. The first flag clears bit 0
    // when true and sets it when false, the second sets or clears bit 1, and in the longer form
    // the third sets or clears bit 4. So 0xB1 with true, true, false loses bits 0 and 4, gains bit
    // 1 and becomes 0xA2, with 0xA0 untouched.
    EXPECT_EQ(0x12, SetupFeatureRequester::TurnIn(true, true, 0x11));
    EXPECT_EQ(0x01, SetupFeatureRequester::TurnIn(false, false, 0x02));
    EXPECT_EQ(0x13, SetupFeatureRequester::TurnIn(false, true, true, 0x80 & 0));
    EXPECT_EQ(0xA2, SetupFeatureRequester::TurnIn(true, true, false, 0xB1));
}

TEST(V1Codec, EchoesAreComparedWithoutTheCr)
{
    FakeComm fake;
    Request request(&fake);
    const std::string off = Bytes({0x53, 0x01, 0xCA, 0x57, 0x0D});
    // This rule is used up by the first request. The second one then meets the rule below, whose
    // third byte is 0xCB instead of 0xCA.
    fake.On(off).Reply(off.substr(0, 4)).Times(1);
    fake.On(off).Reply(Bytes({0x53, 0x01, 0xCB, 0x57}));
    TurnOffOnRequester turnOff(60, -1);
    TurnOffOnResponser echo(turnOff);
    // Five bytes are sent, but the expected echo is four, because the CR is not echoed.
    EXPECT_EQ(4, echo.ExactLength());
    EXPECT_TRUE(request.Process(turnOff, echo));
    EXPECT_EQ(0, echo.ErrorCode());
    TurnOffOnResponser wrong(turnOff);
    EXPECT_FALSE(request.Process(turnOff, wrong));
    EXPECT_EQ(203, wrong.ErrorCode());
    EXPECT_TRUE(!wrong);
}

// Trailing blanks are cut from the name, except when it is entirely blank. The letters Z and Y in
// either case, followed by a number, are a code and not a name, so the name comes from
// ModelNameOfCode. An unknown code such as 40 leaves the name empty, yet the record is still
// accepted. "ZX41" lacks the code prefix and is taken literally.
TEST(V1Codec, IdentityRecord)
{
    struct Case {
        std::string model10;
        std::string expected;  // empty: an empty name
    };
    const Case cases[] = {
        {Padded("TD1000"), "TD1000"},
        {"zY41      ", ModelNameOfCode(41)},
        {"Zy41      ", ModelNameOfCode(41)},
        {"ZY40      ", ""},
        {"ZX41      ", "ZX41"},
        {"          ", "          "},  // ten blanks stay
    };
    for (const Case& c : cases) {
        FormularResponser identity;
        ASSERT_TRUE(identity(Identity(c.model10))) << c.model10;
        EXPECT_EQ(c.expected, identity.modelName) << c.model10;
        EXPECT_EQ(120, identity.ratedVoltage);
        EXPECT_EQ(60, identity.frequency);
        EXPECT_EQ("1.234", identity.firmwareText);
        // Each firmware digit fills one byte, the first in the highest, so "1234" packs to
        // 0x01020304.
        EXPECT_EQ(0x01020304u, identity.firmwareVersion.packed);
    }
    FormularResponser letters;
    ASSERT_TRUE(letters(Identity(Padded("KJ500"), "2x05")));
    EXPECT_EQ(0x02000005u, letters.firmwareVersion.packed);  // a non-digit counts 0
    FormularResponser shortOne;
    // Twenty bytes is the full record without its CR, which is enough to refuse it.
    EXPECT_FALSE(shortOne(Identity(Padded("KJ500")).substr(0, 20)));
    std::string badDot = Identity(Padded("KJ500"));
    // Offset 13 is the dot between the voltage and frequency bytes, so the separators are checked
    // and not just skipped.
    badDot[13] = ',';
    EXPECT_FALSE(shortOne(badDot));
}

TEST(V1Codec, StatusRecordThroughTheModel)
{
    const std::string record = Bytes({0x23, 0x86, 0x86, 0x19, 0x2E, 0xC5, 0x88, 0xB2, 0x2E, 0x01, 0xFE, 0x00, 0xFF, 0x0D});
    struct Case {
        std::string name;
        int load;
    };
    // A Tessel99 model keeps the default input table; a Quillmark model its
    // own load table.
    const Case cases[] = {{FirstNamed("1000VA").empty() ? FirstNamed("4") : "1000VA", 0}, {FirstNamed("KJ"), 46290}};
    for (const Case& c : cases) {
        FakeComm fake;
        fake.On("D\r").Reply(record);
        Request request(&fake);
        Properties props;
        props.Add(Property::MODEL_NAME, c.name);
        // The properties must come first: they create the model that Process lends to the
        // responser. This test never sets status.model itself.
        ASSERT_TRUE(request.SetProperties(props)) << c.name;
        StatusResponser status;
        StatusRequester query;
        ASSERT_TRUE(request.Process(query, status)) << c.name;
        EXPECT_EQ(124000, status.inputVoltage) << c.name;
        EXPECT_EQ(100000, status.capacity) << c.name;
        EXPECT_EQ(13800, status.batteryVoltage) << c.name;
        EXPECT_EQ(30000, status.temperature) << c.name;
        EXPECT_EQ(60000, status.frequency) << c.name;
        EXPECT_TRUE(status.buzzerEnabled);
        EXPECT_FALSE(status.powerFailure);
        EXPECT_FALSE(status.alarmFlag);
        if (c.load != 0) {
            EXPECT_EQ(c.load, status.load) << c.name;
        }
    }
}

// The model is bound by hand here, with no Request involved. Results are in thousandths: byte 0x19
// = 25 gives a load of 50000, which is 50 %, 0xC5 = 197 gives a capacity of 100000, and 0xB2 = 178
// gives 60000, which is 60 Hz.
TEST(V1Codec, StatusRecordOnTheDefaultTables)
{
    const std::string record = Bytes({0x23, 0x86, 0x86, 0x19, 0x2E, 0xC5, 0x88, 0xB2, 0x2E, 0x01, 0xFE, 0x00, 0xFF, 0x0D});
    BasicModel model;
    StatusResponser status;
    status.model = &model;
    ASSERT_TRUE(status(record));
    EXPECT_EQ(124000, status.inputVoltage);
    EXPECT_EQ(50000, status.load);
    EXPECT_EQ(100000, status.capacity);
    EXPECT_EQ(13800, status.batteryVoltage);
    EXPECT_EQ(30000, status.temperature);
    EXPECT_EQ(60000, status.frequency);
    EXPECT_EQ(124000, status.outputVoltage);  // on utility: the input voltage
    // Power failure with the buzzer on: the alarm flag.
    std::string failing = record;
    // Bytes 9 and 10 must be complements of each other, so both change together: 0x81 and 0x7E.
    // The value 0x81 adds the top bit, the power failure, and leaves 0x01 as it was.
    failing[9] = static_cast<char>(0x81);
    failing[10] = static_cast<char>(0x7E);
    StatusResponser onBattery;
    onBattery.model = &model;
    ASSERT_TRUE(onBattery(failing));
    EXPECT_TRUE(onBattery.powerFailure);
    EXPECT_TRUE(onBattery.alarmFlag);
}

TEST(V1Codec, StatusRecordFormIsChecked)
{
    FakeComm fake;
    Request request(&fake);
    StatusResponser noModel;
    const std::string good = Bytes({0x23, 0x86, 0x86, 0x19, 0x2E, 0xC5, 0x88, 0xB2, 0x2E, 0x01, 0xFE, 0x00, 0xFF, 0x0D});
    EXPECT_FALSE(noModel(good));  // no model bound: nothing to convert with
    Properties props;
    props.Add(Property::MODEL_NAME, FirstNamed("KJ"));
    ASSERT_TRUE(request.SetProperties(props));
    std::string badComplement = good;
    // Byte 9 is 0x01, so only 0xFE is a valid complement here.
    badComplement[10] = 0x00;
    std::string secondIgnored = good;
    // The second pair gets another value, still a complement, and the record must be accepted just
    // the same.
    secondIgnored[11] = 0x5A;
    secondIgnored[12] = static_cast<char>(0xA5);
    // The three replies are used up in this order, so the requests below must keep it: a broken
    // complement, a changed second pair, a record without its CR.
    fake.On("D\r").Reply(badComplement).Times(1);
    fake.On("D\r").Reply(secondIgnored).Times(1);
    fake.On("D\r").Reply(good.substr(0, 13)).Times(1);
    StatusRequester query;
    StatusResponser refused;
    EXPECT_FALSE(request.Process(query, refused));
    StatusResponser accepted;
    EXPECT_TRUE(request.Process(query, accepted));
    StatusResponser shortOne;
    EXPECT_FALSE(request.Process(query, shortOne));
}

TEST(V1Codec, EepromItemsConvertThroughTheBoundModel)
{
    FakeComm fake;
    Request request(&fake);
    Properties props;
    props.Add(Property::MODEL_NAME, FirstNamed("1"));  // a Tessel99 model: default tables
    ASSERT_TRUE(request.SetProperties(props));
    // The reply byte is signed: 0xFB is read as -5, the step that the model turns into 131.
    fake.On(Bytes({0x52, 0x02, 0x0D})).Reply(Bytes({0x52, 0xFB}));
    QueryInputHiRequester query;
    QueryInputHiResponser reply;
    ASSERT_TRUE(request.Process(query, reply));
    EXPECT_EQ(131, reply.value);  // step -5

    // The setting's byte is built at the first call, through the model.
    SetupInputHiRequester setup(139);
    fake.On(Bytes({0x51, 0x02, 0x03, 0x0D})).Reply(Bytes({0x51, 0x02, 0x03}));
    SetupEEResponser setupEcho(setup);
    EXPECT_TRUE(request.Process(setup, setupEcho));
    EXPECT_EQ(Bytes({0x51, 0x02, 0x03, 0x0D}), fake.Written().back());
    // Asking for the text again must give the same bytes, so the converted step 3 is not converted
    // a second time.
    EXPECT_EQ(Bytes({0x51, 0x02, 0x03, 0x0D}), setup());

    // Without an operate-voltage table the query is skipped: its own text is
    // the reply, converted by the identity.
    QueryOperateVoltRequester operate;
    QueryOperateVoltResponser operateReply;
    const std::size_t writes = fake.Written().size();
    ASSERT_TRUE(request.Process(operate, operateReply));
    // 43 is the second byte of the query itself, read as if it were the reply. The unchanged write
    // count below shows that nothing went over the link.
    EXPECT_EQ(43, operateReply.value);
    EXPECT_EQ(writes, fake.Written().size());

    // A reply that is not 'R' and a byte is refused.
    fake.On(Bytes({0x52, 41, 0x0D})).Reply("X");
    QueryNationRequester nation;
    QueryNationResponser nationReply;
    EXPECT_FALSE(request.Process(nation, nationReply));
}

// No link is needed, because SetProperties only creates and configures the model. A missing name
// fails only while there is no model, an unknown name creates none, and a refused nation code
// makes the call fail even though a model is bound.
TEST(V1Codec, ModelLifecycleThroughProperties)
{
    Request request;
    Properties none;
    EXPECT_FALSE(request.SetProperties(none));  // no model name yet
    Properties unknown;
    unknown.Add(Property::MODEL_NAME, "NOSUCH");
    EXPECT_FALSE(request.SetProperties(unknown));
    EXPECT_EQ(nullptr, request.GetModel());
    Properties named;
    named.Add(Property::MODEL_NAME, FirstNamed("TD"));
    ASSERT_TRUE(request.SetProperties(named));
    Model* first = request.GetModel();
    ASSERT_NE(nullptr, first);
    Properties later;
    later.Add(Property::NATION, "16");
    EXPECT_TRUE(request.SetProperties(later));
    EXPECT_EQ(first, request.GetModel());  // no name: the model stays
    Properties badNation;
    badNation.Add(Property::NATION, "3");
    EXPECT_FALSE(request.SetProperties(badNation));
}

}  // namespace
}  // namespace v1
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
