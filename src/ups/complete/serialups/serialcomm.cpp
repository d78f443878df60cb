#include "ups/complete/serialups/serialcomm.h"

#include <mutex>
#include <utility>

#include "system/lifelong.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

namespace {

std::mutex& CommFactoryLock()
{
    static std::mutex lock;
    return lock;
}

CommFactory& CommFactorySlot()
{
    // Never destroyed: probes and proxies may still open links while the
    // process exits.
    static system::Lifelong<CommFactory> factory;
    return *factory;
}

}  // namespace

void SetCommFactory(CommFactory factory)
{
    std::lock_guard<std::mutex> hold(CommFactoryLock());
    CommFactorySlot() = std::move(factory);
}

std::unique_ptr<rs232::Comm> MakeComm(device::Device& device)
{
    CommFactory factory;
    {
        std::lock_guard<std::mutex> hold(CommFactoryLock());
        factory = CommFactorySlot();
    }
    return factory ? factory(device) : rs232::Comm::CreateComm(device);
}

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
