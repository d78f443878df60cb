/*
 * Builds the list of candidate devices and keeps it under a lock. An enumeration empties the list,
 * scans the folders for node names, then turns serial nodes, bridges and hiddev nodes into
 * records, which pass through the All callback to AddNewDevice(), where the matching Device is
 * made and appended. Removal takes two steps: RemoveDevice() marks a device invalid, and
 * CleanDevice() or Clean() deletes it later. The connect location has a lock of its own, so it can
 * be read while a device view holds the list.
 */
#include "device/linux/devicemanagerimp.h"

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <utility>

#include "device/linux/enumerateh2c.h"
#include "device/linux/h2cdeviceimp.h"
#include "device/linux/hiddeviceimp.h"
#include "device/linux/serialdeviceimp.h"
#include "system/system.h"

namespace veltranova {
namespace device {
namespace linux {

const char* const dev_path[3] = {"/dev", "/dev/usb", "/dev/usb/hid"};

namespace {

bool Contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

// Copies text into a record field; false when it does not fit.
template <std::size_t N>
bool CopyField(char (&field)[N], const std::string& text)
{
    // The NUL needs room too: a 256-byte field takes at most 255 characters, and longer text is
    // refused rather than cut.
    if (text.size() >= N) {
        return false;
    }
    std::memcpy(field, text.c_str(), text.size() + 1);
    return true;
}

// The record of one node; false when a part does not fit in its field.
bool MakeRecord(DEVICE_INFORMATION& record, int type, const Dev& node, const std::string& location)
{
    record.type = type;
    return CopyField(record.name, node.name) && CopyField(record.dir, node.directory) &&
           CopyField(record.location, location);
}

// The text of a record field, which need not end in a NUL.
template <std::size_t N>
std::string FieldText(const char (&field)[N])
{
    // strnlen() stops at N, so a field filled to its last byte is still read within its bounds.
    return std::string(field, ::strnlen(field, N));
}

}  // namespace

DeviceManagerImp::DeviceManagerImp()
    : DeviceManagerImp(std::vector<std::string>(std::begin(dev_path), std::end(dev_path)), LoadLibUSB::Instance())
{
}

DeviceManagerImp::DeviceManagerImp(std::vector<std::string> folders, LoadLibUSB& usb)
    : m_folders(std::move(folders)),
      m_listLock(system::System::Instance().CreateMutexLight()),
      m_usb(usb),
      m_locationLock(system::System::Instance().CreateMutexLight())
{
}

DeviceManagerImp::~DeviceManagerImp()
{
    // After an explicit Finalize() this second run finds an empty list and no loaded library, and
    // does nothing more.
    Finalize();
}

bool DeviceManagerImp::Initialize(const std::string& location)
{
    m_usb.init_usb_library();  // without a library no bridge is listed
    // Stored before the enumeration, so that a notice called at its end already reads the new
    // location.
    SetConnectLocation(location);
    return EnumerateDevice();
}

LockedDevices DeviceManagerImp::GetDevices() const
{
    return LockedDevices(m_devices, *m_listLock);
}

bool DeviceManagerImp::EnumerateDevice()
{
    // The old list is taken out under the lock but deleted after it is given back, so closing
    // devices does not hold up users of the list.
    DeviceList previous;
    {
        system::MutexGuard guard(*m_listLock);
        previous.swap(m_devices);
    }
    previous.clear();  // each device closes itself
    // The scan only appends, so records left from the last run would list their nodes twice.
    m_nodes.clear();

    FindSerialHidDev();
    All callback(*this);
    EnumerateSerialDevice(callback);
    // The bridges need a usable USB library; when it cannot be used no
    // bridge is listed, and the hiddev devices, which need none, still are.
    if (m_usb.library_available()) {
        EnumerateH2cDevice(m_usb, callback);
    }
    EnumerateHidDevice(callback);

    // The flag is set before the walk: a notice registered too late for the walk is then called by
    // RegisterNotice() itself, so none misses the event.
    SetEnumerated();
    InvokeNotice(DEVICE_EVENT_ENUMERATED, nullptr);
    return true;
}

void DeviceManagerImp::FindSerialHidDev()
{
    for (const std::string& folder : m_folders) {
        // Closed however the walk ends, also by a failed allocation.
        const std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(folder.c_str()), &::closedir);
        // A folder that cannot be opened, such as one that does not exist, is skipped and the
        // others are still read.
        if (!directory) {
            continue;
        }
        while (const dirent* entry = ::readdir(directory.get())) {
            const std::string name = entry->d_name;
            // The name must end in a digit: ttyS0 and hiddev1 pass, a bare ttyUSB does not. The
            // empty test comes first because back() needs a character.
            if (name.empty() || std::strchr("0123456789", name.back()) == nullptr) {
                continue;
            }
            // Each pattern is tested on its own.
            for (const char* pattern : {"ttyS", "ttyUSB", "hiddev"}) {
                // The pattern may stand anywhere in the name. ttyUSB0 does not contain ttyS, so it
                // yields a single record.
                if (Contains(name, pattern)) {
                    m_nodes.push_back(Dev{folder, name});
                }
            }
        }
    }
}

void DeviceManagerImp::EnumerateSerialDevice(EnumerateCallback& callback)
{
    for (const Dev& node : m_nodes) {
        DEVICE_INFORMATION record;
        // The scan lets only three patterns through, so a name without hiddev is a serial node.
        // Its name doubles as its location, and a node whose parts do not fit the record is left
        // out.
        if (!Contains(node.name, "hiddev") && MakeRecord(record, DEVICE_TYPE_SERIAL, node, node.name)) {
            callback(record);
        }
    }
}

void DeviceManagerImp::EnumerateHidDevice(EnumerateCallback& callback)
{
    for (const Dev& node : m_nodes) {
        DEVICE_INFORMATION record;
        // All hiddev records carry the same location, so it does not tell two such nodes apart.
        if (Contains(node.name, "hiddev") && MakeRecord(record, DEVICE_TYPE_HID, node, "USB")) {
            callback(record);
        }
    }
}

void DeviceManagerImp::CleanDevice()
{
    // Declared before the guard, so the invalid devices are destroyed after the lock is given
    // back.
    DeviceList invalid;
    system::MutexGuard guard(*m_listLock);
    // The partition is stable to keep the valid devices in enumeration order: from valid, invalid,
    // valid, the first and third stay in that order and the second is moved out.
    auto firstInvalid = std::stable_partition(m_devices.begin(), m_devices.end(),
                                              [](const std::unique_ptr<Device>& device) { return device->IsValid(); });
    std::move(firstInvalid, m_devices.end(), std::back_inserter(invalid));
    m_devices.erase(firstInvalid, m_devices.end());
}

void DeviceManagerImp::Clean(const Device* device)
{
    std::unique_ptr<Device> removed;
    system::MutexGuard guard(*m_listLock);
    auto found = std::find_if(m_devices.begin(), m_devices.end(),
                              [device](const std::unique_ptr<Device>& listed) { return listed.get() == device; });
    // The argument is only compared, not dereferenced, so it may point to a device already
    // deleted. A device that is still valid stays listed.
    if (found != m_devices.end() && !(*found)->IsValid()) {
        removed = std::move(*found);
        m_devices.erase(found);
    }
}

std::string DeviceManagerImp::GetConnectLocation() const
{
    system::MutexGuard guard(*m_locationLock);
    return m_location;
}

void DeviceManagerImp::SetConnectLocation(const std::string& location)
{
    system::MutexGuard guard(*m_locationLock);
    m_location = location;
}

void DeviceManagerImp::RemoveDevice(Device* device)
{
    system::MutexGuard guard(*m_listLock);
    // The device is not looked up in the list first, so the caller must pass one that still
    // exists.
    device->SetInvalid();
}

void DeviceManagerImp::InsertDevice(std::unique_ptr<Device> device)
{
    system::MutexGuard guard(*m_listLock);
    m_devices.push_back(std::move(device));
}

void DeviceManagerImp::AddNewDevice(const DEVICE_INFORMATION& information)
{
    const std::string dir = FieldText(information.dir);
    const std::string name = FieldText(information.name);
    const std::string location = FieldText(information.location);
    std::unique_ptr<Device> device;
    switch (information.type) {
    case DEVICE_TYPE_SERIAL:
        // Records from EnumerateSerialDevice() carry the node name as location; the folder stands
        // in only when a record has none.
        device = std::make_unique<SerialDeviceImp>(dir, name, location.empty() ? dir : location);
        break;
    case DEVICE_TYPE_H2C_EX:
    case DEVICE_TYPE_H2C:
    case DEVICE_TYPE_H2C_EX2:
        // One class serves all three bridge types, so the type is passed on to it.
        device = std::make_unique<H2cDeviceImp>(information.type, dir, name, location, information.inMaxPacket,
                                                information.outMaxPacket, m_usb);
        break;
    case DEVICE_TYPE_HID:
        device = std::make_unique<HidDeviceImp>(dir, name, location);
        break;
    default:
        return;
    }
    InsertDevice(std::move(device));
}

void DeviceManagerImp::Finalize()
{
    DeviceList devices;
    {
        system::MutexGuard guard(*m_listLock);
        devices.swap(m_devices);
        m_nodes.clear();
    }
    // The devices go before the library is unloaded: each closes itself, and the bridges were
    // given the table whose entries point into that library.
    devices.clear();
    m_usb.close_usb_library();
}

bool All::operator()(const DEVICE_INFORMATION& information)
{
    m_manager.AddNewDevice(information);
    // True whatever AddNewDevice() did, so a record of an unknown type does not ask the enumerator
    // to stop.
    return true;
}

}  // namespace linux
}  // namespace device
}  // namespace veltranova
