#pragma once
#include <memory>
#include <string>

#include "system/operationscope.h"

namespace veltranova {
namespace device {
class Device;
}
namespace rs232 {

// Pins of a 9-pin serial connector, as masks: bit (pin number - 1).
enum : unsigned {
    PIN_DCD = 0x001,
    PIN_RXD = 0x002,
    PIN_TXD = 0x004,  // the break condition
    PIN_DTR = 0x008,
    PIN_GND = 0x010,
    PIN_DSR = 0x020,
    PIN_RTS = 0x040,
    PIN_CTS = 0x080,
    PIN_RI = 0x100,
    // SetPinState refuses any of these; GetPinState reports only these.
    PINS_NOT_SETTABLE = PIN_DCD | PIN_RXD | PIN_GND | PIN_DSR | PIN_CTS | PIN_RI,
    PINS_REPORTED = PIN_DCD | PIN_DSR | PIN_CTS | PIN_RI,
};

// The byte link to a UPS. Used by one thread at a time; it refers to its
// device, which must outlive it.
class Comm {
public:
    virtual ~Comm() = default;

    // Makes and initialises the link for an opened serial or bridge device;
    // null for a hiddev device, a closed device or a failed initialisation.
    static std::unique_ptr<Comm> CreateComm(device::Device& device);

    // Bytes accepted, 0 or a short count on failure (-1 on an error of an
    // unpaced serial write).
    virtual int Write(const void* data, int length) = 0;
    // Reads into buffer (at most size bytes) until a byte of the terminator
    // (none when endChar is -1) arrives, expected bytes (-1: no expected
    // length) have arrived, the buffer is full, or a read times out. A read
    // that is still going at its deadline (READ_DEADLINE_EXPIRIES read
    // expiries after it began) fails with -1: a line that keeps sending
    // without ever finishing a reply cannot hold the link.
    virtual int Read(void* buffer, int size, int endChar, int expected) = 0;
    virtual int Read(void* buffer, int size, const std::string& endChars, int expected) = 0;
    // True when the last Read since the last Write failed at its deadline:
    // the line was sending, but nothing that ended a reply. Whoever would
    // try the same exchange again gives up instead
    // (ups::protocol::NoFurtherTry). The mark belongs to one exchange: the
    // next Write clears it. A link without a deadline never fails this way.
    virtual bool ReadPastDeadline() const { return false; }
    virtual int Baudrate() const = 0;
    virtual bool SetBaudrate(int rate) = 0;
    virtual bool GetPinState(unsigned& pins) = 0;
    virtual bool SetPinState(unsigned pins, bool on) = 0;
    // Pause between the bytes of one write, read and write time-outs (ms).
    virtual int IntervalOfSendWord() const = 0;
    virtual int ExpireOfReading() const = 0;
    virtual int ExpireOfWritting() const = 0;
    virtual void IntervalOfSendWord(int ms) = 0;
    virtual void ExpireOfReading(int ms) = 0;
    virtual void ExpireOfWritting(int ms) = 0;
};

// The read deadline in read expiries: 10 s at the default 500 ms, well
// above the longest reply of any family at 1200 bit/s.
constexpr int READ_DEADLINE_EXPIRIES = 20;

// Base of the three links: the device, the pacing and the time-outs.
class CommImpBase : public Comm {
public:
    explicit CommImpBase(device::Device& device) : m_device(device) {}

    int Read(void* buffer, int size, int endChar, int expected) override
    {
        return Read(buffer, size, endChar == -1 ? std::string() : std::string(1, static_cast<char>(endChar)),
                    expected);
    }
    // Every write and read of the three links comes through here, so the
    // deadline's mark is kept in one place. A write begins a new exchange,
    // which inherits no mark of an earlier one.
    int Write(const void* data, int length) final
    {
        m_readPastDeadline = false;
        return WriteOut(data, length);
    }
    // A read that fails at its deadline also ends the operation of the
    // calling thread (system::EndOperation).
    int Read(void* buffer, int size, const std::string& endChars, int expected) final
    {
        const int got = ReadWithin(buffer, size, endChars, expected);
        m_readPastDeadline = got == -1;
        if (m_readPastDeadline) {
            system::EndOperation();
        }
        return got;
    }
    bool ReadPastDeadline() const override { return m_readPastDeadline; }

    int IntervalOfSendWord() const override { return m_sendWordInterval; }
    int ExpireOfReading() const override { return m_readExpire; }
    int ExpireOfWritting() const override { return m_writeExpire; }
    void IntervalOfSendWord(int ms) override { m_sendWordInterval = ms; }
    void ExpireOfReading(int ms) override { m_readExpire = ms; }
    void ExpireOfWritting(int ms) override { m_writeExpire = ms; }

    // How long one read may last in all (ms); an expiry below a tenth of a
    // second counts as a tenth, the shortest wait of a serial read.
    int ReadDeadline() const { return READ_DEADLINE_EXPIRIES * (m_readExpire < 100 ? 100 : m_readExpire); }

    // Called only by CreateComm, once, before the link is handed out.
    virtual bool Initialize() { return true; }

protected:
    // The link's own write (what Write answers).
    virtual int WriteOut(const void* data, int length) = 0;
    // The link's own read, bounded by ReadDeadline: -1 only when the
    // deadline passed before a reply ended.
    virtual int ReadWithin(void* buffer, int size, const std::string& endChars, int expected) = 0;

    device::Device& m_device;
    int m_sendWordInterval = 0;
    int m_readExpire = 500;
    int m_writeExpire = 0;

private:
    bool m_readPastDeadline = false;
};

}  // namespace rs232
}  // namespace veltranova
