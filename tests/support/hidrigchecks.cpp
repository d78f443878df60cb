// The rig's helpers that fail the running test when the simulated device
// does not give what the test needs; apart from the doubles, which the
// benchmarks use without GoogleTest.
#include <stdexcept>

#include <gtest/gtest.h>

#include "support/hidrig.h"

namespace veltranova {
namespace hidtest {

using test::HiddevModel;

std::unique_ptr<hid::linux::HidOperatorImp> HidRig::Ready(HiddevModel model, std::uint32_t tickMs,
                                                          std::uint32_t retryPauseMs)
{
    if (!Attach(std::move(model))) {
        ADD_FAILURE() << "the simulated UPS does not open";
        return nullptr;
    }
    auto op = Make(tickMs, retryPauseMs);
    if (!op->Initialize(hid::Identity())) {
        ADD_FAILURE() << "Initialize failed";
        return nullptr;
    }
    return op;
}

hid::UsageValue& ValueOf(hid::HidOperator& op, int reportType, std::uint32_t usage,
                         const std::vector<hid::Usage>& path)
{
    hid::UsageValue* value = op.GetValueObject(reportType, usage, path);
    if (value == nullptr) {
        ADD_FAILURE() << "no value of usage " << std::hex << usage;
        throw std::runtime_error("missing value");
    }
    return *value;
}

}  // namespace hidtest
}  // namespace veltranova
