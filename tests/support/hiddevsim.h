#pragma once
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "hid/linux/hiddevio.h"

namespace veltranova {
namespace test {

// One collection of a simulated device's report descriptor.
struct HiddevCollection {
    std::uint32_t usage = 0;
    std::uint32_t type = 1;  // 1 application, 0 physical, 2 logical
    std::uint32_t level = 0;
};

// What a simulated hiddev node answers.
struct HiddevModel {
    std::vector<std::uint32_t> applications;  // application usages, by index
    std::uint32_t bustype = 3;                // BUS_USB
    std::uint32_t busnum = 1;
    std::uint32_t devnum = 2;
    std::uint32_t ifnum = 0;
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    std::uint16_t version = 0;
    std::vector<HiddevCollection> collections;  // by index
    std::string name;                           // the device name string
    // Requests, by request number (_IOC_NR), that fail with EIO.
    std::set<unsigned> failing;

    // Makes the request fail.
    HiddevModel& Fail(unsigned long request);

    // The maker's HID UPS: one UPS application, the maker's vendor id,
    // product 0x0501, an application and a physical collection.
    static HiddevModel Ups();
};

// A stand-in for the hiddev system calls: nodes are paths mapped to models,
// descriptors are numbers far above the ones the kernel hands out, and every
// request is answered from the model the way the kernel answers it. Making
// one installs it as hid::linux::HiddevIo::Current(); destroying it puts back
// the one it replaced. Safe to call from several threads.
class HiddevSim : public hid::linux::HiddevIo {
public:
    static constexpr int FIRST_DESCRIPTOR = 1 << 20;

    HiddevSim();
    ~HiddevSim() override;
    HiddevSim(const HiddevSim&) = delete;
    HiddevSim& operator=(const HiddevSim&) = delete;

    // A node at path (for example the full path of a plain file named
    // hiddev0 in a scanned folder) that answers as the model says.
    void Attach(const std::string& path, HiddevModel model);

    int OpenDescriptors() const;  // descriptors open now
    int Opens() const;            // successful opens so far
    int Closes() const;           // successful closes so far
    int LastOpenFlags() const;    // flags of the last open, -1 before one

    int Open(const std::string& path, int flags) override;
    int Close(int fd) override;
    int Ioctl(int fd, unsigned long request, void* arg) override;
    // Interrupt input is not modelled: a read finds nothing (EAGAIN) and a
    // wait ends at its time-out, or with EBADF when the descriptor is closed.
    ssize_t Read(int fd, void* buffer, std::size_t size) override;
    int WaitReadable(int fd, int timeoutMs) override;

private:
    // Answers a request on an open node; sets errno and answers -1 on failure.
    int Answer(const HiddevModel& model, unsigned long request, void* arg);

    hid::linux::HiddevIo* m_previous;
    mutable std::mutex m_mutex;
    std::condition_variable m_closed;
    std::map<std::string, HiddevModel> m_models;  // by path
    std::map<int, std::string> m_open;            // descriptor to path
    int m_nextDescriptor = FIRST_DESCRIPTOR;
    int m_opens = 0;
    int m_closes = 0;
    int m_lastFlags = -1;
};

}  // namespace test
}  // namespace veltranova
