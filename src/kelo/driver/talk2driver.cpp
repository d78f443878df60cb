#include "kelo/driver/talk2driver.h"

#include "kelo/driver/simpleipcprotocol.h"
#include "kelo/driver/transaction.h"
#include "system/system.h"

namespace {

using veltranova::kelo::driver::RESULT_NO_PROXY;
using veltranova::kelo::driver::SimpleIpcProtocol;
using veltranova::kelo::driver::Transaction;

// The answer to a request that no running service can take, or whose answer
// was lost: the request's proxy id (-1 when it has no readable one) with the
// result "no such proxy". It allocates nothing: the transaction has no
// statement, and its one line (at most 14 characters) fits in the string's
// own storage, so it is made also where memory has run out.
void AnswerWithoutService(const std::string& request, std::string& answer) {
    Transaction transaction;
    if (!SimpleIpcProtocol::ParseProxy(request, transaction.proxy)) {
        transaction.proxy = -1;
    }
    transaction.result = RESULT_NO_PROXY;
    SimpleIpcProtocol().Compose(&transaction, answer);
}

}  // namespace

DriverTalkListen::DriverTalkListen()
    : m_answerReady(veltranova::system::System::Instance().CreateSynchronize(true)) {}

DriverTalkListen::~DriverTalkListen() = default;

void DriverTalkListen::OnReceive(const std::string& text, const veltranova::utility::Target&) {
    m_answer = text;
    m_answerReady->Active();
}

void DriverTalkListen::OnLost() noexcept {
    m_lost = true;
    m_answerReady->Active();
}

Talk2Driver& Talk2Driver::Instance() {
    // Never destroyed: the channel's receive thread uses it until the
    // process ends.
    static veltranova::system::Lifelong<Talk2Driver> talk;
    return *talk;
}

Talk2Driver::Talk2Driver()
    : m_ipc(veltranova::utility::Ipc::CreateObject(this, false)),
      m_actLock(veltranova::system::System::Instance().CreateMutexLight()),
      m_gateLock(veltranova::system::System::Instance().CreateMutexLight()),
      m_idle(veltranova::system::System::Instance().CreateSynchronize(false)) {}

Talk2Driver::~Talk2Driver() = default;

bool Talk2Driver::Act(const std::string& request, std::string& answer) {
    veltranova::system::MutexGuard serialised(*m_actLock);
    bool toService = false;
    {
        veltranova::system::MutexGuard gate(*m_gateLock);
        toService = m_serviceOpen;
        if (toService) {
            m_inFlight = true;
            m_idle->Reset();
        }
    }
    if (!toService) {
        AnswerWithoutService(request, answer);
        return true;
    }
    // However this call ends, the request no longer holds up a stop.
    struct Landed {
        Talk2Driver& talk;
        ~Landed() {
            {
                veltranova::system::MutexGuard gate(*talk.m_gateLock);
                talk.m_inFlight = false;
            }
            talk.m_idle->Active();
        }
    } landed{*this};
    // Nothing that arrived while no request waited may pass for its answer.
    m_answerReady->Reset();
    m_lost = false;
    try {
        m_ipc->Send(request);
    } catch (...) {
        // Not sent: the service cannot carry it.
        AnswerWithoutService(request, answer);
        return true;
    }
    // Ends with the answer, or with the word that it is lost: every side
    // that drops the request or its answer says so (the channel's receive
    // threads, the service's due answer), so a long exchange is waited for
    // and a lost answer is not.
    m_answerReady->Wait(veltranova::system::WAIT_INFINITE);
    if (m_lost) {
        AnswerWithoutService(request, answer);
    } else {
        answer.swap(m_answer);
    }
    return true;
}

bool Talk2Driver::Listen() { return m_ipc->Listen(); }

void Talk2Driver::OpenService() {
    veltranova::system::MutexGuard gate(*m_gateLock);
    m_serviceOpen = true;
}

void Talk2Driver::CloseService() {
    {
        veltranova::system::MutexGuard gate(*m_gateLock);
        m_serviceOpen = false;
        if (!m_inFlight) {
            return;
        }
    }
    // The request with the service is answered by the still running
    // service; later ones see the closed gate.
    m_idle->Wait(veltranova::system::WAIT_INFINITE);
}
