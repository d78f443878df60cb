// The statements of the Tavo UPS. Queries answer from the cache; settings
// write one setting register (kind 0x75) and update their entry once the
// write is confirmed, sending nothing when the value is the cached one;
// commands write a command register every time. The status of a setting
// or command is the Modbus error number of its exchange as it is.
#include <algorithm>
#include <cstdint>

#include "kelo/driver/statementcatalogue.h"
#include "system/lifelong.h"
#include "ups/complete/serialups/converse.h"
#include "ups/complete/serialups/tavoups.h"
#include "ups/complete/valueproperty.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

namespace {

using kelo::driver::Statement;
using protocol::modbus::RegisterData;
using Rows = CaseRows<TavoUps>;

// The family code that statement 326 answers.
constexpr std::int32_t TAVO_FAMILY_CODE = 6;
// The unit count statement 195 assumes when the ratings do not give one.
constexpr std::size_t DEFAULT_MODULE_COUNT = 10;
constexpr std::uint32_t REGISTER_LIMIT = 0xFFFF;

// ---- queries ----

template <std::size_t Column>
void ModuleColumnCase(TavoUps& ups, Statement& statement)
{
    AnswerCached(ups.m_moduleFlags[Column], statement);
}

void Constant229(TavoUps&, Statement& statement)
{
    statement.values.push_back(1);
}

void ProtocolFamily(TavoUps&, Statement& statement)
{
    statement.values.push_back(TAVO_FAMILY_CODE);
}

void PropertyAttributes(TavoUps& ups, Statement& statement)
{
    AnswerPropertyAttributes(ups.m_properties, statement);
}

// 184: every statement whose latest change has a counter value of p or more.
void ConfigChangedIds(TavoUps& ups, Statement& statement)
{
    if (!ups.m_configChangedIds.property.available) {
        statement.status = kelo::driver::DRV_ERR_NOT_SUPPORTED;
        return;
    }
    for (const auto& change : ups.m_configChangedIds.value) {
        if (change.second >= statement.params[0]) {
            statement.values.push_back(static_cast<std::int32_t>(change.first));
        }
    }
}

// The power units the ratings give: rated power over the rating per unit;
// false without both ratings, or with a unit rating of 0 (nothing to divide
// by).
bool ModuleCount(const TavoUps& ups, unsigned int& count)
{
    if (!ups.m_ratedVa.property.available || !ups.m_ratingPerUnit.property.available ||
        ups.m_ratingPerUnit.value == 0) {
        return false;
    }
    count = ups.m_ratedVa.value / ups.m_ratingPerUnit.value;
    return true;
}

void ModuleCountCase(TavoUps& ups, Statement& statement)
{
    unsigned int count = 0;
    if (!ModuleCount(ups, count)) {
        statement.status = kelo::driver::DRV_ERR_NOT_SUPPORTED;
        return;
    }
    AppendValue(count, statement);
}

// Among the first `units` modules (as far as both lists reach): true when
// some module's column-0 flag is clear and exactly as many have the other
// column's flag set.
bool ColumnsAgree(const FlagListValue& column0, const FlagListValue& other, std::size_t units)
{
    if (!other.property.available || units == 0) {
        return false;
    }
    const std::size_t reach = std::min({units, column0.value.size(), other.value.size()});
    std::size_t clear0 = 0;
    std::size_t setOther = 0;
    for (std::size_t module = 0; module < reach; ++module) {
        clear0 += column0.value[module] ? 0 : 1;
        setOther += other.value[module] ? 1 : 0;
    }
    return clear0 > 0 && setOther == clear0;
}

void StatusFlag52(TavoUps& ups, Statement& statement)
{
    if (!ups.m_statusFlag52.property.available) {
        statement.status = kelo::driver::DRV_ERR_NOT_SUPPORTED;
        return;
    }
    const bool a = ups.m_statusFlag52.value;
    const bool b = ups.m_u301.property.available && (ups.m_u301.value == 4 || ups.m_u301.value == 6);
    unsigned int count = 0;
    const std::size_t units = ModuleCount(ups, count) ? count : DEFAULT_MODULE_COUNT;
    bool c = false;
    bool d = false;
    if (ups.m_moduleFlags[0].property.available) {
        c = ColumnsAgree(ups.m_moduleFlags[0], ups.m_moduleFlags[5], units);
        d = ColumnsAgree(ups.m_moduleFlags[0], ups.m_moduleFlags[2], units);
    }
    AppendValue(a && b && !c && !d, statement);
}

// ---- settings and commands ----

// One register written through the device request; the status is its result.
bool WriteRegister(TavoUps& ups, std::uint32_t key, std::uint32_t value, Statement& statement)
{
    RegisterData data({{key, static_cast<std::uint16_t>(value)}});
    statement.status = static_cast<std::uint32_t>(ups.InvokeDeviceRequest(data));
    return statement.status == kelo::driver::DRV_ERR_SUCCESS;
}

// A setting register: p (divided by the row's divisor) written to the
// register unless p is the cached value; the entry keeps p itself. A value
// the register cannot hold is refused rather than cut to 16 bits.
struct SettingRow {
    std::uint32_t id;
    std::uint32_t address;
    UIntValue TavoUps::*entry;
    std::uint32_t divisor;
};
const SettingRow SETTINGS[] = {
    {97, 320, &TavoUps::m_testPeriod, 3600},  {98, 327, &TavoUps::m_outputVoltageSetting, 1},
    {99, 328, &TavoUps::m_outputFrequencySetting, 1},
    {285, 305, &TavoUps::m_u305, 1},          {286, 306, &TavoUps::m_u306, 1},
    {289, 312, &TavoUps::m_u312, 1},          {290, 313, &TavoUps::m_u313, 1},
    {291, 314, &TavoUps::m_u314, 1},          {292, 318, &TavoUps::m_u318, 1},
    {293, 319, &TavoUps::m_u319, 1},          {294, 317, &TavoUps::m_u317, 1},
    {295, 307, &TavoUps::m_u307, 1},          {296, 315, &TavoUps::m_u315, 1},
    {297, 316, &TavoUps::m_u316, 1},          {298, 381, &TavoUps::m_u381, 3600},
    {299, 382, &TavoUps::m_u382, 60},         {300, 383, &TavoUps::m_u383, 60},
    {301, 373, &TavoUps::m_u373, 60},         {302, 374, &TavoUps::m_u374, 1},
    {303, 303, &TavoUps::m_u303, 1},          {305, 311, &TavoUps::m_batteryCount, 1},
    {319, 304, &TavoUps::m_u304, 1},
};

void Setting(TavoUps& ups, Statement& statement)
{
    const SettingRow* row = std::find_if(std::begin(SETTINGS), std::end(SETTINGS),
                                         [&](const SettingRow& r) { return r.id == statement.id; });
    if (row == std::end(SETTINGS)) {
        statement.status = kelo::driver::DRV_ERR_NOT_SUPPORTED;
        return;
    }
    const std::uint32_t p = statement.params[0];
    const std::uint32_t value = p / row->divisor;
    if (value > REGISTER_LIMIT) {
        statement.status = kelo::driver::DRV_ERR_BAD_PARAMETER;
        return;
    }
    UIntValue& entry = ups.*row->entry;
    if (entry.value == p) {
        return;
    }
    if (WriteRegister(ups, U(row->address), value, statement)) {
        entry.value = p;
    }
}

// A two-bit field of the u375 word; the other bits keep their values.
template <UIntValue TavoUps::*Entry, unsigned Shift>
void U375FieldSetting(TavoUps& ups, Statement& statement)
{
    const std::uint32_t p = statement.params[0];
    if (p > 3) {
        statement.status = kelo::driver::DRV_ERR_BAD_PARAMETER;
        return;
    }
    UIntValue& entry = ups.*Entry;
    if (entry.value == p) {
        return;
    }
    const auto word = static_cast<std::uint16_t>((ups.m_u375 & ~(3u << Shift)) | p << Shift);
    if (WriteRegister(ups, U(375), word, statement)) {
        entry.value = p;
        ups.m_u375 = word;
    }
}

// 215: both bypass voltage windows in one write, bits 0-2 and 3-5.
void BypassVoltageWindow(TavoUps& ups, Statement& statement)
{
    const std::uint32_t p = statement.params[0];
    const std::uint32_t p2 = statement.params[1];
    if (p > 7 || p2 > 7) {
        statement.status = kelo::driver::DRV_ERR_BAD_PARAMETER;
        return;
    }
    if (ups.m_bypassVoltageWindow1.value == p && ups.m_bypassVoltageWindow2.value == p2) {
        return;
    }
    const auto word = static_cast<std::uint16_t>((ups.m_u375 & ~0x3Fu) | p | p2 << 3);
    if (WriteRegister(ups, U(375), word, statement)) {
        ups.m_bypassVoltageWindow1.value = p;
        ups.m_bypassVoltageWindow2.value = p2;
        ups.m_u375 = word;
    }
}

// 304: u301 is read first; the value written keeps the group of the value
// read (1 and 4, or 2 and 6).
void SetupU301(TavoUps& ups, Statement& statement)
{
    RegisterData read = TavoUps::ReadOf({U(301)});
    statement.status = static_cast<std::uint32_t>(ups.InvokeDeviceRequest(read));
    if (statement.status == kelo::driver::DRV_ERR_SUCCESS) {
        ups.m_u301.value = read.Value(U(301));
    }
    const std::uint32_t p = statement.params[0];
    const unsigned int current = ups.m_u301.value;
    if (p == current) {
        return;
    }
    const bool low = p == 1 || p == 2;
    const std::uint32_t value = current == 1 || current == 4 ? (low ? 1 : 4) : (low ? 2 : 6);
    if (WriteRegister(ups, U(301), value, statement)) {
        ups.m_u301.value = value;
    }
}

template <std::uint16_t Value>
void TestCommand(TavoUps& ups, Statement& statement)
{
    WriteRegister(ups, H(355), Value, statement);
}

void ManualBypass(TavoUps& ups, Statement& statement)
{
    WriteRegister(ups, H(354), statement.params[0] == 1 ? 0x00FF : 0x0000, statement);
}

const Rows& QueryRows()
{
    static const system::Lifelong<Rows> rows{Rows{
        // Lists answering their own id.
        {0, &GetCase<&TavoUps::m_inputVoltage>}, {1, &GetCase<&TavoUps::m_outputVoltage>},
        {2, &GetCase<&TavoUps::m_outputLoad>}, {4, &GetCase<&TavoUps::m_batteryVoltage>},
        {6, &GetCase<&TavoUps::m_inputFrequency>}, {7, &GetCase<&TavoUps::m_outputFrequency>},
        {10, &GetCase<&TavoUps::m_outputCurrent>},
        {254, &ModuleColumnCase<0>}, {255, &ModuleColumnCase<1>}, {256, &ModuleColumnCase<2>},
        {316, &ModuleColumnCase<9>},
        // Numbers answering their own id.
        {3, &GetCase<&TavoUps::m_batteryCapacity>}, {5, &GetCase<&TavoUps::m_temperature>},
        {8, &GetCase<&TavoUps::m_runtime>}, {47, &GetCase<&TavoUps::m_batteryCount>},
        {65, &GetCase<&TavoUps::m_testPeriod>}, {66, &GetCase<&TavoUps::m_outputVoltageSetting>},
        {67, &GetCase<&TavoUps::m_outputFrequencySetting>}, {178, &GetCase<&TavoUps::m_turnOnDelay>},
        {197, &GetCase<&TavoUps::m_bypassVoltageWindow1>}, {198, &GetCase<&TavoUps::m_bypassVoltageWindow2>},
        {245, &GetCase<&TavoUps::m_r3_54>},
        {265, &GetCase<&TavoUps::m_u305>}, {266, &GetCase<&TavoUps::m_u306>},
        {267, &GetCase<&TavoUps::m_u375Bits10_11>}, {268, &GetCase<&TavoUps::m_u375Bits6_7>},
        {269, &GetCase<&TavoUps::m_u312>}, {270, &GetCase<&TavoUps::m_u313>}, {271, &GetCase<&TavoUps::m_u314>},
        {272, &GetCase<&TavoUps::m_u318>}, {273, &GetCase<&TavoUps::m_u319>}, {274, &GetCase<&TavoUps::m_u317>},
        {275, &GetCase<&TavoUps::m_u307>}, {276, &GetCase<&TavoUps::m_u315>}, {277, &GetCase<&TavoUps::m_u316>},
        {278, &GetCase<&TavoUps::m_u381>}, {279, &GetCase<&TavoUps::m_u382>}, {280, &GetCase<&TavoUps::m_u383>},
        {281, &GetCase<&TavoUps::m_u373>}, {282, &GetCase<&TavoUps::m_u374>}, {283, &GetCase<&TavoUps::m_u303>},
        {284, &GetCase<&TavoUps::m_u301>}, {318, &GetCase<&TavoUps::m_u304>},
        // Flags answering their own id.
        {11, &GetCase<&TavoUps::m_powerFailure>}, {12, &GetCase<&TavoUps::m_batteryLow>},
        {15, &GetCase<&TavoUps::m_testInProgress>}, {26, &GetCase<&TavoUps::m_charging>},
        {27, &GetCase<&TavoUps::m_discharging>}, {29, &GetCase<&TavoUps::m_batteryMissing>},
        {30, &GetCase<&TavoUps::m_statusFlag46>}, {32, &GetCase<&TavoUps::m_statusFlag44>},
        {33, &GetCase<&TavoUps::m_statusFlag43>}, {63, &GetCase<&TavoUps::m_featureFlag63>},
        {158, &GetCase<&TavoUps::m_outputOff>}, {173, &GetCase<&TavoUps::m_fullyCharged>},
        {196, &GetCase<&TavoUps::m_statusFlag51>}, {203, &GetCase<&TavoUps::m_manualBypassMode>},
        {242, &GetCase<&TavoUps::m_i4_91>}, {243, &GetCase<&TavoUps::m_i4_111>},
        {246, &GetCase<&TavoUps::m_i4_97>}, {247, &GetCase<&TavoUps::m_i4_108>},
        {248, &GetCase<&TavoUps::m_i4_82FlagA>}, {249, &GetCase<&TavoUps::m_i4_82FlagB>},
        {250, &GetCase<&TavoUps::m_i4_110>}, {251, &GetCase<&TavoUps::m_i4_87>}, {252, &GetCase<&TavoUps::m_i4_94>},
        {306, &GetCase<&TavoUps::m_i4_85>}, {307, &GetCase<&TavoUps::m_i4_112>},
        {308, &GetCase<&TavoUps::m_i4_86>}, {309, &GetCase<&TavoUps::m_i4_95>},
        // Entries answered under another id.
        {31, &GetCase<&TavoUps::m_statusFlag52>}, {38, &GetCase<&TavoUps::m_ratedVa>},
        {40, &GetCase<&TavoUps::m_ratedVoltage>}, {42, &GetCase<&TavoUps::m_frequencyValue>},
        {45, &GetCase<&TavoUps::m_frequencyValue>}, {52, &GetCase<&TavoUps::m_modelName>},
        {174, &GetCase<&TavoUps::m_upsType>}, {183, &GetCase<&TavoUps::m_configChangeCount>},
        {230, &GetCase<&TavoUps::m_inputCurrent>}, {231, &GetCase<&TavoUps::m_r3_22_24>},
        {232, &GetCase<&TavoUps::m_bypassVoltage>}, {233, &GetCase<&TavoUps::m_bypassFrequency>},
        {234, &GetCase<&TavoUps::m_bypassCurrent>}, {235, &GetCase<&TavoUps::m_r3_10_12>},
        {236, &GetCase<&TavoUps::m_r3_34_36>}, {237, &GetCase<&TavoUps::m_r3_40_42>},
        {238, &GetCase<&TavoUps::m_r3_37_39>}, {239, &GetCase<&TavoUps::m_r3_43_45>},
        {240, &GetCase<&TavoUps::m_r3_52_53>}, {241, &GetCase<&TavoUps::m_i4_84>},
        // Statements 257 to 262 answer the columns 3 to 8 permuted.
        {257, &ModuleColumnCase<8>}, {258, &ModuleColumnCase<3>}, {259, &ModuleColumnCase<7>},
        {260, &ModuleColumnCase<5>}, {261, &ModuleColumnCase<6>}, {262, &ModuleColumnCase<4>},
        {311, &GetCase<&TavoUps::m_i4_93>}, {312, &GetCase<&TavoUps::m_i4_89>},
        {313, &GetCase<&TavoUps::m_i4_90>}, {314, &GetCase<&TavoUps::m_i4_99>},
        {315, &GetCase<&TavoUps::m_i4_101>}, {317, &GetCase<&TavoUps::m_ratingPerUnit>},
        // Computed.
        {229, &Constant229}, {326, &ProtocolFamily}, {166, &PropertyAttributes}, {184, &ConfigChangedIds},
        {253, &ModuleCountCase}, {195, &StatusFlag52},
    }};
    return *rows;
}

const Rows& SettingRows()
{
    static const system::Lifelong<Rows> rows{[] {
        Rows built;
        for (const SettingRow& row : SETTINGS) {
            built.push_back({row.id, &Setting});
        }
        built.push_back({179, &U375FieldSetting<&TavoUps::m_turnOnDelay, 8>});
        built.push_back({287, &U375FieldSetting<&TavoUps::m_u375Bits10_11, 10>});
        built.push_back({288, &U375FieldSetting<&TavoUps::m_u375Bits6_7, 6>});
        built.push_back({215, &BypassVoltageWindow});
        built.push_back({304, &SetupU301});
        return built;
    }()};
    return *rows;
}

const Rows& CommandRows()
{
    static const system::Lifelong<Rows> rows{Rows{
        {123, &TestCommand<0x000F>}, {124, &TestCommand<0x00F0>}, {126, &TestCommand<0x0000>},
        {263, &TestCommand<0x0F00>}, {264, &TestCommand<0xF000>}, {217, &ManualBypass},
    }};
    return *rows;
}

}  // namespace

const CaseTable<TavoUps>& TavoCases()
{
    static const CaseTable<TavoUps> cases{&QueryRows(), &SettingRows(), &CommandRows()};
    return cases;
}

void TavoUps::OnHandleConverse(kelo::driver::Statement* statement)
{
    Dispatch(kelo::driver::FAMILY_TAVO, TavoCases(), *this, statement);
}

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
