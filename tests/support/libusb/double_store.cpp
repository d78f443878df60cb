#include "double_store.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

void ResetStore()
{
    Store& store = TheStore();
    store.devices.clear();
    store.calls.clear();
    store.counts.clear();
    store.results.clear();
    store.input.clear();
}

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

bool TakeInput(int device, int endpoint, unsigned char* buffer, int size, int& copied)
{
    auto queue = TheStore().input.find({device, endpoint});
    if (queue == TheStore().input.end() || queue->second.empty()) {
        return false;
    }
    const std::vector<unsigned char>& data = queue->second.front();
    copied = std::min(size, static_cast<int>(data.size()));
    if (copied > 0) {
        std::memcpy(buffer, data.data(), static_cast<size_t>(copied));
    }
    queue->second.pop_front();
    return true;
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

void kelofake_usb_queue_input(int device, int endpoint, const unsigned char* data, int length)
{
    auto lock = kelofake::Lock();
    kelofake::TheStore().input[{device, endpoint}].emplace_back(data, data + length);
}

size_t kelofake_usb_call_count(void)
{
    auto lock = kelofake::Lock();
    return kelofake::TheStore().calls.size();
}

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
