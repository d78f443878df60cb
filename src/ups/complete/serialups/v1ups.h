#pragma once
// The proxy of a UPS that speaks the v1 single-letter protocol over a
// serial link at 1200 baud. The library's factory and probing sequence do
// not build it: a caller with a device and the probe result of V1Ups::Probe
// constructs it like any other proxy.
//
// Above all a property cache: every value the agent can read has one entry
// (an attribute record and the cached value), named after the statement
// that reads it; m_properties leads from the registered property ids to
// their records. Everything but the constructor and the static Probe runs on
// the proxy thread; m_lock guards only the alarm-muted flag and the buzzer
// alignment. A battery calibration repeats a self-test every 5 s on a timer
// of its own until the battery runs low or the proxy is stopped; the timer
// is armed, read and removed on the proxy thread only and never outlives
// it.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "system/mutex.h"
#include "ups/complete/extrainfo.h"
#include "ups/complete/proxybase.h"
#include "ups/complete/serialups/converse.h"
#include "ups/complete/valueproperty.h"
#include "ups/protocol/v1.h"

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

class V1Ups : public ProxyBase {
public:
    // Builds the cache; talks to no device. The device is kept, not owned.
    V1Ups(device::Device* device, const ExtraInfo& info);
    ~V1Ups() override;

    // True when the device sends a v1 identity record; the probe result
    // then holds model and firmware when the model is one of the registry.
    // Its own link, released before it returns.
    static bool Probe(device::Device* device, ExtraInfo& info);

    // Passed on to the proxy base for this proxy's own device only. The
    // proxy is stopped then: a calibration under way ends at its next
    // expiry on the proxy thread, without a self-test.
    void OnNotifyDeviceRemoved(device::Device* device) override;
    // The proxy thread ends, then the calibration timer is removed.
    void Stop() override;

protected:
    bool OnPolling() override;
    bool OnInit() override;
    void OnHandleConverse(kelo::driver::Statement* statement) override;

public:
    // ---- start-up reading and status (v1_fetchallstaticproperties.cpp,
    // v1_fetchstatus.cpp) ----
    bool PrepareReady();
    void ParsingStatus(const protocol::v1::StatusResponser& status);

    // One exchange: 0 on success, else the requester's or the responder's
    // code, 215 when neither has one.
    unsigned int InvokeDeviceRequest(protocol::v1::Requester& requester, protocol::v1::Responser& responser);
    // Sends the buzzer toggle; the result of InvokeDeviceRequest.
    unsigned int ToggleBuzzer();

    // ---- the battery calibration ----
    void OnTimerBatteryCalibrate(int id);
    // Arms the calibration timer (5 s, then every 5 s).
    void ArmCalibration();
    // Removes an armed calibration timer and forgets its id.
    void RemoveCalibration();

    // ---- the cache (proxy thread once the proxy runs) ----
    device::Device* m_device;
    std::unique_ptr<rs232::Comm> m_comm;
    std::unique_ptr<protocol::v1::Request> m_request;
    int m_calibrationTimer = -1;

    // Measurements in the model's units.
    UIntValue m_inputVoltage;     // 0
    UIntValue m_outputVoltage;    // 1
    UIntValue m_outputLoad;       // 2
    UIntValue m_batteryCapacity;  // 3
    UIntValue m_batteryVoltage;   // 4
    UIntValue m_temperature;      // 5
    UIntValue m_inputFrequency;   // 6
    UIntValue m_outputFrequency;  // 7
    UIntValue m_runtime;          // 8
    BoolValue m_powerFailure;     // 11
    BoolValue m_batteryLow;       // 12
    BoolValue m_alarmBeeping;     // 14
    BoolValue m_testInProgress;   // 15
    BoolValue m_shutdownPending;  // 16
    BoolValue m_restorePending;   // 17, always false
    BoolValue m_upsFault;         // 18, always false
    UIntValue m_avrLevel;         // 19
    BoolValue m_charging;         // 26
    BoolValue m_discharging;      // 27
    BoolValue m_fullyCharged;     // 173
    BoolValue m_overload;         // 34
    // Identity and ratings.
    UIntValue m_ratedVoltage;     // 40
    UIntValue m_freqBound1;       // 42
    UIntValue m_freqBound4;       // 45
    StringValue m_modelName;      // 52
    StringValue m_firmwareVersion;  // 53
    IntListValue m_outputVoltageRange;      // 56
    IntListValue m_highTransferRange;       // 57
    IntListValue m_lowTransferRange;        // 58
    IntListValue m_batteryThresholdRange;   // 59
    BoolValue m_boostSupported;   // 61
    BoolValue m_buckSupported;    // 62
    BoolValue m_featureFlag63;    // 63, always false
    UIntValue m_upsType;          // 174
    UIntValue m_ratedVa;          // 38
    // Settings.
    UIntValue m_outputVoltageSetting;   // 66
    UIntValue m_highTransferVoltage;    // 68
    UIntValue m_lowTransferVoltage;     // 69
    UIntValue m_batteryThreshold;       // 70
    BoolValue m_alarmControl;           // 76
    BoolValue m_coldStart;              // 78
    BoolValue m_autoRestart;            // 79
    // Not registered: the battery-mode output voltage (statement 160) and
    // the outlets' critical-loaded flags (statement 172).
    UIntValue m_batteryModeOutputVoltage;
    OutletBoolListValue m_outletCriticalLoaded;

    bool m_buzzerState = true;  // as the last status record told, or as last set
    int m_featureByte = 0;      // as read at start-up
    bool m_alarmMuted = false;  // silenced until utility power returns (m_lock)
    std::unique_ptr<system::Mutex> m_lock;
    ExtraInfo m_extraInfo;
    std::map<int, VALUE_PROPERTY*> m_properties;  // the 42 registered ids

private:
    // One status exchange with the buzzer alignment; 0 when all of it
    // succeeded.
    unsigned int PollingCycle(bool previousPowerFailure);
};

// The statement cases of the proxy (v1_handleconverse.cpp).
const CaseTable<V1Ups>& V1Cases();

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
