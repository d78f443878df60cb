/*
 * Simulates a UPS that speaks the v2e or the v2eODM dialect from a profile of status values, query
 * replies and rules. The profile functions fill in that data; V2eSim keeps its own profile, and
 * Answer turns each command into a reply. Payload finds out what kind of command it is, and Answer
 * then lays the faults over the reply. Setups and controls change the profile, and a setup can
 * queue a tag for the next status record. One lock guards this state: helpers such as Payload and
 * Setup do not take it and rely on Answer holding it.
 */
#include "support/v2esim.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "support/v2eODM_testhandshake.h"

namespace veltranova {
namespace test {
namespace {

const char CR = '\r';

// Empty text gives one empty field and a trailing comma a last empty one, so JoinCommas restores
// the text exactly.
std::vector<std::string> SplitCommas(const std::string& text)
{
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = text.find(',', from);
        fields.push_back(text.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        if (comma == std::string::npos) {
            return fields;
        }
        from = comma + 1;
    }
}

std::string JoinCommas(const std::vector<std::string>& fields)
{
    std::string text;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        text += (i == 0 ? "" : ",") + fields[i];
    }
    return text;
}

// Signs, blanks and empty text fail, so what passes is fit for std::stoi and std::stoul. The
// callers bound the length themselves, since too many digits would make those throw.
bool AllDigits(const std::string& text)
{
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c)) == 0) {
            return false;
        }
    }
    return true;
}

// Replaces the first "%" only: "P11:%" with "2" gives "P11:2", while "P11" comes back as it is.
std::string Substitute(std::string text, const std::string& with)
{
    const std::size_t at = text.find('%');
    if (at != std::string::npos) {
        text.replace(at, 1, with);
    }
    return text;
}

std::string Refusal(int code)
{
    return "#-" + std::to_string(code) + CR;
}

// A reply the host cannot take: no "#" in front and the payload mangled; the
// final CR stays, so the host's read ends as usual.
std::string Garble(std::string reply)
{
    for (std::size_t i = 0; i < reply.size(); ++i) {
        if (reply[i] == CR) {
            continue;
        }
        // 'X' (0x58) would become 0x0D, a CR that ends the host's read early, so it turns into '?'
        // instead. The reply "#0" comes out as "!e".
        const char mangled = static_cast<char>(reply[i] ^ 0x55);
        reply[i] = i == 0 ? '!' : (mangled == CR ? '?' : mangled);
    }
    return reply;
}

// The handshake's checksum as the UPS computes it: CRC-16 MSB first, no
// reflection, no final XOR.
std::uint16_t Crc16(const std::string& data, std::uint16_t polynomial, std::uint16_t initial)
{
    // Each byte enters at the high end and is worked off bit by bit; the casts drop what passes
    // bit 15. Polynomial 0x1021 with initial 0xFFFF gives 0x29B1 for "123456789".
    std::uint16_t crc = initial;
    for (unsigned char byte : data) {
        crc = static_cast<std::uint16_t>(crc ^ (byte << 8));
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) != 0 ? static_cast<std::uint16_t>((crc << 1) ^ polynomial)
                                      : static_cast<std::uint16_t>(crc << 1);
        }
    }
    return crc;
}

// The four answer parts: the seed that the challenge's character picks, one
// checksum per polynomial.
std::vector<std::uint16_t> AnswerParts(const ups::complete::serialups::V2eODMHandshake& values,
                                       const std::string& challenge)
{
    // A position past the end of the challenge picks seed 0. With the TestHandshake() values a
    // challenge that starts with '1' (0x31) has bit 1 clear and bit 0 set, so the index is 1 and
    // the seed 0xFFFF.
    const unsigned char picker = values.position < challenge.size() ? static_cast<unsigned char>(challenge[values.position]) : 0;
    const unsigned index = (((picker >> values.highBit) & 1u) << 1) | ((picker >> values.lowBit) & 1u);
    std::vector<std::uint16_t> parts;
    for (std::uint16_t polynomial : values.polynomials) {
        parts.push_back(Crc16(challenge, polynomial, values.seeds[index]));
    }
    return parts;
}

std::string JoinParts(const std::vector<std::uint16_t>& parts, const char* format)
{
    // The format must take exactly one unsigned value. Four hex digits and the closing NUL fit the
    // buffer. For 0x0589 "%X" gives "589" and "%04X" gives "0589".
    std::string text;
    for (std::uint16_t part : parts) {
        char digits[8];
        std::snprintf(digits, sizeof digits, format, static_cast<unsigned>(part));
        text += digits;
    }
    return text;
}

// The setups and controls every ready profile shares: the setting flags of
// the P9 reply (byte, bit) and the usual control commands.
struct FlagSetup {
    int item;
    // Counts from 1; Setup subtracts one to index the reply.
    int byte;
    // Counts from 0 at the lowest bit. The rows stop at 6, so a setup leaves the 0x80 bit of a
    // reply byte alone.
    int bit;
};
// With the 2.0 profile "C7:1" turns byte 3 of P9 from 0xA0 into 0xB0, and "C7:0" turns it back.
const FlagSetup kFlagSetups[] = {
    {5, 3, 6},   // cold start
    {6, 3, 5},   // automatic restart
    {7, 3, 4},   // buzzer
    {8, 4, 2},   // bypass on overload
    {9, 4, 1},   // forced bypass
    {12, 4, 0},  // energy saving
    {21, 4, 6},  // avoid exhaust
    {22, 4, 5},  // soft shutdown
    {23, 4, 4},  // frequency follow-up
    {27, 4, 3},  // restart after a short circuit
    {30, 1, 1},  // reboot
};

struct FieldSetup {
    int item;
    const char* query;
    // Counts from 1 among the comma-separated fields; 0 replaces the whole reply.
    int field;
    // The tag for the next status record. It may name the query alone, as the P20 row does, though
    // a single field changes.
    const char* announce;
};
const FieldSetup kBaseSetups[] = {
    {1, "P1", 1, "P1.1"},     {2, "P1", 2, "P1.2"},     {3, "P1", 3, "P1.3"},   {4, "P1", 4, "P1.4"},
    {10, "P16", 1, "P16.1"},  {24, "P17", 1, "P17.1"},  {25, "P17", 2, "P17.2"}, {26, "P18", 0, "P18"},
    {18, "P20", 1, "P20"},
};

// Setup uses the first rule with a matching item, so a rule added later for an item listed here
// would never be reached.
void AddBaseRules(V2eProfile& profile)
{
    for (const FieldSetup& row : kBaseSetups) {
        V2eSetupRule rule;
        rule.item = row.item;
        rule.query = row.query;
        rule.field = row.field;
        rule.announce = row.announce;
        profile.setups.push_back(rule);
    }
    for (const FlagSetup& row : kFlagSetups) {
        V2eSetupRule rule;
        rule.item = row.item;
        rule.query = "P9";
        rule.flagByte = row.byte;
        rule.flagBit = row.bit;
        rule.announce = "P9";
        profile.setups.push_back(rule);
    }
    // Longer prefixes first: the first matching rule wins.
    const unsigned char TEST = 0x08, SHUTDOWN = 0x04, RESTORE = 0x02, STATE = 0x01, SCHEDULES = 0x18;
    // Answers the rule just pushed. Each one is completed before the next call, so no reference is
    // used after another push_back.
    auto control = [&](const char* prefix, bool outletForm) -> V2eControlRule& {
        V2eControlRule rule;
        rule.prefix = prefix;
        rule.outletForm = outletForm;
        profile.controls.push_back(rule);
        return profile.controls.back();
    };
    // "TL" has to stand before "T", which matches it too and would hold the test bit for 2 status
    // records instead of 3.
    V2eControlRule& calibrate = control("TL", false);
    calibrate.conditionByte = 1, calibrate.conditionMask = TEST, calibrate.polls = 3;
    control("TB", false);
    control("TI", false);
    V2eControlRule& test = control("T", false);
    test.conditionByte = 1, test.conditionMask = TEST, test.polls = 2;
    // "CT" has to stand before the bare "C", which would clear the shutdown and restore bits and
    // leave the test bit set.
    V2eControlRule& cancelTest = control("CT", false);
    cancelTest.conditionByte = 1, cancelTest.conditionMask = TEST, cancelTest.conditionSet = false;
    // Here the colon is part of the prefix. Clearing 0x18 turns an outlet byte of 0x99 into 0x81.
    control("CS:", true).outletClear = SCHEDULES;
    V2eControlRule& cancel = control("C", false);
    cancel.conditionByte = 1, cancel.conditionMask = SHUTDOWN | RESTORE, cancel.conditionSet = false;
    // With an outlet number "S" and "W" change bit 0 of that outlet's byte; the forms without one,
    // below, change condition byte 1 instead.
    control("S", true).outletClear = STATE;
    control("W", true).outletSet = STATE;
    V2eControlRule& off = control("S", false);
    off.conditionByte = 1, off.conditionMask = SHUTDOWN;
    V2eControlRule& sleep = control("Z", false);
    sleep.conditionByte = 1, sleep.conditionMask = SHUTDOWN;
    // Clears the shutdown bit that "S" and "Z" set but keeps the restore bit, which "C" clears as
    // well.
    V2eControlRule& on = control("W", false);
    on.conditionByte = 1, on.conditionMask = SHUTDOWN, on.conditionSet = false;
}

// Field 0 replaces the whole reply, an empty query changes no reply, and an empty announce queues
// no tag.
void AddRule(V2eProfile& profile, int item, const std::string& query, int field, const std::string& announce,
             V2eSetupRule::Mode mode = V2eSetupRule::VALUE)
{
    V2eSetupRule rule;
    rule.item = item;
    rule.query = query;
    rule.field = field;
    rule.announce = announce;
    rule.mode = mode;
    profile.setups.push_back(rule);
}

}  // namespace

// ---------------------------------------------------------------- profiles

V2eProfile V2eProfile20()
{
    // V2eProfile23() starts from this profile, so a change here reaches that one too.
    V2eProfile p;
    p.name = "protocol 2.0";
    p.model = "VN1000A";
    p.firmware = "1.234";
    p.serial = "A10K0001234";
    p.manufacturer = "Veltra Nova Systems";
    p.protocol = "2.0";
    p.status = {{'I', "230.0"}, {'O', "230.0"}, {'L', "25"},   {'B', "100"}, {'V', "13.5"},
                {'T', "28.0"},  {'F', "50.0"},  {'H', "50.0"}, {'R', "42"}};
    p.conditions = "\x80\x80\xC0\x80\x80";
    p.settings = {
        {"P1", "230,264,170,20"},
        {"P2", "1000,600,230,45,55,4.3,65,47"},
        {"P3", "12,1,9"},
        {"P5", "220,230,240"},
        {"P6", "254,259,264,269"},
        {"P7", "160,165,170,175"},
        {"P8", "10+5*4"},
        {"P9", "\x80\x80\xA0\x80\x80"},
        {"P14", "\x80\x80"},
        {"P16", "0,1"},
        {"P17", "50,3"},
        {"P18", "110"},
        {"P20", "7,3"},
    };
    p.baudrate = 2400;
    AddBaseRules(p);
    return p;
}

V2eProfile V2eProfile23()
{
    // The copy brings the base rules along, so only the rules that are new in this profile are
    // added below.
    V2eProfile p = V2eProfile20();
    p.name = "protocol 2.3";
    p.model = "VN1500T";
    p.firmware = "2.10.3";
    p.serial = "T15A0005678";
    p.protocol = "2.3";
    p.status.push_back({'Q', "2.1"});
    p.outlets = "\x81\x81";
    // The outlet rules below need one row per outlet here: Setup refuses an outlet without a row.
    p.settings.insert(p.settings.end(), {
                                            {"P10", "\x81\x81"},
                                            {"P11:1", "1"},
                                            {"P11:2", "2"},
                                            {"P12:1", "0"},
                                            {"P12:2", ".5"},
                                            {"P13:1", "0"},
                                            {"P13:2", "30"},
                                            {"P39:1", "0"},
                                            {"P39:2", "0"},
                                            {"P44", "12345"},
                                            {"P46", "5+5*5"},
                                        });
    // Rewrites the rows in place, because FindSetting stops at the first match and a second P1 row
    // would never be read. The added last fields are the ones that items 32 and 31 set.
    for (V2eSetting& setting : p.settings) {
        if (setting.query == "P1") {
            setting.payload = "230,264,170,20,300";
        } else if (setting.query == "P3") {
            setting.payload = "24,2,9,0";
        }
    }
    AddRule(p, 32, "P1", 5, "P1.5");
    AddRule(p, 31, "P3", 4, "P3.4");
    // "C15:2,5" changes P11:2 from "2" to "5"; the announced tag is P11 without the outlet.
    AddRule(p, 15, "P11:%", 0, "P11", V2eSetupRule::OUTLET);
    AddRule(p, 16, "P12:%", 0, "P12", V2eSetupRule::OUTLET);
    AddRule(p, 17, "P13:%", 0, "P13", V2eSetupRule::OUTLET);
    AddRule(p, 48, "P39:%", 0, "P39", V2eSetupRule::OUTLET);
    return p;
}

V2eProfile V2eProfile27()
{
    // Has three outlets, of which the second has no P11, P12, P13 or P39 row and a clear bit 0 in
    // P10. Setups and outlet controls that name it are therefore refused with code 4.
    V2eProfile p;
    p.name = "protocol 2.7";
    p.model = "VN3000RT";
    p.firmware = "3.1";
    p.serial = "RT3K0012345";
    p.manufacturer = "Veltra Nova Systems";
    p.protocol = "2.7";
    p.status = {{'I', "230.0"}, {'O', "230.0"}, {'Y', "230.0"}, {'L', "30"},  {'B', "100"}, {'V', "54.0"},
                {'T', "30.5"},  {'F', "50.0"},  {'H', "50.0"},  {'G', "50.0"}, {'R', "25"},  {'C', "0"},
                {'Q', "4.3"},   {'N', "0.0"},   {'J', "1.0"},   {'E', "0"}};
    p.conditions = "\x80\x80\xC0\x80\x80";
    p.outlets = "\x81\x81\x81";
    p.settings = {
        {"P1", "230,264,170,20,300"},
        {"P2", "3000,2700,230,45,55,13.0,65,47"},
        {"P3", "48,4,9,2"},
        {"P5", "220,230,240"},
        {"P6", "254,259,264,269"},
        {"P7", "160,165,170,175"},
        {"P8", "10+5*4"},
        {"P9", "\x82\x80\xA0\xA0\xFF"},
        {"P10", "\x83\x80\x81"},  // outlet 2 is not switchable
        {"P11:1", "2.5"},
        {"P11:3", "1,3"},
        {"P12:1", "0"},
        {"P12:3", ".5"},
        {"P13:1", "0"},
        {"P13:3", "20"},
        {"P39:1", "0"},
        {"P39:3", "5"},
        {"P14", "\x80\x80"},
        {"P16", "20,1"},
        {"P17", "50,3"},
        {"P18", "110"},
        {"P20", "7,3"},
        {"P22", "VNB48,VNB72"},
        {"P23", "1,1"},
        {"P25", "1"},
        {"P26", "240115"},
        {"P27", "0"},
        {"P28", "90;100*;110,130*;140"},
        {"P29", "0"},
        {"P30", "0"},
        {"P31", "1"},
        {"P32", "3"},
        {"P33", "0"},
        {"P34", "0,5*,10"},
        {"P35", "1"},
        {"P36", "10"},
        {"P37", "1,2,3"},
        {"P40", "2*,4,6"},
        {"P41", "IF"},
        {"P42", "1"},
        {"P44", "123456"},
        {"P46", "5+5*5"},
        {"P57", "m,2,4"},
        {"P58:T", "300"},
        {"P66", "C12.3;C01.5"},
        {"DI", "230.0,231.0,229.0"},
        {"DF", "50.0,50.1,49.9"},
    };
    // Turns on the numbered P58 queries: module 0 answers internalModule, 1 and 2 the external
    // rows, 3 "NE". "P58:T" is not a number and is answered from the settings.
    p.batteryModules = true;
    p.internalModule = "2,5,M1,M2,S1,S2,AH!,H";
    p.externalModules = {"1,3,E1,F1,A,H", "1,4,E2,F2,H,HA"};
    p.baudrate = 2400;
    AddBaseRules(p);
    AddRule(p, 32, "P1", 5, "P1.5");
    AddRule(p, 31, "P3", 4, "P3.4");
    // The value begins with a field number: "C33:2,5" turns P23 from "1,1" into "1,5".
    AddRule(p, 33, "P23", 0, "P23", V2eSetupRule::INDEXED);
    AddRule(p, 15, "P11:%", 0, "P11", V2eSetupRule::OUTLET);
    AddRule(p, 16, "P12:%", 0, "P12", V2eSetupRule::OUTLET);
    AddRule(p, 17, "P13:%", 0, "P13", V2eSetupRule::OUTLET);
    AddRule(p, 48, "P39:%", 0, "P39", V2eSetupRule::OUTLET);
    // These go in with field 0, so "C37:1" replaces the whole P27 reply.
    const std::pair<int, const char*> whole[] = {{35, "P25"}, {36, "P26"}, {37, "P27"}, {39, "P29"}, {40, "P30"},
                                                 {41, "P31"}, {42, "P32"}, {43, "P33"}, {45, "P35"}, {46, "P36"},
                                                 {50, "P42"}};
    for (const auto& row : whole) {
        AddRule(p, row.first, row.second, 0, row.second);
    }
    // Writes from the first field on and keeps the rest: "C57:a" turns "m,2,4" into "a,2,4".
    AddRule(p, 57, "P57", 1, "P57");
    // Accepted without a reply of their own to change.
    for (int item : {20, 38, 44, 47, 49, 56}) {
        AddRule(p, item, "", 0, "");
    }
    // Changes no reply, yet the next status record carries P58.
    AddRule(p, 58, "", 0, "P58");
    return p;
}

// ---------------------------------------------------------------- simulator

// The v2eODM settings whose "K" setup changes a query reply and is
// announced in the next status record.
const FieldSetup kODMSetups[] = {
    {27, "X27", 1, "X27.1"}, {72, "X27", 2, "X27.2"}, {5, "X27", 3, "X27.3"}, {41, "X27", 4, "X27.4"},
    {61, "X2", 0, "X2"},     {73, "X58", 0, "X58"},   {69, "X42", 0, "X42"},  {50, "X17", 0, "X17"},
};

V2eProfile V2eODMProfileBasic()
{
    // The dialect moves the status query to "B", the identity to "X41" and the setups to "K".
    // AddBaseRules is not used, since its setups rewrite P replies.
    V2eProfile p;
    p.dialect = V2eDialect::V2EODM;
    p.auth.values = TestHandshake();
    p.name = "v2eODM without outlets";
    p.model = "ODM1500";
    p.firmware = "1.234";
    p.serial = "ODM0001234";
    p.manufacturer = "Veltra Nova Systems";
    p.status = {{'I', "230.0"}, {'O', "230.0"}, {'L', "25"},   {'B', "100"}, {'V', "27.0"},
                {'T', "28.0"},  {'F', "50.0"},  {'H', "50.0"}, {'R', "42"}};
    p.conditions = "\x80\x80\xC0\x80\x80";
    p.settings = {
        {"X2", "1"},
        {"X4", "50,3"},
        {"X5", "24,2,9,3,30,60,2.27,1,2.0"},
        {"X14", "1"},
        {"X15", "10+5*4"},
        {"X17", "0"},
        {"X23", "0"},
        {"X27", "230,264,170,20"},
        {"X28", "220,230,240"},
        {"X29", "1,5*,10"},
        {"X30", "10080"},
        {"X33", "1,2*,3"},
        {"X42", "30"},
        {"X51", "264,269,274"},
        {"X58", "10"},
        {"X60", "160,165,170"},
        {"X61", "1"},
        {"X71", "\x80\x80"},
        {"X72", "1500,900,230,65.0,45.0,6.5,55.0,47.0"},
        {"X79", "240101"},
        {"X80", "E01;E02"},
        {"X87", "\xC0\x80\xC0\x80\x80"},
        {"X88", "200;210*;220,250;260*;270"},
        {"X98", "0"},
        {"X99", "0"},
    };
    p.baudrate = 2400;
    // "K27:240" turns X27 into "240,264,170,20" and queues X27.1.
    for (const FieldSetup& row : kODMSetups) {
        AddRule(p, row.item, row.query, row.field, row.announce);
    }
    return p;
}

V2eProfile V2eODMProfileOutlets()
{
    // X43 does here what P10 does in the other dialect: 0x81 lets outlet 1 be switched and 0x80
    // keeps outlet 2 from it. Only outlet 1 has X38, X59 and X16 rows.
    V2eProfile p = V2eODMProfileBasic();
    p.name = "v2eODM with two outlets";
    p.outlets = "\x81\x81";
    p.settings.push_back({"X43", "\x81\x80"});
    p.settings.push_back({"X38:1", "2"});
    p.settings.push_back({"X59:1", "1,3"});
    p.settings.push_back({"X16:1", "20"});
    p.settings.push_back({"X53", "IF"});
    p.settings.push_back({"BI", "230.0,231.0,232.0"});
    p.settings.push_back({"BF", "50.0,50.1,50.2"});
    return p;
}

V2eSim::V2eSim(V2eProfile profile) : m_profile(std::move(profile)) {}

// Records and counts the command, then applies silence, then builds the reply, then damages it. A
// silenced command never reaches Payload and so changes no setting, while a garbled or truncated
// one has already taken effect.
std::string V2eSim::Answer(const std::string& command)
{
    // The fault tables are matched without the CR, so the wake-up has the empty text as its key.
    // Records and timings get the CR back.
    std::string key = command;
    if (!key.empty() && key.back() == CR) {
        key.pop_back();
    }
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_closed) {
        return std::string();
    }
    Record(key + CR);
    {
        // The arrival times of this command's bytes, its CR included.
        const std::size_t count = std::min(m_arrivals.size(), key.size() + 1);
        m_timings.emplace_back(key + CR, std::vector<Clock::time_point>(m_arrivals.begin(), m_arrivals.begin() + count));
        // Bytes of later commands may already be waiting, so only this command's share leaves the
        // front; "D" with its CR takes two.
        m_arrivals.erase(m_arrivals.begin(), m_arrivals.begin() + count);
    }
    const V2eFaults& faults = m_profile.faults;
    const std::size_t number = ++m_served;
    // Tries count per command text, m_served counts all commands. An answerFromTry of 3 for "D"
    // silences the first two "D" and answers the third.
    const int tries = ++m_tries[key];
    if (faults.silentAfter >= 0 && number > static_cast<std::size_t>(faults.silentAfter)) {
        return std::string();
    }
    const auto from = faults.answerFromTry.find(key);
    if (faults.silent || faults.silenced.count(key) != 0 || (from != faults.answerFromTry.end() && tries < from->second)) {
        return std::string();
    }
    bool answered = true;
    std::string reply = Payload(key, answered);
    if (faults.garbleAll || faults.garbled.count(key) != 0) {
        reply = Garble(reply);
    }
    if ((faults.truncateAll || faults.truncated.count(key) != 0) && !reply.empty() && reply.back() == CR) {
        reply.pop_back();
    }
    // The reply of the closing command is still returned: with closeAfter 3 the third command gets
    // its answer and the fourth none.
    if (faults.closeAfter >= 0 && number >= static_cast<std::size_t>(faults.closeAfter)) {
        m_closed = true;
    }
    return reply;
}

// The pointer leads into the profile itself, so writing through it changes later replies. Use it
// only while the lock is held.
std::string* V2eSim::FindSetting(const std::string& query)
{
    for (V2eSetting& setting : m_profile.settings) {
        if (setting.query == query) {
            return &setting.payload;
        }
    }
    return nullptr;
}

// The order decides between kinds of command that overlap. Stored replies come before the
// identity, the protocol and the modules, so a setting row "P4" takes the place of the built-in
// identity. answered turns false together with unknownReply.
std::string V2eSim::Payload(const std::string& text, bool& answered)
{
    answered = true;
    if (text.empty()) {
        return m_profile.wakeReply;
    }
    if (text == (Odm() ? "B" : "D")) {
        return '#' + StatusRecord() + CR;
    }
    if (Odm()) {
        bool handled = false;
        std::string reply = Handshake(text, handled);
        if (handled) {
            return reply;
        }
    }
    if (const std::string* payload = FindSetting(text)) {
        return '#' + *payload + CR;
    }
    if (text == (Odm() ? "X41" : "P4")) {
        std::string identity = m_profile.model + ',' + m_profile.firmware + ',' + m_profile.serial + ',' +
                               m_profile.manufacturer;
        // Both extra fields go in when either is set, so a field6 alone still stands in sixth
        // place, after an empty fifth.
        if (!m_profile.field5.empty() || !m_profile.field6.empty()) {
            identity += ',' + m_profile.field5 + ',' + m_profile.field6;
        }
        return '#' + identity + CR;
    }
    if (!Odm() && text == "P19" && !m_profile.protocol.empty()) {
        return '#' + m_profile.protocol + CR;
    }
    if (!Odm() && m_profile.batteryModules && text.compare(0, 4, "P58:") == 0 && AllDigits(text.substr(4))) {
        const std::string number = text.substr(4);
        // Seven digits or more count as 1000000, which keeps std::stoul from overflowing. A number
        // without a module leaves the payload at "NE".
        const unsigned long module = number.size() > 6 ? 1000000UL : std::stoul(number);
        std::string payload = "NE";
        if (module == 0 && !m_profile.internalModule.empty()) {
            payload = m_profile.internalModule;
        } else if (module >= 1 && module <= m_profile.externalModules.size()) {
            payload = m_profile.externalModules[module - 1];
        }
        return '#' + payload + CR;
    }
    // The digit tells a setup such as "C5:1" from the controls "C", "CT" and "CS:1", which go on
    // to Control.
    if (text.size() > 1 && text[0] == (Odm() ? 'K' : 'C') && std::isdigit(static_cast<unsigned char>(text[1])) != 0) {
        return Setup(text, answered);
    }
    std::string reply = Control(text, answered);
    if (answered) {
        return reply;
    }
    answered = false;
    return m_profile.unknownReply;
}

// Runs before the setups are tried, since "K19:" also looks like a setup. handled is true for a
// refused challenge as well; when false, Payload goes on with the other kinds.
std::string V2eSim::Handshake(const std::string& text, bool& handled)
{
    handled = true;
    if (text == "X19") {
        if (m_challenge.empty()) {
            return "#0\r";
        }
        const std::vector<std::uint16_t> parts = AnswerParts(m_profile.auth.values, m_challenge);
        // A challenge is answered once; another "X19" gets a plain "#0" until the next "K19:"
        // arrives.
        m_challenge.clear();
        const V2eODMAuth::Form form = m_profile.auth.form;
        std::string answer = JoinParts(parts, form == V2eODMAuth::ZERO_PADDED ? "%04X" : "%X");
        if (form == V2eODMAuth::LOWER_CASE) {
            std::transform(answer.begin(), answer.end(), answer.begin(),
                           [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
        } else if (form == V2eODMAuth::WRONG) {
            // Changes the last digit alone, choosing '2' where it already was '1', so the answer
            // always differs from the right one.
            answer.back() = answer.back() == '1' ? '2' : '1';
        }
        return '#' + answer + CR;
    }
    if (text.compare(0, 4, "K19:") == 0) {
        if (m_profile.auth.refuseChallenge) {
            return Refusal(3);
        }
        m_challenge = text.substr(4);
        // "X19" uses up m_challenge, while this list keeps every accepted challenge for
        // Challenges().
        m_challenges.push_back(m_challenge);
        return "#0\r";
    }
    handled = false;
    return std::string();
}

// Building a record has effects: it empties the announcements and counts down the running changes.
// Call it once for each status command.
std::string V2eSim::StatusRecord()
{
    std::string record;
    for (const V2eStatusValue& value : m_profile.status) {
        if (!value.value.empty()) {
            record += value.tag + value.value;
        }
    }
    for (const std::string& tag : m_announced) {
        record += tag;
    }
    // A change is announced in one record only, even when a fault then spoils that record.
    m_announced.clear();
    if (!m_profile.conditions.empty()) {
        record += 'S' + m_profile.conditions;
    }
    if (!m_profile.outlets.empty()) {
        record += 'W' + m_profile.outlets;
    }
    // Changes of a limited number of records (a running test) wear off.
    for (auto it = m_reverts.begin(); it != m_reverts.end();) {
        // Counted after the condition bytes went into the record, so a rule with 2 polls shows its
        // bit in two records and is undone before the third.
        if (--it->pollsLeft <= 0) {
            ChangeCondition(it->byte, it->mask, it->set);
            it = m_reverts.erase(it);
        } else {
            ++it;
        }
    }
    return record;
}

// A missing rule or colon gives unknownReply. Each refusal comes before the first change, so a
// refused setup leaves the settings and announcements as they were.
std::string V2eSim::Setup(const std::string& text, bool& answered)
{
    const std::size_t colon = text.find(':');
    const std::string number = text.substr(1, colon == std::string::npos ? std::string::npos : colon - 1);
    const V2eSetupRule* rule = nullptr;
    for (const V2eSetupRule& candidate : m_profile.setups) {
        // The length check lets at most five digits through to std::stoi. Leading zeros do not
        // matter: "C05:1" finds item 5.
        if (AllDigits(number) && number.size() < 6 && candidate.item == std::stoi(number)) {
            rule = &candidate;
            break;
        }
    }
    if (rule == nullptr || colon == std::string::npos) {
        answered = false;
        return m_profile.unknownReply;
    }
    if (rule->refuse > 0) {
        return Refusal(rule->refuse);
    }
    std::string value = text.substr(colon + 1);
    std::string selector;
    if (rule->mode != V2eSetupRule::VALUE) {
        // In the other two modes the value starts with an outlet or field number from 1 to 9999
        // and a comma; "C15:2" alone is refused.
        const std::size_t comma = value.find(',');
        selector = value.substr(0, comma);
        if (comma == std::string::npos || !AllDigits(selector) || selector.size() > 4 || std::stoi(selector) < 1) {
            return Refusal(4);  // wrong parameter
        }
        value = value.substr(comma + 1);
    }
    if (!rule->query.empty()) {
        const std::string query = Substitute(rule->query, selector);
        std::string* payload = FindSetting(query);
        if (payload == nullptr) {
            // A missing row means a missing outlet here; in the other modes it starts as an empty
            // reply that the setup fills.
            if (rule->mode == V2eSetupRule::OUTLET) {
                return Refusal(4);  // no such outlet
            }
            m_profile.settings.push_back({query, std::string()});
            payload = &m_profile.settings.back().payload;
        }
        const int field = rule->mode == V2eSetupRule::INDEXED ? std::stoi(selector) : rule->field;
        if (rule->flagByte > 0) {
            if (payload->size() < static_cast<std::size_t>(rule->flagByte)) {
                // Added bytes start as 0x80, with bits 0 to 6 clear.
                payload->resize(static_cast<std::size_t>(rule->flagByte), '\x80');
            }
            char& byte = (*payload)[static_cast<std::size_t>(rule->flagByte - 1)];
            const char bit = static_cast<char>(1u << rule->flagBit);
            // Any value but "0" sets the bit; the other bits of the byte stay.
            byte = value != "0" ? static_cast<char>(byte | bit) : static_cast<char>(byte & ~bit);
        } else if (field <= 0) {
            *payload = value;
        } else {
            std::vector<std::string> fields = payload->empty() ? std::vector<std::string>() : SplitCommas(*payload);
            const std::vector<std::string> values = SplitCommas(value);
            // A value with commas fills several fields from this one on: "C2:254,160" turns
            // "230,264,170,20" into "230,254,160,20" and announces P1.2 alone. A reply that is too
            // short grows, with empty fields in any gap.
            const std::size_t first = static_cast<std::size_t>(field - 1);
            if (fields.size() < first + values.size()) {
                fields.resize(first + values.size());
            }
            for (std::size_t i = 0; i < values.size(); ++i) {
                fields[first + i] = values[i];
            }
            *payload = JoinCommas(fields);
        }
    }
    if (!rule->announce.empty()) {
        const std::string tag = Substitute(rule->announce, selector);
        // A tag that still waits for the next status record is not queued twice, however often its
        // setting changes.
        bool known = false;
        for (const std::string& announced : m_announced) {
            known = known || announced == tag;
        }
        if (!known) {
            m_announced.push_back(tag);
        }
    }
    return "#0\r";
}

// The first rule with a matching prefix and outlet form decides. Of the text after the prefix only
// the outlet number is looked at, so "T5" runs the "T" rule.
std::string V2eSim::Control(const std::string& text, bool& answered)
{
    const std::size_t colon = text.rfind(':');
    const bool outletForm = colon != std::string::npos;
    for (const V2eControlRule& rule : m_profile.controls) {
        if (text.compare(0, rule.prefix.size(), rule.prefix) != 0 || rule.outletForm != outletForm) {
            continue;
        }
        answered = true;
        if (rule.refuse > 0) {
            return Refusal(rule.refuse);
        }
        const std::string* properties = FindSetting(Odm() ? "X43" : "P10");
        // Without a properties reply every outlet can be switched. With one, bit 0 of the outlet's
        // byte decides, and outlets past the end of the reply cannot be switched.
        auto switchable = [&](std::size_t outlet) {
            return properties == nullptr ||
                   (outlet < properties->size() && (static_cast<unsigned char>((*properties)[outlet]) & 0x01) != 0);
        };
        // Without a number the range covers all outlets, and the loop below passes over those that
        // cannot be switched. Outlet 2 narrows it to from 1, to 2.
        std::size_t from = 0, to = m_profile.outlets.size();
        if (outletForm) {
            const std::string number = text.substr(colon + 1);
            // The order of the tests matters: digits and length first, so std::stoul cannot throw,
            // and the range before switchable looks at the outlet.
            if (!AllDigits(number) || number.size() > 4 || std::stoul(number) < 1 ||
                std::stoul(number) > m_profile.outlets.size() || !switchable(std::stoul(number) - 1)) {
                return Refusal(4);  // no such outlet, or one that cannot be switched
            }
            from = std::stoul(number) - 1;
            to = from + 1;
        }
        if (rule.outletSet != 0 || rule.outletClear != 0) {
            for (std::size_t outlet = from; outlet < to; ++outlet) {
                if (switchable(outlet)) {
                    char& byte = m_profile.outlets[outlet];
                    // Clearing comes last, so a bit in both masks ends up clear.
                    byte = static_cast<char>((byte | rule.outletSet) & ~rule.outletClear);
                }
            }
        }
        if (rule.conditionByte > 0) {
            ChangeCondition(rule.conditionByte, rule.conditionMask, rule.conditionSet);
            if (rule.polls > 0) {
                // Stores the opposite change, which StatusRecord makes once that many records have
                // gone out.
                m_reverts.push_back({rule.conditionByte, rule.conditionMask, !rule.conditionSet, rule.polls});
            }
        }
        return "#0\r";
    }
    answered = false;
    return std::string();
}

// Bytes count from 1, and a lower number does nothing. A text that is too short grows with 0x80
// bytes. The caller holds the lock.
void V2eSim::ChangeCondition(int byte, unsigned char mask, bool set)
{
    if (byte < 1) {
        return;
    }
    if (m_profile.conditions.size() < static_cast<std::size_t>(byte)) {
        m_profile.conditions.resize(static_cast<std::size_t>(byte), '\x80');
    }
    char& flags = m_profile.conditions[static_cast<std::size_t>(byte - 1)];
    flags = set ? static_cast<char>(flags | mask) : static_cast<char>(flags & ~mask);
}

// An empty value removes the tag. A known tag keeps its place in the record, a new one goes behind
// the other values.
void V2eSim::SetStatusValue(char tag, const std::string& value)
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (auto it = m_profile.status.begin(); it != m_profile.status.end(); ++it) {
        if (it->tag == tag) {
            if (value.empty()) {
                m_profile.status.erase(it);
            } else {
                it->value = value;
            }
            return;
        }
    }
    if (!value.empty()) {
        m_profile.status.push_back({tag, value});
    }
}

void V2eSim::SetConditionBytes(const std::string& bytes)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_profile.conditions = bytes;
}

void V2eSim::SetConditionBit(int byte, int bit, bool on)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // Other bit numbers are ignored, which leaves the 0x80 bit alone and keeps the shift in range.
    if (bit >= 0 && bit <= 6) {
        ChangeCondition(byte, static_cast<unsigned char>(1u << bit), on);
    }
}

void V2eSim::SetOutletByte(int outlet, unsigned char byte)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (outlet < 1) {
        return;
    }
    // Outlets that come into being on the way get 0x80: setting outlet 4 of two adds outlet 3 with
    // that byte.
    if (m_profile.outlets.size() < static_cast<std::size_t>(outlet)) {
        m_profile.outlets.resize(static_cast<std::size_t>(outlet), '\x80');
    }
    m_profile.outlets[static_cast<std::size_t>(outlet - 1)] = static_cast<char>(byte);
}

void V2eSim::SetSetting(const std::string& query, const std::string& payload, const std::string& announce)
{
    {
        // The inner block lets go of m_lock before Announce takes it, as one thread must not lock
        // a std::mutex twice. The payload changes first, so a host that sees the tag already reads
        // the new value.
        std::lock_guard<std::mutex> hold(m_lock);
        if (std::string* existing = FindSetting(query)) {
            *existing = payload;
        } else {
            m_profile.settings.push_back({query, payload});
        }
    }
    if (!announce.empty()) {
        Announce(announce);
    }
}

void V2eSim::Announce(const std::string& tag)
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (const std::string& announced : m_announced) {
        if (announced == tag) {
            return;
        }
    }
    m_announced.push_back(tag);
}

// The counts of served commands and tries go on, so silentAfter and closeAfter still count from
// the first command, not from this call.
void V2eSim::SetFaults(const V2eFaults& faults)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_profile.faults = faults;
}

// Also sets batteryModules, without which Payload skips the numbered P58 queries. An empty
// internalModule makes module 0 answer "NE".
void V2eSim::SetModules(const std::string& internalModule, const std::vector<std::string>& externalModules)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_profile.batteryModules = true;
    m_profile.internalModule = internalModule;
    m_profile.externalModules = externalModules;
}

// Later commands get an empty reply and are neither recorded nor counted.
void V2eSim::Close()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_closed = true;
}

V2eFaults V2eSim::Faults() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_profile.faults;
}

bool V2eSim::Closed() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_closed;
}

int V2eSim::ReplyDelayMs() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_profile.faults.replyDelayMs;
}

int V2eSim::Baudrate() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_profile.baudrate;
}

// A missing row and an empty payload both give an empty string.
std::string V2eSim::Setting(const std::string& query) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (const V2eSetting& setting : m_profile.settings) {
        if (setting.query == query) {
            return setting.payload;
        }
    }
    return std::string();
}

// The command must include its CR, as the timings are stored with it. A span runs from the first
// byte to the last, one for each time the command was served.
std::vector<long> V2eSim::CommandSpansMs(const std::string& command) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<long> spans;
    for (const auto& timing : m_timings) {
        if (timing.first == command && !timing.second.empty()) {
            spans.push_back(static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  timing.second.back() - timing.second.front())
                                                  .count()));
        }
    }
    return spans;
}

std::vector<std::string> V2eSim::Challenges() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_challenges;
}

// The clock is read once per call, so bytes handed over together share one time and a command that
// arrives whole has a span of 0. Call it before Answer gets the same bytes, because Answer takes
// their times off the front.
void V2eSim::Received(const std::string& bytes)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_arrivals.insert(m_arrivals.end(), bytes.size(), Clock::now());
}

std::string V2eSim::ConditionBytes() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_profile.conditions;
}

std::string V2eSim::OutletBytes() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_profile.outlets;
}

// Builds the same text that Payload sends between "#" and CR for the identity query; a change to
// one has to be made in the other.
std::string V2eSim::Identity() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    std::string identity =
        m_profile.model + ',' + m_profile.firmware + ',' + m_profile.serial + ',' + m_profile.manufacturer;
    if (!m_profile.field5.empty() || !m_profile.field6.empty()) {
        identity += ',' + m_profile.field5 + ',' + m_profile.field6;
    }
    return identity;
}

// The unpadded upper-case form. Under the TestHandshake() values the answer to "123456789" starts
// with "29B1".
std::string V2eODMAnswer(const ups::complete::serialups::V2eODMHandshake& values, const std::string& challenge)
{
    return JoinParts(AnswerParts(values, challenge), "%X");
}

}  // namespace test
}  // namespace veltranova
