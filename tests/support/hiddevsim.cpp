#include "support/hiddevsim.h"

#include <errno.h>
#include <linux/hiddev.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>

namespace veltranova {
namespace test {

HiddevModel& HiddevModel::Fail(unsigned long request)
{
    failing.insert(_IOC_NR(request));
    return *this;
}

HiddevModel HiddevModel::Ups()
{
    HiddevModel model;
    model.applications = {0x00840004};
    model.vendor = KELO_USB_VENDOR_ID;
    model.product = 0x0501;
    model.version = 0x0100;
    model.collections = {{0x00840004, 1, 0}, {0x00840024, 0, 1}};
    model.name = "Kelo HID UPS";
    return model;
}

HiddevSim::HiddevSim() : m_previous(hid::linux::HiddevIo::Install(this)) {}

HiddevSim::~HiddevSim()
{
    hid::linux::HiddevIo::Install(m_previous);
}

void HiddevSim::Attach(const std::string& path, HiddevModel model)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_models[path] = std::move(model);
}

int HiddevSim::OpenDescriptors() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_open.size());
}

int HiddevSim::Opens() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_opens;
}

int HiddevSim::Closes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_closes;
}

int HiddevSim::LastOpenFlags() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastFlags;
}

int HiddevSim::Open(const std::string& path, int flags)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lastFlags = flags;
    if (m_models.count(path) == 0) {
        errno = ENOENT;
        return -1;
    }
    const int fd = m_nextDescriptor++;
    m_open[fd] = path;
    ++m_opens;
    return fd;
}

int HiddevSim::Close(int fd)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_open.erase(fd) == 0) {
            errno = EBADF;
            return -1;
        }
        ++m_closes;
    }
    m_closed.notify_all();
    return 0;
}

int HiddevSim::Ioctl(int fd, unsigned long request, void* arg)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto open = m_open.find(fd);
    if (open == m_open.end()) {
        errno = EBADF;
        return -1;
    }
    return Answer(m_models.at(open->second), request, arg);
}

ssize_t HiddevSim::Read(int fd, void* /*buffer*/, std::size_t /*size*/)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    errno = m_open.count(fd) != 0 ? EAGAIN : EBADF;
    return -1;
}

int HiddevSim::WaitReadable(int fd, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto closed = [this, fd] { return m_open.count(fd) == 0; };
    if (timeoutMs < 0) {
        m_closed.wait(lock, closed);
    } else if (!m_closed.wait_for(lock, std::chrono::milliseconds(timeoutMs), closed)) {
        return 0;
    }
    errno = EBADF;
    return -1;
}

int HiddevSim::Answer(const HiddevModel& model, unsigned long request, void* arg)
{
    if (_IOC_TYPE(request) != 'H') {
        errno = ENOTTY;
        return -1;
    }
    const unsigned number = _IOC_NR(request);
    if (model.failing.count(number) != 0) {
        errno = EIO;
        return -1;
    }
    switch (number) {
    case _IOC_NR(HIDIOCAPPLICATION): {
        const std::uintptr_t index = reinterpret_cast<std::uintptr_t>(arg);
        if (index >= model.applications.size()) {
            errno = EINVAL;
            return -1;
        }
        return static_cast<int>(model.applications[index]);
    }
    case _IOC_NR(HIDIOCGDEVINFO): {
        auto* info = static_cast<hiddev_devinfo*>(arg);
        info->bustype = model.bustype;
        info->busnum = model.busnum;
        info->devnum = model.devnum;
        info->ifnum = model.ifnum;
        info->vendor = static_cast<__s16>(model.vendor);
        info->product = static_cast<__s16>(model.product);
        info->version = static_cast<__s16>(model.version);
        info->num_applications = static_cast<__u32>(model.applications.size());
        return 0;
    }
    case _IOC_NR(HIDIOCGCOLLECTIONINFO): {
        auto* info = static_cast<hiddev_collection_info*>(arg);
        if (info->index >= model.collections.size()) {
            errno = EINVAL;
            return -1;
        }
        const HiddevCollection& collection = model.collections[info->index];
        info->type = collection.type;
        info->usage = collection.usage;
        info->level = collection.level;
        return 0;
    }
    case _IOC_NR(HIDIOCGNAME(0)): {
        // As the kernel: the name and its NUL, cut to the request's size
        // (without a NUL when the name does not fit).
        const std::size_t size = std::min(model.name.size() + 1, static_cast<std::size_t>(_IOC_SIZE(request)));
        std::memcpy(arg, model.name.c_str(), size);
        return static_cast<int>(size);
    }
    default:
        errno = EINVAL;
        return -1;
    }
}

}  // namespace test
}  // namespace veltranova
