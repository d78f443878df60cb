/*
 * Drives one UPS over a serial line with Modbus and keeps a cache of its state. Probe finds the
 * Modbus mode that answers and leaves it in ExtraInfo; the constructor registers the cached
 * properties; OnInit opens the link, makes the engine on it in that mode and then starts polling.
 * OnPolling reads the status block through InvokeDeviceRequest, hands it to UpdateStatus and at
 * longer intervals refreshes the configuration. The engine talks through m_comm, so the link has
 * to exist before it and outlive it.
 */
#include "ups/complete/serialups/tavoups.h"

#include <utility>

#include "device/device.h"
#include "rs232/comm.h"
#include "system/lifelong.h"
#include "ups/complete/serialups/serialcomm.h"
#include "utility/wallclock.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

using protocol::modbus::ModbusImp;
using protocol::modbus::RegisterData;

namespace {

constexpr std::uint32_t TAVO_POLL_INTERVAL = 5000;  // milliseconds
constexpr int TAVO_BAUDRATE = 9600;
constexpr int TAVO_READ_EXPIRE = 500;  // milliseconds
constexpr int TRIES = 2;

// Break and RTS off, DTR on: the UPS's interface takes its supply from DTR.
constexpr unsigned PINS_OFF = 0x44;
constexpr unsigned PINS_ON = 0x08;

// Lists the keys of one status poll. TAVO_STATUS_KEY_COUNT must equal what is produced here: 56 R3
// keys, 26 I4 keys (81 to 112 less six), one per module and column, and U(301). A smaller count
// would mean writing past the array, a larger one would leave zero keys in the request.
std::array<std::uint32_t, TAVO_STATUS_KEY_COUNT> BuildStatusIds()
{
    std::array<std::uint32_t, TAVO_STATUS_KEY_COUNT> ids{};
    std::size_t at = 0;
    for (std::uint32_t address = 1; address <= 56; ++address) {
        ids[at++] = R3(address);
    }
    for (std::uint32_t address = 81; address <= 112; ++address) {
        // These six addresses feed no row of the status tables and are left out of the request.
        if (address == 100 || (address >= 102 && address <= 105) || address == 109) {
            continue;
        }
        ids[at++] = I4(address);
    }
    for (std::uint32_t module = 0; module < TAVO_MODULES; ++module) {
        for (std::uint32_t column = 0; column < TAVO_MODULE_COLUMNS; ++column) {
            ids[at++] = I4(121 + 12 * module + column);
        }
    }
    ids[at++] = U(301);
    return ids;
}

// Attribute classes of the registry rows.
void AsStatus(VALUE_PROPERTY& property)
{
    property.dynamic = true;
}

void AsConfiguration(VALUE_PROPERTY& property)
{
    property.settable = property.flag3 = property.flag4 = true;
}

}  // namespace

const std::array<std::uint32_t, TAVO_STATUS_KEY_COUNT> g_StatusId = BuildStatusIds();

namespace {
// Never destroyed: a proxy thread may still read them while the process
// exits.
const system::Lifelong<std::string> g_modelClass1{"TAVO-CLASS-1"};
const system::Lifelong<std::string> g_modelClass2{"TAVO-CLASS-2"};
const system::Lifelong<std::string> g_modelClass3{"TAVO-CLASS-3"};
}  // namespace

const std::string& TavoUps::s_modelClass1 = *g_modelClass1;
const std::string& TavoUps::s_modelClass2 = *g_modelClass2;
const std::string& TavoUps::s_modelClass3 = *g_modelClass3;

// Fills m_properties, which maps ids to the addresses of properties inside this object; the
// pointers in a copied map would still lead to the old object. The serial line is not touched
// here.
TavoUps::TavoUps(device::Device* device, const ExtraInfo& info)
    : ProxyBase(TAVO_POLL_INTERVAL), m_device(device), m_extraInfo(info),
      m_statusIds(g_StatusId.begin(), g_StatusId.end())
{
    const std::pair<int, VALUE_PROPERTY*> status[] = {
        {0, &m_inputVoltage.property}, {1, &m_outputVoltage.property}, {2, &m_outputLoad.property},
        {6, &m_inputFrequency.property}, {7, &m_outputFrequency.property}, {10, &m_outputCurrent.property},
        {4, &m_batteryVoltage.property}, {3, &m_batteryCapacity.property}, {5, &m_temperature.property},
        {8, &m_runtime.property}, {245, &m_r3_54.property}, {11, &m_powerFailure.property},
        {12, &m_batteryLow.property}, {15, &m_testInProgress.property}, {26, &m_charging.property},
        {27, &m_discharging.property}, {29, &m_batteryMissing.property}, {30, &m_statusFlag46.property},
        {32, &m_statusFlag44.property}, {33, &m_statusFlag43.property}, {158, &m_outputOff.property},
        {173, &m_fullyCharged.property}, {195, &m_statusFlag52.property}, {196, &m_statusFlag51.property},
        {242, &m_i4_91.property}, {243, &m_i4_111.property}, {246, &m_i4_97.property},
        {247, &m_i4_108.property}, {248, &m_i4_82FlagA.property}, {249, &m_i4_82FlagB.property},
        {250, &m_i4_110.property}, {251, &m_i4_87.property}, {252, &m_i4_94.property},
        {306, &m_i4_85.property}, {307, &m_i4_112.property}, {308, &m_i4_86.property},
        {309, &m_i4_95.property}, {static_cast<int>(I4(93)), &m_i4_93.property},
        {static_cast<int>(I4(89)), &m_i4_89.property}, {static_cast<int>(I4(90)), &m_i4_90.property},
        {316, &m_moduleFlags[9].property},
    };
    for (const auto& row : status) {
        AsStatus(*row.second);
        m_properties[row.first] = row.second;
    }
    // Ids run upwards from 254 for column 0. The loop ends one column early; m_moduleFlags[9] is
    // entered in the table above under 316.
    for (std::size_t column = 0; column + 1 < TAVO_MODULE_COLUMNS; ++column) {
        AsStatus(m_moduleFlags[column].property);
        m_properties[static_cast<int>(254 + column)] = &m_moduleFlags[column].property;
    }
    const std::pair<int, VALUE_PROPERTY*> configuration[] = {
        {47, &m_batteryCount.property}, {65, &m_testPeriod.property}, {66, &m_outputVoltageSetting.property},
        {67, &m_outputFrequencySetting.property}, {178, &m_turnOnDelay.property},
        {197, &m_bypassVoltageWindow1.property}, {198, &m_bypassVoltageWindow2.property},
        {265, &m_u305.property}, {266, &m_u306.property}, {267, &m_u375Bits10_11.property},
        {268, &m_u375Bits6_7.property}, {269, &m_u312.property}, {270, &m_u313.property},
        {271, &m_u314.property}, {272, &m_u318.property}, {273, &m_u319.property}, {274, &m_u317.property},
        {275, &m_u307.property}, {276, &m_u315.property}, {277, &m_u316.property}, {278, &m_u381.property},
        {279, &m_u382.property}, {280, &m_u383.property}, {281, &m_u373.property}, {282, &m_u374.property},
        {283, &m_u303.property}, {284, &m_u301.property}, {318, &m_u304.property},
        {203, &m_manualBypassMode.property},
    };
    for (const auto& row : configuration) {
        AsConfiguration(*row.second);
        m_properties[row.first] = row.second;
    }
    m_featureFlag63.property.available = true;
    m_properties[63] = &m_featureFlag63.property;
}

TavoUps::~TavoUps()
{
    // Called while the members and overrides of this class still exist; by the time the base
    // destructor runs both are gone, and a poll still running would use them.
    Stop();
}

// Gives each key a value and an error of 0, which InvokeDeviceRequest reads as no error. A key
// given twice still makes one entry.
RegisterData TavoUps::ReadOf(const std::vector<std::uint32_t>& keys)
{
    RegisterData data;
    for (const std::uint32_t key : keys) {
        data.values[key] = 0;
        data.errors[key] = 0;
    }
    return data;
}

// Tries RTU and then ASCII with one exchange each, and writes to info only when one succeeds. The
// link made here is local and goes away on return, so OnInit makes its own.
bool TavoUps::Probe(device::Device* device, ExtraInfo& info)
{
    if (device == nullptr) {
        return false;
    }
    const std::unique_ptr<rs232::Comm> comm = MakeComm(*device);
    if (!comm || !comm->SetPinState(PINS_OFF, false) || !comm->SetPinState(PINS_ON, true) ||
        !comm->SetBaudrate(TAVO_BAUDRATE)) {
        return false;
    }
    // The input voltage, input frequency and output voltage triples.
    const std::vector<std::uint32_t> keys = {R3(13), R3(14), R3(15), R3(19), R3(20), R3(21), R3(25), R3(26), R3(27)};
    ModbusImp engine(comm.get(), protocol::modbus::MODE_RTU);
    for (const unsigned mode : {protocol::modbus::MODE_RTU, protocol::modbus::MODE_ASCII}) {
        engine.SetMode(mode);
        // A fresh request per mode keeps values and errors of a failed RTU attempt out of the
        // ASCII one.
        RegisterData data = ReadOf(keys);
        if (engine.Process(data)) {
            info.mask |= EXTRA_MODBUS_MODE;
            info.modbusMode = static_cast<int>(mode);
            return true;
        }
        if (protocol::NoFurtherTry(comm.get())) {
            return false;
        }
    }
    return false;
}

bool TavoUps::OnInit()
{
    std::unique_ptr<rs232::Comm> comm = m_device != nullptr ? MakeComm(*m_device) : nullptr;
    if (!comm) {
        return false;
    }
    m_engine.reset();  // the engine talks through the link it was made on
    m_comm = std::move(comm);
    m_comm->ExpireOfReading(TAVO_READ_EXPIRE);
    m_comm->SetPinState(PINS_OFF, false);
    m_comm->SetPinState(PINS_ON, true);
    if (!m_comm->SetBaudrate(TAVO_BAUDRATE)) {
        return false;
    }
    // Without a mode from the probe there is no codec to talk through: the
    // engine would fail every exchange without an error number and the
    // start-up reading would pass as read. Refused here instead.
    const unsigned mode =
        (m_extraInfo.mask & EXTRA_MODBUS_MODE) != 0 ? static_cast<unsigned>(m_extraInfo.modbusMode) : 0;
    if (mode == protocol::modbus::MODE_NONE) {
        return false;
    }
    m_engine = std::make_unique<ModbusImp>(m_comm.get(), mode);
    if (!PrepareReady()) {
        return false;
    }
    // Set before polling starts because OnPolling subtracts it; the first refresh falls due more
    // than five minutes from here, not at the first poll.
    m_configStamp = utility::WallClockMs();
    StartPolling();
    return true;
}

// Shared by polling, settings and commands: tries the exchange up to TRIES times and returns 0 on
// the first success. Otherwise the result comes from the last attempt, where the first nonzero
// register error takes precedence over the engine's own. A repeated attempt uses the same data, so
// a write whose reply was lost can go out twice.
int TavoUps::InvokeDeviceRequest(RegisterData& data)
{
    if (!m_engine) {
        // Until OnInit has made an engine, callers get an error number instead of a null
        // dereference.
        return protocol::modbus::MODBUS_ERR_SILENT;
    }
    int result = 0;
    for (int attempt = 0; attempt < TRIES; ++attempt) {
        if (m_engine->Process(data)) {
            return 0;
        }
        result = m_engine->LastError();
        for (const auto& entry : data.errors) {
            if (entry.second != 0) {
                result = entry.second;
                break;
            }
        }
        if (protocol::NoFurtherTry(m_comm.get())) {
            break;
        }
    }
    return result;
}

bool TavoUps::OnPolling()
{
    RegisterData data = ReadOf(m_statusIds);
    // Leaves before UpdateStatus, so after a failed reading the cache keeps its last values and
    // the configuration refresh waits too.
    if (InvokeDeviceRequest(data) != 0) {
        return false;
    }
    UpdateStatus(data);
    // A clock moved back gives a negative difference: that counts as due.
    const std::int64_t now = utility::WallClockMs();
    const std::int64_t passed = now - m_configStamp;
    // The limit is five minutes, about 60 polls at the 5000 ms interval. A difference of exactly
    // 300000 is not yet due; 300001 is.
    if (passed > 300000 || passed < 0) {
        FetchConfigProperty();
        // Read again instead of reusing now, so the time the refresh took does not count towards
        // the next interval.
        m_configStamp = utility::WallClockMs();
    }
    return true;
}

void TavoUps::OnNotifyDeviceRemoved(device::Device* device)
{
    // Notices about other devices end here and do not reach the base class.
    if (device == m_device) {
        ProxyBase::OnNotifyDeviceRemoved(device);
    }
}

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
