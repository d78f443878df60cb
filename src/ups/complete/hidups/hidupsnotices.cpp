#include "ups/complete/hidups/hidupsnotices.h"

#include "hid/hidoperator.h"
#include "hid/usagevalue.h"
#include "ups/complete/hidups/hidups.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace hidups {

ConfigChangedInputNotice::ConfigChangedInputNotice(std::atomic<bool>* flag, std::uint32_t last)
    : m_flag(flag), m_last(last)
{
}

ConfigChangedInputNotice::ConfigChangedInputNotice(const ConfigChangedInputNotice& other)
    : hid::InputNotice(), m_flag(other.m_flag), m_changed(other.m_changed.load()), m_last(other.m_last.load())
{
}

void ConfigChangedInputNotice::operator()(hid::UsageValue& value)
{
    std::uint32_t now = 0;
    try {
        now = static_cast<unsigned int>(value);
    } catch (...) {
        // The operator has failed (it throws an int); nothing may leave its
        // thread, and the proxy learns of the failure on its own.
        return;
    }
    const bool changed = now != m_last.load();
    m_changed.store(changed);
    if (changed) {
        m_last.store(now);
        m_flag->store(true);
    }
}

RestoreThresholdPendingNotice::RestoreThresholdPendingNotice(std::atomic<bool>* flag, hid::UsageValue* acPresent,
                                                             hid::UsageValue* remainingCapacity)
    : m_flag(flag), m_acPresent(acPresent), m_remainingCapacity(remainingCapacity)
{
}

void RestoreThresholdPendingNotice::operator()(hid::UsageValue& value)
{
    bool pending = false;
    try {
        if (static_cast<bool>(*m_acPresent)) {
            pending = static_cast<unsigned int>(value) < static_cast<unsigned int>(*m_remainingCapacity);
        }
    } catch (...) {
        return;
    }
    m_flag->store(pending);
}

RestartCapacityNotice::RestartCapacityNotice(const ConfigChangedInputNotice& watch,
                                             const RestoreThresholdPendingNotice& restore)
    : m_watch(watch), m_restore(restore)
{
}

void RestartCapacityNotice::operator()(hid::UsageValue& value)
{
    m_watch(value);
    m_restore(value);
}

void AlarmInputNotice::operator()(hid::UsageValue& value)
{
    int state = 0;
    try {
        state = static_cast<int>(value);
    } catch (...) {
        return;  // the operator has failed; stay registered
    }
    if (state == ALARM_CONTROL_MUTED) {
        return;
    }
    // The unregistration deletes this notice once the call returns; nothing
    // of it is used after the next line but the copied pointer.
    hid::HidOperator* const op = m_operator;
    op->UnregisterPolled(&value);
    op->UnregisterNotice(&value);
}

// ---- change tracking of the proxy ----

void HidUps::FetchConfigChangeID()
{
    // A flag raised while this runs is either stamped here or left set for
    // the next call: each flag is taken with one exchange.
    bool stepped = false;
    for (auto& entry : m_configChanged) {
        if (!entry.second.load()) {
            continue;
        }
        if (!stepped) {
            ++m_configChangeCount;
            stepped = true;
        }
        if (entry.second.exchange(false)) {
            m_configChangeStamps[entry.first] = m_configChangeCount;
        }
    }
}

std::vector<std::int32_t> HidUps::ConfigChangedIds(std::uint32_t since) const
{
    std::vector<std::int32_t> ids;
    for (const auto& entry : m_configChangeStamps) {
        if (entry.second >= since) {
            ids.push_back(static_cast<std::int32_t>(entry.first));
        }
    }
    return ids;
}

}  // namespace hidups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
