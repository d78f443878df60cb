// The push-mode poll and the pushed status items of the Map UPS proxy.
#include "rs232/comm.h"
#include "ups/complete/serialups/mapups.h"
#include "ups/protocol/map_protocol_items.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

namespace ma = protocol::ma;

namespace {

constexpr int MODE_QUERIES = 2;

// Numeric status indexes: the entry and the factor that turns the pushed
// unit into the cache's (tenths x100, whole units x1000).
struct NumberRow {
    unsigned int index;
    UIntValue MapUps::*entry;
    unsigned int scale;
};
constexpr NumberRow NUMBER_ROWS[] = {
    {1, &MapUps::m_inputVoltage, 100},    {2, &MapUps::m_inputFrequency, 100},
    {3, &MapUps::m_outputVoltage, 100},   {4, &MapUps::m_outputFrequency, 100},
    {5, &MapUps::m_outputCurrent, 100},   {6, &MapUps::m_outputLoad, 1000},
    {8, &MapUps::m_batteryCapacity, 1000}, {9, &MapUps::m_batteryVoltage, 100},
    {10, &MapUps::m_runtime, 1},          {11, &MapUps::m_auxTime, 1},
    {12, &MapUps::m_temperature, 1000},
};

struct FlagRow {
    unsigned int index;
    BoolValue MapUps::*entry;
};
constexpr FlagRow FLAG_ROWS[] = {
    {13, &MapUps::m_powerFailure},    {14, &MapUps::m_statusFlag21},  {15, &MapUps::m_statusFlag20},
    {16, &MapUps::m_upsFault},        {17, &MapUps::m_alarmBeeping},  {18, &MapUps::m_testInProgress},
    {19, &MapUps::m_shutdownPending}, {20, &MapUps::m_restorePending}, {21, &MapUps::m_fullyCharged},
    {22, &MapUps::m_charging},        {23, &MapUps::m_discharging},   {24, &MapUps::m_capacityWarning},
    {25, &MapUps::m_batteryLow},      {29, &MapUps::m_outputOff},     {30, &MapUps::m_statusFlag43},
    {31, &MapUps::m_overload},        {32, &MapUps::m_statusFlag44},
};

// The outlet indexes: the second outlet's element of a list; index 33 holds
// the inverse (the bit says "off").
struct OutletRow {
    unsigned int index;
    FlagListValue MapUps::*entry;
    bool inverse;
};
constexpr OutletRow OUTLET_ROWS[] = {
    {33, &MapUps::m_outletState, true},
    {34, &MapUps::m_outletScheduleTurnOff, false},
    {35, &MapUps::m_outletScheduleTurnOn, false},
    {36, &MapUps::m_outletAutomaticTurnOn, false},
};

// The AVR level indexes: the first three positions of flag item 23, in that
// order; a set one raises the level to its own.
constexpr unsigned int AVR_FIRST_INDEX = 26;
constexpr unsigned int AVR_LAST_INDEX = 28;

}  // namespace

UIntValue* MapUps::StatusNumber(unsigned int index)
{
    for (const NumberRow& row : NUMBER_ROWS) {
        if (row.index == index) {
            return &(this->*row.entry);
        }
    }
    return nullptr;
}

BoolValue* MapUps::StatusFlag(unsigned int index)
{
    for (const FlagRow& row : FLAG_ROWS) {
        if (row.index == index) {
            return &(this->*row.entry);
        }
    }
    return nullptr;
}

void MapUps::OnStatusChanged(unsigned int index, unsigned int value)
{
    for (const NumberRow& row : NUMBER_ROWS) {
        if (row.index == index) {
            (this->*row.entry).value = value * row.scale;
            return;
        }
    }
    for (const FlagRow& row : FLAG_ROWS) {
        if (row.index == index) {
            (this->*row.entry).value = value != 0;
            return;
        }
    }
    if (index >= AVR_FIRST_INDEX && index <= AVR_LAST_INDEX) {
        const unsigned int level = index - AVR_FIRST_INDEX + 1;
        if (value != 0) {
            m_avrLevel.value = level;
        } else if (level == 1) {
            m_avrLevel.value = 0;  // the first position starts the word's level afresh
        }
        return;
    }
    for (const OutletRow& row : OUTLET_ROWS) {
        if (row.index == index) {
            std::vector<bool>& list = (this->*row.entry).value;
            if (list.size() >= 2) {
                list[1] = row.inverse ? value == 0 : value != 0;
            }
            return;
        }
    }
}

bool MapUps::OnPolling()
{
    if (!m_request || !m_comm) {
        return false;
    }
    if (!m_pushModeOn) {
        if (!IsSuccessful(SetupInitiativeMode(true))) {
            return false;
        }
        m_pushModeOn = true;
    }
    if (!DrainPushed()) {
        return false;
    }
    if (!m_pushDecoder.NothingUpdated()) {
        return true;
    }
    // Nothing came: is push mode still on? The records that come with the
    // reply reach the cache through the text the responder kept.
    for (int query = 0; query < MODE_QUERIES; ++query) {
        ma::QueryInitiativeModeRequester requester;
        ma::QueryInitiativeModeResponser responser;
        m_request->Process(requester, responser);
        const int code = responser.ErrorCode();
        if (IsSuccessful(code)) {
            if (responser.mode == 0) {
                return false;
            }
            if (!responser.kept.empty()) {
                Decode(responser.kept);
            }
            return true;
        }
        if (code == ma::ERR_NO_CODE || protocol::NoFurtherTry(m_comm.get())) {
            return false;
        }
    }
    m_upsSilent = true;
    return false;
}

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
