#include "utility/posix/simpleipcimp.h"

#include <cstdlib>
#include <utility>

#include "system/system.h"
#include "system/thread.h"
#include "utility/posix/targetimp.h"

namespace veltranova {
namespace utility {

std::unique_ptr<Ipc> Ipc::CreateObject(IpcUser* user, bool side) {
    return std::make_unique<posix::SimpleIpcImp>(user, side);
}

namespace posix {

namespace {

// The process id a message is addressed to: the mailbox's own address, or
// the id of a plain process-id address. An address of any other kind reads
// as 0, which the receiver drops.
std::int32_t ProcessIdOf(const Target& target) {
    if (const auto* mailbox = dynamic_cast<const TargetImp*>(&target)) {
        return mailbox->Address().Id();
    }
    if (const auto* process = dynamic_cast<const ProcessIdTarget*>(&target)) {
        return process->Id();
    }
    return 0;
}

}  // namespace

SimpleIpcImp::SimpleIpcImp(IpcUser* user, bool side)
    : system::ThreadAdaptor(false),
      m_user(user),
      m_side(side),
      m_sendLock(system::System::Instance().CreateMutexLight()),
      m_receive(system::System::Instance().CreateSynchronize(true)),
      m_started(system::System::Instance().CreateSynchronize(false)) {
    TargetImp::Instance().Register(m_side, m_receive.get());
    // A thread that could not be created is tried again by Listen.
    static_cast<void>(Listen());
}

SimpleIpcImp::~SimpleIpcImp() {
    Exit();
    if (OwnThread().GetState() != system::Thread::THREAD_CREATE_FAILED) {
        JoinThread();
    }
    TargetImp::Instance().Withdraw(m_side, m_receive.get());
}

bool SimpleIpcImp::Send(const std::string& text, const Target& target) {
    system::MutexGuard guard(*m_sendLock);
    if (m_user != nullptr) {
        m_user->OnSend(text, target);
    }
    std::string message = std::to_string(ProcessIdOf(target));
    message += ':';
    message += text;
    TargetImp::Instance().Post(!m_side, std::move(message));
    system::Thread::Sleep(0, 0, 50);
    return true;
}

bool SimpleIpcImp::Send(const std::string& text) { return Send(text, TargetImp::Instance()); }

void SimpleIpcImp::SendLost() noexcept { TargetImp::Instance().PostLost(!m_side); }

bool SimpleIpcImp::Listen() {
    if (OwnThread().GetState() == system::Thread::THREAD_RUNNING) {
        return true;
    }
    // A thread that could not be created never raises the started signal.
    if (!StartThread()) {
        return false;
    }
    m_started->Wait(system::WAIT_INFINITE);
    m_started->Reset();
    return true;
}

void SimpleIpcImp::Exit() {
    m_exit = true;
    m_receive->Active();
}

int SimpleIpcImp::OnRun() {
    m_started->Active();
    TargetImp& mailbox = TargetImp::Instance();
    while (!m_exit) {
        m_receive->Wait(system::WAIT_INFINITE);
        // One raise may stand for several messages: deliver all that wait.
        bool lost = false;
        for (std::string& message : mailbox.Take(m_side, lost)) {
            // Whatever the user throws ends at this message, not the thread,
            // and the user learns that the message is lost.
            try {
                Deliver(message);
            } catch (...) {
                lost = true;
            }
        }
        if (lost && m_user != nullptr) {
            m_user->OnLost();
        }
    }
    return 0;
}

void SimpleIpcImp::Deliver(std::string& message) {
    const std::string::size_type colon = message.find(':');
    if (colon == std::string::npos) {
        return;
    }
    // The part before the colon reads as a decimal number, which the colon
    // ends; one that reads as 0 (or is no number at all) marks a message
    // without an addressee.
    const long long process = std::strtoll(message.c_str(), nullptr, 10);
    if (process == 0 || m_user == nullptr) {
        return;
    }
    // The whole text after the colon, NULs included, cut out in place: only
    // the user's handling may fail.
    message.erase(0, colon + 1);
    m_user->OnReceive(message, TargetImp::Instance());
}

}  // namespace posix
}  // namespace utility
}  // namespace veltranova
