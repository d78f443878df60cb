#pragma once
#include <termios.h>

#include <string>

#include "rs232/comm.h"

namespace veltranova {
namespace rs232 {
namespace linux {

// The link over a serial tty (DEVICE_TYPE_SERIAL): raw 8N1 through termios,
// 1200 to 9600 bit/s, the read expiry as the terminal's VTIME, paced writes
// and the modem-control pins. The device must be a device::linux::SerialDeviceImp
// and stay open while the link is used.
class SerialCommImp : public CommImpBase {
public:
    explicit SerialCommImp(device::Device& device);
    // Ends the break, drops DTR and RTS and restores the settings found by
    // Initialize, when the device is still open.
    ~SerialCommImp() override;
    SerialCommImp(const SerialCommImp&) = delete;
    SerialCommImp& operator=(const SerialCommImp&) = delete;

    // Discards both queues, then writes the whole buffer at once or, with a
    // send-word interval, byte by byte with the interval before every byte
    // but the first. Unpaced: the bytes written, -1 on an error before any;
    // paced: length, or the bytes written before the one that failed.
    int WriteOut(const void* data, int length) override;
    // Reads chunk by chunk (each read waits at most the read expiry for the
    // next byte) until a chunk holds a byte of endChars (all bytes of that
    // chunk count), expected bytes have come (-1: no expected length), the
    // buffer is full, or a read brings nothing. -1 once the read deadline
    // has passed without one of these.
    int ReadWithin(void* buffer, int size, const std::string& endChars, int expected) override;
    using CommImpBase::Read;

    // 1200, 2400, 4800 or 9600 as set; 0 for any other speed.
    int Baudrate() const override;
    // Only 1200, 2400, 4800 and 9600; discards unread input and applies the
    // rate at once. A refused or failed change keeps the old rate.
    bool SetBaudrate(int rate) override;
    bool GetPinState(unsigned& pins) override;
    bool SetPinState(unsigned pins, bool on) override;

    // Applies ms / 100 as VTIME (255, 25.5 s, for anything longer) and keeps
    // ms only when the terminal took it.
    void ExpireOfReading(int ms) override;
    using CommImpBase::ExpireOfReading;

    // Saves the terminal's settings and applies raw 8N1 at 1200 bit/s.
    bool Initialize() override;

private:
    // The device's open descriptor, -1 when it is closed (or not a tty device).
    int FileDesc() const;
    // Applies settings at once; on success they become the working settings.
    bool Apply(const termios& settings);

    termios m_settings;       // the working settings
    termios m_savedSettings;  // as found by Initialize, restored at the end
    bool m_configured = false;  // the saved settings were read and raw mode applied
};

}  // namespace linux
}  // namespace rs232
}  // namespace veltranova
