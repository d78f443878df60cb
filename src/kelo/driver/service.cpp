#include "kelo/driver/service.h"

#include <atomic>
#include <cstdint>
#include <utility>

#include "kelo/driver/proxymanagerimp.h"
#include "kelo/driver/simpleipcprotocol.h"
#include "kelo/driver/statement.h"
#include "kelo/driver/statementcatalogue.h"
#include "system/mutex.h"
#include "system/synchronize.h"
#include "system/system.h"
#include "utility/eventhandler.h"

namespace veltranova {
namespace kelo {
namespace driver {

namespace {

// The factory of the proxy manager and whether the service has used it.
struct FactorySlot {
    std::unique_ptr<system::Mutex> lock = system::System::Instance().CreateMutexLight();
    Service::ProxyManagerFactory factory;
    bool used = false;
};

FactorySlot& Factory() {
    // Never destroyed, like the service that takes the factory.
    static system::Lifelong<FactorySlot> slot;
    return *slot;
}

// Takes the factory for the service's construction; later replacements are
// refused.
std::unique_ptr<ProxyManager> MakeProxyManager(ConverseBacker* backer) {
    FactorySlot& slot = Factory();
    Service::ProxyManagerFactory factory;
    {
        system::MutexGuard guard(*slot.lock);
        slot.used = true;
        factory = slot.factory;
    }
    if (factory) {
        return factory(backer);
    }
    return std::make_unique<ProxyManagerImp>(backer);
}

// Set once the first Instance() has built the service.
std::atomic<bool> g_serviceBuilt{false};

template <class Handler>
std::unique_ptr<utility::EventHandler> Bind(Service* service, Handler handler) {
    return std::make_unique<utility::MethodEventHandler<Service>>(service, handler);
}

}  // namespace

Service& Service::Instance() {
    // Never destroyed: threads that are still running while the process
    // exits may go on using the service.
    static Service* const service = [] {
        static system::Lifelong<Service> built;
        g_serviceBuilt.store(true);
        return built.Get();
    }();
    return *service;
}

bool Service::Exists() { return g_serviceBuilt.load(); }

bool Service::SetProxyManagerFactory(ProxyManagerFactory factory) {
    FactorySlot& slot = Factory();
    system::MutexGuard guard(*slot.lock);
    if (slot.used) {
        return false;
    }
    slot.factory = std::move(factory);
    return true;
}

Service::Service()
    : utility::TimerEventAdaptor(static_cast<utility::EventQueueAdaptor&>(*this)),
      m_ipc(utility::Ipc::CreateObject(this, true)),
      m_protocol(std::make_unique<SimpleIpcProtocol>()),
      m_proxyManager(MakeProxyManager(this)) {}

Service::~Service() = default;

bool Service::Prepare() noexcept {
    using Method = utility::MethodEventHandler<Service>::Method;
    utility::EventQueue& queue = Queue();
    try {
        queue.InvolkRegister(utility::TrivialNumberedEvent(),
                             Bind(this, static_cast<Method>(&Service::OnTrivialNumberdEventDispatcher)));
        queue.InvolkRegister(utility::SynchronizeEvent(),
                             Bind(this, static_cast<Method>(&Service::OnSynchronizeEventDispatcher)));
        queue.InvolkRegister(utility::AppInitEvent(), Bind(this, static_cast<Method>(&Service::OnInit)));
        queue.InvolkRegister(utility::IpcEventReceive(),
                             Bind(this, static_cast<Method>(&Service::InIpcReceiveEventHandler)));
        queue.InvolkRegister(FeedbackConverseEvent(nullptr),
                             Bind(this, static_cast<Method>(&Service::OnFeedbackConverseEventHandler)));
        queue.InvolkPost(std::make_unique<utility::AppInitEvent>());
    } catch (...) {
        return false;
    }
    return true;
}

void Service::Run() { Queue().Run(); }

bool Service::Stop() {
    m_proxyManager->Stop();
    m_stopped = true;
    Queue().PostStop();
    return true;
}

void Service::StartFinding() {
    if (m_stopped) {
        m_proxyManager->StartFinding();
        m_stopped = false;
    }
}

bool Service::Listen() { return m_ipc->Listen(); }

void Service::WaitProxyEnumFinished() { static_cast<void>(m_proxyManager->WaitFindingFinish()); }

void Service::AbandonFinding() { m_proxyManager->AbandonFinding(); }

void Service::FeedbackConverse(std::unique_ptr<Transaction> transaction) {
    if (transaction) {
        Queue().InvolkPost(std::make_unique<FeedbackConverseEvent>(std::move(transaction)));
    }
}

void Service::OnReceive(const std::string& text, const utility::Target& sender) {
    // Owed before anything can fail: a request that cannot be queued still
    // ends its requester's wait.
    AnswerDue due(m_ipc.get());
    Queue().InvolkPost(std::make_unique<IpcReceiveEvent>(text, sender.Clone(), std::move(due)));
}

void Service::OnTrivialNumberdEventDispatcher(utility::Event*) {}

void Service::OnSynchronizeEventDispatcher(utility::Event* event) {
    if (auto* synchronize = dynamic_cast<utility::SynchronizeEvent*>(event)) {
        if (system::Synchronize* signal = synchronize->Signal()) {
            signal->Active();
        }
    }
}

void Service::OnInit(utility::Event*) {}

void Service::InIpcReceiveEventHandler(utility::Event* event) {
    // Queues match events by name only: another class may carry this one.
    auto* received = dynamic_cast<IpcReceiveEvent*>(event);
    if (received == nullptr) {
        return;
    }
    auto transaction =
        std::make_unique<Transaction>(received->Sender() != nullptr ? received->Sender()->Clone() : nullptr);
    transaction->due = received->TakeDue();
    if (!m_protocol->Parse(received->Text(), transaction.get())) {
        // No readable proxy id: nothing is carried out, and the requester,
        // who waits for an answer, is told that no proxy has the id.
        transaction->proxy = -1;
        transaction->result = RESULT_NO_PROXY;
        FeedbackConverse(std::move(transaction));
        return;
    }
    if (transaction->proxy == -1) {
        ProcessProxiesManagementStatement(*transaction);
        FeedbackConverse(std::move(transaction));
        return;
    }
    // Any other negative id reads as a large unsigned one and matches no
    // proxy. The shared pointer keeps the proxy alive while it is used here,
    // even when the probing thread removes it meanwhile.
    const std::shared_ptr<ups::complete::ProxyBase> proxy =
        m_proxyManager->FindProxy(static_cast<std::uint32_t>(transaction->proxy));
    if (!proxy) {
        transaction->result = RESULT_NO_PROXY;
        FeedbackConverse(std::move(transaction));
        return;
    }
    const int state = proxy->State();
    if (state == ups::complete::PROXY_RUNNING) {
        // The proxy hands the transaction back exactly once, through
        // FeedbackConverse, also when it stops before carrying it out.
        proxy->ReceiveConverse(std::move(transaction));
        return;
    }
    transaction->result = static_cast<std::uint32_t>(state);
    FeedbackConverse(std::move(transaction));
}

void Service::ProcessProxiesManagementStatement(Transaction& transaction) {
    for (const std::unique_ptr<Statement>& statement : transaction.statements) {
        switch (statement->id) {
            case STMT_LIST_PROXIES:
                for (const auto& entry : m_proxyManager->ListProxies()) {
                    statement->values.push_back(static_cast<std::int32_t>(entry.first));
                    statement->strings.push_back(entry.second);
                }
                break;
            case STMT_PROXY_NOT_FOUND:
                if (statement->params.empty()) {
                    statement->status = DRV_ERR_BAD_PARAMETER;
                } else {
                    statement->values.push_back(m_proxyManager->FindProxy(statement->params[0]) ? 0 : 1);
                }
                break;
            case STMT_RECONNECTING:
                statement->values.push_back(m_proxyManager->GetDeviceReconnecting() ? 1 : 0);
                break;
            default:
                statement->status = DRV_ERR_UNKNOWN_OPERATION;
                break;
        }
    }
}

void Service::OnFeedbackConverseEventHandler(utility::Event* event) {
    auto* feedback = dynamic_cast<FeedbackConverseEvent*>(event);
    if (feedback == nullptr) {
        return;
    }
    const std::unique_ptr<Transaction> transaction = feedback->TakeTransaction();
    if (!transaction) {
        return;
    }
    std::string answer;
    m_protocol->Compose(transaction.get(), answer);
    if (transaction->sender) {
        m_ipc->Send(answer, *transaction->sender);
    } else {
        m_ipc->Send(answer);
    }
    transaction->due.Settle();
}

}  // namespace driver
}  // namespace kelo
}  // namespace veltranova
