#pragma once
// The steps the v2e-like serial families (v2e, v2eODM) share: the line
// set-up and the wake-up of probe and start-up, the one exchange with its
// single repeat, the four-try poll, the UPS error map, the table form of the
// initial attributes, and the status-to-cache rules (phase lists, runtime
// filter, overload hysteresis, outlet bits) and the change stamps. Each
// family keeps its own codec, requesters and tables; these templates run
// over them. Everything here runs on the thread of the probe or the proxy.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <utility>
#include <vector>

#include <memory>

#include "rs232/comm.h"
#include "system/thread.h"
#include "ups/complete/extrainfo.h"
#include "ups/protocol/protocol.h"
#include "ups/complete/serialups/serialcomm.h"
#include "ups/complete/valueproperty.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

// The code of an exchange that failed before any reply reached the reply
// decoder (the command was not written whole or the read failed); no UPS
// error table names it.
constexpr unsigned int SERIAL_ERR_NO_REPLY = 215;

// The line speed of every v2e-like link, and the pause between the
// characters sent to a UPS that needs them paced (ms).
constexpr int SERIAL_BAUDRATE = 2400;
constexpr int SLOW_SEND_INTERVAL = 50;

// Break and RTS off, DTR on, 2400 baud. A probe gives up when any of them
// fails (pinsMatter); a proxy's start-up ignores the pins and needs the rate.
inline bool SetUpLine(rs232::Comm& comm, bool pinsMatter)
{
    const bool pinsOff = comm.SetPinState(rs232::PIN_TXD | rs232::PIN_RTS, false);
    if (pinsMatter && !pinsOff) {
        return false;
    }
    const bool dtrOn = comm.SetPinState(rs232::PIN_DTR, true);
    if (pinsMatter && !dtrOn) {
        return false;
    }
    return comm.SetBaudrate(SERIAL_BAUDRATE);
}

// The link steps of a proxy's start-up: a new link for the device (one held
// before goes, with the exchange object made over it), the line set up (the
// pins' results ignored), the probe's send-word interval when the probe
// result has one, and a new exchange object over the link. False when no
// link can be made or the rate cannot be set; what was made stays owned.
template <typename Request>
bool OpenProxyLink(device::Device* device, const ExtraInfo& info, std::unique_ptr<rs232::Comm>& comm,
                   std::unique_ptr<Request>& request)
{
    if (device == nullptr) {
        return false;
    }
    std::unique_ptr<rs232::Comm> link = MakeComm(*device);
    if (link != comm) {
        request.reset();  // it refers to the link it was made over
        comm = std::move(link);
    }
    if (!comm || !SetUpLine(*comm, false)) {
        return false;
    }
    if ((info.mask & EXTRA_SEND_INTERVAL) != 0) {
        comm->IntervalOfSendWord(info.sendInterval);
    }
    request = std::make_unique<Request>(comm.get());
    return true;
}

// The wake-up: a lone CR that takes any reply, none included; it fails only
// when the link could not write it or its read failed.
template <typename Request, typename SimpleRequester, typename SimpleResponser>
bool WakeUp(Request& request)
{
    const SimpleRequester requester("\r");
    SimpleResponser responser;
    return request.Process(requester, responser);
}

// One exchange, repeated once at once with the same requester and decoder
// when the decoder refused the reply and repeatOnce is set. 0 on success;
// the requester's code when it could not be built (nothing sent; a refusal
// without a code never reads as success); SERIAL_ERR_NO_REPLY when no reply
// reached the decoder; else the decoder's code.
template <typename Request, typename Requester, typename Responser>
unsigned int ExchangeOnce(Request* request, const Requester& requester, Responser& responser, bool repeatOnce)
{
    if (request == nullptr) {
        return SERIAL_ERR_NO_REPLY;  // no link yet: nothing can be sent
    }
    bool repeated = false;
    for (;;) {
        if (request->Process(requester, responser)) {
            return 0;
        }
        if (!requester) {
            const int code = requester.ErrorCode();
            return code != 0 ? static_cast<unsigned int>(code) : SERIAL_ERR_NO_REPLY;
        }
        if (!(!responser)) {
            return SERIAL_ERR_NO_REPLY;
        }
        if (repeatOnce && !repeated) {
            repeated = true;
            continue;
        }
        const int code = responser.ErrorCode();
        return code != 0 ? static_cast<unsigned int>(code) : SERIAL_ERR_NO_REPLY;
    }
}

// Up to tries tries of attempt() (true: done) over link, back to back; a
// try that failed at the link's read deadline, or under a stop, is the last.
template <typename Attempt>
bool TryBackToBack(const rs232::Comm* link, int tries, Attempt attempt)
{
    for (int tried = 0; tried < tries; ++tried) {
        if (attempt()) {
            return true;
        }
        if (protocol::NoFurtherTry(link)) {
            return false;
        }
    }
    return false;
}

// A poll: up to four tries of attempt() (true: a record was read and
// stored) over link, 10 ms after the first and the second failure, none
// after the third. A try that failed at the link's read deadline, or under
// a stop, is the last.
template <typename Attempt>
bool PollFourTries(const rs232::Comm* link, Attempt attempt)
{
    static constexpr std::uint32_t PAUSE_AFTER_TRY_MS[] = {10, 10, 0};
    constexpr std::size_t TRIES = sizeof PAUSE_AFTER_TRY_MS / sizeof PAUSE_AFTER_TRY_MS[0] + 1;
    for (std::size_t tried = 0; tried < TRIES; ++tried) {
        if (attempt()) {
            return true;
        }
        if (protocol::NoFurtherTry(link)) {
            return false;
        }
        if (tried + 1 < TRIES && PAUSE_AFTER_TRY_MS[tried] != 0) {
            system::Thread::Sleep(0, PAUSE_AFTER_TRY_MS[tried], 0);
        }
    }
    return false;
}

// The UPS error code to statement status map of the v2e-like families; the
// requester codes 100-102 are bad parameters. Every code without a row is a
// device failure.
void FillUpsErrorMap(std::map<unsigned int, unsigned int>& map);
// The status of a code by such a map.
unsigned int MapUpsError(const std::map<unsigned int, unsigned int>& map, unsigned int code);

// ---- initial attributes as a table ----

// The attribute pattern of a group of ids: available, dynamic, settable,
// flag3, flag4 ("1" set).
struct AttributePattern {
    const char* flags;
    std::initializer_list<int> ids;
};

// Sets the records of every listed id (ids must have a record).
template <std::size_t N>
void ApplyAttributePatterns(const AttributePattern (&patterns)[N], const std::map<int, VALUE_PROPERTY*>& records)
{
    for (const AttributePattern& pattern : patterns) {
        for (int id : pattern.ids) {
            VALUE_PROPERTY& property = *records.at(id);
            property.available = pattern.flags[0] == '1';
            property.dynamic = pattern.flags[1] == '1';
            property.settable = pattern.flags[2] == '1';
            property.flag3 = pattern.flags[3] == '1';
            property.flag4 = pattern.flags[4] == '1';
        }
    }
}

// ---- status record to cache ----

inline void SetIfAvailable(UIntValue& entry, int value)
{
    if (entry.property.available) {
        entry.value = static_cast<unsigned int>(value);
    }
}

// Element 1 of an available phase list from the record, elements 2 and 3
// from the three-phase query when the UPS offers it. askPhases(values)
// sends the query and gives its values; a failed query, or a reply with
// fewer than three values (taken as failed), leaves elements 2 and 3.
template <typename AskPhases>
void UpdatePhases(UIntListValue& list, int first, bool offered, AskPhases askPhases)
{
    if (!list.property.available) {
        return;
    }
    if (list.value.empty()) {
        list.value.push_back(static_cast<unsigned int>(first));
    } else {
        list.value[0] = static_cast<unsigned int>(first);
    }
    if (!offered) {
        return;
    }
    std::vector<int> phases;
    if (!askPhases(phases) || phases.size() < 3) {
        return;
    }
    list.value.resize(1);
    list.value.push_back(static_cast<unsigned int>(phases[1]));
    list.value.push_back(static_cast<unsigned int>(phases[2]));
}

// A runtime reading into the cache. With the zero filter (a model that
// reports a spurious zero now and then), a zero replaces a non-zero runtime
// only at the third zero in a row. The count is the proxy's own, signed or
// unsigned as its family keeps it; it never passes 3.
template <typename Count>
void FilterRuntime(UIntValue& runtime, unsigned int reading, bool zeroFilter, Count& zeroCount)
{
    if (!zeroFilter) {
        runtime.value = reading;
    } else if (reading == 0 && runtime.value != 0) {
        if (++zeroCount > 2) {
            runtime.value = 0;
        }
    } else {
        runtime.value = reading;
        zeroCount = 0;
    }
}

// Overload from the load (thousandths of a percent) scaled to a 120 V
// output (thousandths of a volt): set above 109, cleared at 89 and below.
// Without a whole volt of output there is nothing to scale: the flag stays.
inline void OverloadFromLoad(BoolValue& overload, int load, unsigned int outputVoltage)
{
    const unsigned int volts = outputVoltage / 1000;
    if (volts == 0) {
        return;
    }
    const std::int64_t scaled = static_cast<std::int64_t>(load / 1000) * 120 / static_cast<std::int64_t>(volts);
    if (!overload.value && scaled > 109) {
        overload.value = true;
    } else if (overload.value && scaled <= 89) {
        overload.value = false;
    }
}

// The outlet bits of a record: for each list and each outlet position of
// it, the outlet's flag when the record marks the outlet available.
template <typename Proxy, typename OutletState>
struct OutletFlag {
    FlagListValue Proxy::*list;
    bool (OutletState::*bit)() const;
};

template <typename Proxy, typename OutletState, std::size_t N, typename OutletAt>
void CopyOutletFlags(Proxy& ups, const OutletFlag<Proxy, OutletState> (&rows)[N], OutletAt outletAt)
{
    for (const auto& row : rows) {
        std::vector<bool>& flags = (ups.*row.list).value;
        for (std::size_t i = 0; i < flags.size(); ++i) {
            const OutletState& outlet = outletAt(static_cast<int>(i) + 1);
            if (outlet.Available()) {
                flags[i] = (outlet.*row.bit)();
            }
        }
    }
}

// ---- change tracking ----

// One re-read of changed settings in progress: the counter value of this
// call, and the means to ask, compare, set and stamp. Proxy gives
// InvokeDeviceRequest, GetPropValueID and the stamp map m_configChangeStamps.
template <typename Proxy>
struct Rereading {
    Proxy& ups;
    unsigned int counter;

    template <typename Requester, typename Responser>
    bool Ask(const Requester& query, Responser& reply)
    {
        return ups.InvokeDeviceRequest(query, reply) == 0;
    }

    // Stamps the statement of a change code with this call's counter; a
    // code without a row stamps nothing.
    void Record(unsigned int code)
    {
        const unsigned int id = ups.GetPropValueID(code);
        if (id != 0) {
            ups.m_configChangeStamps.value[id] = counter;
        }
    }

    // Writes and stamps only a changed value of an available entry.
    template <typename T, typename V>
    void Compare(UPS_VALUE<T>& entry, const V& value, unsigned int code)
    {
        const T converted = static_cast<T>(value);
        if (entry.property.available && !(entry.value == converted)) {
            entry.value = converted;
            Record(code);
        }
    }

    // Writes and stamps on every successful re-read.
    template <typename T, typename V>
    void Set(UPS_VALUE<T>& entry, const V& value, unsigned int code)
    {
        entry.value = static_cast<T>(value);
        Record(code);
    }
};

// Seconds from thousandths of a minute (the decoders give 0 or more). The
// product is formed in 64 bits: in 32 bits a delay above about 71 582
// minutes would wrap around to a short one.
inline unsigned int MinuteThousandthsToSeconds(int thousandths)
{
    return static_cast<unsigned int>(static_cast<std::uint64_t>(static_cast<unsigned int>(thousandths)) * 60u / 1000u);
}

// The per-outlet delay re-reads: one query per switchable outlet (outlet n
// at index n - 1), each after 5 ms; two values give the delay and its
// companion, one value the delay; an outlet that is not switchable takes
// the fallback and 0xFFFF. Every record rewritten is available, the delay
// settable and the companion not. A failed query ends the re-read, keeping
// what was rewritten, without a stamp; otherwise the code is stamped once.
template <typename MinuteList, typename Query, typename Proxy>
void RereadOutletDelays(Rereading<Proxy>& r, OutletUIntListValue& delays, OutletUIntListValue& companions,
                        unsigned int fallback, unsigned int code)
{
    constexpr unsigned int NONE = 0xFFFF;
    const std::vector<UPS_VALUE<bool>>& switchable = r.ups.m_outletSwitchable.value;
    for (std::size_t i = 0; i < delays.value.size(); ++i) {
        unsigned int delay = fallback;
        unsigned int companion = NONE;
        if (i < switchable.size() && switchable[i].value) {
            system::Thread::Sleep(0, 5, 0);
            MinuteList minutes;
            if (!r.Ask(Query(static_cast<int>(i) + 1), minutes)) {
                return;
            }
            if (minutes.items.size() == 2) {
                delay = MinuteThousandthsToSeconds(minutes.items[0]);
                companion = MinuteThousandthsToSeconds(minutes.items[1]);
            } else if (minutes.items.size() == 1) {
                delay = MinuteThousandthsToSeconds(minutes.items[0]);
            }
        }
        delays.value[i].value = delay;
        delays.value[i].property.available = true;
        delays.value[i].property.settable = true;
        if (i < companions.value.size()) {
            companions.value[i].value = companion;
            companions.value[i].property.available = true;
            companions.value[i].property.settable = false;
        }
    }
    r.Record(code);
}

// The per-outlet number re-reads: one number per switchable outlet, 0 for
// the others; the records' flags stay. A failed query ends the re-read
// without a stamp.
template <typename Number, typename Query, typename Proxy>
void RereadOutletNumbers(Rereading<Proxy>& r, OutletUIntListValue& numbers, unsigned int code)
{
    const std::vector<UPS_VALUE<bool>>& switchable = r.ups.m_outletSwitchable.value;
    for (std::size_t i = 0; i < numbers.value.size(); ++i) {
        unsigned int number = 0;
        if (i < switchable.size() && switchable[i].value) {
            system::Thread::Sleep(0, 5, 0);
            Number reply;
            if (!r.Ask(Query(static_cast<int>(i) + 1), reply)) {
                return;
            }
            number = static_cast<unsigned int>(reply.value);
        }
        numbers.value[i].value = number;
    }
    r.Record(code);
}

// Writes the rows of a change-code table into a family's map (assignment
// by key, so a second call changes nothing).
template <std::size_t N>
void FillChangedValueIds(std::map<unsigned int, unsigned int>& map,
                         const std::pair<unsigned int, unsigned int> (&rows)[N])
{
    for (const auto& row : rows) {
        map[row.first] = row.second;
    }
}

inline unsigned int LookUpChangedValueId(const std::map<unsigned int, unsigned int>& map, unsigned int code)
{
    const auto found = map.find(code);
    return found == map.end() ? 0 : found->second;
}

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
