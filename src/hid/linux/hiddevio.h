#pragma once
// The request codes and records of the hiddev interface.
#include <sys/ioctl.h>
#include <linux/hiddev.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace veltranova {
namespace hid {
namespace linux {

// The system calls through which the driver reaches hiddev nodes. Every open,
// request, read and close of a hiddev descriptor goes through the current
// instance, which is the kernel unless a test has installed a stand-in.
// Results and errno follow the system calls they stand for.
class HiddevIo {
public:
    virtual ~HiddevIo() = default;

    // open(2): a descriptor, or -1.
    virtual int Open(const std::string& path, int flags) = 0;
    // close(2): 0, or -1.
    virtual int Close(int fd) = 0;
    // ioctl(2) with one of the hiddev requests of <linux/hiddev.h>. Requests
    // that take a value rather than a record (HIDIOCAPPLICATION) carry it as
    // the pointer's value; see IoctlValue.
    virtual int Ioctl(int fd, unsigned long request, void* arg) = 0;
    // read(2): the byte count, 0 at the end, or -1.
    virtual ssize_t Read(int fd, void* buffer, std::size_t size) = 0;
    // Waits until the descriptor has input: 1 when it has, 0 when timeoutMs
    // milliseconds have passed (a negative value waits without limit), -1 on
    // error.
    virtual int WaitReadable(int fd, int timeoutMs) = 0;

    // What WaitInput reports, as a bit set.
    enum { WAIT_INPUT = 1, WAIT_EXCEPTION = 2, WAIT_WAKE = 4 };
    // Waits until the hiddev descriptor has input (WAIT_INPUT) or an
    // exceptional condition (WAIT_EXCEPTION: an error or hang-up), or until
    // wakeFd, a descriptor of the caller's such as an eventfd, becomes
    // readable (WAIT_WAKE; -1: none). Answers the bits that hold, 0 when
    // timeoutMs milliseconds have passed (a negative value waits without
    // limit), or -1 with errno on failure (EINTR when a signal handler
    // interrupted the wait, EBADF for a descriptor that is not open).
    virtual int WaitInput(int fd, int wakeFd, int timeoutMs) = 0;

    // A request whose argument is a plain value.
    int IoctlValue(int fd, unsigned long request, unsigned long value);

    // The instance in use; safe to call from any thread.
    static HiddevIo& Current();
    // Makes io the instance in use (null: the kernel again) and answers the
    // one it replaces (null when that was the kernel). The caller keeps io
    // alive until it is replaced and until no descriptor it opened is in use.
    static HiddevIo* Install(HiddevIo* io);
};

// The kernel's system calls.
class KernelHiddevIo : public HiddevIo {
public:
    int Open(const std::string& path, int flags) override;
    int Close(int fd) override;
    int Ioctl(int fd, unsigned long request, void* arg) override;
    ssize_t Read(int fd, void* buffer, std::size_t size) override;
    int WaitReadable(int fd, int timeoutMs) override;
    int WaitInput(int fd, int wakeFd, int timeoutMs) override;
};

}  // namespace linux
}  // namespace hid
}  // namespace veltranova
