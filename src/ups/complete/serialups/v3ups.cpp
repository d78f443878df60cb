#include "ups/complete/serialups/v3ups.h"

#include <memory>

#include "device/device.h"
#include "rs232/comm.h"
#include "system/thread.h"
#include "ups/complete/serialups/serialcomm.h"
#include "ups/protocol/v3.h"
#include "ups/protocol/v3_supportlist.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

namespace v3 = protocol::v3;

namespace {

// The link settings of every v3 exchange.
constexpr int V3_BAUDRATE = 2400;
constexpr int V3_CHUNK_SIZE = 8;
constexpr int V3_TRIES = 2;
// The UPS needs a moment after the line settings before it listens.
constexpr std::uint32_t PROBE_SETTLE_MS = 350;
// Identification tries: CRC-8 twice, then XOR once.
constexpr int IDENTIFY_TRIES = 3;
// Exchanges of one identity step that may fail in a row.
constexpr int STEP_TRIES = 3;

// One exchange repeated until it succeeds, at most STEP_TRIES times.
bool Persist(v3::Request& request, const v3::Requester& requester, v3::Responser& responser)
{
    for (int failures = 0; failures < STEP_TRIES; ++failures) {
        if (request.Process(requester, responser)) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool V3Ups::Probe(device::Device* device, ExtraInfo& info)
{
    if (device == nullptr) {
        return false;
    }
    // The link lives for this call only and is released on every way out.
    const std::unique_ptr<rs232::Comm> comm = MakeComm(*device);
    if (!comm) {
        return false;
    }
    if (!comm->SetBaudrate(V3_BAUDRATE) || !comm->SetPinState(rs232::PIN_TXD | rs232::PIN_RTS, false) ||
        !comm->SetPinState(rs232::PIN_DTR, true)) {
        return false;
    }
    v3::Request request(comm.get(), V3_CHUNK_SIZE, v3::Checksum::METHOD_CRC8, V3_TRIES, true);
    system::Thread::Sleep(0, PROBE_SETTLE_MS, 0);

    bool identified = false;
    for (int attempt = 0; attempt < IDENTIFY_TRIES && !identified; ++attempt) {
        if (attempt == IDENTIFY_TRIES - 1 && request.checksum->Method() != v3::Checksum::METHOD_XOR) {
            // A UPS that ignores the CRC-8 tries may speak the XOR check.
            request.checksum = v3::Checksum::generateChecksum(v3::Checksum::METHOD_XOR);
        }
        v3::ProtocolIdentifyResponser identify(7, 0);
        identified = request.Process(v3::Requester(v3::CMD_PROTOCOL_IDENTIFY), identify);
    }
    if (!identified) {
        return false;
    }
    info.mask |= EXTRA_CHECKSUM;
    info.checksumMethod = request.checksum->Method();
    info.writeExpire = comm->ExpireOfWritting();
    info.portName = device->Name();
    info.mask |= EXTRA_PORT_NAME | EXTRA_WRITE_EXPIRE;

    v3::Cmd0To31SupportListResponser list;
    if (!Persist(request, v3::Requester(v3::CMD_SUPPORT_LIST_0), list)) {
        return false;
    }
    v3::CmdSupportList supported;
    supported.lists[0] = &list;
    struct Text {
        v3::CMD_ID command;
        std::string ExtraInfo::*field;
        std::uint32_t bit;
    };
    const Text texts[] = {
        {v3::CMD_MODEL_NAME, &ExtraInfo::model, EXTRA_MODEL},
        {v3::CMD_FIRMWARE_VERSION, &ExtraInfo::firmwareText, EXTRA_FIRMWARE_TEXT},
        {v3::CMD_SERIAL_NUMBER, &ExtraInfo::serial, EXTRA_SERIAL},
    };
    for (const Text& text : texts) {
        if (!supported.Available(text.command)) {
            continue;
        }
        v3::StringResponser reply;
        if (!Persist(request, v3::Requester(text.command), reply)) {
            return false;
        }
        info.*text.field = reply.text;
        info.mask |= text.bit;
    }
    return true;
}

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
