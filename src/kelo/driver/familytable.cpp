#include "kelo/driver/familytable.h"

namespace veltranova {
namespace kelo {
namespace driver {

const FamilyTable& ProductionFamilies()
{
    // One line per family, in probe order:
    //   {PROXY_TYPE_V2EODM, &ups::complete::serialups::V2eODMUps::Probe,
    //    &MakeProxy<ups::complete::serialups::V2eODMUps>},
    //   {PROXY_TYPE_V2E, ... V2eUps ...},
    //   {PROXY_TYPE_HID, ... hidups::HidUps ...},
    //   {PROXY_TYPE_V3, ... V3Ups ...}.
    // Each family adds its own line, at its place in that order, when its
    // proxy class is built; until then the driver recognises no UPS.
    static const FamilyTable families{};
    return families;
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
