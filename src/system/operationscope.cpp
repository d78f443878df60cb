#include "system/operationscope.h"

namespace veltranova {
namespace system {

namespace {

// Only the own thread reads and writes its operation.
thread_local OperationScope* t_operation = nullptr;

}  // namespace

OperationScope::OperationScope() : m_outer(t_operation) { t_operation = this; }

OperationScope::~OperationScope() { t_operation = m_outer; }

void EndOperation()
{
    if (t_operation != nullptr) {
        t_operation->m_ended = true;
    }
}

bool OperationEnded()
{
    const OperationScope* operation = t_operation;
    return operation != nullptr && operation->Ended();
}

}  // namespace system
}  // namespace veltranova
