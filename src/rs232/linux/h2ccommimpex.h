#pragma once
#include <string>

#include "rs232/comm.h"
#include "rs232/linux/h2ccommimp.h"

namespace veltranova {
namespace rs232 {
namespace linux {

// The link through the USB-to-serial bridge with product id 0x0601
// (DEVICE_TYPE_H2C_EX and DEVICE_TYPE_H2C_EX2). Every report starts with its
// report id; the bridge must report ready (or be activated and send its ready
// notice) before each write and each rate change.
class H2cCommImpEx : public CommImpBase {
public:
    // device is a device::linux::H2cDeviceImp that outlives the link. The
    // report ids start as those of DEVICE_TYPE_H2C_EX.
    explicit H2cCommImpEx(device::Device& device);
    H2cCommImpEx(const H2cCommImpEx&) = delete;
    H2cCommImpEx& operator=(const H2cCommImpEx&) = delete;

    // False without an open handle; a DEVICE_TYPE_H2C_EX2 device switches to
    // its report ids; then sets 1200 bit/s.
    bool Initialize() override;
    // Data bytes that went out; 0 when the bridge is not ready.
    int WriteOut(const void* data, int length) override;
    // The terminator set is not used by this bridge; the data of a packet
    // after its first CR are dropped.
    int ReadWithin(void* buffer, int size, const std::string& endChars, int expected) override;
    using CommImpBase::Read;
    int Baudrate() const override;
    // A rate outside the bridge's list is sent as code 0 and recorded as 1200.
    bool SetBaudrate(int rate) override;
    // This bridge has no modem lines: no pin is reported, any mask is accepted.
    bool GetPinState(unsigned& pins) override;
    bool SetPinState(unsigned pins, bool on) override;

    // A feature report through the bridge; a successful write is followed by
    // 400 ms of pauses for the bridge to take it.
    bool SetFeatureReport(int id, char* data, int length);
    bool GetFeatureReport(int id, char* data, int length);
    // Whether the bridge is ready, activating it and waiting for its ready
    // notice when it is not.
    bool ExH2cReady();
    bool ExH2cSetActive(bool active);
    // Waits between one and two seconds for the ready notice.
    bool ExH2cReadyByInterrupt();
    bool NeedTryAgain(int result) const;

protected:
    usb_dev_handle* getDeviceHandleLibusb01() const;
    libusb_device_handle* getDeviceHandleLibusb10() const;
    int EndpointIn() const;
    int EndpointOut() const;
    int EndInMaxPacketSize() const;
    int EndOutMaxPacketSize() const;

private:
    bool ReadReadyFlag(bool& ready);

    H2cBridgePort m_port;
    int m_rate = 0;
    unsigned char m_readyId = 0x28;
    unsigned char m_activeId = 0x29;
    unsigned char m_inputId = 0x2A;
    unsigned char m_outputId = 0x2B;
    unsigned char m_rateId = 0x33;
};

}  // namespace linux
}  // namespace rs232
}  // namespace veltranova
