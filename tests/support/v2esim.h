#pragma once
// A simulated UPS that speaks the v2e ASCII protocol, for the tests of the
// V2e proxy. It is written from the wire grammar alone and shares no code
// with the driver's v2e codec, so a fault in the codec is not mirrored here.
//
// Wire: the host writes one command ending in CR; the UPS answers
// "#" + payload + CR. The simulator answers
//   CR alone (the wake-up)      Profile::wakeReply (default CR alone: the
//                               wake-up takes any reply and a bare CR ends
//                               the host's read at once)
//   "D"                         the status record: "#", the numeric tags in
//                               profile order, the announced "P" tags, "S" and
//                               the condition bytes, "W" and the outlet bytes
//   P58:<k> (k a number)        battery module k (0 internal, 1.. external):
//                               its payload, or "NE" past the modules
//   any text in the settings    "#" + its payload (queries P<n>, P<n>:<sub>,
//   table                       P58:T, the three-phase "DI", "DF", ...)
//   C<item>:<values>            a setup: the profile's rule for the item
//                               changes a settings reply, announces a "P" tag
//                               once and answers "#0" (or "#-n")
//   a control (S, Z, W, T, ...) the first control rule whose prefix matches:
//                               condition or outlet bits change, "#0" or "#-n"
//   anything else               Profile::unknownReply ("#-3" + CR, or silence)
// Fault switches (Faults) bend these answers per command or for all.
//
// Two transports (simcore.h): V2eSimComm is an rs232::Comm served
// in-process (the simulator's replies become the link's input);
// V2ePtyServer serves any file descriptor, typically the master of a
// test::Pty or of a DeviceRig line, on a thread of its own.
//
// Thread-safe: a transport may serve the driver while the test thread changes
// values, settings and faults and inspects the command log.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/simcore.h"
#include "ups/complete/serialups/v2eODM_handshake.h"

namespace veltranova {
namespace test {

// One reply of the settings table: the command text without its CR and the
// payload between "#" and CR (raw bytes allowed, e.g. flag bytes).
struct V2eSetting {
    std::string query;
    std::string payload;
};

// One numeric tag of the status record, its number as it stands on the wire.
struct V2eStatusValue {
    char tag = 0;
    std::string value;
};

// What a setup C<item>:<values> does. The argument text is split at its first
// comma when the mode needs a selector.
struct V2eSetupRule {
    enum Mode {
        VALUE,    // the whole argument text goes into `field` onwards (a comma in
                  // it continues into the next fields)
        OUTLET,   // "<n>,<value>": "%" in query and announce becomes n
        INDEXED,  // "<k>,<value>": the value goes into field k; "%" becomes k
    };
    int item = 0;
    std::string query;     // the settings reply it changes; empty: nothing changes
    int field = 0;         // 1-based comma field; 0: the whole payload
    int flagByte = 0;      // 1-based flag byte of the payload instead of a field:
    int flagBit = 0;       // that bit follows the value (set unless it is "0")
    Mode mode = VALUE;
    std::string announce;  // the "P" tag the next status record carries, e.g. "P1.2"
    int refuse = 0;        // n > 0: answer "#-n" and change nothing
};

// What a control command does: commands that start with `prefix` and carry an
// outlet (":<n>") or not, as `outletForm` says. The first matching rule wins,
// so longer prefixes go first.
struct V2eControlRule {
    std::string prefix;
    bool outletForm = false;  // true: the command ends in ":<n>" (outlet n)
    int refuse = 0;           // n > 0: answer "#-n" and change nothing
    // Condition bits: byte 1..5 of the "S" bytes, the mask is set or cleared.
    int conditionByte = 0;
    unsigned char conditionMask = 0;
    bool conditionSet = true;
    int polls = 0;  // > 0: the change shows in this many status records, then reverts
    // Outlet bits (outlet form: outlet n; otherwise every outlet).
    unsigned char outletSet = 0;
    unsigned char outletClear = 0;
};

// Ways the simulated UPS misbehaves. Command texts are given without CR ("P4",
// "" for the wake-up).
struct V2eFaults {
    bool silent = false;               // answers nothing at all
    bool garbleAll = false;            // every reply garbled
    bool truncateAll = false;          // every reply without its final CR
    std::set<std::string> silenced;    // these commands get no answer
    std::set<std::string> garbled;     // replies to these: first byte "!" and
                                       // the payload bytes mangled, CR kept
    std::set<std::string> truncated;   // replies to these lose their final CR
    // Command text -> n: the first n - 1 tries get no answer, the n-th and
    // later ones are answered.
    std::map<std::string, int> answerFromTry;
    int silentAfter = -1;  // >= 0: commands after this many get no answer
    int closeAfter = -1;   // >= 0: after answering this many the port closes
    int replyDelayMs = 0;  // each reply comes this much later
};

// The two wire dialects: v2e, and v2eODM with its own letters ("X" queries,
// "K" settings, "B" status record, "B<letter>" three-phase readings, "X41"
// identity, "X" change tags) and the device handshake.
enum class V2eDialect { V2E, V2EODM };

// The v2eODM device handshake as the simulated UPS answers it: "X19" and
// "K19:<challenge>" are answered "#0", the next "X19" with the answer to the
// challenge, computed here from the values given (the simulator's own
// CRC-16, MSB first, no reflection, no final XOR).
struct V2eODMAuth {
    ups::complete::serialups::V2eODMHandshake values{};
    enum Form {
        RIGHT,        // upper-case hexadecimal parts, no leading zeros
        LOWER_CASE,   // the right answer in lower case
        ZERO_PADDED,  // each part written with four digits
        WRONG,        // the right answer with its last digit changed
    };
    Form form = RIGHT;
    bool refuseChallenge = false;  // "K19:..." answered "#-3"
};

// A simulated UPS, all data.
struct V2eProfile {
    V2eDialect dialect = V2eDialect::V2E;
    V2eODMAuth auth;  // v2eODM only
    std::string name;  // for test messages only
    // Identity reply fields, joined by commas (fields 5 and 6 when not empty).
    std::string model, firmware, serial, manufacturer, field5, field6;
    std::string protocol;                     // the P19 payload, e.g. "2.7" (v2e only)
    std::vector<V2eStatusValue> status;       // numeric tags in record order
    std::string conditions;                   // the bytes after "S" (none: no "S")
    std::string outlets;                      // the bytes after "W" (none: no "W")
    std::vector<V2eSetting> settings;         // queries (P4 and P19, or X41, are built from the above)
    bool batteryModules = false;              // P58:<k> answered (else unknown)
    std::string internalModule;               // P58:0 payload; empty: "NE"
    std::vector<std::string> externalModules; // P58:1.. payloads; past them "NE"
    std::vector<V2eSetupRule> setups;
    std::vector<V2eControlRule> controls;
    std::string wakeReply = "\r";             // wire bytes for the wake-up
    std::string unknownReply = "#-3\r";       // wire bytes; empty: silence
    int baudrate = 0;                         // V2eSimComm answers only at this rate (0: any)
    V2eFaults faults;
};

// Ready profiles.
// Protocol 2.0: few items, no outlets, no battery modules, P46 unknown.
V2eProfile V2eProfile20();
// Protocol 2.3: two switchable outlets, runtime threshold range, energy meter.
V2eProfile V2eProfile23();
// Protocol 2.7: three outlets (outlet 2 not switchable), two external battery
// cabinets, battery pack quantities, an internal and two external battery
// modules, extended status (DI, DF), the 2.7 settings.
V2eProfile V2eProfile27();
// v2eODM, speaking the tests' handshake values (support/v2eODM_testhandshake.h).
// No outlets, no extended status ("X53" unknown), no "X43".
V2eProfile V2eODMProfileBasic();
// Two outlets, outlet 2 not switchable; extended status "IF" ("BI", "BF").
V2eProfile V2eODMProfileOutlets();

// The answer a v2eODM UPS with these values gives to a challenge (RIGHT form).
std::string V2eODMAnswer(const ups::complete::serialups::V2eODMHandshake& values, const std::string& challenge);

class V2eSim : public SimDevice {
public:
    explicit V2eSim(V2eProfile profile);
    V2eSim(const V2eSim&) = delete;
    V2eSim& operator=(const V2eSim&) = delete;

    // The wire bytes answering one command (given with or without its CR);
    // empty for silence. Logs the command. Once closed, answers nothing and
    // logs nothing.
    std::string Answer(const std::string& command) override;

    // ---- run-time changes (any thread) ----
    // Sets the number of a tag (appended when absent); an empty value removes it.
    void SetStatusValue(char tag, const std::string& value);
    void SetConditionBytes(const std::string& bytes);
    // Byte 1..5 (missing bytes are added as 0x80), bit 0..6.
    void SetConditionBit(int byte, int bit, bool on);
    void SetOutletByte(int outlet, unsigned char byte);  // outlet from 1
    // Replaces (or adds) a settings reply; a non-empty tag is announced once.
    void SetSetting(const std::string& query, const std::string& payload, const std::string& announce = "");
    void Announce(const std::string& tag);  // e.g. "P1.2"
    void SetFaults(const V2eFaults& faults);
    void SetModules(const std::string& internalModule, const std::vector<std::string>& externalModules);
    // The UPS vanishes: no more answers; transports close their port.
    void Close() override;

    // ---- inspection ----
    V2eFaults Faults() const;
    bool Closed() const override;
    int Baudrate() const override;  // the profile's rate (0: any)
    int ReplyDelayMs() const override;
    std::string Setting(const std::string& query) const;  // payload, empty when absent
    std::string ConditionBytes() const;
    std::string OutletBytes() const;
    std::string Identity() const;  // the identity reply payload (P4, X41)
    // For each time `command` (with its CR) came: the milliseconds from the
    // arrival of its first character to that of its last. Pacing is timed
    // over a whole command: a gap between two characters also holds the
    // reader's lateness for the one before, which the whole span holds only
    // for the first.
    std::vector<long> CommandSpansMs(const std::string& command) const;
    // The challenges "K19:" brought, in order.
    std::vector<std::string> Challenges() const;

    void Received(const std::string& bytes) override;
    // The command log (CommandLog): commands with their CR.

private:
    struct Revert {
        int byte;
        unsigned char mask;
        bool set;  // what the revert writes
        int pollsLeft;
    };
    std::string Payload(const std::string& text, bool& answered);  // lock held
    std::string StatusRecord();                                      // lock held
    std::string Setup(const std::string& text, bool& answered);      // lock held
    std::string Control(const std::string& text, bool& answered);    // lock held
    void ChangeCondition(int byte, unsigned char mask, bool set);    // lock held
    std::string* FindSetting(const std::string& query);              // lock held
    std::string Handshake(const std::string& text, bool& handled);   // lock held
    bool Odm() const { return m_profile.dialect == V2eDialect::V2EODM; }

    mutable std::mutex m_lock;
    V2eProfile m_profile;
    std::vector<std::string> m_announced;
    std::vector<Revert> m_reverts;
    std::map<std::string, int> m_tries;
    std::size_t m_served = 0;  // commands counted for silentAfter and closeAfter
    bool m_closed = false;
    std::string m_challenge;  // set by "K19:", answered by the next "X19"
    std::vector<std::string> m_challenges;
    std::vector<Clock::time_point> m_arrivals;  // bytes of the command being received
    std::vector<std::pair<std::string, std::vector<Clock::time_point>>> m_timings;
};

// The transports of the v2e simulator are the shared ones.
using V2eSimComm = SimComm;
using V2ePtyServer = PtyServer;

}  // namespace test
}  // namespace veltranova
