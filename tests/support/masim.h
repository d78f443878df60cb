#pragma once
// A simulated UPS that speaks the MA item protocol, for the tests of the Map
// UPS proxy. It is written from the wire grammar alone and shares no code
// with the driver's MA codec, so a fault in the codec is not mirrored here.
//
// Wire: the host writes "(nnn)" (select and query item nnn) or "<v>" (a value
// for the item selected last); nothing ends a command but its ")" or ">".
//   (nnn)         "{value}", or "[code]" for an item that refuses (the
//                 selection then stays as it was), "[10]" for an unknown item
//   (104)         the push mode: "{0}", or in push mode "{1}" amid records
//   <v> to 104    "<1>" starts push mode and its stream of records, "<0>"
//                 ends it; "[0]"
//   <code> to 103 the access code grants authority: "[0]" ("[17]" for any
//                 other value)
//   <code> to 35  the access code makes item 35 show the maker's word when
//                 the profile says so; "<0>" ends the identification
//   <v> to another an item that needs authority answers "[16]" until it was
//   item          granted; else the item's write code ("[0]" by default) and
//                 the value is taken (a flag word position by position, "X"
//                 keeping a position)
// While push mode is on every item but 104 answers "[25]", and the records
// "(nnn){value}" of the profile's push items go out every push interval.
// Fault switches (MaFaults) bend these answers.
//
// The access code is never logged: the command log shows "<*****>" in its
// place. Transports are the shared ones (simcore.h): SimComm in-process,
// PtyServer on a pty master. Thread-safe.
#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "support/simcore.h"

namespace veltranova {
namespace test {

// One item of the simulated UPS.
struct MaItem {
    unsigned int number = 0;
    std::string value;            // what a query answers between the braces
    int refusal = 0;              // > 0: a query answers "[refusal]"
    bool needsAuthority = false;  // values answer "[16]" until authority is granted
    int writeCode = 0;            // a value's result: 0-9 taken, 10 and above refused
    bool flagWord = false;        // values change it position by position
};

// Ways the simulated UPS misbehaves. Command texts as written ("(031)", "<1>").
struct MaFaults {
    bool silent = false;                      // answers nothing at all
    std::set<std::string> silenced;           // these commands get no answer
    std::map<std::string, int> codes;         // these commands answer "[n]" and change nothing
    std::map<std::string, int> answerFromTry; // the first n - 1 tries get no answer
    bool splitRecords = false;                // each batch of records goes out in two parts
    bool garbleRecords = false;               // the digits of pushed values become letters
    bool flood = false;                       // a batch on every look for input, no interval
    int closeAfter = -1;                      // >= 0: after answering this many the port closes
};

struct MaProfile {
    std::string name;  // for test messages only
    std::vector<MaItem> items;
    std::vector<unsigned int> pushItems;  // the records of one push batch, in order
    int pushIntervalMs = 200;
    // Item 35: the maker's word shows at once, or only after the access code
    // was written to item 35 (lockedText until then), or never.
    bool makerLocked = false;
    bool unlockWithCode = true;
    std::string lockedText = "OEM";
    int baudrate = 2400;  // the rate it listens at (0: any)
    MaFaults faults;
};

// A UPS with every item the proxy reads: two outlets (the second a
// switchable bank), transfer ranges, push items 1, 6 and 10.
MaProfile MaStandardProfile();

class MaSim : public SimDevice {
public:
    explicit MaSim(MaProfile profile);
    MaSim(const MaSim&) = delete;
    MaSim& operator=(const MaSim&) = delete;

    // ---- SimDevice ----
    std::size_t CommandLength(const std::string& pending) const override;
    int IdleDropMs() const override { return 200; }
    std::string Answer(const std::string& command) override;
    std::string Unsolicited() override;
    bool Closed() const override;
    void Close() override;
    int Baudrate() const override;

    // ---- run-time changes (any thread) ----
    // Sets an item's value (added when absent).
    void SetItem(unsigned int number, const std::string& value);
    void SetItem(const MaItem& item);
    void SetFaults(const MaFaults& faults);
    // The UPS leaves push mode on its own (as after a restart).
    void LeavePushMode();
    // Pushed chunks that go out, one per push interval, before the batches.
    void QueuePushed(const std::vector<std::string>& chunks);

    // ---- inspection ----
    std::string Item(unsigned int number) const;  // the value, empty when absent
    bool PushMode() const;
    bool Authority() const;
    unsigned int Selected() const;
    // The values of whole pushed records, per item, in the order sent.
    std::map<unsigned int, std::vector<std::string>> PushedValues() const;
    // The command log (CommandLog): commands as written, the access code masked.

private:
    std::string Respond(const std::string& command);  // lock held
    std::string Query(unsigned int number);           // lock held
    std::string Value(const std::string& value);      // lock held
    std::string Batch();                              // lock held
    MaItem* Find(unsigned int number);                // lock held

    mutable std::mutex m_lock;
    MaProfile m_profile;
    unsigned int m_selected = 0;
    bool m_pushOn = false;
    bool m_authority = false;
    bool m_unlocked = false;
    bool m_closed = false;
    std::size_t m_served = 0;
    std::map<std::string, int> m_tries;
    std::chrono::steady_clock::time_point m_nextPush{};
    std::string m_carry;  // the second part of a split batch
    std::deque<std::string> m_queued;
    std::map<unsigned int, std::vector<std::string>> m_pushedValues;
};

}  // namespace test
}  // namespace veltranova
