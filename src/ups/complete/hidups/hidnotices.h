#pragma once
// The small input notices of the HID UPS's value proxies and usage mapping.
// The HID operator keeps a copy of each (HidOperator::RegisterNotice) and
// calls it on its polling or interrupt-input thread right after it has read
// the value the notice is registered for. The notices own nothing: they hold
// plain pointers to caches, slots, proxies and the operator, all of which
// outlive their registration.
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

class ProxyUsageValue;
class ProxyDetectUsageValue;

// Told by a ProxyUsageValue that it has just been written.
class InvokeFeatureChangedNotice {
public:
    virtual ~InvokeFeatureChangedNotice() = default;
    virtual void operator()(hid::UsageValue* value) = 0;
};

// Passes a proxy's write on to the notice registered with the operator for
// the proxy itself (the HID UPS's change watch), if any.
class InvokeFeatureChangedNoticeConcrete : public InvokeFeatureChangedNotice {
public:
    explicit InvokeFeatureChangedNoticeConcrete(hid::HidOperator* op) : m_operator(op) {}
    void operator()(hid::UsageValue* value) override;

private:
    hid::HidOperator* m_operator;
};

// Registered for the input value of the test proxy: the cache takes the
// value read as int.
class RefreshFromInputNotice : public hid::InputNotice {
public:
    explicit RefreshFromInputNotice(std::atomic<std::uint32_t>* cache) : m_cache(cache) {}
    void operator()(hid::UsageValue& value) override;

private:
    std::atomic<std::uint32_t>* m_cache;
};

// Registered for the feature value of the test proxy: the proxy's cache
// takes its feature value read as int.
class FeatureUpdateNotice : public hid::InputNotice {
public:
    explicit FeatureUpdateNotice(ProxyDetectUsageValue* proxy) : m_proxy(proxy) {}
    void operator()(hid::UsageValue& value) override;

private:
    ProxyDetectUsageValue* m_proxy;
};

// Registered for the input value of a replacement pair: the first time the
// operator reports that value, the usage-mapping slot switches to it (one
// atomic store) and the notice removes itself. Any other value is ignored.
class UsageValueReplaceInputNotice : public hid::InputNotice {
public:
    UsageValueReplaceInputNotice(std::atomic<hid::UsageValue*>* slot, hid::UsageValue* input, hid::HidOperator* op)
        : m_slot(slot), m_input(input), m_operator(op)
    {
    }
    void operator()(hid::UsageValue& value) override;

private:
    std::atomic<hid::UsageValue*>* m_slot;
    hid::UsageValue* m_input;
    hid::HidOperator* m_operator;
};

// Registered for the input value of a ProxyUsageValue: the proxy's cache
// takes the input value read as unsigned, then the notice registered for
// the proxy itself (if any) runs.
class ConfigInputNotice : public hid::InputNotice {
public:
    ConfigInputNotice(hid::HidOperator* op, ProxyUsageValue* proxy) : m_operator(op), m_proxy(proxy) {}
    void operator()(hid::UsageValue& value) override;

private:
    hid::HidOperator* m_operator;
    ProxyUsageValue* m_proxy;
};

}  // namespace hidups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
