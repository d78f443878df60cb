// The start-up reading of the v2e proxy: greeting, identity, protocol
// version, quirk word, the first status record and every static rating,
// setting, range, flag, outlet, cabinet and battery-pack value, so that the
// cache is complete before the first poll and the first statement.
#include <cctype>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "system/thread.h"
#include "ups/complete/serialups/v2e_quirks.h"
#include "ups/complete/serialups/v2eups.h"
#include "ups/protocol/v2e_battery.h"
#include "ups/protocol/v2e_config.h"
#include "ups/protocol/v2e_identity.h"
#include "ups/protocol/v2e_query.h"
#include "ups/protocol/v2e_range.h"
#include "ups/protocol/v2e_setup.h"
#include "ups/protocol/v2e_status.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

namespace {

namespace v2e = protocol::v2e;

// The pace of the reading: most queries wait 5 ms, the power ratings 10 ms.
constexpr std::uint32_t QUERY_PAUSE_MS = 5;
constexpr std::uint32_t POWER_PAUSE_MS = 10;
// The identity and status requests are tried this often, back to back.
constexpr int START_ATTEMPTS = 3;
// What an outlet delay takes when the UPS gives no number for it.
constexpr unsigned int NO_DELAY = 0xFFFF;
// The largest pack count the allowed-count list is built up to.
constexpr int MAX_PACK_COUNT = 255;
// Firmware from which the output-voltage models let the voltage be set.
constexpr std::uint32_t OUTPUT_VOLTAGE_FIRMWARE = 0x04000000;
// Quantity mode "M" of the battery-pack reply: a fixed pack configuration.
constexpr int PACK_MODE_FIXED = 2;

// The number goes into the middle argument of Sleep, with the other two at 0. Without an argument
// this is the ordinary query pause; ReadPower passes the longer one.
void Pause(std::uint32_t milliseconds = QUERY_PAUSE_MS) { system::Thread::Sleep(0, milliseconds, 0); }

// Turns the device request's zero-for-success result into true. Several callers ignore the result
// and go by the presence bits or item flags of the reply, so a failed exchange there shows only in
// what the reply object holds.
bool Exchange(V2eUps& ups, const v2e::Requester& requester, v2e::Responser& responser)
{
    return ups.InvokeDeviceRequest(requester, responser) == 0;
}

// Versions are packed with the major number in the top byte and the minor in the next, so a plain
// unsigned comparison orders them: 2.10 is 0x020A0000 and ranks above 2.7, which is 0x02070000.
bool AtLeast(const V2eUps& ups, std::uint32_t version) { return ups.m_protocolVersion.value >= version; }

bool Contains(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

// Appends to what the list already holds and clears nothing. Both ends belong to the range as long
// as the step lands on the last value: 0 to 290 by 10 adds 30 numbers. The step must be positive
// or the loop does not end; a last value below the first adds nothing.
void AppendRange(std::vector<int>& list, int first, int last, int step = 1)
{
    for (int value = first; value <= last; value += step) {
        list.push_back(value);
    }
}

// ---- identity and protocol version ----

// The firmware number the quirk rules and thresholds compare with.
struct Identity {
    // Zero stands for an unknown firmware. The version and voltage checks below exclude 0
    // explicitly, so that a UPS without a usable number is not mistaken for one with very old
    // firmware.
    std::uint32_t firmwareNumber = 0;
};

// Fills the six identity texts, then corrects them: first the firmware text, then the serial. It
// fails only when no attempt gets an answer; a reply with missing fields still counts, and those
// entries just become unavailable.
bool ReadIdentity(V2eUps& ups, Identity& identity)
{
    std::unique_ptr<v2e::IdentityResponser> reply;
    // Each attempt decodes into a new object, and only a successful one is moved to reply. What a
    // failed attempt has half filled therefore cannot mix with the answer of the next one.
    TryBackToBack(ups.m_comm.get(), START_ATTEMPTS, [&ups, &reply]() {
        auto candidate = std::make_unique<v2e::IdentityResponser>();
        if (Exchange(ups, v2e::IdentityRequester(), *candidate)) {
            reply = std::move(candidate);
        }
        return reply != nullptr;
    });
    if (!reply) {
        return false;
    }

    // Pairs a cache entry with the reply text that fills it. The row's position in the table is
    // also its bit number in the presence word.
    struct Field {
        StringValue V2eUps::*entry;
        const std::string v2e::IdentityResponser::*text;
    };
    // The order of the rows is fixed by the reply: row 2, the serial number, belongs to bit 2
    // (0x4). Moving or inserting a row would tie the entries after it to the wrong presence bits.
    static const Field FIELDS[] = {
        {&V2eUps::m_modelName, &v2e::IdentityResponser::model},
        {&V2eUps::m_firmwareVersion, &v2e::IdentityResponser::firmware},
        {&V2eUps::m_serialNumber, &v2e::IdentityResponser::serialNumber},
        {&V2eUps::m_manufacturer, &v2e::IdentityResponser::manufacturer},
        {&V2eUps::m_usbFirmwareVersion, &v2e::IdentityResponser::item5},
        {&V2eUps::m_lcdFirmwareVersion, &v2e::IdentityResponser::item6},
    };
    // A field whose bit is clear only loses its availability; the text that the entry held before
    // stays in place.
    for (std::size_t i = 0; i < sizeof FIELDS / sizeof FIELDS[0]; ++i) {
        StringValue& entry = ups.*FIELDS[i].entry;
        entry.property.available = (reply->present & (1u << i)) != 0;
        if (entry.property.available) {
            entry.value = (*reply).*FIELDS[i].text;
        }
    }
    if (ups.m_firmwareVersion.property.available) {
        // A numeric firmware is kept in its dotted form; a text the version
        // cannot hold (letters, or a major number 0) is kept as sent.
        const protocol::FirmwareVersion& version = reply->firmwareVersion;
        if (!reply->firmwareNotNumeric && !version.text.empty()) {
            ups.m_firmwareVersion.value = version.text;
        }
        // The packed number is taken even when the text above was kept as sent. The later version
        // checks compare this number and never parse the text again.
        identity.firmwareNumber = version.packed;
    }

    // A reference into the cache, so clearing it changes the entry itself. Either of the two fixed
    // serials below becomes an empty text while the entry keeps its availability.
    std::string& serial = ups.m_serialNumber.value;
    if (serial == "000C00000000" || serial == "000000000000") {
        serial.clear();
    }
    // Some models put their firmware into the serial field.
    if (InList(ModelTables().serialFieldModels, ups.m_modelName.value)) {
        // One character that is neither a letter nor a digit, such as a dot or a space, is enough
        // to treat the text as firmware; a serial of letters and digits alone is left as it is.
        // The cast is needed because isalnum is undefined for negative char values.
        for (char c : serial) {
            if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
                // Must come before the loop that clears the entries: serial refers to the value of
                // m_serialNumber and would be empty afterwards. The firmware number in identity is
                // not derived from this text; it stays the one from the firmware field.
                ups.m_firmwareVersion.value = serial;
                for (StringValue* entry : {&ups.m_serialNumber, &ups.m_usbFirmwareVersion, &ups.m_lcdFirmwareVersion}) {
                    entry->value.clear();
                    entry->property.available = false;
                }
                // Leaving the loop here is required, since the string it walks over has just been
                // cleared and its iterators are no longer valid.
                break;
            }
        }
    }
    return true;
}

// Sets the version that every later protocol check depends on, so it has to run before the first
// status record is read. It needs the model and the firmware number from ReadIdentity.
void ReadProtocolVersion(V2eUps& ups, const Identity& identity)
{
    const V2eModelTables& tables = ModelTables();
    const std::string& model = ups.m_modelName.value;
    const std::uint32_t firmware = identity.firmwareNumber;
    // Series whose early firmware does not know the version query.
    const bool early = (InList(tables.tjSeriesModels, model) && firmware >= 1 && firmware <= 0x02000000) ||
                       (InList(tables.nwSeriesModels, model) && firmware >= 1 && firmware <= 0x01060500) ||
                       (InList(tables.nqSeriesModels, model) && firmware >= 1 && firmware <= 0x01FFFFFF);
    // The limits are inclusive: for the second series 0x01060500 still skips the query and
    // 0x01060501 sends it. Firmware 0 fails the lower limit, so a UPS with an unknown number is
    // asked. On this path the availability of the version entry is not touched.
    if (early) {
        ups.m_protocolVersion.value = V2E_PROTOCOL_DEFAULT;
        return;
    }
    Pause();
    v2e::ProtocolversionResponser reply;
    const bool ok = Exchange(ups, v2e::ProtocolVersionRequester(), reply);
    // Set whether or not the query succeeded; after a failure the entry holds the default version.
    // A reply of major 2 and minor 7 is stored as 0x02070000, and a minor of 0x107 would be cut to
    // 0x07 and give the same value.
    ups.m_protocolVersion.property.available = true;
    // Each number keeps to its byte so that a large minor cannot raise the major.
    ups.m_protocolVersion.value =
        ok ? (static_cast<std::uint32_t>(reply.Major() & 0xFF) << 24 | static_cast<std::uint32_t>(reply.Minor() & 0xFF) << 16)
           : V2E_PROTOCOL_DEFAULT;
}

// Works from the corrected model and firmware texts, so it follows ReadIdentity. It comes before
// the status record and the ratings because those steps already test quirk bits.
void DeriveQuirkWord(V2eUps& ups, const Identity& identity)
{
    QuirkInput input;
    input.model = ups.m_modelName.value;
    input.firmwareText = ups.m_firmwareVersion.value;
    input.firmwareAvailable = ups.m_firmwareVersion.property.available;
    input.firmwareNumber = identity.firmwareNumber;
    // The derived bits are added with OR, so bits that were set before this call stay set.
    ups.m_quirks |= DeriveQuirks(ModelTables(), input);
}

// ---- the first status record ----

// Decoder item of the status record and the entry whose availability it
// gives.
struct StatusAvailability {
    // The number is cast to the decoder's item type, while id below is what V2eUps::Record looks
    // up. The two numberings are independent of each other.
    unsigned int item;
    int id;
};
// The ids do not follow the item order, for example item 33 gives id 13, so a new row needs both
// numbers checked. No id appears twice; a second row for one id would overwrite the availability
// set by the first.
constexpr StatusAvailability STATUS_AVAILABILITY[] = {
    // the value tags I O Y L B V T F H G R C Q N J E
    {0, 0}, {1, 1}, {2, 232}, {3, 2}, {4, 3}, {5, 4}, {6, 5}, {7, 6},
    {8, 7}, {9, 233}, {10, 8}, {11, 9}, {12, 10}, {13, 234}, {14, 376}, {15, 377},
    // condition byte 1, bits 6 to 0
    {16, 11}, {17, 12}, {18, 14}, {19, 15}, {20, 16}, {21, 17}, {22, 18},
    // condition byte 2: the AVR level, then bits 4 to 0
    {23, 19}, {24, 20}, {25, 21}, {26, 22}, {27, 23}, {28, 24},
    // condition byte 3, bits 6 to 0; bit 1 (item 34) leads to no entry
    {29, 173}, {30, 25}, {31, 26}, {32, 27}, {33, 13}, {35, 29},
    // condition byte 4, bits 6 to 0
    {36, 30}, {37, 31}, {38, 32}, {39, 33}, {40, 34}, {41, 35}, {42, 36},
    // condition byte 5, bits 6 to 1
    {43, 158}, {44, 192}, {45, 193}, {46, 194}, {47, 195}, {48, 196},
};

// Takes the availability of the status entries from the record, corrects it by quirk and protocol,
// and then parses the same record. It depends on the quirk word and the protocol version being
// known. Without a record it returns false, which ends the whole start-up reading.
bool ReadFirstStatus(V2eUps& ups)
{
    std::unique_ptr<v2e::StatusResponser> record;
    TryBackToBack(ups.m_comm.get(), START_ATTEMPTS, [&ups, &record]() {
        auto candidate = std::make_unique<v2e::StatusResponser>();
        if (Exchange(ups, v2e::StatusRequester(), *candidate)) {
            record = std::move(candidate);
        }
        return record != nullptr;
    });
    if (!record) {
        return false;
    }

    for (const StatusAvailability& row : STATUS_AVAILABILITY) {
        // The pointer from Record is used without a check, so each id in the table must belong to
        // an existing entry.
        ups.Record(row.id)->available = record->Available(static_cast<v2e::StatusResponser::AvaliableItem>(row.item));
    }
    // The corrections from here on have to follow the table loop, which would otherwise overwrite
    // those made to entries it also lists.
    if ((ups.m_quirks & QUIRK_NO_STATUS_ITEM_12) != 0) {
        ups.m_outputCurrent.property.available = false;
    }
    // Off by default. ReadConfiguration24 switches it on again when the battery date reply carries
    // its extra field.
    ups.m_statusFlag31.property.available = false;
    // The change counter and its stamps come from no item of the record; they are made available
    // for every UPS, with the count starting at 0.
    ups.m_configChangeCount.property.available = true;
    ups.m_configChangeCount.value = 0;
    ups.m_configChangeStamps.property.available = true;

    if (record->Available(v2e::StatusResponser::ITEM_OUTLETS)) {
        // Outlets are numbered from 1, and the first invalid one ends the walk. Each pass adds one
        // element to all five lists, so they keep the same length and index k - 1 is outlet k in
        // each of them.
        for (int n = 1; record->outlets.Outlet(n).Valid(); ++n) {
            const v2e::OutletState& outlet = record->outlets.Outlet(n);
            ups.m_outletScheduleTurnOff.value.push_back(outlet.ScheduleTurnOff());
            ups.m_outletScheduleTurnOn.value.push_back(outlet.ScheduleTurnOn());
            ups.m_outletAutomaticTurnOff.value.push_back(outlet.AutomaticTurnOff());
            ups.m_outletAutomaticTurnOn.value.push_back(outlet.AutomaticTurnOn());
            ups.m_outletState.value.push_back(outlet.State());
        }
        // An outlet item without a single valid outlet leaves the lists empty, and they are then
        // reported as unavailable rather than as available with nothing in them.
        for (FlagListValue* list : {&ups.m_outletScheduleTurnOff, &ups.m_outletScheduleTurnOn,
                                    &ups.m_outletAutomaticTurnOff, &ups.m_outletAutomaticTurnOn, &ups.m_outletState}) {
            list->property.available = !list->value.empty();
        }
    }

    if (!ups.AtLeast20()) {
        // Records of early protocols do not announce these flags.
        for (BoolValue* entry : {&ups.m_charging, &ups.m_discharging, &ups.m_fullyCharged, &ups.m_overload}) {
            entry->property.available = true;
        }
        // With the quirk set, the runtime keeps the availability that the record gave it instead
        // of being forced on with the four flags above.
        if ((ups.m_quirks & QUIRK_RUNTIME_AVAILABILITY_FOLLOWS) == 0) {
            ups.m_runtime.property.available = true;
        }
        ups.m_statusFlag21.property.available = false;
        ups.m_statusFlag20.property.available = false;
    }
    // Comes last so that the availability corrections above are settled when the record is parsed.
    // Parsing it here means that the cache needs no second status request at start-up.
    ups.ParsingStatus(*record);
    return true;
}

// ---- source, power and battery ratings ----

// Field k of a fixed-position reply (bit k - 1 of its presence word) and
// the entry it fills.
using FieldMap = UIntValue V2eUps::*;

// Position i of the map belongs to bit i and to numbers[i], so the map must follow the reply's
// field order and may not be longer than the numbers or the 32 bits. With SOURCE_FIELDS and a
// presence word of 0x05, the output voltage setting and the low transfer voltage are filled and
// the other three entries become unavailable, keeping their old values.
template <std::size_t N, typename Numbers>
void CopyFields(V2eUps& ups, const FieldMap (&map)[N], const Numbers& numbers, std::uint32_t present)
{
    for (std::size_t i = 0; i < N; ++i) {
        UIntValue& entry = ups.*map[i];
        entry.property.available = (present & (1u << i)) != 0;
        if (entry.property.available) {
            entry.value = static_cast<unsigned int>(numbers[i]);
        }
    }
}

// The order is that of the reply's fields. CopyFields has nothing else to go by, so sorting or
// regrouping the entries would store values under the wrong names.
const FieldMap SOURCE_FIELDS[] = {
    &V2eUps::m_outputVoltageSetting, &V2eUps::m_highTransferVoltage, &V2eUps::m_lowTransferVoltage,
    &V2eUps::m_batteryThreshold, &V2eUps::m_runtimeThreshold,
};
// The frequency bounds stand at positions 4, 5, 7 and 8 in the order 4, 1, 3, 2. This is the
// reply's order and must not be put in numerical sequence.
const FieldMap POWER_FIELDS[] = {
    &V2eUps::m_ratedVa, &V2eUps::m_ratedWatts, &V2eUps::m_ratedVoltage, &V2eUps::m_freqBound4,
    &V2eUps::m_freqBound1, &V2eUps::m_ratedCurrent, &V2eUps::m_freqBound3, &V2eUps::m_freqBound2,
};
// The fourth field is the cabinet count. It feeds the count range and the trial setup further
// down, so ReadBatteryRating has to run before both.
const FieldMap BATTERY_FIELDS[] = {
    &V2eUps::m_ratedBatteryVoltage, &V2eUps::m_batteryCount, &V2eUps::m_batteryRating3,
    &V2eUps::m_extCabinetCount, &V2eUps::m_batteryRating5, &V2eUps::m_batteryRating6,
    &V2eUps::m_batteryRating7, &V2eUps::m_batteryRating8, &V2eUps::m_batteryRating9,
};

// Reads the present settings that ReadRanges later pairs with their allowed values. The output
// voltage is then hidden for models whose firmware, or whose series, does not offer it as a
// setting.
void ReadSource(V2eUps& ups, const Identity& identity)
{
    Pause();
    v2e::SourceResponser reply;
    Exchange(ups, v2e::SourceRequester(), reply);
    CopyFields(ups, SOURCE_FIELDS, reply.numbers, reply.present);
    // Does not depend on the reply or on the range query: ReadRanges reads the range of this
    // threshold but leaves its settable field alone.
    ups.m_runtimeThreshold.property.settable = true;

    if (ups.m_outputVoltageSetting.property.available) {
        const V2eModelTables& tables = ModelTables();
        const std::string& model = ups.m_modelName.value;
        if (InList(tables.outputVoltageModels, model)) {
            // Firmware 0x03FFFFFF hides the setting and 0x04000000 keeps it. An unknown firmware,
            // number 0, also keeps it.
            if (identity.firmwareNumber != 0 && identity.firmwareNumber < OUTPUT_VOLTAGE_FIRMWARE) {
                ups.m_outputVoltageSetting.property.available = false;
            }
        } else if (InList(tables.tjSeriesModels, model)) {
            // In this series the firmware makes no difference. With the entry unavailable,
            // ReadRanges does not send the voltage range query either.
            ups.m_outputVoltageSetting.property.available = false;
        }
    }
}

void ReadPower(V2eUps& ups)
{
    Pause(POWER_PAUSE_MS);
    v2e::PowerResponser reply;
    Exchange(ups, v2e::PowerRequester(), reply);
    CopyFields(ups, POWER_FIELDS, reply.numbers, reply.present);
}

void ReadBatteryRating(V2eUps& ups)
{
    Pause();
    v2e::RattingBatteryResponser reply;
    Exchange(ups, v2e::RattingBatteryRequester(), reply);
    CopyFields(ups, BATTERY_FIELDS, reply.numbers, reply.present);
    // Only the value is reset. The entry keeps its availability, so the count range is still built
    // and the trial setup can still be sent, then with a count of 0.
    if ((ups.m_quirks & QUIRK_CLEAR_BATTERY_RATING_ITEM) != 0) {
        ups.m_extCabinetCount.value = 0;
    }
}

// ---- external battery cabinets ----

void FillCabinetCountRange(V2eUps& ups)
{
    // Relies on ReadBatteryRating having decided the availability. Without a count there is
    // nothing to offer a range for.
    if (!ups.m_extCabinetCount.property.available) {
        return;
    }
    const V2eModelTables& tables = ModelTables();
    const std::string& model = ups.m_modelName.value;
    // The small list is checked first, so a model that stood in both would get the range 0 to 3.
    // Models in neither list get 0 to 10.
    const int last = InList(tables.smallCabinetModels, model)   ? 3
                     : InList(tables.largeCabinetModels, model) ? 15
                                                                : 10;
    ups.m_cabinetCountRange.property.available = true;
    AppendRange(ups.m_cabinetCountRange.value, 0, last);
}

void ReadExternalCabinets(V2eUps& ups)
{
    Pause();
    v2e::ParticularExtCabinetAmountResponser amounts;
    // A UPS that does not answer leaves m_extCabinetAmount as it was, and TryCabinetCountSetup can
    // then try the plain count instead.
    if (!Exchange(ups, v2e::ParticularExtCabinetAmountRequester(), amounts)) {
        return;
    }
    ups.m_extCabinetAmount.property.available = true;
    v2e::BatteryCabinetModelsResponser models;
    if ((ups.m_quirks & QUIRK_NO_CABINET_MODELS_QUERY) == 0) {
        // Whatever texts the decoder holds are used, answered or not.
        Exchange(ups, v2e::BatteryCabinetModelsRequester(), models);
    }
    // The amounts decide the length of the list. With three amounts and two model texts the third
    // pair gets an empty text; surplus texts are dropped.
    for (std::size_t i = 0; i < amounts.amounts.size(); ++i) {
        ups.m_extCabinetAmount.value.emplace_back(i < models.models.size() ? models.models[i] : std::string(),
                                                  static_cast<unsigned int>(amounts.amounts[i]));
    }
    ups.m_cabinetCountRange.property.available = ups.m_extCabinetAmount.property.available;
    AppendRange(ups.m_cabinetCountRange.value, 0, 10);
    if (!ups.m_extCabinetAmount.value.empty()) {
        // Whether the UPS lets the count be set shows in a trial setup.
        v2e::NegativeErrorCodeResponser result;
        // The trial sends back the amount just read for the first cabinet, so it asks for no new
        // value. Both an answer and an error code of 0 are needed. The settable field found here
        // is what makes ExtCabinetAmount choose the per-cabinet form.
        const int amount = static_cast<int>(ups.m_extCabinetAmount.value.front().second);
        ups.m_extCabinetAmount.property.settable =
            Exchange(ups, v2e::SetupParticularExtCabinetAmountRequester(amount), result) && result.ErrorCode() == 0;
    }
}

void TryCabinetCountSetup(V2eUps& ups)
{
    // The plain count is only tried when the per-cabinet form is absent, so this has to follow
    // ReadExternalCabinets. As there, the value already held is sent back and the UPS's answer
    // decides whether it is settable.
    if (!ups.m_extCabinetCount.property.available || ups.m_extCabinetAmount.property.available) {
        return;
    }
    Pause();
    v2e::NegativeErrorCodeResponser result;
    ups.m_extCabinetCount.property.settable =
        Exchange(ups, v2e::SetupExtCabinetAmountRequester(static_cast<int>(ups.m_extCabinetCount.value)), result) &&
        result.ErrorCode() == 0;
}

// ---- extended status, flags and the class code ----

void ReadExtendedStatusSupport(V2eUps& ups)
{
    Pause();
    v2e::SupportExtendedStatusCommandResponser reply;
    const bool ok = Exchange(ups, v2e::SupportExtendedStatusCommandRequester(), reply);
    // The extended status commands "DI", "DF", "DY", "DG" and "DN" by their letter.
    const std::pair<BoolValue V2eUps::*, unsigned int> COMMANDS[] = {
        {&V2eUps::m_extStatusInput, 'I'},         {&V2eUps::m_extStatusInputFrequency, 'F'},
        {&V2eUps::m_extStatusBypassVoltage, 'Y'}, {&V2eUps::m_extStatusBypassFrequency, 'G'},
        {&V2eUps::m_extStatusBypassCurrent, 'N'},
    };
    // This availability, not just the value, is what ComputeUpsType tests for type 5. That is why
    // this query has to precede it.
    ups.m_extStatusSupported.property.available = ok;
    ups.m_extStatusSupported.value = ok;
    for (const auto& command : COMMANDS) {
        BoolValue& flag = ups.*command.first;
        // The reply is consulted only after a successful exchange; otherwise all five commands are
        // marked unavailable. The value repeats the availability, so a reader of either one gets
        // the same answer.
        flag.property.available = ok && reply.Available(command.second);
        flag.value = flag.property.available;
    }
}

// How the flag query sets an entry's settable field.
enum class FlagSettable {
    KEEP,             // unchanged
    ITEM_IF_PRESENT,  // the value of the item when the item is present, else unchanged
    ITEM_IF_AVAILABLE,  // the value of the item when the entry is available, else unchanged
    ITEM_OR_AVAILABLE,  // the value of the item when present, else the entry's availability
    AVAILABLE_FLAG3,  // the entry's availability; flag3 := the item's value when available
};
// Presence of an entry that the reply does not carry: 2.0 or later.
constexpr int FROM_PROTOCOL = -1;
// Value of an entry that has no value item: true when available.
constexpr int TRUE_WHEN_AVAILABLE = -1;

// One cache flag and the reply items that drive it. Items index the reply's two arrays, and
// presence and value may use different numbers. The last number is read only for rules that need
// it, so the 0 beside KEEP has no effect.
struct FlagRow {
    BoolValue V2eUps::*entry;
    int presenceItem;
    int valueItem;
    FlagSettable settable;
    int settableItem;
};
// Presence and value must be looked up separately: m_boostSupported is present by item 0 but takes
// its value from item 2, while m_featureFlag63 is present by item 1 and takes its value from item
// 0.
const FlagRow FLAG_ROWS[] = {
    {&V2eUps::m_boostSupported, 0, 2, FlagSettable::KEEP, 0},
    {&V2eUps::m_buckSupported, 4, 1, FlagSettable::KEEP, 0},
    {&V2eUps::m_featureFlag63, 1, 0, FlagSettable::KEEP, 0},
    {&V2eUps::m_softDown, 15, 15, FlagSettable::ITEM_IF_PRESENT, 22},
    {&V2eUps::m_alarmControl, 13, 13, FlagSettable::AVAILABLE_FLAG3, 8},
    {&V2eUps::m_reboot, 5, 5, FlagSettable::KEEP, 0},
    {&V2eUps::m_coldStart, 11, 11, FlagSettable::ITEM_IF_AVAILABLE, 6},
    {&V2eUps::m_autoRestart, 12, 12, FlagSettable::ITEM_IF_AVAILABLE, 7},
    {&V2eUps::m_avoidExhaust, 14, 20, FlagSettable::ITEM_OR_AVAILABLE, 21},
    {&V2eUps::m_energySave, 20, 14, FlagSettable::ITEM_OR_AVAILABLE, 27},
    {&V2eUps::m_freqFollowup, 16, 16, FlagSettable::ITEM_OR_AVAILABLE, 23},
    {&V2eUps::m_shortedRestart, 17, 17, FlagSettable::ITEM_OR_AVAILABLE, 24},
    {&V2eUps::m_overloadBypass, 18, 18, FlagSettable::ITEM_OR_AVAILABLE, 25},
    {&V2eUps::m_forcedBypass, 19, 19, FlagSettable::ITEM_OR_AVAILABLE, 26},
    {&V2eUps::m_featureFlag186, 2, 3, FlagSettable::KEEP, 0},
    {&V2eUps::m_featureFlag226, 3, 4, FlagSettable::KEEP, 0},
    {&V2eUps::m_dateTimeSupported, 9, TRUE_WHEN_AVAILABLE, FlagSettable::KEEP, 0},
    {&V2eUps::m_batteryPackTypeSupported, 10, TRUE_WHEN_AVAILABLE, FlagSettable::KEEP, 0},
    {&V2eUps::m_buzzerTestSupported, FROM_PROTOCOL, TRUE_WHEN_AVAILABLE, FlagSettable::KEEP, 0},
};

// Works in two passes over the table: the first settles availability and value, the second derives
// the settable field, for which some rules need the finished availability. Corrections by protocol
// and quirk follow, because the passes would overwrite them.
void ReadFlags(V2eUps& ups)
{
    Pause();
    v2e::FlagResponser reply;
    Exchange(ups, v2e::FlagRequester(), reply);
    // The special value -1 must not reach these two helpers: cast to size_t it would become a huge
    // index. The loop below therefore tests for FROM_PROTOCOL and TRUE_WHEN_AVAILABLE before
    // calling them.
    auto present = [&reply](int item) { return reply.flagAvailable[static_cast<std::size_t>(item)]; };
    auto value = [&reply](int item) { return reply.flags[static_cast<std::size_t>(item)]; };

    for (const FlagRow& row : FLAG_ROWS) {
        BoolValue& entry = ups.*row.entry;
        // The buzzer test is the one row without a presence item; for it the protocol version
        // alone decides.
        entry.property.available = row.presenceItem == FROM_PROTOCOL ? ups.AtLeast20() : present(row.presenceItem);
        if (entry.property.available) {
            entry.value = row.valueItem == TRUE_WHEN_AVAILABLE ? true : value(row.valueItem);
        }
    }
    for (const FlagRow& row : FLAG_ROWS) {
        VALUE_PROPERTY& property = (ups.*row.entry).property;
        switch (row.settable) {
        case FlagSettable::KEEP:
            break;
        case FlagSettable::ITEM_IF_PRESENT:
            if (present(row.settableItem)) {
                property.settable = value(row.settableItem);
            }
            break;
        case FlagSettable::ITEM_IF_AVAILABLE:
            if (property.available) {
                property.settable = value(row.settableItem);
            }
            break;
        case FlagSettable::ITEM_OR_AVAILABLE:
            // For m_freqFollowup with item 16 present and item 23 absent, the setting counts as
            // settable because it is available. If item 23 is present, its value decides, even
            // when that is false.
            property.settable = present(row.settableItem) ? value(row.settableItem) : property.available;
            break;
        case FlagSettable::AVAILABLE_FLAG3:
            // Here the item does not decide whether the setting can be changed; it goes into flag3
            // below, and only when the entry is available.
            property.settable = property.available;
            if (property.available) {
                property.flag3 = value(row.settableItem);
            }
            break;
        }
    }
    // From 2.0 on the entry stays for TryRebootSetup, which keeps or removes it according to the
    // UPS's answer.
    if (!ups.AtLeast20()) {
        ups.m_reboot.property.available = false;
    }
    // The value stays available for reading; only changing it is ruled out. The same pattern
    // applies to the frequency tolerance in ReadConfiguration.
    if ((ups.m_quirks & QUIRK_FREQ_FOLLOWUP_FIXED) != 0) {
        ups.m_freqFollowup.property.settable = false;
    }
    if ((ups.m_quirks & QUIRK_NO_FLAG_186) != 0) {
        ups.m_featureFlag186.property.available = false;
    }
}

// The first matching condition wins, so the order is a ranking: a UPS with extended status is type
// 5 whatever its flags or model name say, and the name is looked at only when boost or buck is
// reported. It needs the results of ReadFlags and, from 2.7, of the extended status query.
void ComputeUpsType(V2eUps& ups)
{
    const std::string& model = ups.m_modelName.value;
    // What remains when no condition matches: a UPS with boost or buck whose model name contains
    // none of the words below.
    unsigned int type = 1;
    if (ups.m_extStatusSupported.property.available) {
        type = 5;
    } else if (ups.m_featureFlag63.value) {
        type = 3;
    } else if (!ups.m_boostSupported.value && !ups.m_buckSupported.value) {
        type = 0;
    } else if (Contains(model, "PFC") || (Contains(model, "SW") && Contains(model, "JP"))) {
        type = 6;
    } else if (Contains(model, "TD") || Contains(model, "TJ")) {
        type = 2;
    }
    ups.m_upsType.value = type;
    // Takes back two flags that the first status record may have made available, so the type must
    // be computed after that record.
    if (type != 3 && type != 5) {
        ups.m_statusFlag46.property.available = false;
        ups.m_statusFlag45.property.available = false;
    }
}

// ---- setting ranges ----

// A range query: its list entry is available when the UPS offers a choice.
bool ReadRange(V2eUps& ups, const v2e::Requester& requester, v2e::RangeResponser& reply, IntListValue& list)
{
    // The decoded reply belongs to the caller and lives in the proxy, because RangedSetting later
    // checks new values against it and reads its error code. The list is a copy of its values for
    // the cache, and the result is meant for the settable field.
    Pause();
    const bool ok = Exchange(ups, requester, reply);
    // A list with a single value offers nothing to choose, so it is stored but stays unavailable,
    // and the setting is then not settable.
    list.property.available = ok && reply.values.size() > 1;
    if (ok) {
        list.value = reply.values;
    }
    return list.property.available;
}

void ReadRanges(V2eUps& ups)
{
    // Skipped when ReadSource has hidden the setting. The transfer voltages and the battery
    // threshold are queried without such a check.
    if (ups.m_outputVoltageSetting.property.available) {
        ups.m_outputVoltageSetting.property.settable = ReadRange(
            ups, v2e::RangeOperateVoltRequester(), ups.m_outputVoltageRange, ups.m_outputVoltageRangeValues);
    }
    ups.m_highTransferVoltage.property.settable =
        ReadRange(ups, v2e::RangeHighTransferRequester(), ups.m_highTransferRange, ups.m_highTransferRangeValues);
    ups.m_lowTransferVoltage.property.settable =
        ReadRange(ups, v2e::RangeLowTransferRequester(), ups.m_lowTransferRange, ups.m_lowTransferRangeValues);
    ups.m_batteryThreshold.property.settable = ReadRange(
        ups, v2e::RangeBatteryThresholdRequester(), ups.m_batteryThresholdRange, ups.m_batteryThresholdRangeValues);
    // For these models the battery threshold is kept only when both transfer voltages are
    // available and settable. The check has to follow the three range readings, which set those
    // fields.
    if (InList(ModelTables().batteryThresholdPair, ups.m_modelName.value)) {
        const VALUE_PROPERTY& high = ups.m_highTransferVoltage.property;
        const VALUE_PROPERTY& low = ups.m_lowTransferVoltage.property;
        if (!(high.available && low.available && high.settable && low.settable)) {
            ups.m_batteryThreshold.property.available = false;
            ups.m_batteryThreshold.property.settable = false;
        }
    }
    // The result is dropped on purpose: ReadSource has already fixed the settable field of this
    // threshold, so only the range and its list are wanted.
    ReadRange(ups, v2e::RangeRuntimeThresholdRequester(), ups.m_runtimeThresholdRange,
              ups.m_runtimeThresholdRangeValues);
}

// ---- configuration of protocol 2.0 and later ----

void TryRebootSetup(V2eUps& ups)
{
    if (!ups.m_reboot.property.available) {
        return;
    }
    Pause();
    // The trial repeats the value that ReadFlags stored, so an accepted setup asks for no change.
    // A missing answer and a nonzero error code count alike as a refusal.
    v2e::NegativeErrorCodeResponser result;
    ups.m_reboot.property.settable =
        Exchange(ups, v2e::SetupRebootRequester(ups.m_reboot.value ? 1 : 0), result) && result.ErrorCode() == 0;
    // Stricter than the other trials: a refused setup removes the entry altogether instead of
    // leaving it readable.
    ups.m_reboot.property.available = ups.m_reboot.property.settable;
}

// A setting whose availability and settable field follow one reply field.
void CopySettingField(UIntValue& entry, bool present, int value)
{
    // An absent field clears both properties, so a setting is not offered for change when its
    // present value is unknown. The old value stays.
    entry.property.available = present;
    entry.property.settable = present;
    if (present) {
        entry.value = static_cast<unsigned int>(value);
    }
}

// A setting read with one single-value decoder: available and settable
// follow the exchange.
template <typename Reply>
void ReadSetting(V2eUps& ups, const v2e::Requester& requester, UIntValue& entry)
{
    // Reply can be any decoder with a numeric member called value. The settable field follows from
    // the answer alone; no trial setup is sent.
    Pause();
    Reply reply;
    const bool ok = Exchange(ups, requester, reply);
    entry.property.available = ok;
    entry.property.settable = ok;
    if (ok) {
        entry.value = static_cast<unsigned int>(reply.value);
    }
}

void ReadConfiguration(V2eUps& ups)
{
    {
        Pause();
        v2e::ConfiguredBatteryResponser reply;
        // The result is not tested, here or for the frequency reply below. Each field's presence
        // bit decides by itself, so one of the two numbers can be available without the other.
        Exchange(ups, v2e::ConfiguredBatteryRequester(), reply);
        CopySettingField(ups.m_restartCapacity, (reply.present & 1u) != 0, reply.numbers[0]);
        CopySettingField(ups.m_restartDelay, (reply.present & 2u) != 0, reply.numbers[1]);
    }
    {
        Pause();
        v2e::ConfiguredFrequencyResponser reply;
        Exchange(ups, v2e::ConfiguredFrequencyRequester(), reply);
        CopySettingField(ups.m_outputFrequencySetting, (reply.present & 1u) != 0, reply.numbers[0]);
        CopySettingField(ups.m_frequencyTolerance, (reply.present & 2u) != 0, reply.numbers[1]);
        // Has to follow CopySettingField, which makes the tolerance settable whenever it is
        // present.
        if ((ups.m_quirks & QUIRK_FREQ_TOLERANCE_FIXED) != 0) {
            ups.m_frequencyTolerance.property.settable = false;
        }
    }
    ReadSetting<v2e::PositiveIntegerResponser>(ups, v2e::ConfiguredOverloadThresholdRequester(),
                                               ups.m_overloadThreshold);
}

void ReadConfiguration24(V2eUps& ups)
{
    ReadSetting<v2e::VoltageSensitivityResponser>(ups, v2e::VoltageSensitivityRequester(), ups.m_voltageSensitivity);
    {
        Pause();
        v2e::BatteryReplacedDateResponser reply;
        const bool ok = Exchange(ups, v2e::BatteryReplacedDateRequester(), reply);
        ups.m_batteryReplacedDate.property.available = ok;
        ups.m_batteryReplacedDate.property.settable = ok;
        if (ok) {
            ups.m_batteryReplacedDate.value = reply.date;
        }
        // Follows the decoder's own flag, so a reply with just the date leaves this second entry
        // unavailable.
        ups.m_batteryReplacedDateValue.property.available = reply.hasExtra;
        if (reply.hasExtra) {
            // On models with the quirk the text is fixed to 36, whatever the reply's extra field
            // says. Otherwise the field is taken over as sent.
            ups.m_batteryReplacedDateValue.value = (ups.m_quirks & QUIRK_BATTERY_DATE_2_FIXED) != 0 ? "36" : reply.extra;
            ups.m_statusFlag31.property.available = true;
        }
    }
    ReadSetting<v2e::TurnOnDelayResponser>(ups, v2e::TurnOnDelayRequester(), ups.m_turnOnDelay);
    // A separate flag that tells whether the delay exists at all. It copies the availability that
    // ReadSetting has just set, so the two must stay in this order.
    ups.m_turnOnDelaySupported.property.available = ups.m_turnOnDelay.property.available;
    if (ups.m_turnOnDelaySupported.property.available) {
        ups.m_turnOnDelaySupported.value = true;
    }
}

void ReadTestPeriod(V2eUps& ups)
{
    Pause();
    v2e::ConfiguredTestPeriodRequesterResponser reply;
    // Period and unit have their own presence bits, and both are judged by those bits rather than
    // by the result of the exchange.
    Exchange(ups, v2e::ConfiguredTestPeriodRequester(), reply);
    UIntValue& period = ups.m_testPeriod;
    UIntValue& unit = ups.m_testPeriod2;
    period.property.available = (reply.present & 1u) != 0;
    unit.property.available = false;
    if ((reply.present & 2u) != 0) {
        // The one number carries two facts. 0 to 2 leave m_testPeriod3 at 0 and 3 to 5 set it to
        // 1, while 0 and 3 give no test type. A 4 thus means a type and periods in days, and
        // TestPeriod then sends 172800 seconds as 2. Numbers outside 0 to 5 leave m_testPeriod3
        // unchanged.
        const int v = reply.unit;
        unit.property.available = v != 0 && v != 3;
        if (v >= 0 && v <= 2) {
            ups.m_testPeriod3 = 0;
        } else if (v >= 3 && v <= 5) {
            ups.m_testPeriod3 = 1;
        }
    }
    period.property.settable = period.property.available;
    unit.property.settable = unit.property.available;
    if (period.property.available) {
        period.value = static_cast<unsigned int>(reply.period);
    }
    // TestPeriod sends a type only when this entry is available; without it the setup goes out
    // with the period alone.
    if (unit.property.available) {
        unit.value = static_cast<unsigned int>(reply.unit);
    }
}

void ReadFaults(V2eUps& ups)
{
    Pause();
    v2e::FaultResultResponser reply;
    const bool ok = Exchange(ups, v2e::FaultResultRequester(), reply);
    ups.m_faultCodes.property.available = ok;
    ups.m_faultText.property.available = ok;
    if (ok) {
        ups.m_faultCodes.value = reply.faults;
        ups.m_faultText.value = reply.faultText;
    }
}

// For protocols before 2.0. The trial sends back the present value and can only withdraw the
// settable field: when it succeeds, the decision of ReadFlags stands.
void TryAutoRestartSetup(V2eUps& ups)
{
    Pause();
    v2e::SetupAutoRestartResponser result(false);
    if (!Exchange(ups, v2e::SetupAutoRestartRequester(ups.m_autoRestart.value ? 1 : 0), result)) {
        ups.m_autoRestart.property.settable = false;
    }
}

// ---- outlets ----

// The two numbers an outlet delay reply gives: first and second.
std::pair<unsigned int, unsigned int> OutletDelays(const std::vector<int>& minutesThousandths, unsigned int firstDefault)
{
    // Converts thousandths of a minute to whole seconds: 1500 becomes 90, and 10 becomes 0 because
    // the division cuts off. The product is formed in 64 bits, as inputs above 35791394 would
    // overflow a 32-bit int when multiplied by 60.
    auto seconds = [](int thousandths) {
        return static_cast<unsigned int>(static_cast<std::int64_t>(thousandths) * 60 / 1000);
    };
    // A single number fills only the first place. An empty list, or one with more than two
    // numbers, gives the defaults for both.
    switch (minutesThousandths.size()) {
    case 2:
        return {seconds(minutesThousandths[0]), seconds(minutesThousandths[1])};
    case 1:
        return {seconds(minutesThousandths[0]), NO_DELAY};
    default:
        return {firstDefault, NO_DELAY};
    }
}

using OutletUIntList = OutletUIntListValue V2eUps::*;

// One delay query per switchable outlet into a pair of lists; the first
// failure empties both and ends the loop.
template <typename DelayRequester>
void ReadOutletDelays(V2eUps& ups, OutletUIntList firstList, OutletUIntList secondList, unsigned int firstDefault)
{
    // Both lists must already have one element per outlet, because the loop writes by index.
    // ReadOutlets resizes them before it calls this.
    std::vector<UPS_VALUE<unsigned int>>& first = (ups.*firstList).value;
    std::vector<UPS_VALUE<unsigned int>>& second = (ups.*secondList).value;
    const std::size_t count = ups.m_outletSwitchable.value.size();
    for (std::size_t i = 0; i < count; ++i) {
        // An outlet that cannot be switched costs no query and gets these defaults. Its entry is
        // still marked available, so list positions keep matching outlet numbers.
        std::pair<unsigned int, unsigned int> delays(firstDefault, NO_DELAY);
        if (ups.m_outletSwitchable.value[i].value) {
            Pause();
            v2e::MinuteListResponser reply;
            // The UPS counts outlets from 1, hence i + 1. After the lists are emptied the loop
            // must end at once, since the writes below would index into empty vectors. Values read
            // for earlier outlets are given up as well, so a partial list is never shown.
            if (!Exchange(ups, DelayRequester(static_cast<int>(i + 1)), reply)) {
                first.clear();
                second.clear();
                break;
            }
            delays = OutletDelays(reply.items, firstDefault);
        }
        first[i].value = delays.first;
        first[i].property.available = true;
        first[i].property.settable = true;
        second[i].value = delays.second;
        second[i].property.available = true;
        // The second number is for reading only; the first is the one marked settable.
        second[i].property.settable = false;
    }
    (ups.*firstList).property.available = !first.empty();
    (ups.*secondList).property.available = !second.empty();
}

// One threshold query per switchable outlet; the first failure empties the
// list and ends the loop.
template <typename ThresholdRequester>
void ReadOutletThresholds(V2eUps& ups, OutletUIntList listMember)
{
    // Follows the same rules as the delays: the list is sized beforehand, outlets that cannot be
    // switched get 0 without a query, and one failure discards the whole list.
    std::vector<UPS_VALUE<unsigned int>>& list = (ups.*listMember).value;
    const std::size_t count = ups.m_outletSwitchable.value.size();
    for (std::size_t i = 0; i < count; ++i) {
        unsigned int value = 0;
        if (ups.m_outletSwitchable.value[i].value) {
            Pause();
            v2e::PositiveIntegerResponser reply;
            if (!Exchange(ups, ThresholdRequester(static_cast<int>(i + 1)), reply)) {
                list.clear();
                break;
            }
            value = static_cast<unsigned int>(reply.value);
        }
        list[i].value = value;
        list[i].property.available = true;
        list[i].property.settable = true;
    }
    (ups.*listMember).property.available = !list.empty();
}

// Learns how many outlets there are and which can be switched, then reads their delays and
// thresholds. The switchable list comes first because its length and flags control all the later
// loops.
void ReadOutlets(V2eUps& ups)
{
    Pause();
    v2e::OutletPropertyResponser reply;
    const bool ok = Exchange(ups, v2e::OutletPropertyRequester(), reply);
    ups.m_outletSwitchable.property.available = ok;
    ups.m_outletCriticalLoaded.property.available = ok;
    if (ok) {
        for (const v2e::OutletPropertyResponser::OutletPropertyImp& outlet : reply.properties) {
            // The first invalid outlet marks the end of the real ones; whatever the decoder holds
            // after it is ignored.
            if (!outlet.Valid()) {
                break;
            }
            UPS_VALUE<bool> switchable;
            switchable.property.available = true;
            switchable.value = outlet.Switchable();
            ups.m_outletSwitchable.value.push_back(switchable);
            UPS_VALUE<bool> critical;
            critical.property.available = true;
            // An outlet that cannot be switched off counts as critical, whatever the reply says
            // about it.
            critical.value = outlet.Switchable() ? outlet.CriticalLoaded() : true;
            ups.m_outletCriticalLoaded.value.push_back(critical);
        }
    }
    // After a failed outlet query, with nothing in the list, this is 0. The lists below are then
    // resized to nothing, no outlet query is sent and all six end up unavailable.
    const std::size_t count = ups.m_outletSwitchable.value.size();
    const OutletUIntList lists[] = {&V2eUps::m_outletTurnOffDelay, &V2eUps::m_outletListA, &V2eUps::m_outletTurnOnDelay,
                                    &V2eUps::m_outletListB, &V2eUps::m_outletThreshold, &V2eUps::m_outletRuntimeThreshold};
    for (OutletUIntList list : lists) {
        (ups.*list).value.resize(count);
    }
    // The default differs by direction: an outlet without a turn-off delay gets NO_DELAY, one
    // without a turn-on delay gets 0.
    ReadOutletDelays<v2e::OutletTurnOffDelayRequester>(ups, &V2eUps::m_outletTurnOffDelay, &V2eUps::m_outletListA,
                                                       NO_DELAY);
    ReadOutletDelays<v2e::OutletTurnOnDelayRequester>(ups, &V2eUps::m_outletTurnOnDelay, &V2eUps::m_outletListB, 0);
    ReadOutletThresholds<v2e::OutletThresholdRequester>(ups, &V2eUps::m_outletThreshold);
    ReadOutletThresholds<v2e::OutletRuntimeThresholdRequester>(ups, &V2eUps::m_outletRuntimeThreshold);
    ups.m_outputVoltageSetting.property.flag4 = true;
}

// ---- extended settings of protocols 2.6 and 2.7 ----

void ReadExtended26(V2eUps& ups)
{
    {
        Pause();
        v2e::BatteryToLineDelayResponser reply;
        const bool ok = Exchange(ups, v2e::BatteryToLineDelayRequester(), reply);
        ups.m_batteryToLineDelay.property.available = ok;
        ups.m_batteryToLineDelayRange.property.available = ok;
        if (ok) {
            ups.m_batteryToLineDelay.value = static_cast<unsigned int>(reply.value);
            // The UPS reports just the present delay, so the allowed values are supplied here: 0,
            // 10, 20 and so on up to 290.
            AppendRange(ups.m_batteryToLineDelayRange.value, 0, 290, 10);
        }
    }
    {
        Pause();
        v2e::OutletInformationResponser reply;
        const bool ok = Exchange(ups, v2e::OutletInformationRequester(), reply);
        ups.m_outletInformation.property.available = ok;
        if (ok) {
            ups.m_outletInformation.value = reply.items;
        }
    }
}

// A flag setting read with EnableResponser.
void ReadEnable(V2eUps& ups, const v2e::Requester& requester, BoolValue& entry)
{
    // Sets availability and value only. Whether the flag can be changed is not decided here, so
    // its settable field stays as it was.
    Pause();
    v2e::EnableResponser reply;
    const bool ok = Exchange(ups, requester, reply);
    entry.property.available = ok;
    if (ok) {
        entry.value = reply;
    }
}

// A value with its list of allowed values, both available with the exchange.
void SetValueAndRange(bool ok, UIntValue& entry, int value, IntListValue& range, const std::vector<int>& options)
{
    // Callers pass the decoder's fields even after a failed exchange; with ok false neither is
    // used. The options are appended, so the range is expected to be empty before the start-up
    // reading.
    entry.property.available = ok;
    range.property.available = ok;
    if (ok) {
        entry.value = static_cast<unsigned int>(value);
        range.value.insert(range.value.end(), options.begin(), options.end());
    }
}

void ReadDryRelay(V2eUps& ups)
{
    static constexpr int FUNCTIONS[] = {0, 1, 2, 3, 4};
    Pause();
    v2e::DryRelayFunctionResponser single;
    // Tries the one-relay form first and asks the multi-relay query only when that fails. The
    // three entries depend on whichever of the two was answered last.
    bool ok = Exchange(ups, v2e::DryRelayFunctionRequester(), single);
    std::vector<std::string> texts;
    // The field width of the dry relay setup (statement 219): 1 in the
    // one-relay form, the length of the reply's first item in the other.
    unsigned int width = 1;
    if (ok) {
        // Puts a "0" in front of the one-relay answer, so function 3 is kept as the two texts "0"
        // and "3". The multi-relay reply is taken over as it comes.
        texts = {"0", std::to_string(single.value)};
    } else {
        // A UPS with several dry relays answers the multi-relay query.
        Pause();
        v2e::MultiDryRelayFunctionResponser multi;
        ok = Exchange(ups, v2e::MultiDryRelayFunctionRequester(), multi);
        texts = multi.functions;
        width = static_cast<unsigned int>(multi.width);
    }
    ups.m_dryRelayFunction.property.available = ok;
    ups.m_dryRelayFunctionRange.property.available = ok;
    ups.m_multiDryRelay.property.available = ok;
    if (ok) {
        // The width is stored only together with an answer. After two failed queries the entries
        // keep their old values and are just marked unavailable.
        ups.m_multiDryRelay.value = width;
        ups.m_dryRelayFunction.value = texts;
        ups.m_dryRelayFunctionRange.value.insert(ups.m_dryRelayFunctionRange.value.end(), std::begin(FUNCTIONS),
                                                 std::end(FUNCTIONS));
    }
}

void ReadExtended27(V2eUps& ups)
{
    {
        Pause();
        v2e::BypassVoltageWindowResponser reply;
        const bool ok = Exchange(ups, v2e::BypassVoltageWindowRequester(), reply);
        // Both limits and both option lists come from this one reply, so the four are available
        // together or not at all.
        for (VALUE_PROPERTY* property : {&ups.m_bypassVoltageWindow1.property, &ups.m_bypassVoltageWindow2.property,
                                         &ups.m_bypassVoltageWindow1Range.property,
                                         &ups.m_bypassVoltageWindow2Range.property}) {
            property->available = ok;
        }
        if (ok) {
            ups.m_bypassVoltageWindow1.value = static_cast<unsigned int>(reply.currentLower);
            ups.m_bypassVoltageWindow2.value = static_cast<unsigned int>(reply.currentUpper);
            ups.m_bypassVoltageWindow1Range.value = reply.lowerOptions;
            ups.m_bypassVoltageWindow2Range.value = reply.upperOptions;
        }
    }
    {
        Pause();
        v2e::PositiveIntegerResponser reply;
        const bool ok = Exchange(ups, v2e::EcoModeRequester(), reply);
        // The reply holds only the present value, so the choices are given here as a fixed list.
        // The screen saver and the bypass frequency tolerance take theirs from the reply.
        SetValueAndRange(ok, ups.m_ecoMode, reply.value, ups.m_ecoModeRange, {0, 10, 15});
    }
    ReadEnable(ups, v2e::ManualBypassModeRequester(), ups.m_manualBypassMode);
    ReadEnable(ups, v2e::WiringFaultDetectRequester(), ups.m_wiringFaultDetect);
    ReadDryRelay(ups);
    ReadEnable(ups, v2e::GeneratorModeRequester(), ups.m_generatorMode);
    {
        Pause();
        v2e::ScreenSaverResponser reply;
        const bool ok = Exchange(ups, v2e::ScreenSaverRequester(), reply);
        SetValueAndRange(ok, ups.m_screenSaver, reply.current, ups.m_screenSaverRange, reply.options);
    }
    {
        Pause();
        v2e::QualifyBypassResponser reply;
        const bool ok = Exchange(ups, v2e::QualifyBypassRequester(), reply);
        SetValueAndRange(ok, ups.m_qualifyBypass, reply.value, ups.m_qualifyBypassRange, {0, 1, 2});
    }
    {
        Pause();
        v2e::BypassFrequencyToleranceResponser reply;
        const bool ok = Exchange(ups, v2e::BypassFrequencyToleranceRequester(), reply);
        SetValueAndRange(ok, ups.m_bypassFrequencyTolerance, reply.current, ups.m_bypassFrequencyToleranceRange,
                         reply.options);
    }
    ReadEnable(ups, v2e::BatteryPackTypeRequester(), ups.m_batteryPackType);
}

// ---- energy, battery packs and modules, events ----

void ReadEnergy(V2eUps& ups)
{
    Pause();
    v2e::CumulativeEnergyConsumptionResponser reply;
    const bool ok = Exchange(ups, v2e::CumulativeEnergyConsumptionRequester(), reply);
    ups.m_energyConsumption.property.available = ok;
    if (ok) {
        ups.m_energyConsumption.value = reply.text;
    }
}

// Decides between battery packs and cabinets, so it runs after the cabinet queries, whose
// availability it may take back, and before the two module readings in PrepareReady.
void ReadBatteryPacks(V2eUps& ups)
{
    Pause();
    v2e::BatteryPackQuantitiesResponser reply;
    // The allowed pack counts run up to the third value, which must lie in
    // 0..255 for the list to be built: any other count is no usable reply.
    const bool ok = Exchange(ups, v2e::BatteryPackQuantitiesRequest(), reply) && reply.field2 >= 0 &&
                    reply.field2 <= MAX_PACK_COUNT;
    ups.m_batteryPackQuantity1.property.available = ok;
    ups.m_batteryPackQuantity2.property.available = ok;
    ups.m_batteryPackQuantity3.property.available = ok;
    if (ok) {
        ups.m_batteryPackQuantity1.value = reply.packType;
        ups.m_batteryPackQuantity2.value = reply.field1;
        // Packs replace the cabinets.
        ups.m_extCabinetAmount.property.available = false;
        ups.m_extCabinetCount.property.available = false;
        ups.m_cabinetCountRange.property.available = false;
        // The third value is the highest allowed count and 0 is included: a reply of 4 gives 0, 1,
        // 2, 3 and 4.
        AppendRange(ups.m_batteryPackQuantity3.value, 0, reply.field2);
        // In a fixed configuration only the mode itself stays readable. The two quantities are
        // hidden again after being filled above, and none of the three entries can be changed.
        if (reply.packType == PACK_MODE_FIXED) {
            ups.m_moduleStatusValid.value = false;
            ups.m_batteryPackQuantity2.property.available = false;
            ups.m_batteryPackQuantity3.property.available = false;
            ups.m_batteryPackQuantity1.property.settable = false;
            ups.m_batteryPackQuantity2.property.settable = false;
            ups.m_batteryPackQuantity3.property.settable = false;
        }
        // Leaves before the part for UPSs without packs, which would make the module entries
        // unavailable.
        return;
    }
    ups.m_batteryPackQuantity2.property.available = false;
    ups.m_batteryPackQuantity3.property.available = false;
    // The module entries: external 339 to 354, internal 356 to 370.
    for (int id = 339; id <= 370; ++id) {
        // Id 355 lies between the two groups and is not one of the module entries, so it keeps its
        // availability.
        if (id != 355) {
            ups.Record(id)->available = false;
        }
    }
}

void ReadModuleUpdateTime(V2eUps& ups)
{
    v2e::StatusUpdateTimeResponser reply;
    const bool ok = Exchange(ups, v2e::BatteryModuleStatusUpdateTimeRequest(), reply);
    ups.m_batteryModuleUpdateTime.property.available = ok;
    if (ok) {
        ups.m_batteryModuleUpdateTime.value = reply.updateTime;
    }
}

void ReadEventCodes(V2eUps& ups)
{
    Pause();
    v2e::UpsEventCodeResultResponser reply;
    const bool ok = Exchange(ups, v2e::UpsEventCodeResultRequester(), reply);
    ups.m_upsEventCodes.property.available = ok;
    if (ok) {
        ups.m_upsEventCodes.value = reply.codes;
    }
}

}  // namespace

// Fills the cache in a fixed order, as each step builds on entries set before it. A missing
// request object or an unanswered greeting, identity or status request makes it return false.
// After the first status record no failure stops it: the entries concerned are marked unavailable
// or keep their state, and the reading goes on.
bool V2eUps::PrepareReady()
{
    if (!m_request) {
        return false;
    }
    // Wakes the UPS; any answer will do.
    v2e::SimpleResponser greeting;
    if (!m_request->Process(v2e::SimpleRequester("\r"), greeting)) {
        return false;
    }
    ConfigChangedValueID();

    Pause();
    Identity identity;
    if (!ReadIdentity(*this, identity)) {
        return false;
    }
    // The version and then the quirk word come before everything else, because the status record
    // and most of the later readings branch on one or both.
    ReadProtocolVersion(*this, identity);
    DeriveQuirkWord(*this, identity);

    Pause();
    if (!ReadFirstStatus(*this)) {
        return false;
    }

    // The settings and ratings are needed further down: the range queries, the cabinet count range
    // and the trial setups use what these three calls store.
    ReadSource(*this, identity);
    ReadPower(*this);
    ReadBatteryRating(*this);
    FillCabinetCountRange(*this);
    ReadExternalCabinets(*this);
    // Stands before the type is computed, which ranks extended status above all other signs.
    if (AtLeast(*this, V2E_PROTOCOL_2_7)) {
        ReadExtendedStatusSupport(*this);
    }
    ReadFlags(*this);
    ComputeUpsType(*this);
    ReadRanges(*this);

    // The trial setups send back values read earlier, so they must come after the ratings, the
    // cabinets and the flags.
    if (AtLeast20()) {
        TryCabinetCountSetup(*this);
        TryRebootSetup(*this);
        ReadConfiguration(*this);
        if (AtLeast(*this, V2E_PROTOCOL_2_4)) {
            ReadConfiguration24(*this);
        }
        ReadTestPeriod(*this);
        ReadFaults(*this);
        ReadOutlets(*this);
    } else {
        TryAutoRestartSetup(*this);
    }

    if (AtLeast(*this, V2E_PROTOCOL_2_6)) {
        ReadExtended26(*this);
    }
    if (AtLeast(*this, V2E_PROTOCOL_2_7)) {
        ReadExtended27(*this);
    }

    ReadEnergy(*this);
    // May replace the cabinet entries by pack entries or switch the module entries off, so the two
    // module readings come after it.
    ReadBatteryPacks(*this);
    fetchInternalBatteryModuleStatus();
    fetchExternalBatteryModuleStatus();
    ReadModuleUpdateTime(*this);
    ReadEventCodes(*this);
    return true;
}

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
