/*
 * Matches protocol classes to devices by Type() alone: serial nodes and all three bridge types
 * carry the serial class, hiddev nodes the HID class.
 */
#include "device/device.h"

namespace veltranova {
namespace device {

bool Device::IsProtocolCompatiable(unsigned protocol) const
{
    switch (protocol) {
    case PROTOCOL_CLASS_SERIAL: {
        const int type = Type();
        return type == DEVICE_TYPE_H2C_EX || type == DEVICE_TYPE_H2C || type == DEVICE_TYPE_SERIAL ||
               type == DEVICE_TYPE_H2C_EX2;
    }
    case PROTOCOL_CLASS_HID:
        return Type() == DEVICE_TYPE_HID;
    default:
        return false;
    }
}

}  // namespace device
}  // namespace veltranova
