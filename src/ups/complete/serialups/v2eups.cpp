/*
 * Detects a UPS on a serial link, then opens the lasting link and keeps the property cache current
 * by polling. Probe works without a proxy object, on a link of its own, and leaves its findings in
 * an ExtraInfo; the constructor keeps a copy, which OnInit uses to open the proxy's link. After
 * the start-up reading, each successful poll passes a status record from InvokeDeviceRequest to
 * ParsingStatus. The exchange object is empty until OnInit has opened the link, so no request may
 * be made before that.
 */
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
    // Rows for the entries not covered by EnterShared. Their ids must not repeat a shared one: the
    // shared rows go in first, and the map keeps the first record of an id.
    const std::pair<int, VALUE_PROPERTY*> records[] = {
        {376, &m_statusTagJ.property}, {377, &m_statusTagE.property}, {37, &m_protocolVersion.property},
        {336, &m_batteryPackQuantity1.property}, {337, &m_batteryPackQuantity2.property},
        {338, &m_batteryPackQuantity3.property}, {356, &m_intModuleInfo1.property}, {357, &m_intModuleInfo2.property},
        {358, &m_intModuleInfo3.property}, {359, &m_intModuleInfo4.property}, {360, &m_intModuleEqualizing1.property},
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
        {354, &m_extModulePack6.property}, {167, &m_extCabinetAmount.property},
        {379, &m_runtimeThresholdRangeValues.property}, {206, &m_dryRelayFunctionRange.property},
        {214, &m_outletInformation.property}, {334, &m_faultText.property}, {332, &m_testPeriod2.property},
        {71, &m_restartCapacity.property}, {72, &m_restartDelay.property}, {381, &m_runtimeThreshold.property},
        {74, &m_overloadThreshold.property}, {335, &m_multiDryRelay.property}, {205, &m_dryRelayFunction.property},
        {331, &m_energyConsumption.property}, {374, &m_outletRuntimeThreshold.property},
    };
    m_records.EnterShared(*this);
    m_records.Enter(records);
    // Both groups of rows must be in before this call: 37 is a registered id from the own rows,
    // and without its record the lookup in SetUp would throw out of the constructor. Id 75 gets
    // initial attributes here but is not registered, so it is reachable through Record(75) and not
    // through m_properties.
    m_records.SetUp(INITIAL_ATTRIBUTES, REGISTERED_IDS, m_properties);
    FillUpsErrorMap(m_upsErrorMap);
}

// The table is filled by ConfigChangedValueID, not by the constructor; until then no key has a row
// and the result is 0.
unsigned int V2eUps::GetPropValueID(unsigned int key) const
{
    return LookUpChangedValueId(m_configChangedValueID, key);
}

unsigned int V2eUps::ConvertToDriverErrCode(unsigned int code) const
{
    return MapUpsError(m_upsErrorMap, code);
}

// Stopping cannot be left to the base destructor, which runs only after the members of this class
// are destroyed.
V2eUps::~V2eUps()
{
    // The proxy thread must be gone before any member goes; the members then
    // go in reverse order, the exchange object before the link it uses.
    Stop();
}

// Writes to info only after the identity query has succeeded, so a failed probe leaves the
// caller's data unchanged.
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
    // Uses the link through a plain pointer; declared after comm, it is destroyed before it.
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
            // The second wake-up still runs at the old pace; the slow interval is set only once it
            // has succeeded.
            return false;
        }
        comm->IntervalOfSendWord(SLOW_SEND_INTERVAL);
        // A fresh object keeps anything left from the failed first reply out of the result.
        identity = protocol::v2e::IdentityResponser();
        if (!request.Process(identityQuery, identity)) {
            return false;
        }
    }
    // Taken from the line, so it holds the slow interval if the second try was needed. A listed
    // model gets the slow interval even when the first try succeeded.
    info.sendInterval = comm->IntervalOfSendWord();
    if (!identity.model.empty() && InList(ModelTables().sendIntervalModels, identity.model)) {
        info.sendInterval = SLOW_SEND_INTERVAL;
    }
    info.model = identity.model;
    info.firmware = identity.firmwareVersion.packed;
    info.serial = identity.serialNumber;
    // Adds the four bits and keeps those already set in the mask.
    info.mask |= EXTRA_MODEL | EXTRA_FIRMWARE | EXTRA_SERIAL | EXTRA_SEND_INTERVAL;
    return true;
}

bool V2eUps::OnInit()
{
    // The order matters: PrepareReady talks to the UPS over the link opened just before, and
    // polling starts only when both have succeeded.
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
        // Created anew for each try, so a failed reply leaves nothing behind for the next one; the
        // cache is touched only after a successful exchange.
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
    // The null test also covers a proxy built with a null device, where the comparison alone would
    // match.
    if (device != nullptr && device == m_device) {
        ProxyBase::OnNotifyDeviceRemoved(device);
    }
}

unsigned int V2eUps::InvokeDeviceRequest(const protocol::v2e::Requester& requester,
                                         protocol::v2e::Responser& responser)
{
    // The quirk bit is tested anew for each exchange: a quirk word of 0x4002 gives 0x4000 and
    // allows the repeat, 0x2 gives 0 and does not.
    return ExchangeOnce(m_request.get(), requester, responser, (m_quirks & QUIRK_RETRY_ONCE) != 0);
}

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
