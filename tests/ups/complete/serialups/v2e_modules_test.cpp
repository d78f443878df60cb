// The battery-module reads: the internal module and the enumeration of the
// external modules, with their availability rules.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fakecomm.h"
#include "ups/complete/extrainfo.h"
#include "ups/complete/serialups/v2eups.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {
namespace {

namespace v2e = ups::protocol::v2e;
using test::FakeComm;
using Strings = std::vector<std::string>;
using Flags = std::vector<bool>;

// One module: two entries per text list, equalizing "AH!", pack "H".
const std::string MODULE_A = "#2,7,a1,a2,b1,b2,AH!,H\r";
// Another: one entry, equalizing "@", pack two characters.
const std::string MODULE_B = "#1,8,c1,d1,x,@,\x08\x60\r";

// Matches every external module number with one rule, so a long chain needs no entry per module. 0
// is left out because it asks for the internal module. Only the prefix and the two excluded texts
// are checked, not that digits follow.
bool ModuleQuery(const std::string& written)
{
    return written.rfind("P58:", 0) == 0 && written != "P58:0\r" && written != "P58:T\r";
}

// The tests read availability through record ids: 339-354 belong to the external modules and
// 356-370 to the internal one. Id 355 lies between the two ranges and is set by neither
// availability setter.
class ModulesTest : public ::testing::Test {
protected:
    ModulesTest() : ups(nullptr, ExtraInfo()) { ups.m_request = std::make_unique<v2e::Request>(&fake); }

    bool Available(int first, int last)
    {
        for (int id = first; id <= last; ++id) {
            if (!ups.Record(id)->available) {
                return false;
            }
        }
        return true;
    }
    // Not the negation of Available(): both demand the same answer from every id of the inclusive
    // range, so a half-updated range fails both. A test that wants a clean switch has to ask for
    // the matching one, or for both.
    bool Unavailable(int first, int last)
    {
        for (int id = first; id <= last; ++id) {
            if (ups.Record(id)->available) {
                return false;
            }
        }
        return true;
    }

    // Declared before the UPS so that it is built first and destroyed last; the request held by
    // the UPS points at it.
    FakeComm fake;
    V2eUps ups;
};

TEST_F(ModulesTest, InternalModuleWithData)
{
    // The leading 2 gives the entries per text list, so a1 and a2 go to the third info value and
    // b1 and b2 to the fourth. The last two fields are the equalizing and pack characters.
    fake.On("P58:0\r").Reply(MODULE_A);
    ups.fetchInternalBatteryModuleStatus();
    EXPECT_EQ(fake.Written(), Strings{"P58:0\r"});
    EXPECT_TRUE(ups.m_moduleStatusValid.property.available);
    EXPECT_TRUE(ups.m_moduleStatusValid.value);
    EXPECT_TRUE(Available(356, 370));
    EXPECT_EQ(ups.m_intModuleInfo1.value, 2u);
    EXPECT_EQ(ups.m_intModuleInfo2.value, 7u);
    EXPECT_EQ(ups.m_intModuleInfo3.value, (Strings{"a1", "a2"}));
    EXPECT_EQ(ups.m_intModuleInfo4.value, (Strings{"b1", "b2"}));
    // "AH!" is 0x41, 0x48, 0x21.
    EXPECT_EQ(ups.m_intModuleEqualizing1.value, (Flags{true, true, false}));
    // Each list takes one bit from every character, in character order. 0x41 sets bits 6 and 0,
    // 0x48 bits 6 and 3, 0x21 bits 5 and 0; so list 1 follows bit 6, list 2 bit 5, list 4 bit 3
    // and list 5 bit 0. No character sets a bit for list 3.
    EXPECT_EQ(ups.m_intModuleEqualizing2.value, (Flags{false, false, true}));
    EXPECT_EQ(ups.m_intModuleEqualizing3.value, (Flags{false, false, false}));
    EXPECT_EQ(ups.m_intModuleEqualizing4.value, (Flags{false, true, false}));
    EXPECT_EQ(ups.m_intModuleEqualizing5.value, (Flags{true, false, true}));
    // "H" is 0x48: pack flags 1 (bit 3) and 2 (bit 6).
    const bool packs[] = {ups.m_intModulePack1.value, ups.m_intModulePack2.value, ups.m_intModulePack3.value,
                          ups.m_intModulePack4.value, ups.m_intModulePack5.value, ups.m_intModulePack6.value};
    EXPECT_EQ(Flags(std::begin(packs), std::end(packs)), (Flags{true, true, false, false, false, false}));
}

TEST_F(ModulesTest, InternalModuleAnswers)
{
    struct Case {
        const char* reply;  // nullptr: no reply
        bool valid;
    };
    // "#NE" is a valid answer that there is no module: the status stays valid while the module's
    // records are withdrawn. Silence and an error code withdraw the records and the status alike.
    const Case cases[] = {{"#NE\r", true}, {nullptr, false}, {"#-3\r", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply ? c.reply : "(silence)");
        FakeComm link;
        if (c.reply != nullptr) {
            link.On("P58:0\r").Reply(c.reply);
        }
        // The link lives for one pass only, so the request is pointed at it here and dropped at
        // the end of the pass, before the link is destroyed.
        ups.m_request = std::make_unique<v2e::Request>(&link);
        ups.m_intModuleInfo1.value = 9;
        ups.m_intModulePack1.value = true;
        ups.setInternalBatteryModuleStatusAvailable(true);
        ups.fetchInternalBatteryModuleStatus();
        EXPECT_TRUE(Unavailable(356, 370));
        EXPECT_EQ(ups.m_moduleStatusValid.property.available, c.valid);
        EXPECT_EQ(ups.m_moduleStatusValid.value, c.valid);
        // The values stay as they were.
        EXPECT_EQ(ups.m_intModuleInfo1.value, 9u);
        EXPECT_TRUE(ups.m_intModulePack1.value);
        ups.m_request.reset();
    }
}

TEST_F(ModulesTest, NoExternalModule)
{
    fake.On("P58:1\r").Reply("#NE\r");
    // A stale count, to show that "#NE" for the first number is a completed enumeration of zero
    // modules: the count is overwritten and the records become available, unlike the internal
    // module's after the same answer.
    ups.m_extModuleCount.value = 4;
    ups.fetchExternalBatteryModuleStatus();
    EXPECT_EQ(fake.Written(), Strings{"P58:1\r"});
    EXPECT_EQ(ups.m_extModuleCount.value, 0u);
    EXPECT_TRUE(Available(339, 354));
    EXPECT_TRUE(ups.m_moduleStatusValid.property.available && ups.m_moduleStatusValid.value);
    EXPECT_TRUE(ups.m_extModuleInfo1.value.empty());
    EXPECT_TRUE(ups.m_extModuleInfo3.value.empty());
}

TEST_F(ModulesTest, TwoExternalModulesAndAgain)
{
    fake.On("P58:1\r").Reply(MODULE_A);
    fake.On("P58:2\r").Reply(MODULE_B);
    fake.On("P58:3\r").Reply("#NE\r");
    // The second round shows that the lists are rebuilt and not appended to; otherwise the first
    // info list would read 2, 1, 2, 1.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        fake.ClearRecords();
        ups.fetchExternalBatteryModuleStatus();
        EXPECT_EQ(fake.Written(), (Strings{"P58:1\r", "P58:2\r", "P58:3\r"}));
        EXPECT_EQ(ups.m_extModuleCount.value, 2u);
        EXPECT_TRUE(Available(339, 354));
        EXPECT_EQ(ups.m_extModuleInfo1.value, (std::vector<unsigned int>{2, 1}));
        EXPECT_EQ(ups.m_extModuleInfo2.value, (std::vector<unsigned int>{7, 8}));
        EXPECT_EQ(ups.m_extModuleInfo3.value, (std::vector<Strings>{{"a1", "a2"}, {"c1"}}));
        EXPECT_EQ(ups.m_extModuleInfo4.value, (std::vector<Strings>{{"b1", "b2"}, {"d1"}}));
        // "@" is 0x40: only list A.
        EXPECT_EQ(ups.m_extModuleEqualizing1.value, (std::vector<Flags>{{true, true, false}, {true}}));
        EXPECT_EQ(ups.m_extModuleEqualizing5.value, (std::vector<Flags>{{true, false, true}, {false}}));
        // Module B's pack: 0x08 (flag 1), then 0x60 (flags 5 and 6).
        const Flags expected[6] = {{true, true}, {true, false}, {false, false},
                                   {false, false}, {false, true}, {false, true}};
        // Member pointers let the six pack lists be checked by index. Each holds one flag per
        // module, and module A's single pack character leaves flags 5 and 6 false.
        FlagListValue V2eUps::* const packs[] = {&V2eUps::m_extModulePack1, &V2eUps::m_extModulePack2,
                                                 &V2eUps::m_extModulePack3, &V2eUps::m_extModulePack4,
                                                 &V2eUps::m_extModulePack5, &V2eUps::m_extModulePack6};
        for (std::size_t i = 0; i < 6; ++i) {
            EXPECT_EQ((ups.*packs[i]).value, expected[i]) << "pack flag " << i + 1;
        }
    }
}

TEST_F(ModulesTest, ExternalModuleTimesOut)
{
    fake.On("P58:1\r").Reply(MODULE_A);
    fake.On("P58:2\r").ThenSilence();
    // The old count survives a failed enumeration, while the lists already hold the one module
    // that answered. Count and lists then disagree (5 against 1), so the withdrawn availability is
    // what tells a reader not to use them.
    ups.m_extModuleCount.value = 5;
    ups.m_moduleStatusValid.property.available = false;  // as the internal fetch left it
    ups.fetchExternalBatteryModuleStatus();
    EXPECT_EQ(fake.Written(), (Strings{"P58:1\r", "P58:2\r"}));
    EXPECT_TRUE(Unavailable(339, 354));
    EXPECT_FALSE(ups.m_moduleStatusValid.property.available);
    EXPECT_EQ(ups.m_extModuleCount.value, 5u);
    EXPECT_EQ(ups.m_extModuleInfo1.value.size(), 1u);
}

// The enumeration accepts up to 255 modules; a chain that answers beyond
// that is taken as a failed enumeration.
TEST_F(ModulesTest, EnumerationBound)
{
    struct Case {
        bool endsAt256;
        bool available;
        unsigned int count;
    };
    const Case cases[] = {{true, true, 255}, {false, false, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.endsAt256);
        FakeComm link;
        // Registered ahead of the general rule, which matches number 256 as well.
        if (c.endsAt256) {
            link.On("P58:256\r").Reply("#NE\r");
        }
        link.On(ModuleQuery).Reply("#0,0,x,A,H\r");
        ups.m_request = std::make_unique<v2e::Request>(&link);
        ups.m_extModuleCount.value = 9;
        ups.fetchExternalBatteryModuleStatus();
        const Strings written = link.Written();
        // Number 256 is asked in both cases, since only its answer tells a full chain of 255 from
        // one that is too long. The module it may report is not stored: the lists stop at 255
        // entries either way.
        ASSERT_EQ(written.size(), 256u);
        EXPECT_EQ(written.back(), "P58:256\r");
        EXPECT_EQ(Available(339, 354), c.available);
        EXPECT_EQ(Unavailable(339, 354), !c.available);
        EXPECT_EQ(ups.m_extModuleCount.value, c.count);
        EXPECT_EQ(ups.m_extModuleInfo1.value.size(), 255u);
        ups.m_request.reset();
    }
}

TEST_F(ModulesTest, AvailabilitySetters)
{
    // Each setter must touch its own range alone, whatever state the other is in, and neither may
    // send a query.
    ups.setInternalBatteryModuleStatusAvailable(true);
    EXPECT_TRUE(Available(356, 370));
    EXPECT_TRUE(Unavailable(339, 355));
    ups.setExternalBatteryModuleStatusAvailable(true);
    EXPECT_TRUE(Available(339, 354));
    EXPECT_FALSE(ups.m_moduleStatusValid.property.available);
    ups.setInternalBatteryModuleStatusAvailable(false);
    EXPECT_TRUE(Unavailable(355, 370));
    EXPECT_TRUE(Available(339, 354));
    ups.setExternalBatteryModuleStatusAvailable(false);
    EXPECT_TRUE(Unavailable(339, 354));
    EXPECT_TRUE(fake.Written().empty());
}

}  // namespace
}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
