#pragma once
// What both libusb doubles share: the configured devices, the call records,
// queued results and input, and the bookkeeping of what the driver was given.
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "libusb_double.h"

// Hidden, so that two doubles loaded side by side never share these symbols.
namespace kelofake __attribute__((visibility("hidden"))) {

// Objects handed to the driver and not yet given back. The addresses are kept
// inverted, so the leak checker does not count this set as a reference: what
// the driver loses is reported as a leak.
class Outstanding {
public:
    void Add(const void* object) { m_objects.insert(Hide(object)); }
    bool Contains(const void* object) const { return m_objects.count(Hide(object)) != 0; }
    // False when the object was not handed out (or was given back already).
    bool Take(const void* object) { return m_objects.erase(Hide(object)) != 0; }
    void Forget() { m_objects.clear(); }

private:
    static std::uintptr_t Hide(const void* object) { return ~reinterpret_cast<std::uintptr_t>(object); }
    std::set<std::uintptr_t> m_objects;
};

// One scripted outcome of kelofake_usb_queue_outcome.
struct Scripted {
    int key;
    int result;
};

struct Store {
    std::mutex mutex;
    std::vector<kelofake_device> devices;
    std::vector<std::string> calls;
    std::map<std::string, int> counts;
    std::map<std::string, std::deque<int>> results;
    std::map<std::pair<int, int>, std::deque<std::vector<unsigned char>>> input;
    std::string lastCall;  // what kelofake_usb_call hands out
    std::vector<kelofake_transfer> transfers;
    std::map<int, std::deque<Scripted>> outcomes;  // by kind
    // GET_REPORT replies by (device, report id): queued ones, then standing ones.
    std::map<std::pair<int, int>, std::deque<std::vector<unsigned char>>> reports;
    std::map<std::pair<int, int>, std::vector<unsigned char>> standingReports;
    bool waitTimeouts = false;
    int packetGapMs = 0;
};

// How an API's transfer call answers: its time-out and overflow codes, and
// whether a successful call answers the bytes moved (or 0).
struct TransferCodes {
    int timeout;
    int overflow;
    bool answersMoved;
};

// The outcome of a transfer: error 0 or a negative code, and the bytes moved.
struct TransferResult {
    int error = 0;
    int moved = 0;
};

// The store of this library; callers hold its mutex.
Store& TheStore();
std::unique_lock<std::mutex> Lock();

// Clears devices, records, results and input (the caller holds the lock).
void ResetStore();

// Records a call and answers the result queued for the function, if any.
std::optional<int> Record(const char* function, const std::string& arguments);

// Takes the data queued for one read; false when none is queued.
bool TakeInput(int device, int endpoint, unsigned char* buffer, int size, int& copied);

// Carry out one transfer by the transfer script (the caller holds lock, which
// is released while a time-out is waited for). queued is the result queued by
// function name, if any; data is the driver's buffer of length bytes.
TransferResult ControlTransfer(std::unique_lock<std::mutex>& lock, const std::optional<int>& queued,
                               const TransferCodes& codes, int device, std::uint8_t requestType,
                               std::uint8_t request, std::uint16_t value, std::uint16_t index, unsigned char* data,
                               int length, unsigned timeout);
TransferResult InterruptTransfer(std::unique_lock<std::mutex>& lock, const std::optional<int>& queued,
                                 const TransferCodes& codes, int device, std::uint8_t endpoint, unsigned char* data,
                                 int length, unsigned timeout);

// Stops the process: the driver misused the library.
[[noreturn]] void Misuse(const char* function, const char* what);

// Argument texts of the call records.
std::string Device(int index);
std::string Hex(unsigned value);
std::string Bytes(const unsigned char* data, int length);
std::string Join(std::initializer_list<std::string> arguments);

}  // namespace kelofake
