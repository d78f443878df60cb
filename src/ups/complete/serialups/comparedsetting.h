#pragma once
// The statement patterns of the serial families whose settings compare with
// the cache and whose exchanges end in one result code (0 success): a
// setting whose requested value equals the cached one sends nothing and
// answers 0; otherwise one exchange, and on success the cache takes the
// requested value without reading the UPS again; any failure answers
// DRV_ERR_DEVICE_FAILURE and keeps the cache. Cache reads answer the cached
// value whatever its available flag. Proxy thread only.
#include "kelo/driver/statement.h"
#include "ups/complete/serialups/converse.h"
#include "ups/complete/valueproperty.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

// The status of an exchange's result code: 0 stays, anything else is a
// device failure. Returns the code.
inline int SettleExchange(int result, kelo::driver::Statement& statement)
{
    if (result != 0) {
        statement.status = kelo::driver::DRV_ERR_DEVICE_FAILURE;
    }
    return result;
}

// exchange() sends the setting and gives its result code.
template <typename T, typename Exchange>
void SetCompared(UPS_VALUE<T>& entry, const T& requested, Exchange exchange, kelo::driver::Statement& statement)
{
    if (entry.value == requested) {
        return;
    }
    if (SettleExchange(exchange(), statement) == 0) {
        entry.value = requested;
    }
}

// The case that answers a cache entry's value, available or not:
// &ValueCase<&SomeUps::m_entry> is a Case<SomeUps>.
template <auto Entry, typename Proxy = OwnerOf<Entry>>
void ValueCase(Proxy& ups, kelo::driver::Statement& statement)
{
    AppendValue((ups.*Entry).value, statement);
}

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
