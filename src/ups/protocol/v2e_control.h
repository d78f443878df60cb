#pragma once
// v2e commands that make the UPS act: turning the output off, on or to
// sleep after a delay, off and on again, switching single outlets,
// cancelling scheduled actions, the battery tests and the indicator and
// buzzer tests. Every reply is decoded by NegativeErrorCodeResponser.
//
// Delays and test lengths are given in seconds (0 or more); the UPS takes
// them as tenths of a minute or whole minutes, each command by its own
// rule. A delay that the command cannot carry (negative, or longer than its
// field allows) is refused with REQ_ERR_PARAM_OUT_OF_RANGE rather than
// shortened; an outlet number below 1 is refused with
// REQ_ERR_INDEX_OUT_OF_RANGE. A refused builder is never sent.
#include "ups/protocol/v2e.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2e {

// "S" + delay (at most 10 minutes) + CR.
class TurnOffRequester : public SimpleRequester {
public:
    explicit TurnOffRequester(int delay);
    ~TurnOffRequester() override = default;
};

// "Z" + delay (at most 10 minutes) + CR.
class SleepRequester : public SimpleRequester {
public:
    explicit SleepRequester(int delay);
    ~SleepRequester() override = default;
};

// "W" + delay + CR.
class TurnOnRequester : public SimpleRequester {
public:
    explicit TurnOnRequester(int delay);
    ~TurnOnRequester() override = default;
};

// "WI" + value, written as a turn-on delay, + CR.
class TurnOnImmediatlyRequester : public SimpleRequester {
public:
    explicit TurnOnImmediatlyRequester(int value);
    ~TurnOnImmediatlyRequester() override = default;
};

// "S" + delay + ":" + outlet + CR; outlets count from 1.
class OutletTurnOffRequester : public SimpleRequester {
public:
    OutletTurnOffRequester(int outlet, int delay);
    ~OutletTurnOffRequester() override = default;
};

// "W" + delay + ":" + outlet + CR; outlets count from 1.
class OutletTurnOnRequester : public SimpleRequester {
public:
    OutletTurnOnRequester(int outlet, int delay);
    ~OutletTurnOnRequester() override = default;
};

// "S" + turn-off delay + "R" + restore delay + CR. The restore delay counts
// from the command, so it is the sum of both delays (at most 0xFFFF
// minutes).
class TurnOffOnRequester : public SimpleRequester {
public:
    TurnOffOnRequester(int offDelay, int onDelay);
    ~TurnOffOnRequester() override = default;
};

// "C" + CR for every scheduled action, "CS:" + outlet + CR for one outlet.
class CancelScheduleRequester : public SimpleRequester {
public:
    CancelScheduleRequester();
    explicit CancelScheduleRequester(int outlet);
    ~CancelScheduleRequester() override = default;
};

// "T" + test length (rounded down, at most 99 minutes) + CR.
class BatteryTestRequester : public SimpleRequester {
public:
    explicit BatteryTestRequester(int length);
    ~BatteryTestRequester() override = default;
};

// "T" + CR.
class BatteryTestQuickRequester : public SimpleRequester {
public:
    BatteryTestQuickRequester();
    ~BatteryTestQuickRequester() override = default;
};

// "TL" + CR.
class BatteryCalibrateRequester : public SimpleRequester {
public:
    BatteryCalibrateRequester();
    ~BatteryCalibrateRequester() override = default;
};

// "TB" + CR.
class BuzzerTestRequester : public SimpleRequester {
public:
    BuzzerTestRequester();
    ~BuzzerTestRequester() override = default;
};

// "TI" + CR.
class IndicatorTestRequester : public SimpleRequester {
public:
    IndicatorTestRequester();
    ~IndicatorTestRequester() override = default;
};

// "CT" + CR.
class CancelBatteryTestRequester : public SimpleRequester {
public:
    CancelBatteryTestRequester();
    ~CancelBatteryTestRequester() override = default;
};

}  // namespace v2e
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
