// The statements of a v2eODM UPS that its cache answers as it is: the
// measurements and condition items of the status record, the identity, the
// class and family codes, the attribute words and the change counter and
// changed ids.
#include <cstdint>

#include "kelo/driver/statementcatalogue.h"
#include "ups/complete/serialups/converse.h"
#include "ups/complete/serialups/v2eODMups.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

namespace {

using kelo::driver::Statement;

// The family code that statement 326 answers (the v2e code).
constexpr std::int32_t V2EODM_FAMILY_CODE = 3;

void ProtocolFamily(V2eODMUps&, Statement& statement)
{
    statement.values.push_back(V2EODM_FAMILY_CODE);
}

void ConfigChangedIds(V2eODMUps& ups, Statement& statement)
{
    AnswerChangedIds(ups.m_configChangeStamps, statement);
}

void PropertyAttributes(V2eODMUps& ups, Statement& statement)
{
    AnswerPropertyAttributes(ups.m_properties, statement);
}

const CaseRows<V2eODMUps>& ReadCases()
{
    using U = V2eODMUps;
    static const CaseRows<U> rows = {
        {0, &GetCase<&U::m_inputVoltage>},        {1, &GetCase<&U::m_outputVoltage>},
        {2, &GetCase<&U::m_outputLoad>},          {3, &GetCase<&U::m_batteryCapacity>},
        {4, &GetCase<&U::m_batteryVoltage>},      {5, &GetCase<&U::m_temperature>},
        {6, &GetCase<&U::m_inputFrequency>},      {7, &GetCase<&U::m_outputFrequency>},
        {8, &GetCase<&U::m_runtime>},             {9, &GetCase<&U::m_auxTime>},
        {10, &GetCase<&U::m_outputCurrent>},      {11, &GetCase<&U::m_powerFailure>},
        {12, &GetCase<&U::m_batteryLow>},         {13, &GetCase<&U::m_capacityWarning>},
        {14, &GetCase<&U::m_alarmBeeping>},       {15, &GetCase<&U::m_testInProgress>},
        {16, &GetCase<&U::m_shutdownPending>},    {17, &GetCase<&U::m_restorePending>},
        {18, &GetCase<&U::m_upsFault>},           {19, &GetCase<&U::m_avrLevel>},
        {34, &GetCase<&U::m_overload>},           {52, &GetCase<&U::m_modelName>},
        {53, &GetCase<&U::m_firmwareVersion>},    {54, &GetCase<&U::m_serialNumber>},
        {55, &GetCase<&U::m_manufacturer>},       {166, &PropertyAttributes},
        {174, &GetCase<&U::m_upsType>},           {183, &GetCase<&U::m_configChangeCount>},
        {184, &ConfigChangedIds}, {232, &GetCase<&U::m_bypassVoltage>},
        {326, &ProtocolFamily},
    };
    return rows;
}

const CaseTable<V2eODMUps>& Cases()
{
    static const CaseTable<V2eODMUps> table{&ReadCases()};
    return table;
}

}  // namespace

void V2eODMUps::OnHandleConverse(kelo::driver::Statement* statement)
{
    Dispatch(kelo::driver::FAMILY_V2EODM, Cases(), *this, statement);
}

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
