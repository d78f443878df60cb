#include "ups/complete/hidups/operatorstop.h"

#include "hid/hidoperator.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace hidups {

void OperatorStop::Use(hid::HidOperator* op)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_inUse = op;
    if (m_raised && op != nullptr) {
        op->StopBackground();
    }
}

void OperatorStop::Raise()
{
    // Under the lock: the proxy thread sets the operator aside here before
    // it destroys it. StopBackground only raises the operator's signals.
    std::lock_guard<std::mutex> hold(m_lock);
    m_raised = true;
    if (m_inUse != nullptr) {
        m_inUse->StopBackground();
    }
}

}  // namespace hidups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
