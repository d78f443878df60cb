#pragma once
#include <cstdint>
#include <memory>

namespace veltranova {
namespace utility {

// The address of a message of the in-process text channel.
class Target {
public:
    virtual ~Target() = default;
    // A new copy of this address, owned by the caller.
    virtual std::unique_ptr<Target> Clone() const = 0;

protected:
    Target() = default;
    Target(const Target&) = default;
    Target& operator=(const Target&) = default;
};

// An address made of a process id.
class ProcessIdTarget : public Target {
public:
    explicit ProcessIdTarget(std::int32_t id = DefaultId());
    ProcessIdTarget(const ProcessIdTarget&) = default;
    ProcessIdTarget& operator=(const ProcessIdTarget&) = default;

    std::unique_ptr<Target> Clone() const override;

    std::int32_t Id() const { return m_id; }

    // The id of the current process.
    static std::int32_t DefaultId();

private:
    std::int32_t m_id;
};

}  // namespace utility
}  // namespace veltranova
