/*
 * Passes the driver's hiddev system calls to the installed HiddevIo, or to the kernel when none is
 * installed. Current loads one atomic pointer on each call and falls back to a KernelHiddevIo kept
 * for the whole process. The kernel versions report failure as -1 with errno set; Open and Read
 * repeat a call that a signal interrupted, while the waits hand EINTR to the caller.
 */
#include "hid/linux/hiddevio.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "system/lifelong.h"

namespace veltranova {
namespace hid {
namespace linux {

namespace {

KernelHiddevIo& Kernel()
{
    // Never destroyed: descriptors may be closed through it while the
    // process exits.
    static system::Lifelong<KernelHiddevIo> io;
    return *io;
}

std::atomic<HiddevIo*> g_installed{nullptr};

}  // namespace

int HiddevIo::IoctlValue(int fd, unsigned long request, unsigned long value)
{
    // The number travels in the pointer itself: 2 becomes the address 2, which must not be
    // dereferenced.
    return Ioctl(fd, request, reinterpret_cast<void*>(static_cast<std::uintptr_t>(value)));
}

HiddevIo& HiddevIo::Current()
{
    HiddevIo* installed = g_installed.load(std::memory_order_acquire);
    return installed != nullptr ? *installed : Kernel();
}

HiddevIo* HiddevIo::Install(HiddevIo* io)
{
    // One atomic step, so two threads installing at once each get back the instance they replaced.
    // The release half pairs with the acquire load in Current.
    return g_installed.exchange(io, std::memory_order_acq_rel);
}

int KernelHiddevIo::Open(const std::string& path, int flags)
{
    int fd;
    do {
        fd = ::open(path.c_str(), flags);
    } while (fd == -1 && errno == EINTR);
    return fd;
}

int KernelHiddevIo::Close(int fd)
{
    // Linux releases the descriptor even when close is interrupted, so it is
    // never retried.
    return ::close(fd);
}

int KernelHiddevIo::Ioctl(int fd, unsigned long request, void* arg)
{
    return ::ioctl(fd, request, arg);
}

ssize_t KernelHiddevIo::Read(int fd, void* buffer, std::size_t size)
{
    ssize_t count;
    do {
        count = ::read(fd, buffer, size);
    } while (count == -1 && errno == EINTR);
    return count;
}

int KernelHiddevIo::WaitReadable(int fd, int timeoutMs)
{
    // poll rather than select: it has no limit on the descriptor's number.
    struct pollfd entry = {};
    entry.fd = fd;
    entry.events = POLLIN;
    const int result = ::poll(&entry, 1, timeoutMs < 0 ? -1 : timeoutMs);
    if (result < 0) {
        return -1;
    }
    if (result == 0) {
        return 0;
    }
    // poll reports a descriptor that is not open as ready, so this case has to be turned into an
    // error by hand.
    if ((entry.revents & POLLNVAL) != 0) {
        errno = EBADF;
        return -1;
    }
    return 1;
}

int KernelHiddevIo::WaitInput(int fd, int wakeFd, int timeoutMs)
{
    struct pollfd entries[2] = {};
    entries[0].fd = fd;
    entries[0].events = POLLIN | POLLPRI;
    entries[1].fd = wakeFd;  // poll skips a negative descriptor
    entries[1].events = POLLIN;
    const int result = ::poll(entries, 2, timeoutMs < 0 ? -1 : timeoutMs);
    if (result <= 0) {
        return result < 0 ? -1 : 0;
    }
    if (((entries[0].revents | entries[1].revents) & POLLNVAL) != 0) {
        errno = EBADF;
        return -1;
    }
    int ready = 0;
    if ((entries[0].revents & POLLIN) != 0) {
        ready |= WAIT_INPUT;
    }
    // Several bits can hold at once: POLLIN with POLLHUP gives 1 | 2 = 3, so callers test bits
    // instead of comparing the result.
    if ((entries[0].revents & (POLLPRI | POLLERR | POLLHUP)) != 0) {
        ready |= WAIT_EXCEPTION;
    }
    if ((entries[1].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
        ready |= WAIT_WAKE;
    }
    return ready;
}

}  // namespace linux
}  // namespace hid
}  // namespace veltranova
