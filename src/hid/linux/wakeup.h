#pragma once

namespace veltranova {
namespace hid {
namespace linux {

// A descriptor another thread can make readable, so that a thread waiting on
// a device descriptor as well can be woken: an eventfd that stays readable
// once raised.
class WakeUp {
public:
    WakeUp();
    ~WakeUp();
    WakeUp(const WakeUp&) = delete;
    WakeUp& operator=(const WakeUp&) = delete;

    // The descriptor to wait on; -1 when it could not be made.
    int Fd() const { return m_fd; }
    // Makes the descriptor readable.
    void Raise();

private:
    int m_fd;
};

}  // namespace linux
}  // namespace hid
}  // namespace veltranova
