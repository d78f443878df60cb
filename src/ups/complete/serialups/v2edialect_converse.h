#pragma once
// The statement patterns both v2e dialects (v2e and v2eODM) share, as
// templates over the proxy class: the exchange of a command or setup and
// the conversion of its code, the set pattern with its gate and unchanged
// test as parameters, the range check of the settings that pick from a
// list, and the walk of the per-outlet settings. The proxy needs
// InvokeDeviceRequest(requester, reply), ConvertToDriverErrCode(code) and
// m_outletSwitchable. Everything here runs on the proxy thread.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "kelo/driver/statement.h"
#include "kelo/driver/statementcatalogue.h"
#include "ups/complete/valueproperty.h"
#include "ups/protocol/v2e.h"
#include "ups/protocol/v2e_config.h"
#include "ups/protocol/v2e_errorcode.h"
#include "ups/protocol/v2e_range.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

// Parameters come as unsigned words; the UPS writes its numbers as signed
// decimals and the builders take int: the same bit pattern (a word of 2^31
// or more reads as negative, which the builders of delays refuse).
inline int AsInt(std::uint32_t parameter)
{
    return static_cast<int>(parameter);
}

// One exchange read by the given decoder; the status is the converted
// result. Returns the dialect's code (0 on success).
template <typename Proxy>
unsigned int RunExchange(Proxy& ups, const protocol::v2e::Requester& requester, protocol::v2e::Responser& reply,
                         kelo::driver::Statement& statement)
{
    const unsigned int code = ups.InvokeDeviceRequest(requester, reply);
    statement.status = ups.ConvertToDriverErrCode(code);
    return code;
}

// A command or setup whose reply is 0 or -n (the UPS's code n).
template <typename Proxy>
unsigned int RunCommand(Proxy& ups, const protocol::v2e::Requester& requester, kelo::driver::Statement& statement)
{
    protocol::v2e::NegativeErrorCodeResponser reply;
    return RunExchange(ups, requester, reply, statement);
}

// A request that cannot be formed is answered like a requester's refusal
// (DRV_ERR_BAD_PARAMETER), and nothing is sent.
template <typename Proxy>
void RefuseParameter(Proxy& ups, kelo::driver::Statement& statement)
{
    statement.status = ups.ConvertToDriverErrCode(protocol::v2e::REQ_ERR_PARAM_OUT_OF_RANGE);
}

// The longest timed battery test in whole minutes; the test command's
// builder would shorten a longer one, so it is refused instead.
constexpr unsigned int MAX_TEST_MINUTES = 99;

inline bool TestLengthFits(std::uint32_t seconds)
{
    return seconds / 60 <= MAX_TEST_MINUTES;
}

// ---- the control cases (Proxy is taken from the row the case goes in) ----

template <typename Command, typename Proxy>
void PlainCommand(Proxy& ups, kelo::driver::Statement& statement)
{
    RunCommand(ups, Command(), statement);
}

// A command with one delay in seconds (p0).
template <typename Command, typename Proxy>
void DelayCommand(Proxy& ups, kelo::driver::Statement& statement)
{
    RunCommand(ups, Command(AsInt(statement.params[0])), statement);
}

// A command with two delays in seconds (p0, p1).
template <typename Command, typename Proxy>
void TwoDelayCommand(Proxy& ups, kelo::driver::Statement& statement)
{
    RunCommand(ups, Command(AsInt(statement.params[0]), AsInt(statement.params[1])), statement);
}

// A UPS that turns the output off but cannot sleep refuses the sleep
// command; the turn-off with the same delay follows, and its result is the
// answer (the sleep's code is not reported).
template <typename SleepCommand, typename TurnOffCommand, typename Proxy>
void SleepOrTurnOff(Proxy& ups, kelo::driver::Statement& statement)
{
    if (RunCommand(ups, SleepCommand(AsInt(statement.params[0])), statement) == 0) {
        return;
    }
    RunCommand(ups, TurnOffCommand(AsInt(statement.params[0])), statement);
}

// p0 is the 0-based outlet index, the command carries the outlet number;
// p1 the delay.
template <typename Command, typename Proxy>
void OutletIndexCommand(Proxy& ups, kelo::driver::Statement& statement)
{
    RunCommand(ups, Command(AsInt(statement.params[0] + 1), AsInt(statement.params[1])), statement);
}

// An outlet turn-on delay from 1 to 59 s is raised to this on the models
// with one of the outlet delay quirks (RaiseBits of the quirk word).
constexpr std::uint32_t MIN_OUTLET_ON_DELAY = 60;

template <typename Command, std::uint32_t RaiseBits, typename Proxy>
void OutletTurnOnCommand(Proxy& ups, kelo::driver::Statement& statement)
{
    std::uint32_t delay = statement.params[1];
    if ((ups.m_quirks & RaiseBits) != 0 && delay - 1 < MIN_OUTLET_ON_DELAY - 1) {
        delay = MIN_OUTLET_ON_DELAY;
    }
    RunCommand(ups, Command(AsInt(statement.params[0] + 1), AsInt(delay)), statement);
}

// p0 is the outlet number itself, sent unchanged.
template <typename Command, typename Proxy>
void OutletNumberCommand(Proxy& ups, kelo::driver::Statement& statement)
{
    RunCommand(ups, Command(AsInt(statement.params[0])), statement);
}

// How a setting decides that nothing needs sending.
struct SetRule {
    // A record that must be available for the setting to be sent at all
    // (null: none); unavailable, the setting answers DRV_ERR_NOT_SUPPORTED
    // with nothing sent.
    const VALUE_PROPERTY* gate = nullptr;
    // True: a value equal to the cached one counts as unchanged only while
    // the entry is available (an unavailable entry holds no value the UPS
    // reported, so the request is sent). False: whatever the flag.
    bool unchangedNeedsAvailable = true;
};

// True when the cached value already is the requested one by rule.
template <typename T>
bool Unchanged(const SetRule& rule, const UPS_VALUE<T>& entry, const T& value)
{
    return (entry.property.available || !rule.unchangedNeedsAvailable) && entry.value == value;
}

// The set pattern: the gate, the unchanged test (status 0, nothing sent),
// then send(), which exchanges the setup, sets the status and returns the
// dialect's code; on 0 the value is stored (the available flag stays as it
// is).
template <typename T, typename Send>
void ApplySetting(const SetRule& rule, UPS_VALUE<T>& entry, const T& value, Send send,
                  kelo::driver::Statement& statement)
{
    if (rule.gate != nullptr && !rule.gate->available) {
        statement.status = kelo::driver::DRV_ERR_NOT_SUPPORTED;
        return;
    }
    if (Unchanged(rule, entry, value)) {
        return;
    }
    if (send() == 0) {
        entry.value = value;
    }
}

// The auto-restart setting (p0 on or off): the set pattern with the
// setting's own result decoder (negative codes), so that a refusal reaches
// the status as with every other setup.
template <typename Setup, typename Proxy>
void RunAutoRestart(Proxy& ups, const SetRule& rule, UPS_VALUE<bool>& entry, kelo::driver::Statement& statement)
{
    const bool on = statement.params[0] != 0;
    ApplySetting(
        rule, entry, on,
        [&] {
            protocol::v2e::SetupAutoRestartResponser reply(false);
            return RunExchange(ups, Setup(on ? 1 : 0), reply, statement);
        },
        statement);
}

// The field of the low-battery threshold in the source settings reply.
constexpr std::size_t SOURCE_BATTERY_THRESHOLD = 3;

// Some UPSes refuse a low-battery threshold and take it all the same: the
// source settings are read back, and when their threshold field was sent
// and holds value, the setting succeeded (status 0, value cached). The
// read-back's own failure is not reported.
template <typename SourceQuery, typename SourceReply, typename Proxy>
void VerifyBatteryThreshold(Proxy& ups, UPS_VALUE<unsigned int>& entry, unsigned int value,
                            kelo::driver::Statement& statement)
{
    SourceReply source;
    if (ups.InvokeDeviceRequest(SourceQuery(), source) != 0) {
        return;
    }
    const bool present = (source.present & (1u << SOURCE_BATTERY_THRESHOLD)) != 0;
    if (present && source.numbers[SOURCE_BATTERY_THRESHOLD] == AsInt(value)) {
        statement.status = kelo::driver::DRV_ERR_SUCCESS;
        entry.value = value;
    }
}

// True when the range reply kept from the start-up reading lists value.
inline bool RangeLists(const protocol::v2e::RangeResponser& range, int value)
{
    return std::find(range.values.begin(), range.values.end(), value) != range.values.end();
}

// A per-outlet setting: parameter k for outlet k + 1, walked side by side
// with the outlet list up to the shorter of the two; an outlet that cannot
// be switched is skipped with its parameter. make(outlet, value) builds the
// setup of one outlet. The answer is the first failure of the walk (0 when
// every setup sent succeeded or none was sent); the walk goes on after a
// failure. Nothing is cached: the UPS announces the change and the re-read
// brings the values as the UPS keeps them.
template <typename Proxy, typename Make>
void RunOutletWalk(Proxy& ups, Make make, kelo::driver::Statement& statement)
{
    const auto& outlets = ups.m_outletSwitchable.value;
    const std::size_t count = std::min(outlets.size(), statement.params.size());
    std::uint32_t first = kelo::driver::DRV_ERR_SUCCESS;
    for (std::size_t k = 0; k < count; ++k) {
        if (!outlets[k].value) {
            continue;
        }
        RunCommand(ups, make(static_cast<int>(k + 1), AsInt(statement.params[k])), statement);
        if (first == kelo::driver::DRV_ERR_SUCCESS) {
            first = statement.status;
        }
    }
    statement.status = first;
}

// The same walk for a setup built from (outlet, value).
template <typename Setup, typename Proxy>
void RunOutletWalk(Proxy& ups, kelo::driver::Statement& statement)
{
    RunOutletWalk(ups, [](int outlet, int value) { return Setup(outlet, value); }, statement);
}

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
