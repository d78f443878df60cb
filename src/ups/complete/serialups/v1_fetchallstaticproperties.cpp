// The start-up reading of a v1 UPS: identity, the model object, the EEPROM
// settings the agent sees and changes, one status record and what is
// derived from them.
#include <string>

#include "ups/complete/serialups/serialfamily.h"
#include "ups/complete/serialups/v1ups.h"
#include "ups/protocol/v1_registry.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

namespace {

namespace v1 = protocol::v1;

// The "TJ" models without the two-outlet list. PLACEHOLDER DATA: the maker's
// names are not known here; these are names of the placeholder registry.
const char* const TJ_WITHOUT_OUTLETS[] = {"TJ1000E", "TJ1500", "TJ1500E", "TJ2000", "TJ2000E", "TJ3000"};

bool Contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

// The decimal number from the name's first digit on.
unsigned int RatingOf(const std::string& name)
{
    const std::size_t first = name.find_first_of("0123456789");
    unsigned int rating = 0;
    for (std::size_t i = first; i != std::string::npos && i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) {
        if (rating > 100000000u) {
            break;  // no rating is that long
        }
        rating = rating * 10 + static_cast<unsigned int>(name[i] - '0');
    }
    return rating;
}

// The y column of a table after its count row.
std::vector<int> ValuesOf(const v1::_XY* table)
{
    std::vector<int> values;
    if (table == nullptr) {
        return values;
    }
    for (int row = 1; row <= table[0].x; ++row) {
        values.push_back(table[row].y);
    }
    return values;
}

}  // namespace

bool V1Ups::PrepareReady()
{
    // 1-2. Wake-up and identity.
    v1::SimpleRequester wakeUp("\r");
    v1::SimpleResponser anything;
    if (!m_request->Process(wakeUp, anything)) {
        return false;
    }
    v1::FormularRequester identityQuery;
    v1::FormularResponser identity;
    if (InvokeDeviceRequest(identityQuery, identity) != 0) {
        return false;
    }
    // 3. The model object of this UPS.
    const auto hand = [this](const char* key, const std::string& value) {
        v1::Properties props;
        props.Add(key, value);
        return m_request->SetProperties(props);
    };
    if (!hand(v1::Property::MODEL_NAME, identity.modelName)) {
        return false;
    }
    v1::Model& model = *m_request->GetModel();
    // 4. Identity properties.
    const std::string& name = identity.modelName;
    m_modelName.value = name;
    m_firmwareVersion.value = identity.firmwareText;
    m_ratedVoltage.value = static_cast<unsigned int>(identity.ratedVoltage);
    m_freqBound1.value = static_cast<unsigned int>(identity.frequency) * 1000;
    m_freqBound4.value = m_freqBound1.value;
    m_ratedVa.value = RatingOf(name);

    // 5. Nation.
    v1::QueryNationRequester nationQuery;
    v1::QueryNationResponser nation;
    if (InvokeDeviceRequest(nationQuery, nation) != 0) {
        return false;
    }
    hand(v1::Property::NATION, std::to_string(nation.value));

    // 6. AVR support.
    v1::QueryAvrSupRequester avrQuery;
    v1::QueryAvrSupResponser avr;
    if (InvokeDeviceRequest(avrQuery, avr) != 0) {
        return false;
    }
    const bool avrSupported = (avr.value & 0x10) != 0;
    hand(v1::Property::AVR_SUPPORT, avrSupported ? "1" : "0");
    m_boostSupported.value = avrSupported;
    m_buckSupported.value = avrSupported;

    // 7. The output voltage setting, on a model with the operate-voltage
    // table (the query is skipped without one).
    v1::QueryOperateVoltRequester operateQuery;
    v1::QueryOperateVoltResponser operate;
    if (InvokeDeviceRequest(operateQuery, operate) != 0) {
        return false;
    }
    const v1::_XY* operateTable = model.GetTable().TableOperateVolt();
    m_outputVoltageSetting.property.available = operateTable != nullptr;
    if (operateTable != nullptr) {
        m_outputVoltageSetting.value = static_cast<unsigned int>(operate.value);
        hand(v1::Property::CONFIG_OPERATE_VOLT, std::to_string(operate.value));
        m_outputVoltageRange.property.available = true;
        m_outputVoltageRange.value = ValuesOf(operateTable);
    } else {
        m_outputVoltageRange.property.available = false;
    }
    if (Contains(name, "TD")) {
        m_outputVoltageSetting.property.available = false;
    }

    // 8. The battery-mode output voltage, brought to the setting.
    v1::QueryBatteryOutRequester batteryOutQuery;
    v1::QueryBatteryOutResponser batteryOut;
    if (InvokeDeviceRequest(batteryOutQuery, batteryOut) != 0) {
        return false;
    }
    hand(v1::Property::BATTERY_OUTOUT_VOLT, std::to_string(batteryOut.value));
    m_batteryModeOutputVoltage.value = static_cast<unsigned int>(batteryOut.value);
    m_batteryModeOutputVoltage.property.available = true;
    if (m_outputVoltageSetting.property.available &&
        m_outputVoltageSetting.value != m_batteryModeOutputVoltage.value) {
        v1::SetupBatteryOutRequester write(static_cast<int>(m_outputVoltageSetting.value));
        v1::SetupEEResponser echo(write);
        InvokeDeviceRequest(write, echo);  // its result is not looked at
    }

    // 9. One status record, at most two tries.
    const bool haveStatus = TryBackToBack(m_comm.get(), 2, [this]() {
        v1::StatusRequester statusQuery;
        v1::StatusResponser status;
        if (InvokeDeviceRequest(statusQuery, status) != 0) {
            return false;
        }
        ParsingStatus(status);
        return true;
    });
    if (!haveStatus) {
        return false;
    }
    m_alarmControl.value = m_buzzerState;

    // 10-12. Transfer voltages and the battery threshold with their ranges.
    v1::QueryInputHiRequester highQuery;
    v1::QueryInputHiResponser high;
    if (InvokeDeviceRequest(highQuery, high) != 0) {
        return false;
    }
    m_highTransferVoltage.value = static_cast<unsigned int>(high.value);
    m_highTransferRange.property.available = true;
    m_highTransferRange.value = ValuesOf(model.GetTable().TableInputHi());
    hand(v1::Property::INPUT_HI_TRANSFER, std::to_string(high.value));

    v1::QueryInputLoRequester lowQuery;
    v1::QueryInputLoResponser low;
    if (InvokeDeviceRequest(lowQuery, low) != 0) {
        return false;
    }
    m_lowTransferVoltage.value = static_cast<unsigned int>(low.value);
    m_lowTransferRange.property.available = true;
    m_lowTransferRange.value = ValuesOf(model.GetTable().TableInputLo());
    hand(v1::Property::INPUT_LO_TRANSFER, std::to_string(low.value));

    v1::QueryBatteryLoRequester thresholdQuery;
    v1::QueryBatteryLoResponser threshold;
    if (InvokeDeviceRequest(thresholdQuery, threshold) != 0) {
        return false;
    }
    m_batteryThreshold.value = static_cast<unsigned int>(threshold.value);
    m_batteryThresholdRange.property.available = true;
    m_batteryThresholdRange.value = ValuesOf(model.GetTable().TableBatteryLo());

    // 13. The feature byte: cold start and auto restart.
    v1::QueryFeatureRequester featureQuery;
    v1::QueryFeatureResponser feature;
    if (InvokeDeviceRequest(featureQuery, feature) != 0) {
        return false;
    }
    m_featureByte = feature.value;
    m_coldStart.value = (feature.value & 0x02) != 0;
    m_autoRestart.value = (feature.value & 0x01) == 0;

    // 14. The outlets' critical-loaded flags.
    bool listed = false;
    for (const char* without : TJ_WITHOUT_OUTLETS) {
        listed = listed || name == without;
    }
    m_outletCriticalLoaded.value.clear();
    m_outletCriticalLoaded.property.available = (Contains(name, "TD") || Contains(name, "TJ")) && !listed;
    if (m_outletCriticalLoaded.property.available) {
        for (const bool critical : {false, true}) {
            UPS_VALUE<bool> outlet;
            outlet.property.available = true;
            outlet.value = critical;
            m_outletCriticalLoaded.value.push_back(outlet);
        }
    }

    // 15. The UPS class code.
    m_upsType.value = !avrSupported ? 0 : (Contains(name, "TD") ? 2 : 1);
    return true;
}

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
