#pragma once
// v2e commands that make the UPS act: turning the output off, on or to
// sleep after a delay, off and on again, switching single outlets,
// cancelling scheduled actions, the battery tests and the indicator and
// buzzer tests. Every reply is decoded by NegativeErrorCodeResponser. The
// delay forms and their refusals are the shared ones of v2e_commands.h.
#include "ups/protocol/v2e_commands.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2e {

// "S" + delay (at most 10 minutes) + CR.
using TurnOffRequester = CappedDelayRequester<'S'>;
// "Z" + delay (at most 10 minutes) + CR.
using SleepRequester = CappedDelayRequester<'Z'>;
// "W" + delay + CR.
using TurnOnRequester = PlainDelayRequester<'W'>;
// "WI" + value, written as a turn-on delay, + CR.
using TurnOnImmediatlyRequester = PlainDelayRequester<'W', 'I'>;
// (outlet, delay): "S" + delay + ":" + outlet + CR; outlets count from 1.
using OutletTurnOffRequester = OutletDelayRequester<'S'>;
// (outlet, delay): "W" + delay + ":" + outlet + CR.
using OutletTurnOnRequester = OutletDelayRequester<'W'>;
// "S" + turn-off delay + "R" + restore delay + CR.
using TurnOffOnRequester = OffOnDelayRequester<'S', 'R'>;
// "C" + CR for every scheduled action, "CS:" + outlet + CR for one outlet.
using CancelScheduleRequester = CancelScheduleCommand<'C', 'S'>;
// "T" + test length (rounded down, at most 99 minutes) + CR.
using BatteryTestRequester = TestDurationRequester<'T'>;
using BatteryTestQuickRequester = FixedRequester<'T'>;
using BatteryCalibrateRequester = FixedRequester<'T', 'L'>;
using BuzzerTestRequester = FixedRequester<'T', 'B'>;
using IndicatorTestRequester = FixedRequester<'T', 'I'>;
using CancelBatteryTestRequester = FixedRequester<'C', 'T'>;

}  // namespace v2e
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
