#pragma once
// The proxy of a UPS that speaks the v2eODM dialect over a serial or
// USB-to-serial link: a variant of the v2e proxy whose probe runs a
// challenge-response check of the device. Above all a property cache: every
// value the agent can read has one entry (an attribute record and the
// cached value), named after the statement that reads it; m_properties
// leads from the 126 registered property ids to their records.
//
// Everything but the constructor and the static Probe runs on the proxy
// thread (start-up reading, polls, the changed-settings re-read and the
// statements, one after the other), so the cache needs no lock. Every
// exchange with the UPS but the start-up's wake-up goes through
// InvokeDeviceRequest.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ups/complete/extrainfo.h"
#include "ups/complete/proxybase.h"
#include "ups/complete/serialups/serialfamily.h"
#include "ups/complete/serialups/v2edialect_cache.h"
#include "ups/complete/valueproperty.h"
#include "ups/protocol/v2eODM.h"
#include "ups/protocol/v2eODM_status.h"
#include "ups/protocol/v2eODM_structured.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

class V2eODMUps : public ProxyBase, public V2eDialectCache {
public:
    // Bits of the quirk word (set once at start-up from the model and
    // firmware lists, v2eODM_quirks.h). The v2e family names some bits alike
    // and means other things by them.
    enum : std::uint32_t {
        QUIRK_OVERLOAD_FROM_LOAD = 0x1,
        QUIRK_RUNTIME_ZERO_FILTER = 0x2,
        QUIRK_SETUP_PAUSE = 0x4,
        QUIRK_TD_FIRMWARE_MARK = 0x8,  // read by no operation
        QUIRK_CLEAR_BATTERY_RATING_ITEM = 0x10,
        QUIRK_EMPTY_TEST_REPLY_OK = 0x20,  // read by no operation
        QUIRK_FULL_CONDITION_REQUIRED = 0x40,
        QUIRK_OUTLET_ON_DELAY_MIN = 0x80,
        QUIRK_OUTLET_ON_DELAY_MIN_B = 0x100,
        QUIRK_CLEAR_FOLLOWUP_FLAG2 = 0x200,
        QUIRK_CLEAR_TOLERANCE_FLAG2 = 0x400,
        QUIRK_NO_STATUS_ITEM_12 = 0x800,
        QUIRK_NO_FEATURE_FLAG_186 = 0x1000,
        QUIRK_VN_MODEL_MARK = 0x2000,  // read by no operation
        QUIRK_RETRY_ONCE = 0x4000,
        QUIRK_VERIFY_BATTERY_THRESHOLD = 0x8000,
    };

    // Builds the cache with its initial attributes and the error map; talks
    // to no device. The device is kept, not owned.
    V2eODMUps(device::Device* device, const ExtraInfo& info);
    ~V2eODMUps() override;

    // True when the device passes the handshake and answers the identity
    // query; the probe result then gets model, firmware, serial and the
    // send-word interval. Its own link, released before it returns; a failed
    // probe leaves the probe result as it was.
    static bool Probe(device::Device* device, ExtraInfo& info);
    // The handshake checksum: CRC-16, MSB first, no reflection, no final XOR.
    static std::uint16_t crc16(const char* data, unsigned int length, std::uint16_t polynomial, std::uint16_t initial);
    // The answer a UPS gives to a challenge, by the build's handshake values:
    // four parts in upper-case hexadecimal without leading zeros.
    static std::string ExpectedAnswer(const std::string& challenge);

    void OnNotifyDeviceRemoved(device::Device* device) override;

protected:
    bool OnPolling() override;
    bool OnInit() override;
    void OnHandleConverse(kelo::driver::Statement* statement) override;

public:
    // ---- the exchange ----
    // One exchange through m_request, repeated once at once when the decoder
    // refused the reply and the quirk word has QUIRK_RETRY_ONCE. 0 on
    // success, the requester's code when it could not be built (nothing
    // sent), SERIAL_ERR_NO_REPLY when no reply reached the decoder, else the
    // decoder's code.
    unsigned int InvokeDeviceRequest(const protocol::v2eODM::Requester& requester,
                                     protocol::v2eODM::Responser& responser);
    // The statement status of such a code (DRV_ERR_DEVICE_FAILURE for a code
    // without a row).
    unsigned int ConvertToDriverErrCode(unsigned int code) const;

    // ---- start-up reading (v2eODM_fetchallstaticproperties.cpp) ----
    bool PrepareReady();
    // True when text is "0.0." followed by the decimal form of a number from
    // low to high (no leading zeros); v2eODM_quirks.cpp.
    static bool compareListVersion(std::string text, int low, int high);

    // ---- status handling and change tracking (v2eODM_fetchstatus.cpp) ----
    void ParsingStatus(const protocol::v2eODM::StatusResponser& status);
    void FetchConfigChangeProperties(const protocol::v2eODM::StatusResponser& status);
    // Fills m_configValueIds.
    void ConfigChangedValueID();
    // The statement id of a change code, 0 for a code without a row.
    unsigned int GetPropValueID(unsigned int code) const;

    // ---- the cache (proxy thread only once the proxy runs) ----
    std::uint32_t m_quirks = 0;
    device::Device* m_device;
    std::unique_ptr<rs232::Comm> m_comm;
    std::unique_ptr<protocol::v2eODM::Request> m_request;

    // The entries both dialects have stand in V2eDialectCache; here only
    // v2eODM's own.
    // Extended-status support, then support of "BI", "BF", "BY", "BG" and "BN".
    bool m_extendedStatusSupported = false;
    bool m_threePhaseInputVolt = false;
    bool m_threePhaseInputFrequency = false;
    bool m_threePhaseBypassVolt = false;
    bool m_threePhaseBypassFrequency = false;
    bool m_threePhaseBypassCurrent = false;
    // Change code (query item x 1000 + sub-item) to statement id.
    std::map<unsigned int, unsigned int> m_configValueIds;
    // The range replies of queries 28, 51, 60 and 15, kept from the start-up
    // reading for the settings that send their texts.
    protocol::v2eODM::RangeResponser m_outputVoltRange;
    protocol::v2eODM::RangeResponser m_highTransferRange;
    protocol::v2eODM::RangeResponser m_lowTransferRange;
    protocol::v2eODM::RangeResponser m_batteryThresholdRange;
    unsigned int m_zeroRuntimeCount = 0;  // consecutive zero runtimes (runtime filter)
    ExtraInfo m_extraInfo;                // the probe result
    std::map<unsigned int, unsigned int> m_errorMap;  // UPS error code to statement status
};

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
