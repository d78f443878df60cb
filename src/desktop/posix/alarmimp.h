#pragma once
#include <cstdint>
#include <string>

#include "desktop/alert.h"

// The broadcast program; always an absolute path, never searched for.
#ifndef KELO_WALL_PROGRAM
#define KELO_WALL_PROGRAM "/usr/bin/wall"
#endif

namespace veltranova {
namespace desktop {
namespace posix {

// Broadcasts a notification to every logged-in terminal by running the
// broadcast program directly (no shell) and feeding it the message on its
// standard input.
class AlarmImp : public Alert {
public:
    explicit AlarmImp(std::string program = KELO_WALL_PROGRAM);

    // Sends title + " Notification" + two newlines + text. The text is data:
    // it reaches the program byte for byte. When the program cannot be
    // started nothing is sent and nothing is reported. Returns after the
    // program has ended.
    void Post(const std::string& text, const std::string& title, std::uint32_t level) override;

private:
    std::string m_program;
};

}  // namespace posix
}  // namespace desktop
}  // namespace veltranova
