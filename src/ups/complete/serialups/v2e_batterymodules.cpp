// Battery modules: the internal module (query 58, sub-item 0) and the chain
// of external modules numbered from 1, read into the module properties.
#include <cstddef>
#include <iterator>

#include "system/thread.h"
#include "ups/complete/serialups/v2eups.h"
#include "ups/protocol/v2e_battery.h"
#include "ups/protocol/v2e_errorcode.h"
#include "ups/protocol/v2e_query.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

namespace v2e = ups::protocol::v2e;

namespace {

// The internal module's properties 356 to 370 and the external ones 339 to
// 354.
constexpr int INTERNAL_FIRST = 356;
constexpr int INTERNAL_LAST = 370;
constexpr int EXTERNAL_FIRST = 339;
constexpr int EXTERNAL_LAST = 354;

// The most external modules one enumeration accepts; a chain that still
// answers beyond it counts as a failed enumeration.
constexpr int MAX_EXTERNAL_MODULES = 255;

// Equalizing lists A to E and pack flags 1 to 6, in the decoder's order.
FlagListValue V2eUps::* const INTERNAL_EQUALIZING[] = {
    &V2eUps::m_intModuleEqualizing1, &V2eUps::m_intModuleEqualizing2, &V2eUps::m_intModuleEqualizing3,
    &V2eUps::m_intModuleEqualizing4, &V2eUps::m_intModuleEqualizing5,
};
BoolValue V2eUps::* const INTERNAL_PACK[] = {
    &V2eUps::m_intModulePack1, &V2eUps::m_intModulePack2, &V2eUps::m_intModulePack3,
    &V2eUps::m_intModulePack4, &V2eUps::m_intModulePack5, &V2eUps::m_intModulePack6,
};
// Pack flag n is bit 3 (flag 1), 6, 5, 4 of the first character and bit 6,
// 5 of the second; the decoder keeps them as bits 6, 5, 4, 3, then 6, 5.
constexpr std::size_t PACK_BIT_OF_FLAG[] = {3, 0, 1, 2, 4, 5};
FlagListListValue V2eUps::* const EXTERNAL_EQUALIZING[] = {
    &V2eUps::m_extModuleEqualizing1, &V2eUps::m_extModuleEqualizing2, &V2eUps::m_extModuleEqualizing3,
    &V2eUps::m_extModuleEqualizing4, &V2eUps::m_extModuleEqualizing5,
};
FlagListValue V2eUps::* const EXTERNAL_PACK[] = {
    &V2eUps::m_extModulePack1, &V2eUps::m_extModulePack2, &V2eUps::m_extModulePack3,
    &V2eUps::m_extModulePack4, &V2eUps::m_extModulePack5, &V2eUps::m_extModulePack6,
};

void SetAvailable(V2eUps& ups, int first, int last, bool available)
{
    for (int id = first; id <= last; ++id) {
        if (VALUE_PROPERTY* record = ups.Record(id)) {
            record->available = available;
        }
    }
}

}  // namespace

void V2eUps::setInternalBatteryModuleStatusAvailable(bool available)
{
    SetAvailable(*this, INTERNAL_FIRST, INTERNAL_LAST, available);
}

void V2eUps::setExternalBatteryModuleStatusAvailable(bool available)
{
    SetAvailable(*this, EXTERNAL_FIRST, EXTERNAL_LAST, available);
}

void V2eUps::fetchInternalBatteryModuleStatus()
{
    setInternalBatteryModuleStatusAvailable(true);
    system::Thread::Sleep(0, 5, 0);
    v2e::BatteryModuleStatusResponser module;
    const unsigned int result = InvokeDeviceRequest(v2e::BatteryModuleStatusRequest(0), module);
    if (result == 0) {
        m_moduleStatusValid.property.available = true;
        m_moduleStatusValid.value = true;
        m_intModuleInfo1.value = static_cast<unsigned int>(module.info1);
        m_intModuleInfo2.value = static_cast<unsigned int>(module.info2);
        m_intModuleInfo3.value = module.info3;
        m_intModuleInfo4.value = module.info4;
        for (std::size_t i = 0; i < module.equalizing.bitLists.size(); ++i) {
            (this->*INTERNAL_EQUALIZING[i]).value = module.equalizing.bitLists[i];
        }
        for (std::size_t i = 0; i < std::size(INTERNAL_PACK); ++i) {
            (this->*INTERNAL_PACK[i]).value = module.pack.packBits[PACK_BIT_OF_FLAG[i]];
        }
        return;
    }
    // "NE": the UPS answers but has no internal module.
    const bool answered = result == static_cast<unsigned int>(v2e::RESP_ERR_NO_AVAILABLE_ITEM);
    m_moduleStatusValid.property.available = answered;
    m_moduleStatusValid.value = answered;
    setInternalBatteryModuleStatusAvailable(false);
}

void V2eUps::fetchExternalBatteryModuleStatus()
{
    m_extModuleInfo1.value.clear();
    m_extModuleInfo2.value.clear();
    m_extModuleInfo3.value.clear();
    m_extModuleInfo4.value.clear();
    for (FlagListListValue V2eUps::*list : EXTERNAL_EQUALIZING) {
        (this->*list).value.clear();
    }
    for (FlagListValue V2eUps::*list : EXTERNAL_PACK) {
        (this->*list).value.clear();
    }
    setExternalBatteryModuleStatusAvailable(true);

    for (int k = 1;; ++k) {
        system::Thread::Sleep(0, 5, 0);
        v2e::BatteryModuleStatusResponser module;
        const unsigned int result = InvokeDeviceRequest(v2e::BatteryModuleStatusRequest(k), module);
        if (result == static_cast<unsigned int>(v2e::RESP_ERR_NO_AVAILABLE_ITEM)) {
            // The end of the chain.
            m_moduleStatusValid.property.available = true;
            m_moduleStatusValid.value = true;
            m_extModuleCount.value = static_cast<unsigned int>(k - 1);
            return;
        }
        if (result != 0 || k > MAX_EXTERNAL_MODULES) {
            setExternalBatteryModuleStatusAvailable(false);
            return;
        }
        m_extModuleInfo1.value.push_back(static_cast<unsigned int>(module.info1));
        m_extModuleInfo2.value.push_back(static_cast<unsigned int>(module.info2));
        m_extModuleInfo3.value.push_back(module.info3);
        m_extModuleInfo4.value.push_back(module.info4);
        for (std::size_t i = 0; i < module.equalizing.bitLists.size(); ++i) {
            (this->*EXTERNAL_EQUALIZING[i]).value.push_back(module.equalizing.bitLists[i]);
        }
        for (std::size_t i = 0; i < std::size(EXTERNAL_PACK); ++i) {
            (this->*EXTERNAL_PACK[i]).value.push_back(module.pack.packBits[PACK_BIT_OF_FLAG[i]]);
        }
    }
}

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
