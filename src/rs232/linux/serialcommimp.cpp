#include "rs232/linux/serialcommimp.h"

#include <errno.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "device/linux/serialdeviceimp.h"
#include "system/thread.h"

namespace veltranova {
namespace rs232 {
namespace linux {

namespace {

// VTIME counts tenths of a second in one byte: read expiries above 25.5 s
// wait the longest time the terminal can.
cc_t TenthsOf(int milliseconds)
{
    const int tenths = milliseconds / 100;
    return static_cast<cc_t>(tenths < 0 ? 0 : (tenths > 255 ? 255 : tenths));
}

bool SpeedOf(int rate, speed_t& speed)
{
    switch (rate) {
    case 1200:
        speed = B1200;
        return true;
    case 2400:
        speed = B2400;
        return true;
    case 4800:
        speed = B4800;
        return true;
    case 9600:
        speed = B9600;
        return true;
    default:
        return false;
    }
}

// A blocking read or write that a signal interrupted before it moved a byte
// is started again.
ssize_t ReadRetrying(int fd, void* buffer, size_t size)
{
    ssize_t got;
    do {
        got = ::read(fd, buffer, size);
    } while (got == -1 && errno == EINTR);
    return got;
}

ssize_t WriteRetrying(int fd, const void* data, size_t size)
{
    ssize_t put;
    do {
        put = ::write(fd, data, size);
    } while (put == -1 && errno == EINTR);
    return put;
}

}  // namespace

SerialCommImp::SerialCommImp(device::Device& device) : CommImpBase(device)
{
    std::memset(&m_settings, 0, sizeof m_settings);
    std::memset(&m_savedSettings, 0, sizeof m_savedSettings);
}

SerialCommImp::~SerialCommImp()
{
    const int fd = FileDesc();
    if (fd == -1 || !m_configured) {
        return;
    }
    if (::ioctl(fd, TIOCCBRK) == 0) {
        int lines = 0;
        if (::ioctl(fd, TIOCMGET, &lines) == 0) {
            lines &= ~(TIOCM_DTR | TIOCM_RTS);
            ::ioctl(fd, TIOCMSET, &lines);
        }
    }
    ::tcsetattr(fd, TCSANOW, &m_savedSettings);
}

int SerialCommImp::FileDesc() const
{
    const auto* serial = dynamic_cast<const device::linux::SerialDeviceImp*>(&m_device);
    return serial != nullptr ? serial->FileDesc() : -1;
}

bool SerialCommImp::Apply(const termios& settings)
{
    const int fd = FileDesc();
    if (fd == -1 || ::tcsetattr(fd, TCSANOW, &settings) != 0) {
        return false;
    }
    m_settings = settings;
    return true;
}

bool SerialCommImp::Initialize()
{
    std::memset(&m_settings, 0, sizeof m_settings);
    std::memset(&m_savedSettings, 0, sizeof m_savedSettings);
    m_configured = false;
    const int fd = FileDesc();
    if (fd == -1 || ::tcgetattr(fd, &m_savedSettings) != 0) {
        return false;
    }
    termios settings;
    std::memset(&settings, 0, sizeof settings);
    // Break and parity-error characters are dropped; no output processing;
    // eight data bits, one stop bit, no parity, receiver on, modem-status
    // lines and hardware flow control ignored; non-canonical input without
    // echo or signal characters.
    settings.c_iflag = IGNBRK | IGNPAR;
    settings.c_oflag = 0;
    settings.c_cflag = CS8 | CREAD | CLOCAL;
    settings.c_lflag = 0;
    settings.c_line = m_savedSettings.c_line;
    std::memcpy(settings.c_cc, m_savedSettings.c_cc, sizeof settings.c_cc);
    // A read returns what has come as soon as anything has, or nothing after
    // VTIME tenths of a second without a byte.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = TenthsOf(ExpireOfReading());
    if (::cfsetispeed(&settings, B1200) != 0 || ::cfsetospeed(&settings, B1200) != 0 || !Apply(settings)) {
        return false;
    }
    m_configured = true;
    return true;
}

int SerialCommImp::Baudrate() const
{
    switch (::cfgetospeed(&m_settings)) {
    case B1200:
        return 1200;
    case B2400:
        return 2400;
    case B4800:
        return 4800;
    case B9600:
        return 9600;
    default:
        return 0;
    }
}

bool SerialCommImp::SetBaudrate(int rate)
{
    speed_t speed = B0;
    const int fd = FileDesc();
    if (!SpeedOf(rate, speed) || !m_configured || fd == -1) {
        return false;
    }
    termios settings = m_settings;
    if (::cfsetispeed(&settings, speed) != 0 || ::cfsetospeed(&settings, speed) != 0) {
        return false;
    }
    // What came at the old rate is of no use at the new one.
    ::tcflush(fd, TCIFLUSH);
    return Apply(settings);
}

void SerialCommImp::ExpireOfReading(int ms)
{
    if (!m_configured) {
        return;
    }
    termios settings = m_settings;
    settings.c_cc[VTIME] = TenthsOf(ms);
    if (Apply(settings)) {
        CommImpBase::ExpireOfReading(ms);
    }
}

int SerialCommImp::WriteOut(const void* data, int length)
{
    const int fd = FileDesc();
    // Every command starts on a clean line: unread replies and unsent bytes
    // of earlier exchanges are dropped.
    if (fd == -1 || ::tcflush(fd, TCIOFLUSH) != 0) {
        return 0;
    }
    if (length < 1) {
        return 0;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (IntervalOfSendWord() <= 0) {
        // A signal may cut a blocking write short; the rest is written on.
        int written = 0;
        while (written < length) {
            const ssize_t put = WriteRetrying(fd, bytes + written, static_cast<size_t>(length - written));
            if (put <= 0) {
                return written > 0 ? written : static_cast<int>(put);
            }
            written += static_cast<int>(put);
        }
        return written;
    }
    for (int index = 0; index < length; ++index) {
        if (index > 0) {
            const int interval = IntervalOfSendWord();
            system::Thread::Sleep(0, static_cast<std::uint32_t>(interval > 0 ? interval : 0), 0);
        }
        if (WriteRetrying(fd, bytes + index, 1) != 1) {
            return index;
        }
    }
    return length;
}

int SerialCommImp::ReadWithin(void* buffer, int size, const std::string& endChars, int expected)
{
    const int fd = FileDesc();
    if (size < 1 || fd == -1) {
        return 0;
    }
    auto* bytes = static_cast<unsigned char*>(buffer);
    int total = 0;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ReadDeadline());
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return -1;  // bytes kept coming, but no reply ended
        }
        if (left < ExpireOfReading()) {
            // The terminal's wait could outlast the deadline: wait for input
            // only as long as is left.
            pollfd input{fd, POLLIN, 0};
            const int ready = ::poll(&input, 1, static_cast<int>(left));
            if (ready == 0) {
                return -1;
            }
            if (ready < 0 && errno == EINTR) {
                continue;
            }
        }
        const ssize_t got = ReadRetrying(fd, bytes + total, static_cast<size_t>(size - total));
        if (got <= 0) {
            break;  // VTIME passed without a byte, or the read failed
        }
        const unsigned char* chunk = bytes + total;
        total += static_cast<int>(got);
        if (!endChars.empty()) {
            for (ssize_t at = 0; at < got; ++at) {
                if (endChars.find(static_cast<char>(chunk[at])) != std::string::npos) {
                    // The whole chunk counts, bytes after the terminator too.
                    return total;
                }
            }
        }
        if ((expected != -1 && total >= expected) || total >= size) {
            break;
        }
    }
    return total;
}

bool SerialCommImp::SetPinState(unsigned pins, bool on)
{
    const int fd = FileDesc();
    if ((pins & PINS_NOT_SETTABLE) != 0 || fd == -1) {
        return false;
    }
    if ((pins & PIN_TXD) != 0 && ::ioctl(fd, on ? TIOCSBRK : TIOCCBRK) != 0) {
        return false;
    }
    if ((pins & (PIN_DTR | PIN_RTS)) == 0) {
        return true;
    }
    int lines = 0;
    if (::ioctl(fd, TIOCMGET, &lines) != 0) {
        return false;
    }
    int changed = 0;
    if ((pins & PIN_DTR) != 0) {
        changed |= TIOCM_DTR;
    }
    if ((pins & PIN_RTS) != 0) {
        changed |= TIOCM_RTS;
    }
    lines = on ? (lines | changed) : (lines & ~changed);
    return ::ioctl(fd, TIOCMSET, &lines) == 0;
}

bool SerialCommImp::GetPinState(unsigned& pins)
{
    const int fd = FileDesc();
    int lines = 0;
    if (fd == -1 || ::ioctl(fd, TIOCMGET, &lines) != 0) {
        return false;
    }
    pins = 0;
    if ((lines & TIOCM_CAR) != 0) {
        pins |= PIN_DCD;
    }
    if ((lines & TIOCM_DSR) != 0) {
        pins |= PIN_DSR;
    }
    if ((lines & TIOCM_CTS) != 0) {
        pins |= PIN_CTS;
    }
    if ((lines & TIOCM_RNG) != 0) {
        pins |= PIN_RI;
    }
    return true;
}

}  // namespace linux
}  // namespace rs232
}  // namespace veltranova
