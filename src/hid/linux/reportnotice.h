#pragma once

namespace veltranova {
namespace hid {
namespace linux {

// What the interrupt-input thread calls when the device has input.
class ReportNotice {
public:
    virtual ~ReportNotice() = default;
    // Handles one batch of interrupt input; false when reading it failed.
    virtual bool OnInputNotice() = 0;
};

}  // namespace linux
}  // namespace hid
}  // namespace veltranova
