#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "device/linux/dynamic_load_usb.h"
#include "rs232/comm.h"

namespace veltranova {
namespace device {
namespace linux {
class H2cDeviceImp;
}
}  // namespace device
namespace rs232 {
namespace linux {

// Rate codes of the bridges' feature reports: 0 = 1200 bit/s, 1 = 2400,
// 2 = 4800, 3 = 9600, 4 = 14400. A rate not in the list has code 0.
int H2cRateCode(int rate);
int H2cRateOfCode(int code);

// What both bridge links share: the USB path to an open bridge device. Every
// call goes through the process's libusb table and picks the newer or the
// older API at the time of the call by the table's initialised flag; the
// handle, the interrupt endpoints and the packet sizes come from the device.
class H2cBridgePort {
public:
    // A device that is not a bridge has no handle: every operation fails.
    explicit H2cBridgePort(device::Device& device);

    usb_dev_handle* getDeviceHandleLibusb01() const;
    libusb_device_handle* getDeviceHandleLibusb10() const;
    int EndpointIn() const;   // -1 without an interrupt IN endpoint
    int EndpointOut() const;  // -1 without an interrupt OUT endpoint
    int EndInMaxPacketSize() const;
    int EndOutMaxPacketSize() const;
    int Type() const;  // the device's kind, -1 for no bridge

    // Whether the device has an open handle for the API in use.
    bool HasHandle() const;
    bool IsTimeout(int result) const;  // -7 newer, -110 older
    bool IsPipe(int result) const;     // -9 newer, -32 older

    // One HID class request for a feature report (interface 0, wIndex 0);
    // answers the bytes moved or a negative code.
    int SetReport(int id, const unsigned char* data, int length, int timeoutMs);
    int GetReport(int id, unsigned char* data, int length, int timeoutMs);
    // Feature-report exchanges that succeed only when the whole report moved.
    // A time-out or a stall is tried again, FEATURE_REPORT_ATTEMPTS times in
    // all (after a stall the device is reset first when resetAfterStall);
    // any other error fails at once. A failed read leaves data untouched.
    bool SetFeatureReport(int id, const unsigned char* data, int length, int timeoutMs, bool resetAfterStall);
    bool GetFeatureReport(int id, unsigned char* data, int length, int timeoutMs, bool resetAfterStall);

    // One interrupt transfer of a whole packet; answers 0 or a negative code,
    // the bytes moved in moved.
    int InterruptOut(const unsigned char* packet, int length, int timeoutMs, int& moved);
    int InterruptIn(unsigned char* packet, int length, int timeoutMs, int& moved);
    void ResetDevice();

    // Sends data as OUT packets of the endpoint's size: [report id (when
    // reportId is not -1), count, data..., padding]. Chunks are as long as a
    // packet carries, or one byte each with the interval (ms) paused before
    // every packet but the first. A transfer answering -11 is repeated after
    // 20 ms, at most twice per write; any other failure, or a transfer that
    // did not carry its whole chunk, ends the write. Answers the data bytes
    // the successful transfers carried.
    int WritePackets(int reportId, const void* data, int length, int intervalMs, int timeoutMs);

    // Takes the data of one received packet (moved bytes of packet) into out
    // (room bytes free); answers the bytes taken, 0 when it adds nothing.
    using PacketReader = std::function<int(const unsigned char* packet, int moved, unsigned char* out, int room)>;
    // Reads IN packets (byte 0 preset to presetByte) until a transfer brings
    // nothing, times out or fails, expected bytes (-1: none expected) are
    // stored, the buffer is full, or IDLE_PACKET_LIMIT packets in a row added
    // nothing; answers the bytes stored. minPacket: the least IN packet size
    // that can carry data. A read still going deadlineMs after it began
    // fails with -1 (the last transfer waits only for what is left).
    int ReadPackets(void* buffer, int size, int expected, int timeoutMs, int deadlineMs, int minPacket,
                    unsigned char presetByte, const PacketReader& reader);

    static constexpr int FEATURE_REPORT_ATTEMPTS = 3;
    static constexpr int TRY_AGAIN_REPEATS = 2;
    static constexpr std::uint32_t TRY_AGAIN_PAUSE_MS = 20;
    static constexpr int IDLE_PACKET_LIMIT = 32;

private:
    bool FeatureReport(bool set, int id, unsigned char* data, int length, int timeoutMs, bool resetAfterStall);

    device::linux::H2cDeviceImp* const m_bridge;
    device::linux::LoadLibUSB& m_usb;
};

// The link through the USB-to-serial bridge with product id 0x0005
// (DEVICE_TYPE_H2C). Feature report 0 carries [rate code, modem lines]; the
// serial bytes travel in interrupt packets [count, data..., padding].
class H2cCommImp : public CommImpBase {
public:
    // device is a device::linux::H2cDeviceImp that outlives the link.
    explicit H2cCommImp(device::Device& device);
    // Drops DTR and RTS while the device is open.
    ~H2cCommImp() override;
    H2cCommImp(const H2cCommImp&) = delete;
    H2cCommImp& operator=(const H2cCommImp&) = delete;

    // False without an open handle; otherwise sets 1200 bit/s.
    bool Initialize() override;
    // Data bytes that went out (a short count when a transfer failed).
    int WriteOut(const void* data, int length) override;
    // The terminator set is not used by this bridge.
    int ReadWithin(void* buffer, int size, const std::string& endChars, int expected) override;
    using CommImpBase::Read;
    int Baudrate() const override;
    // A rate outside the bridge's list is sent as code 0 and recorded as 1200.
    bool SetBaudrate(int rate) override;
    bool GetPinState(unsigned& pins) override;
    // Refuses 0x1B3; only DTR (0x008) and RTS (0x040) change the bridge.
    bool SetPinState(unsigned pins, bool on) override;

    // Feature report id (0) through the bridge, length bytes.
    bool SetFeatureReport(int id, char* data, int length);
    bool GetFeatureReport(int id, char* data, int length);
    // Whether a transfer result asks for the transfer to be repeated.
    bool NeedTryAgain(int result) const;

protected:
    usb_dev_handle* getDeviceHandleLibusb01() const;
    libusb_device_handle* getDeviceHandleLibusb10() const;
    int EndpointIn() const;
    int EndpointOut() const;
    int EndInMaxPacketSize() const;
    int EndOutMaxPacketSize() const;

private:
    H2cBridgePort m_port;
    int m_rate = 0;
    int m_modemLines = 0;  // the last line byte read from the bridge
};

}  // namespace linux
}  // namespace rs232
}  // namespace veltranova
