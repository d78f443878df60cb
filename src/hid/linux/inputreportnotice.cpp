/*
 * Runs a thread that waits on a device descriptor and a wake-up descriptor together and passes
 * each readiness for input to a notice. Start, Stop and Join belong to the owner, in that order;
 * Stop reaches the loop through the atomic flag and the wake-up.
 */
#include "hid/linux/inputreportnotice.h"

#include <cerrno>

#include "hid/linux/hiddevio.h"

namespace veltranova {
namespace hid {
namespace linux {

InputReportNotice::InputReportNotice(system::Synchronize& deviceFailure, system::Synchronize& inputArrived,
                                     system::Synchronize& inputHandled, int fd, ReportNotice& notice)
    : m_deviceFailure(deviceFailure),
      m_inputArrived(inputArrived),
      m_inputHandled(inputHandled),
      m_fd(fd),
      m_notice(notice)
{
}

InputReportNotice::~InputReportNotice() = default;

bool InputReportNotice::Start()
{
    if (m_started || m_wake.Fd() == -1) {
        return false;
    }
    m_started = StartThread();
    return m_started;
}

void InputReportNotice::Stop()
{
    // The flag goes first: were the wake-up raised before it, the loop could wake, find the flag
    // still false and go round again.
    m_stop.store(true);
    m_wake.Raise();
}

void InputReportNotice::Join()
{
    if (m_started) {
        JoinThread();
        m_started = false;
    }
}

int InputReportNotice::OnRun()
{
    try {
        while (!m_stop.load()) {
            const int ready = HiddevIo::Current().WaitInput(m_fd, m_wake.Fd(), -1);
            if (m_stop.load()) {
                break;
            }
            if (ready < 0) {
                // An interrupted wait says nothing about the device, so it is simply repeated.
                if (errno == EINTR || errno == EAGAIN) {
                    continue;
                }
                m_deviceFailure.Active();
                return -1;
            }
            if ((ready & HiddevIo::WAIT_INPUT) != 0) {
                // Lowered before input-arrived is raised, so a thread woken by that signal cannot
                // pass on the raised state left by the previous batch.
                m_inputHandled.Reset();
                m_inputArrived.Active();
                if (!m_notice.OnInputNotice()) {
                    m_deviceFailure.Active();
                    return -1;
                }
            } else if ((ready & HiddevIo::WAIT_EXCEPTION) != 0) {
                m_deviceFailure.Active();
                return -1;
            }
            // Otherwise the wake-up: the stop flag is looked at again.
        }
    } catch (...) {
        m_deviceFailure.Active();
        return -1;
    }
    return 0;
}

}  // namespace linux
}  // namespace hid
}  // namespace veltranova
