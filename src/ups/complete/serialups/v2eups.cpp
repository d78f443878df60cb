#include "ups/complete/serialups/v2eups.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "device/device.h"
#include "rs232/comm.h"
#include "system/thread.h"
#include "ups/complete/serialups/serialcomm.h"
#include "ups/complete/serialups/serialfamily.h"
#include "ups/complete/serialups/v2e_quirks.h"
#include "ups/protocol/v2e_config.h"
#include "ups/protocol/v2e_identity.h"
#include "ups/protocol/v2e_query.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

namespace {

// Initial attributes of the entries: available, dynamic, settable, flag3,
// flag4 ("1" set); every entry not listed starts with all five clear.
const AttributePattern INITIAL_ATTRIBUTES[] = {
    {"01000", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 64, 158, 173, 183, 192, 193, 194, 195, 196, 232, 233, 234, 334, 376, 377}},
    {"10000", {174, 184, 331}},
    {"00111", {65, 70, 71, 72, 73, 74, 75, 80, 81, 82, 83, 84, 85, 175, 178, 181, 197, 198, 201, 203, 204, 205, 207, 208, 210, 212, 320, 324, 336, 337, 381}},
    {"00010", {66}},
    {"00110", {67}},
    {"00011", {68, 69, 77}},
    {"00101", {76}},
    {"00001", {78, 79}},
};

// The property ids the property map registers (145).
const int REGISTERED_IDS[] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 76, 77, 78, 79, 80, 81, 82, 83, 84, 85, 158, 167, 168, 169, 170, 173, 174, 175, 178, 181, 183, 184, 185, 186, 187, 192, 193, 194, 195, 196, 197, 198, 199, 200, 201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 211, 212, 213, 214, 224, 226, 227, 228, 232, 233, 234, 320, 322, 324, 327, 331, 332, 334, 335, 336, 337, 376, 377, 379, 381, 382
};

}  // namespace

V2eUps::V2eUps(device::Device* device, const ExtraInfo& info) : m_device(device), m_extraInfo(info)
{
    const std::pair<int, VALUE_PROPERTY*> records[] = {
        {0, &m_inputVoltage.property}, {1, &m_outputVoltage.property}, {232, &m_bypassVoltage.property},
        {2, &m_outputLoad.property}, {3, &m_batteryCapacity.property}, {4, &m_batteryVoltage.property},
        {5, &m_temperature.property}, {6, &m_inputFrequency.property}, {7, &m_outputFrequency.property},
        {233, &m_bypassFrequency.property}, {8, &m_runtime.property}, {9, &m_auxTime.property},
        {10, &m_outputCurrent.property}, {234, &m_bypassCurrent.property}, {11, &m_powerFailure.property},
        {12, &m_batteryLow.property}, {13, &m_capacityWarning.property}, {14, &m_alarmBeeping.property},
        {15, &m_testInProgress.property}, {16, &m_shutdownPending.property}, {17, &m_restorePending.property},
        {18, &m_upsFault.property}, {19, &m_avrLevel.property}, {20, &m_statusFlag24.property},
        {21, &m_statusFlag23.property}, {22, &m_statusFlag22.property}, {23, &m_statusFlag21.property},
        {24, &m_statusFlag20.property}, {25, &m_restoreThresholdPending.property}, {26, &m_charging.property},
        {27, &m_discharging.property}, {173, &m_fullyCharged.property}, {28, &m_statusFlag31.property},
        {29, &m_batteryMissing.property}, {30, &m_statusFlag46.property}, {31, &m_statusFlag45.property},
        {32, &m_statusFlag44.property}, {33, &m_statusFlag43.property}, {34, &m_overload.property},
        {35, &m_statusFlag41.property}, {36, &m_statusFlag40.property}, {158, &m_outputOff.property},
        {192, &m_runtimeLimitExpired.property}, {193, &m_alarmMuted.property}, {194, &m_statusFlag53.property},
        {195, &m_statusFlag52.property}, {196, &m_statusFlag51.property}, {183, &m_configChangeCount.property},
        {376, &m_statusTagJ.property}, {377, &m_statusTagE.property}, {86, &m_outletScheduleTurnOff.property},
        {87, &m_outletScheduleTurnOn.property}, {88, &m_outletAutomaticTurnOff.property},
        {89, &m_outletAutomaticTurnOn.property}, {90, &m_outletState.property}, {37, &m_protocolVersion.property},
        {38, &m_ratedVa.property}, {39, &m_ratedWatts.property}, {40, &m_ratedVoltage.property},
        {41, &m_ratedCurrent.property}, {42, &m_freqBound1.property}, {43, &m_freqBound2.property},
        {44, &m_freqBound3.property}, {45, &m_freqBound4.property}, {46, &m_ratedBatteryVoltage.property},
        {47, &m_batteryCount.property}, {48, &m_batteryRating3.property}, {50, &m_batteryRating5.property},
        {51, &m_batteryRating6.property}, {49, &m_extCabinetCount.property}, {168, &m_batteryRating7.property},
        {169, &m_batteryRating8.property}, {170, &m_batteryRating9.property}, {336, &m_batteryPackQuantity1.property},
        {337, &m_batteryPackQuantity2.property}, {338, &m_batteryPackQuantity3.property},
        {356, &m_intModuleInfo1.property}, {357, &m_intModuleInfo2.property}, {358, &m_intModuleInfo3.property},
        {359, &m_intModuleInfo4.property}, {360, &m_intModuleEqualizing1.property},
        {361, &m_intModuleEqualizing2.property}, {362, &m_intModuleEqualizing3.property},
        {363, &m_intModuleEqualizing4.property}, {364, &m_intModuleEqualizing5.property},
        {365, &m_intModulePack1.property}, {366, &m_intModulePack2.property}, {367, &m_intModulePack3.property},
        {368, &m_intModulePack4.property}, {369, &m_intModulePack5.property}, {370, &m_intModulePack6.property},
        {355, &m_moduleStatusValid.property}, {339, &m_extModuleCount.property},
        {373, &m_batteryModuleUpdateTime.property}, {340, &m_extModuleInfo1.property},
        {341, &m_extModuleInfo2.property}, {342, &m_extModuleInfo3.property}, {343, &m_extModuleInfo4.property},
        {344, &m_extModuleEqualizing1.property}, {345, &m_extModuleEqualizing2.property},
        {346, &m_extModuleEqualizing3.property}, {347, &m_extModuleEqualizing4.property},
        {348, &m_extModuleEqualizing5.property}, {349, &m_extModulePack1.property}, {350, &m_extModulePack2.property},
        {351, &m_extModulePack3.property}, {352, &m_extModulePack4.property}, {353, &m_extModulePack5.property},
        {354, &m_extModulePack6.property}, {167, &m_extCabinetAmount.property}, {52, &m_modelName.property},
        {53, &m_firmwareVersion.property}, {54, &m_serialNumber.property}, {55, &m_manufacturer.property},
        {228, &m_usbFirmwareVersion.property}, {227, &m_lcdFirmwareVersion.property},
        {56, &m_outputVoltageRangeValues.property}, {57, &m_highTransferRangeValues.property}, {58, &m_lowTransferRangeValues.property},
        {59, &m_batteryThresholdRangeValues.property}, {379, &m_runtimeThresholdRangeValues.property},
        {60, &m_settingRange60.property}, {199, &m_bypassVoltageWindow1Range.property},
        {200, &m_bypassVoltageWindow2Range.property}, {202, &m_ecoModeRange.property},
        {206, &m_dryRelayFunctionRange.property}, {209, &m_screenSaverRange.property},
        {211, &m_qualifyBypassRange.property}, {213, &m_batteryToLineDelayRange.property},
        {214, &m_outletInformation.property}, {322, &m_bypassFrequencyToleranceRange.property},
        {327, &m_cabinetCountRange.property}, {61, &m_boostSupported.property}, {62, &m_buckSupported.property},
        {63, &m_featureFlag63.property}, {185, &m_buzzerTestSupported.property}, {186, &m_featureFlag186.property},
        {224, &m_dateTimeSupported.property}, {226, &m_featureFlag226.property},
        {187, &m_turnOnDelaySupported.property}, {174, &m_upsType.property}, {64, &m_faultCodes.property},
        {334, &m_faultText.property}, {65, &m_testPeriod.property}, {332, &m_testPeriod2.property},
        {66, &m_outputVoltageSetting.property}, {67, &m_outputFrequencySetting.property},
        {68, &m_highTransferVoltage.property}, {69, &m_lowTransferVoltage.property},
        {70, &m_batteryThreshold.property}, {71, &m_restartCapacity.property}, {72, &m_restartDelay.property},
        {381, &m_runtimeThreshold.property}, {73, &m_frequencyTolerance.property},
        {74, &m_overloadThreshold.property}, {175, &m_voltageSensitivity.property},
        {181, &m_batteryReplacedDate.property}, {323, &m_batteryReplacedDateValue.property},
        {178, &m_turnOnDelay.property}, {197, &m_bypassVoltageWindow1.property},
        {198, &m_bypassVoltageWindow2.property}, {201, &m_ecoMode.property}, {335, &m_multiDryRelay.property},
        {205, &m_dryRelayFunction.property}, {208, &m_screenSaver.property}, {210, &m_qualifyBypass.property},
        {212, &m_batteryToLineDelay.property}, {320, &m_bypassFrequencyTolerance.property},
        {75, &m_softDown.property}, {76, &m_alarmControl.property}, {77, &m_reboot.property},
        {78, &m_coldStart.property}, {79, &m_autoRestart.property}, {80, &m_avoidExhaust.property},
        {81, &m_energySave.property}, {82, &m_freqFollowup.property}, {83, &m_shortedRestart.property},
        {84, &m_overloadBypass.property}, {85, &m_forcedBypass.property}, {203, &m_manualBypassMode.property},
        {204, &m_wiringFaultDetect.property}, {207, &m_generatorMode.property}, {324, &m_batteryPackType.property},
        {331, &m_energyConsumption.property}, {382, &m_upsEventCodes.property}, {91, &m_outletSwitchable.property},
        {92, &m_outletTurnOffDelay.property}, {329, &m_outletListA.property}, {93, &m_outletTurnOnDelay.property},
        {330, &m_outletListB.property}, {94, &m_outletThreshold.property}, {374, &m_outletRuntimeThreshold.property},
        {172, &m_outletCriticalLoaded.property}, {184, &m_configChangeStamps.property},
    };
    for (const auto& record : records) {
        m_records.emplace(record.first, record.second);
    }
    ApplyAttributePatterns(INITIAL_ATTRIBUTES, m_records);
    for (int id : REGISTERED_IDS) {
        m_properties.emplace(id, m_records.at(id));
    }
    FillUpsErrorMap(m_upsErrorMap);
}

VALUE_PROPERTY* V2eUps::Record(int id)
{
    const auto found = m_records.find(id);
    return found == m_records.end() ? nullptr : found->second;
}

unsigned int V2eUps::GetPropValueID(unsigned int key) const
{
    return LookUpChangedValueId(m_configChangedValueID, key);
}

unsigned int V2eUps::ConvertToDriverErrCode(unsigned int code) const
{
    return MapUpsError(m_upsErrorMap, code);
}

V2eUps::~V2eUps()
{
    // The proxy thread must be gone before any member goes; the members then
    // go in reverse order, the exchange object before the link it uses.
    Stop();
}

bool V2eUps::Probe(device::Device* device, ExtraInfo& info)
{
    if (device == nullptr) {
        return false;
    }
    const std::unique_ptr<rs232::Comm> comm = MakeComm(*device);
    if (!comm) {
        return false;
    }
    if (!SetUpLine(*comm, true)) {
        return false;
    }
    protocol::v2e::Request request(comm.get());
    const auto wakeUp = [&request]() {
        return WakeUp<protocol::v2e::Request, protocol::v2e::SimpleRequester, protocol::v2e::SimpleResponser>(request);
    };
    const protocol::v2e::IdentityRequester identityQuery;
    protocol::v2e::IdentityResponser identity;
    if (!wakeUp()) {
        return false;
    }
    if (!request.Process(identityQuery, identity)) {
        // A slow UPS may need its characters paced; a line that sends
        // something else is given up at once.
        if (protocol::NoFurtherTry(comm.get()) || !wakeUp()) {
            return false;
        }
        comm->IntervalOfSendWord(SLOW_SEND_INTERVAL);
        identity = protocol::v2e::IdentityResponser();
        if (!request.Process(identityQuery, identity)) {
            return false;
        }
    }
    info.sendInterval = comm->IntervalOfSendWord();
    if (!identity.model.empty() && InList(ModelTables().sendIntervalModels, identity.model)) {
        info.sendInterval = SLOW_SEND_INTERVAL;
    }
    info.model = identity.model;
    info.firmware = identity.firmwareVersion.packed;
    info.serial = identity.serialNumber;
    info.mask |= EXTRA_MODEL | EXTRA_FIRMWARE | EXTRA_SERIAL | EXTRA_SEND_INTERVAL;
    return true;
}

bool V2eUps::OnInit()
{
    if (!OpenProxyLink(m_device, m_extraInfo, m_comm, m_request) || !PrepareReady()) {
        return false;
    }
    StartPolling();
    return true;
}

bool V2eUps::OnPolling()
{
    return PollFourTries(m_comm.get(), [this]() {
        const protocol::v2e::StatusRequester requester;
        protocol::v2e::StatusResponser status;
        if (InvokeDeviceRequest(requester, status) != protocol::v2e::UPS_ERR_SUCCESS) {
            return false;
        }
        ParsingStatus(status);
        return true;
    });
}

void V2eUps::OnNotifyDeviceRemoved(device::Device* device)
{
    if (device != nullptr && device == m_device) {
        ProxyBase::OnNotifyDeviceRemoved(device);
    }
}

unsigned int V2eUps::InvokeDeviceRequest(const protocol::v2e::Requester& requester,
                                         protocol::v2e::Responser& responser)
{
    return ExchangeOnce(m_request.get(), requester, responser, (m_quirks & QUIRK_RETRY_ONCE) != 0);
}

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
