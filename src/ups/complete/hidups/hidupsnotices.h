#pragma once
// The input notices with which the HID UPS follows its settings: a change
// watch per watched setting, the restore-threshold flag of statement 25 and
// the audible alarm after a mute.
// The operator keeps its own copy of each notice and calls it on its polling
// or interrupt-input thread, and also when a value proxy of the usage mapping
// is written on the proxy thread; every field a call changes is atomic.
#include <atomic>
#include <cstdint>

#include "hid/inputnotice.h"

namespace veltranova {
namespace hid {
class HidOperator;
class UsageValue;
}  // namespace hid
namespace ups {
namespace complete {
namespace hidups {

// Raises the change flag of one watched property id each time the value
// differs from the last one seen. The flag is only ever set here; the proxy
// thread clears it when it takes the change over.
class ConfigChangedInputNotice : public hid::InputNotice {
public:
    // The flag lives in the proxy's change map, which outlives the operator
    // that holds this notice; last is the value read at registration.
    ConfigChangedInputNotice(std::atomic<bool>* flag, std::uint32_t last);
    ConfigChangedInputNotice(const ConfigChangedInputNotice& other);
    ConfigChangedInputNotice& operator=(const ConfigChangedInputNotice&) = delete;

    void operator()(hid::UsageValue& value) override;

    bool Changed() const { return m_changed.load(); }
    std::uint32_t Last() const { return m_last.load(); }

private:
    std::atomic<bool>* m_flag;
    std::atomic<bool> m_changed{false};  // the last comparison found a difference
    std::atomic<std::uint32_t> m_last;
};

// Keeps the restore-threshold flag current: on line power it is raised while
// the restart capacity setting is below the remaining capacity, on battery it
// is clear. A read that fails leaves the flag as it was.
class RestoreThresholdPendingNotice : public hid::InputNotice {
public:
    RestoreThresholdPendingNotice(std::atomic<bool>* flag, hid::UsageValue* acPresent,
                                  hid::UsageValue* remainingCapacity);

    // value: the restart capacity value.
    void operator()(hid::UsageValue& value) override;

private:
    std::atomic<bool>* m_flag;
    hid::UsageValue* m_acPresent;
    hid::UsageValue* m_remainingCapacity;
};

// The operator holds one notice per value; the restart capacity value needs
// both its change watch and the restore-threshold notice, so this runs the
// one and then the other.
class RestartCapacityNotice : public hid::InputNotice {
public:
    RestartCapacityNotice(const ConfigChangedInputNotice& watch, const RestoreThresholdPendingNotice& restore);

    void operator()(hid::UsageValue& value) override;

private:
    ConfigChangedInputNotice m_watch;
    RestoreThresholdPendingNotice m_restore;
};

// The alarm control value reads 3 while the UPS keeps its alarm muted.
constexpr int ALARM_CONTROL_MUTED = 3;

// Follows the audible alarm after a mute. While the alarm control value
// reads muted nothing happens; the first reading of any other state takes
// the value off the operator's polled values and removes this notice from
// the operator, which deletes it once the call has returned. A failing read
// leaves everything as it is, the notice included.
class AlarmInputNotice : public hid::InputNotice {
public:
    // The operator holds this notice and outlives it.
    explicit AlarmInputNotice(hid::HidOperator* op) : m_operator(op) {}

    // value: the alarm control value.
    void operator()(hid::UsageValue& value) override;

private:
    hid::HidOperator* m_operator;
};

}  // namespace hidups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
