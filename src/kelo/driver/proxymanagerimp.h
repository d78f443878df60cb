#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "device/device.h"
#include "device/devicemanager.h"
#include "device/devicenotice.h"
#include "kelo/driver/conversebacker.h"
#include "kelo/driver/familytable.h"
#include "kelo/driver/proxymanager.h"
#include "system/mutex.h"
#include "system/stopflag.h"
#include "system/synchronize.h"
#include "system/threadadaptor.h"
#include "system/wait.h"
#include "ups/complete/extrainfo.h"
#include "ups/complete/proxybase.h"

namespace veltranova {
namespace kelo {
namespace driver {

// What the proxy manager wants to hear of the device manager.
class DeviceNoticeAwarer {
public:
    virtual ~DeviceNoticeAwarer() = default;
    virtual void DeviceArrived(device::Device* device) = 0;
    virtual void DeviceRemoved(device::Device* device) = 0;
};

// The device manager's notice of a proxy manager: arrivals and removals go to
// the awarer, every other event is ignored.
class MyDeviceNotice : public device::DeviceNotice {
public:
    explicit MyDeviceNotice(DeviceNoticeAwarer* awarer) : m_awarer(awarer) {}
    void operator()(unsigned id, int event, device::Device* device) override;
    std::unique_ptr<device::DeviceNotice> Clone() const override;

private:
    DeviceNoticeAwarer* m_awarer;
};

// One registered proxy.
struct ProxySet {
    // The value of the process-wide proxy id counter, which then grows by one:
    // ids are 0, 1, 2, ... for the life of the process.
    static std::uint32_t IdCounter();

    std::uint32_t proxyId = 0;
    std::shared_ptr<ups::complete::ProxyBase> proxyObject;
};

// One probe thread: tries the families of the table in order on one opened
// device until one recognises it or another probe thread of the pass has
// raised the found signal. The run's stop flag is bound to the thread: once
// it is raised a probe begins no further exchange.
class ProxyExam : public system::ThreadAdaptor {
public:
    ProxyExam(device::Device* device, system::Synchronize* foundSignal, const FamilyTable& families,
              system::StopFlag& stopFlag);

    bool Start() { return StartThread(); }
    // Joins the thread (when no multi-object wait has joined it).
    bool Join() { return JoinThread(); }

    // Read once the thread has ended.
    device::Device* GetDevice() const { return m_device; }
    bool Ok() const { return m_ok; }
    int Type() const { return m_type; }
    const ups::complete::ExtraInfo& Info() const { return m_extraInfo; }

private:
    int OnRun() override;

    device::Device* const m_device;            // not owned
    system::Synchronize* const m_foundSignal;  // the pass's, manual reset, not owned
    const FamilyTable& m_families;
    system::StopFlag& m_stopFlag;  // the run's, not owned
    bool m_ok = false;
    int m_type = -1;
    ups::complete::ExtraInfo m_extraInfo;
};

// The names of models whose disconnection is not expected (IsUnexpectedDisconnect).
extern const char* const UNEXPECTED_DISCONNECT_MODELS[3];

// Finds the UPS and owns its one proxy. Its probing thread runs passes: it
// opens the candidate devices that match the connect location, probes them
// all at once (one ProxyExam each), builds, starts and registers the proxy of
// the first device recognised and closes the others; then it serves until
// the proxy's thread ends, removes the proxy, closes its device and waits
// (BETWEEN_PASSES_MS, a stop or a device arrival) before the next pass.
//
// Stop ends the probing thread in every phase: it marks the run stopping
// under the proxy list's lock (a pass then builds and registers no proxy, and
// a proxy whose start-up is under way is stopped by whichever side comes
// second), raises the run's stop flag (a probe begins no further exchange),
// the pass's found signal (probe threads try no further family) and the
// registered or starting proxy's stop flag, wakes the wait between passes,
// stops that proxy and joins the thread. A probe thread inside an exchange
// is awaited, for that exchange only. AbandonFinding does all of this but the
// waiting: the proxy stops at its next exchange, the probing thread ends
// after the pass.
//
// FindProxy hands out shared references; the probing thread deletes a lost
// proxy (on its own thread, its device still open) only after every such
// reference has been dropped, so hold them briefly.
class ProxyManagerImp final : public ProxyManager, public DeviceNoticeAwarer {
public:
    // The wait between two passes.
    static constexpr std::uint32_t BETWEEN_PASSES_MS = 10000;

    // Registers a notice with the device manager and starts the probing
    // thread: the first pass begins at once, with the devices as they are
    // listed now (the caller has enumerated them) and the device manager's
    // connect location. The devices, the families and the wait between passes
    // are the seams for tests.
    explicit ProxyManagerImp(ConverseBacker* backer, device::DeviceManager& devices = device::DeviceManager::Instance(),
                             const FamilyTable& families = ProductionFamilies(),
                             std::uint32_t betweenPasses = BETWEEN_PASSES_MS);
    // Stops the probing thread (the service never destroys its manager) and
    // unregisters the notice.
    ~ProxyManagerImp() override;
    ProxyManagerImp(const ProxyManagerImp&) = delete;
    ProxyManagerImp& operator=(const ProxyManagerImp&) = delete;

    bool WaitFindingFinish() override;
    void StartFinding() override;
    std::shared_ptr<ups::complete::ProxyBase> FindProxy(std::uint32_t id) const override;
    std::vector<std::pair<std::uint32_t, std::string>> ListProxies() const override;
    bool GetDeviceReconnecting() const override;
    std::string GetConnectLocation() const override;
    bool Stop() override;
    void AbandonFinding() override;

    // Wakes the wait between passes; the next pass does not re-enumerate.
    void DeviceArrived(device::Device* device) override;
    void DeviceRemoved(device::Device* device) override;

    // The proxy of the family of that type, made with the device and the
    // probe result; null for a type the family table does not list.
    std::shared_ptr<ups::complete::ProxyBase> ProxyCreate(device::Device* device, unsigned type,
                                                          const ups::complete::ExtraInfo& info) const;

    // True for a model whose loss is not expected: never for type 2 (HID);
    // otherwise for a model text of more than three characters that begins
    // with "KV" and a decimal digit, or one of UNEXPECTED_DISCONNECT_MODELS.
    static bool IsUnexpectedDisconnect(int type, const std::string& model);

private:
    class WorkThread : public system::ThreadAdaptor {
    public:
        explicit WorkThread(ProxyManagerImp& manager) : system::ThreadAdaptor(false), m_manager(manager) {}
        bool Start() { return StartThread(); }
        bool Join() { return JoinThread(); }

    private:
        int OnRun() override;
        ProxyManagerImp& m_manager;
    };

    // The probing thread's body: passes until a stop.
    void ProcessFinding();
    // Steps of a pass (probing thread).
    void OpenAndExamine(std::vector<std::unique_ptr<ProxyExam>>& exams, system::Wait& passWait);
    void CollectExams(std::vector<std::unique_ptr<ProxyExam>>& exams, system::Wait& passWait,
                      std::shared_ptr<ups::complete::ProxyBase>& served, device::Device*& servedDevice);
    // Builds, starts and registers the recognised device's proxy; null when
    // none was registered.
    std::shared_ptr<ups::complete::ProxyBase> RegisterProxy(const ProxyExam& exam);
    // Waits for the served proxy's thread, removes it, deletes it once the
    // last reference handed out is gone and closes its device.
    void RemoveProxy(std::shared_ptr<ups::complete::ProxyBase> served, device::Device* servedDevice);
    bool StopRequested() const;
    // The registered proxy and the one starting, each possibly null.
    using StopList = std::array<std::shared_ptr<ups::complete::ProxyBase>, 2>;
    // Marks the run stopping and raises every stop without waiting: the
    // run's flag, the found signal, the stop flag of the registered or
    // starting proxy (returned, for a Stop to wait for) and the stop signal.
    // Allocates nothing, so a stop cannot fail.
    StopList RaiseStop();

    ConverseBacker* const m_backer;  // not owned
    device::DeviceManager& m_devices;
    const FamilyTable m_families;
    const std::uint32_t m_betweenPasses;

    WorkThread m_workThread{*this};
    const std::unique_ptr<system::Synchronize> m_findingFinished;  // manual reset
    const std::unique_ptr<system::Synchronize> m_stopSignal;       // automatic reset
    const std::unique_ptr<system::Synchronize> m_arrivalSignal;    // automatic reset
    // Raised by Stop and AbandonFinding, lowered by StartFinding; bound to
    // the probing thread and every probe thread.
    system::StopFlag m_stopFlag;
    // Shared by the probe threads of a pass; raised by the first that
    // recognises its device, and by Stop. Manual reset.
    const std::unique_ptr<system::Synchronize> m_foundSignal;
    // Raised when the last reference to the served proxy that left the
    // probing thread (the list's, FindProxy's, Stop's) has been dropped.
    // Manual reset.
    const std::unique_ptr<system::Synchronize> m_leasesReleased;

    const std::unique_ptr<system::Mutex> m_proxiesLock;  // over the three below
    std::vector<ProxySet> m_proxies;                    // at most one entry
    // The proxy between its creation and its registration, so that Stop
    // reaches it.
    std::shared_ptr<ups::complete::ProxyBase> m_starting;
    bool m_stopRequested = false;  // from Stop or AbandonFinding until the next StartFinding

    // Serialises StartFinding and Stop.
    const std::unique_ptr<system::Mutex> m_runLock;
    bool m_threadStarted = false;  // under m_runLock

    std::atomic<bool> m_reconnecting{false};
    unsigned m_noticeId = 0;
    bool m_noticeRegistered = false;
};

}  // namespace driver
}  // namespace kelo
}  // namespace veltranova
