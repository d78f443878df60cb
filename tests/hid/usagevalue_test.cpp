/*
 * Checks how a report field's raw value is turned into engineering units and back, and what a
 * write or a look-up does around it. A test states a field as plain data, a stub capability
 * answers from that data, and a value is built on the stub together with a module, a report and a
 * parent that receives the marks. Conversion tests put a raw word in directly and read it through
 * casts, or assign a number and read the raw word, so each direction is tested apart. The
 * remaining tests cover dirty marks, property defaults, filing in a module, the clamps alone and
 * packed arrays.
 */
#include <climits>
#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "hid/capability.h"
#include "hid/dirty.h"
#include "hid/module.h"
#include "hid/property.h"
#include "hid/report.h"
#include "hid/transfer.h"
#include "hid/usagearrayvalue.h"
#include "hid/usagevalueimpbase.h"
#include "hid/valuefunctions.h"

namespace veltranova {
namespace hid {
namespace {

// The unit decides the scale of the converted number: in the tables below amperes, volts and hertz
// come out in thousandths (50 Hz is 50000), while watts stay whole (1500 is 1500).
constexpr int AMPERE = 0x00100001;
constexpr int VOLT = 0x00F0D121;
constexpr int WATT = 0x0000D121;
constexpr int HERTZ = 0x0000F001;

// The description of one field, as a test states it.
struct Field {
    // The tests fill this struct by position, as in {VOLT, 7, 0, 255, 0, 0}, so the order of the
    // members must not change, and a new one belongs at the end.
    int unit = 0;
    int exponent = 0;
    int logicalMin = 0;
    int logicalMax = 0;
    // Both physical limits left at 0 mean that the field has none; Range then falls back on the
    // logical limits.
    int physicalMin = 0;
    int physicalMax = 0;
    int reportType = REPORT_TYPE_FEATURE;
    int valueType = VALUE_TYPE_UNSIGNED;
    Usage usage = Usage(0x00840030);
    // Size in bits of one element and number of elements; the array test sets them, and the others
    // leave the defaults.
    int bitSize = 0;
    int count = 1;
};

// Answers from its own copy of the field, so a test may change the Field afterwards without effect
// on a stub already made. Both ends of the usage range are the one usage, which agrees with
// IsRange being false.
class StubCapability : public Capability {
public:
    explicit StubCapability(const Field& field) : m_field(field) {}
    int ReportType() const override { return m_field.reportType; }
    int ValueType() const override { return m_field.valueType; }
    Usage UsageMin() const override { return m_field.usage; }
    Usage UsageMax() const override { return m_field.usage; }
    int ReportId() const override { return 1; }
    int BitField() const override { return 0; }
    bool IsAlias() const override { return false; }
    bool IsRange() const override { return false; }
    bool IsAbsolute() const override { return true; }
    bool HasNull() const override { return false; }
    int BitSize() const override { return m_field.bitSize; }
    int ReportCount() const override { return m_field.count; }
    int Unit() const override { return m_field.unit; }
    int Exponent() const override { return m_field.exponent; }
    int LogicalMin() const override { return m_field.logicalMin; }
    int LogicalMax() const override { return m_field.logicalMax; }
    int PhysicalMin() const override { return m_field.physicalMin; }
    int PhysicalMax() const override { return m_field.physicalMax; }

private:
    Field m_field;
};

// One value of a field, filed in a module and a report whose parent stands
// for the operator.
struct OneValue {
    explicit OneValue(const Field& field) : capability(field), report(&owner), value(&module, &report, &capability) {}
    // Members are built in this order and destroyed in reverse: the value takes pointers to the
    // module, the report and the capability, and the report one to the owner, so the value must
    // stay last and the owner before the report.
    Dirty owner;
    Module module;
    StubCapability capability;
    Report report;
    UsageValueImpBase value;
};

// Ten physical steps for each logical one: raw 50 reads as 50 * 1000 / 100 = 500.
const Field PERCENT = {0, 0, 0, 100, 0, 1000};
// Logical and physical limits are equal, so the ranges change nothing and only unit and exponent
// act: raw 230 reads as 230000.
const Field VOLTS = {VOLT, 7, 0, 255, 0, 255};

TEST(UsageValueConversion, ReadsRawValuesInEngineeringUnits)
{
    const struct {
        const char* what;
        Field field;
        int raw;
        // The same raw word is read through both casts, and the results differ when it is
        // negative: -5 scales to -50, which the signed read clamps to 0, while the unsigned read
        // takes it as a huge number and clamps it to 1000. Without limits the 32-bit range is the
        // bound: 1000 with exponent 7 is 10000000000, which becomes INT_MAX or UINT32_MAX.
        int asInt;
        unsigned asUnsigned;
    } cases[] = {
        {"logical 0..100 to physical 0..1000", PERCENT, 50, 500, 500u},
        {"raw above the logical range clamps to the physical maximum", PERCENT, 200, 1000, 1000u},
        {"raw below clamps to the physical minimum (unsigned: -50 is above the maximum)", PERCENT, -5, 0, 1000u},
        {"volts, exponent 7, in thousandths", VOLTS, 230, 230000, 230000u},
        {"volts without physical limits", {VOLT, 7, 0, 255, 0, 0}, 230, 230000, 230000u},
        {"volts, exponent 5 (hundredths)", {VOLT, 5, 0, 65535, 0, 0}, 23000, 230000, 230000u},
        {"amperes, exponent 0xE is -2", {AMPERE, 0xE, 0, 255, 0, 0}, 5, 5000, 5000u},
        {"amperes, exponent widened by the kernel to -2", {AMPERE, -2, 0, 255, 0, 0}, 5, 5000, 5000u},
        {"hertz in thousandths", {HERTZ, 0, 0, 100, 0, 0}, 50, 50000, 50000u},
        {"watts, exponent 7, whole", {WATT, 7, 0, 10000, 0, 0}, 1500, 1500, 1500u},
        {"watts, exponent 0xE is -2, not 14", {WATT, 0xE, 0, 255, 0, 0}, 1, 0, 0u},
        {"other unit, exponent 0xF is -1", {0, 0xF, 0, 1000, 0, 0}, 123, 12, 12u},
        {"a result above 32 bits clamps", {0, 7, 0, 0, 0, 0}, 1000, INT_MAX, UINT32_MAX},
        {"a negative result below 32 bits clamps", {0, 7, 0, 0, 0, 0}, -1000, INT_MIN, UINT32_MAX},
        {"signed limits use the signed clamp", {0, 0, -128, 127, -10, 10, REPORT_TYPE_FEATURE, VALUE_TYPE_SIGNED},
         -128, -10, 10u},
        {"without limits the raw word", {0, 0, 0, 0, 0, 0}, -1, -1, UINT32_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OneValue one(c.field);
        // Stores the word without scaling or clamping, so that out-of-range input such as 200 for
        // a maximum of 100 reaches the read conversion under test.
        one.value.StoreRawValue(c.raw);
        EXPECT_EQ(static_cast<int>(one.value), c.asInt);
        EXPECT_EQ(static_cast<unsigned>(one.value), c.asUnsigned);
    }
}

TEST(UsageValueConversion, WritesEngineeringUnitsAsRawValues)
{
    const struct {
        const char* what;
        Field field;
        int written;
        // Expected after scaling back and clamping to the logical limits: 500 gives 500 * 100 /
        // 1000 = 50, and 2000 gives 200, which is cut to 100.
        int raw;
    } cases[] = {
        {"physical 500 is logical 50", PERCENT, 500, 50},
        {"physical 2000 clamps to the logical maximum", PERCENT, 2000, 100},
        {"a negative value clamps to the logical minimum", PERCENT, -3, 0},
        {"volts, exponent 7", VOLTS, 230000, 230},
        {"volts without physical limits: no exponent", {VOLT, 7, 0, 255, 0, 0}, 230000, 230},
        {"amperes, exponent 0xE", {AMPERE, 0xE, 0, 1000, 0, 1000}, 5000, 5},
        {"watts are not divided by 1000", {WATT, 7, 0, 10000, 0, 10000}, 1500, 1500},
        {"hertz", {HERTZ, 0, 0, 100, 0, 100}, 50000, 50},
        {"a result above 32 bits clamps to the logical maximum", {0, 8, 0, 100, 0, 100}, 2000000000, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OneValue one(c.field);
        one.value = c.written;
        EXPECT_EQ(one.value.RawValue(), c.raw);
        // A second, fresh value, so that the unsigned write cannot pass on what the signed one
        // left behind.
        OneValue unsignedOne(c.field);
        // A negative case has no unsigned counterpart: -3 would become 4294967293, which lies
        // above the range instead of below it.
        if (c.written >= 0) {
            unsignedOne.value = static_cast<unsigned>(c.written);
            EXPECT_EQ(unsignedOne.value.RawValue(), c.raw) << "as unsigned";
        }
    }
}

TEST(UsageValueConversion, UnsignedWritesKeepTheWholeWord)
{
    // With all limits 0 nothing is clamped, so the 32 bits pass through unchanged: 4294967295 is
    // stored as -1 and reads back whole, not cut to INT_MAX.
    OneValue one({0, 0, 0, 0, 0, 0});
    one.value = 0xFFFFFFFFu;
    EXPECT_EQ(one.value.RawValue(), -1);
    EXPECT_EQ(static_cast<unsigned>(one.value), 0xFFFFFFFFu);
}

TEST(UsageValueConversion, BooleansUseTheLowByte)
{
    OneValue one(PERCENT);
    // 256 is 0x100: the word is not zero, but its low byte is, and that byte alone decides the
    // boolean.
    one.value.StoreRawValue(256);
    EXPECT_FALSE(static_cast<bool>(one.value));
    one.value = true;
    EXPECT_EQ(one.value.RawValue(), 0x101) << "the other bits stay";
    EXPECT_TRUE(static_cast<bool>(one.value));

    Field boolean = PERCENT;
    boolean.valueType = VALUE_TYPE_BOOLEAN;
    OneValue flag(boolean);
    // A boolean field stores any such non-zero number as 1 and skips the scaling: with the limits
    // of PERCENT, 7 would be written as 0, and a raw 1 would read as 10.
    flag.value = 7;
    EXPECT_EQ(flag.value.RawValue(), 1);
    EXPECT_EQ(static_cast<int>(flag.value), 1);
}

TEST(UsageValueConversion, RangeUsesPhysicalLimitsElseLogicalOnesWithoutTheExponent)
{
    EXPECT_EQ(OneValue(PERCENT).value.Range(), std::make_pair(0, 1000));
    // No physical limits, so the logical 255 is taken times the 1000 of volts; watts have no such
    // factor, and 5000 stays 5000 below.
    EXPECT_EQ(OneValue({VOLT, 7, 0, 255, 0, 0}).value.Range(), std::make_pair(0, 255000));
    EXPECT_EQ(OneValue({WATT, 7, 0, 5000, 0, 0}).value.Range(), std::make_pair(0, 5000));
}

TEST(UsageValueMarks, AWriteMarksTheValueItsReportAndTheOperator)
{
    OneValue one(PERCENT);
    one.value = 500;
    // One write to a feature value sets both write marks, and they travel from the value through
    // its report to the owner.
    const Dirty::DirtyType written = Dirty::DIRTY_FEATURE_WRITE | Dirty::DIRTY_OUTPUT_WRITE;
    for (const Dirty* marked : {static_cast<const Dirty*>(&one.value), static_cast<const Dirty*>(&one.report),
                                static_cast<const Dirty*>(&one.owner)}) {
        EXPECT_TRUE(marked->IsDirty(Dirty::DIRTY_FEATURE_WRITE));
        EXPECT_TRUE(marked->IsDirty(Dirty::DIRTY_OUTPUT_WRITE));
        EXPECT_FALSE(marked->IsDirty(Dirty::DIRTY_FEATURE_READ | Dirty::DIRTY_INPUT_READ));
    }
    // Clears the write marks on the owner, so that the checks after SetDirtyIn show that it raises
    // the read marks and no write mark.
    one.owner.UnsetDirty(written);
    SetDirtyIn(one.value);
    EXPECT_TRUE(one.owner.IsDirty(Dirty::DIRTY_FEATURE_READ));
    EXPECT_TRUE(one.owner.IsDirty(Dirty::DIRTY_INPUT_READ));
    EXPECT_FALSE(one.owner.IsDirty(written));
    // Taking a mark also clears it, so the second take finds nothing.
    EXPECT_TRUE(one.owner.TakeDirty(Dirty::DIRTY_INPUT_READ));
    EXPECT_FALSE(one.owner.TakeDirty(Dirty::DIRTY_INPUT_READ));
}

TEST(UsageValueProperty, DefaultsFollowTheReportTypeUntilSet)
{
    const struct {
        int reportType;
        bool active;
        bool configurable;
    } cases[] = {
        {REPORT_TYPE_INPUT, true, false},
        {REPORT_TYPE_OUTPUT, true, true},
        {REPORT_TYPE_FEATURE, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reportType);
        Field field = PERCENT;
        field.reportType = c.reportType;
        OneValue one(field);
        Property& property = *GetProperty(one.value);
        EXPECT_EQ(property.IsActively(), c.active);
        EXPECT_EQ(property.IsConfigurable(), c.configurable);
        // Sets the opposite of each default, so a setter that had no effect, or a default that
        // still won, would show.
        property.SetActively(!c.active);
        property.SetConfigurable(!c.configurable);
        EXPECT_EQ(property.IsActively(), !c.active);
        EXPECT_EQ(property.IsConfigurable(), !c.configurable);
    }
}

TEST(UsageValueModule, FilesValuesByReportTypeAndUsageTheLaterOneWinning)
{
    Dirty owner;
    Report report(&owner);
    Module module;
    Field voltage = VOLTS;
    Field load = PERCENT;
    load.usage = Usage(0x00840035);
    Field inputVoltage = VOLTS;
    inputVoltage.reportType = REPORT_TYPE_INPUT;
    // The first two describe the same report type and usage and so compete for one place; the
    // input one shares their usage but differs in report type.
    StubCapability first(voltage), second(voltage), other(load), input(inputVoltage);
    UsageValueImpBase a(&module, &report, &first), b(&module, &report, &second), c(&module, &report, &other),
        d(&module, &report, &input);
    for (UsageValue* value : {static_cast<UsageValue*>(&a), static_cast<UsageValue*>(&b),
                              static_cast<UsageValue*>(&c), static_cast<UsageValue*>(&d)}) {
        // Inserting b succeeds although a already holds its place; b replaces it, as the first
        // look-up below shows.
        EXPECT_TRUE(module.InsertUsageValue(*value));
    }
    EXPECT_EQ(module.GetValueObject(REPORT_TYPE_FEATURE, Usage(0x00840030)), &b);
    EXPECT_EQ(module.GetValueObject(REPORT_TYPE_INPUT, Usage(0x00840030)), &d);
    EXPECT_EQ(module.GetValueObject(REPORT_TYPE_OUTPUT, Usage(0x00840030)), nullptr);
    // Without a report type the search from c, a feature value, finds the feature value b and not
    // the input value d of the same usage.
    EXPECT_EQ(GetSibling(c, Usage(0x00840030)), &b);
    EXPECT_EQ(GetSibling(c, REPORT_TYPE_INPUT, Usage(0x00840030)), &d);
    EXPECT_EQ(GetSibling(c, Usage(0x00840099)), nullptr);
    EXPECT_EQ(GetUsage(c), Usage(0x00840035));
    EXPECT_EQ(GetValueType(d), VALUE_TYPE_UNSIGNED);
}

TEST(TransferClamps, SignedAndUnsignedComparisons)
{
    // Unsigned cases compare the bits of v as an unsigned number: -1 is 4294967295 and goes to the
    // maximum 10. Equal limits, as in 3..3, mean no limits, so 7 stays 7.
    const struct {
        bool isUnsigned;
        int v;
        long minimum;
        long maximum;
        int expected;
    } cases[] = {
        {false, 5, 0, 10, 5},   {false, -1, 0, 10, 0},     {false, 11, 0, 10, 10},
        {false, 7, 3, 3, 7},    {true, -1, 0, 10, 10},     {true, 2, 5, 10, 5},
        {true, -1, -10, 100, 100}, {true, -20, -10, -1, -20}, {true, 7, 3, 3, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.isUnsigned << " " << c.v << " in " << c.minimum << ".." << c.maximum);
        EXPECT_EQ(c.isUnsigned ? Transfer::RegularWithUnsigned(c.v, c.minimum, c.maximum)
                               : Transfer::RegularWithSigned(c.v, c.minimum, c.maximum),
                  c.expected);
    }
}

TEST(UsageArrayValue, PacksElementsFromTheLowestBit)
{
    // Three elements of 4 bits are 12 bits, rounded up to 2 bytes. Element 0 is the low half of
    // the first byte and element 1 the high half, hence 0x5A.
    UsageArrayValue nibbles(nullptr, 4, 3);
    ASSERT_EQ(nibbles.Size(), 2);
    nibbles.Set(0, 0xA);
    nibbles.Set(1, 0x5);
    nibbles.Set(2, 0xF);
    EXPECT_EQ(nibbles.Block()[0], 0x5A);
    // Only the low half of the last byte belongs to an element, so the mask leaves the spare bits
    // out of the check.
    EXPECT_EQ(nibbles.Block()[1] & 0x0F, 0x0F);
    EXPECT_EQ(nibbles.Get(1), 0x5);
    EXPECT_EQ(nibbles.Get(4), 0) << "outside the array";

    // Element 1 starts at bit 12, in the middle of the second byte, so this write crosses a byte
    // boundary; element 0 must stay 0 beside it.
    UsageArrayValue wide(nullptr, 12, 2);
    wide.Set(1, 0xABC);
    EXPECT_EQ(wide.Get(1), 0xABC);
    EXPECT_EQ(wide.Get(0), 0);

    Field array = PERCENT;
    array.valueType = VALUE_TYPE_ARRAY;
    array.bitSize = 8;
    array.count = 4;
    OneValue one(array);
    ASSERT_NE(one.value.GetArray(), nullptr);
    // Indexing gives access to a single element, and elements are not scaled: 77 comes back as 77,
    // where the limits of PERCENT would make it 770.
    one.value[2] = 77;
    EXPECT_EQ(static_cast<int>(one.value[2]), 77);
    OneValue plain(PERCENT);
    // Without an array the indexed write is dropped and the read gives 0, so callers need not
    // check for an array first.
    plain.value[0] = 5;
    EXPECT_EQ(static_cast<int>(plain.value[0]), 0) << "a value without an array";
}

}  // namespace
}  // namespace hid
}  // namespace veltranova
