#include "ups/protocol/v2e_commands.h"

#include <iomanip>
#include <sstream>

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2e {
namespace {

const char CR = '\r';

// The most minutes the capped form carries.
const long long MAX_SHORT_MINUTES = 10;
// The most minutes the turn-on half of the off-and-on form carries (16 bits).
const long long MAX_RESTORE_MINUTES = 0xFFFF;
// The longest battery test in minutes.
const long long MAX_TEST_MINUTES = 99;

// A delay as a command writes it; ok is false when the command cannot carry
// it. The text is built for a refused delay as well (a negative one as 0, a
// long one without its cap) but is never sent.
struct Field {
    std::string text;
    bool ok;
};

// The quotient rounded up, for x of 0 or more; no intermediate overflows.
long long CeilDiv(long long x, long long y) { return x / y + (x % y != 0 ? 1 : 0); }

std::string Padded(long long number, int width)
{
    std::ostringstream out;
    out << std::setw(width) << std::setfill('0') << number;
    return out.str();
}

std::string Tenths(long long tenths) { return "." + std::to_string(tenths); }

// Delays from 1 to 59 s as started tenths of a minute; the tenth tenth is
// one whole minute, written as wholeMinute.
std::string ShortDelay(long long delay, const char* wholeMinute)
{
    const long long tenths = CeilDiv(delay, 6);
    return tenths == 10 ? std::string(wholeMinute) : Tenths(tenths);
}

Field PlainForm(int delay)
{
    if (delay <= 0) return {"0", delay == 0};
    if (delay >= 60) return {std::to_string(CeilDiv(delay, 60)), true};
    return {ShortDelay(delay, "1"), true};
}

Field CappedForm(int delay)
{
    if (delay <= 0) return {"0", delay == 0};
    if (delay >= 60) {
        const long long minutes = CeilDiv(delay, 60);
        return {Padded(minutes, 2), minutes <= MAX_SHORT_MINUTES};
    }
    return {ShortDelay(delay, "01"), true};
}

Field OffForm(int delay)
{
    if (delay >= 1 && delay <= 59) return {ShortDelay(delay, "01"), true};
    if (delay <= 0) return {"00", delay == 0};
    return {Padded(CeilDiv(delay, 60), 2), true};
}

Field RestoreForm(long long restore)
{
    if (restore <= 0) return {"0000", restore == 0};
    if (restore <= 60) return {Tenths(CeilDiv(restore, 6)), true};
    const long long minutes = CeilDiv(restore, 60);
    return {Padded(minutes, 4), minutes <= MAX_RESTORE_MINUTES};
}

Field TestForm(int length)
{
    if (length < 0) return {".1", false};
    if (length >= 60) {
        long long minutes = length / 60;
        if (minutes > MAX_TEST_MINUTES) minutes = MAX_TEST_MINUTES;
        return {Padded(minutes, 2), true};
    }
    const long long tenths = length / 6;
    return {Tenths(tenths < 1 ? 1 : tenths), true};
}

std::string Head(char letter, int item) { return letter + std::to_string(item) + ":"; }

// The text, refused with code unless ok.
Command Checked(std::string text, bool ok, int code) { return {std::move(text), ok ? 0 : code}; }

}  // namespace

// Other values than 0 to 59 only reach it in commands that are never sent.
std::string StartedTenths(int seconds) { return "." + std::to_string(seconds / 6 + (seconds % 6 > 0 ? 1 : 0)); }

Command QueryCommand(char letter, int item, int subItem)
{
    std::string text = letter + std::to_string(item);
    if (subItem != -1) text += ":" + std::to_string(subItem);
    return {text + CR, 0};
}

Command SetupCommand(char letter, int item, int value)
{
    return Checked(Head(letter, item) + std::to_string(value) + CR, item >= 0, REQ_ERR_INDEX_OUT_OF_RANGE);
}

Command SetupCommand(char letter, int item, int first, int second)
{
    return Checked(Head(letter, item) + std::to_string(first) + "," + std::to_string(second) + CR,
                   item >= 0 && first >= 1 && second >= 0, REQ_ERR_INDEX_OUT_OF_RANGE);
}

Command SetupCommand(char letter, int item, int value, const RangeResponser& range)
{
    if (item < 0) return {Head(letter, item) + range.ToRaw(value) + CR, REQ_ERR_INDEX_OUT_OF_RANGE};
    const std::string raw = range.ToRaw(value);
    // The UPS does not list the value: refuse it here rather than send
    // nothing and wait for a reply that never comes.
    if (raw.empty()) return {std::string(), REQ_ERR_PARAM_OUT_OF_RANGE};
    return {Head(letter, item) + raw + CR, 0};
}

Command SetupCommand(char letter, int item, const std::string& value)
{
    return Checked(Head(letter, item) + value + CR, item >= 0, REQ_ERR_INDEX_OUT_OF_RANGE);
}

Command OutletSetupCommand(char letter, int item, int outlet, int delay)
{
    const std::string field = delay > 59 ? std::to_string(delay / 60) : StartedTenths(delay);
    return Checked(Head(letter, item) + std::to_string(outlet) + "," + field + CR,
                   item >= 0 && outlet >= 1 && delay >= 0, REQ_ERR_INDEX_OUT_OF_RANGE);
}

Command CappedDelayCommand(const std::string& prefix, int delay)
{
    const Field field = CappedForm(delay);
    return Checked(prefix + field.text + CR, field.ok, REQ_ERR_PARAM_OUT_OF_RANGE);
}

Command PlainDelayCommand(const std::string& prefix, int delay)
{
    const Field field = PlainForm(delay);
    return Checked(prefix + field.text + CR, field.ok, REQ_ERR_PARAM_OUT_OF_RANGE);
}

Command OutletDelayCommand(const std::string& prefix, int outlet, int delay)
{
    const Field field = PlainForm(delay);
    const std::string text = prefix + field.text + ":" + std::to_string(outlet) + CR;
    if (outlet < 1) return {text, REQ_ERR_INDEX_OUT_OF_RANGE};
    return Checked(text, field.ok, REQ_ERR_PARAM_OUT_OF_RANGE);
}

Command OffOnDelayCommand(char off, char on, int offDelay, int onDelay)
{
    const Field offField = OffForm(offDelay);
    // Summed in 64 bits: two ints never overflow it.
    const Field restore = RestoreForm(static_cast<long long>(offDelay) + onDelay);
    return Checked(off + offField.text + on + restore.text + CR, offField.ok && restore.ok && onDelay >= 0,
                   REQ_ERR_PARAM_OUT_OF_RANGE);
}

Command TestDurationCommand(const std::string& prefix, int length)
{
    const Field field = TestForm(length);
    return Checked(prefix + field.text + CR, field.ok, REQ_ERR_PARAM_OUT_OF_RANGE);
}

Command CancelCommand(char cancel) { return {std::string(1, cancel) + CR, 0}; }

Command CancelCommand(char cancel, char outletLetter, int outlet)
{
    return Checked(std::string{cancel, outletLetter, ':'} + std::to_string(outlet) + CR, outlet >= 1,
                   REQ_ERR_INDEX_OUT_OF_RANGE);
}

}  // namespace v2e
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
