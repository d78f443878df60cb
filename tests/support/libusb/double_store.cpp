/*
 * Holds the one store of scripted behaviour and recorded traffic, and answers USB transfers from
 * it. Tests fill and read the store through the exported functions, which take the lock
 * themselves. A library call takes the lock, passes through Record, and hands any queued result to
 * ControlTransfer or InterruptTransfer. These try the queued result first, then a scripted
 * outcome, then queued data, and end in a time-out for a read that finds nothing. The internal
 * functions that touch the store expect the lock to be held already, and the mutex is not
 * recursive, so they must not call Lock.
 */
#include "double_store.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace kelofake {

Store& TheStore()
{
    static Store store;
    return store;
}

std::unique_lock<std::mutex> Lock()
{
    return std::unique_lock<std::mutex>(TheStore().mutex);
}

// The text last handed out by kelofake_usb_call is not cleared, so that pointer stays usable
// across a reset.
void ResetStore()
{
    Store& store = TheStore();
    store.devices.clear();
    store.calls.clear();
    store.counts.clear();
    store.results.clear();
    store.input.clear();
    store.transfers.clear();
    store.outcomes.clear();
    store.reports.clear();
    store.standingReports.clear();
    store.waitTimeouts = false;
    store.packetGapMs = 0;
}

// The call is logged and counted whether or not a result is queued. Results are used up in order:
// with -4 and 0 queued, the first call gets -4, the second 0 and the third nullopt, which leaves
// the answer to the caller.
std::optional<int> Record(const char* function, const std::string& arguments)
{
    Store& store = TheStore();
    store.calls.push_back(std::string(function) + "(" + arguments + ")");
    ++store.counts[function];
    auto queued = store.results.find(function);
    if (queued == store.results.end() || queued->second.empty()) {
        return std::nullopt;
    }
    const int result = queued->second.front();
    queued->second.pop_front();
    return result;
}

// One read uses up one whole packet. With 8 bytes queued and a buffer of 5, 5 are copied and the
// other 3 are dropped. An empty packet still counts as found, with copied at 0.
bool TakeInput(int device, int endpoint, unsigned char* buffer, int size, int& copied)
{
    auto queue = TheStore().input.find({device, endpoint});
    if (queue == TheStore().input.end() || queue->second.empty()) {
        return false;
    }
    // This refers into the queue, so the copy has to be done before pop_front.
    const std::vector<unsigned char>& data = queue->second.front();
    copied = std::min(size, static_cast<int>(data.size()));
    if (copied > 0) {
        std::memcpy(buffer, data.data(), static_cast<size_t>(copied));
    }
    queue->second.pop_front();
    return true;
}

namespace {

// The direction bit is the same in a request type and in an endpoint address. For request type
// 0xa1, 0xa1 & 0x80 is set, so it is a read, and 0xa1 & 0x60 is 0x20, a class request.
constexpr std::uint8_t DIRECTION_IN = 0x80;
constexpr std::uint8_t REQUEST_TYPE_MASK = 0x60;
constexpr std::uint8_t REQUEST_TYPE_CLASS = 0x20;
constexpr std::uint8_t HID_GET_REPORT = 0x01;

long long NowMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The control fields start at -1, so an interrupt transfer can be told from a control transfer
// whose fields are 0. The time is taken before any wait, so it marks the start of the transfer.
kelofake_transfer Entry(int device, int kind, int length, unsigned timeout)
{
    kelofake_transfer entry{};
    entry.device = device;
    entry.kind = kind;
    entry.request_type = -1;
    entry.request = -1;
    entry.value = -1;
    entry.index = -1;
    entry.length = length;
    entry.timeout = timeout;
    entry.when_us = NowMicroseconds();
    return entry;
}

// Only the record is cut to KELOFAKE_MAX_TRANSFER_DATA; the driver's own data is not affected. A
// negative length is kept as 0 bytes.
void KeepData(kelofake_transfer& entry, const unsigned char* data, int length)
{
    entry.data_length = std::max(0, std::min(length, KELOFAKE_MAX_TRANSFER_DATA));
    if (entry.data_length > 0) {
        std::memcpy(entry.data, data, static_cast<size_t>(entry.data_length));
    }
}

// The first outcome scripted for the kind whose key matches.
std::optional<int> TakeScripted(int kind, int key)
{
    auto queue = TheStore().outcomes.find(kind);
    if (queue == TheStore().outcomes.end()) {
        return std::nullopt;
    }
    // Entries for other keys are passed over and stay queued. A wildcard counts by its place: with
    // keys 2, any, 1 queued, a transfer with key 1 takes the wildcard entry.
    for (auto it = queue->second.begin(); it != queue->second.end(); ++it) {
        if (it->key == KELOFAKE_ANY_KEY || it->key == key) {
            const int result = it->result;
            queue->second.erase(it);
            return result;
        }
    }
    return std::nullopt;
}

// Copies a reply into the buffer (truncated to it); false when there is none.
bool TakeReport(int device, int id, unsigned char* buffer, int size, int& copied)
{
    Store& store = TheStore();
    const std::vector<unsigned char>* reply = nullptr;
    std::vector<unsigned char> queued;
    auto queue = store.reports.find({device, id});
    if (queue != store.reports.end() && !queue->second.empty()) {
        // The reply is moved out before the pop, because reply must point at storage that outlives
        // the queue entry.
        queued = std::move(queue->second.front());
        queue->second.pop_front();
        reply = &queued;
    } else {
        auto standing = store.standingReports.find({device, id});
        if (standing == store.standingReports.end()) {
            return false;
        }
        // A standing reply is not used up, so it answers again whenever the queue for this report
        // is empty.
        reply = &standing->second;
    }
    copied = std::min(size, static_cast<int>(reply->size()));
    if (copied > 0) {
        std::memcpy(buffer, reply->data(), static_cast<size_t>(copied));
    }
    return true;
}

// A read that found nothing: waits its time-out when asked to, unlocked.
TransferResult TimedOut(std::unique_lock<std::mutex>& lock, const TransferCodes& codes, unsigned timeout)
{
    // Other threads can use the store during the sleep. The lock is taken again because the caller
    // goes on to write the record. Input queued meanwhile does not change the outcome, and a
    // time-out of 0 returns at once.
    if (TheStore().waitTimeouts && timeout > 0) {
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(timeout));
        lock.lock();
    }
    return {codes.timeout, 0};
}

TransferResult Finish(kelofake_transfer& entry, const TransferCodes& codes, TransferResult result)
{
    entry.moved = result.moved;
    // For 8 bytes moved without error the record shows 8 when the API answers byte counts, and
    // otherwise 0 with the 8 in moved.
    entry.result = result.error < 0 ? result.error : (codes.answersMoved ? result.moved : 0);
    TheStore().transfers.push_back(entry);
    return result;
}

// A call that answered the result queued by function name, moving nothing.
TransferResult Queued(kelofake_transfer& entry, int result)
{
    entry.result = result;
    TheStore().transfers.push_back(entry);
    // Only a negative result survives in the returned error, so a caller that must answer a
    // positive queued value has to keep it itself.
    return {result < 0 ? result : 0, 0};
}

}  // namespace

TransferResult ControlTransfer(std::unique_lock<std::mutex>& lock, const std::optional<int>& queued,
                               const TransferCodes& codes, int device, std::uint8_t requestType,
                               std::uint8_t request, std::uint16_t value, std::uint16_t index, unsigned char* data,
                               int length, unsigned timeout)
{
    const bool in = (requestType & DIRECTION_IN) != 0;
    kelofake_transfer entry = Entry(device, in ? KELOFAKE_CONTROL_IN : KELOFAKE_CONTROL_OUT, length, timeout);
    entry.request_type = requestType;
    entry.request = request;
    entry.value = value;
    entry.index = index;
    // Outgoing data is recorded before any result is chosen, so a write made to fail still shows
    // what the driver sent.
    if (!in) {
        KeepData(entry, data, length);
    }
    if (queued) {
        return Queued(entry, *queued);
    }
    // The low byte of a HID report request's value is the report id: 0x0305 gives 5. The report
    // type in the high byte plays no part in the match.
    const int reportId = value & 0xff;
    if (const auto scripted = TakeScripted(entry.kind, reportId)) {
        if (*scripted < 0) {
            return Finish(entry, codes, {*scripted, 0});
        }
        // An outcome of 0 or more shortens a write, but never beyond its length: 3 for an 8-byte
        // write moves 3. A read uses the outcome up and is then served as usual.
        if (!in) {
            return Finish(entry, codes, {0, std::min(*scripted, length)});
        }
    }
    if (!in) {
        return Finish(entry, codes, {0, length});
    }
    int copied = 0;
    const bool getReport =
        (requestType & REQUEST_TYPE_MASK) == REQUEST_TYPE_CLASS && request == HID_GET_REPORT;
    // A GET_REPORT looks for a reply with its id first. Other control reads, and a GET_REPORT
    // without a reply, take from the input queue of endpoint 0.
    if ((getReport && TakeReport(device, reportId, data, length, copied)) ||
        TakeInput(device, 0, data, length, copied)) {
        KeepData(entry, data, copied);
        return Finish(entry, codes, {0, copied});
    }
    return Finish(entry, codes, TimedOut(lock, codes, timeout));
}

TransferResult InterruptTransfer(std::unique_lock<std::mutex>& lock, const std::optional<int>& queued,
                                 const TransferCodes& codes, int device, std::uint8_t endpoint, unsigned char* data,
                                 int length, unsigned timeout)
{
    const bool in = (endpoint & DIRECTION_IN) != 0;
    kelofake_transfer entry = Entry(device, in ? KELOFAKE_INTERRUPT_IN : KELOFAKE_INTERRUPT_OUT, length, timeout);
    entry.endpoint = endpoint;
    if (!in) {
        KeepData(entry, data, length);
    }
    if (queued) {
        return Queued(entry, *queued);
    }
    // The key is the full endpoint address with its direction bit, such as 0x81.
    if (const auto scripted = TakeScripted(entry.kind, endpoint)) {
        if (*scripted < 0) {
            return Finish(entry, codes, {*scripted, 0});
        }
        if (!in) {
            return Finish(entry, codes, {0, std::min(*scripted, length)});
        }
    }
    if (!in) {
        return Finish(entry, codes, {0, length});
    }
    auto queue = TheStore().input.find({device, endpoint});
    if (queue == TheStore().input.end() || queue->second.empty()) {
        return Finish(entry, codes, TimedOut(lock, codes, timeout));
    }
    // The packet leaves the queue before the lock is released, since another thread may change or
    // clear the queue during the gap.
    const std::vector<unsigned char> packet = std::move(queue->second.front());
    queue->second.pop_front();
    if (TheStore().packetGapMs > 0) {
        const int gap = TheStore().packetGapMs;
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(gap));
        lock.lock();
    }
    // A packet of 8 bytes read into a buffer of 5 delivers 5 and reports the overflow code, with
    // moved at 5. TakeInput would hide the packet's full size.
    const int copied = std::min(length, static_cast<int>(packet.size()));
    if (copied > 0) {
        std::memcpy(data, packet.data(), static_cast<size_t>(copied));
    }
    KeepData(entry, data, copied);
    // The device offered more than the buffer holds.
    return Finish(entry, codes, {static_cast<int>(packet.size()) > length ? codes.overflow : 0, copied});
}

void Misuse(const char* function, const char* what)
{
    std::fprintf(stderr, "libusb double: %s: %s\n", function, what);
    std::abort();
}

std::string Device(int index)
{
    return "d" + std::to_string(index);
}

std::string Hex(unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%02x", value);
    return text;
}

std::string Bytes(const unsigned char* data, int length)
{
    std::string text = "[";
    for (int i = 0; i < length; ++i) {
        // Room for a space, two hex digits and the terminator.
        char byte[4];
        std::snprintf(byte, sizeof byte, i == 0 ? "%02x" : " %02x", data[i]);
        text += byte;
    }
    return text + "]";
}

std::string Join(std::initializer_list<std::string> arguments)
{
    std::string text;
    for (const std::string& argument : arguments) {
        if (!text.empty()) {
            text += ",";
        }
        text += argument;
    }
    return text;
}

}  // namespace kelofake

extern "C" {

void kelofake_usb_queue_result(const char* function, int result)
{
    auto lock = kelofake::Lock();
    kelofake::TheStore().results[function].push_back(result);
}

// A length of 0 queues an empty packet, so the read succeeds with 0 bytes instead of timing out.
void kelofake_usb_queue_input(int device, int endpoint, const unsigned char* data, int length)
{
    auto lock = kelofake::Lock();
    kelofake::TheStore().input[{device, endpoint}].emplace_back(data, data + length);
}

void kelofake_usb_queue_outcome(int kind, int key, int result)
{
    auto lock = kelofake::Lock();
    kelofake::TheStore().outcomes[kind].push_back({key, result});
}

void kelofake_usb_queue_report(int device, int report_id, const unsigned char* data, int length)
{
    auto lock = kelofake::Lock();
    kelofake::TheStore().reports[{device, report_id}].emplace_back(data, data + (length > 0 ? length : 0));
}

// A length below 1 removes the standing reply; replies queued for the same report stay.
void kelofake_usb_set_report(int device, int report_id, const unsigned char* data, int length)
{
    auto lock = kelofake::Lock();
    if (length < 1) {
        kelofake::TheStore().standingReports.erase({device, report_id});
    } else {
        kelofake::TheStore().standingReports[{device, report_id}].assign(data, data + length);
    }
}

void kelofake_usb_wait_timeouts(int on)
{
    auto lock = kelofake::Lock();
    kelofake::TheStore().waitTimeouts = on != 0;
}

void kelofake_usb_packet_gap(int ms)
{
    auto lock = kelofake::Lock();
    kelofake::TheStore().packetGapMs = ms;
}

size_t kelofake_usb_transfer_count(void)
{
    auto lock = kelofake::Lock();
    return kelofake::TheStore().transfers.size();
}

int kelofake_usb_transfer(size_t index, struct kelofake_transfer* transfer)
{
    auto lock = kelofake::Lock();
    const auto& transfers = kelofake::TheStore().transfers;
    if (index >= transfers.size()) {
        return 0;
    }
    *transfer = transfers[index];
    return 1;
}

size_t kelofake_usb_call_count(void)
{
    auto lock = kelofake::Lock();
    return kelofake::TheStore().calls.size();
}

// The text is copied out because later calls may move the strings in the list. The pointer holds
// until the next use of this function, and an index past the end gives an empty text.
const char* kelofake_usb_call(size_t index)
{
    auto lock = kelofake::Lock();
    kelofake::Store& store = kelofake::TheStore();
    store.lastCall = index < store.calls.size() ? store.calls[index] : std::string();
    return store.lastCall.c_str();
}

int kelofake_usb_count(const char* function)
{
    auto lock = kelofake::Lock();
    const auto found = kelofake::TheStore().counts.find(function);
    return found == kelofake::TheStore().counts.end() ? 0 : found->second;
}

}  // extern "C"
