// The status record handling of the v2e proxy, driven directly on the test
// thread: one decoded "D" record at a time, follow-up queries answered by a
// scripted link.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fakecomm.h"
#include "ups/complete/extrainfo.h"
#include "ups/complete/serialups/v2eups.h"
#include "ups/protocol/v2e_status.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {
namespace {

namespace v2e = ups::protocol::v2e;
using test::FakeComm;

// The version word carries the major number in its top byte. These two values sit on either side
// of the 2.0 boundary, where the proxy changes how it handles runtime, battery state and overload.
constexpr std::uint32_t V1_0 = 0x01000000;
constexpr std::uint32_t V2_0 = 0x02000000;

// Five present condition bytes with no flag set.
const std::string NO_CONDITIONS = "\x80\x80\x80\x80\x80";

// Feeds hand-built records straight to ParsingStatus, so no polling and no "D" exchange takes
// part. What remains visible on the link is the follow-up queries a record causes. GoogleTest
// builds a new fixture for each test, but within one test the proxy keeps its state from record to
// record. That is why the looping tests set their starting values again before each case.
class StatusTest : public ::testing::Test {
protected:
    StatusTest() : ups(nullptr, ExtraInfo())
    {
        // The request works on the scripted link, so a command the parser sends is recorded in
        // fake.Written(). A command without a scripted reply counts as silence.
        ups.m_request = std::make_unique<v2e::Request>(&fake);
        ups.ConfigChangedValueID();
        // Tests start at 2.0; those that need the older rules overwrite this value with V1_0.
        ups.m_protocolVersion.value = V2_0;
    }

    // A record of the given tags followed by the condition bytes.
    static v2e::StatusResponser Record(const std::string& tags, const std::string& conditions = NO_CONDITIONS)
    {
        // Frames the text as the UPS would send it: "I230.0" becomes "#I230.0S", five bytes of
        // 0x80 and a carriage return. The tags come before the S, so outlet bytes passed with a W
        // tag also precede the condition bytes.
        v2e::StatusResponser record;
        const std::string text = "#" + tags + "S" + conditions + "\r";
        // A non-fatal check is needed here, because the ASSERT macros of GoogleTest can only be
        // used in functions that return void. A refused record is therefore reported but still
        // returned, and the test continues.
        EXPECT_TRUE(record(text)) << "record refused: " << record.ErrorCode();
        return record;
    }

    // One call stands for one received record. Counters and latches in the proxy advance by one
    // step per call, so the number and order of calls matter in the tests below.
    void Apply(const std::string& tags, const std::string& conditions = NO_CONDITIONS)
    {
        ups.ParsingStatus(Record(tags, conditions));
    }

    // Matches whole commands including the trailing "\r", so "P14\r" is not counted when looking
    // for "P1\r".
    std::size_t CountWritten(const std::string& command) const
    {
        const std::vector<std::string> written = fake.Written();
        return static_cast<std::size_t>(std::count(written.begin(), written.end(), command));
    }

    // Declared before ups on purpose: members are destroyed in reverse order, so the link outlives
    // the proxy whose request holds its address.
    FakeComm fake;
    V2eUps ups;
};

TEST_F(StatusTest, MeasurementsOfAvailablePropertiesOnlyAndAnAbsentTagWritesZero)
{
    // Readings are stored in thousandths, so "O229.5" becomes 229500. The temperature starts at
    // 31000 to make the zero written for its absent tag visible, and the load starts at 7 to show
    // that "L050.0" leaves an unavailable property alone.
    ups.m_outputVoltage.property.available = true;
    ups.m_temperature.property.available = true;
    ups.m_temperature.value = 31000;
    ups.m_outputLoad.value = 7;  // not available: stays
    Apply("O229.5L050.0");
    EXPECT_EQ(ups.m_outputVoltage.value, 229500u);
    EXPECT_EQ(ups.m_temperature.value, 0u);
    EXPECT_EQ(ups.m_outputLoad.value, 7u);
    EXPECT_TRUE(fake.Written().empty());
}

// Every flag of the condition-byte table, one bit at a time: exactly its
// property turns true.
TEST_F(StatusTest, ConditionByteTable)
{
    // Bit 7 only marks a byte as present and so has no row. Bits 6 and 5 of byte 2 have none
    // either, because together they hold the AVR level, which has its own test.
    struct Row {
        int byte;  // 1..5
        int bit;
        BoolValue V2eUps::*property;
    };
    const Row rows[] = {
        {1, 6, &V2eUps::m_powerFailure},   {1, 5, &V2eUps::m_batteryLow},       {1, 4, &V2eUps::m_alarmBeeping},
        {1, 3, &V2eUps::m_testInProgress}, {1, 2, &V2eUps::m_shutdownPending},  {1, 1, &V2eUps::m_restorePending},
        {1, 0, &V2eUps::m_upsFault},       {2, 4, &V2eUps::m_statusFlag24},     {2, 3, &V2eUps::m_statusFlag23},
        {2, 2, &V2eUps::m_statusFlag22},   {2, 1, &V2eUps::m_statusFlag21},     {2, 0, &V2eUps::m_statusFlag20},
        {3, 6, &V2eUps::m_fullyCharged},   {3, 5, &V2eUps::m_restoreThresholdPending},
        {3, 4, &V2eUps::m_charging},       {3, 3, &V2eUps::m_discharging},      {3, 2, &V2eUps::m_capacityWarning},
        {3, 1, &V2eUps::m_statusFlag31},   {3, 0, &V2eUps::m_batteryMissing},   {4, 6, &V2eUps::m_statusFlag46},
        {4, 5, &V2eUps::m_statusFlag45},   {4, 4, &V2eUps::m_statusFlag44},     {4, 3, &V2eUps::m_statusFlag43},
        {4, 2, &V2eUps::m_overload},       {4, 1, &V2eUps::m_statusFlag41},     {4, 0, &V2eUps::m_statusFlag40},
        {5, 6, &V2eUps::m_outputOff},      {5, 5, &V2eUps::m_runtimeLimitExpired}, {5, 4, &V2eUps::m_alarmMuted},
        {5, 3, &V2eUps::m_statusFlag53},   {5, 2, &V2eUps::m_statusFlag52},     {5, 1, &V2eUps::m_statusFlag51},
    };
    // Starts from default-constructed properties, so nothing the proxy's constructor put into them
    // influences the table check.
    for (const Row& row : rows) {
        ups.*row.property = BoolValue();
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "byte " << row.byte << " bit " << row.bit);
        // Done again for each row: availability is needed for the flag to be stored, and clearing
        // the values keeps a flag left by the previous row from passing as the result of this one.
        for (const Row& other : rows) {
            (ups.*other.property).property.available = true;
            (ups.*other.property).value = false;
        }
        // The row's byte number is 1-based and the string index 0-based. For byte 3, bit 4 the
        // code sets conditions[2] to 0x80 | 0x10 = 0x90 and leaves the other four bytes at 0x80.
        std::string conditions = NO_CONDITIONS;
        conditions[static_cast<std::size_t>(row.byte - 1)] =
            static_cast<char>(0x80 | (1 << row.bit));
        Apply("I230.0", conditions);
        // Comparing the member pointers yields true for the row under test and false for the
        // others, so a bit that reaches a second property fails as well as one that reaches none.
        for (const Row& other : rows) {
            EXPECT_EQ((ups.*other.property).value, other.property == row.property)
                << "property of byte " << other.byte << " bit " << other.bit;
        }
    }
}

// 0xC0 is binary 1100 0000: bit 7 marks the byte as present and bits 6-5 read 10, which is level
// 2. The second record keeps that byte but also sets bit 6 of byte 1, the power failure, and the
// level must then drop to 0.
TEST_F(StatusTest, AvrLevelAndItsCorrectionOnBattery)
{
    ups.m_avrLevel.property.available = true;
    ups.m_powerFailure.property.available = true;
    Apply("I230.0", "\x80\xC0\x80\x80\x80");  // byte 2 bits 6-5 = 2
    EXPECT_EQ(ups.m_avrLevel.value, 2u);
    // On battery a boosting UPS reports no AVR level.
    ups.m_boostSupported.property.available = true;
    ups.m_boostSupported.value = true;
    Apply("I230.0", "\xC0\xC0\x80\x80\x80");
    EXPECT_EQ(ups.m_avrLevel.value, 0u);
}

// With this quirk a record short of five condition bytes is dropped as a whole. Its temperature
// and power failure flag are not stored, and it does not advance the energy poll count either, as
// the unchanged 0 shows.
TEST_F(StatusTest, FullConditionRequiredIgnoresPartialRecords)
{
    ups.m_quirks = QUIRK_FULL_CONDITION_REQUIRED;
    ups.m_temperature.property.available = true;
    ups.m_powerFailure.property.available = true;
    Apply("T25.0", "\xC0\x80\x80\x80");  // four condition bytes
    EXPECT_EQ(ups.m_temperature.value, 0u);
    EXPECT_FALSE(ups.m_powerFailure.value);
    EXPECT_EQ(ups.m_energyPollCount, 0u);
    Apply("T25.0", "\xC0\x80\x80\x80\x80");
    EXPECT_EQ(ups.m_temperature.value, 25000u);
    EXPECT_TRUE(ups.m_powerFailure.value);
    EXPECT_EQ(ups.m_energyPollCount, 1u);
}

// Below protocol 2.0 without a runtime in the record the runtime is
// estimated; products beyond 32 bits do not wrap.
TEST_F(StatusTest, RuntimeEstimateBelow20)
{
    // At full capacity the expected estimates follow rating / 1000 * count * 2 * (100 - load),
    // with the load capped at 90. The first case gives 9 * 2 * 2 * 50 = 1800, the second 9 * 2 * 2
    // * 10 = 360. In the third, 100000 * 3000 * 100 alone is 30,000,000,000, beyond 32 bits,
    // although the result of 60,000,000 fits.
    struct Case {
        const char* tags;
        unsigned int rating;  // entry 48, thousandths
        unsigned int count;   // entry 47
        unsigned int expected;
    };
    const Case cases[] = {
        {"L050.0B100.0", 9000, 2, 1800},
        {"L095.0B100.0", 9000, 2, 360},                  // load term capped at 90
        {"L000.0B100.0", 100000, 3000, 60000000},        // the product needs more than 32 bits
        {"L000.0B100.0", 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},  // saturates
        {"L050.0B100.0", 9000, 0, 0},
        {"L050.0B100.0R10", 9000, 2, 600},               // reported: 10 minutes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tags);
        ups.m_protocolVersion.value = V1_0;
        // Load and capacity have to be available for the record's values to be stored in them. The
        // rating and the count are set directly, since the record does not carry them.
        ups.m_outputLoad.property.available = true;
        ups.m_batteryCapacity.property.available = true;
        ups.m_batteryRating3.value = c.rating;
        ups.m_batteryCount.value = c.count;
        Apply(c.tags);
        EXPECT_EQ(ups.m_runtime.value, c.expected);
    }
}

TEST_F(StatusTest, BatteryStateBelow20FollowsPowerAndCapacity)
{
    // Exactly one of the three flags is expected in each case, so a record must also clear what
    // the previous one set. Below 100 % on mains means charging and 100 % means full, while a
    // power failure or a running test means discharging even at 100 %.
    struct Case {
        const char* tags;
        std::string conditions;
        bool charging, discharging, full;
    };
    const Case cases[] = {
        {"B099.9", NO_CONDITIONS, true, false, false},
        {"B100.0", NO_CONDITIONS, false, false, true},
        {"B050.0", "\xC0\x80\x80\x80\x80", false, true, false},  // power failure
        {"B100.0", "\x88\x80\x80\x80\x80", false, true, false},  // test
    };
    ups.m_protocolVersion.value = V1_0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tags);
        Apply(c.tags, c.conditions);
        EXPECT_EQ(ups.m_charging.value, c.charging);
        EXPECT_EQ(ups.m_discharging.value, c.discharging);
        EXPECT_EQ(ups.m_fullyCharged.value, c.full);
    }
}

TEST_F(StatusTest, OverloadRules)
{
    // Each case plays its records in order on one proxy state, because the flag depends on its
    // earlier value. In 1.x it sets at 110 %, holds at 100 % and clears at 99 %. With the quirk
    // the load is first scaled by 120 / output voltage, and the flag holds down to 90 and clears
    // at 89.
    struct Case {
        const char* name;
        std::uint32_t protocol;
        std::uint32_t quirks;
        bool initial;
        std::vector<std::string> records;
        std::vector<bool> expected;
    };
    // Byte 4 is 0x84, the presence bit plus bit 2, the overload flag of the condition table.
    const std::string overloadBit = "\x80\x80\x80\x84\x80";
    const Case cases[] = {
        {"1.x hysteresis", V1_0, 0, false, {"L110.0", "L100.0", "L099.0"}, {true, true, false}},
        {"1.x 109 % stays clear", V1_0, 0, false, {"L109.0"}, {false}},
        // 120 V output: the scaled load equals the load.
        {"quirk", V2_0, QUIRK_OVERLOAD_FROM_LOAD, false, {"O120.0L110.0", "O120.0L090.0", "O120.0L089.0"},
         {true, true, false}},
        // 240 V output: 110 % scales to 55.
        {"quirk scaled", V2_0, QUIRK_OVERLOAD_FROM_LOAD, true, {"O240.0L110.0"}, {false}},
        // No output voltage: nothing to scale by, the flag stays.
        {"quirk 0 V set", V2_0, QUIRK_OVERLOAD_FROM_LOAD, true, {"O000.5L010.0"}, {true}},
        {"quirk 0 V clear", V2_0, QUIRK_OVERLOAD_FROM_LOAD, false, {"O000.0L200.0"}, {false}},
    };
    // The load property is not made available here, so the rules must work from the load in the
    // record itself.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ups.m_protocolVersion.value = c.protocol;
        ups.m_quirks = c.quirks;
        ups.m_outputVoltage.property.available = true;
        ups.m_overload = BoolValue();
        ups.m_overload.value = c.initial;
        // The bit is set on even records and clear on odd ones. In the hysteresis cases it thus
        // contradicts the expected flag on the second and third record, so a plain copy of the bit
        // would fail there.
        for (std::size_t i = 0; i < c.records.size(); ++i) {
            // The record's own overload bit is not what counts here.
            Apply(c.records[i], i % 2 == 0 ? overloadBit : NO_CONDITIONS);
            EXPECT_EQ(ups.m_overload.value, c.expected[i]) << "record " << i;
        }
    }
    // Otherwise the bit is copied.
    ups.m_protocolVersion.value = V2_0;
    ups.m_quirks = 0;
    ups.m_overload.property.available = true;
    Apply("L010.0", overloadBit);
    EXPECT_TRUE(ups.m_overload.value);
}

TEST_F(StatusTest, RuntimeZeroConfirm)
{
    // The tag gives minutes and the property holds seconds, so "R5" becomes 300. A zero is stored
    // only when it is the third in a row; until then the old runtime stays. A non-zero reading is
    // stored at once and restarts the count, which is why "R0", "R7", "R0" ends at 420 with a
    // count of 1.
    struct Case {
        std::vector<const char*> records;
        std::vector<unsigned int> expected;
        std::int32_t countAfter;
    };
    const Case cases[] = {
        {{"R0", "R0", "R0"}, {600, 600, 0}, 3},
        {{"R0", "R0", "R5"}, {600, 600, 300}, 0},
        {{"R0", "R7", "R0"}, {600, 420, 420}, 1},
    };
    ups.m_quirks = QUIRK_RUNTIME_ZERO_CONFIRM;
    for (const Case& c : cases) {
        // The starting runtime of 600 differs from the readings, so a held value can be told from
        // a stored one. The count must restart too, or zeros from the previous case would confirm
        // this one early.
        ups.m_runtime.value = 600;
        ups.m_runtimeZeroCount = 0;
        for (std::size_t i = 0; i < c.records.size(); ++i) {
            Apply(c.records[i]);
            EXPECT_EQ(ups.m_runtime.value, c.expected[i]) << c.records[i] << " at " << i;
        }
        EXPECT_EQ(ups.m_runtimeZeroCount, c.countAfter);
    }
}

TEST_F(StatusTest, RuntimeAvailability)
{
    // From 2.0 on it follows every record.
    Apply("R5");
    EXPECT_TRUE(ups.m_runtime.property.available);
    Apply("I230.0");
    EXPECT_FALSE(ups.m_runtime.property.available);
    // Before 2.0 it latches.
    ups.m_protocolVersion.value = V1_0;
    // The previous record left the runtime unavailable, so one record with an R tag is needed to
    // set the latch before its absence can be tested.
    Apply("R5");
    Apply("I230.0");
    EXPECT_TRUE(ups.m_runtime.property.available);
    // The quirk brings back the 2.0 behaviour on an older protocol: the same record that left the
    // latch set now clears it.
    ups.m_quirks = QUIRK_RUNTIME_AVAILABILITY_FOLLOWS;
    Apply("I230.0");
    EXPECT_FALSE(ups.m_runtime.property.available);
}

// "P14" follows a test that ends on the series that keeps its test result
// there, and every record that carries the fault bit on any model.
TEST_F(StatusTest, FaultResultReads)
{
    // testBefore is the flag left by an earlier record. The end of a test shows only as a change
    // from that stored value to a clear test bit in the new record.
    struct Case {
        const char* model;
        bool testBefore;
        std::string conditions;
        std::size_t reads;
    };
    const std::string testBit = "\x88\x80\x80\x80\x80";
    const std::string faultBit = "\x81\x80\x80\x80\x80";
    const Case cases[] = {
        {"KVZ1500", true, NO_CONDITIONS, 1},   // the test has ended
        {"KVZ1500", true, testBit, 0},         // still testing
        {"KVZ1500", false, NO_CONDITIONS, 0},  // no test before
        {"OL1500", true, NO_CONDITIONS, 0},    // another series
        {"OL1500", false, faultBit, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.model << " test " << c.testBefore << " reads " << c.reads);
        // A link per case keeps the write count at what this one record caused.
        FakeComm link;
        link.On("P14\r").Reply("#\xA0\x80\r");
        ups.m_request = std::make_unique<v2e::Request>(&link);
        ups.m_modelName.value = c.model;
        // Results of an earlier case are wiped, so the codes and the text checked below can only
        // come from this case's reply.
        ups.m_faultCodes = UIntListValue();
        ups.m_faultCodes.property.available = true;
        ups.m_faultText.value.clear();
        ups.m_testInProgress.property.available = true;
        ups.m_testInProgress.value = c.testBefore;
        ups.m_upsFault.property.available = true;
        Apply("I230.0", c.conditions);
        EXPECT_EQ(link.Written().size(), c.reads);
        if (c.reads != 0) {
            EXPECT_EQ(ups.m_faultCodes.value, std::vector<unsigned int>{0});
            EXPECT_EQ(ups.m_faultText.value, "0xa080");
        }
        // The link is local to this iteration, while the proxy lives on. Dropping the request here
        // keeps it from holding the address of a destroyed link.
        ups.m_request.reset();
    }
}

// The query follows the level of the fault bit, not its change: two records with the bit cause two
// reads. The first record causes none because the list that receives the codes is unavailable, and
// the last none because the bit is clear.
TEST_F(StatusTest, FaultBitReadsOnEveryRecordAndNeedsTheFaultList)
{
    fake.On("P14\r").Reply("#\xA0\x80\r");
    ups.m_upsFault.property.available = true;
    const std::string faultBit = "\x81\x80\x80\x80\x80";
    Apply("I230.0", faultBit);
    EXPECT_EQ(CountWritten("P14\r"), 0u);  // 64 unavailable
    ups.m_faultCodes.property.available = true;
    Apply("I230.0", faultBit);
    Apply("I230.0", faultBit);
    Apply("I230.0");
    EXPECT_EQ(CountWritten("P14\r"), 2u);
}

// 0xC8 carries bits 6 and 3, power failure and test, in the same byte. The power failure wins, so
// the test flag must not be copied as it stands.
TEST_F(StatusTest, TestFlagClearedOnPowerFailure)
{
    ups.m_powerFailure.property.available = true;
    ups.m_testInProgress.property.available = true;
    Apply("I230.0", "\xC8\x80\x80\x80\x80");  // power failure and test
    EXPECT_TRUE(ups.m_powerFailure.value);
    EXPECT_FALSE(ups.m_testInProgress.value);
}

// Lists of four outlets, records with two outlet bytes: only outlets whose
// byte carries bit 7 change.
TEST_F(StatusTest, Outlets)
{
    // Bit 4 of an outlet's byte feeds the first list, bits 3 and 1 the second and fourth, bits 2
    // and 0 the third and fifth. So 0x85 on outlet 1 turns it on in the third and fifth lists
    // only. Outlets 3 and 4 have no byte in the record and keep their values.
    struct Case {
        std::string bytes;
        std::vector<bool> expected[5];  // 86, 87, 88, 89, 90
    };
    const std::vector<bool> before = {false, true, true, true};
    // The second case passes an explicit length because its first byte is zero, which would
    // otherwise end the string. That byte lacks bit 7, so outlet 1 stays false in all five lists
    // while 0x90 updates outlet 2.
    const Case cases[] = {
        {"\x9F\x80", {{true, false, true, true}, {true, false, true, true}, {true, false, true, true},
                      {true, false, true, true}, {true, false, true, true}}},
        {std::string("\x00\x90", 2), {{false, true, true, true}, {false, false, true, true}, {false, false, true, true},
                                      {false, false, true, true}, {false, false, true, true}}},
        {"\x85\x8A", {{false, false, true, true}, {false, true, true, true}, {true, false, true, true},
                      {false, true, true, true}, {true, false, true, true}}},
    };
    // The order must match the columns of expected, as the check below pairs lists and
    // expectations by index.
    FlagListValue V2eUps::* const lists[] = {&V2eUps::m_outletScheduleTurnOff, &V2eUps::m_outletScheduleTurnOn,
                                             &V2eUps::m_outletAutomaticTurnOff, &V2eUps::m_outletAutomaticTurnOn,
                                             &V2eUps::m_outletState};
    for (const Case& c : cases) {
        for (auto list : lists) {
            (ups.*list).value = before;
        }
        Apply("I230.0W" + c.bytes);
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_EQ((ups.*lists[i]).value, c.expected[i]) << "list " << i;
        }
    }
}

TEST_F(StatusTest, ThreePhaseFollowUps)
{
    // Ties a record tag to the query for all three phases, the list it fills and the flag that
    // permits the query.
    struct Phase {
        const char* tag;
        const char* command;
        UIntListValue V2eUps::*list;
        BoolValue V2eUps::*supported;
    };
    const Phase phases[] = {
        {"I", "DI\r", &V2eUps::m_inputVoltage, &V2eUps::m_extStatusInput},
        {"Y", "DY\r", &V2eUps::m_bypassVoltage, &V2eUps::m_extStatusBypassVoltage},
        {"F", "DF\r", &V2eUps::m_inputFrequency, &V2eUps::m_extStatusInputFrequency},
        {"G", "DG\r", &V2eUps::m_bypassFrequency, &V2eUps::m_extStatusBypassFrequency},
        {"N", "DN\r", &V2eUps::m_bypassCurrent, &V2eUps::m_extStatusBypassCurrent},
    };
    struct Reply {
        const char* text;  // nullptr: no reply
        std::vector<unsigned int> expected;
    };
    // Element 1 comes from the record, "50.0" as 50000, and the 100.0 in the reply does not
    // replace it. The reply supplies elements 2 and 3 only, and it must hold three values: with
    // two, even the 101.5 it does contain is not used.
    const Reply replies[] = {
        {"#100.0,101.5,102.25\r", {50000, 101500, 102250}},
        {"#100.0,101.5\r", {50000, 2, 3}},  // too short: as a failed query
        {nullptr, {50000, 2, 3}},
    };
    for (const Phase& phase : phases) {
        for (const Reply& reply : replies) {
            SCOPED_TRACE(testing::Message() << phase.command << (reply.text ? reply.text : "(silence)"));
            FakeComm link;
            if (reply.text != nullptr) {
                link.On(phase.command).Reply(reply.text);
            }
            ups.m_request = std::make_unique<v2e::Request>(&link);
            UIntListValue& list = ups.*phase.list;
            list.property.available = true;
            // Distinct old values show which elements the follow-up left alone.
            list.value = {1, 2, 3};
            (ups.*phase.supported).value = true;
            Apply(std::string(phase.tag) + "50.0");
            EXPECT_EQ(list.value, reply.expected);
            EXPECT_EQ(link.Written(), std::vector<std::string>{phase.command});
            (ups.*phase.supported).value = false;
            // Must happen before the local link goes out of scope, since the proxy is used again
            // in the next round.
            ups.m_request.reset();
        }
    }
    // Without support only element 1 changes, and an empty list gets it.
    ups.m_request = std::make_unique<v2e::Request>(&fake);
    ups.m_inputVoltage.value.clear();
    Apply("I230.0");
    EXPECT_EQ(ups.m_inputVoltage.value, std::vector<unsigned int>{230000});
    EXPECT_TRUE(fake.Written().empty());
}

// The count is tested before it is raised: 200 records bring it from 0 to 200 without a query, and
// the next one finds 200, reads the energy and sets it back to 0.
TEST_F(StatusTest, EnergyReadOnThe201stRecord)
{
    fake.On("P44\r").Reply("#123456\r");
    for (int record = 1; record <= 200; ++record) {
        Apply("I230.0");
    }
    EXPECT_EQ(CountWritten("P44\r"), 0u);
    EXPECT_EQ(ups.m_energyPollCount, 200u);
    Apply("I230.0");
    EXPECT_EQ(CountWritten("P44\r"), 1u);
    EXPECT_EQ(ups.m_energyConsumption.value, "123456");
    EXPECT_EQ(ups.m_energyPollCount, 0u);
}

TEST_F(StatusTest, FailedEnergyReadStillRestartsTheCount)
{
    ups.m_energyConsumption.value = "77";
    // Presets the count so that a single record reaches the read. After the failure it is 0 again,
    // so the query is not repeated on the next record but only after another full round, and the
    // old reading stays.
    ups.m_energyPollCount = 200;
    Apply("I230.0");  // unscripted: no reply
    EXPECT_EQ(CountWritten("P44\r"), 1u);
    EXPECT_EQ(ups.m_energyConsumption.value, "77");
    EXPECT_EQ(ups.m_energyPollCount, 0u);
}

TEST_F(StatusTest, ChangedItemsAreReRead)
{
    // High transfer voltage changed on the UPS: the record announces 1.2.
    ups.m_configChangeCount.property.available = true;
    // Both properties start with known values so that the reply can be compared with them: 230 is
    // repeated, while 264 becomes 270.
    ups.m_outputVoltageSetting.property.available = true;
    ups.m_outputVoltageSetting.value = 230;
    ups.m_highTransferVoltage.property.available = true;
    ups.m_highTransferVoltage.value = 264;
    fake.On("P1\r").Reply("#230,270,170,20,300\r");
    // "P1.2" announces item 2 of group 1. The proxy fetches the whole group with a single "P1" and
    // takes the new value from the second field.
    Apply("I230.0P1.2");
    EXPECT_EQ(fake.Written(), std::vector<std::string>{"P1\r"});
    EXPECT_EQ(ups.m_highTransferVoltage.value, 270u);
    EXPECT_EQ(ups.m_configChangeCount.value, 1u);
    // What statement 184 with parameter 1 lists: the stamps of 1 or more.
    std::vector<unsigned int> since1;
    // Each stamp pairs an entry number with the change count at which that entry last changed. The
    // count has just gone to 1, so the filter picks out what this record altered.
    for (const auto& stamp : ups.m_configChangeStamps.value) {
        if (stamp.second >= 1) {
            since1.push_back(stamp.first);
        }
    }
    // Entry 68 is the high transfer voltage. Requiring the exact list also proves that no other
    // entry was stamped by the re-read.
    EXPECT_EQ(since1, std::vector<unsigned int>{68});
}

}  // namespace
}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
