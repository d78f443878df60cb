/*
 * Opens the master end of a pseudo-terminal, keeps the slave's path, and sends, receives and polls
 * through the master. The path is stored only after every opening step has worked, so an empty
 * path marks a pair that cannot be used.
 */
#include "support/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

namespace veltranova {
namespace test {

Pty::Pty()
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[256] = {};
    if (m_master != -1 && ::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0 &&
        ::ptsname_r(m_master, name, sizeof name) == 0) {
        m_slave = name;
    }
}

Pty::~Pty()
{
    if (m_master != -1) {
        ::close(m_master);
    }
}

termios Pty::Settings() const
{
    termios settings{};
    ::tcgetattr(m_master, &settings);
    return settings;
}

bool Pty::Send(const std::string& bytes) const
{
    return ::write(m_master, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

std::string Pty::Receive(int quietMs) const
{
    std::string bytes;
    pollfd ready{m_master, POLLIN, 0};
    // Each arrival starts the quiet time anew, so a link that keeps writing keeps this loop going.
    // After a hang-up the failing read ends it.
    while (::poll(&ready, 1, quietMs) == 1) {
        char buffer[256];
        const ssize_t got = ::read(m_master, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        bytes.append(buffer, static_cast<size_t>(got));
    }
    return bytes;
}

bool Pty::ReceiveOne(char& byte, int timeoutMs) const
{
    pollfd ready{m_master, POLLIN, 0};
    return ::poll(&ready, 1, timeoutMs) == 1 && ::read(m_master, &byte, 1) == 1;
}

bool Pty::Closed() const
{
    // A zero timeout makes this a look at the present state, without waiting.
    pollfd entry{m_master, POLLIN, 0};
    return ::poll(&entry, 1, 0) >= 0 && (entry.revents & POLLHUP) != 0;
}

}  // namespace test
}  // namespace veltranova
