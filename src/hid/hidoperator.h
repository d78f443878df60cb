#pragma once
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "hid/identity.h"
#include "hid/inputnotice.h"
#include "hid/usage.h"
#include "system/mutex.h"

namespace veltranova {
namespace device {
class Device;
}
namespace hid {

class UsageValue;

// One client's access to one USB HID power device: discovery of its
// collections, reports and usages, one value object per usage, a read-write
// cycle every second and on request, interrupt input, and an error state that
// tells the client the device is lost.
class HidOperator {
public:
    // An operator for an opened hiddev device (device::linux::HidDeviceImp);
    // null for any other kind of device. Nothing is asked of the device
    // before Initialize.
    static std::unique_ptr<HidOperator> CreateObject(const device::Device& device);

    virtual ~HidOperator();
    HidOperator(const HidOperator&) = delete;
    HidOperator& operator=(const HidOperator&) = delete;

    // The value of the usage with the report type (0 input, 1 output, 2
    // feature) in the collection that the path of collection usages names;
    // null when there is none or the path is empty.
    virtual UsageValue* GetValueObject(int reportType, Usage usage, const std::vector<Usage>& path) = 0;
    // The same with a path of collection usages ended by Usage::END (an
    // array that starts with it is an empty path).
    UsageValue* GetValueObject(int reportType, Usage usage, const Usage* path);
    // The same with a path of one collection usage.
    UsageValue* GetValueObject(int reportType, Usage usage, Usage collection);

    // The USB string whose index the value holds, fetched once and cached;
    // empty when the device does not know the index. The reference stays
    // valid while the operator lives.
    virtual const std::string& TranslateToString(const UsageValue& value) = 0;
    // Runs one read-write cycle now and waits for it; false when the
    // operator is or becomes in error. A caller whose own work is being
    // stopped (system::StopRequested) stops the operator instead of waiting
    // out a retry pause of the cycle.
    virtual bool Refresh() = 0;
    virtual bool Flush() = 0;
    // Adds the value to the values fetched on every tick; true when it was
    // not there yet.
    virtual bool RegisterPolled(UsageValue* value) = 0;
    // Removes it; true when it was there.
    virtual bool UnregisterPolled(UsageValue* value) = 0;
    // Whether one of the device's top-level applications has the usage.
    virtual bool IsHidApplication(const Usage& usage) = 0;
    // Checks the wanted identity (-1 fields match anything), discovers the
    // device, starts the threads and runs the first cycle. Called once.
    virtual bool Initialize(const Identity& wanted) = 0;
    virtual bool IsIntInSupported() const = 0;
    virtual bool IsGetInputReportSupported() const = 0;
    // The identity read during Initialize.
    virtual const Identity& GetIdentity() const;
    // Reads the device's identity from the device.
    virtual bool FetchIdentity(Identity& out) const = 0;
    // Whether the operator is in error; with throwIt an operator in error
    // throws the int 0 instead of answering. Never blocks.
    virtual bool IsError(bool throwIt) = 0;
    // Any thread, also before Initialize: puts the operator in error for
    // good, so that its threads end; a retry pause of a cycle under way ends
    // at once and the cycle fails as its failed request did. True.
    virtual bool StopBackground() = 0;

    // Stores a copy of the notice as the value's notice; when the value has
    // a notice already, that one stays and the copy is dropped.
    template <class Notice>
    void RegisterNotice(UsageValue* value, const Notice& notice)
    {
        static_assert(std::is_base_of<InputNotice, Notice>::value, "a notice derives from hid::InputNotice");
        StoreNotice(value, std::make_shared<Notice>(notice));
    }
    // Calls the value's notice with the value, without any lock of the
    // operator held; nothing when it has none. A notice may remove itself
    // while it runs: it is deleted once the call has returned.
    void InvokeNotice(UsageValue* value);
    // Removes the value's notice and returns once no call of it is running
    // on another thread (a notice that removes itself from inside its own
    // call does not wait for itself), so that what the notice refers to may
    // be destroyed next; the notice is deleted once its last call has
    // returned. False when the value has none.
    bool UnregisterNotice(UsageValue* value);

protected:
    HidOperator();

    Identity m_identity;

private:
    void StoreNotice(UsageValue* value, std::shared_ptr<InputNotice> notice);

    // True while another thread than this one runs the notice.
    bool RunningElsewhere(const InputNotice* notice) const;  // m_noticeLock held

    std::map<UsageValue*, std::shared_ptr<InputNotice>> m_notices;
    // The calls of notices under way, with the thread that makes each.
    std::vector<std::pair<const InputNotice*, std::thread::id>> m_running;
    std::unique_ptr<system::Mutex> m_noticeLock;  // over m_notices and m_running
};

}  // namespace hid
}  // namespace veltranova
