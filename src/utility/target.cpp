/*
 * Makes addresses from a process id; Clone copies the stored id rather than asking for the current
 * one again.
 */
#include "utility/target.h"

#include <unistd.h>

namespace veltranova {
namespace utility {

ProcessIdTarget::ProcessIdTarget(std::int32_t id) : m_id(id) {}

std::unique_ptr<Target> ProcessIdTarget::Clone() const { return std::make_unique<ProcessIdTarget>(*this); }

std::int32_t ProcessIdTarget::DefaultId() { return static_cast<std::int32_t>(::getpid()); }

}  // namespace utility
}  // namespace veltranova
