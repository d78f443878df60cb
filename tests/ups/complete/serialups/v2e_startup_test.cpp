// The start-up reading of the v2e proxy, driven on the test thread over a
// scripted link: the order of the exchanges per protocol version, the
// pauses, the start failures and how the replies fill the cache.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/fakecomm.h"
#include "support/v2emodeltables.h"
#include "ups/complete/extrainfo.h"
#include "ups/complete/serialups/v2e_quirks.h"
#include "ups/complete/serialups/v2eups.h"
#include "ups/protocol/v2e.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {
namespace {

using test::FakeComm;
using test::ScopedModelTables;

// Command without its CR -> the payload between "#" and CR. A command that
// is not listed gets no reply.
using Profile = std::map<std::string, std::string>;
using Transcript = std::vector<std::string>;

// Five condition bytes with every flag clear.
const std::string CONDITIONS = "S\x80\x80\x80\x80\x80";
// A record without fault bits, changed items or phase data.
const std::string RECORD = "I230O230L10B100R30Q1" + CONDITIONS;
// One battery module: 1 entry, the two texts, the equalizing and pack flags.
const std::string MODULE = "1,5,A,B,@,@";

// The base that the other profiles are built from. It leaves out P23 and P10, so both go out and
// get no answer, and the reading still ends ready: that is how a unit without cabinet or outlet
// data looks here. The first P9 byte, 0xC0, sets bit 6, the boost flag, next to the top bit that
// the other four bytes carry alone.
Profile Protocol20()
{
    return {
        {"P4", "UPS1,1.2,A1B2,Maker"},
        {"P19", "2.0"},
        {"D", RECORD},
        {"P1", "230,138,88,20,300"},
        {"P2", "1500,1000,230,45.0,55.0,6.5,44.0,56.0"},
        {"P3", "24,2,7"},
        {"P9", "\xC0\x80\x80\x80\x80"},
        {"P5", "220,230,240"},
        {"P6", "130,138"},
        {"P7", "80,88"},
        {"P8", "20,30"},
        {"P46", "100,300"},
        {"C30:0", "0"},
        {"P16", "50,2"},
        {"P17", "50,3"},
        {"P18", "110"},
        {"P20", "1,1"},
        {"P14", "\x80\x80"},
        {"P44", "1234"},
        {"P57", "a,2,4"},
        {"P58:0", "NE"},
        {"P58:1", "NE"},
        {"P58:T", "15"},
        {"P66", "C01.1;C02.2"},
    };
}

// Takes the base by value, so a shared profile can be varied per case. Changes go in first and
// removals last, so a command named in both ends up without a reply.
Profile With(Profile profile, const Profile& changes, const std::vector<std::string>& removed = {})
{
    // Indexing overwrites a reply that exists and adds one that does not, so the same call can
    // alter or extend a profile.
    for (const auto& change : changes) {
        profile[change.first] = change.second;
    }
    // Erasing makes the command unanswered, which the reading treats differently from a "-1" reply
    // or an empty field. A name that is not in the map is ignored.
    for (const std::string& command : removed) {
        profile.erase(command);
    }
    return profile;
}

// Adds the three replies that the 2.4 transcript asks for between P18 and P20. P27 is the last of
// them, and the 2.3 transcript has none of the three.
Profile Protocol24()
{
    return With(Protocol20(), {{"P19", "2.4"}, {"P25", "1"}, {"P26", "240101"}, {"P27", "10"}});
}

// Protocol 2.7 with external cabinets, three outlets (the second not
// switchable) and an internal and one external battery module.
Profile Protocol27()
{
    // P10 holds one byte per outlet and bit 0 means switchable: 0x81 and 0x83 have it, 0x80 does
    // not. The per-outlet commands therefore exist only for outlets 1 and 3. P58 answers for
    // modules 0 and 1, and the NE for module 2 ends that loop.
    return With(Protocol24(), {
                                  {"P4", "UPS27,3.1,A1,Maker"},
                                  {"P19", "2.7"},
                                  {"P3", "24,2,7,1"},
                                  {"P23", "2,1"},
                                  {"P22", "BP24,BP48"},
                                  {"C33:1,2", "0"},
                                  {"P41", "IY"},
                                  {"P10", "\x81\x80\x83"},
                                  {"P11:1", "2,3"},
                                  {"P11:3", "1"},
                                  {"P12:1", "1"},
                                  {"P12:3", "1"},
                                  {"P13:1", "80"},
                                  {"P13:3", "70"},
                                  {"P39:1", "5"},
                                  {"P39:3", "6"},
                                  {"P36", "30"},
                                  {"P37", "1,2"},
                                  {"P28", "*80;90,*150;160"},
                                  {"P29", "10"},
                                  {"P30", "1"},
                                  {"P31", "0"},
                                  {"P32", "3"},
                                  {"P33", "0"},
                                  {"P34", "*0,5,10"},
                                  {"P35", "1"},
                                  {"P40", "*1,2"},
                                  {"P42", "1"},
                                  {"P58:0", MODULE},
                                  {"P58:1", MODULE},
                                  {"P58:2", "NE"},
                              });
}

// A proxy over a scripted link, with fixture model lists in force.
struct Rig {
    // Default rows give empty model lists, so a test that passes none sees only the behaviour that
    // depends on the replies, the quirks and the model names built into the driver.
    explicit Rig(const V2eModelTables& rows = V2eModelTables()) : tables(rows)
    {
        // The request is placed straight into the proxy, so PrepareReady talks to the script on
        // the calling thread. It holds a pointer to the fake, which must outlive it.
        ups.m_request = std::make_unique<protocol::v2e::Request>(&fake);
    }

    // Scripts the greeting and the profile behind any script made before.
    bool Run(const Profile& profile)
    {
        // Rules made by the test before Run come first for the same command, and these fill in
        // afterwards. IdentityAnsweredOnThirdAttempt relies on this: two refusals of P4 are used
        // up before the profile's own reply is reached.
        fake.On("\r").Reply("\r");
        for (const auto& entry : profile) {
            fake.On(entry.first + "\r").Reply("#" + entry.second + "\r");
        }
        // The result is the ready state of the whole reading. Optional queries that fail do not
        // turn it false; the greeting, the identity and the status do.
        return ups.PrepareReady();
    }

    // The commands written, without their CR.
    Transcript Sent() const
    {
        // The greeting is a bare CR, so it becomes an empty string, and the expected transcripts
        // begin with "" for that reason. Text without a closing CR is kept as it was written.
        Transcript sent;
        for (std::string command : fake.Written()) {
            if (!command.empty() && command.back() == '\r') {
                command.pop_back();
            }
            sent.push_back(command);
        }
        return sent;
    }

    // Compares whole commands, so "P1" does not match "P11:1" and an argument must be spelled out,
    // as in "C31:1".
    bool WasSent(const std::string& command) const
    {
        for (const std::string& sent : Sent()) {
            if (sent == command) {
                return true;
            }
        }
        return false;
    }

    // The id must be one that Record knows, since its result is dereferenced directly.
    bool Available(int id) { return ups.Record(id)->available; }
    bool Settable(int id) { return ups.Record(id)->settable; }

    // Member order matters. The model lists are in force before the proxy is constructed, and
    // because members are destroyed in reverse order, the proxy and its request go before the link
    // they point to.
    ScopedModelTables tables;
    FakeComm fake;
    V2eUps ups{nullptr, ExtraInfo()};
};

// Drops the property that each list element carries, so a test can compare plain values in one
// line. The per-element availability and settable flags have to be checked on the original list.
template <typename T>
std::vector<T> Values(const std::vector<UPS_VALUE<T>>& list)
{
    std::vector<T> values;
    for (const UPS_VALUE<T>& element : list) {
        values.push_back(element.value);
    }
    return values;
}

// Both ends are included: Sequence(0, 3) gives 0, 1, 2, 3. A last value below the first gives an
// empty list.
std::vector<int> Sequence(int first, int last)
{
    std::vector<int> values;
    for (int v = first; v <= last; ++v) {
        values.push_back(v);
    }
    return values;
}

// The pause the reading makes before a command (the repeats of the
// identity and status requests and a few follow-ups go out at once).
int PauseBefore(const Transcript& sent, std::size_t i)
{
    // The index must be at least 1, because the repeat check looks at the entry before it. The
    // caller starts at 1, as the greeting has nothing to wait for. The rfind call with position 0
    // tests for a prefix, so C33 matches with any arguments.
    const std::string& command = sent[i];
    if (command.empty() || command == "P22" || command.rfind("C33:", 0) == 0 || command == "P58:T") {
        return 0;
    }
    // Only a repeat is exempt. In "P4", "P4", "P4" the first follows the greeting and needs 5 ms,
    // while the second and third need none.
    if ((command == "P4" || command == "D") && sent[i - 1] == command) {
        return 0;
    }
    return command == "P2" ? 10 : 5;
}

// ---- order of the reading ----

TEST(V2eStartup, TranscriptFollowsProtocolVersion)
{
    // The end shared by the profiles that report no battery module. P58:1 is asked even though
    // P58:0 said NE, so the internal module does not decide whether external ones are looked for.
    // The 2.7 profile has modules and spells out its own, longer end.
    const Transcript tail = {"P44", "P57", "P58:0", "P58:1", "P58:T", "P66"};
    // Takes the head by value and appends to that copy, so each case stays a full transcript that
    // can be compared as a whole.
    auto join = [&tail](Transcript head) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    struct Case {
        const char* name;
        Profile profile;
        std::uint32_t version;
        Transcript expected;
    };
    // The version is packed with the major number in the top byte and the minor in the next, so
    // 2.3 is 0x02030000. The last case shows the dependencies: without P1 there is no P5, without
    // P23 no P22 or C33, without P10 no outlet queries, and an unanswered P32 leads to P56. C31:1
    // appears only where P3 has a fourth field and P23 gave no list.
    const Case cases[] = {
        {"no version answer: 1.0",
         With(Protocol20(), {{"C6:0", "0"}}, {"P19"}),
         0x01000000,
         join({"", "P4", "P19", "D", "P1", "P2", "P3", "P23", "P9", "P5", "P6", "P7", "P8", "P46", "C6:0"})},
        {"2.0",
         Protocol20(),
         0x02000000,
         join({"", "P4", "P19", "D", "P1", "P2", "P3", "P23", "P9", "P5", "P6", "P7", "P8", "P46", "C30:0", "P16",
               "P17", "P18", "P20", "P14", "P10"})},
        {"2.3 with a cabinet count",
         With(Protocol20(), {{"P19", "2.3"}, {"P3", "24,2,7,1"}, {"C31:1", "0"}}),
         0x02030000,
         join({"", "P4", "P19", "D", "P1", "P2", "P3", "P23", "P9", "P5", "P6", "P7", "P8", "P46", "C31:1", "C30:0",
               "P16", "P17", "P18", "P20", "P14", "P10"})},
        {"2.4",
         Protocol24(),
         0x02040000,
         join({"", "P4", "P19", "D", "P1", "P2", "P3", "P23", "P9", "P5", "P6", "P7", "P8", "P46", "C30:0", "P16",
               "P17", "P18", "P25", "P26", "P27", "P20", "P14", "P10"})},
        {"2.7 with cabinets, outlets and modules",
         Protocol27(),
         0x02070000,
         {"",      "P4",    "P19",   "D",     "P1",    "P2",    "P3",    "P23",   "P22",   "C33:1,2", "P41",
          "P9",    "P5",    "P6",    "P7",    "P8",    "P46",   "C30:0", "P16",   "P17",   "P18",     "P25",
          "P26",   "P27",   "P20",   "P14",   "P10",   "P11:1", "P11:3", "P12:1", "P12:3", "P13:1",   "P13:3",
          "P39:1", "P39:3", "P36",   "P37",   "P28",   "P29",   "P30",   "P31",   "P32",   "P33",     "P34",
          "P35",   "P40",   "P42",   "P44",   "P57",   "P58:0", "P58:1", "P58:2", "P58:T", "P66"}},
        {"2.7, every query after the status failing",
         {{"P4", "UPS1,1.2,A1,Maker"}, {"P19", "2.7"}, {"D", RECORD}},
         0x02070000,
         {"",    "P4",  "P19", "D",   "P1",  "P2",  "P3",  "P23", "P41", "P9",  "P6",    "P7",    "P8",    "P46",
          "P16", "P17", "P18", "P25", "P26", "P27", "P20", "P14", "P10", "P36", "P37",   "P28",   "P29",   "P30",
          "P31", "P32", "P56", "P33", "P34", "P35", "P40", "P42", "P44", "P57", "P58:0", "P58:1", "P58:T", "P66"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        EXPECT_TRUE(rig.Run(c.profile));
        const Transcript sent = rig.Sent();
        EXPECT_EQ(sent, c.expected);
        EXPECT_EQ(rig.ups.m_protocolVersion.value, c.version);

        // Pauses: each command waits at least its pause after the one before.
        const std::vector<FakeComm::WriteRecord> writes = rig.fake.Writes();
        // Only a lower bound is checked, so a slow machine cannot fail the test. Half a
        // millisecond is allowed for timer rounding: a 5 ms pause must measure at least 4500
        // microseconds and the 10 ms one before P2 at least 9500. Both sizes limit the index, so
        // lists of unequal length are not read past their end.
        for (std::size_t i = 1; i < writes.size() && i < sent.size(); ++i) {
            const auto gap = std::chrono::duration_cast<std::chrono::microseconds>(writes[i].at - writes[i - 1].at);
            EXPECT_GE(gap.count(), PauseBefore(sent, i) * 1000 - 500) << "before " << sent[i];
        }
    }
}

// Three exchanges are essential. The greeting gets one attempt, while the identity and the first
// status record get three each, and a failure stops the reading before any later command. The
// expected transcripts prove both the number of attempts and the stop.
TEST(V2eStartup, StartFailuresEndTheReading)
{
    struct Case {
        const char* name;
        Profile profile;
        bool greetingFails;
        Transcript expected;
    };
    const Case cases[] = {
        {"greeting not written", Protocol20(), true, {""}},
        {"identity never answered", With(Protocol20(), {}, {"P4"}), false, {"", "P4", "P4", "P4"}},
        {"status never answered", With(Protocol20(), {}, {"D"}), false, {"", "P4", "P19", "D", "D", "D"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        // Scripted before Run so that it is met ahead of the normal greeting reply. The failed
        // write is still recorded, which is why the expected transcript holds one empty entry and
        // not none.
        if (c.greetingFails) {
            rig.fake.On("\r").WriteAnswers(-1);
        }
        EXPECT_FALSE(rig.Run(c.profile));
        EXPECT_EQ(rig.Sent(), c.expected);
    }
}

// A failed start does not roll back what was already read. The identity (52) and the protocol
// version (37) arrive before the status record, so they stay available although PrepareReady
// returns false.
TEST(V2eStartup, FailedStatusKeepsIdentityAndVersion)
{
    Rig rig;
    EXPECT_FALSE(rig.Run(With(Protocol20(), {}, {"D"})));
    EXPECT_TRUE(rig.Available(52));
    EXPECT_EQ(rig.ups.m_modelName.value, "UPS1");
    EXPECT_TRUE(rig.Available(37));
    EXPECT_EQ(rig.ups.m_protocolVersion.value, 0x02000000u);
}

// A "-1" reply uses up an attempt just as silence does. Two refusals leave the third and last
// attempt for the profile's answer, after which the reading goes on with P19 as usual.
TEST(V2eStartup, IdentityAnsweredOnThirdAttempt)
{
    Rig rig;
    rig.fake.On("P4\r").Times(2).Reply("#-1\r");
    EXPECT_TRUE(rig.Run(Protocol20()));
    const Transcript sent = rig.Sent();
    // Must stop the test when the transcript is short, because the next line forms an iterator
    // five entries in.
    ASSERT_GE(sent.size(), 5u);
    EXPECT_EQ(Transcript(sent.begin(), sent.begin() + 5), (Transcript{"", "P4", "P4", "P4", "P19"}));
    EXPECT_EQ(rig.ups.m_modelName.value, "UPS1");
}

// ---- identity and protocol version ----

TEST(V2eStartup, IdentityFields)
{
    // SFM is listed as a model whose third field may hold the firmware instead of the serial
    // number. The content decides: "1.2" reads as a version, so it replaces 3.1 and leaves the
    // serial number and fields 5 and 6 unavailable, while "AB12" does not and the fields keep
    // their usual meaning. UPS1 is not listed, so the same "1.2" is its serial number.
    V2eModelTables rows;
    rows.serialFieldModels = {"SFM"};
    struct Case {
        const char* identity;
        bool firmwareAvailable;
        const char* firmware;
        bool serialAvailable;
        const char* serial;
        bool extraAvailable;  // fields 5 and 6
    };
    const Case cases[] = {
        {"UPS1,3.1,000000000000,Maker,U5,L6", true, "3.1", true, "", true},
        {"UPS1,3.1,000C00000000,Maker,U5,L6", true, "3.1", true, "", true},
        {"UPS1,3.1,000000000001,Maker,U5,L6", true, "3.1", true, "000000000001", true},
        {"UPS1,V1.2a,S1,Maker", true, "V1.2a", true, "S1", false},
        {"UPS1,,S1,Maker", false, "", true, "S1", false},
        {"SFM,3.1,1.2,Maker,U5,L6", true, "1.2", false, "", false},
        {"SFM,3.1,AB12,Maker,U5,L6", true, "3.1", true, "AB12", true},
        {"UPS1,3.1,1.2,Maker,U5,L6", true, "3.1", true, "1.2", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identity);
        Rig rig(rows);
        ASSERT_TRUE(rig.Run(With(Protocol20(), {{"P4", c.identity}})));
        EXPECT_TRUE(rig.Available(52));
        // An empty firmware field makes 53 unavailable, but the serial number after it is still
        // read from its own position.
        EXPECT_EQ(rig.Available(53), c.firmwareAvailable);
        EXPECT_EQ(rig.ups.m_firmwareVersion.value, c.firmware);
        EXPECT_EQ(rig.Available(54), c.serialAvailable);
        EXPECT_EQ(rig.ups.m_serialNumber.value, c.serial);
        EXPECT_TRUE(rig.Available(55));
        EXPECT_EQ(rig.Available(228), c.extraAvailable);
        EXPECT_EQ(rig.Available(227), c.extraAvailable);
        EXPECT_EQ(rig.ups.m_usbFirmwareVersion.value, c.extraAvailable ? "U5" : "");
        EXPECT_EQ(rig.ups.m_lcdFirmwareVersion.value, c.extraAvailable ? "L6" : "");
    }
}

TEST(V2eStartup, EarlySeriesFirmwareSkipsVersionQuery)
{
    V2eModelTables rows;
    rows.tjSeriesModels = {"TJ1"};
    rows.nwSeriesModels = {"NW1"};
    rows.nqSeriesModels = {"NQ1"};
    struct Case {
        const char* model;
        const char* firmware;
        bool asked;
    };
    const Case cases[] = {
        {"TJ1", "2.0", false},           {"TJ1", "2.0.0.1", true},      {"TJ1", "V2", true},
        {"NW1", "1.6.5", false},         {"NW1", "1.6.5.1", true},      {"NQ1", "1.255.255.255", false},
        {"NQ1", "2.0", true},            {"UPS1", "1.0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.firmware);
        Rig rig(rows);
        ASSERT_TRUE(rig.Run(With(Protocol20(), {{"P4", std::string(c.model) + "," + c.firmware + ",S1,Maker"}})));
        EXPECT_EQ(rig.WasSent("P19"), c.asked);
        // When P19 is skipped, 37 stays unavailable although its value is 1.0. The profile would
        // have answered 2.0, so the value also shows whether the reply was used.
        EXPECT_EQ(rig.Available(37), c.asked);
        EXPECT_EQ(rig.ups.m_protocolVersion.value, c.asked ? 0x02000000u : 0x01000000u);
    }
}

// ---- the first status record ----

TEST(V2eStartup, OutputCurrentAvailability)
{
    // Entry 10 needs the Q tag in the record and no quirk against it. The quirk may be set on the
    // proxy or come from the model list, and the last case reaches it through the list alone, with
    // m_quirks starting at 0.
    V2eModelTables rows;
    rows.noStatusItem12 = {ModelListVersionRange{{"NQS"}, 1, 11}};
    struct Case {
        const char* name;
        const char* identity;
        std::string record;
        std::uint32_t quirks;
        bool available;
    };
    const Case cases[] = {
        {"Q tag", "UPS1,1.2,S1,Maker", RECORD, 0, true},
        {"no Q tag", "UPS1,1.2,S1,Maker", "I230O230L10B100R30" + CONDITIONS, 0, false},
        {"Q tag with the quirk", "UPS1,1.2,S1,Maker", RECORD, QUIRK_NO_STATUS_ITEM_12, false},
        {"Q tag, quirk from the model list", "NQS,0.0,S1,Maker", RECORD, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(rows);
        // Has to be set before Run, since availability is settled while the reading handles the
        // first record.
        rig.ups.m_quirks = c.quirks;
        ASSERT_TRUE(rig.Run(With(Protocol20(), {{"P4", c.identity}, {"D", c.record}})));
        EXPECT_EQ(rig.Available(10), c.available);
        EXPECT_FALSE(rig.Available(28));
        EXPECT_TRUE(rig.Available(183));
        EXPECT_EQ(rig.ups.m_configChangeCount.value, 0u);
        EXPECT_TRUE(rig.Available(184));
    }
}

// The record has no R tag. Protocol 1.0 still offers the runtime (8), unless the quirk makes it
// follow the record as 2.0 does. This keeps early units from losing the entry because of one
// record without it.
TEST(V2eStartup, EarlyProtocolStatusEntries)
{
    const std::string noRuntime = "I230O230L10B100Q1" + CONDITIONS;
    struct Case {
        const char* name;
        bool early;  // no answer to P19: protocol 1.0
        std::uint32_t quirks;
        bool runtime;
    };
    const Case cases[] = {
        {"1.0", true, 0, true},
        {"1.0, availability follows the record", true, QUIRK_RUNTIME_AVAILABILITY_FOLLOWS, false},
        {"2.0", false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.ups.m_quirks = c.quirks;
        // Removing P19 is what selects protocol 1.0: after no answer the reading falls back to
        // that version and stays ready.
        ASSERT_TRUE(rig.Run(With(Protocol20(), {{"D", noRuntime}}, c.early ? std::vector<std::string>{"P19"}
                                                                          : std::vector<std::string>{})));
        EXPECT_EQ(rig.Available(8), c.runtime);
        for (int id : {26, 27, 173, 34}) {
            EXPECT_TRUE(rig.Available(id)) << id;
        }
        // The record carries condition byte 2; early protocols do not fill bits 1 and 0.
        EXPECT_EQ(rig.Available(23), !c.early);
        EXPECT_EQ(rig.Available(24), !c.early);
    }
}

// The W tag adds one byte per outlet. 0x99 has bits 7, 4, 3 and 0 set and 0x81 only bits 7 and 0.
// Bit 0 gives the on state of both outlets, bits 3 and 4 give the two schedules of the first
// outlet, and no bit remains for automatic turn-off.
TEST(V2eStartup, OutletStateListsFromRecord)
{
    Rig rig;
    ASSERT_TRUE(rig.Run(With(Protocol20(), {{"D", RECORD + "W\x99\x81"}})));
    EXPECT_TRUE(rig.Available(90));
    EXPECT_EQ(rig.ups.m_outletState.value, (std::vector<bool>{true, true}));
    EXPECT_EQ(rig.ups.m_outletScheduleTurnOff.value, (std::vector<bool>{true, false}));
    EXPECT_EQ(rig.ups.m_outletScheduleTurnOn.value, (std::vector<bool>{true, false}));
    EXPECT_EQ(rig.ups.m_outletAutomaticTurnOff.value, (std::vector<bool>{false, false}));
    EXPECT_TRUE(rig.Available(86));
}

// ---- class code and flags ----

TEST(V2eStartup, UpsClassCode)
{
    // The class depends on the model name, the flags and the extended status together. At 2.0 with
    // flags 0xC0, TD1000 gives 2, PFC900 gives 6 and SW100 gives 1. The fixture lists are empty
    // here, so the names alone make that difference.
    struct Case {
        const char* model;
        const char* version;
        const char* flags;  // first flag byte: bit 6 boost (61), bit 2 buck (62), bit 5 flag 63
        bool extendedStatus;
        unsigned int code;
    };
    const Case cases[] = {
        {"TD1000", "2.0", "\xC0", false, 2}, {"TD1000", "2.7", "\xC0", true, 5}, {"UPS1", "2.0", "\xA0", false, 3},
        {"UPS1", "2.0", "\x80", false, 0},   {"PFC900", "2.0", "\xC0", false, 6}, {"SW12JP", "2.0", "\x84", false, 6},
        {"TJ500", "2.0", "\x84", false, 2},  {"SW100", "2.0", "\xC0", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.version);
        Rig rig;
        Profile profile = With(Protocol20(), {{"P4", std::string(c.model) + ",1.2,S1,Maker"},
                                              {"P19", c.version},
                                              {"P9", std::string(c.flags) + "\x80\x80\x80\x80"}});
        // P41 is asked at 2.7 but not at 2.0, so the reply is added just for the case that needs
        // it. It moves TD1000 from class 2 to class 5 with unchanged flags.
        if (c.extendedStatus) {
            profile["P41"] = "IY";
        }
        ASSERT_TRUE(rig.Run(profile));
        EXPECT_EQ(rig.ups.m_upsType.value, c.code);
        EXPECT_TRUE(rig.Available(174));
        // Entries 30 and 31 survive only for classes 3 and 5; the other classes in the table
        // switch them off.
        const bool keeps = c.code == 3 || c.code == 5;
        EXPECT_EQ(rig.Available(30), keeps);
        EXPECT_EQ(rig.Available(31), keeps);
    }
}

// Bit 0 of the fourth flag byte makes 80 available, and bit 6 of the fifth decides whether it can
// be set. A reply of only four bytes counts as settable, so a unit that does not report item 21
// keeps the setting. With three bytes the entry is neither available nor settable.
TEST(V2eStartup, AvoidExhaustSettableFromFlagItem21)
{
    struct Case {
        const char* name;
        std::string flags;
        bool available;
        bool settable;
    };
    const Case cases[] = {
        {"item 21 false", "\x80\x80\x80\x81\x80", true, false},
        {"item 21 true", "\x80\x80\x80\x81\xC0", true, true},
        {"no item 21", "\x80\x80\x80\x81", true, true},
        {"no byte 4", "\x80\x80\x80", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        ASSERT_TRUE(rig.Run(With(Protocol20(), {{"P9", c.flags}})));
        EXPECT_EQ(rig.Available(80), c.available);
        EXPECT_EQ(rig.Settable(80), c.settable);
    }
}

// ---- static settings ----

TEST(V2eStartup, SourceFieldFourEmpty)
{
    // Fields are taken by position, so the gap does not shift the one behind it: 300 still becomes
    // the runtime threshold. Only the battery threshold (70) is lost, with its value left at 0.
    Rig rig;
    ASSERT_TRUE(rig.Run(With(Protocol20(), {{"P1", "230,138,88,,300"}})));
    EXPECT_FALSE(rig.Available(70));
    EXPECT_EQ(rig.ups.m_batteryThreshold.value, 0u);
    for (int id : {66, 68, 69, 381}) {
        EXPECT_TRUE(rig.Available(id)) << id;
    }
    EXPECT_EQ(rig.ups.m_outputVoltageSetting.value, 230u);
    EXPECT_EQ(rig.ups.m_highTransferVoltage.value, 138u);
    EXPECT_EQ(rig.ups.m_lowTransferVoltage.value, 88u);
    EXPECT_EQ(rig.ups.m_runtimeThreshold.value, 300u);
    EXPECT_TRUE(rig.Settable(381));
}

// For OVM the output voltage setting (66) starts at firmware 4.0, so 3.9 hides it. A model of the
// TJ list lacks it even at 4.0. P5 reads the range of this setting and is sent only when 66 is
// available.
TEST(V2eStartup, OutputVoltageModelFirmwareThreshold)
{
    V2eModelTables rows;
    rows.outputVoltageModels = {"OVM"};
    rows.tjSeriesModels = {"TJ1"};
    struct Case {
        const char* identity;
        bool available;
    };
    const Case cases[] = {
        {"OVM,3.9,S1,Maker", false},
        {"OVM,4.0,S1,Maker", true},
        {"OVM,V4,S1,Maker", true},  // no firmware number: the threshold does not apply
        {"TJ1,4.0,S1,Maker", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identity);
        Rig rig(rows);
        ASSERT_TRUE(rig.Run(With(Protocol20(), {{"P4", c.identity}})));
        EXPECT_EQ(rig.Available(66), c.available);
        EXPECT_EQ(rig.WasSent("P5"), c.available);
    }
}

// A range with one value leaves nothing to select. The range (56) is then not offered and 66
// becomes read-only, while two values turn both on.
TEST(V2eStartup, OutputVoltageRangeNeedsAChoice)
{
    struct Case {
        const char* range;
        bool offered;
    };
    const Case cases[] = {{"230", false}, {"220,230", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        Rig rig;
        ASSERT_TRUE(rig.Run(With(Protocol20(), {{"P5", c.range}})));
        EXPECT_EQ(rig.Available(56), c.offered);
        EXPECT_EQ(rig.Settable(66), c.offered);
    }
}

// The second field of the reply picks both the unit and whether it can be changed: 3 and 4 both
// give m_testPeriod3 = 1, but only 4 makes 332 available and settable. The period itself (65) does
// not depend on that field.
TEST(V2eStartup, TestPeriodUnit)
{
    struct Case {
        const char* reply;
        unsigned int period3;
        bool unitAvailable;
    };
    const Case cases[] = {
        {"1,0", 0, false}, {"1,2", 0, true}, {"1,3", 1, false}, {"1,4", 1, true}, {"1,7", 5, true}, {"1", 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        Rig rig;
        // A preset that none of the replies 0, 2, 3 and 4 produce. With the reply "1" there is no
        // second field, and finding 5 afterwards shows that the old value was left alone.
        rig.ups.m_testPeriod3 = 5;
        ASSERT_TRUE(rig.Run(With(Protocol20(), {{"P20", c.reply}})));
        EXPECT_EQ(rig.ups.m_testPeriod3, c.period3);
        EXPECT_EQ(rig.Available(332), c.unitAvailable);
        EXPECT_EQ(rig.Settable(332), c.unitAvailable);
        EXPECT_TRUE(rig.Available(65));
        EXPECT_TRUE(rig.Settable(65));
    }
}

// The reply may carry a second part after the comma. It makes both 323 and 28 available, and
// without it both stay off while the first date is still read. The quirk switches the decoding:
// the raw rest of the reply, CR included, becomes a derived text.
TEST(V2eStartup, BatteryReplacedDateSecondPart)
{
    struct Case {
        const char* reply;
        std::uint32_t quirks;
        bool second;
        const char* text;
    };
    const Case cases[] = {
        {"240101,12-34", 0, true, "12-34\r"},  // the decoder keeps the rest of the reply
        {"240101,12-34", QUIRK_BATTERY_DATE_2_FIXED, true, "36"},
        {"240101", QUIRK_BATTERY_DATE_2_FIXED, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        Rig rig;
        rig.ups.m_quirks = c.quirks;
        ASSERT_TRUE(rig.Run(With(Protocol24(), {{"P26", c.reply}})));
        EXPECT_TRUE(rig.Available(181));
        EXPECT_EQ(rig.ups.m_batteryReplacedDate.value, "240101");
        EXPECT_EQ(rig.Available(323), c.second);
        EXPECT_EQ(rig.ups.m_batteryReplacedDateValue.value, c.text);
        EXPECT_EQ(rig.Available(28), c.second);
    }
}

// P32 reads a single relay and P56 several, and P56 is a fallback sent only when P32 gets no
// answer. For the single relay a "0" is put in front, so the reply "3" is stored as {"0", "3"}
// with the function at index 1.
TEST(V2eStartup, DryRelayFunction)
{
    Rig rig;
    ASSERT_TRUE(rig.Run(Protocol27()));
    EXPECT_EQ(rig.ups.m_dryRelayFunction.value, (std::vector<std::string>{"0", "3"}));
    EXPECT_EQ(rig.ups.m_multiDryRelay.value, 1u);
    EXPECT_EQ(rig.ups.m_dryRelayFunctionRange.value, Sequence(0, 4));
    EXPECT_FALSE(rig.WasSent("P56"));

    // A fresh rig is needed, as the first one has its script and cache filled with the
    // single-relay answers.
    Rig multi;
    // Three relays whose fields are two characters wide: 335 holds the width.
    ASSERT_TRUE(multi.Run(With(Protocol27(), {{"P56", "01,02,03"}}, {"P32"})));
    EXPECT_TRUE(multi.WasSent("P56"));
    EXPECT_TRUE(multi.Available(205));
    EXPECT_EQ(multi.ups.m_dryRelayFunction.value, (std::vector<std::string>{"01", "02", "03"}));
    EXPECT_EQ(multi.ups.m_multiDryRelay.value, 2u);
    EXPECT_EQ(multi.ups.m_dryRelayFunctionRange.value, Sequence(0, 4));
}

// ---- the full 2.7 profile: outlets, cabinets, extended settings ----

TEST(V2eStartup, FullProfileFillsTheCache)
{
    // One reading of the richest profile, checked across the cache. It catches side effects
    // between steps that the narrower tests, built mostly on the 2.0 profile, do not reach.
    Rig rig;
    ASSERT_TRUE(rig.Run(Protocol27()));
    V2eUps& ups = rig.ups;

    // Extended status support: "I" and "Y" only.
    EXPECT_TRUE(ups.m_extStatusSupported.property.available);
    EXPECT_TRUE(ups.m_extStatusInput.value);
    EXPECT_TRUE(ups.m_extStatusBypassVoltage.value);
    EXPECT_FALSE(ups.m_extStatusInputFrequency.value);
    EXPECT_FALSE(ups.m_extStatusBypassFrequency.value);
    EXPECT_FALSE(ups.m_extStatusBypassCurrent.value);
    EXPECT_EQ(ups.m_upsType.value, 5u);

    // Outlets 1 and 3 switchable, outlet 3 critically loaded.
    EXPECT_EQ(Values(ups.m_outletSwitchable.value), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(Values(ups.m_outletCriticalLoaded.value), (std::vector<bool>{false, true, true}));
    // Delays are stored as the reply times 60: P11:1 "2,3" gives 120 here and 180 in the second
    // list. Outlet 3 answers a single value, so its second entry is 0xFFFF. Outlet 2 is never
    // asked and gets filler, which keeps index and outlet number in step across all the lists.
    EXPECT_EQ(Values(ups.m_outletTurnOffDelay.value), (std::vector<unsigned int>{120, 0xFFFF, 60}));
    EXPECT_EQ(Values(ups.m_outletListA.value), (std::vector<unsigned int>{180, 0xFFFF, 0xFFFF}));
    // The filler differs by list: for an outlet that cannot be switched it is 0 here and in the
    // two threshold lists, but 0xFFFF in the turn-off list and in both second-value lists.
    EXPECT_EQ(Values(ups.m_outletTurnOnDelay.value), (std::vector<unsigned int>{60, 0, 60}));
    EXPECT_EQ(Values(ups.m_outletListB.value), (std::vector<unsigned int>{0xFFFF, 0xFFFF, 0xFFFF}));
    EXPECT_EQ(Values(ups.m_outletThreshold.value), (std::vector<unsigned int>{80, 0, 70}));
    EXPECT_EQ(Values(ups.m_outletRuntimeThreshold.value), (std::vector<unsigned int>{5, 0, 6}));
    for (int id : {91, 172, 92, 329, 93, 330, 94, 374}) {
        EXPECT_TRUE(rig.Available(id)) << id;
    }
    // Index 1 is outlet 2. Its turn-off element is marked available and settable although the
    // outlet is not switchable, whereas its element in the second list is not settable.
    EXPECT_TRUE(ups.m_outletTurnOffDelay.value[1].property.available);
    EXPECT_TRUE(ups.m_outletTurnOffDelay.value[1].property.settable);
    EXPECT_FALSE(ups.m_outletListA.value[1].property.settable);
    EXPECT_TRUE(ups.m_outputVoltageSetting.property.flag4);

    // Cabinets: read and settable, then replaced by the pack quantities.
    EXPECT_EQ(ups.m_extCabinetAmount.value,
              (std::vector<std::pair<std::string, unsigned int>>{{"BP24", 2}, {"BP48", 1}}));
    // P57 comes late in the reading and its valid reply "a,2,4" makes the cabinet entries
    // unavailable. The settable flag and the stored amounts are left as they were, so availability
    // is what tells whether the cabinets count.
    EXPECT_TRUE(rig.Settable(167));
    EXPECT_FALSE(rig.Available(167));
    EXPECT_FALSE(rig.Available(49));
    EXPECT_FALSE(rig.Available(327));

    // Extended settings.
    EXPECT_EQ(ups.m_batteryToLineDelay.value, 30u);
    EXPECT_EQ(ups.m_batteryToLineDelayRange.value.size(), 30u);
    // Thirty entries ending at 290, as steps of 10 counted from 0 give.
    EXPECT_EQ(ups.m_batteryToLineDelayRange.value.back(), 290);
    EXPECT_EQ(ups.m_outletInformation.value, (std::vector<int>{1, 2}));
    // P28 carries two groups split by a comma, with the choices of each split by semicolons. The
    // star marks the current choice and is dropped from the range: "*150;160" gives the value 150
    // and the range {150, 160}.
    EXPECT_EQ(ups.m_bypassVoltageWindow1.value, 80u);
    EXPECT_EQ(ups.m_bypassVoltageWindow2.value, 150u);
    EXPECT_EQ(ups.m_bypassVoltageWindow2Range.value, (std::vector<int>{150, 160}));
    EXPECT_EQ(ups.m_ecoModeRange.value, (std::vector<int>{0, 10, 15}));
    EXPECT_TRUE(ups.m_manualBypassMode.value);
    EXPECT_TRUE(rig.Available(204));
    EXPECT_EQ(ups.m_screenSaverRange.value, (std::vector<int>{0, 5, 10}));
    EXPECT_EQ(ups.m_qualifyBypassRange.value, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(ups.m_bypassFrequencyTolerance.value, 1u);
    // Same star notation as in P28 but with commas between the choices, since this reply describes
    // one setting: "*1,2" gives the value 1 and the range {1, 2}.
    EXPECT_EQ(ups.m_bypassFrequencyToleranceRange.value, (std::vector<int>{1, 2}));
    EXPECT_TRUE(ups.m_batteryPackType.value);
    EXPECT_TRUE(ups.m_turnOnDelaySupported.value);
    EXPECT_TRUE(rig.Available(187));

    // End of the reading.
    EXPECT_EQ(ups.m_energyConsumption.value, "1234");
    EXPECT_EQ(ups.m_batteryModuleUpdateTime.value, 15);
    EXPECT_TRUE(rig.Available(373));
    EXPECT_EQ(ups.m_upsEventCodes.value, (std::vector<std::string>{"C01.1", "C02.2"}));
}

// One outlet is reported, so each list has at most one element. A delay of "2.5" becomes 150, so
// fractions count. Three values are not accepted: the outlet then gets the same filler as one that
// is not switchable. No reply at all is harsher and empties both turn-off lists, yet the turn-on
// delays are still read.
TEST(V2eStartup, OutletDelays)
{
    struct Case {
        const char* name;
        const char* offReply;  // nullptr: no answer
        const char* onReply;
        std::vector<unsigned int> off;
        std::vector<unsigned int> offSecond;
        std::vector<unsigned int> on;
        std::vector<unsigned int> onSecond;
    };
    const Case cases[] = {
        {"one value each", "2.5", "2.5", {150}, {0xFFFF}, {150}, {0xFFFF}},
        {"three values each", "1,2,3", "1,2,3", {0xFFFF}, {0xFFFF}, {0}, {0xFFFF}},
        {"turn-off delay not answered", nullptr, "1", {}, {}, {60}, {0xFFFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        Profile profile = With(Protocol20(), {{"P10", "\x81"}, {"P12:1", c.onReply}, {"P13:1", "1"}, {"P39:1", "1"}});
        // Leaving the command out of the profile is what makes it unanswered; an empty string
        // would still be sent as a reply.
        if (c.offReply != nullptr) {
            profile["P11:1"] = c.offReply;
        }
        ASSERT_TRUE(rig.Run(profile));
        EXPECT_EQ(Values(rig.ups.m_outletTurnOffDelay.value), c.off);
        EXPECT_EQ(Values(rig.ups.m_outletListA.value), c.offSecond);
        EXPECT_EQ(Values(rig.ups.m_outletTurnOnDelay.value), c.on);
        EXPECT_EQ(Values(rig.ups.m_outletListB.value), c.onSecond);
        EXPECT_EQ(rig.Available(92), !c.off.empty());
        EXPECT_EQ(rig.Available(329), !c.off.empty());
        EXPECT_TRUE(rig.Available(93));
    }
}

// Outlet 1 answers P13 with 80 and outlet 2 does not answer. The value already read is thrown away
// with the list, so a list is either complete for all outlets or empty. The next query, P39, goes
// ahead regardless.
TEST(V2eStartup, OutletThresholdFailureEmptiesOnlyItsList)
{
    Rig rig;
    ASSERT_TRUE(rig.Run(With(Protocol20(), {{"P10", "\x81\x81"},
                                            {"P11:1", "1"},
                                            {"P11:2", "1"},
                                            {"P12:1", "1"},
                                            {"P12:2", "1"},
                                            {"P13:1", "80"},
                                            {"P39:1", "5"},
                                            {"P39:2", "6"}})));
    EXPECT_TRUE(rig.ups.m_outletThreshold.value.empty());
    EXPECT_FALSE(rig.Available(94));
    EXPECT_EQ(rig.ups.m_outletTurnOffDelay.value.size(), 2u);
    EXPECT_EQ(rig.ups.m_outletTurnOnDelay.value.size(), 2u);
    EXPECT_EQ(Values(rig.ups.m_outletRuntimeThreshold.value), (std::vector<unsigned int>{5, 6}));
    EXPECT_TRUE(rig.WasSent("P39:1"));
}

// P10 goes unanswered here, so there is no outlet count and all eight outlet entries stay off. The
// flag4 mark on the output voltage setting is set all the same, so it does not depend on outlets.
TEST(V2eStartup, NoOutletsWithoutOutletReply)
{
    Rig rig;
    ASSERT_TRUE(rig.Run(Protocol20()));
    for (int id : {91, 172, 92, 329, 93, 330, 94, 374}) {
        EXPECT_FALSE(rig.Available(id)) << id;
    }
    EXPECT_TRUE(rig.ups.m_outletSwitchable.value.empty());
    EXPECT_TRUE(rig.ups.m_outputVoltageSetting.property.flag4);
}

// ---- cabinets and battery packs ----

TEST(V2eStartup, CabinetCountRange)
{
    V2eModelTables rows;
    rows.smallCabinetModels = {"SCM"};
    rows.largeCabinetModels = {"LCM"};
    std::vector<int> small = Sequence(0, 3);
    std::vector<int> large = Sequence(0, 15);
    const std::vector<int> standard = Sequence(0, 10);
    std::vector<int> twice = standard;
    // The standard range 0 to 10 is appended to whatever is there, and duplicates are kept: the
    // small list is 0 to 3 followed by 0 to 10, 15 entries in all. The third list is a separate
    // copy of the standard one, so nothing is inserted into the vector being read.
    for (std::vector<int>* range : {&small, &large, &twice}) {
        range->insert(range->end(), standard.begin(), standard.end());
    }
    using Pairs = std::vector<std::pair<std::string, unsigned int>>;
    struct Case {
        const char* name;
        const char* model;
        std::uint32_t quirks;
        const char* setupReply;
        std::vector<int> range;
        Pairs cabinets;
        bool settable;
        bool modelsAsked;
    };
    // Without the models query the counts 2 and 1 remain and the names are empty. A refused C33
    // leaves the cabinets readable but makes 167 read-only. A model in neither list gets the
    // standard range twice.
    const Case cases[] = {
        {"small list", "SCM", 0, "0", small, {{"BP24", 2}, {"BP48", 1}}, true, true},
        {"large list", "LCM", 0, "0", large, {{"BP24", 2}, {"BP48", 1}}, true, true},
        {"no models query", "SCM", QUIRK_NO_CABINET_MODELS_QUERY, "0", small, {{"", 2}, {"", 1}}, true, false},
        {"other model, count setup refused", "UPS1", 0, "-1", twice, {{"BP24", 2}, {"BP48", 1}}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(rows);
        rig.ups.m_quirks = c.quirks;
        // P57 is removed because a valid pack reply would make 167 and 327 unavailable and hide
        // what is checked here.
        ASSERT_TRUE(rig.Run(With(Protocol20(),
                                 {{"P4", std::string(c.model) + ",1.2,S1,Maker"},
                                  {"P3", "24,2,7,1"},
                                  {"P23", "2,1"},
                                  {"P22", "BP24,BP48"},
                                  {"C33:1,2", c.setupReply}},
                                 {"P57"})));
        EXPECT_EQ(rig.ups.m_cabinetCountRange.value, c.range);
        EXPECT_TRUE(rig.Available(327));
        EXPECT_TRUE(rig.Available(167));
        EXPECT_EQ(rig.ups.m_extCabinetAmount.value, c.cabinets);
        EXPECT_EQ(rig.Settable(167), c.settable);
        EXPECT_EQ(rig.WasSent("P22"), c.modelsAsked);
        // The cabinet list is known: the count setup is not tried.
        EXPECT_FALSE(rig.WasSent("C31:1"));
    }
}

// The first letter is the mode and case matters: "a" is 0, "m" is 1 and "M" is 2. The third field
// is the upper end of the count range, so 4 offers 0 to 4. It may be 0xFF at most: 255 passes,
// while 256 and -1 reject the whole reply.
TEST(V2eStartup, BatteryPacks)
{
    struct Case {
        const char* reply;
        bool ok;
        int mode;
        bool countAvailable;
        std::vector<int> counts;
    };
    const Case cases[] = {
        {"M,3,4", true, 2, false, Sequence(0, 4)},
        {"a,3,4", true, 0, true, Sequence(0, 4)},
        {"m,3,255", true, 1, true, Sequence(0, 255)},
        {"a,3,256", false, 0, false, {}},
        {"a,3,-1", false, 0, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        Rig rig;
        // Cabinets are set up first in every case, so the test can tell a valid pack reply that
        // replaces them from a rejected one that leaves them in place.
        ASSERT_TRUE(rig.Run(With(Protocol20(), {{"P3", "24,2,7,1"}, {"P23", "2,1"}, {"P22", "A,B"}, {"C33:1,2", "0"},
                                                {"P57", c.reply}})));
        EXPECT_EQ(rig.Available(336), c.ok);
        EXPECT_EQ(rig.Available(337), c.countAvailable);
        EXPECT_EQ(rig.Available(338), c.ok && c.mode != 2);
        EXPECT_EQ(rig.ups.m_batteryPackQuantity3.value, c.counts);
        if (c.ok) {
            EXPECT_EQ(rig.ups.m_batteryPackQuantity1.value, c.mode);
            EXPECT_EQ(rig.ups.m_batteryPackQuantity2.value, 3);
        }
        // Packs replace the cabinets; a failed reply leaves them.
        EXPECT_EQ(rig.Available(167), !c.ok);
        EXPECT_EQ(rig.Available(49), !c.ok);
        EXPECT_EQ(rig.Available(327), !c.ok);
        // Mode 2 takes away the right to set 336 and 337. After a rejected reply both are still
        // settable although 336 is unavailable, so the flag must be read together with
        // availability.
        const bool fixed = c.ok && c.mode == 2;
        EXPECT_EQ(rig.Settable(336), !fixed);
        EXPECT_EQ(rig.Settable(337), !fixed);
    }
}

}  // namespace
}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
