#pragma once
#include <string>

#include "device/device.h"

namespace veltranova {
namespace device {
namespace linux {

// A serial tty node (Type() DEVICE_TYPE_SERIAL).
class SerialDeviceImp : public Device {
public:
    SerialDeviceImp(const std::string& dir, const std::string& name, const std::string& location);
    ~SerialDeviceImp() override;
    SerialDeviceImp(const SerialDeviceImp&) = delete;
    SerialDeviceImp& operator=(const SerialDeviceImp&) = delete;

    // Opens dir/name with the access of the mode; refused when dir or name is
    // empty, when already open, or when the node is not a terminal. The node
    // never becomes the process's controlling terminal, and the open does not
    // wait for a carrier; the descriptor it keeps is blocking.
    bool Open(unsigned mode, bool flag) override;
    void Close() override;
    const std::string& ConnectLocation() const override { return m_location; }
    int Type() const override { return DEVICE_TYPE_SERIAL; }
    bool IsOpen() const override { return m_fd != -1; }
    const std::string& Name() const override { return m_name; }
    bool IsValid() const override { return m_valid; }
    void SetInvalid() override { m_valid = false; }

    // The open descriptor, -1 when closed.
    int FileDesc() const { return m_fd; }

private:
    std::string m_dir;
    std::string m_name;
    std::string m_location;
    int m_fd;
    bool m_valid;
};

// The access flag of an open mode: 3 read and write, 2 write only, anything
// else read only.
int OpenModeAccess(unsigned mode);

}  // namespace linux
}  // namespace device
}  // namespace veltranova
