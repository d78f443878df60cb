#pragma once
// v2eODM value replies: on/off settings, the extended status letters, the
// auto-restart result, the raw configuration fields, the configured
// frequencies, the battery replacement date, the choice lists, the bypass
// voltage window, the event codes and the per-phase readings. Each rule
// that v2e shares is the v2e decoder; the event codes keep every piece.
#include "ups/protocol/v2eODM.h"
#include "ups/protocol/v2e_battery.h"
#include "ups/protocol/v2e_config.h"
#include "ups/protocol/v2e_range.h"
#include "ups/protocol/v2e_status.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2eODM {

// 0 (off) or 1 (on); any other reply is refused without a code.
using EnableResponser = v2e::EnableResponser;
// The letters of the extended status commands the UPS answers, one code per
// payload character; Available(code) for a code up to 89.
using SupportExtendedStatusCommandResponser = v2e::SupportExtendedStatusCommandResponser;
// The auto-restart setting's reply in the negative (false) or positive
// (true) error-code form; the UPS's code is passed on, so a refused
// setting is no success.
using SetupAutoRestartResponser = v2e::SetupAutoRestartResponser;
// The payload cut at every "," into fields, empty ones kept; a lone
// negative whole number -v is the UPS's code v.
using QueryConfigResponser = v2e::QueryConfigResponser;
// Up to two whole numbers (numbers[0], numbers[1]) with the mask of the
// fields present.
using ConfiguredFrequencyResponser = v2e::ConfiguredFrequencyResponser;
// "yymmdd" or "999999" when the UPS gives no valid date. Framing is the
// only refusal: a reply "-3" is no date of six characters.
class BatteryReplacedDateResponser : public v2e::BatteryReplacedDateResponser {
public:
    BatteryReplacedDateResponser() : v2e::BatteryReplacedDateResponser(false) {}
};
// Choices with "*" at the current one (current -1 until one is marked),
// through NoErrorStringResponser.
using BypassFrequencyToleranceResponser = v2e::BypassFrequencyToleranceResponser;
// Choices with "*" at the current one (current 0 until one is marked); a
// negative choice -n is the UPS's code n. The list starts empty at each
// decoding.
using ScreenSaverResponser = v2e::ScreenSaverResponser;
// Low choices ";"-separated, ",", high choices; "*" marks the current one
// of each. The lists start empty at each decoding.
using BypassVoltageWindowResponser = v2e::BypassVoltageWindowResponser;
// One value per phase, in thousandths, phase 1 first.
using ThreePhaseResponser = v2e::ThreePhaseResponser;

// The event codes, separated by ";": every piece is a code, empty ones
// between two ";" included; a final ";" adds none. A lone negative number
// -n is the UPS's code n.
class UpsEventCodeResultResponser : public v2e::UpsEventCodeResultResponser {
public:
    UpsEventCodeResultResponser() : v2e::UpsEventCodeResultResponser(true) {}
};

}  // namespace v2eODM
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
