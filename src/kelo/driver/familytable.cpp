#include "kelo/driver/familytable.h"

#include "system/lifelong.h"
#include "ups/complete/hidups/hidups.h"
#include "ups/complete/serialups/v2eODMups.h"
#include "ups/complete/serialups/v2eups.h"
#include "ups/complete/serialups/v3ups.h"

namespace veltranova {
namespace kelo {
namespace driver {

const FamilyTable& ProductionFamilies()
{
    // One line per family, in probe order: v2eODM, v2e, HID, v3. Each family
    // adds its own line, at its place in that order, when its proxy class is
    // built. Never destroyed: the probing thread may still walk it while the
    // process exits.
    static const system::Lifelong<FamilyTable> families{FamilyTable{
        {PROXY_TYPE_V2EODM, &ups::complete::serialups::V2eODMUps::Probe,
         &MakeProxy<ups::complete::serialups::V2eODMUps>},
        {PROXY_TYPE_V2E, &ups::complete::serialups::V2eUps::Probe,
         &MakeProxy<ups::complete::serialups::V2eUps>},
        {PROXY_TYPE_HID, &ups::complete::hidups::HidUps::Probe, &MakeProxy<ups::complete::hidups::HidUps>},
        {PROXY_TYPE_V3, &ups::complete::serialups::V3Ups::Probe, &MakeProxy<ups::complete::serialups::V3Ups>},
    }};
    return *families;
}

std::shared_ptr<ups::complete::ProxyBase> CreateFamilyProxy(const FamilyTable& families, device::Device* device,
                                                            unsigned type, const ups::complete::ExtraInfo& info)
{
    for (const Family& family : families) {
        if (family.type == type) {
            return family.create ? family.create(device, info) : nullptr;
        }
    }
    return nullptr;
}

}  // namespace driver
}  // namespace kelo
}  // namespace veltranova
