#include "device/linux/serialdeviceimp.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace veltranova {
namespace device {
namespace linux {

int OpenModeAccess(unsigned mode)
{
    switch (mode) {
    case OPEN_MODE_READ_WRITE:
        return O_RDWR;
    case OPEN_MODE_WRITE:
        return O_WRONLY;
    default:
        return O_RDONLY;
    }
}

SerialDeviceImp::SerialDeviceImp(const std::string& dir, const std::string& name, const std::string& location)
    : m_dir(dir), m_name(name), m_location(location), m_fd(-1), m_valid(true)
{
}

SerialDeviceImp::~SerialDeviceImp()
{
    Close();
}

bool SerialDeviceImp::Open(unsigned mode, bool /*flag*/)
{
    if (m_dir.empty() || m_name.empty() || IsOpen()) {
        return false;
    }
    const std::string path = m_dir + "/" + m_name;
    // Without O_NONBLOCK a port whose modem lines show no carrier would hold
    // the open; without O_NOCTTY a process without a controlling terminal
    // would acquire this one.
    int fd;
    do {
        fd = ::open(path.c_str(), OpenModeAccess(mode) | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd == -1 && errno == EINTR);
    if (fd == -1) {
        return false;
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (!::isatty(fd) || status == -1 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void SerialDeviceImp::Close()
{
    if (m_fd != -1) {
        ::close(m_fd);
        m_fd = -1;
    }
}

}  // namespace linux
}  // namespace device
}  // namespace veltranova
