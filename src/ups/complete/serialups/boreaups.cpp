/*
 * Recognises a borea UPS on a serial link, opens the lasting link to it and keeps the cached
 * values fresh. Probe works on a link of its own and needs no object; its result goes to the
 * constructor, which sets up the cache records without any exchange. OnInit then opens the link,
 * builds the request object on it, runs PrepareReady and starts the polling. OnPolling repeats
 * PollingCycle within limits when it fails; a cycle reads status, fault and parameters in turn and
 * then brings the buzzer to the wanted state.
 */
#include "ups/complete/serialups/boreaups.h"

#include <cctype>
#include <utility>

#include "device/device.h"
#include "rs232/comm.h"
#include "system/system.h"
#include "system/stopflag.h"
#include "system/thread.h"
#include "ups/complete/serialups/propertypattern.h"
#include "ups/complete/serialups/serialcomm.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

namespace {

namespace borea = protocol::borea;

constexpr int BOREA_BAUDRATE = 2400;
constexpr std::uint32_t PAUSE_MS = 100;

// The maker names a borea UPS reports, reduced to upper-case letters
// without white space.
const char* const MAKER_NAMES[] = {"VELTRANOVASYSTEMS", "VNS"};

// Cut short by a stop; the exchange after it is then not begun.
void Pause()
{
    system::PauseUnlessStopped(PAUSE_MS);
}

// Drops white space and raises letters, so "Vns " becomes "VNS"; digits and punctuation stay and
// prevent a match. The casts are needed because the character functions are undefined for negative
// values other than EOF.
std::string ReducedMaker(const std::string& text)
{
    std::string reduced;
    for (char c : text) {
        if (!std::isspace(static_cast<unsigned char>(c))) {
            reduced += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    return reduced;
}

}  // namespace

BoreaUps::BoreaUps(device::Device* device, const ExtraInfo& info)
    : m_device(device),
      m_lock(system::System::Instance().CreateMutexLight()),
      m_extraInfo(info),
      m_runtimeEstimate(std::unique_ptr<protocol::BatteryChart>(new protocol::CSB_BP1272()), -1, 80, -1, -1)
{
    // Each row ties a statement number to the record inside a cache entry. These are plain
    // pointers into this object, valid only while it lives, and the numbers have to agree with the
    // read rows of the case table.
    const PatternRow rows[] = {
        {18, &m_upsFault.property, Pattern::STATUS},
        {20, &m_statusFlag24.property, Pattern::STATUS},
        {21, &m_statusFlag23.property, Pattern::STATUS},
        {22, &m_statusFlag22.property, Pattern::STATUS},
        {23, &m_statusFlag21.property, Pattern::STATUS},
        {24, &m_statusFlag20.property, Pattern::STATUS},
        {26, &m_charging.property, Pattern::STATUS},
        {27, &m_discharging.property, Pattern::STATUS},
        {173, &m_fullyCharged.property, Pattern::STATUS},
        {30, &m_statusFlag46.property, Pattern::STATUS},
        {31, &m_statusFlag45.property, Pattern::STATUS},
        {32, &m_statusFlag44.property, Pattern::STATUS},
        {34, &m_overload.property, Pattern::STATUS},
        {158, &m_outputOff.property, Pattern::STATUS},
        {38, &m_ratedVa.property, Pattern::STATIC},
        {39, &m_ratedWatts.property, Pattern::STATIC},
        {40, &m_ratedVoltage.property, Pattern::STATIC},
        {41, &m_ratedCurrent.property, Pattern::STATIC},
        {42, &m_freqBound1.property, Pattern::STATIC},
        {43, &m_freqBound2.property, Pattern::STATIC},
        {44, &m_freqBound3.property, Pattern::STATIC},
        {45, &m_freqBound4.property, Pattern::STATIC},
        {46, &m_ratedBatteryVoltage.property, Pattern::STATIC},
        {47, &m_batteryCount.property, Pattern::STATIC},
        {52, &m_modelName.property, Pattern::STATIC},
        {53, &m_firmwareVersion.property, Pattern::STATIC},
        {63, &m_featureFlag63.property, Pattern::STATIC},
        {174, &m_upsType.property, Pattern::STATIC},
        {64, &m_faultCodes.property, Pattern::STATUS},
        {66, &m_outputVoltageSetting.property, Pattern::OUTPUT_VOLTAGE_SETTING},
        {68, &m_highTransferVoltage.property, Pattern::STATIC},
        {69, &m_lowTransferVoltage.property, Pattern::STATIC},
        {76, &m_alarmControl.property, Pattern::SETTING},
        {79, &m_autoRestart.property, Pattern::SETTING},
        {140, &m_detectLowFrequency.property, Pattern::SETTING},
        {141, &m_detectHighFrequency.property, Pattern::SETTING},
        {142, &m_bypassLowVoltage.property, Pattern::SETTING},
        {143, &m_bypassHighVoltage.property, Pattern::SETTING},
        {144, &m_bypassAudible.property, Pattern::SETTING},
        {145, &m_batteryModeAudible.property, Pattern::SETTING},
        {146, &m_manualBypassAudible.property, Pattern::SETTING},
        {147, &m_manualBatteryModeAudible.property, Pattern::SETTING},
        {148, &m_bypassWhenOff.property, Pattern::SETTING},
    };
    ApplyPatternRows(rows, m_properties);
    // The 43 rows above leave 14 of the 57 registered ids: 0 to 8, 11, 12, 14, 15 and 16.
    ApplyMeasurementRows(*this, m_properties);
    // The option lists and the rated frequency keep an all-clear record.
}

BoreaUps::~BoreaUps()
{
    // Must happen here, not in the base destructor: by then the members that polling uses are
    // destroyed and virtual calls no longer reach this class.
    Stop();
}

void BoreaUps::OnNotifyDeviceRemoved(device::Device* device)
{
    if (device == m_device) {
        ProxyBase::OnNotifyDeviceRemoved(device);
    }
}

int BoreaUps::InvokeDeviceRequest(const borea::Requester& requester, borea::Responser& responser)
{
    // m_request is null until OnInit has built it; a call before that ends in one of the error
    // returns below. An object that failed with code 0 is reported as EXCHANGE_FAILED, so 0 means
    // success and nothing else.
    if (m_request && m_request->Process(requester, responser)) {
        return 0;
    }
    if (!requester) {
        return requester.ErrorCode() != 0 ? requester.ErrorCode() : borea::EXCHANGE_FAILED;
    }
    if (!responser) {
        return responser.ErrorCode() != 0 ? responser.ErrorCode() : borea::EXCHANGE_FAILED;
    }
    return borea::EXCHANGE_FAILED;
}

int BoreaUps::SetBuzzerState(bool on)
{
    // The mask goes into the first argument to switch on and into the second to switch off; the
    // other argument is 0.
    const borea::SetupMultiFlagRequester requester(on ? BOREA_BUZZER_MASK : 0, on ? 0 : BOREA_BUZZER_MASK);
    borea::SilenceResponser responser;
    return InvokeDeviceRequest(requester, responser);
}

bool BoreaUps::Probe(device::Device* device, ExtraInfo& info)
{
    if (device == nullptr) {
        return false;
    }
    const std::unique_ptr<rs232::Comm> comm = MakeComm(*device);
    if (!comm || !comm->SetBaudrate(BOREA_BAUDRATE)) {
        return false;
    }
    // Holds a plain pointer to the link, so it is declared after the link and destroyed before it.
    borea::Request request(comm.get());
    const auto wakeUp = [&request]() {
        borea::SimpleResponser responser;
        return request.Process(borea::SimpleRequester("\r"), responser);
    };
    borea::ModelResponser model;
    if (!wakeUp()) {
        return false;
    }
    if (!request.Process(borea::ModelRequester(), model)) {
        // The second try starts with an empty responser, so nothing left by the failed one mixes
        // in. It also needs a new wake-up before the model is asked for again.
        model = borea::ModelResponser();
        if (protocol::NoFurtherTry(comm.get()) || !wakeUp() || !request.Process(borea::ModelRequester(), model)) {
            return false;
        }
    }
    // Stored before the maker is known, so a false return can still leave the model in the result;
    // callers have to check the return value.
    info.model = model.modelName;
    info.mask |= EXTRA_MODEL;
    Pause();
    borea::UpsInformationResponser identity;
    if (!request.Process(borea::UpsInformationRequester(), identity)) {
        return false;
    }
    const std::string maker = ReducedMaker(identity.manufacturer);
    for (const char* name : MAKER_NAMES) {
        if (maker == name) {
            info.firmware = identity.firmware.packed;
            info.mask |= EXTRA_FIRMWARE;
            return true;
        }
    }
    return false;
}

bool BoreaUps::OnInit()
{
    // The request goes first because it points into the link. Resetting both also clears what an
    // earlier OnInit left behind.
    m_request.reset();
    m_comm.reset();
    if (m_device == nullptr) {
        return false;
    }
    m_comm = MakeComm(*m_device);
    if (!m_comm) {
        return false;
    }
    m_comm->SetPinState(rs232::PIN_TXD | rs232::PIN_DTR | rs232::PIN_RTS, false);
    if (!m_comm->SetBaudrate(BOREA_BAUDRATE)) {
        return false;
    }
    // Has to exist before PrepareReady, since InvokeDeviceRequest fails without it. Polling starts
    // only once the start-up reading has succeeded.
    m_request.reset(new borea::Request(m_comm.get()));
    if (!PrepareReady()) {
        return false;
    }
    StartPolling();
    return true;
}

int BoreaUps::PollingCycle(bool previousPowerFailure)
{
    borea::StatusResponser status;
    int result = InvokeDeviceRequest(borea::StatusRequester(), status);
    if (result != 0) {
        return result;
    }
    // The fault code is settled before ParsingStatus, which derives several flags from it. If the
    // fault request fails, the cycle ends with the old status and fault values still cached.
    if (status.flagD) {
        Pause();
        borea::FaultStatusResponser fault;
        result = InvokeDeviceRequest(borea::FaultStatusRequester(), fault);
        if (result != 0) {
            return result;
        }
        ParsingFaultStatus(fault);
    } else {
        m_faultCodes.value.clear();
    }
    ParsingStatus(status);

    Pause();
    borea::ParameterResponser parameters;
    result = InvokeDeviceRequest(borea::ParameterRequester(), parameters);
    if (result != 0) {
        return result;
    }
    m_upsBuzzerOn = parameters.alarm;

    // The alarms follow the alarm setting unless they are muted.
    if (m_upsBuzzerOn != m_alarmControl.value && !m_alarmMuted) {
        Pause();
        result = SetBuzzerState(m_alarmControl.value);
        if (result != 0) {
            return result;
        }
        // Noted as set without asking the UPS, so that the comparison further down does not send
        // the same command twice.
        m_upsBuzzerOn = m_alarmControl.value;
    }

    const system::MutexGuard hold(m_lock.get());
    // If the alarm is muted during an outage, wanted is false and the buzzer is switched off. In
    // the cycle that sees power return, the mute ends and wanted takes the setting again, so an
    // enabled alarm is switched back on at once.
    bool wanted = m_alarmMuted ? false : m_alarmControl.value;
    if (!m_powerFailure.value && previousPowerFailure) {
        // Utility power is back: the mute ends.
        m_alarmMuted = false;
        wanted = m_alarmControl.value;
    }
    if (wanted != m_upsBuzzerOn) {
        Pause();
        result = SetBuzzerState(wanted);  // the next "QP" tells what the UPS made of it
    }
    return result;
}

bool BoreaUps::OnPolling()
{
    // Taken once, before the first cycle, because a cycle that fails late has already overwritten
    // m_powerFailure. Its repeat still gets the old value and so still notices that power has
    // returned.
    const bool previousPowerFailure = m_powerFailure.value;
    // Allows up to four cycles: the first two failures are repeated directly, the third leads to
    // the re-probe, and a fourth ends the poll. NoFurtherTry can end it sooner.
    for (int failures = 0;; ++failures) {
        const int result = PollingCycle(previousPowerFailure);
        if (result == 0) {
            return true;
        }
        if (protocol::NoFurtherTry(m_comm.get())) {
            return false;
        }
        if (failures < 2) {
            continue;
        }
        // After one re-probe that found the same UPS, any failed cycle ends
        // the poll: a UPS that answers the status but never the rest cannot
        // hold the proxy thread here.
        if (failures > 2) {
            return false;
        }
        ExtraInfo again;
        // Model and firmware must both be present and equal to those of the first probe; a
        // different UPS on the same link must not fill this cache.
        if (!Probe(m_device, again) || (again.mask & EXTRA_MODEL) == 0 || again.model != m_extraInfo.model ||
            (again.mask & EXTRA_FIRMWARE) == 0 || again.firmware != m_extraInfo.firmware) {
            return false;
        }
    }
}

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
