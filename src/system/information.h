#pragma once

namespace veltranova {
namespace system {

// Facts of the running system; the kernel release numbers decide which
// workarounds the HID operator applies.
class Information {
public:
    virtual ~Information() = default;
    virtual int OSVersionType() = 0;
    virtual int OSVersionMajor() = 0;
    virtual int OSVersionMinor() = 0;
    virtual int OSVersionBuild() = 0;
    virtual int OSVersionPatchMajor() = 0;
    virtual int OSVersionPatchMinor() = 0;
    virtual bool IsServiceEnvironment() = 0;
};

}  // namespace system
}  // namespace veltranova
