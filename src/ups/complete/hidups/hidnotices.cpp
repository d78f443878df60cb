#include "ups/complete/hidups/hidnotices.h"

#include "hid/hidoperator.h"
#include "hid/usagevalue.h"
#include "ups/complete/hidups/proxyusagevalue.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace hidups {

void InvokeFeatureChangedNoticeConcrete::operator()(hid::UsageValue* value)
{
    m_operator->InvokeNotice(value);
}

void RefreshFromInputNotice::operator()(hid::UsageValue& value)
{
    m_cache->store(static_cast<std::uint32_t>(static_cast<int>(value)));
}

void FeatureUpdateNotice::operator()(hid::UsageValue&)
{
    m_proxy->m_cache.store(static_cast<std::uint32_t>(static_cast<int>(*m_proxy->m_feature)));
}

void UsageValueReplaceInputNotice::operator()(hid::UsageValue& value)
{
    if (&value != m_input) {
        return;
    }
    m_slot->store(m_input);
    // The operator deletes this notice once the call has returned; nothing
    // of it is touched after this line.
    m_operator->UnregisterNotice(m_input);
}

void ConfigInputNotice::operator()(hid::UsageValue&)
{
    m_proxy->m_cache.store(static_cast<unsigned int>(*m_proxy->m_input));
    m_operator->InvokeNotice(m_proxy);
}

}  // namespace hidups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
