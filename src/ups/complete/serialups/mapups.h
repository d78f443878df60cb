#pragma once
// The proxy of a UPS that speaks the MA item protocol over a serial link at
// 2400 Bd. The UPS's push mode (item 104) keeps it sending status records
// on its own while it refuses every other item: the proxy switches push mode
// on at each poll and reads what was pushed, and leaves it before every
// request to the UPS.
//
// The library's probing sequence does not build this proxy; whoever holds a
// device and the probe result that Probe filled constructs it and drives it
// through ProxyBase. Everything but construction, destruction and the static
// Probe runs on the proxy thread, so the cache needs no lock. Every request
// exchange goes through InvokeDeviceRequest.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ups/complete/extrainfo.h"
#include "ups/complete/proxybase.h"
#include "ups/complete/valueproperty.h"
#include "ups/protocol/map_protocol.h"
#include "ups/protocol/map_protocol_initiative.h"

namespace veltranova {
namespace device {
class Device;
}
namespace rs232 {
class Comm;
}
namespace ups {
namespace complete {
namespace serialups {

class MapUps;
template <typename Proxy>
class CaseTable;

// The statement cases of the proxy (mapups_handleconverse.cpp).
const CaseTable<MapUps>& MapCases();

// Stores each status index the push decoder reports into the owner's cache.
class MyInitiativeResponseHandler : public protocol::ma::InitiativeResponseHandler {
public:
    explicit MyInitiativeResponseHandler(MapUps* owner) : m_owner(owner) {}
    using protocol::ma::InitiativeResponseHandler::OnResponse;
    void OnResponse(unsigned int index, unsigned int value) override;

private:
    MapUps* m_owner;
};

class MapUps : public ProxyBase {
public:
    static constexpr int MA_BAUDRATE = 2400;

    // Builds the cache; talks to no device. The device is kept, not owned.
    MapUps(device::Device* device, const ExtraInfo& info);
    // Ends the proxy thread, then switches push mode off from the calling
    // thread unless the UPS went silent or no exchange object was made.
    ~MapUps() override;

    // True when the device answers the model query (after the push stream
    // is drained and push mode is switched off); fills the model and the
    // send-word interval. Its own link, released before it returns.
    static bool Probe(device::Device* device, ExtraInfo& info);

    void OnNotifyDeviceRemoved(device::Device* device) override;

protected:
    bool OnPolling() override;
    bool OnInit() override;
    void OnHandleConverse(kelo::driver::Statement* statement) override;

public:
    // The start-up reading (mapups_fetchallstaticproperties.cpp).
    bool PrepareReady();
    // One pushed status index into the cache (mapups_fetchstatus.cpp).
    void OnStatusChanged(unsigned int index, unsigned int value);
    // Push mode on or off, tried twice; the MA code of the last try.
    int SetupInitiativeMode(bool on);
    // One request outside push mode (left first when on), with one retry
    // after the access code when the UPS wants authority; the responder's
    // MA code, 0 to 9 meaning success.
    int InvokeDeviceRequest(protocol::ma::Requester& requester, protocol::ma::Responser& responser);
    static bool IsSuccessful(int code) { return code <= protocol::ma::LAST_SUCCESS_CODE; }

    // ---- the cache (proxy thread only once the proxy runs) ----
    device::Device* m_device;
    std::unique_ptr<rs232::Comm> m_comm;
    std::unique_ptr<protocol::ma::Request> m_request;
    std::map<int, VALUE_PROPERTY*> m_properties;  // the 63 registered ids

    // Measurements, in thousandths (runtimes in seconds).
    UIntValue m_inputVoltage;  // 0
    UIntValue m_outputVoltage;  // 1
    UIntValue m_outputLoad;  // 2
    UIntValue m_batteryCapacity;  // 3
    UIntValue m_batteryVoltage;  // 4
    UIntValue m_temperature;  // 5
    UIntValue m_inputFrequency;  // 6
    UIntValue m_outputFrequency;  // 7
    UIntValue m_runtime;  // 8
    UIntValue m_auxTime;  // 9
    UIntValue m_outputCurrent;  // 10
    // Condition flags and the AVR level (0..3).
    BoolValue m_powerFailure;  // 11
    BoolValue m_batteryLow;  // 12
    BoolValue m_capacityWarning;  // 13
    BoolValue m_alarmBeeping;  // 14
    BoolValue m_testInProgress;  // 15
    BoolValue m_shutdownPending;  // 16
    BoolValue m_restorePending;  // 17
    BoolValue m_upsFault;  // 18
    UIntValue m_avrLevel;  // 19
    BoolValue m_statusFlag21;  // 23
    BoolValue m_statusFlag20;  // 24
    BoolValue m_fullyCharged;  // 173
    BoolValue m_charging;  // 26
    BoolValue m_discharging;  // 27
    BoolValue m_statusFlag31;  // 28
    BoolValue m_batteryMissing;  // 29
    BoolValue m_statusFlag44;  // 32
    BoolValue m_statusFlag43;  // 33
    BoolValue m_overload;  // 34
    BoolValue m_statusFlag41;  // 35
    BoolValue m_statusFlag40;  // 36
    BoolValue m_outputOff;  // 158, not registered
    // Outlet state, one flag per outlet (not registered).
    FlagListValue m_outletScheduleTurnOff;  // 86
    FlagListValue m_outletScheduleTurnOn;  // 87
    FlagListValue m_outletAutomaticTurnOn;  // 89
    FlagListValue m_outletState;  // 90
    // Ratings.
    UIntValue m_ratedVa;  // 38
    UIntValue m_ratedWatts;  // 39
    UIntValue m_ratedVoltage;  // 40
    UIntValue m_ratedCurrent;  // 41
    UIntValue m_freqBound1;  // 42
    UIntValue m_freqBound4;  // 45
    UIntValue m_ratedBatteryVoltage;  // 46
    UIntValue m_batteryCount;  // 47
    UIntValue m_batteryRating3;  // 48
    UIntValue m_batteryRating5;  // 50
    UIntValue m_batteryRating6;  // 51
    UIntValue m_extCabinetAmount;  // 167
    // Identity texts.
    StringValue m_modelName;  // 52
    StringValue m_firmwareVersion;  // 53
    StringValue m_manufacturer;  // 55
    // Allowed setting values.
    IntListValue m_highTransferRange;  // 57
    IntListValue m_lowTransferRange;  // 58
    IntListValue m_batteryThresholdRange;  // 59
    // Feature flags.
    BoolValue m_boostSupported;  // 61
    BoolValue m_buckSupported;  // 62
    BoolValue m_featureFlag63;  // 63
    // Settings.
    UIntValue m_testPeriod;  // 65, minutes
    UIntValue m_outputVoltageSetting;  // 66
    UIntValue m_highTransferVoltage;  // 68
    UIntValue m_lowTransferVoltage;  // 69
    UIntValue m_batteryThreshold;  // 70
    UIntValue m_restartCapacity;  // 71
    UIntValue m_restartDelay;  // 72
    BoolValue m_alarmControl;  // 76
    BoolValue m_coldStart;  // 78
    BoolValue m_autoRestart;  // 79
    // Per-outlet settings, one record per outlet (not registered).
    OutletBoolListValue m_outletSwitchable;  // 91
    OutletUIntListValue m_outletTurnOffDelay;  // 92
    OutletUIntListValue m_outletTurnOnDelay;  // 93
    OutletUIntListValue m_outletThreshold;  // 94

    ExtraInfo m_extraInfo;  // the probe result
    bool m_pushModeOn = false;  // switched on by this proxy and not left since
    bool m_upsSilent = false;   // the UPS is not to be talked to at destruction
    MyInitiativeResponseHandler m_responseHandler;
    protocol::ma::InitiativeResponser m_pushDecoder;

    // The entry of a numeric (1-12) or flag (13-25, 29-32) status index;
    // null for any other index.
    UIntValue* StatusNumber(unsigned int index);
    BoolValue* StatusFlag(unsigned int index);

private:
    // Reads what the UPS pushed, with a read expiry of 0, into the decoder;
    // false when the exchange failed.
    bool DrainPushed();
    // Hands text that one read collected to the decoder.
    void Decode(const std::string& text);
};

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
