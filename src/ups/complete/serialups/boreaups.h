#pragma once
// The proxy of a UPS that speaks the borea line protocol over a serial link
// at 2400 baud. The library's factory and probing sequence do not build it:
// a caller with a device and the probe result of BoreaUps::Probe constructs
// it like any other proxy.
//
// Above all a property cache: every value the agent can read has one entry
// (an attribute record and the cached value), named after the statement
// that reads it; m_properties leads from the registered property ids to
// their records. Everything but the constructor and the static Probe runs on
// the proxy thread; m_lock guards only the alarm-muted flag and the buzzer
// synchronisation.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "system/mutex.h"
#include "ups/complete/serialups/converse.h"
#include "ups/complete/extrainfo.h"
#include "ups/complete/proxybase.h"
#include "ups/complete/valueproperty.h"
#include "ups/protocol/borea.h"
#include "ups/protocol/runtime.h"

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

// The audible-alarm bits of the multi-flag setting: P, B, K, C and A.
constexpr int BOREA_BUZZER_MASK = 0x4F;

class BoreaUps : public ProxyBase {
public:
    // Builds the cache and the runtime estimate; talks to no device. The
    // device is kept, not owned.
    BoreaUps(device::Device* device, const ExtraInfo& info);
    ~BoreaUps() override;

    // True when the device answers "MD" and its "I" reply names the maker;
    // the probe result then holds model and firmware (the model alone when
    // only the maker did not match). Its own link, released before it
    // returns.
    static bool Probe(device::Device* device, ExtraInfo& info);

    // Passed on to the proxy base for this proxy's own device only.
    void OnNotifyDeviceRemoved(device::Device* device) override;

protected:
    bool OnPolling() override;
    bool OnInit() override;
    void OnHandleConverse(kelo::driver::Statement* statement) override;

public:
    // ---- start-up reading and status (borea_fetchallstaticproperties.cpp,
    // borea_fetchstatus.cpp) ----
    bool PrepareReady();
    void ParsingStatus(const protocol::borea::StatusResponser& status);
    void ParsingFaultStatus(const protocol::borea::FaultStatusResponser& fault);

    // Switches every audible alarm of the UPS on or off in one silent
    // exchange; the result of InvokeDeviceRequest.
    int SetBuzzerState(bool on);
    // One exchange: 0 on success, else the requester's or the responder's
    // code, 215 when neither has one.
    int InvokeDeviceRequest(const protocol::borea::Requester& requester, protocol::borea::Responser& responser);

    // ---- the cache (proxy thread once the proxy runs) ----
    device::Device* m_device;
    std::unique_ptr<rs232::Comm> m_comm;
    std::unique_ptr<protocol::borea::Request> m_request;
    std::map<int, VALUE_PROPERTY*> m_properties;  // the 57 registered ids

    // Measurements; thousandths of their unit, runtime in seconds.
    UIntValue m_inputVoltage;     // 0
    UIntValue m_outputVoltage;    // 1
    UIntValue m_outputLoad;       // 2
    UIntValue m_batteryCapacity;  // 3
    UIntValue m_batteryVoltage;   // 4
    UIntValue m_temperature;      // 5
    UIntValue m_inputFrequency;   // 6
    UIntValue m_outputFrequency;  // 7
    UIntValue m_runtime;          // 8
    // Condition flags.
    BoolValue m_powerFailure;     // 11
    BoolValue m_batteryLow;       // 12
    BoolValue m_alarmBeeping;     // 14
    BoolValue m_testInProgress;   // 15
    BoolValue m_shutdownPending;  // 16
    BoolValue m_upsFault;         // 18
    BoolValue m_statusFlag24;     // 20
    BoolValue m_statusFlag23;     // 21
    BoolValue m_statusFlag22;     // 22
    BoolValue m_statusFlag21;     // 23
    BoolValue m_statusFlag20;     // 24
    BoolValue m_charging;         // 26
    BoolValue m_discharging;      // 27
    BoolValue m_fullyCharged;     // 173
    BoolValue m_statusFlag46;     // 30
    BoolValue m_statusFlag45;     // 31
    BoolValue m_statusFlag44;     // 32
    BoolValue m_overload;         // 34
    BoolValue m_outputOff;        // 158
    // Ratings, whole units except the current and the frequency bounds.
    UIntValue m_ratedVa;               // 38
    UIntValue m_ratedWatts;            // 39
    UIntValue m_ratedVoltage;          // 40
    UIntValue m_ratedCurrent;          // 41
    UIntValue m_freqBound1;            // 42
    UIntValue m_freqBound2;            // 43
    UIntValue m_freqBound3;            // 44
    UIntValue m_freqBound4;            // 45
    UIntValue m_ratedBatteryVoltage;   // 46
    UIntValue m_batteryCount;          // 47
    StringValue m_modelName;           // 52
    StringValue m_firmwareVersion;     // 53
    IntListValue m_outputVoltageOptions;  // volts; answers 56, not registered
    BoolValue m_featureFlag63;         // 63
    UIntValue m_upsType;               // 174
    UIntListValue m_faultCodes;        // 64
    UIntValue m_outputVoltageSetting;  // 66, volts
    UIntValue m_ratedFrequency;        // thousandths of a hertz, not registered
    UIntValue m_highTransferVoltage;   // 68
    UIntValue m_lowTransferVoltage;    // 69
    BoolValue m_alarmControl;          // 76
    BoolValue m_autoRestart;           // 79
    UIntValue m_detectLowFrequency;    // 140, hertz
    UIntValue m_detectHighFrequency;   // 141
    UIntValue m_bypassLowVoltage;      // 142, volts
    UIntValue m_bypassHighVoltage;     // 143
    BoolValue m_bypassAudible;             // 144
    BoolValue m_batteryModeAudible;        // 145
    BoolValue m_manualBypassAudible;       // 146
    BoolValue m_manualBatteryModeAudible;  // 147
    BoolValue m_bypassWhenOff;             // 148
    // Choices the agent reads; not registered.
    IntListValue m_lowFrequencyOptions;      // 162, hertz
    IntListValue m_highFrequencyOptions;     // 163
    IntListValue m_bypassLowVoltageOptions;  // 164, volts
    IntListValue m_bypassHighVoltageOptions; // 165

    bool m_upsBuzzerOn = true;   // as "QP" last told, or as last set
    bool m_alarmMuted = false;   // silenced until utility power returns (m_lock)
    std::unique_ptr<system::Mutex> m_lock;
    ExtraInfo m_extraInfo;
    protocol::RuntimeEstimate m_runtimeEstimate;

private:
    // One polling cycle; 0 when every exchange of it succeeded.
    int PollingCycle(bool previousPowerFailure);
};

// The statement cases of the proxy (borea_handleconverse.cpp).
const CaseTable<BoreaUps>& BoreaCases();

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
