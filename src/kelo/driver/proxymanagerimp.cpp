#include "kelo/driver/proxymanagerimp.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>

#include "device/lockeddevices.h"
#include "system/operationscope.h"
#include "system/system.h"

namespace veltranova {
namespace kelo {
namespace driver {

using ups::complete::ExtraInfo;
using ups::complete::ProxyBase;

namespace {

std::intptr_t WaitResultOf(system::Waitable* object)
{
    return reinterpret_cast<std::intptr_t>(object);
}

// Joins the listed probe threads one by one, closes their devices and
// empties the list; allocates nothing.
void JoinExams(std::vector<std::unique_ptr<ProxyExam>>& exams, system::Wait& passWait)
{
    for (std::unique_ptr<ProxyExam>& exam : exams) {
        passWait.Remove(exam.get());
        exam->Join();
        exam->GetDevice()->Close();
    }
    exams.clear();
}

// The probe threads of one pass and the wait that reports them; the wait is
// made first, so it goes last. However the pass ends, also by a failed
// allocation, no probe thread outlives it: those still listed are told to
// try no further family, joined, and their devices closed.
struct ProbePass {
    explicit ProbePass(system::Synchronize& found)
        : foundSignal(found), wait(system::System::Instance().CreateWait())
    {
    }
    ~ProbePass()
    {
        if (!exams.empty()) {
            foundSignal.Active();
            JoinExams(exams, *wait);
        }
    }
    ProbePass(const ProbePass&) = delete;
    ProbePass& operator=(const ProbePass&) = delete;

    system::Synchronize& foundSignal;
    const std::unique_ptr<system::Wait> wait;
    std::vector<std::unique_ptr<ProxyExam>> exams;
};

}  // namespace

// ---- MyDeviceNotice ----

void MyDeviceNotice::operator()(unsigned, int event, device::Device* device)
{
    switch (event) {
    case device::DEVICE_EVENT_ARRIVED:
        m_awarer->DeviceArrived(device);
        break;
    case device::DEVICE_EVENT_REMOVED:
        m_awarer->DeviceRemoved(device);
        break;
    default:
        break;
    }
}

std::unique_ptr<device::DeviceNotice> MyDeviceNotice::Clone() const
{
    return std::make_unique<MyDeviceNotice>(m_awarer);
}

// ---- ProxySet ----

std::uint32_t ProxySet::IdCounter()
{
    static std::atomic<std::uint32_t> counter{0};
    return counter.fetch_add(1);
}

// ---- ProxyExam ----

ProxyExam::ProxyExam(device::Device* device, system::Synchronize* foundSignal, const FamilyTable& families,
                     system::StopFlag& stopFlag)
    : system::ThreadAdaptor(false),
      m_device(device),
      m_foundSignal(foundSignal),
      m_families(families),
      m_stopFlag(stopFlag)
{
}

int ProxyExam::OnRun()
{
    const system::StopScope stopScope(m_stopFlag);
    for (const Family& family : m_families) {
        // Another device of this pass has been recognised (or the run is
        // stopping): no further family is tried.
        if (m_foundSignal->Wait(0) == system::Synchronize::SIGNALED) {
            return 0;
        }
        bool recognised = false;
        try {
            // Each family's probe is one operation: a read that fails at its
            // deadline ends that probe, the next family starts afresh.
            const system::OperationScope operation;
            recognised = family.probe && family.probe(m_device, m_extraInfo) && !operation.Ended();
        } catch (...) {
            // A probe that fails this way has not recognised the device.
            recognised = false;
        }
        if (recognised) {
            m_type = static_cast<int>(family.type);
            m_ok = true;
            m_foundSignal->Active();
            return 0;
        }
    }
    return 0;
}

// ---- ProxyManagerImp ----

const char* const UNEXPECTED_DISCONNECT_MODELS[3] = {"VELTRA 1000", "VELTRA 2000", "VELTRA 3000"};

int ProxyManagerImp::WorkThread::OnRun()
{
    const system::StopScope stopScope(m_manager.m_stopFlag);
    try {
        m_manager.ProcessFinding();
    } catch (...) {
        // Only an allocation failure before the first pass gets here; the
        // run ends without a UPS and nobody waiting for its first pass is
        // left waiting. The next StartFinding after a Stop runs again.
        m_manager.m_findingFinished->Active();
    }
    return 0;
}

ProxyManagerImp::ProxyManagerImp(ConverseBacker* backer, device::DeviceManager& devices, const FamilyTable& families,
                                 std::uint32_t betweenPasses)
    : m_backer(backer),
      m_devices(devices),
      m_families(families),
      m_betweenPasses(betweenPasses),
      m_findingFinished(system::System::Instance().CreateSynchronize(false)),
      m_stopSignal(system::System::Instance().CreateSynchronize(true)),
      m_arrivalSignal(system::System::Instance().CreateSynchronize(true)),
      m_foundSignal(system::System::Instance().CreateSynchronize(false)),
      m_leasesReleased(system::System::Instance().CreateSynchronize(false)),
      m_proxiesLock(system::System::Instance().CreateMutexLight()),
      m_runLock(system::System::Instance().CreateMutexLight())
{
    // Called at once with DEVICE_EVENT_ENUMERATED when the devices have been
    // enumerated already; the notice ignores it.
    m_noticeId = m_devices.RegisterNotice(MyDeviceNotice(this));
    m_noticeRegistered = true;
    StartFinding();
}

ProxyManagerImp::~ProxyManagerImp()
{
    Stop();
    if (m_noticeRegistered) {
        m_devices.UnregisterNotice(m_noticeId);
    }
}

bool ProxyManagerImp::WaitFindingFinish()
{
    return m_findingFinished->Wait(system::WAIT_INFINITE) == system::Synchronize::SIGNALED;
}

void ProxyManagerImp::StartFinding()
{
    system::MutexGuard run(*m_runLock);
    if (m_threadStarted) {
        return;
    }
    {
        system::MutexGuard guard(*m_proxiesLock);
        m_stopRequested = false;
    }
    m_stopFlag.Clear();
    m_findingFinished->Reset();
    m_threadStarted = m_workThread.Start();
    if (!m_threadStarted) {
        // Nothing will search: the run's first pass counts as ended.
        m_findingFinished->Active();
    }
}

std::shared_ptr<ProxyBase> ProxyManagerImp::FindProxy(std::uint32_t id) const
{
    system::MutexGuard guard(*m_proxiesLock);
    if (!m_proxies.empty() && m_proxies.front().proxyId == id) {
        return m_proxies.front().proxyObject;
    }
    return nullptr;
}

std::vector<std::pair<std::uint32_t, std::string>> ProxyManagerImp::ListProxies() const
{
    std::vector<std::pair<std::uint32_t, std::string>> listed;
    system::MutexGuard guard(*m_proxiesLock);
    for (const ProxySet& set : m_proxies) {
        listed.emplace_back(set.proxyId, m_devices.GetConnectLocation());
    }
    return listed;
}

bool ProxyManagerImp::GetDeviceReconnecting() const { return m_reconnecting.load(); }

std::string ProxyManagerImp::GetConnectLocation() const { return m_devices.GetConnectLocation(); }

bool ProxyManagerImp::Stop()
{
    system::MutexGuard run(*m_runLock);
    // Outside the list's lock: the proxy's queue finishes the events before
    // the stop first, and the service may look proxies up meanwhile.
    for (const std::shared_ptr<ProxyBase>& proxy : RaiseStop()) {
        if (proxy) {
            proxy->Stop();
        }
    }
    bool joined = true;
    if (m_threadStarted) {
        joined = m_workThread.Join();
        m_threadStarted = false;
    }
    return joined;
}

void ProxyManagerImp::AbandonFinding()
{
    // Under the run's lock, so that it comes wholly before or wholly after
    // a StartFinding.
    system::MutexGuard run(*m_runLock);
    static_cast<void>(RaiseStop());
}

ProxyManagerImp::StopList ProxyManagerImp::RaiseStop()
{
    StopList proxies;
    {
        // From here on a pass builds and registers no proxy, and one whose
        // start-up is under way is either in this list or stopped by the
        // probing thread.
        system::MutexGuard guard(*m_proxiesLock);
        m_stopRequested = true;
        if (!m_proxies.empty()) {
            proxies[0] = m_proxies.front().proxyObject;
        }
        proxies[1] = m_starting;
    }
    // Probes begin no further exchange, probe threads try no further family,
    // the proxies' work in flight begins no further exchange and the wait
    // between passes ends.
    m_stopFlag.Set();
    m_foundSignal->Active();
    for (const std::shared_ptr<ProxyBase>& proxy : proxies) {
        if (proxy) {
            proxy->RaiseStop();
        }
    }
    m_stopSignal->Active();
    return proxies;
}

void ProxyManagerImp::DeviceArrived(device::Device*) { m_arrivalSignal->Active(); }

void ProxyManagerImp::DeviceRemoved(device::Device*) {}

std::shared_ptr<ProxyBase> ProxyManagerImp::ProxyCreate(device::Device* device, unsigned type,
                                                        const ExtraInfo& info) const
{
    return CreateFamilyProxy(m_families, device, type, info);
}

bool ProxyManagerImp::IsUnexpectedDisconnect(int type, const std::string& model)
{
    if (type == PROXY_TYPE_HID) {
        return false;
    }
    if (model.size() > 3 && model.compare(0, 2, "KV") == 0 &&
        std::isdigit(static_cast<unsigned char>(model[2])) != 0) {
        return true;
    }
    return std::any_of(std::begin(UNEXPECTED_DISCONNECT_MODELS), std::end(UNEXPECTED_DISCONNECT_MODELS),
                       [&model](const char* name) { return model == name; });
}

bool ProxyManagerImp::StopRequested() const
{
    system::MutexGuard guard(*m_proxiesLock);
    return m_stopRequested;
}

void ProxyManagerImp::ProcessFinding()
{
    // A fresh wait for every run: nothing a Stop raised for an earlier run
    // can end this one.
    std::unique_ptr<system::Wait> signalWait = system::System::Instance().CreateWait();
    signalWait->Add(m_stopSignal.get());
    signalWait->Add(m_arrivalSignal.get());
    // The driver's creation has just enumerated the devices.
    bool reenumerate = false;

    for (;;) {
        // Reset before the stop check: a Stop that comes after the check
        // raises it again, so the probes of this pass end at once.
        m_foundSignal->Reset();
        if (StopRequested()) {
            break;
        }
        try {
            if (reenumerate) {
                m_devices.EnumerateDevice();
            }

            ProbePass pass(*m_foundSignal);
            OpenAndExamine(pass.exams, *pass.wait);

            std::shared_ptr<ProxyBase> served;
            device::Device* servedDevice = nullptr;
            CollectExams(pass.exams, *pass.wait, served, servedDevice);
            m_reconnecting.store(false);

            if (served) {
                RemoveProxy(std::move(served), servedDevice);
            } else {
                m_findingFinished->Active();
            }
        } catch (...) {
            // An allocation of the pass failed: its probe threads have been
            // joined (ProbePass), it serves nothing, and whoever waits for
            // a first pass is not left waiting. The pass after the usual
            // wait probes again.
            m_findingFinished->Active();
        }

        if (StopRequested()) {
            break;
        }
        const std::intptr_t woke = signalWait->ForOne(m_betweenPasses);
        if (woke == WaitResultOf(m_stopSignal.get())) {
            break;
        }
        if (woke == WaitResultOf(m_arrivalSignal.get())) {
            reenumerate = false;
        } else if (woke == system::Wait::TIMED_OUT) {
            reenumerate = true;
        }
    }
    // Whoever waits for a first pass is not left waiting by a run that
    // stopped before it.
    m_findingFinished->Active();
}

void ProxyManagerImp::OpenAndExamine(std::vector<std::unique_ptr<ProxyExam>>& exams, system::Wait& passWait)
{
    device::LockedDevices view = m_devices.GetDevices();
    const std::string location = m_devices.GetConnectLocation();
    exams.reserve(view.size());
    for (const std::unique_ptr<device::Device>& listed : view) {
        device::Device* device = listed.get();
        if (device == nullptr || !device->IsValid()) {
            continue;
        }
        if (!location.empty() && device->ConnectLocation() != location) {
            continue;
        }
        // Made before the device opens, so that a failed allocation leaves
        // no device open; listed once it is open (the room is reserved),
        // so that the pass closes it however it ends.
        std::unique_ptr<ProxyExam> made =
            std::make_unique<ProxyExam>(device, m_foundSignal.get(), m_families, m_stopFlag);
        if (!device->Open(device::OPEN_MODE_READ_WRITE, false)) {
            continue;
        }
        exams.push_back(std::move(made));
        ProxyExam* exam = exams.back().get();
        // Added before it starts: a thread that ended before it was added
        // would never be reported.
        passWait.Add(exam);
        if (!exam->Start()) {
            passWait.Remove(exam);
            exams.pop_back();
            device->Close();
        }
    }
    // Later passes probe every device, unless a UPS is lost (its location is
    // stored again when its proxy is registered).
    m_devices.SetConnectLocation(std::string());
    view.Release();
}

void ProxyManagerImp::CollectExams(std::vector<std::unique_ptr<ProxyExam>>& exams, system::Wait& passWait,
                                   std::shared_ptr<ProxyBase>& served, device::Device*& servedDevice)
{
    while (!exams.empty()) {
        const std::intptr_t ready = passWait.ForOne(system::WAIT_INFINITE);
        auto found = std::find_if(exams.begin(), exams.end(), [ready](const std::unique_ptr<ProxyExam>& exam) {
            return WaitResultOf(exam.get()) == ready;
        });
        if (found == exams.end()) {
            if (ready == system::Wait::FAILED || ready == system::Wait::TIMED_OUT) {
                // The wait cannot be used: the remaining threads are joined
                // one by one and their devices closed.
                JoinExams(exams, passWait);
            }
            continue;
        }
        // The thread has ended and been joined by the wait.
        ProxyExam& exam = **found;
        bool registered = false;
        if (exam.Ok() && !served && !StopRequested()) {
            served = RegisterProxy(exam);
            if (served) {
                servedDevice = exam.GetDevice();
                registered = true;
            }
        }
        if (!registered) {
            exam.GetDevice()->Close();
        }
        passWait.Remove(found->get());
        exams.erase(found);
    }
}

std::shared_ptr<ProxyBase> ProxyManagerImp::RegisterProxy(const ProxyExam& exam)
{
    std::shared_ptr<ProxyBase> proxy;
    std::shared_ptr<ProxyBase> lease;
    try {
        proxy = ProxyCreate(exam.GetDevice(), static_cast<unsigned>(exam.Type()), exam.Info());
        if (!proxy) {
            return nullptr;
        }
        // What leaves this thread is a lease of the proxy: when the last
        // lease is dropped the probing thread learns it, and only then
        // deletes the proxy itself.
        m_leasesReleased->Reset();
        system::Synchronize* released = m_leasesReleased.get();
        lease = std::shared_ptr<ProxyBase>(proxy.get(), [released](ProxyBase*) { released->Active(); });
        // A lost UPS is looked for at this location first.
        m_devices.SetConnectLocation(exam.GetDevice()->ConnectLocation());
        // Room for the registration, which then allocates nothing once the
        // proxy runs.
        system::MutexGuard guard(*m_proxiesLock);
        m_proxies.reserve(1);
    } catch (...) {
        // The family could not make its proxy, or memory ran out before it
        // started: nothing is served.
        return nullptr;
    }
    proxy->SetConverseBacker(m_backer);
    {
        system::MutexGuard guard(*m_proxiesLock);
        m_starting = lease;
    }
    proxy->Start();
    // A Stop that took its list before the proxy was started may have found
    // it not running yet; every later Stop sees it started.
    if (StopRequested()) {
        proxy->Stop();
    }
    proxy->WaitReady();
    bool stopping = false;
    {
        system::MutexGuard guard(*m_proxiesLock);
        m_starting.reset();
        stopping = m_stopRequested;
        if (!stopping) {
            m_proxies.clear();
            m_proxies.push_back(ProxySet{ProxySet::IdCounter(), std::move(lease)});
        }
    }
    if (stopping) {
        // A pass that a stop abandoned serves nothing: the proxy goes as a
        // lost one does (RemoveProxy), once its thread has ended.
        proxy->Stop();
    }
    m_findingFinished->Active();
    return proxy;
}

void ProxyManagerImp::RemoveProxy(std::shared_ptr<ProxyBase> served, device::Device* servedDevice)
{
    // The probing thread is the proxy thread's one joiner.
    served->Join();
    m_reconnecting.store(true);
    std::vector<ProxySet> removed;
    {
        system::MutexGuard guard(*m_proxiesLock);
        removed.swap(m_proxies);
    }
    removed.clear();
    // A reference FindProxy handed out is dropped soon after its use.
    m_leasesReleased->Wait(system::WAIT_INFINITE);
    // The family's destructor runs here, with its device still open.
    served.reset();
    servedDevice->Close();
    m_devices.CleanDevice();
}

}  // namespace driver
}  // namespace kelo
}  // namespace veltranova
