/*
 * Plays the UPS end of a serial line for tests: a command goes in as text and the reply comes back
 * as text, empty when the UPS stays silent. Answer takes the lock, lets Answered work out the
 * reply and apply the configured faults, and logs the command after releasing the lock. Reply
 * holds the protocol itself, reading and changing the one profile that the setters and getters
 * also use. Those take the same lock, so a test thread can change or inspect the state while
 * another is being answered.
 */
#include "support/boreasim.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace veltranova {
namespace test {

namespace {

// Fixes the order in which QP lists the settings, and is also the full set that SetSetting
// accepts.
const std::string SETTING_LETTERS = "pbkcroa";

// A text shorter than lead never matches, so a lone "P" is not taken for "PS".
bool StartsWith(const std::string& text, const std::string& lead)
{
    return text.compare(0, lead.size(), lead) == 0;
}

}  // namespace

// The readings, fault and ratings are bare bodies that Reply frames, while identity and model are
// sent as they stand and so carry their own carriage return.
BoreaProfile BoreaProfile230()
{
    BoreaProfile profile;
    profile.readings = {"230.0", "0", "0", "0", "230.0", "0", "020", "50.0", "0", "0", "27.0", "25.0"};
    profile.letters = "";
    profile.fault = "04 208 41.0 160 50.0 102 100 160 190 041.0 69.0 01101100";
    profile.detectLow = "45.5";
    profile.detectHigh = "54.5";
    profile.bypassLow = "180";
    profile.bypassHigh = "264";
    profile.settingsOn = "pbkcra";
    profile.ratings = "230.0 004.3 024.0 50.0";
    profile.identity = "#Veltranova Systems,1.2.3,1000\r";
    profile.model = "VN1000B,700,1/1,220,230,2,12.0,11.5,13.8\r";
    return profile;
}

BoreaSim::BoreaSim(BoreaProfile profile) : m_profile(std::move(profile)) {}

std::string BoreaSim::Answer(const std::string& command)
{
    std::string reply;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        reply = Answered(command);
    }
    // Logged once its change of state is made: a test that waits for the
    // command sees the new state.
    Record(command);
    return reply;
}

// Runs with m_lock held by Answer, since it reads and changes the profile without locking.
std::string BoreaSim::Answered(const std::string& command)
{
    if (m_closed) {
        return std::string();
    }
    const std::string text = command.substr(0, command.find('\r'));
    // Worked out before the faults are looked at, so a command whose answer is withheld still
    // takes effect, as if only the reply were lost.
    const std::string reply = Reply(text);
    BoreaFaults& faults = m_profile.faults;
    if (faults.silent || faults.silenced.count(text) != 0) {
        return std::string();
    }
    const auto ignored = faults.ignore.find(text);
    if (ignored != faults.ignore.end() && ignored->second > 0) {
        // Counts down in the profile itself: with 2 for "Q4", two queries go unanswered and the
        // third gets its reply.
        --ignored->second;
        return std::string();
    }
    return reply;
}

std::string BoreaSim::Reply(const std::string& text)
{
    if (text.empty()) {
        return m_profile.wakeReply;
    }
    if (text == "Q4") {
        std::string reply = "(";
        // Each reading brings its own trailing space, so the letters follow the last one directly;
        // without letters the reply ends in a space and the carriage return.
        for (const std::string& reading : m_profile.readings) {
            reply += reading + " ";
        }
        return reply + m_profile.letters + "\r";
    }
    if (text == "QF") {
        return "(" + m_profile.fault + "\r";
    }
    if (text == "QP") {
        std::string on;
        std::string off;
        // Each known letter lands in exactly one group: with "pbkcra" on, the reply ends in
        // "EpbkcraDo".
        for (char letter : SETTING_LETTERS) {
            (m_profile.settingsOn.find(letter) != std::string::npos ? on : off) += letter;
        }
        return "(" + m_profile.detectLow + " " + m_profile.detectHigh + " " + m_profile.bypassLow + " " +
               m_profile.bypassHigh + " E" + on + "D" + off + "\r";
    }
    if (text == "F") {
        return "#" + m_profile.ratings + "\r";
    }
    if (text == "I") {
        return m_profile.identity;
    }
    if (text == "MD") {
        return m_profile.model;
    }
    // The value is echoed unchecked: "V230" stores "230" and answers "230V".
    if (text[0] == 'V') {
        m_outputVoltage = text.substr(1);
        return m_outputVoltage + "V\r";
    }
    if (StartsWith(text, "PS")) {
        m_profile.detectLow = text.substr(2);
    } else if (StartsWith(text, "PG")) {
        m_profile.detectHigh = text.substr(2);
    } else if (StartsWith(text, "PL")) {
        m_profile.bypassLow = text.substr(2);
    } else if (StartsWith(text, "PH")) {
        m_profile.bypassHigh = text.substr(2);
    } else if (StartsWith(text, "PE") || StartsWith(text, "PD")) {
        bool on = true;
        // Starts at the E or D after the P, and each later E or D switches the direction: "PEaDb"
        // turns a on and b off.
        for (char c : text.substr(1)) {
            if (c == 'E' || c == 'D') {
                on = c == 'E';
            } else {
                SetSetting(static_cast<char>(std::tolower(static_cast<unsigned char>(c))), on);
            }
        }
    } else if (text == "T" || text == "TL" || (text[0] == 'T' && std::isdigit(static_cast<unsigned char>(text[1])))) {
        SetLetter('E', true);
    } else if (text == "CT") {
        SetLetter('E', false);
    } else if (text[0] == 'S') {
        SetLetter('F', true);
    } else if (text == "C") {
        SetLetter('F', false);
    }
    // Limit, setting, test and shutdown commands end here, as do unknown ones: none gets a reply.
    return std::string();
}

// Erasing first keeps a letter from appearing twice when the same command is repeated.
void BoreaSim::SetLetter(char letter, bool on)
{
    std::string& letters = m_profile.letters;
    letters.erase(std::remove(letters.begin(), letters.end(), letter), letters.end());
    if (on) {
        letters += letter;
    }
}

void BoreaSim::SetSetting(char letter, bool on)
{
    if (SETTING_LETTERS.find(letter) == std::string::npos) {
        return;
    }
    std::string& settings = m_profile.settingsOn;
    settings.erase(std::remove(settings.begin(), settings.end(), letter), settings.end());
    if (on) {
        settings += letter;
    }
}

bool BoreaSim::Closed() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_closed;
}

void BoreaSim::Close()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_closed = true;
}

// n counts from 1, so 1 changes the first reading; a number outside the list is ignored.
void BoreaSim::SetReading(int n, const std::string& value)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (n >= 1 && n <= static_cast<int>(m_profile.readings.size())) {
        m_profile.readings[static_cast<std::size_t>(n - 1)] = value;
    }
}

void BoreaSim::SetLetters(const std::string& letters)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_profile.letters = letters;
}

void BoreaSim::SetFaultReply(const std::string& body)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_profile.fault = body;
}

void BoreaSim::SetIdentity(const std::string& reply)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_profile.identity = reply;
}

void BoreaSim::SetModel(const std::string& reply)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_profile.model = reply;
}

// Replaces the whole set, including whatever is left of the earlier ignore counts.
void BoreaSim::SetFaults(const BoreaFaults& faults)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_profile.faults = faults;
}

std::string BoreaSim::Letters() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_profile.letters;
}

// Takes the command prefix that sets the limit and gives an empty string for any other.
std::string BoreaSim::Limit(const std::string& command) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (command == "PS") {
        return m_profile.detectLow;
    }
    if (command == "PG") {
        return m_profile.detectHigh;
    }
    if (command == "PL") {
        return m_profile.bypassLow;
    }
    return command == "PH" ? m_profile.bypassHigh : std::string();
}

bool BoreaSim::SettingOn(char letter) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_profile.settingsOn.find(letter) != std::string::npos;
}

std::string BoreaSim::OutputVoltage() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_outputVoltage;
}

}  // namespace test
}  // namespace veltranova
