#pragma once
// Carries a stop of the HID UPS proxy to the HID operator its thread works
// with. The operator's read-write cycles run on its polling thread, which no
// stop flag reaches, and a cycle may pause a second before each new try of a
// failed request while the proxy thread waits for it: a stop from another
// thread stops the operator (HidOperator::StopBackground), which ends such a
// pause at once and fails the cycle as its failed request did.
#include <mutex>

namespace veltranova {
namespace hid {
class HidOperator;
}
namespace ups {
namespace complete {
namespace hidups {

class OperatorStop {
public:
    // Proxy thread: the operator is in use from now on (null: none). The
    // operator in use is replaced here before it is destroyed. One taken
    // into use after the stop is stopped at once.
    void Use(hid::HidOperator* op);
    // Any thread: stops the operator in use and every later one.
    void Raise();

private:
    std::mutex m_lock;  // over both below
    hid::HidOperator* m_inUse = nullptr;
    bool m_raised = false;
};

}  // namespace hidups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
