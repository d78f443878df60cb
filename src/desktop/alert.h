#pragma once
#include <cstdint>
#include <string>

namespace veltranova {
namespace desktop {

// A notification shown to the people logged in on this machine.
class Alert {
public:
    // The process-wide alert of this platform, made on first use and never
    // destroyed.
    static Alert& Instance();

    virtual ~Alert() = default;
    // Sends the text under the title; the level has no effect.
    virtual void Post(const std::string& text, const std::string& title, std::uint32_t level) = 0;
};

}  // namespace desktop
}  // namespace veltranova
