/*
 * Opens a hiddev node and keeps it only when the device behind it proves to be the expected UPS.
 * Open probes the fresh descriptor with IsHidUps before storing it, so a node that is turned away
 * never becomes the object's open device. The other queries work on a descriptor that the caller
 * passes in. Kernel access goes through HiddevIo::Current().
 */
#include "device/linux/hiddeviceimp.h"

#include <fcntl.h>
#include <linux/hiddev.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cstring>

#include "device/linux/serialdeviceimp.h"
#include "hid/linux/hiddevio.h"

namespace veltranova {
namespace device {
namespace linux {

namespace {

using hid::linux::HiddevIo;

// Walks the collections from index 0 until the request fails; true when one
// has the given usage.
bool HasCollection(HiddevIo& io, int fd, std::uint32_t usage)
{
    // The kernel refuses an index past the last collection, which ends the loop; any other failure
    // also counts as not found.
    for (std::uint32_t index = 0;; ++index) {
        hiddev_collection_info info = {};
        info.index = index;
        if (io.Ioctl(fd, HIDIOCGCOLLECTIONINFO, &info) < 0) {
            return false;
        }
        if (info.usage == usage) {
            return true;
        }
    }
}

}  // namespace

HidDeviceImp::HidDeviceImp(const std::string& dir, const std::string& name, const std::string& location)
    : m_dir(dir), m_name(name), m_fd(-1), m_valid(true), m_location(location)
{
}

HidDeviceImp::~HidDeviceImp()
{
    Close();
}

bool HidDeviceImp::Open(unsigned mode, bool /*flag*/)
{
    // An open object is refused, since a second descriptor would overwrite the first and leave it
    // unclosed.
    if (m_dir.empty() || m_name.empty() || IsOpen()) {
        return false;
    }
    HiddevIo& io = HiddevIo::Current();
    // O_CLOEXEC keeps programs started by this process from inheriting the descriptor.
    const int fd = io.Open(m_dir + "/" + m_name, OpenModeAccess(mode) | O_CLOEXEC);
    if (fd == -1) {
        return false;
    }
    if (!IsHidUps(fd)) {
        io.Close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void HidDeviceImp::Close()
{
    if (m_fd != -1) {
        HiddevIo::Current().Close(m_fd);
        m_fd = -1;
    }
}

bool HidDeviceImp::IsHidUps(int fd)
{
    HiddevIo& io = HiddevIo::Current();
    // A failed application request means there are no more applications.
    for (unsigned long index = 0;; ++index) {
        const int usage = io.IoctlValue(fd, HIDIOCAPPLICATION, index);
        if (usage == -1) {
            return false;
        }
        // A device can declare several applications, so one with another usage only moves the
        // search on to the next index.
        if (static_cast<std::uint32_t>(usage) != HID_UPS_APPLICATION_USAGE) {
            continue;
        }
        hiddev_devinfo info = {};
        if (io.Ioctl(fd, HIDIOCGDEVINFO, &info) < 0) {
            return false;
        }
        // A device with this collection is refused whatever its ids are, so IsHidUps and IsH2cUps
        // do not both accept the same device.
        if (HasCollection(io, fd, HID_H2C_COLLECTION_USAGE)) {
            return false;
        }
        // The kernel's record holds the ids as signed 16-bit numbers.
        if (static_cast<std::uint16_t>(info.vendor) == HID_UPS_VENDOR_ID &&
            static_cast<std::uint16_t>(info.product) == HID_UPS_PRODUCT_ID) {
            // The casts matter for ids from 0x8000 up: 0x8001 is held as -32767 and would not
            // equal its unsigned constant. Other ids let the loop go on until the applications run
            // out.
            return true;
        }
    }
}

bool HidDeviceImp::IsH2cUps(int fd)
{
    return HasCollection(HiddevIo::Current(), fd, HID_H2C_COLLECTION_USAGE);
}

bool HidDeviceImp::GetModelName(int fd, int /*unused*/, char* buffer, int* length)
{
    // On entry *length is the size of the buffer, on success the length of the text without its
    // NUL. A failure leaves both untouched.
    if (buffer == nullptr || length == nullptr || *length <= 0) {
        return false;
    }
    char name[256] = {};
    if (HiddevIo::Current().Ioctl(fd, HIDIOCGNAME(sizeof name), name) < 0) {
        return false;
    }
    // The kernel leaves a name that fills the field without its NUL.
    name[sizeof name - 1] = '\0';
    // One place is kept for the NUL: with *length 8, a name of ten characters is cut to 7 and
    // *length becomes 7. A size of 1 gives an empty text.
    const std::size_t count = std::min(std::strlen(name), static_cast<std::size_t>(*length - 1));
    std::memcpy(buffer, name, count);
    buffer[count] = '\0';
    *length = static_cast<int>(count);
    return true;
}

}  // namespace linux
}  // namespace device
}  // namespace veltranova
