/*
 * Supplies the shared record decoder with the v2e tag table and instantiates it, then decodes two
 * smaller replies. Both of those screen the reply first, pass on the screen's error code, and
 * overwrite their own fields only once decoding has succeeded, so a refused reply leaves earlier
 * values in place.
 */
#include "ups/protocol/v2e_status.h"
#include "ups/protocol/v2e_statusrecord_impl.h"

#include <climits>
#include <cstdint>
#include <sstream>

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2e {

const StatusTag<StatusItems> StatusItems::TAGS[] = {
    {'J', ITEM_VALUE_J, TagKind::VALUE, &StatusItems::valueJ},
    {'E', ITEM_VALUE_E, TagKind::VALUE, &StatusItems::valueE},
    {'P', ITEM_CHANGED_ITEMS, TagKind::CHANGE, nullptr},
};
// Computed here because the header declares TAGS without a bound.
const std::size_t StatusItems::TAG_COUNT = sizeof TAGS / sizeof TAGS[0];

// The header's extern declaration suppresses implicit instantiation elsewhere, so linking relies
// on this line.
template class BasicStatusResponser<StatusItems>;

// ---- other status replies ----

bool SupportExtendedStatusCommandResponser::operator()(const std::string& reply)
{
    NoErrorStringResponser screen;
    if (!screen(reply)) {
        return Refuse(screen.ErrorCode());
    }
    commands.clear();
    for (char c : screen.text) {
        // Bytes from 0x80 up turn negative on every platform and so never match an id in
        // Available.
        commands.push_back(static_cast<signed char>(c));
    }
    return Accept();
}

bool SupportExtendedStatusCommandResponser::Available(unsigned int id) const
{
    if (id > 89) {
        return false;
    }
    for (int command : commands) {
        if (command == static_cast<int>(id)) {
            return true;
        }
    }
    return false;
}

bool ProtocolversionResponser::operator()(const std::string& reply)
{
    NoErrorStringResponser screen;
    if (!screen(reply)) {
        return Refuse(screen.ErrorCode());
    }
    const std::string& text = screen.text;
    const std::size_t point = text.find('.');
    // Without a point both parts stand for the whole text.
    const std::string before = point == std::string::npos ? text : text.substr(0, point);
    const std::string after = point == std::string::npos ? text : text.substr(point + 1);
    std::istringstream majorText(before);
    std::istringstream minorText(after);
    int readMajor = 0;
    int readMinor = 0;
    // Extraction stops at the first non-digit after a number: "2.1.7" gives 2 and 1, while "2.x"
    // is refused.
    if (!(majorText >> readMajor) || !(minorText >> readMinor)) {
        return Refuse(RESP_ERR_NOT_EXACT_NUMBER);
    }
    major = readMajor;
    minor = readMinor;
    return Accept();
}

}  // namespace v2e
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
