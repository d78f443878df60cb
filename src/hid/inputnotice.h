#pragma once

namespace veltranova {
namespace hid {

class UsageValue;

// Called by a HID operator, on one of its own threads, after it has read the
// value the notice is registered for. The operator keeps its own copy of
// every notice (HidOperator::RegisterNotice).
class InputNotice {
public:
    virtual ~InputNotice() = default;
    virtual void operator()(UsageValue& value) = 0;
};

}  // namespace hid
}  // namespace veltranova
