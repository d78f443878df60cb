/*
 * Builds the proxy on first use over a simulated slave and link. The threadless start-up path
 * makes the proxy's link and engine by hand, so that its operations can then be called directly.
 */
#include "support/tavorig.h"

#include <utility>

#include "ups/complete/serialups/serialcomm.h"
#include "utility/wallclock.h"

namespace veltranova {
namespace test {

TavoRig::TavoRig(ModbusSlave::Transport transport, int mode) : slave(transport), link(slave), m_factory(link)
{
    LoadTavoRegisters(slave);
    if (mode != 0) {
        info.mask |= ups::complete::EXTRA_MODBUS_MODE;
        info.modbusMode = mode;
    }
}

TavoRig::~TavoRig()
{
    // Members are destroyed only after this body, so the proxy ends while the slave, link and
    // device it was built over still exist.
    if (m_ups) {
        m_ups->Stop();
        m_ups->Join();
    }
}

TestTavo& TavoRig::Ups()
{
    if (!m_ups) {
        m_ups = std::make_unique<TestTavo>(&device, info);
    }
    return *m_ups;
}

bool TavoRig::Prepare()
{
    TestTavo& ups = Ups();
    ups.m_comm = ups::complete::serialups::MakeComm(device);
    if (!ups.m_comm || !ups.m_comm->SetBaudrate(9600)) {
        return false;
    }
    // The engine gets a plain pointer to the link that m_comm keeps, so the link must come first
    // and outlast it.
    ups.m_engine = std::make_unique<ups::protocol::modbus::ModbusImp>(ups.m_comm.get(),
                                                                       static_cast<unsigned>(info.modbusMode));
    if (!ups.PrepareReady()) {
        return false;
    }
    ups.m_configStamp = utility::WallClockMs();
    return true;
}

std::vector<std::string> TavoRig::Frames() const
{
    std::vector<std::string> heads;
    for (const std::string& command : slave.CommandTexts()) {
        heads.push_back(FrameHead(command));
    }
    return heads;
}

}  // namespace test
}  // namespace veltranova
