#pragma once
// Seams for the tests of the serial UPS families: a device that stands for
// nothing, a link that forwards to a link the test owns (the proxies and
// their probes delete the links they make), and the comm factory installed
// for one scope.
#include <atomic>
#include <memory>
#include <string>
#include <utility>

#include "device/device.h"
#include "rs232/comm.h"
#include "ups/complete/serialups/serialcomm.h"

namespace veltranova {
namespace test {

// A candidate device for code that only hands it to the comm factory.
class StubDevice : public device::Device {
public:
    explicit StubDevice(std::string name = "stub0", int type = device::DEVICE_TYPE_SERIAL)
        : m_name(std::move(name)), m_type(type)
    {
    }
    bool Open(unsigned, bool) override { return m_open = true; }
    void Close() override { m_open = false; }
    const std::string& ConnectLocation() const override { return m_name; }
    int Type() const override { return m_type; }
    bool IsOpen() const override { return m_open; }
    const std::string& Name() const override { return m_name; }
    bool IsValid() const override { return m_valid; }
    void SetInvalid() override { m_valid = false; }

private:
    std::string m_name;
    int m_type;
    bool m_open = true;
    bool m_valid = true;
};

// Every rs232::Comm call goes to the target, which outlives the forwarder.
class ForwardingComm : public rs232::Comm {
public:
    explicit ForwardingComm(rs232::Comm& target) : m_target(target) {}

    int Write(const void* data, int length) override { return m_target.Write(data, length); }
    int Read(void* buffer, int size, int endChar, int expected) override
    {
        return m_target.Read(buffer, size, endChar, expected);
    }
    int Read(void* buffer, int size, const std::string& endChars, int expected) override
    {
        return m_target.Read(buffer, size, endChars, expected);
    }
    bool ReadPastDeadline() const override { return m_target.ReadPastDeadline(); }
    int Baudrate() const override { return m_target.Baudrate(); }
    bool SetBaudrate(int rate) override { return m_target.SetBaudrate(rate); }
    bool GetPinState(unsigned& pins) override { return m_target.GetPinState(pins); }
    bool SetPinState(unsigned pins, bool on) override { return m_target.SetPinState(pins, on); }
    int IntervalOfSendWord() const override { return m_target.IntervalOfSendWord(); }
    int ExpireOfReading() const override { return m_target.ExpireOfReading(); }
    int ExpireOfWritting() const override { return m_target.ExpireOfWritting(); }
    void IntervalOfSendWord(int ms) override { m_target.IntervalOfSendWord(ms); }
    void ExpireOfReading(int ms) override { m_target.ExpireOfReading(ms); }
    void ExpireOfWritting(int ms) override { m_target.ExpireOfWritting(ms); }

private:
    rs232::Comm& m_target;
};

// Installs the serial families' comm factory while it lives; its destructor puts
// the default (rs232::Comm::CreateComm) back. One at a time.
class ScopedCommFactory {
public:
    explicit ScopedCommFactory(ups::complete::serialups::CommFactory factory);
    // Every link made is a ForwardingComm over target.
    explicit ScopedCommFactory(rs232::Comm& target);
    // Every request for a link gets none.
    static ScopedCommFactory NoLink();
    ~ScopedCommFactory();
    ScopedCommFactory(ScopedCommFactory&& other) noexcept;
    ScopedCommFactory(const ScopedCommFactory&) = delete;
    ScopedCommFactory& operator=(const ScopedCommFactory&) = delete;

    // The links the factory was asked for so far (the installed factory's
    // own count when it was given one).
    int Made() const { return m_made->load(); }

private:
    std::shared_ptr<std::atomic<int>> m_made = std::make_shared<std::atomic<int>>(0);
    bool m_installed = true;
};

}  // namespace test
}  // namespace veltranova
