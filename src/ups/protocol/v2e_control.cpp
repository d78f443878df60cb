#include "ups/protocol/v2e_control.h"

#include <iomanip>
#include <sstream>
#include <string>

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2e {
namespace {

const char CR = '\r';

// The most minutes the S and Z commands carry.
const long long MAX_SHORT_MINUTES = 10;
// The most minutes the restore field of "S…R" carries (16 bits).
const long long MAX_RESTORE_MINUTES = 0xFFFF;
// The longest battery test in minutes.
const long long MAX_TEST_MINUTES = 99;

// A delay as the command writes it; ok is false when the command cannot
// carry it. The text is built for a refused delay as well (a negative one
// as 0, a long one without its cap) but is never sent.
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

// Turn-on delays: started minutes, not padded, without upper limit.
Field WForm(int delay)
{
    if (delay <= 0) return {"0", delay == 0};
    if (delay >= 60) return {std::to_string(CeilDiv(delay, 60)), true};
    return {ShortDelay(delay, "1"), true};
}

// Turn-off and sleep delays: started minutes padded to 2 digits, at most 10.
Field SForm(int delay)
{
    if (delay <= 0) return {"0", delay == 0};
    if (delay >= 60) {
        const long long minutes = CeilDiv(delay, 60);
        return {Padded(minutes, 2), minutes <= MAX_SHORT_MINUTES};
    }
    return {ShortDelay(delay, "01"), true};
}

// The turn-off half of "S…R": as the S form, but 0 is "00" and the minutes
// have no upper limit.
Field OffForm(int delay)
{
    if (delay >= 1 && delay <= 59) return {ShortDelay(delay, "01"), true};
    if (delay <= 0) return {"00", delay == 0};
    return {Padded(CeilDiv(delay, 60), 2), true};
}

// The restore half of "S…R", from the moment of the command: up to 60 s in
// started tenths (".10" included), above that started minutes padded to 4
// digits, at most 0xFFFF.
Field RestoreForm(long long restore)
{
    if (restore <= 0) return {"0000", restore == 0};
    if (restore <= 60) return {Tenths(CeilDiv(restore, 6)), true};
    const long long minutes = CeilDiv(restore, 60);
    return {Padded(minutes, 4), minutes <= MAX_RESTORE_MINUTES};
}

// Battery test lengths, rounded down: whole minutes padded to 2 digits and
// capped at 99, below a minute at least one tenth.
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

// Records the first reason a builder cannot be sent.
void Refuse(bool& valid, int& errorCode, int code)
{
    if (!valid) return;
    valid = false;
    errorCode = code;
}

}  // namespace

TurnOffRequester::TurnOffRequester(int delay)
{
    const Field field = SForm(delay);
    text = "S" + field.text + CR;
    if (!field.ok) Refuse(valid, errorCode, REQ_ERR_PARAM_OUT_OF_RANGE);
}

SleepRequester::SleepRequester(int delay)
{
    const Field field = SForm(delay);
    text = "Z" + field.text + CR;
    if (!field.ok) Refuse(valid, errorCode, REQ_ERR_PARAM_OUT_OF_RANGE);
}

TurnOnRequester::TurnOnRequester(int delay)
{
    const Field field = WForm(delay);
    text = "W" + field.text + CR;
    if (!field.ok) Refuse(valid, errorCode, REQ_ERR_PARAM_OUT_OF_RANGE);
}

TurnOnImmediatlyRequester::TurnOnImmediatlyRequester(int value)
{
    const Field field = WForm(value);
    text = "WI" + field.text + CR;
    if (!field.ok) Refuse(valid, errorCode, REQ_ERR_PARAM_OUT_OF_RANGE);
}

OutletTurnOffRequester::OutletTurnOffRequester(int outlet, int delay)
{
    const Field field = WForm(delay);
    text = "S" + field.text + ":" + std::to_string(outlet) + CR;
    if (outlet < 1) Refuse(valid, errorCode, REQ_ERR_INDEX_OUT_OF_RANGE);
    if (!field.ok) Refuse(valid, errorCode, REQ_ERR_PARAM_OUT_OF_RANGE);
}

OutletTurnOnRequester::OutletTurnOnRequester(int outlet, int delay)
{
    const Field field = WForm(delay);
    text = "W" + field.text + ":" + std::to_string(outlet) + CR;
    if (outlet < 1) Refuse(valid, errorCode, REQ_ERR_INDEX_OUT_OF_RANGE);
    if (!field.ok) Refuse(valid, errorCode, REQ_ERR_PARAM_OUT_OF_RANGE);
}

TurnOffOnRequester::TurnOffOnRequester(int offDelay, int onDelay)
{
    const Field off = OffForm(offDelay);
    // Summed in 64 bits: two ints never overflow it.
    const Field restore = RestoreForm(static_cast<long long>(offDelay) + onDelay);
    text = "S" + off.text + "R" + restore.text + CR;
    if (!off.ok || !restore.ok || onDelay < 0)
        Refuse(valid, errorCode, REQ_ERR_PARAM_OUT_OF_RANGE);
}

CancelScheduleRequester::CancelScheduleRequester() : SimpleRequester(std::string("C") + CR) {}

CancelScheduleRequester::CancelScheduleRequester(int outlet)
    : SimpleRequester("CS:" + std::to_string(outlet) + CR)
{
    if (outlet < 1) Refuse(valid, errorCode, REQ_ERR_INDEX_OUT_OF_RANGE);
}

BatteryTestRequester::BatteryTestRequester(int length)
{
    const Field field = TestForm(length);
    text = "T" + field.text + CR;
    if (!field.ok) Refuse(valid, errorCode, REQ_ERR_PARAM_OUT_OF_RANGE);
}

BatteryTestQuickRequester::BatteryTestQuickRequester() : SimpleRequester(std::string("T") + CR) {}

BatteryCalibrateRequester::BatteryCalibrateRequester() : SimpleRequester(std::string("TL") + CR) {}

BuzzerTestRequester::BuzzerTestRequester() : SimpleRequester(std::string("TB") + CR) {}

IndicatorTestRequester::IndicatorTestRequester() : SimpleRequester(std::string("TI") + CR) {}

CancelBatteryTestRequester::CancelBatteryTestRequester() : SimpleRequester(std::string("CT") + CR) {}

}  // namespace v2e
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
