// The v2eODM status record with its condition and outlet bytes.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ups/protocol/v2eODM_status.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2eODM {
namespace {

using Item = StatusResponser::AvaliableItem;

std::string Record(const std::string& payload)
{
    return "#" + payload + "\r";
}

// The items available after a decoding, of the whole record.
std::vector<unsigned> AvailableItems(const StatusResponser& status)
{
    std::vector<unsigned> items;
    for (unsigned item = 0; item < 60; ++item) {
        if (status.Available(static_cast<Item>(item))) {
            items.push_back(item);
        }
    }
    return items;
}

std::vector<unsigned> Range(unsigned first, unsigned last)
{
    std::vector<unsigned> items;
    for (unsigned item = first; item <= last; ++item) {
        items.push_back(item);
    }
    return items;
}

struct RecordCase {
    const char* what;
    std::string reply;
    int code;
    std::vector<unsigned> available;  // checked when accepted
};

TEST(V2eOdmStatus, DecodesTagsConditionAndOutletsOrRefuses)
{
    const std::vector<RecordCase> cases = {
        {"measurements", Record("I230.5O229.8B100"), 0, {0, 1, 4}},
        {"every measurement tag", Record("I1O1Y1L1B1V1T1F1H1G1R1C1Q1N1"), 0, Range(0, 13)},
        {"tags of another dialect carry nothing", Record("J5E5D5K5M5P5U5"), RESP_ERR_NO_AVAILABLE_ITEM, {}},
        {"change codes", Record("X27X38.2"), 0, {48}},
        {"a change code 0 is skipped", Record("X0"), RESP_ERR_NO_AVAILABLE_ITEM, {}},
        {"a lone full stop is skipped", Record("I.B100"), 0, {4}},
        {"empty values", Record("ABC"), RESP_ERR_NO_AVAILABLE_ITEM, {}},
        {"condition byte 1", Record("S\x80"), 0, Range(14, 20)},
        {"S without bytes", Record("S"), RESP_ERR_NO_FLAG_BYTE, {}},
        {"S with a zero byte only", Record(std::string("S\0", 2)), RESP_ERR_NO_AVAILABLE_ITEM, {}},
        {"byte 2 marked", Record("S\x80\xE0"), 0, Range(14, 26)},
        {"five bytes", Record("S\x80\x80\x80\x80\x80\x80"), 0, Range(14, 46)},
        {"outlets", Record(std::string("W\x81\x00", 3)), 0, {47}},
        {"W without bytes", Record("WI1"), RESP_ERR_NO_FLAG_BYTE, {}},
        {"empty", "", RESP_ERR_EMPTY, {}},
        {"two bytes", "#\r", RESP_ERR_FORMAT_ESSENTIAL, {}},
        {"no CR", "#I230", RESP_ERR_FORMAT_ESSENTIAL, {}},
        {"no #", "I230\r", RESP_ERR_FORMAT_ESSENTIAL, {}},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.what);
        StatusResponser status;
        EXPECT_EQ(status(c.reply), c.code == 0);
        EXPECT_EQ(status.ErrorCode(), c.code);
        EXPECT_EQ(!status, c.code != 0);
        if (c.code == 0) {
            EXPECT_EQ(AvailableItems(status), c.available);
        }
    }
}

TEST(V2eOdmStatus, StoresTheValuesOfTheTags)
{
    StatusResponser status;
    ASSERT_TRUE(status(Record("I230.5O229.8B100R12C0.5F50.01Q1.5.1T12.5")));
    EXPECT_EQ(status.inputVoltage, 230500);
    EXPECT_EQ(status.outputVoltage, 229800);
    EXPECT_EQ(status.capacity, 100000);
    EXPECT_EQ(status.runtime, 720);  // 12 minutes
    EXPECT_EQ(status.auxTime, 30);
    EXPECT_EQ(status.inputFrequency, 50010);
    EXPECT_EQ(status.outputCurrent, 1500);  // the number ends at the second point
    EXPECT_EQ(status.temperature, 12500);

    ASSERT_TRUE(status(Record("X27X38.2X0.5X27")));
    EXPECT_EQ(status.changedItems, (std::set<unsigned>{5, 27000, 38002}));
    EXPECT_TRUE(status.Available(StatusResponser::ITEM_CHANGED_ITEMS));
    // The earlier record's values stay, its items do not.
    EXPECT_EQ(status.inputVoltage, 230500);
    EXPECT_FALSE(status.Available(StatusResponser::ITEM_INPUT_VOLTAGE));

    // Results beyond 32 bits skip their tag.
    StatusResponser large;
    EXPECT_FALSE(large(Record("I2147484X1.99999999999R99999999999")));
    EXPECT_EQ(large.ErrorCode(), RESP_ERR_NO_AVAILABLE_ITEM);
    EXPECT_TRUE(large.changedItems.empty());
    // Minutes as large as an int holds in thousandths still give seconds.
    ASSERT_TRUE(large(Record("R2147483")));
    EXPECT_EQ(large.runtime, 128848980);
}

TEST(V2eOdmStatus, ConditionItemsAndTheBeeperRule)
{
    StatusResponser status;
    ASSERT_TRUE(status(Record("S\xC0\xE0\x00")));
    const ConditionResponser& condition = status.condition;
    EXPECT_TRUE(condition.powerFailure);
    EXPECT_EQ(condition.avrLevel, 3);
    EXPECT_TRUE(status.Available(static_cast<Item>(21)));
    EXPECT_FALSE(status.Available(static_cast<Item>(27)));
    EXPECT_FALSE(status.Available(static_cast<Item>(49)));
    EXPECT_FALSE(condition.Available(49));

    // Byte 2 of 0x00 keeps item 21's value and makes 21 to 26 unavailable.
    ASSERT_TRUE(status(Record(std::string("S\x80\x00", 3))));
    EXPECT_EQ(status.condition.avrLevel, 3);
    EXPECT_FALSE(status.Available(static_cast<Item>(21)));

    // The beeper on utility power without a test: the second decoding in a
    // row hides it.
    ConditionResponser beeper;
    ASSERT_TRUE(beeper.Parse("\x90"));
    EXPECT_TRUE(beeper.Available(16));
    ASSERT_TRUE(beeper.Parse("\x90"));
    EXPECT_FALSE(beeper.Available(16));
    ASSERT_TRUE(beeper.Parse("\xD0"));  // on battery: counted again from 0
    EXPECT_TRUE(beeper.Available(16));

    // Bytes that are not flag bytes, through the standalone decoder.
    ConditionResponser standalone;
    EXPECT_FALSE(standalone("#\x80\x05\r"));
    EXPECT_EQ(standalone.ErrorCode(), RESP_ERR_FLAG_BYTE_IRREGULAR);
    EXPECT_FALSE(standalone.Parse(""));
    EXPECT_EQ(standalone.ErrorCode(), RESP_ERR_NO_FLAG_BYTE);
    // Bit 0 of byte 5 and a sixth byte change nothing.
    ASSERT_TRUE(standalone.Parse("\x80\x80\x80\x80\x81\x7F"));
    EXPECT_FALSE(standalone.Available(47));
}

TEST(V2eOdmStatus, OutletBytes)
{
    StatusResponser status;
    ASSERT_TRUE(status(Record(std::string("W\x81\x00", 3))));
    const OutletStateResponser& outlets = status.outlets;
    EXPECT_TRUE(outlets.Outlet(1).State());
    EXPECT_TRUE(outlets.Outlet(1).Available());
    EXPECT_TRUE(outlets.Outlet(1).Valid());
    EXPECT_FALSE(outlets.Outlet(2).Available());
    EXPECT_FALSE(outlets.Outlet(2).State());
    EXPECT_TRUE(outlets.Outlet(2).Valid());
    EXPECT_EQ(&outlets.Outlet(3), &OutletStateResponser::OutletStateImp::NULL_OUTLET);
    EXPECT_EQ(&outlets.Outlet(0), &OutletStateResponser::OutletStateImp::NULL_OUTLET);

    // Fewer outlets later: the list keeps its length, the rest reads as none.
    StatusResponser shrinking;
    ASSERT_TRUE(shrinking(Record("W\x9F\x81\x81\x81")));
    EXPECT_TRUE(shrinking.outlets.Outlet(1).ScheduleTurnOff());
    EXPECT_TRUE(shrinking.outlets.Outlet(1).AutomaticTurnOn());
    ASSERT_TRUE(shrinking(Record("W\x81\x81")));
    EXPECT_EQ(shrinking.outlets.outlets.size(), 4u);
    EXPECT_FALSE(shrinking.outlets.Outlet(3).Valid());
    EXPECT_FALSE(shrinking.outlets.Outlet(4).Valid());
}

}  // namespace
}  // namespace v2eODM
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
