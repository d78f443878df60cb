/*
 * Finds and drives a UPS that speaks the MA item protocol over a serial link. Probe works on a
 * link of its own and fills an ExtraInfo, which a MapUps later takes its send interval from.
 * OnInit opens the lasting link, makes the exchange object over it, runs the start-up reading and
 * then starts polling. Requests pass through InvokeDeviceRequest, which first takes the UPS out of
 * push mode, while pushed text goes through m_pushDecoder and the response handler back into the
 * cache. The shared state is the link, the exchange object and m_pushModeOn, and the exchange
 * object must not outlive its link.
 */
#include "ups/complete/serialups/mapups.h"

#include "device/device.h"
#include "rs232/comm.h"
#include "system/stopflag.h"
#include "ups/complete/serialups/map_accesscode.h"
#include "ups/complete/serialups/serialcomm.h"
#include "ups/protocol/map_protocol_items.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

namespace ma = protocol::ma;

namespace {

// The break, DTR and RTS lines, all held low on an MA link.
constexpr unsigned MA_OUTPUT_PINS = rs232::PIN_TXD | rs232::PIN_DTR | rs232::PIN_RTS;
constexpr int PROBE_TRIES = 3;
constexpr int PUSH_SWITCH_TRIES = 2;

// Sets a link's read expiry to 0 for one drain and puts it back after.
class ZeroReadExpiry {
public:
    // Takes the present expiry before changing it. A saved value of 0 needs no change, so both the
    // constructor and the destructor then leave the link alone.
    explicit ZeroReadExpiry(rs232::Comm& link) : m_link(link), m_saved(link.ExpireOfReading())
    {
        if (m_saved != 0) {
            m_link.ExpireOfReading(0);
        }
    }
    // Runs at the end of the enclosing scope, early returns included, so the exchanges that follow
    // a drain wait for their replies again.
    ~ZeroReadExpiry()
    {
        if (m_saved != 0) {
            m_link.ExpireOfReading(m_saved);
        }
    }
    ZeroReadExpiry(const ZeroReadExpiry&) = delete;
    ZeroReadExpiry& operator=(const ZeroReadExpiry&) = delete;

private:
    // A reference, so the link has to outlive this object.
    rs232::Comm& m_link;
    const int m_saved;
};

}  // namespace

void MyInitiativeResponseHandler::OnResponse(unsigned int index, unsigned int value)
{
    // The owner's pointer is taken while MapUps is still being constructed, so it is kept there
    // and first used here, when a response arrives.
    m_owner->OnStatusChanged(index, value);
}

// The handler is declared before the decoder in the class and so is built first, which the decoder
// needs because it is constructed over it. Swapping the two declarations would hand the decoder an
// object not yet constructed.
MapUps::MapUps(device::Device* device, const ExtraInfo& info)
    : m_device(device), m_extraInfo(info), m_responseHandler(this), m_pushDecoder(m_responseHandler)
{
    // Attribute flags 1 to 4 of each entry (dynamic, settable, flag3, flag4),
    // and whether the entry is in the property map under its id.
    struct Row {
        // The id used by the property map, which differs from the MA item number the value is read
        // from: m_ratedVa has id 38 here but is read from item 45.
        int id;
        VALUE_PROPERTY* record;
        bool flag1, flag2, flag3, flag4;
        bool mapped;
    };
    const Row rows[] = {
        {0, &m_inputVoltage.property, true, false, false, false, true},
        {1, &m_outputVoltage.property, true, false, false, false, true},
        {2, &m_outputLoad.property, true, false, false, false, true},
        {3, &m_batteryCapacity.property, true, false, false, false, true},
        {4, &m_batteryVoltage.property, true, false, false, false, true},
        {5, &m_temperature.property, true, false, false, false, true},
        {6, &m_inputFrequency.property, true, false, false, false, true},
        {7, &m_outputFrequency.property, true, false, false, false, true},
        {8, &m_runtime.property, true, false, false, false, true},
        {9, &m_auxTime.property, true, false, false, false, true},
        {10, &m_outputCurrent.property, true, false, false, false, true},
        {11, &m_powerFailure.property, true, false, false, false, true},
        {12, &m_batteryLow.property, true, false, false, false, true},
        {13, &m_capacityWarning.property, true, false, false, false, true},
        {14, &m_alarmBeeping.property, true, false, false, false, true},
        {15, &m_testInProgress.property, true, false, false, false, true},
        {16, &m_shutdownPending.property, true, false, false, false, true},
        {17, &m_restorePending.property, true, false, false, false, true},
        {18, &m_upsFault.property, true, false, false, false, true},
        {19, &m_avrLevel.property, true, false, false, false, true},
        {23, &m_statusFlag21.property, true, false, false, false, true},
        {24, &m_statusFlag20.property, true, false, false, false, true},
        {173, &m_fullyCharged.property, true, false, false, false, true},
        {26, &m_charging.property, true, false, false, false, true},
        {27, &m_discharging.property, true, false, false, false, true},
        {28, &m_statusFlag31.property, true, false, false, false, true},
        {29, &m_batteryMissing.property, true, false, false, false, true},
        {32, &m_statusFlag44.property, true, false, false, false, true},
        {33, &m_statusFlag43.property, true, false, false, false, true},
        {34, &m_overload.property, true, false, false, false, true},
        {35, &m_statusFlag41.property, true, false, false, false, true},
        {36, &m_statusFlag40.property, true, false, false, false, true},
        {38, &m_ratedVa.property, false, false, false, false, true},
        {39, &m_ratedWatts.property, false, false, false, false, true},
        {40, &m_ratedVoltage.property, false, false, false, false, true},
        {41, &m_ratedCurrent.property, false, false, false, false, true},
        {42, &m_freqBound1.property, false, false, false, false, true},
        {45, &m_freqBound4.property, false, false, false, false, true},
        {46, &m_ratedBatteryVoltage.property, false, false, false, false, true},
        {47, &m_batteryCount.property, false, false, false, false, true},
        {48, &m_batteryRating3.property, false, false, false, false, true},
        {50, &m_batteryRating5.property, false, false, false, false, true},
        {51, &m_batteryRating6.property, false, false, false, false, true},
        {167, &m_extCabinetAmount.property, false, true, true, true, true},
        {52, &m_modelName.property, false, false, false, false, true},
        {53, &m_firmwareVersion.property, false, false, false, false, true},
        {55, &m_manufacturer.property, false, false, false, false, true},
        {57, &m_highTransferRange.property, false, false, false, false, true},
        {58, &m_lowTransferRange.property, false, false, false, false, true},
        {59, &m_batteryThresholdRange.property, false, false, false, false, true},
        {61, &m_boostSupported.property, false, false, false, false, true},
        {62, &m_buckSupported.property, false, false, false, false, true},
        {63, &m_featureFlag63.property, false, false, false, false, true},
        {65, &m_testPeriod.property, false, true, true, true, true},
        {66, &m_outputVoltageSetting.property, false, false, true, false, true},
        {68, &m_highTransferVoltage.property, false, false, true, true, true},
        {69, &m_lowTransferVoltage.property, false, false, true, true, true},
        {70, &m_batteryThreshold.property, false, true, true, true, true},
        {71, &m_restartCapacity.property, false, true, true, true, true},
        {72, &m_restartDelay.property, false, true, true, true, true},
        {76, &m_alarmControl.property, false, true, false, true, true},
        {78, &m_coldStart.property, false, true, false, true, true},
        {79, &m_autoRestart.property, false, true, false, true, true},
    };
    // Sets the attribute flags but not the available flag, which the start-up reading raises for
    // each value the UPS really gave.
    for (const Row& row : rows) {
        row.record->dynamic = row.flag1;
        row.record->settable = row.flag2;
        row.record->flag3 = row.flag3;
        row.record->flag4 = row.flag4;
        if (row.mapped) {
            // The map holds pointers into this object, so they are good just as long as the proxy
            // lives at the same address. An id already present would keep its first record, as
            // emplace does not overwrite.
            m_properties.emplace(row.id, row.record);
        }
    }
}

MapUps::~MapUps()
{
    // The proxy thread goes first; then the UPS is let out of push mode
    // from this thread, unless it went silent or was never talked to.
    Stop();
    // Members are still alive in the destructor body, so text that arrives during this last
    // exchange can still be decoded into the cache.
    if (!m_upsSilent && m_request) {
        // The destroying thread is often one whose stop is up (the probing
        // thread at the driver's stop), which would refuse the exchange:
        // this one goes out under a stop of its own that nobody raises,
        // bounded by the link's deadline as every exchange is.
        system::StopFlag ownStop;
        const system::StopScope bound(ownStop);
        SetupInitiativeMode(false);
    }
}

// Each try drains the push stream, switches push mode off and asks item 31 for the model. No reply
// code at any of these points ends the probe at once; a refusal of the model query leads to
// another try while the link allows it, up to three in all.
bool MapUps::Probe(device::Device* device, ExtraInfo& info)
{
    if (device == nullptr) {
        return false;
    }
    const std::unique_ptr<rs232::Comm> comm = MakeComm(*device);
    if (!comm) {
        return false;
    }
    if (!comm->SetPinState(MA_OUTPUT_PINS, false) || !comm->SetBaudrate(MA_BAUDRATE)) {
        return false;
    }
    // Stored before the UPS has answered anything, so a probe that returns false may still have
    // set the interval and its mask bit. The return value, not the mask, tells whether a UPS was
    // found.
    info.sendInterval = comm->IntervalOfSendWord();
    info.mask |= EXTRA_SEND_INTERVAL;

    ma::Request request(comm.get());
    for (int attempt = 0; attempt < PROBE_TRIES; ++attempt) {
        {
            // Whatever the UPS is pushing is read and dropped.
            const ZeroReadExpiry noWait(*comm);
            // An empty request with a dropping responder makes this exchange a pure read. The
            // inner scope ends before the next exchange, which needs the normal expiry back.
            ma::TrivialRequester nothing;
            ma::DummyResponser drop;
            if (!request.Process(nothing, drop)) {
                return false;
            }
        }
        ma::SetupInitiativeModeRequester off(false);
        ma::SetupInitiativeModeResponser switched;
        // A refusal that carries a code is passed over, because the model query below settles
        // whether the UPS answers.
        if (!request.Process(off, switched) && switched.ErrorCode() == ma::ERR_NO_CODE) {
            return false;
        }
        ma::QueryRequester modelQuery(31);
        ma::StringResponser model;
        if (request.Process(modelQuery, model)) {
            info.model = model.value;
            info.mask |= EXTRA_MODEL;
            return true;
        }
        if (model.ErrorCode() == ma::ERR_NO_CODE || protocol::NoFurtherTry(comm.get())) {
            return false;
        }
    }
    return false;
}

bool MapUps::OnInit()
{
    if (m_device == nullptr) {
        return false;
    }
    // Must come before m_comm is replaced: the exchange object holds a raw pointer to the old
    // link, which the assignment destroys.
    m_request.reset();  // it refers to the link it was made over
    m_comm = MakeComm(*m_device);
    if (!m_comm) {
        return false;
    }
    if (!m_comm->SetPinState(MA_OUTPUT_PINS, false) || !m_comm->SetBaudrate(MA_BAUDRATE)) {
        return false;
    }
    // Without the mask bit the probe measured no interval, and the new link keeps its own.
    if ((m_extraInfo.mask & EXTRA_SEND_INTERVAL) != 0) {
        m_comm->IntervalOfSendWord(m_extraInfo.sendInterval);
    }
    m_request = std::make_unique<ma::Request>(m_comm.get());
    // Polling starts after the reading has filled the cache. When the reading fails it has also
    // set m_upsSilent, which keeps the destructor from sending the push mode switch.
    if (!PrepareReady()) {
        return false;
    }
    StartPolling();
    return true;
}

void MapUps::OnNotifyDeviceRemoved(device::Device* device)
{
    // A notice about another device, or a null one, is ignored; otherwise the removal of an
    // unrelated device would reach the base class as if it were this one.
    if (device != nullptr && device == m_device) {
        ProxyBase::OnNotifyDeviceRemoved(device);
    }
}

void MapUps::Decode(const std::string& text)
{
    // Every exchange's write discarded what was still arriving, so text of
    // two reads is never one stream.
    m_pushDecoder.DropPending();
    m_pushDecoder(text);
}

bool MapUps::DrainPushed()
{
    // Uses m_comm and m_request without a check, so a caller has to make sure both exist, as
    // InvokeDeviceRequest does.
    const ZeroReadExpiry noWait(*m_comm);
    m_pushDecoder.DropPending();
    ma::TrivialRequester nothing;
    m_request->Process(nothing, m_pushDecoder);
    // The result of Process is not used; the decoder's code decides, and anything but ERR_NO_CODE
    // counts as a drained link.
    return m_pushDecoder.ErrorCode() != ma::ERR_NO_CODE;
}

// Leaves m_pushModeOn as it is: the caller updates the flag once it has seen the code.
int MapUps::SetupInitiativeMode(bool on)
{
    if (!m_request) {
        return ma::ERR_NO_CODE;
    }
    int code = ma::ERR_NO_CODE;
    for (int attempt = 0; attempt < PUSH_SWITCH_TRIES; ++attempt) {
        ma::SetupInitiativeModeRequester requester(on);
        ma::SetupInitiativeModeResponser responser;
        m_request->Process(requester, responser);
        // Decoded before the code is judged, so status records that came in with the reply reach
        // the cache even when the switch was refused.
        if (!responser.kept.empty()) {
            Decode(responser.kept);
        }
        code = responser.ErrorCode();
        if (IsSuccessful(code) || protocol::NoFurtherTry(m_comm.get())) {
            break;
        }
    }
    return code;
}

// Works in three stages: leave push mode, send the request, and on code 16 obtain authority and
// send it again. ERR_NO_CODE stands for a missing link as well as for a failed exchange, so
// callers treat both as a lost UPS.
int MapUps::InvokeDeviceRequest(ma::Requester& requester, ma::Responser& responser)
{
    if (!m_request || !m_comm) {
        return ma::ERR_NO_CODE;
    }
    if (m_pushModeOn) {
        if (!DrainPushed()) {
            return ma::ERR_NO_CODE;
        }
        const int left = SetupInitiativeMode(false);
        // The flag stays set on failure, so the next request tries to leave push mode again before
        // it sends anything.
        if (!IsSuccessful(left)) {
            return left;
        }
        m_pushModeOn = false;
    }
    // Any outcome but the authority refusal is final here, including success and a lost link.
    if (m_request->Process(requester, responser) || responser.ErrorCode() != ma::MAP_ERR_HAVE_NOT_AUTHORITY) {
        return responser.ErrorCode();
    }
    // The UPS wants authority: the access code to item 103, then once more.
    ma::SetupRequester authority(103, 0);
    authority.Composite(MA_ACCESS_CODE);
    ma::SetupResponser granted;
    m_request->Process(authority, granted);
    // The caller gets the code of the failed grant instead of the original 16. A link lost during
    // the grant therefore shows as ERR_NO_CODE.
    if (!IsSuccessful(granted.ErrorCode())) {
        return granted.ErrorCode();
    }
    // The retry keeps the codes of the refusal: a retry whose link fails
    // leaves it (16) the answer, as nothing else was learned.
    m_request->Process(requester, responser);
    return responser.ErrorCode();
}

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
