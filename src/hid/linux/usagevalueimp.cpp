/*
 * Guards the base class's conversions: reads and writes ask the operator for its error state
 * first, and writes also hold the lock shared with the operator's cycle.
 */
#include "hid/linux/usagevalueimp.h"

#include "hid/capability.h"
#include "hid/hidoperator.h"

namespace veltranova {
namespace hid {
namespace linux {

UsageValueImp::UsageValueImp(Module* module, Report* report, Capability* capability, system::Mutex& valueLock,
                             HidOperator& owner, std::uint16_t usageId)
    : UsageValueImpBase(module, report, capability), m_valueLock(valueLock), m_operator(owner), m_usageId(usageId)
{
}

UsageValue& UsageValueImp::operator=(bool value)
{
    // Asked before the lock is taken, so an operator in error throws without waiting for a running
    // cycle.
    m_operator.IsError(true);
    system::MutexGuard guard(m_valueLock);
    WriteBool(value);
    return *this;
}

UsageValue& UsageValueImp::operator=(int value)
{
    m_operator.IsError(true);
    system::MutexGuard guard(m_valueLock);
    WriteInt(value);
    return *this;
}

UsageValue& UsageValueImp::operator=(unsigned int value)
{
    m_operator.IsError(true);
    system::MutexGuard guard(m_valueLock);
    WriteUnsigned(value);
    return *this;
}

UsageValueImp::operator bool() const
{
    // Unlike the assignments, the conversions take no value lock here, so they don't wait for a
    // cycle to end.
    m_operator.IsError(true);
    return ReadBool();
}

UsageValueImp::operator int() const
{
    m_operator.IsError(true);
    return ReadInt();
}

UsageValueImp::operator unsigned int() const
{
    m_operator.IsError(true);
    return ReadUnsigned();
}

Usage UsageValueImp::GetUsage() const
{
    // With a UsageMin on page 0x84 and a stored id of 0x30 this gives page 0x84, id 0x30, whatever
    // id UsageMin has. The capability must not be null.
    return Usage(GetCapability()->UsageMin().Page(), m_usageId);
}

}  // namespace linux
}  // namespace hid
}  // namespace veltranova
