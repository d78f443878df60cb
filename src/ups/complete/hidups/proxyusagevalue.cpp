/*
 * Answers reads of a doubled usage from one atomic 32-bit cell and sends writes, range, sibling
 * and capability questions to the feature value. The setting proxy stores each written value in
 * the cell and then runs its notice, while the test proxy leaves the cell to the notices that
 * follow the reports. Both seed the cell from the feature value in the constructor. Notices hold
 * pointers into a proxy, so they must be unregistered before it is deleted: the test proxy does
 * this in its destructor, the setting proxy relies on its owner.
 */
#include "ups/complete/hidups/proxyusagevalue.h"

#include <cassert>

#include "hid/hidoperator.h"
#include "hid/valuefunctions.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace hidups {

// ---- FixedProxyProperty ----

void FixedProxyProperty::SetActively(bool)
{
    assert(false);
}

void FixedProxyProperty::SetConfigurable(bool)
{
    assert(false);
}

// ---- ProxyValueBase ----

hid::UsageArrayValueEntry ProxyValueBase::operator[](int index)
{
    return (*m_feature)[index];
}

ProxyValueBase::operator bool() const
{
    // A cache of 0x100 reads as false here but as 256 through the int conversion, since only the
    // lowest byte counts.
    return (m_cache.load() & 0xFFu) != 0;
}

ProxyValueBase::operator int() const
{
    return static_cast<int>(m_cache.load());
}

ProxyValueBase::operator unsigned int() const
{
    return m_cache.load();
}

hid::UsageValue* ProxyValueBase::GetSibling(hid::Usage usage) const
{
    return hid::GetSibling(*m_feature, usage);
}

hid::UsageValue* ProxyValueBase::GetSibling(int reportType, hid::Usage usage) const
{
    return hid::GetSibling(*m_feature, reportType, usage);
}

hid::Capability* ProxyValueBase::GetCapability() const
{
    return hid::GetCapability(*m_feature);
}

std::pair<int, int> ProxyValueBase::Range() const
{
    return hid::GetRange(*m_feature);
}

hid::Usage ProxyValueBase::GetUsage() const
{
    return hid::GetUsage(*m_feature);
}

void ProxyValueBase::SetDirty(hid::Dirty::DirtyType marks)
{
    // SetDirty is reached through UsageValueBase, so the feature value must really be of a class
    // derived from it; the cast is not checked at run time.
    static_cast<hid::UsageValueBase&>(*m_feature).SetDirty(marks);
}

// ---- ProxyUsageValue ----

ProxyUsageValue::ProxyUsageValue(hid::UsageValue* input, hid::UsageValue* feature,
                                 std::unique_ptr<InvokeFeatureChangedNotice> notice)
    : ProxyValueBase(input, feature), m_notice(std::move(notice))
{
    assert(m_feature != 0);
    assert(m_input != 0);
    // The usage mapping makes proxies from two present values only; a
    // missing feature value leaves the cache at 0 rather than reading null.
    if (m_feature != nullptr) {
        m_cache.store(static_cast<unsigned int>(*m_feature));
    }
}

ProxyUsageValue::~ProxyUsageValue() = default;

hid::UsageValue& ProxyUsageValue::operator=(bool value)
{
    *m_feature = value;
    // Only the lowest 8 bits take the bool; a notice may store the whole
    // word meanwhile, so the other 24 bits are kept in one atomic step.
    std::uint32_t old = m_cache.load();
    // A failed exchange reloads old, so the next try merges the bool with the newest upper bits.
    // Writing true over 0x0102 leaves 0x0101.
    while (!m_cache.compare_exchange_weak(old, (old & ~0xFFu) | (value ? 1u : 0u))) {
    }
    // The cache is stored before this call, so a notice that reads the proxy finds the new value.
    Changed();
    return *m_feature;
}

hid::UsageValue& ProxyUsageValue::operator=(int value)
{
    *m_feature = value;
    m_cache.store(static_cast<std::uint32_t>(value));
    Changed();
    return *m_feature;
}

hid::UsageValue& ProxyUsageValue::operator=(unsigned int value)
{
    *m_feature = value;
    m_cache.store(value);
    Changed();
    return *m_feature;
}

void ProxyUsageValue::Changed()
{
    if (m_notice) {
        (*m_notice)(this);
    }
}

// ---- ProxyDetectUsageValue ----

ProxyDetectUsageValue::ProxyDetectUsageValue(hid::UsageValue* input, hid::UsageValue* feature,
                                             hid::HidOperator* op)
    : ProxyValueBase(input, feature), m_operator(op)
{
    assert(m_feature != 0);
    if (m_feature != nullptr) {
        m_cache.store(static_cast<std::uint32_t>(static_cast<int>(*m_feature)));
    }
    // Registered after the seeding, so the older feature reading cannot overwrite a result from an
    // input report.
    if (m_input != nullptr && m_operator != nullptr) {
        m_operator->RegisterNotice(m_input, RefreshFromInputNotice(&m_cache));
    }
}

ProxyDetectUsageValue::~ProxyDetectUsageValue()
{
    if (m_operator == nullptr) {
        return;
    }
    if (m_feature != nullptr) {
        m_operator->UnregisterNotice(m_feature);
        m_operator->UnregisterPolled(m_feature);
    }
    if (m_input != nullptr) {
        m_operator->UnregisterNotice(m_input);
    }
}

hid::UsageValue& ProxyDetectUsageValue::operator=(bool value)
{
    *m_feature = value;
    return *m_feature;
}

hid::UsageValue& ProxyDetectUsageValue::operator=(int value)
{
    *m_feature = value;
    return *m_feature;
}

hid::UsageValue& ProxyDetectUsageValue::operator=(unsigned int value)
{
    *m_feature = value;
    return *m_feature;
}

}  // namespace hidups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
