/*
 * Tests the plain records behind a proxy's property answers, with no device or thread involved.
 * ExtraInfo carries optional details about a UPS and a mask that tells which of them are filled
 * in. A VALUE_PROPERTY holds the flags of one cached value, and AttributeWord folds them into a
 * 32-bit word. AnswerPropertyAttributes takes a statement, looks up the record named by its first
 * parameter and answers with that word. The word is pinned down first, then the lookup is checked
 * over a map of pointers and over a map of copies.
 */
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kelo/driver/statement.h"
#include "ups/complete/extrainfo.h"
#include "ups/complete/valueproperty.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace {

using kelo::driver::DRV_ERR_BAD_PARAMETER;
using kelo::driver::DRV_ERR_SUCCESS;
using kelo::driver::Statement;

TEST(ExtraInfo, StartsEmptyAndItsBitsAreDistinct) {
    const ExtraInfo info;
    EXPECT_EQ(info.mask, 0u);
    EXPECT_TRUE(info.model.empty() && info.serial.empty() && info.portName.empty() && info.firmwareText.empty());
    EXPECT_EQ(info.firmware | info.sendInterval | info.writeExpire | info.usbVendor | info.usbProduct |
                  info.usbRelease | info.modbusMode | info.checksumMethod,
              0u);

    // Every bit names one field; 0x10 names none.
    const std::vector<std::uint32_t> bits = {
        EXTRA_MODEL,       EXTRA_FIRMWARE,   EXTRA_SERIAL,      EXTRA_SEND_INTERVAL,
        EXTRA_PORT_NAME,   EXTRA_WRITE_EXPIRE, EXTRA_USB_VENDOR, EXTRA_USB_PRODUCT,
        EXTRA_USB_RELEASE, EXTRA_MODBUS_MODE, EXTRA_FIRMWARE_TEXT, EXTRA_CHECKSUM};
    // Collects the bits seen so far, so that a bit given to two fields shows up as an overlap.
    std::uint32_t all = 0;
    for (const std::uint32_t bit : bits) {
        // Zero passes this test as well as a single bit does; a constant of zero would be caught
        // by the final sum, which would then lack a bit.
        EXPECT_EQ(bit & (bit - 1), 0u) << bit;
        EXPECT_EQ(all & bit, 0u) << bit;
        all |= bit;
    }
    // 0x1FFF without 0x10 is 0x1FEF: twelve bits for the twelve constants.
    EXPECT_EQ(all, 0x1FFFu & ~0x10u);
}

// The arguments are not in the order of the word's bits: dynamic is 1, available 2, settable 4,
// flag3 8 and flag4 16.
VALUE_PROPERTY Flags(bool available, bool dynamic, bool settable, bool flag3, bool flag4,
                     std::int32_t extra = 0) {
    VALUE_PROPERTY property;
    property.available = available;
    property.dynamic = dynamic;
    property.settable = settable;
    property.flag3 = flag3;
    property.flag4 = flag4;
    property.extraBits = extra;
    return property;
}

TEST(ValueProperty, AttributeWord) {
    struct Case {
        const char* kind;
        VALUE_PROPERTY property;
        std::uint32_t word;
    };
    // The changeable configuration value, for example, is 2 + 4 + 8 + 16 = 30. In the last case
    // 0xFFFFFFE0 passes through the signed parameter with its bit pattern kept, and the five flags
    // add the missing 0x1F.
    const std::vector<Case> cases = {
        {"nothing known", Flags(false, false, false, false, false), 0},
        {"measurement before the first poll", Flags(false, true, false, false, false), 1},
        {"measurement after a poll", Flags(true, true, false, false, false), 3},
        {"identity value", Flags(true, false, false, false, false), 2},
        {"changeable configuration value", Flags(true, false, true, true, true), 30},
        {"output voltage setting", Flags(true, false, false, true, false), 10},
        {"transfer voltage", Flags(true, false, false, true, true), 26},
        {"alarm control", Flags(true, false, true, false, true), 22},
        {"restart flag", Flags(false, false, false, false, true), 16},
        {"extra bits above the flags", Flags(false, true, false, false, false, 0x60), 0x61},
        {"extra bits are or-ed in", Flags(false, false, false, false, false, 0x1F), 0x1F},
        {"everything", Flags(true, true, true, true, true, 0xFFFFFFE0u), 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AttributeWord(c.property), c.word) << c.kind;
    }
}

TEST(ValueProperty, CachedValuesStartUnknown) {
    // A const object without an initialiser compiles only because the type supplies its own
    // defaults, so a value never polled reads as unknown and zero.
    const UPS_VALUE<bool> flag;
    const UPS_VALUE<unsigned int> number;
    EXPECT_EQ(AttributeWord(flag.property), 0u);
    EXPECT_FALSE(flag.value);
    EXPECT_EQ(AttributeWord(number.property), 0u);
    EXPECT_EQ(number.value, 0u);
}

// Builds statement 166, whose first parameter is the id of the property asked about.
Statement PropertyAttributes(std::vector<std::uint32_t> params) {
    Statement statement;
    statement.id = 166;
    statement.params = std::move(params);
    return statement;
}

// A serial family's map points into its cached values, so the answer follows
// the record as polling changes it.
TEST(ValueProperty, PropertyAttributesOverAMapOfRecords) {
    UPS_VALUE<unsigned int> voltage;
    voltage.property.dynamic = true;
    UPS_VALUE<bool> alarm;
    alarm.property = Flags(true, false, true, true, true);
    // The map holds addresses, so both records must outlive it. Property 3 starts with dynamic
    // alone (1), property 76 with everything but dynamic (30).
    const std::map<int, VALUE_PROPERTY*> properties = {{3, &voltage.property}, {76, &alarm.property}};

    struct Case {
        std::vector<std::uint32_t> params;
        std::uint32_t status;
        std::vector<std::int32_t> values;
    };
    // Only the first parameter counts, so the 9 behind 76 changes nothing. 0x80000003 is chosen
    // because losing its top bit would turn it into 3, which the map does hold.
    const std::vector<Case> cases = {
        {{3}, DRV_ERR_SUCCESS, {1}},
        {{76, 9}, DRV_ERR_SUCCESS, {30}},
        {{4}, DRV_ERR_BAD_PARAMETER, {}},
        {{}, DRV_ERR_BAD_PARAMETER, {}},
        // An id beyond the range of a map key is no property either.
        {{0x80000003u}, DRV_ERR_BAD_PARAMETER, {}},
        {{0xFFFFFFFFu}, DRV_ERR_BAD_PARAMETER, {}},
    };
    for (const Case& c : cases) {
        Statement statement = PropertyAttributes(c.params);
        AnswerPropertyAttributes(properties, statement);
        EXPECT_EQ(statement.status, c.status) << testing::PrintToString(c.params);
        EXPECT_EQ(statement.values, c.values) << testing::PrintToString(c.params);
    }

    // The map is not rebuilt after this change; the answer still moves from 1 to 3, because the
    // lookup reads the record itself.
    voltage.property.available = true;
    Statement statement = PropertyAttributes({3});
    AnswerPropertyAttributes(properties, statement);
    EXPECT_EQ(statement.values, std::vector<std::int32_t>{3});
}

// The HID family's map holds copies and only the properties the UPS has.
TEST(ValueProperty, PropertyAttributesOverAMapOfCopies) {
    const std::map<int, VALUE_PROPERTY> properties = {{100, Flags(true, true, false, false, false)}};
    Statement found = PropertyAttributes({100});
    AnswerPropertyAttributes(properties, found);
    EXPECT_EQ(found.status, DRV_ERR_SUCCESS);
    EXPECT_EQ(found.values, std::vector<std::int32_t>{3});

    // An id the map lacks gets an error and no values, not a word of zero, which would mean a
    // property that exists but is unknown.
    Statement missing = PropertyAttributes({101});
    AnswerPropertyAttributes(properties, missing);
    EXPECT_EQ(missing.status, DRV_ERR_BAD_PARAMETER);
    EXPECT_TRUE(missing.values.empty());
}

}  // namespace
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
