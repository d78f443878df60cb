/*
 * Plays the UPS end of the line from a table of items held in memory. A command enters through
 * Answer, which logs it, applies the fault switches and passes what is left to Respond, and that
 * picks Query or Value by the brackets. The two are tied by m_selected: a query sets it and a
 * later value acts on it. Writing "1" to item 104 turns on push mode, after which Unsolicited
 * hands out the records that Batch builds. Public methods that touch this state take m_lock, and
 * the private helpers run under it.
 */
#include "support/masim.h"

#include <cstdio>
#include <utility>

#include "ups/complete/serialups/map_accesscode.h"

namespace veltranova {
namespace test {
namespace {

using Clock = std::chrono::steady_clock;
using ups::complete::serialups::MA_ACCESS_CODE;

constexpr unsigned int PUSH_ITEM = 104;
constexpr unsigned int AUTHORITY_ITEM = 103;
constexpr unsigned int MAKER_ITEM = 35;
const char MAKER_WORD[] = "VELTRANOVA";
const char MASK[] = "*****";

std::string Code(int code)
{
    return "[" + std::to_string(code) + "]";
}

// The number is padded to three digits, so item 6 with value "30" gives "(006){30}".
std::string PushRecord(unsigned int number, const std::string& value)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "(%03u)", number);
    return digits + ("{" + value + "}");
}

// The command as the log shows it: the access code never.
std::string Masked(std::string command)
{
    const std::string code(MA_ACCESS_CODE);
    for (std::size_t at = command.find(code); at != std::string::npos; at = command.find(code, at + 1)) {
        command.replace(at, code.size(), MASK);
    }
    return command;
}

bool Digits(const std::string& text)
{
    // Without this check "()" would pass as a number and std::stoul would throw on the empty text.
    // As it is, Respond answers "[10]".
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

}  // namespace

MaProfile MaStandardProfile()
{
    MaProfile profile;
    profile.name = "standard";
    const std::vector<std::pair<unsigned int, std::string>> values = {
        {31, "MA 1500"}, {32, "02.10"},    {1, "1200"},      {3, "1195"},      {6, "30"},        {8, "100"},
        {9, "270"},      {12, "35"},       {2, "600"},       {4, "600"},       {10, "3000"},     {11, "300"},
        {5, "25"},       {21, "00000000"}, {22, "01000000"}, {23, "10000000"}, {24, "0000XXXX"}, {111, "1X1X1XXX"},
        {114, "XX1XXXXX"}, {63, "1200"},   {61, "138"},      {64, "150"},      {65, "130"},      {62, "90"},
        {66, "100"},     {67, "80"},       {71, "20"},       {45, "1500"},     {46, "900"},      {41, "120"},
        {42, "125"},     {44, "45"},       {43, "65"},       {51, "24"},       {52, "9"},        {56, "4"},
        {57, "2"},       {77, "0"},        {53, "2"},        {54, "1"},        {72, "10"},       {73, "30"},
        {81, "2"},       {75, "65535"},    {76, "0"},        {74, "10"},       {35, MAKER_WORD},
        // Items that only take values: tests, the test duration, delays, switch control.
        {103, ""},       {82, ""},        {83, ""},         {84, ""},         {91, ""},         {92, ""},         {94, ""},
    };
    for (const auto& entry : values) {
        MaItem item;
        item.number = entry.first;
        item.value = entry.second;
        profile.items.push_back(item);
    }
    // Item 113 is built apart because the pairs above carry no flagWord, and its values must merge
    // by position instead of replacing the word.
    MaItem flags;
    flags.number = 113;
    flags.value = "1X11XXXX";
    flags.flagWord = true;
    profile.items.push_back(flags);
    profile.pushItems = {1, 6, 10};
    return profile;
}

MaSim::MaSim(MaProfile profile) : m_profile(std::move(profile)) {}

std::size_t MaSim::CommandLength(const std::string& pending) const
{
    // Counts up to and including the first terminator, so "(031)<1>" gives 5 and leaves "<1>" for
    // the next call. 0 means that no command is complete yet.
    const std::size_t end = pending.find_first_of(")>");
    return end == std::string::npos ? 0 : end + 1;
}

std::string MaSim::Answer(const std::string& command)
{
    // Held for the whole answer. std::mutex is not recursive, so nothing called from here may lock
    // it again.
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_closed) {
        return std::string();
    }
    // Logged before the faults are applied, so commands that get no answer still show in the log.
    Record(Masked(command));
    const MaFaults& faults = m_profile.faults;
    // With closeAfter 2, two commands are served and the third closes the port unanswered. The
    // sign test comes first because -1 cast to size_t would be a huge number.
    if (faults.closeAfter >= 0 && m_served >= static_cast<std::size_t>(faults.closeAfter)) {
        m_closed = true;
        return std::string();
    }
    if (faults.silent || faults.silenced.count(command) != 0) {
        return std::string();
    }
    const auto from = faults.answerFromTry.find(command);
    // Tries are counted just for listed commands. With a value of 3, tries 1 and 2 are dropped and
    // the third is answered. Dropped tries do not add to m_served.
    if (from != faults.answerFromTry.end() && ++m_tries[command] < from->second) {
        return std::string();
    }
    ++m_served;
    const auto code = faults.codes.find(command);
    if (code != faults.codes.end()) {
        return Code(code->second);
    }
    return Respond(command);
}

std::string MaSim::Respond(const std::string& command)
{
    // Searching from the end skips noise before the command: "xx(031)" still yields "031". A "<"
    // after the last "(" means the text is no query.
    const std::size_t query = command.rfind('(');
    const std::size_t value = command.rfind('<');
    if (query != std::string::npos && command.back() == ')' && (value == std::string::npos || value < query)) {
        const std::string number = command.substr(query + 1, command.size() - query - 2);
        return Digits(number) ? Query(static_cast<unsigned int>(std::stoul(number))) : Code(10);
    }
    if (value != std::string::npos && command.back() == '>') {
        return Value(command.substr(value + 1, command.size() - value - 2));
    }
    return std::string();  // noise
}

std::string MaSim::Query(unsigned int number)
{
    // Handled ahead of the push mode refusal, since the host must be able to ask for the mode
    // while records are streaming.
    if (number == PUSH_ITEM) {
        m_selected = PUSH_ITEM;
        if (!m_pushOn) {
            return "{0}";
        }
        // The mode reply comes amid the records.
        const std::string batch = Batch();
        // The reply goes in after the first whole record: "(001){1200}{1}(006){30}(010){3000}" for
        // the standard profile.
        const std::size_t first = batch.find('}');
        return first == std::string::npos ? "{1}" : batch.substr(0, first + 1) + "{1}" + batch.substr(first + 1);
    }
    if (m_pushOn) {
        return Code(25);
    }
    MaItem* const item = Find(number);
    if (item == nullptr) {
        return Code(10);
    }
    if (item->refusal > 0) {
        return Code(item->refusal);
    }
    // Set after the refusals above, so a refused query leaves the next value going to the earlier
    // item.
    m_selected = number;
    if (number == MAKER_ITEM && m_profile.makerLocked && !m_unlocked) {
        return "{" + m_profile.lockedText + "}";
    }
    return "{" + item->value + "}";
}

std::string MaSim::Value(const std::string& value)
{
    if (m_selected == PUSH_ITEM) {
        if (value != "0" && value != "1") {
            return Code(17);
        }
        m_pushOn = value == "1";
        // Makes the first batch due at once instead of one interval later.
        m_nextPush = Clock::now();
        return Code(0);
    }
    if (m_pushOn) {
        return Code(25);
    }
    if (m_selected == AUTHORITY_ITEM) {
        if (value != MA_ACCESS_CODE) {
            return Code(17);
        }
        m_authority = true;
        return Code(0);
    }
    if (m_selected == MAKER_ITEM) {
        if (value == MA_ACCESS_CODE) {
            // The code is accepted with "[0]" even when the profile keeps the word hidden; the
            // host learns which from its next query of item 35.
            m_unlocked = m_profile.unlockWithCode;
            return Code(0);
        }
        return value == "0" ? Code(0) : Code(17);
    }
    // m_selected starts at 0, so a value sent before any query answers "[10]" unless the profile
    // has an item 0.
    MaItem* const item = Find(m_selected);
    if (item == nullptr) {
        return Code(10);
    }
    if (item->needsAuthority && !m_authority) {
        return Code(16);
    }
    if (item->writeCode > 9) {
        return Code(item->writeCode);
    }
    if (item->flagWord) {
        // Equal lengths keep the indexing below in range. Writing "0XXXXXXX" over "1X11XXXX" then
        // gives "0X11XXXX".
        if (value.size() != item->value.size()) {
            return Code(12);
        }
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (value[i] != 'X') {
                item->value[i] = value[i];
            }
        }
    } else {
        item->value = value;
    }
    return Code(item->writeCode);
}

std::string MaSim::Batch()
{
    std::string batch;
    for (const unsigned int number : m_profile.pushItems) {
        const MaItem* const item = Find(number);
        if (item == nullptr) {
            continue;
        }
        std::string value = item->value;
        // Works on a copy, so the item keeps its digits while "30" goes out as "da". Garbled
        // values are left out of m_pushedValues.
        if (m_profile.faults.garbleRecords) {
            for (char& c : value) {
                if (c >= '0' && c <= '9') {
                    c = static_cast<char>('a' + (c - '0'));
                }
            }
        } else {
            m_pushedValues[number].push_back(value);
        }
        batch += PushRecord(number, value);
    }
    return batch;
}

std::string MaSim::Unsolicited()
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_closed || !m_pushOn || m_profile.faults.silent) {
        return std::string();
    }
    const Clock::time_point now = Clock::now();
    if (!m_profile.faults.flood && now < m_nextPush) {
        return std::string();
    }
    // Counted from now and not from the missed due time, so a late look brings one chunk, not a
    // burst.
    m_nextPush = now + std::chrono::milliseconds(m_profile.pushIntervalMs);
    // Queued chunks go first, even ahead of the second part of a split batch, and are not entered
    // in m_pushedValues.
    if (!m_queued.empty()) {
        const std::string chunk = m_queued.front();
        m_queued.pop_front();
        return chunk;
    }
    if (!m_carry.empty()) {
        std::string rest;
        rest.swap(m_carry);
        return rest;
    }
    const std::string batch = Batch();
    if (m_profile.faults.splitRecords && batch.size() > 4) {
        // The cut falls inside the first record's value.
        const std::size_t cut = batch.find('{') + 2;
        m_carry = batch.substr(cut);
        return batch.substr(0, cut);
    }
    return batch;
}

bool MaSim::Closed() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_closed;
}

void MaSim::Close()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_closed = true;
}

int MaSim::Baudrate() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_profile.baudrate;
}

void MaSim::SetItem(unsigned int number, const std::string& value)
{
    std::lock_guard<std::mutex> hold(m_lock);
    MaItem* const item = Find(number);
    if (item != nullptr) {
        // Just the value changes; refusal, authority and write code stay. The other overload
        // replaces the whole item.
        item->value = value;
        return;
    }
    MaItem added;
    added.number = number;
    added.value = value;
    m_profile.items.push_back(added);
}

void MaSim::SetItem(const MaItem& item)
{
    std::lock_guard<std::mutex> hold(m_lock);
    MaItem* const found = Find(item.number);
    if (found != nullptr) {
        *found = item;
    } else {
        m_profile.items.push_back(item);
    }
}

void MaSim::SetFaults(const MaFaults& faults)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // m_served and m_tries are not reset, so a new closeAfter also counts the commands served
    // before this call.
    m_profile.faults = faults;
}

void MaSim::LeavePushMode()
{
    std::lock_guard<std::mutex> hold(m_lock);
    // The selection stays at 104, so "<1>" can restart the stream without another "(104)".
    m_pushOn = false;
}

void MaSim::QueuePushed(const std::vector<std::string>& chunks)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_queued.insert(m_queued.end(), chunks.begin(), chunks.end());
}

std::string MaSim::Item(unsigned int number) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (const MaItem& item : m_profile.items) {
        if (item.number == number) {
            return item.value;
        }
    }
    return std::string();
}

bool MaSim::PushMode() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_pushOn;
}

bool MaSim::Authority() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_authority;
}

unsigned int MaSim::Selected() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_selected;
}

std::map<unsigned int, std::vector<std::string>> MaSim::PushedValues() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_pushedValues;
}

// The pointer leads into the items vector, and adding an item may move them, so it must not be
// kept beyond the lock. With duplicate numbers the first one is found.
MaItem* MaSim::Find(unsigned int number)
{
    for (MaItem& item : m_profile.items) {
        if (item.number == number) {
            return &item;
        }
    }
    return nullptr;
}

}  // namespace test
}  // namespace veltranova
