// The data layout of the two v2e dialect proxies: ProxyBase alone is their
// base, and their members follow it in declared order, each of its declared
// type, with nothing between them; the record map, the one member beyond
// the list, comes last. The entries both dialects have carry the same
// names, so the runs they hold in the same order are listed once, over
// either class.
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "support/memberorder.h"
#include "support/scopedcommfactory.h"
#include "ups/complete/serialups/v2eODMups.h"
#include "ups/complete/serialups/v2eups.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {
namespace {

using test::MemberPlace;
using Places = std::vector<MemberPlace>;
using CodeMap = std::map<unsigned int, unsigned int>;

// False for every type the specialization does not match. M feeds it decltype(ups.member) without
// extra parentheses, which yields the type as declared even though ups is a const reference. With
// decltype((ups.member)) the type would be a const reference, and no member would count as a
// cached value.
template <typename T>
struct IsCacheEntry : std::false_type {};
// Matches UPS_VALUE itself with any V, so entries holding texts, flags or numbers all pass. A
// class derived from UPS_VALUE, or a plain integer such as m_testPeriod3, gives false and needs T
// with its own type.
template <typename V>
struct IsCacheEntry<UPS_VALUE<V>> : std::true_type {};

// A cached value: a UPS_VALUE of any value type.
#define M(member) \
    test::PlaceOf(#member, ups.member, IsCacheEntry<decltype(ups.member)>::value, "a UPS_VALUE")
// A member of the given type.
#define T(member, ...) KELO_MEMBER_OF_TYPE(ups, member, __VA_ARGS__)

// The first run, shared as a template so that each name is looked up in the class passed in: a
// member missing from either dialect stops the compilation. M and T expand to expressions on a
// variable called ups, so every function that uses them must give its parameter that name.
template <typename Dialect>
Places Measurements(const Dialect& ups)
{
    // The order inside the braces is the expected order in memory, so an entry goes where the
    // class declares it and not where its name would sort.
    return {M(m_inputVoltage), M(m_outputVoltage), M(m_bypassVoltage), M(m_outputLoad), M(m_batteryCapacity),
            M(m_batteryVoltage), M(m_temperature), M(m_inputFrequency), M(m_outputFrequency), M(m_bypassFrequency),
            M(m_runtime), M(m_auxTime), M(m_outputCurrent), M(m_bypassCurrent)};
}

// Starts right after the measurements in both dialects. It stays a list of its own because the
// measurements and the conditions are each complete groups that Join puts side by side.
template <typename Dialect>
Places ConditionFlags(const Dialect& ups)
{
    // The numbers in the names are no guide to the order: they fall within a group, as in 24 to 20
    // or 46 to 43, and named flags stand in between. Sorting them would break the list.
    return {M(m_powerFailure), M(m_batteryLow), M(m_capacityWarning), M(m_alarmBeeping), M(m_testInProgress),
            M(m_shutdownPending), M(m_restorePending), M(m_upsFault), M(m_avrLevel), M(m_statusFlag24),
            M(m_statusFlag23), M(m_statusFlag22), M(m_statusFlag21), M(m_statusFlag20), M(m_restoreThresholdPending),
            M(m_charging), M(m_discharging), M(m_fullyCharged), M(m_statusFlag31), M(m_batteryMissing),
            M(m_statusFlag46), M(m_statusFlag45), M(m_statusFlag44), M(m_statusFlag43), M(m_overload),
            M(m_statusFlag41), M(m_statusFlag40), M(m_outputOff), M(m_runtimeLimitExpired), M(m_alarmMuted),
            M(m_statusFlag53), M(m_statusFlag52), M(m_statusFlag51)};
}

// Kept apart from the condition flags because the entries before it differ: V2eUps has
// m_configChangeCount, m_statusTagJ and m_statusTagE there, V2eODMUps only the first of them.
template <typename Dialect>
Places OutletStateBits(const Dialect& ups)
{
    return {M(m_outletScheduleTurnOff), M(m_outletScheduleTurnOn), M(m_outletAutomaticTurnOff),
            M(m_outletAutomaticTurnOn), M(m_outletState)};
}

template <typename Dialect>
Places Ratings(const Dialect& ups)
{
    // m_extCabinetCount sits between m_batteryRating6 and m_batteryRating7, and the numbering
    // skips 4. In V2eODMUps the identity texts follow this run directly, while V2eUps puts its
    // battery pack and module entries in between.
    return {M(m_ratedVa), M(m_ratedWatts), M(m_ratedVoltage), M(m_ratedCurrent), M(m_freqBound1), M(m_freqBound2),
            M(m_freqBound3), M(m_freqBound4), M(m_ratedBatteryVoltage), M(m_batteryCount), M(m_batteryRating3),
            M(m_batteryRating5), M(m_batteryRating6), M(m_extCabinetCount), M(m_batteryRating7), M(m_batteryRating8),
            M(m_batteryRating9)};
}

template <typename Dialect>
Places IdentityTexts(const Dialect& ups)
{
    // The shared run ends here because the range entries after it differ: V2eUps also has
    // m_runtimeThresholdRangeValues, m_dryRelayFunctionRange and m_outletInformation among them.
    return {M(m_modelName), M(m_firmwareVersion), M(m_serialNumber), M(m_manufacturer), M(m_usbFirmwareVersion),
            M(m_lcdFirmwareVersion)};
}

// Bounded on both sides by lists of the single dialects: the ranges before it, and after it the
// status entries, which are called m_extStatus... in V2eUps and m_threePhase... in V2eODMUps.
template <typename Dialect>
Places FeatureFlags(const Dialect& ups)
{
    return {M(m_boostSupported), M(m_buckSupported), M(m_featureFlag63), M(m_buzzerTestSupported), M(m_featureFlag186),
            M(m_dateTimeSupported), M(m_batteryPackTypeSupported), M(m_featureFlag226), M(m_turnOnDelaySupported)};
}

template <typename Dialect>
Places FlagSettings(const Dialect& ups)
{
    // The last shared run. V2eUps goes on with m_energyConsumption and V2eODMUps with
    // m_upsEventCodes, so the entries behind it are listed per dialect.
    return {M(m_softDown), M(m_alarmControl), M(m_reboot), M(m_coldStart), M(m_autoRestart), M(m_avoidExhaust),
            M(m_energySave), M(m_freqFollowup), M(m_shortedRestart), M(m_overloadBypass), M(m_forcedBypass),
            M(m_manualBypassMode), M(m_wiringFaultDetect), M(m_generatorMode), M(m_batteryPackType)};
}

// Flattens the runs into one list, keeping their order and the order within each, so that the last
// entry of one run and the first of the next become neighbours and the seam between them is
// checked too.
Places Join(std::initializer_list<Places> runs)
{
    Places all;
    for (const Places& run : runs) {
        // Appends copies, since the elements of an initializer list are const. With the 6 leading
        // entries of V2eUps, m_inputVoltage lands at index 6; with the 5 of V2eODMUps it lands at
        // index 5.
        all.insert(all.end(), run.begin(), run.end());
    }
    return all;
}

using V2eRange = protocol::v2e::RangeResponser;
using OdmRange = protocol::v2eODM::RangeResponser;

// The members of the v2e proxy in declared order.
Places DeclaredMembers(const V2eUps& ups)
{
    // T is variadic so that the comma in std::map<int, VALUE_PROPERTY*> does not split the type
    // into two macro arguments. It is used where a member is no UPS_VALUE, also in the middle of a
    // run, as for m_testPeriod3. A member added to the class must be added here at the same place,
    // or its neighbours no longer touch.
    return Join({
        {T(m_quirks, std::uint32_t), T(m_device, device::Device*), T(m_comm, std::unique_ptr<rs232::Comm>),
         T(m_request, std::unique_ptr<protocol::v2e::Request>), T(m_energyPollCount, std::uint32_t),
         T(m_properties, std::map<int, VALUE_PROPERTY*>)},
        Measurements(ups),
        ConditionFlags(ups),
        {M(m_configChangeCount), M(m_statusTagJ), M(m_statusTagE)},
        OutletStateBits(ups),
        {M(m_protocolVersion)},
        Ratings(ups),
        {M(m_batteryPackQuantity1), M(m_batteryPackQuantity2), M(m_batteryPackQuantity3), M(m_intModuleInfo1),
         M(m_intModuleInfo2), M(m_intModuleInfo3), M(m_intModuleInfo4), M(m_intModuleEqualizing1),
         M(m_intModuleEqualizing2), M(m_intModuleEqualizing3), M(m_intModuleEqualizing4),
         M(m_intModuleEqualizing5), M(m_intModulePack1), M(m_intModulePack2), M(m_intModulePack3),
         M(m_intModulePack4), M(m_intModulePack5), M(m_intModulePack6), M(m_moduleStatusValid),
         M(m_extModuleCount), M(m_batteryModuleUpdateTime), M(m_extModuleInfo1), M(m_extModuleInfo2),
         M(m_extModuleInfo3), M(m_extModuleInfo4), M(m_extModuleEqualizing1), M(m_extModuleEqualizing2),
         M(m_extModuleEqualizing3), M(m_extModuleEqualizing4), M(m_extModuleEqualizing5), M(m_extModulePack1),
         M(m_extModulePack2), M(m_extModulePack3), M(m_extModulePack4), M(m_extModulePack5), M(m_extModulePack6),
         M(m_extCabinetAmount)},
        IdentityTexts(ups),
        {M(m_outputVoltageRangeValues), M(m_highTransferRangeValues), M(m_lowTransferRangeValues),
         M(m_batteryThresholdRangeValues), M(m_runtimeThresholdRangeValues), M(m_settingRange60),
         M(m_bypassVoltageWindow1Range), M(m_bypassVoltageWindow2Range), M(m_ecoModeRange),
         M(m_dryRelayFunctionRange), M(m_screenSaverRange), M(m_qualifyBypassRange), M(m_batteryToLineDelayRange),
         M(m_outletInformation), M(m_bypassFrequencyToleranceRange), M(m_cabinetCountRange)},
        FeatureFlags(ups),
        {M(m_extStatusSupported), M(m_extStatusInput), M(m_extStatusInputFrequency), M(m_extStatusBypassVoltage),
         M(m_extStatusBypassFrequency), M(m_extStatusBypassCurrent), M(m_upsType), M(m_faultCodes), M(m_faultText),
         M(m_testPeriod), M(m_testPeriod2), T(m_testPeriod3, std::uint32_t), M(m_outputVoltageSetting),
         M(m_outputFrequencySetting), M(m_highTransferVoltage), M(m_lowTransferVoltage), M(m_batteryThreshold),
         M(m_restartCapacity), M(m_restartDelay), M(m_runtimeThreshold), M(m_frequencyTolerance),
         M(m_overloadThreshold), M(m_voltageSensitivity), M(m_batteryReplacedDate), M(m_batteryReplacedDateValue),
         M(m_turnOnDelay), M(m_bypassVoltageWindow1), M(m_bypassVoltageWindow2), M(m_ecoMode), M(m_multiDryRelay),
         M(m_dryRelayFunction), M(m_screenSaver), M(m_qualifyBypass), M(m_batteryToLineDelay),
         M(m_bypassFrequencyTolerance)},
        FlagSettings(ups),
        {M(m_energyConsumption), M(m_upsEventCodes), T(m_configChangedValueID, CodeMap), M(m_configChangeStamps),
         M(m_outletSwitchable), M(m_outletTurnOffDelay), M(m_outletListA), M(m_outletTurnOnDelay), M(m_outletListB),
         M(m_outletThreshold), M(m_outletRuntimeThreshold), M(m_outletCriticalLoaded), T(m_outputVoltageRange, V2eRange),
         T(m_highTransferRange, V2eRange), T(m_lowTransferRange, V2eRange), T(m_batteryThresholdRange, V2eRange),
         T(m_runtimeThresholdRange, V2eRange), T(m_runtimeZeroCount, std::int32_t), T(m_extraInfo, ExtraInfo),
         T(m_upsErrorMap, CodeMap)},
    });
}

// The members of the v2eODM proxy in declared order.
Places DeclaredMembers(const V2eODMUps& ups)
{
    // Not the v2e list with other types: m_energyPollCount is absent, m_request and the ranges
    // come from protocol::v2eODM, there are four range members at the end instead of five, and
    // m_zeroRuntimeCount is unsigned where m_runtimeZeroCount is signed.
    return Join({
        {T(m_quirks, std::uint32_t), T(m_device, device::Device*), T(m_comm, std::unique_ptr<rs232::Comm>),
         T(m_request, std::unique_ptr<protocol::v2eODM::Request>), T(m_properties, std::map<int, VALUE_PROPERTY*>)},
        Measurements(ups),
        ConditionFlags(ups),
        {M(m_configChangeCount)},
        OutletStateBits(ups),
        Ratings(ups),
        IdentityTexts(ups),
        {M(m_outputVoltageRangeValues), M(m_highTransferRangeValues), M(m_lowTransferRangeValues),
         M(m_batteryThresholdRangeValues), M(m_settingRange60), M(m_bypassVoltageWindow1Range),
         M(m_bypassVoltageWindow2Range), M(m_ecoModeRange), M(m_screenSaverRange), M(m_qualifyBypassRange),
         M(m_batteryToLineDelayRange), M(m_bypassFrequencyToleranceRange), M(m_cabinetCountRange)},
        FeatureFlags(ups),
        {M(m_extendedStatusSupported), M(m_threePhaseInputVolt), M(m_threePhaseInputFrequency),
         M(m_threePhaseBypassVolt), M(m_threePhaseBypassFrequency), M(m_threePhaseBypassCurrent), M(m_upsType),
         M(m_faultCodes), M(m_testPeriod), M(m_outputVoltageSetting), M(m_outputFrequencySetting),
         M(m_highTransferVoltage), M(m_lowTransferVoltage), M(m_batteryThreshold), M(m_frequencyTolerance),
         M(m_voltageSensitivity), M(m_batteryReplacedDate), M(m_batteryReplacedDateValue), M(m_turnOnDelay),
         M(m_bypassVoltageWindow1), M(m_bypassVoltageWindow2), M(m_ecoMode), M(m_screenSaver), M(m_qualifyBypass),
         M(m_batteryToLineDelay), M(m_bypassFrequencyTolerance)},
        FlagSettings(ups),
        {M(m_upsEventCodes), T(m_configValueIds, CodeMap), M(m_configChangeStamps), M(m_outletSwitchable),
         M(m_outletTurnOffDelay), M(m_outletListA), M(m_outletTurnOnDelay), M(m_outletListB), M(m_outletThreshold),
         M(m_outletCriticalLoaded), T(m_outputVoltRange, OdmRange), T(m_highTransferRange, OdmRange),
         T(m_lowTransferRange, OdmRange), T(m_batteryThresholdRange, OdmRange), T(m_zeroRuntimeCount, std::uint32_t),
         T(m_extraInfo, ExtraInfo), T(m_errorMap, CodeMap)},
    });
}

#undef M
#undef T

// The base subobject starts the object, the first member comes right after
// it, every member right after the one declared before it, and only the
// record map after the last.
template <typename Dialect>
void ExpectDeclaredLayout(const Dialect& ups)
{
    // Overload resolution picks the list of the dialect at hand. The list must not be empty,
    // because its front and back are used below.
    const Places members = DeclaredMembers(ups);
    const ProxyBase& base = ups;
    // The casts to void compare raw addresses. Without them the pointer to the derived class would
    // be converted to ProxyBase first, and the two would be equal wherever the base lies in the
    // object.
    EXPECT_EQ(static_cast<const void*>(&base), static_cast<const void*>(&ups));
    EXPECT_TRUE(test::FollowsBase(base, members.front()));
    EXPECT_TRUE(test::FollowOneAnother(&ups, members));
    // Closes the chain: the checks before it tie the members to the base and to each other, this
    // one ties the last of them to the end of the object, allowing for V2eDialectRecords in
    // between. The size and alignment are those of Dialect itself, not of its base.
    EXPECT_TRUE(test::EndsWith(&ups, sizeof(Dialect), alignof(Dialect), members.back(),
                               {test::ShapeOf<V2eDialectRecords>()}));
}

TEST(V2eUpsLayout, MembersFollowTheBaseInDeclaredOrder)
{
    test::StubDevice device;
    // The temporary lives until the end of this full expression, so it outlasts all the checks.
    // The device is declared before it and therefore outlives the proxy that is built with its
    // address.
    ExpectDeclaredLayout(V2eUps(&device, ExtraInfo{}));
}

TEST(V2eODMUpsLayout, MembersFollowTheBaseInDeclaredOrder)
{
    test::StubDevice device;
    // Runs the same checks over the other list. A change to the order of a shared run has to be
    // made in both classes, or one of the two tests fails.
    ExpectDeclaredLayout(V2eODMUps(&device, ExtraInfo{}));
}

}  // namespace
}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
