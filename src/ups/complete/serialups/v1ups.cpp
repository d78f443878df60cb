#include "ups/complete/serialups/v1ups.h"

#include <utility>

#include "device/device.h"
#include "rs232/comm.h"
#include "system/system.h"
#include "ups/complete/serialups/propertypattern.h"
#include "ups/complete/serialups/serialcomm.h"
#include "ups/protocol/v1_registry.h"
#include "utility/timer.h"
#include "utility/timerablehandler.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

namespace {

namespace v1 = protocol::v1;

constexpr int V1_BAUDRATE = 1200;
constexpr int V1_SEND_INTERVAL = 50;  // ms between the characters sent
constexpr unsigned int V1_ERR_EXCHANGE = 215;
constexpr std::uint32_t CALIBRATION_PERIOD_MS = 5000;
constexpr int CALIBRATION_TEST_SECONDS = 30;

// The pins, rate and pacing of a v1 link. False when a pin or the rate is
// refused; the interval is set either way.
bool SetUpLink(rs232::Comm& comm, bool checkPins)
{
    const bool breakOff = comm.SetPinState(rs232::PIN_TXD | rs232::PIN_RTS, false);
    const bool dtrOn = comm.SetPinState(rs232::PIN_DTR, true);
    if (checkPins && (!breakOff || !dtrOn)) {
        return false;
    }
    if (!comm.SetBaudrate(V1_BAUDRATE)) {
        return false;
    }
    comm.IntervalOfSendWord(V1_SEND_INTERVAL);
    return true;
}

}  // namespace

V1Ups::V1Ups(device::Device* device, const ExtraInfo& info)
    : m_device(device), m_lock(system::System::Instance().CreateMutexLight()), m_extraInfo(info)
{
    const PatternRow rows[] = {
        {17, &m_restorePending.property, Pattern::STATUS},
        {18, &m_upsFault.property, Pattern::STATUS_UNAVAILABLE},
        {19, &m_avrLevel.property, Pattern::STATUS},
        {26, &m_charging.property, Pattern::STATUS},
        {27, &m_discharging.property, Pattern::STATUS},
        {173, &m_fullyCharged.property, Pattern::STATUS},
        {34, &m_overload.property, Pattern::STATUS},
        {40, &m_ratedVoltage.property, Pattern::STATIC},
        {42, &m_freqBound1.property, Pattern::STATIC},
        {45, &m_freqBound4.property, Pattern::STATIC},
        {52, &m_modelName.property, Pattern::STATIC},
        {53, &m_firmwareVersion.property, Pattern::STATIC},
        {56, &m_outputVoltageRange.property, Pattern::STATIC},
        {57, &m_highTransferRange.property, Pattern::STATIC},
        {58, &m_lowTransferRange.property, Pattern::STATIC},
        {59, &m_batteryThresholdRange.property, Pattern::STATIC},
        {61, &m_boostSupported.property, Pattern::STATIC},
        {62, &m_buckSupported.property, Pattern::STATIC},
        {63, &m_featureFlag63.property, Pattern::STATIC},
        {174, &m_upsType.property, Pattern::STATIC},
        {38, &m_ratedVa.property, Pattern::STATIC},
        {66, &m_outputVoltageSetting.property, Pattern::SETTING_NO_FLAG4},
        {68, &m_highTransferVoltage.property, Pattern::SETTING_NO_FLAG4},
        {69, &m_lowTransferVoltage.property, Pattern::SETTING_NO_FLAG4},
        {70, &m_batteryThreshold.property, Pattern::SETTING_NO_FLAG4},
        {76, &m_alarmControl.property, Pattern::SETTING},
        {78, &m_coldStart.property, Pattern::SETTING_NO_FLAG4},
        {79, &m_autoRestart.property, Pattern::SETTING_NO_FLAG4},
    };
    ApplyPatternRows(rows, m_properties);
    ApplyMeasurementRows(*this, m_properties);
    Apply(m_batteryModeOutputVoltage.property, Pattern::SETTING_NO_FLAG4);
    // The outlet list keeps an all-clear record until the start-up reading.
}

V1Ups::~V1Ups()
{
    Stop();
}

void V1Ups::Stop()
{
    ProxyBase::Stop();
    // The proxy thread has ended (or this is that thread, which is ending):
    // no expiry may reach the proxy any more.
    RemoveCalibration();
}

void V1Ups::OnNotifyDeviceRemoved(device::Device* device)
{
    // The proxy base marks the proxy stopped on the proxy thread; the
    // calibration belongs to that thread and ends there (its next expiry
    // removes the timer and sends nothing, statement 124 arms none).
    if (device == m_device) {
        ProxyBase::OnNotifyDeviceRemoved(device);
    }
}

unsigned int V1Ups::InvokeDeviceRequest(v1::Requester& requester, v1::Responser& responser)
{
    if (m_request && m_request->Process(requester, responser)) {
        return 0;
    }
    if (!requester) {
        return requester.ErrorCode() != 0 ? static_cast<unsigned int>(requester.ErrorCode()) : V1_ERR_EXCHANGE;
    }
    if (!responser) {
        return responser.ErrorCode() != 0 ? static_cast<unsigned int>(responser.ErrorCode()) : V1_ERR_EXCHANGE;
    }
    return V1_ERR_EXCHANGE;
}

unsigned int V1Ups::ToggleBuzzer()
{
    v1::ToggleBuzzerRequester toggle;
    v1::ToggleBuzzerResponser echo(toggle);
    return InvokeDeviceRequest(toggle, echo);
}

bool V1Ups::Probe(device::Device* device, ExtraInfo& info)
{
    if (device == nullptr) {
        return false;
    }
    const std::unique_ptr<rs232::Comm> comm = MakeComm(*device);
    if (!comm || !SetUpLink(*comm, true)) {
        return false;
    }
    v1::Request request(comm.get());
    v1::FormularResponser identity;
    bool identified = false;
    for (int attempt = 0; attempt < 3 && !identified; ++attempt) {
        v1::SimpleRequester wakeUp("\r");
        v1::SimpleResponser anything;
        if (!request.Process(wakeUp, anything)) {
            return false;
        }
        v1::FormularRequester query;
        identity = v1::FormularResponser();
        identified = request.Process(query, identity);
        if (!identified && protocol::NoFurtherTry(comm.get())) {
            return false;
        }
    }
    if (!identified) {
        return false;
    }
    if (v1::IsSupported(identity.modelName)) {
        info.model = identity.modelName;
        info.firmware = identity.firmwareVersion.packed;
        info.mask |= EXTRA_MODEL | EXTRA_FIRMWARE;
    }
    return true;
}

bool V1Ups::OnInit()
{
    m_request.reset();
    m_comm.reset();
    if (m_device == nullptr) {
        return false;
    }
    m_comm = MakeComm(*m_device);
    if (!m_comm || !SetUpLink(*m_comm, false)) {
        return false;
    }
    m_request = std::make_unique<v1::Request>(m_comm.get());
    if (!PrepareReady()) {
        return false;
    }
    StartPolling();
    return true;
}

unsigned int V1Ups::PollingCycle(bool previousPowerFailure)
{
    // The buzzer follows the alarm setting unless it is muted.
    if (m_buzzerState != m_alarmControl.value && !m_alarmMuted) {
        const unsigned int result = ToggleBuzzer();
        if (result != 0) {
            return result;
        }
        m_buzzerState = m_alarmControl.value;
    }
    const system::MutexGuard hold(m_lock.get());
    bool target = m_alarmMuted ? false : m_alarmControl.value;
    if (previousPowerFailure && !m_powerFailure.value) {
        m_alarmMuted = false;  // utility power is back: the mute ends
        target = m_alarmControl.value;
    }
    if (target != m_buzzerState) {
        return ToggleBuzzer();  // the next status record tells what the UPS made of it
    }
    return 0;
}

bool V1Ups::OnPolling()
{
    const bool previousPowerFailure = m_powerFailure.value;
    for (int failures = 0;; ++failures) {
        v1::StatusRequester query;
        v1::StatusResponser status;
        if (InvokeDeviceRequest(query, status) == 0) {
            ParsingStatus(status);
            if (PollingCycle(previousPowerFailure) == 0) {
                return true;
            }
            // A failed toggle counts as a failed attempt. Past the third,
            // any failure ends the poll: a UPS that answers the status but
            // never echoes the toggle cannot hold the proxy thread here.
            if (failures > 2 || protocol::NoFurtherTry(m_comm.get())) {
                RemoveCalibration();
                return false;
            }
            continue;
        }
        if (failures > 2 || protocol::NoFurtherTry(m_comm.get())) {
            RemoveCalibration();
            return false;
        }
        if (failures == 2) {
            // A silent UPS: is it still the same one?
            ExtraInfo again;
            if (!Probe(m_device, again) || (again.mask & EXTRA_MODEL) == 0 || again.model != m_extraInfo.model ||
                (again.mask & EXTRA_FIRMWARE) == 0 || again.firmware != m_extraInfo.firmware) {
                RemoveCalibration();
                return false;
            }
        }
    }
}

// ---- the battery calibration ----

void V1Ups::ArmCalibration()
{
    // The timer service owns the handler once it took it; its NoLonger
    // deletes it. Without a timer thread it takes nothing (and the poll
    // timer fails too, which stops the proxy).
    auto handler = std::make_unique<utility::TimerableHandler<V1Ups>>(this, &V1Ups::OnTimerBatteryCalibrate);
    m_calibrationTimer =
        utility::Timer::Instance().AddTimer(handler.get(), CALIBRATION_PERIOD_MS, CALIBRATION_PERIOD_MS, 0);
    if (m_calibrationTimer != -1) {
        static_cast<void>(handler.release());
    }
}

void V1Ups::RemoveCalibration()
{
    if (m_calibrationTimer != -1) {
        utility::Timer::Instance().RemoveTimer(m_calibrationTimer);
        m_calibrationTimer = -1;
    }
}

void V1Ups::OnTimerBatteryCalibrate(int id)
{
    if (id != m_calibrationTimer || id == -1) {
        return;
    }
    if (State() == PROXY_STOPPED) {
        // The proxy is done with the UPS (its device is gone, say): no
        // further self-test.
        RemoveCalibration();
        return;
    }
    v1::SelftestRequester test(CALIBRATION_TEST_SECONDS);
    v1::SelftestResponser echo(test);
    InvokeDeviceRequest(test, echo);  // a failed test is tried again at the next expiry
}

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
