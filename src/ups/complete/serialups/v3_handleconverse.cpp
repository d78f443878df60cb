// The statements a v3 UPS carries out: reads from the cache, the settings
// (compare with the cache, write, store on success) and the commands
// (tests and delayed turn-offs), one row per id. The common frame of
// every family (ids above the catalogue, parameter counts, ids without a
// case) comes first. Everything here runs on the proxy thread.
#include <array>
#include <cstdint>
#include <limits>

#include "kelo/driver/statement.h"
#include "kelo/driver/statementcatalogue.h"
#include "system/lifelong.h"
#include "ups/complete/serialups/converse.h"
#include "ups/complete/serialups/v3ups.h"
#include "ups/complete/valueproperty.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

namespace {

namespace v3 = protocol::v3;
using kelo::driver::Statement;

// The longest shutdown and restore delays the agent may ask for (seconds).
constexpr std::int32_t MAX_DELAY = 1900800;
// What the test item holds while a test runs.
constexpr unsigned int TEST_IN_PROGRESS = 5;
// The widest values of a one- and of a two-byte field.
constexpr std::uint64_t BYTE_MAX = 0xFF;
constexpr std::uint64_t WORD_MAX = 0xFFFF;

// Values of the test command.
constexpr unsigned int TEST_QUICK = 1;
constexpr unsigned int TEST_CALIBRATION = 2;
constexpr unsigned int TEST_CANCEL = 3;
// Values of the alarm write.
constexpr unsigned int ALARM_ENABLE = 2;
constexpr unsigned int ALARM_DISABLE = 1;

constexpr unsigned int Write(unsigned int item)
{
    return item + v3::SETUP_OFFSET;
}

// ---- queries with a rule of their own ----

void PowerFailure(V3Ups& ups, Statement& statement)
{
    if (!ups.m_utilityPresent.property.available) {
        statement.status = kelo::driver::DRV_ERR_NOT_SUPPORTED;
        return;
    }
    AppendValue(!ups.m_utilityPresent.value, statement);
}

void TestInProgress(V3Ups& ups, Statement& statement)
{
    if (!ups.m_testResult.property.available) {
        statement.status = kelo::driver::DRV_ERR_NOT_SUPPORTED;
        return;
    }
    AppendValue(ups.m_testResult.value == TEST_IN_PROGRESS, statement);
}

// The family keeps only whether the alarm is enabled, never the muted
// state, so an alarm it knows of is never reported muted.
void AlarmMuted(V3Ups& ups, Statement& statement)
{
    if (!ups.m_alarmEnabled.property.available) {
        statement.status = kelo::driver::DRV_ERR_NOT_SUPPORTED;
        return;
    }
    AppendValue(false, statement);
}

// A list answer; an unavailable record or an empty list answers 3.
void AnswerList(bool available, const std::vector<int>& list, bool emptyRefused, Statement& statement)
{
    if (!available || (emptyRefused && list.empty())) {
        statement.status = kelo::driver::DRV_ERR_NOT_SUPPORTED;
        return;
    }
    AppendValue(list, statement);
}

void OutputVoltageRange(V3Ups& ups, Statement& statement)
{
    const bool available = ups.m_outputVoltSetting.property.available;
    AnswerList(available, V3Ups::GetOutputVoltRange(static_cast<int>(ups.m_outputVoltSetting.value)), true,
               statement);
}

template <IntPairValue V3Ups::*Range>
void TransferRange(V3Ups& ups, Statement& statement)
{
    const IntPairValue& range = ups.*Range;
    AnswerList(range.property.available, V3Ups::GetTransferVoltRange(range.value.first, range.value.second), false,
               statement);
}

void BatteryThresholdRange(V3Ups& ups, Statement& statement)
{
    AnswerList(ups.m_capacityLimit.property.available, V3Ups::GetBatteryThresholdRange(), false, statement);
}

void PropertyAttributes(V3Ups& ups, Statement& statement)
{
    AnswerPropertyAttributes(ups.m_properties, statement);
}

void ChangedIds(V3Ups& ups, Statement& statement)
{
    AnswerChangedIds(ups.m_changeStamps, statement);
}

void MaxDelay(V3Ups&, Statement& statement)
{
    statement.values.push_back(MAX_DELAY);
}

// ---- settings ----

// The setting pattern: a value equal to the cached one sends nothing;
// otherwise the item's write goes out and the cache takes the value when
// the UPS accepted it, else the statement gets failStatus.
template <typename T>
bool CompareWriteStore(V3Ups& ups, UPS_VALUE<T>& record, const T& wanted, unsigned int command, unsigned int wire,
                       int bytes, std::uint32_t failStatus, Statement& statement)
{
    if (record.value == wanted) {
        return true;
    }
    if (!ups.WriteItem(command, wire, bytes)) {
        statement.status = failStatus;
        return false;
    }
    record.value = wanted;
    return true;
}

// A setting of one number: a value wider than the item's field is refused
// with nothing sent (it would go out cut to its low bytes).
template <unsigned int Item, int Bytes, UPS_VALUE<unsigned int> V3Ups::*Record>
void NumberSetting(V3Ups& ups, Statement& statement)
{
    constexpr std::uint64_t widest = Bytes == 1 ? BYTE_MAX : WORD_MAX;
    const unsigned int wanted = statement.params[0];
    if (wanted > widest) {
        statement.status = kelo::driver::DRV_ERR_BAD_PARAMETER;
        return;
    }
    CompareWriteStore(ups, ups.*Record, wanted, Write(Item), wanted, Bytes, kelo::driver::DRV_ERR_NOT_SUPPORTED,
                      statement);
}

void SetupAlarm(V3Ups& ups, Statement& statement)
{
    const bool enable = statement.params[0] != 0;
    CompareWriteStore(ups, ups.m_alarmEnabled, enable, Write(v3::CMD_ALARM_CONTROL),
                      enable ? ALARM_ENABLE : ALARM_DISABLE, 1, kelo::driver::DRV_ERR_NOT_SUPPORTED, statement);
}

// A UPS that does not take its remaining-time limit is lost: the proxy
// stops after this transaction and the UPS is searched for again.
void SetupRuntimeThreshold(V3Ups& ups, Statement& statement)
{
    const unsigned int wanted = statement.params[0];
    if (ups.m_runtimeLimit.value == wanted) {
        return;
    }
    if (!ups.Listed(Write(v3::CMD_REMAIN_TIME_LIMIT)) || wanted > WORD_MAX) {
        return;
    }
    if (!CompareWriteStore(ups, ups.m_runtimeLimit, wanted, Write(v3::CMD_REMAIN_TIME_LIMIT), wanted, 2,
                           kelo::driver::DRV_ERR_DEVICE_FAILURE, statement)) {
        ups.StopAfterFailedWrite();
    }
}

// ---- commands ----

void RunCommand(V3Ups& ups, unsigned int command, unsigned int value, int bytes, Statement& statement)
{
    if (!ups.WriteItem(command, value, bytes)) {
        statement.status = kelo::driver::DRV_ERR_NOT_SUPPORTED;
    }
}

template <unsigned int Test>
void BatteryTest(V3Ups& ups, Statement& statement)
{
    RunCommand(ups, Write(v3::CMD_TEST), Test, 1, statement);
}

// The delays go out in whole minutes of two bytes; a delay of more minutes
// would go out cut (3932160 s as 0 minutes: at once) and is refused.
void TurnOff(V3Ups& ups, Statement& statement)
{
    const std::uint64_t minutes = V3Ups::ChangeToMinute64(statement.params[0]);
    if (minutes > WORD_MAX) {
        statement.status = kelo::driver::DRV_ERR_BAD_PARAMETER;
        return;
    }
    RunCommand(ups, Write(v3::CMD_DELAY_SHUTDOWN), static_cast<unsigned int>(minutes), 2, statement);
}

// Off after p0, on again p1 after that; both delays are checked before
// either goes out, and the second goes out even when the first failed.
void TurnOffOn(V3Ups& ups, Statement& statement)
{
    const std::uint64_t off = V3Ups::ChangeToMinute64(statement.params[0]);
    const std::uint64_t on =
        V3Ups::ChangeToMinute64(std::uint64_t{statement.params[0]} + std::uint64_t{statement.params[1]});
    if (off > WORD_MAX || on > WORD_MAX) {
        statement.status = kelo::driver::DRV_ERR_BAD_PARAMETER;
        return;
    }
    const bool offSent = ups.WriteItem(Write(v3::CMD_DELAY_SHUTDOWN), static_cast<unsigned int>(off), 2);
    const bool onSent = ups.WriteItem(Write(v3::CMD_DELAY_STARTUP), static_cast<unsigned int>(on), 2);
    if (!offSent || !onSent) {
        statement.status = kelo::driver::DRV_ERR_NOT_SUPPORTED;
    }
}

// The date records keep what the UPS reported; the next start-up reads
// the new date.
void SetupBatteryReplacedDate(V3Ups& ups, Statement& statement)
{
    const unsigned int date = statement.params[0];
    if (date > WORD_MAX) {
        statement.status = kelo::driver::DRV_ERR_BAD_PARAMETER;
        return;
    }
    RunCommand(ups, Write(v3::CMD_BATTERY_REPLACE_DATE), date, 2, statement);
}

}  // namespace

const CaseRows<V3Ups>& V3Cases()
{
    static const system::Lifelong<CaseRows<V3Ups>> rows{CaseRows<V3Ups>{
        {0, &GetCase<&V3Ups::m_inputVolt>},
        {1, &GetCase<&V3Ups::m_outputVolt>},
        {2, &GetCase<&V3Ups::m_outputLoad>},
        {3, &GetCase<&V3Ups::m_batteryCapacity>},
        {4, &GetCase<&V3Ups::m_batteryVolt>},
        {8, &GetCase<&V3Ups::m_runtime>},
        {11, &PowerFailure},
        {12, &GetCase<&V3Ups::m_batteryLow>},
        {15, &TestInProgress},
        {19, &GetCase<&V3Ups::m_avrLevel>},
        {26, &GetCase<&V3Ups::m_charging>},
        {27, &GetCase<&V3Ups::m_discharging>},
        {29, &GetCase<&V3Ups::m_batteryMissing>},
        {34, &GetCase<&V3Ups::m_overload>},
        {38, &GetCase<&V3Ups::m_ratingVA>},
        {39, &GetCase<&V3Ups::m_ratingWatt>},
        {40, &GetCase<&V3Ups::m_outputVoltSetting>},
        {46, &GetCase<&V3Ups::m_ratingBatteryVolt>},
        {52, &GetCase<&V3Ups::m_modelName>},
        {53, &GetCase<&V3Ups::m_firmwareVersion>},
        {54, &GetCase<&V3Ups::m_serialNumber>},
        {56, &OutputVoltageRange},
        {57, &TransferRange<&V3Ups::m_highTransferRange>},
        {58, &TransferRange<&V3Ups::m_lowTransferRange>},
        {59, &BatteryThresholdRange},
        {66, &GetCase<&V3Ups::m_outputVoltSetting>},
        {68, &GetCase<&V3Ups::m_highTransferVolt>},
        {69, &GetCase<&V3Ups::m_lowTransferVolt>},
        {70, &GetCase<&V3Ups::m_capacityLimit>},
        {76, &GetCase<&V3Ups::m_alarmEnabled>},
        {98, &NumberSetting<v3::CMD_OUTPUT_CONFIG_VOLTAGE, 2, &V3Ups::m_outputVoltSetting>},
        {100, &NumberSetting<v3::CMD_HIGH_VOLTAGE_TRANSFER, 2, &V3Ups::m_highTransferVolt>},
        {101, &NumberSetting<v3::CMD_LOW_VOLTAGE_TRANSFER, 2, &V3Ups::m_lowTransferVolt>},
        {102, &NumberSetting<v3::CMD_REMAIN_CAPACITY_LIMIT, 1, &V3Ups::m_capacityLimit>},
        {109, &SetupAlarm},
        {123, &BatteryTest<TEST_QUICK>},
        {124, &BatteryTest<TEST_CALIBRATION>},
        {126, &BatteryTest<TEST_CANCEL>},
        {128, &TurnOff},
        {130, &TurnOffOn},
        {166, &PropertyAttributes},
        {173, &GetCase<&V3Ups::m_fullyCharged>},
        {181, &GetCase<&V3Ups::m_batteryReplaceDate>},
        {182, &SetupBatteryReplacedDate},
        {183, &GetCase<&V3Ups::m_changeCounter>},
        {184, &ChangedIds},
        {188, &MaxDelay},
        {189, &MaxDelay},
        {190, &GetCase<&V3Ups::m_testResult>},
        {192, &GetCase<&V3Ups::m_runtimeLimitExpired>},
        {193, &AlarmMuted},
        {323, &GetCase<&V3Ups::m_batteryReplaceDateValue>},
        {380, &SetupRuntimeThreshold},
        {381, &GetCase<&V3Ups::m_runtimeLimit>},
    }};
    return *rows;
}

void V3Ups::StopAfterFailedWrite()
{
    SetError(false);
}

void V3Ups::OnHandleConverse(kelo::driver::Statement* statement)
{
    static const CaseTable<V3Ups> table{&V3Cases()};
    Dispatch(kelo::driver::FAMILY_V3, table, *this, statement);
}

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
