/*
 * Identifies a UPS on a v3 serial link, brings its proxy into service and answers what the UPS can
 * do. Probe works on a short-lived link of its own and fills an ExtraInfo; OnInit later opens the
 * lasting link m_comm, takes over the check method from such a record, runs PrepareReady and only
 * then starts polling. Exchange and WriteItem go through m_request, InvokeDeviceRequest through
 * m_spareRequest, and each reports plain failure while its request or link is not there yet.
 * Listed and FeatureSupported work from the support lists and cached values, so their answers mean
 * something only after the start-up reading.
 */
#include "ups/complete/serialups/v3ups.h"

#include <memory>
#include <utility>

#include "device/device.h"
#include "rs232/comm.h"
#include "system/lifelong.h"
#include "system/stopflag.h"
#include "ups/complete/serialups/serialcomm.h"
#include "ups/complete/serialups/serialfamily.h"
#include "ups/protocol/v3.h"
#include "ups/protocol/v3_supportlist.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

namespace v3 = protocol::v3;

namespace {

// The link settings of every v3 exchange.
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
    return TryBackToBack(request.Link(), STEP_TRIES,
                         [&request, &requester, &responser]() { return request.Process(requester, responser); });
}

// Attribute flag 1 as the constructor sets it: every record but the
// identity texts and the configured output voltage.
template <typename... Entries>
void MarkDynamic(Entries&... entries)
{
    ((entries.property.dynamic = true), ...);
}

}  // namespace

// m_request starts without a link, so Exchange and WriteItem return false until it is given one.
// m_supportLists holds addresses of members of this same object.
V3Ups::V3Ups(device::Device* device, const ExtraInfo& info)
    : m_device(device),
      m_extraInfo(info),
      m_request(nullptr, V3_CHUNK_SIZE, v3::Checksum::METHOD_CRC8, V3_TRIES, true),
      m_supportLists{&m_supportList0, &m_supportList1, &m_supportList2, &m_supportList3,
                     &m_supportList4, &m_supportList5, &m_supportList6, &m_supportList7}
{
    MarkDynamic(m_ratingBatteryVolt, m_ratingVA, m_ratingWatt, m_capability, m_alarmEnabled, m_capacityLimit,
                m_runtimeLimit, m_lowTransferVolt, m_highTransferVolt, m_startupDelay, m_shutdownDelay,
                m_lowTransferRange, m_highTransferRange, m_inputVolt, m_outputVolt, m_batteryVolt,
                m_batteryCapacity, m_outputLoad, m_presentWatt, m_avrLevel, m_overload, m_utilityPresent,
                m_charging, m_discharging, m_batteryMissing, m_fullyCharged, m_runtimeLimitExpired, m_batteryLow,
                m_runtime, m_testResult, m_batteryReplaceDate, m_batteryReplaceDateValue);
    // Eight ids lead to seven records: 40 and 66 share that of m_outputVoltSetting, so an
    // attribute changed there shows under both. The pointers stay valid because the records are
    // members and live as long as the map.
    m_properties = {
        {40, &m_outputVoltSetting.property},  {66, &m_outputVoltSetting.property},
        {76, &m_alarmEnabled.property},       {70, &m_capacityLimit.property},
        {69, &m_lowTransferVolt.property},    {68, &m_highTransferVolt.property},
        {181, &m_batteryReplaceDate.property}, {323, &m_batteryReplaceDateValue.property},
    };
}

V3Ups::~V3Ups()
{
    // The proxy thread must be gone before any member goes; the members then
    // go in reverse order, the link objects before the link they borrow.
    Stop();
}

void V3Ups::OnNotifyDeviceRemoved(device::Device*) {}

bool V3Ups::OnInit()
{
    if (m_device == nullptr) {
        return false;
    }
    // The link objects borrow the old link: they let go of it first.
    m_request.Setup(nullptr);
    m_spareRequest.reset();
    m_comm = MakeComm(*m_device);
    if (!m_comm) {
        return false;
    }
    // The control lines are set before the speed. Here only a failed speed change ends start-up,
    // while Probe also gives up when a pin cannot be set.
    m_comm->SetPinState(rs232::PIN_TXD | rs232::PIN_RTS, false);
    m_comm->SetPinState(rs232::PIN_DTR, true);
    if (!m_comm->SetBaudrate(V3_BAUDRATE)) {
        return false;
    }
    // Must come before PrepareReady: m_request was built with CRC-8, and a UPS that was identified
    // with XOR needs the other method from its first exchange on.
    UseProbedChecksum();
    m_spareRequest =
        std::make_unique<v3::Request>(m_comm.get(), V3_CHUNK_SIZE, v3::Checksum::METHOD_CRC8, V3_TRIES, true);
    if (!PrepareReady()) {
        return false;
    }
    StartPolling();
    return true;
}

void V3Ups::UseProbedChecksum()
{
    // Without the mask bit checksumMethod holds no probe result and is not looked at. An equal
    // method needs no new object.
    if ((m_extraInfo.mask & EXTRA_CHECKSUM) != 0 &&
        m_extraInfo.checksumMethod != static_cast<int>(m_request.checksum->Method())) {
        std::unique_ptr<v3::Checksum> probed =
            v3::Checksum::generateChecksum(static_cast<v3::Checksum::METHOD>(m_extraInfo.checksumMethod));
        // When no checksum object comes back, the present one stays, so m_request.checksum does
        // not become null.
        if (probed) {
            m_request.checksum = std::move(probed);
        }
    }
}

unsigned int V3Ups::GetPropValueID(unsigned int key) const
{
    const auto found = m_configValueIds.find(key);
    return found == m_configValueIds.end() ? 0 : found->second;
}

// Takes a plain number because callers also pass a command plus SETUP_OFFSET, a sum that is no
// longer a CMD_ID.
bool V3Ups::Listed(unsigned int command) const
{
    return m_supportList.Available(static_cast<v3::CMD_ID>(command));
}

// A setting has its own entry in the support lists, at the query command plus SETUP_OFFSET, so a
// value that can be read need not be one that can be written. Reserved and unknown feature numbers
// answer false.
bool V3Ups::FeatureSupported(int feature) const
{
    // Read up front but counted only when the UPS lists the command. A value of 2, for example,
    // means buck without boost.
    const unsigned int features = m_featureAvailable.value;
    switch (feature) {
    case FEATURE_BOOST:
        return Listed(v3::CMD_FEATURE_AVAILABLE) && (features & 0x1) != 0;
    case FEATURE_BUCK:
        return Listed(v3::CMD_FEATURE_AVAILABLE) && (features & 0x2) != 0;
    case FEATURE_OUTPUT_LOAD:
        return Listed(v3::CMD_PERCENT_LOAD);
    case FEATURE_OUTPUT_STATUS:
        return Listed(v3::CMD_OUTPUT_STATUS);
    case FEATURE_TURN_OFF:
    case FEATURE_TURN_OFF_ON:
    case FEATURE_SCHEDULE:
        // Each of these three needs both delays to be writable; the turn-on delay below needs the
        // start-up delay alone.
        return Listed(v3::CMD_DELAY_SHUTDOWN + v3::SETUP_OFFSET) && Listed(v3::CMD_DELAY_STARTUP + v3::SETUP_OFFSET);
    case FEATURE_TURN_ON_DELAY:
        return Listed(v3::CMD_DELAY_STARTUP + v3::SETUP_OFFSET);
    case FEATURE_TEMPERATURE:
    case FEATURE_TEMPERATURE_2:
        return Listed(0x29);
    case FEATURE_TRANSFER_RANGES:
        // Being listed is not enough: both ranges must have been read and must leave a choice. A
        // low range of 100 to 100 answers false even when the high range is wide.
        return Listed(v3::CMD_LOW_VOLTAGE_TRANSFER + v3::SETUP_OFFSET) &&
               Listed(v3::CMD_HIGH_VOLTAGE_TRANSFER + v3::SETUP_OFFSET) &&
               m_lowTransferRange.property.available && m_highTransferRange.property.available &&
               m_lowTransferRange.value.first != m_lowTransferRange.value.second &&
               m_highTransferRange.value.first != m_highTransferRange.value.second;
    case FEATURE_CAPABILITY:
        return Listed(v3::CMD_CAPABILITY) && m_capability.value;
    case FEATURE_ALWAYS:
        return true;
    case FEATURE_OUTPUT_VOLTAGE_SETUP:
        return Listed(v3::CMD_OUTPUT_CONFIG_VOLTAGE + v3::SETUP_OFFSET);
    case FEATURE_RUN_TIME:
        return Listed(v3::CMD_RUN_TIME);
    default:
        return false;
    }
}

const std::vector<int>& V3Ups::GetBatteryThresholdRange()
{
    static system::Lifelong<std::vector<int>> list;
    list->clear();
    for (int percent = 0; percent <= 100; percent += 10) {
        list->push_back(percent);
    }
    return *list;
}

// Both bounds are included: 106 and 108 give 106, 107, 108. A low bound above the high one gives
// an empty list.
const std::vector<int>& V3Ups::GetTransferVoltRange(int low, int high)
{
    static system::Lifelong<std::vector<int>> list;
    list->clear();
    // In 64 bits, so that a bound at the end of the int range ends the loop.
    for (std::int64_t volt = low; volt <= high; ++volt) {
        list->push_back(static_cast<int>(volt));
    }
    return *list;
}

const std::vector<int>& V3Ups::GetOutputVoltRange(int nominal)
{
    static system::Lifelong<std::vector<int>> list;
    list->clear();
    // A nominal of 230 offers all three voltages of its group, 120 offers only itself, and a value
    // outside both groups leaves the list empty.
    if (nominal == 220 || nominal == 230 || nominal == 240) {
        *list = {220, 230, 240};
    } else if (nominal == 120 || nominal == 100) {
        *list = {nominal};
    }
    return *list;
}

std::uint64_t V3Ups::ChangeToMinute64(std::uint64_t seconds)
{
    // The first branch also lifts 0 to one minute, which the rounding alone would leave at 0. 60
    // gives 1, 61 gives 2.
    return seconds < 60 ? 1 : (seconds + 59) / 60;
}

unsigned int V3Ups::ChangeToMinute(unsigned int seconds)
{
    // Widening first keeps seconds + 59 from wrapping: 4294967295 gives 71582789, which fits 32
    // bits again.
    return static_cast<unsigned int>(ChangeToMinute64(seconds));
}

// False until OnInit has built the spare request. It borrows the same m_comm as m_request, so the
// two must take turns on the line.
bool V3Ups::InvokeDeviceRequest(const v3::Requester& requester, v3::Responser& responser)
{
    return m_spareRequest && m_spareRequest->Process(requester, responser);
}

bool V3Ups::Exchange(unsigned int command, v3::Responser& responser)
{
    // Before start-up has given the request its link nothing can be sent.
    return m_request.Link() != nullptr && m_request.Process(v3::Requester(command), responser);
}

bool V3Ups::WriteItem(unsigned int command, unsigned int value, int bytes)
{
    v3::DummyResponser none;
    return m_request.Link() != nullptr && m_request.Process(v3::SetupIntegerRequester(command, value, bytes), none);
}

// Works in stages: line settings, identification, support list, texts. Fields filled before a
// later stage fails stay in info, so its content counts as a probe result only when the return is
// true.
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
    // The wait has to follow the pin and speed changes above; a stop during it ends the probe
    // before anything is sent.
    if (!system::PauseUnlessStopped(PROBE_SETTLE_MS)) {
        return false;
    }

    bool identified = false;
    for (int attempt = 0; attempt < IDENTIFY_TRIES && !identified; ++attempt) {
        // Not asked before the first attempt, so at least one identification request goes out.
        if (attempt > 0 && protocol::NoFurtherTry(comm.get())) {
            return false;
        }
        if (attempt == IDENTIFY_TRIES - 1 && request.checksum->Method() != v3::Checksum::METHOD_XOR) {
            // A UPS that ignores the CRC-8 tries may speak the XOR check.
            request.checksum = v3::Checksum::generateChecksum(v3::Checksum::METHOD_XOR);
        }
        // Built anew for each attempt, so a failed reply leaves nothing behind for the next.
        v3::ProtocolIdentifyResponser identify(7, 0);
        identified = request.Process(v3::Requester(v3::CMD_PROTOCOL_IDENTIFY), identify);
    }
    if (!identified) {
        return false;
    }
    info.mask |= EXTRA_CHECKSUM;
    // The method in use when the UPS answered, which UseProbedChecksum later compares with that of
    // the proxy's request.
    info.checksumMethod = request.checksum->Method();
    info.writeExpire = comm->ExpireOfWritting();
    info.portName = device->Name();
    info.mask |= EXTRA_PORT_NAME | EXTRA_WRITE_EXPIRE;

    v3::Cmd0To31SupportListResponser list;
    if (!Persist(request, v3::Requester(v3::CMD_SUPPORT_LIST_0), list)) {
        return false;
    }
    v3::CmdSupportList supported;
    // Only a pointer is stored, so list must outlive supported. No other list is fetched here.
    supported.lists[0] = &list;
    struct Text {
        v3::CMD_ID command;
        std::string ExtraInfo::*field;
        std::uint32_t bit;
    };
    // Each row ties a command to the ExtraInfo member it fills and the mask bit that marks it, so
    // one loop serves all three texts.
    const Text texts[] = {
        {v3::CMD_MODEL_NAME, &ExtraInfo::model, EXTRA_MODEL},
        {v3::CMD_FIRMWARE_VERSION, &ExtraInfo::firmwareText, EXTRA_FIRMWARE_TEXT},
        {v3::CMD_SERIAL_NUMBER, &ExtraInfo::serial, EXTRA_SERIAL},
    };
    for (const Text& text : texts) {
        // An unlisted text is left out with its bit clear and does not fail the probe; a listed
        // one that cannot be read does.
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
