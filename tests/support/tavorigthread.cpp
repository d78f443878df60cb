// The rig's proxy run on its own thread, awaited and asked through the test
// harness (which fails the running test on a time-out); apart from the
// threadless rig, which the benchmarks use without GoogleTest.
#include <utility>

#include "support/proxyharness.h"
#include "support/tavorig.h"

namespace veltranova {
namespace test {

bool TavoRig::Start(std::chrono::milliseconds limit)
{
    TestTavo& ups = Ups();
    m_started = true;
    if (ups.Start() != 1) {
        return false;
    }
    return WaitStarted(ups, limit);
}

kelo::driver::Statement TavoRig::Ask(std::uint32_t id, std::vector<std::uint32_t> params)
{
    if (m_started) {
        return AskAll(Ups(), {{id, std::move(params)}}).front();
    }
    kelo::driver::Statement statement;
    statement.id = id;
    statement.params = std::move(params);
    Ups().OnHandleConverse(&statement);
    return statement;
}

}  // namespace test
}  // namespace veltranova
