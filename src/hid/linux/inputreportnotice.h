#pragma once
#include <atomic>

#include "hid/linux/reportnotice.h"
#include "hid/linux/wakeup.h"
#include "system/synchronize.h"
#include "system/threadadaptor.h"

namespace veltranova {
namespace hid {
namespace linux {

// The interrupt-input thread of an operator: waits for the hiddev descriptor
// to have input, resets the input-handled signal (manual-reset: raised while
// no batch is being handled), raises the input-arrived signal and lets the
// operator handle the input, which raises input-handled at its end. A
// polling thread that saw input-arrived therefore waits only while a batch
// is in progress, however many batches it saw at once. A failed read, an exceptional condition or a failed wait
// raise the device-failure signal and end the thread (the operator is then
// lost, and a condition that persists would only be seen again and again).
// Stop wakes the wait at once, so the thread ends within a bounded time also
// when the device sends nothing.
class InputReportNotice : public system::ThreadAdaptor {
public:
    InputReportNotice(system::Synchronize& deviceFailure, system::Synchronize& inputArrived,
                      system::Synchronize& inputHandled, int fd, ReportNotice& notice);
    ~InputReportNotice() override;

    // Starts the thread when it has not run yet; false when it could not be
    // started (also when no wake-up descriptor could be made, since such a
    // thread could not be stopped).
    bool Start();
    // Sets the stop flag and wakes the thread.
    void Stop();
    // Joins the thread when it was started.
    void Join();

protected:
    // 0 when stopped, -1 after a failure.
    int OnRun() override;

private:
    system::Synchronize& m_deviceFailure;
    system::Synchronize& m_inputArrived;
    system::Synchronize& m_inputHandled;
    const int m_fd;
    std::atomic<bool> m_stop{false};
    ReportNotice& m_notice;
    WakeUp m_wake;
    bool m_started = false;  // used by the thread that starts and joins
};

}  // namespace linux
}  // namespace hid
}  // namespace veltranova
