#pragma once
// Value proxies for settings and the test usage that a HID UPS offers twice:
// as a feature value the driver reads and writes, and as an input value the
// UPS sends by itself when the setting changes or a test runs. A proxy looks
// like an ordinary usage value: reads answer from the last value either
// report carried (an atomic 32-bit cell that the operator's threads update
// through notices), writes go to the feature value, and everything else is
// the feature value's.
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

#include "hid/property.h"
#include "hid/usagevaluebase.h"
#include "ups/complete/hidups/hidnotices.h"

namespace veltranova {
namespace hid {
class HidOperator;
}
namespace ups {
namespace complete {
namespace hidups {

// The flags of a proxy: it arrives by itself and may be changed; the flags
// are fixed, so setting them is a programming error.
class FixedProxyProperty : public hid::Property {
public:
    bool IsActively() const override { return true; }
    void SetActively(bool actively) override;
    bool IsConfigurable() const override { return true; }
    void SetConfigurable(bool configurable) override;
};

// What both proxies share: the two values, the cache and the forwarding of
// everything but writes to the feature value.
class ProxyValueBase : public hid::UsageValueBase {
public:
    using hid::UsageValueBase::operator=;
    hid::UsageArrayValueEntry operator[](int index) override;
    // The cache: as bool its lowest 8 bits.
    operator bool() const override;
    operator int() const override;
    operator unsigned int() const override;

    hid::UsageValue* GetSibling(hid::Usage usage) const override;
    hid::UsageValue* GetSibling(int reportType, hid::Usage usage) const override;
    hid::Capability* GetCapability() const override;
    std::pair<int, int> Range() const override;
    hid::Usage GetUsage() const override;
    void SetDirty(hid::Dirty::DirtyType marks) override;

    hid::UsageValue* InputValue() const { return m_input; }
    hid::UsageValue* FeatureValue() const { return m_feature; }

protected:
    ProxyValueBase(hid::UsageValue* input, hid::UsageValue* feature) : m_input(input), m_feature(feature) {}

    hid::UsageValue* m_input;
    hid::UsageValue* m_feature;
    std::atomic<std::uint32_t> m_cache{0};
};

// A setting: the cache holds what was last written or last reported in an
// input report; every write and every input report runs the change watch
// registered for the proxy (through its notice).
class ProxyUsageValue : public ProxyValueBase {
public:
    class _Property : public FixedProxyProperty {
    };

    // Both values must be given. The cache starts as the feature value read
    // as unsigned.
    ProxyUsageValue(hid::UsageValue* input, hid::UsageValue* feature,
                    std::unique_ptr<InvokeFeatureChangedNotice> notice);
    ~ProxyUsageValue() override;

    using ProxyValueBase::operator=;
    // Each writes the feature value, stores the value in the cache (a bool
    // only in its lowest 8 bits, the other 24 keep theirs), calls the notice
    // with this proxy and answers the feature value.
    hid::UsageValue& operator=(bool value) override;
    hid::UsageValue& operator=(int value) override;
    hid::UsageValue& operator=(unsigned int value) override;
    hid::Property* GetProperty() override { return &m_property; }

private:
    friend class ConfigInputNotice;

    void Changed();

    std::unique_ptr<InvokeFeatureChangedNotice> m_notice;
    _Property m_property;
};

// The test usage: the cache holds the last test result that the input or
// the feature report carried; writes (test requests) go to the feature value
// only and leave the cache alone.
class ProxyDetectUsageValue : public ProxyValueBase {
public:
    class _Property : public FixedProxyProperty {
    };

    // The feature value must be given. The cache starts as the feature value
    // read as int; with an input value a RefreshFromInputNotice on the cache
    // is registered for it.
    ProxyDetectUsageValue(hid::UsageValue* input, hid::UsageValue* feature, hid::HidOperator* op);
    // Unregisters the notice of the feature value and takes the feature value
    // off the polled values, then unregisters the notice of the input value.
    ~ProxyDetectUsageValue() override;

    using ProxyValueBase::operator=;
    // Each writes the feature value only and answers it.
    hid::UsageValue& operator=(bool value) override;
    hid::UsageValue& operator=(int value) override;
    hid::UsageValue& operator=(unsigned int value) override;
    hid::Property* GetProperty() override { return &m_property; }

private:
    friend class FeatureUpdateNotice;

    hid::HidOperator* m_operator;
    _Property m_property;
};

}  // namespace hidups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
