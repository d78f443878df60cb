#pragma once
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kelo/driver/statement.h"

namespace veltranova {
namespace ups {
namespace complete {

// The attribute record of one cached UPS property.
struct VALUE_PROPERTY {
    bool available = false;   // a value is known; reading it answers status 3 while clear
    bool dynamic = false;     // changes while the UPS runs and is refreshed by polling
    bool settable = false;    // can be changed with its setting statement
    bool flag3 = false;     // attribute flags fixed per property by its family
    bool flag4 = false;
    std::int32_t extraBits = 0;  // further attribute bits
};

// A cached value with its attribute record; the property map of a family
// points at (or copies) the record.
template <typename T>
struct UPS_VALUE {
    VALUE_PROPERTY property;
    T value{};
};

// Cache entry shapes the families share.
using UIntValue = UPS_VALUE<unsigned int>;
using IntValue = UPS_VALUE<int>;
using BoolValue = UPS_VALUE<bool>;
using StringValue = UPS_VALUE<std::string>;
using UIntListValue = UPS_VALUE<std::vector<unsigned int>>;
using IntListValue = UPS_VALUE<std::vector<int>>;
using StringListValue = UPS_VALUE<std::vector<std::string>>;
using FlagListValue = UPS_VALUE<std::vector<bool>>;
using StringListListValue = UPS_VALUE<std::vector<std::vector<std::string>>>;
using FlagListListValue = UPS_VALUE<std::vector<std::vector<bool>>>;
using CabinetListValue = UPS_VALUE<std::vector<std::pair<std::string, unsigned int>>>;
using StampMapValue = UPS_VALUE<std::map<unsigned int, unsigned int>>;
// One element per outlet, outlet n at index n - 1, each with its own record.
using OutletBoolListValue = UPS_VALUE<std::vector<UPS_VALUE<bool>>>;
using OutletUIntListValue = UPS_VALUE<std::vector<UPS_VALUE<unsigned int>>>;

// The attribute word that the property-attributes statement (166) reports:
// dynamic | 2 available | 4 settable | 8 flag3 | 16 flag4 | extraBits.
constexpr std::uint32_t AttributeWord(const VALUE_PROPERTY& property) {
    return (property.dynamic ? 1u : 0u) | (property.available ? 2u : 0u) | (property.settable ? 4u : 0u) |
           (property.flag3 ? 8u : 0u) | (property.flag4 ? 16u : 0u) | static_cast<std::uint32_t>(property.extraBits);
}

namespace detail {
inline const VALUE_PROPERTY& RecordOf(const VALUE_PROPERTY* property) { return *property; }
inline const VALUE_PROPERTY& RecordOf(const VALUE_PROPERTY& property) { return property; }
}  // namespace detail

// Answers the property-attributes statement (166) from a property map: an
// ordered map from the property id (int) to a pointer to the record inside
// the cached value (serial families) or to a copy of the record (HID). The
// first parameter is the property id; a found id gives status 0 and its
// attribute word as the one value, a missing parameter or an id that is not
// in the map gives DRV_ERR_BAD_PARAMETER and no value. Properties held once
// per outlet are the family's to answer.
template <typename PropertyMap>
void AnswerPropertyAttributes(const PropertyMap& properties, kelo::driver::Statement& statement) {
    if (statement.params.empty() ||
        statement.params[0] > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) {
        statement.status = kelo::driver::DRV_ERR_BAD_PARAMETER;
        return;
    }
    const auto found = properties.find(static_cast<int>(statement.params[0]));
    if (found == properties.end()) {
        statement.status = kelo::driver::DRV_ERR_BAD_PARAMETER;
        return;
    }
    statement.status = kelo::driver::DRV_ERR_SUCCESS;
    statement.values.push_back(static_cast<std::int32_t>(AttributeWord(detail::RecordOf(found->second))));
}

}  // namespace complete
}  // namespace ups
}  // namespace veltranova
