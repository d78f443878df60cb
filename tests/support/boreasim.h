#pragma once
// A simulated UPS that speaks the borea line protocol, for the tests of the
// Borea proxy. It is written from the wire grammar alone and shares no code
// with the driver's borea codec, so a fault in the codec is not mirrored
// here.
//
// Wire: the host writes a short command ending in CR; the UPS answers one
// line ending in CR, or nothing. The simulator answers
//   CR alone (the wake-up)   Profile::wakeReply (default CR alone)
//   Q4                       "(" + the twelve readings + " " + the status
//                            letters + CR
//   QF                       "(" + the fault reply + CR
//   QP                       "(" + detect low, detect high, bypass low,
//                            bypass high, the setting word + CR; the word
//                            is "E" + the letters on + "D" + the letters off
//   F                        "#" + the ratings + CR
//   I                        the identity reply as the profile writes it
//                            ("#maker,firmware,capacity" or "(maker ...")
//   MD                       the model reply
//   V<volts>                 "<volts>V" + CR (the echo); the volts are kept
// and, with no reply, changes state for
//   PS/PG<hertz>, PL/PH<volts>  the QP limits
//   PE<letters>[D<letters>], PD<letters>  the QP setting letters
//   T, T<minutes>, TL        status letter E on;  CT  letter E off
//   S..., S...R<minutes>     status letter F on;  C   letter F off
// Anything else gets no reply. Fault switches make commands silent, all or
// some, for a number of times or for good, and close the port.
//
// Thread-safe: a transport (simcore.h) may serve the driver while the test
// thread changes values and faults and reads the command log.
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "support/simcore.h"

namespace veltranova {
namespace test {

struct BoreaFaults {
    bool silent = false;                 // answers nothing at all
    std::set<std::string> silenced;      // these commands (without CR) get no answer
    std::map<std::string, int> ignore;   // these commands get no answer this many times
};

struct BoreaProfile {
    std::vector<std::string> readings;  // the twelve Q4 numbers as written
    std::string letters;                // the Q4 status letters
    std::string fault;                  // the QF body
    std::string detectLow, detectHigh, bypassLow, bypassHigh;  // the QP numbers
    std::string settingsOn;   // QP letters on, from "pbkcroa"
    std::string ratings;      // the F body
    std::string identity;     // the whole I reply, CR included
    std::string model;        // the whole MD reply, CR included
    std::string wakeReply = "\r";
    BoreaFaults faults;
};

// A 230 V, 50 Hz UPS of the maker, alarm on, on utility power.
BoreaProfile BoreaProfile230();

class BoreaSim : public SimDevice {
public:
    explicit BoreaSim(BoreaProfile profile);
    BoreaSim(const BoreaSim&) = delete;
    BoreaSim& operator=(const BoreaSim&) = delete;

    std::string Answer(const std::string& command) override;
    bool Closed() const override;
    void Close() override;

    // Reading n (1-12) of the status reply, as written.
    void SetReading(int n, const std::string& value);
    void SetLetters(const std::string& letters);
    void SetFaultReply(const std::string& body);
    void SetIdentity(const std::string& reply);
    void SetModel(const std::string& reply);
    void SetFaults(const BoreaFaults& faults);

    std::string Letters() const;
    // The QP limit as last set ("PS", "PG", "PL" or "PH").
    std::string Limit(const std::string& command) const;
    // Whether a QP setting letter ("pbkcroa") is on.
    bool SettingOn(char letter) const;
    std::string OutputVoltage() const;  // as the last V command gave it

private:
    std::string Answered(const std::string& command);  // lock held
    std::string Reply(const std::string& text);        // lock held
    void SetLetter(char letter, bool on);        // lock held
    void SetSetting(char letter, bool on);       // lock held

    mutable std::mutex m_lock;
    BoreaProfile m_profile;
    std::string m_outputVoltage;
    bool m_closed = false;
};

}  // namespace test
}  // namespace veltranova
