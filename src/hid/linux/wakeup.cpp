/*
 * Wraps a non-blocking eventfd whose counter is never read here, so one Raise is enough.
 */
#include "hid/linux/wakeup.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace veltranova {
namespace hid {
namespace linux {

WakeUp::WakeUp() : m_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeUp::~WakeUp()
{
    if (m_fd != -1) {
        close(m_fd);
    }
}

void WakeUp::Raise()
{
    if (m_fd == -1) {
        return;
    }
    const std::uint64_t one = 1;
    ssize_t written;
    // Only an interrupted write is repeated; a full counter fails with EAGAIN, but the descriptor
    // is readable then anyway.
    do {
        written = write(m_fd, &one, sizeof one);
    } while (written == -1 && errno == EINTR);
}

}  // namespace linux
}  // namespace hid
}  // namespace veltranova
