#pragma once
// The text properties through which the v1 codec and the V1 proxy hand
// state to the UPS's model object: an ordered map of name to value.
// Booleans are written "1" and "0", integers in plain decimal.
#include <map>
#include <string>

namespace veltranova {
namespace ups {
namespace protocol {
namespace v1 {

class Properties : public std::map<std::string, std::string> {
public:
    // Inserts the pair, or replaces the value of an existing key.
    void Add(const std::string& key, const std::string& value) { (*this)[key] = value; }
    void Add(const std::string& key, int value) { (*this)[key] = std::to_string(value); }
    void Add(const std::string& key, bool value) { (*this)[key] = value ? "1" : "0"; }
    void Add(const std::string& key, const char* value) { (*this)[key] = value; }
};

struct Property {
    static constexpr const char* MODEL_NAME = "model name";
    static constexpr const char* CONFIG_OPERATE_VOLT = "operate volt";
    static constexpr const char* BATTERY_OUTOUT_VOLT = "battery mode output volt";
    static constexpr const char* NATION = "nation";
    static constexpr const char* AVR_SUPPORT = "avr support";
    static constexpr const char* OUTPUT_VOLT = "line mode output volt";
    static constexpr const char* POWER_FAILURE = "power failure";
    static constexpr const char* TESTING = "testing";
    static constexpr const char* INPUT_VOLT = "input volt";
    static constexpr const char* AVR_LEVEL = "avr level";
    static constexpr const char* LOAD = "load";
    static constexpr const char* INPUT_LO_TRANSFER = "input volt lo limit";
    static constexpr const char* INPUT_HI_TRANSFER = "input volt hi limit";
    static constexpr const char* BATTERY_VOLT = "battery volt";
};

}  // namespace v1
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
