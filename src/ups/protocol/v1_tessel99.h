#pragma once
// The Tessel99 line of v1 models: its own load table and runtime table
// tbTime0; a self-test is not reported as a power failure.
#include "ups/protocol/v1_model.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v1 {

class Tessel99 : public BasicModel {
public:
    bool AdjustPowerFail(bool value) override { return m_testing ? false : value; }
    const _XY* TableLoad() const override;
    const _XY* TableRuntime() const override { return BasicModel::TableRuntime(0); }
};

// The Tessel99 models that keep the default runtime table tbTime1.
class Tessel99Time1 : public Tessel99 {
public:
    const _XY* TableRuntime() const override { return BasicModel::TableRuntime(1); }
};

}  // namespace v1
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
