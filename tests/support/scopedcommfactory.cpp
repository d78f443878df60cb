/*
 * Wraps a comm factory in one that counts requests, installs it for the serial families and puts
 * the default back at the end. The installed function shares ownership of the counter, so it does
 * not depend on the object's address when that is moved.
 */
#include "support/scopedcommfactory.h"

#include <utility>

namespace veltranova {
namespace test {

namespace serialups = ups::complete::serialups;

ScopedCommFactory::ScopedCommFactory(serialups::CommFactory factory)
{
    serialups::SetCommFactory([made = m_made, factory = std::move(factory)](device::Device& device) {
        ++*made;
        return factory ? factory(device) : std::unique_ptr<rs232::Comm>();
    });
}

ScopedCommFactory::ScopedCommFactory(rs232::Comm& target)
    : ScopedCommFactory([&target](device::Device&) { return std::make_unique<ForwardingComm>(target); })
{
}

ScopedCommFactory ScopedCommFactory::NoLink()
{
    return ScopedCommFactory(serialups::CommFactory([](device::Device&) { return std::unique_ptr<rs232::Comm>(); }));
}

// Both objects share the count, but the source gives up the duty to restore; otherwise its
// destructor would uninstall the factory still in use.
ScopedCommFactory::ScopedCommFactory(ScopedCommFactory&& other) noexcept
    : m_made(other.m_made), m_installed(other.m_installed)
{
    other.m_installed = false;
}

ScopedCommFactory::~ScopedCommFactory()
{
    if (m_installed) {
        serialups::SetCommFactory(serialups::CommFactory());
    }
}

}  // namespace test
}  // namespace veltranova
