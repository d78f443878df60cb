/*
 * Unpacks support-list replies into one flag per command id, then answers lookups by finding the
 * list whose range covers the id.
 */
#include "ups/protocol/v3_supportlist.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v3 {

// A reversed range gets no flags instead of an underflowed size.
CmdSupportListResponser::CmdSupportListResponser(std::uint32_t firstId, std::uint32_t lastId)
    : QueryResponser(4, 0), first(firstId), last(lastId), flags(lastId >= firstId ? lastId - firstId + 1 : 0, false)
{
}

bool CmdSupportListResponser::Parse(const std::string& part)
{
    for (std::size_t k = 0; k < part.size(); ++k) {
        const auto byte = static_cast<std::uint8_t>(part[k]);
        for (std::size_t b = 0; b < 8; ++b) {
            // In the 32 to 63 list, id 0x3D is index 29: byte 3, bit 5.
            const std::size_t index = 8 * k + b;
            if (index < flags.size()) {
                flags[index] = ((byte >> b) & 1U) != 0;
            }
        }
    }
    return true;
}

bool CmdSupportList::Available(CMD_ID id) const
{
    for (const CmdSupportListResponser* list : lists) {
        // Unread lists are skipped, so their ids count as unavailable.
        if (list != nullptr && id >= list->first && id <= list->last) {
            const std::size_t index = id - list->first;
            return index < list->flags.size() && list->flags[index];
        }
    }
    return false;
}

}  // namespace v3
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
