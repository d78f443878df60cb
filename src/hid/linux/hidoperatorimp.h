#pragma once
#include <sys/time.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "hid/hidoperatorimpbase.h"
#include "hid/linux/deviceremovednotice.h"
#include "hid/linux/hidoperatorenvironment.h"
#include "hid/linux/inputreportnotice.h"
#include "hid/linux/kernelversion.h"
#include "hid/linux/reportnotice.h"
#include "system/mutex.h"
#include "system/synchronize.h"
#include "system/threadadaptor.h"

namespace veltranova {
namespace device {
class DeviceManager;
namespace linux {
class HidDeviceImp;
}
}  // namespace device
namespace system {
class Information;
class Wait;
}  // namespace system
namespace hid {
namespace linux {

class CapabilityImp;
class TempoClock;

// The HID operator over a hiddev node. It runs two threads: the polling
// thread (the tick and the read-write cycle) and the interrupt-input thread.
//
// Locks: the polled lock over the polled set; the value lock, held by the
// polling thread for a whole read-write cycle and by value assignments; the
// tempo lock over the four burst times. None is held while a notice of the
// operator's own is called, except the value lock inside a cycle (a notice
// must therefore not write values, call Refresh or Flush).
class HidOperatorImp : public HidOperatorImpBase, public system::ThreadAdaptor, public ReportNotice {
public:
    // Workaround flags.
    enum { WORKAROUND_CTRL_REQUEST_DELAY = 1, WORKAROUND_NO_INTERRUPT_INPUT = 2 };

    // An operator for the opened device, which must stay open while the
    // operator lives. Nothing is asked of the device before Initialize.
    explicit HidOperatorImp(const device::linux::HidDeviceImp& device,
                            const HidOperatorEnvironment& environment = HidOperatorEnvironment());
    // Unregisters the removal notice, stops and joins both threads, then
    // releases everything; value pointers handed out become invalid.
    ~HidOperatorImp() override;

    using HidOperator::GetValueObject;
    UsageValue* GetValueObject(int reportType, Usage usage, const std::vector<Usage>& path) override;
    const std::string& TranslateToString(const UsageValue& value) override;
    bool Refresh() override;
    bool Flush() override;
    bool RegisterPolled(UsageValue* value) override;
    bool UnregisterPolled(UsageValue* value) override;
    bool IsHidApplication(const Usage& usage) override;
    bool Initialize(const Identity& wanted) override;
    bool IsIntInSupported() const override;
    bool IsGetInputReportSupported() const override { return true; }
    bool FetchIdentity(Identity& out) const override;
    bool IsError(bool throwIt) override;
    bool StopBackground() override;

    // Handles one batch of interrupt input (on the interrupt-input thread):
    // fetches each input report the batch names once.
    bool OnInputNotice() override;

    // The burst tempo of workaround flag 1: notes the time of an interrupt
    // input.
    void InterruptInTempoForecast();
    // With workaround flag 1: pauses (less than 100 ms) while a burst of
    // interrupt input is expected; called before every report is sent or
    // fetched on request.
    void CtrlRequestDelay();
    // Whether the running kernel release lies between low and high, each
    // component compared on its own.
    bool CheckKernelVersion(const kernel_version& low, const kernel_version& high) const;
    // The device is gone: raises the device-failure signal and waits for the
    // polling thread to end when it runs.
    void OnDeviceRemovedNotice(unsigned id);
    // The workaround flags Initialize set.
    unsigned WorkaroundFlags() const { return m_workarounds; }
    // Whether the kernel hands interrupt input out as usage references.
    bool IsUsageReferenceMode() const { return m_usageRefMode; }

protected:
    // The polling thread.
    int OnRun() override;
    // Ends the polling thread and joins it, once (later calls do nothing).
    // The destructor calls it; a derived class calls it from its own
    // destructor, so that the thread never calls into the object while its
    // type changes.
    void EndPolling();

private:
    // Discovery.
    bool GetCollection();
    bool InitUsageValues();
    bool InitReports();

    // Kernel requests on the device's descriptor.
    int Request(unsigned long request, void* argument) const;
    // Fetches a report (kernel type 1 input, 3 feature) and reads its
    // values: every value of an input report, only the values marked
    // DIRTY_FEATURE_READ of a feature report.
    bool ReportRead(int kernelType, int id);
    // Sends a feature report.
    bool FeatureWrite(int id);
    // Sends an output report.
    bool OutputWrite(int id);
    // Sends the report once for each of its values, each time with one more
    // value set.
    bool SendReport(int kernelType, int id);
    // Calls the value's notice on an operator thread: nothing it throws
    // leaves the call.
    void NotifyRead(UsageValue& value);

    // The polling thread's loop; returns when the error signal is raised.
    void Poll(system::Wait& wait);
    // Marks every polled value for the next cycle.
    void MarkPolled();
    // One read-write cycle under the value lock; false when it failed.
    bool Cycle();
    bool CycleLocked();
    // Tries the request up to three times, pausing before each new try;
    // false when it still fails, or when the device fails or the operator is
    // stopped (StopBackground) during a pause.
    template <class Attempt>
    bool WithRetry(Attempt attempt);
    // Raises the error signal and wakes a retry pause.
    void RaiseStop();

    // Second-and-microsecond times of the burst tempo.
    static timeval AddTime(const timeval& a, const timeval& b);
    static timeval SubTime(const timeval& a, const timeval& b);
    static int CompareTime(const timeval& a, const timeval& b);
    static void ClearTime(timeval& time);

    const device::linux::HidDeviceImp& m_device;
    device::DeviceManager& m_manager;
    system::Information& m_information;
    TempoClock& m_clock;
    const std::uint32_t m_tickMilliseconds;
    const std::uint32_t m_retryPauseMilliseconds;

    std::map<Usage, int> m_collections;  // collection usage to the index of its first collection
    std::unique_ptr<system::Mutex> m_polledLock;
    std::unique_ptr<system::Mutex> m_valueLock;
    std::unique_ptr<system::Synchronize> m_inputArrived;   // auto-reset
    std::unique_ptr<system::Synchronize> m_error;          // manual-reset, never reset
    std::unique_ptr<system::Synchronize> m_cycleRequest;   // auto-reset
    std::unique_ptr<system::Synchronize> m_deviceFailure;  // auto-reset
    std::unique_ptr<system::Synchronize> m_cycleDone;      // auto-reset
    std::unique_ptr<system::Synchronize> m_inputHandled;   // manual-reset: raised while no input is handled
    std::unique_ptr<system::Synchronize> m_threadStarted;  // auto-reset
    std::unique_ptr<system::Synchronize> m_pollingEnded;   // manual-reset
    std::set<UsageValue*> m_polled;                         // under m_polledLock
    unsigned m_workarounds = 0;                             // set before the threads start

    std::unique_ptr<system::Mutex> m_tempoLock;  // over the four times
    timeval m_burstPeriod{};
    timeval m_previousBurstLength{};
    timeval m_burstAnchor{};
    timeval m_burstOffset{};

    bool m_intInSupported = true;
    bool m_usageRefMode = false;  // set before the threads start
    std::unique_ptr<InputReportNotice> m_input;
    std::shared_ptr<DeviceRemovedNotice::Target> m_removal;
    bool m_noticeRegistered = false;
    unsigned m_noticeId = 0;
    bool m_initialized = false;
    std::atomic<bool> m_pollingStarted{false};
};

}  // namespace linux
}  // namespace hid
}  // namespace veltranova
