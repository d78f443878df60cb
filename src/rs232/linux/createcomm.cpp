#include "rs232/comm.h"

#include "device/device.h"
#include "rs232/linux/h2ccommimp.h"
#include "rs232/linux/h2ccommimpex.h"
#include "rs232/linux/serialcommimp.h"

namespace veltranova {
namespace rs232 {

std::unique_ptr<Comm> Comm::CreateComm(device::Device& device)
{
    std::unique_ptr<CommImpBase> link;
    switch (device.Type()) {
    case device::DEVICE_TYPE_SERIAL:
        link = std::make_unique<linux::SerialCommImp>(device);
        break;
    case device::DEVICE_TYPE_H2C:
        link = std::make_unique<linux::H2cCommImp>(device);
        break;
    case device::DEVICE_TYPE_H2C_EX:
    case device::DEVICE_TYPE_H2C_EX2:
        link = std::make_unique<linux::H2cCommImpEx>(device);
        break;
    default:
        return nullptr;  // a hiddev device speaks no serial protocol
    }
    // A closed device, or one whose settings cannot be read, gives no link.
    if (!link->Initialize()) {
        return nullptr;
    }
    return link;
}

}  // namespace rs232
}  // namespace veltranova
