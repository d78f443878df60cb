/*
 * Drives a serial bridge whose USB packets and feature reports all begin with a report id, and
 * leaves the transfers themselves to the port object. Initialize picks the ids and must run before
 * the other operations, since each builds its reports from them. Setting a rate and writing both
 * go through a ready check that activates the bridge when it reports itself not ready; reading
 * goes straight to the interrupt endpoint. The read expiry time held by the link serves as the
 * time-out for feature reports and data packets alike.
 */
#include "rs232/linux/h2ccommimpex.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "device/device.h"
#include "system/thread.h"

namespace veltranova {
namespace rs232 {
namespace linux {

namespace {

// Id byte plus one value byte; in data packets the same two bytes are the id and the count, so
// data start at index 2.
constexpr int REPORT_LENGTH = 2;
constexpr unsigned char CR = 0x0D;
constexpr int TRY_AGAIN = -11;
// The bridge takes a feature report in two steps of 200 ms.
constexpr std::uint32_t FEATURE_SETTLE_MS = 200;
// Waiting for the ready notice: a window of one to two whole seconds, each
// transfer waiting at most 1000 ms, 50 ms between tries.
constexpr long long READY_WINDOW_SECONDS = 1;
constexpr int READY_NOTICE_TIMEOUT_MS = 1000;
constexpr std::uint32_t READY_RETRY_PAUSE_MS = 50;
constexpr unsigned char READY_NOTICE_FLAG = 1;

// The ids of DEVICE_TYPE_H2C_EX2.
constexpr unsigned char EX2_READY = 0x2C;
constexpr unsigned char EX2_ACTIVE = 0x25;
constexpr unsigned char EX2_INPUT = 0x28;
constexpr unsigned char EX2_OUTPUT = 0x29;
constexpr unsigned char EX2_RATE = 0x27;

// Fractions are cut off, which gives the window its spread: a start at 10.9 s counts as 10 and the
// wait ends at 12.0, after 1.1 s, while a start at 10.0 waits the full 2 s.
long long WholeSeconds()
{
    // The monotonic clock: a changed wall clock neither ends the wait early
    // nor stretches it.
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

H2cCommImpEx::H2cCommImpEx(device::Device& device) : CommImpBase(device), m_port(device) {}

bool H2cCommImpEx::Initialize()
{
    if (!m_port.HasHandle()) {
        return false;
    }
    // The ids must be in place before SetBaudrate below, which already sends reports with them.
    // Another device type keeps the ids the members already hold.
    if (m_device.Type() == device::DEVICE_TYPE_H2C_EX2) {
        m_readyId = EX2_READY;
        m_activeId = EX2_ACTIVE;
        m_inputId = EX2_INPUT;
        m_outputId = EX2_OUTPUT;
        m_rateId = EX2_RATE;
    }
    return SetBaudrate(1200);
}

// Blocks for 400 ms after a successful transfer; a failed one returns without the pause. Stalls
// are retried without resetting the device.
bool H2cCommImpEx::SetFeatureReport(int id, char* data, int length)
{
    if (!m_port.SetFeatureReport(id, reinterpret_cast<unsigned char*>(data), length, m_readExpire, false)) {
        return false;
    }
    system::Thread::Sleep(0, FEATURE_SETTLE_MS, 0);
    system::Thread::Sleep(0, FEATURE_SETTLE_MS, 0);
    return true;
}

bool H2cCommImpEx::GetFeatureReport(int id, char* data, int length)
{
    return m_port.GetFeatureReport(id, reinterpret_cast<unsigned char*>(data), length, m_readExpire, false);
}

bool H2cCommImpEx::ReadReadyFlag(bool& ready)
{
    char report[REPORT_LENGTH] = {static_cast<char>(m_readyId), 0};
    if (!GetFeatureReport(m_readyId, report, REPORT_LENGTH)) {
        return false;
    }
    ready = report[1] != 0;
    return true;
}

// Tries the cheapest way first: a bridge that is already ready costs one feature read. Otherwise
// it is activated, and the ready notice is awaited on the interrupt endpoint.
bool H2cCommImpEx::ExH2cReady()
{
    if (!m_port.HasHandle()) {
        return false;
    }
    bool ready = false;
    if (!ReadReadyFlag(ready)) {
        return false;
    }
    if (ready) {
        return true;
    }
    if (!ExH2cSetActive(true)) {
        return false;
    }
    if (ExH2cReadyByInterrupt()) {
        return true;
    }
    // No notice is not yet a failure: the flag is read once more, so a bridge that became ready
    // without one, or a device with no usable IN endpoint, can still pass.
    return ReadReadyFlag(ready) && ready;
}

bool H2cCommImpEx::ExH2cSetActive(bool active)
{
    char report[REPORT_LENGTH] = {static_cast<char>(m_activeId), static_cast<char>(active ? 1 : 0)};
    return SetFeatureReport(m_activeId, report, REPORT_LENGTH);
}

bool H2cCommImpEx::ExH2cReadyByInterrupt()
{
    const int packetSize = m_port.EndInMaxPacketSize();
    if (m_port.EndpointIn() < 0 || packetSize < REPORT_LENGTH) {
        return false;
    }
    std::vector<unsigned char> packet(static_cast<size_t>(packetSize));
    const long long start = WholeSeconds();
    // The handle is checked again on each round, so the wait also ends when the device is closed
    // meanwhile.
    for (int attempt = 0; m_port.HasHandle(); ++attempt) {
        if (WholeSeconds() - start > READY_WINDOW_SECONDS) {
            return false;
        }
        if (attempt > 0) {
            system::Thread::Sleep(0, READY_RETRY_PAUSE_MS, 0);
        }
        std::fill(packet.begin(), packet.end(), 0);
        packet[0] = m_readyId;
        int moved = 0;
        const int result = m_port.InterruptIn(packet.data(), packetSize, READY_NOTICE_TIMEOUT_MS, moved);
        // A time-out only means no notice so far and leads to another try; any other error ends
        // the wait at once.
        if (result < 0 && !m_port.IsTimeout(result)) {
            return false;
        }
        // Only bytes that arrived are looked at: the preset id is no notice.
        if (result < 0 || moved < REPORT_LENGTH || packet[0] != m_readyId) {
            continue;
        }
        if (packet[1] == READY_NOTICE_FLAG) {
            return true;
        }
    }
    return false;
}

bool H2cCommImpEx::NeedTryAgain(int result) const
{
    return result == TRY_AGAIN;
}

int H2cCommImpEx::Baudrate() const
{
    return m_rate;
}

// A rate outside the list still succeeds, but as code 0: 9600 is sent as 3 and recorded as 9600,
// while 115200 is sent as 0 and recorded as 1200. On failure the recorded rate stays as it was.
bool H2cCommImpEx::SetBaudrate(int rate)
{
    if (!m_port.HasHandle() || !ExH2cReady()) {
        return false;
    }
    char report[REPORT_LENGTH] = {static_cast<char>(m_rateId), 0};
    // The bridge must answer this read before a new rate is sent; the values read are not kept, as
    // both bytes are overwritten below.
    if (!GetFeatureReport(m_rateId, report, REPORT_LENGTH)) {
        return false;
    }
    const int code = H2cRateCode(rate);
    report[0] = static_cast<char>(m_rateId);
    report[1] = static_cast<char>(code);
    if (!SetFeatureReport(m_rateId, report, REPORT_LENGTH)) {
        return false;
    }
    m_rate = H2cRateOfCode(code);
    return true;
}

// No modem lines are carried on this link: reading reports all of them off, and setting one
// succeeds without any transfer.
bool H2cCommImpEx::GetPinState(unsigned& pins)
{
    pins = 0;
    return true;
}

bool H2cCommImpEx::SetPinState(unsigned, bool)
{
    return true;
}

// Answers 0 when nothing could be sent, including when the bridge does not become ready. A packet
// needs room for id, count and one data byte; a 64-byte endpoint carries up to 62 data bytes per
// packet.
int H2cCommImpEx::WriteOut(const void* data, int length)
{
    if (data == nullptr || length < 1 || !m_port.HasHandle() || m_port.EndpointOut() < 0 ||
        m_port.EndOutMaxPacketSize() < REPORT_LENGTH + 1) {
        return 0;
    }
    if (!ExH2cReady()) {
        return 0;
    }
    return m_port.WritePackets(m_outputId, data, length, m_sendWordInterval, m_readExpire);
}

int H2cCommImpEx::ReadWithin(void* buffer, int size, const std::string&, int expected)
{
    // A packet is [input id, count, data..., padding]. Its data are taken up
    // to and including the first CR; the rest of that packet is dropped. A
    // count that the bytes received cannot hold adds nothing.
    const unsigned char inputId = m_inputId;
    return m_port.ReadPackets(buffer, size, expected, m_readExpire, ReadDeadline(), REPORT_LENGTH + 1, inputId,
                              [inputId](const unsigned char* packet, int moved, unsigned char* out, int room) {
                                  if (moved < REPORT_LENGTH || packet[0] != inputId) {
                                      return 0;
                                  }
                                  const int count = packet[1];
                                  // With 5 bytes moved a count up to 3 is accepted. For count 3
                                  // and data 0x41, 0x0D, 0x42, two bytes are stored and 0x42 is
                                  // dropped.
                                  if (count < 1 || count > moved - REPORT_LENGTH) {
                                      return 0;
                                  }
                                  int taken = 0;
                                  while (taken < count && taken < room) {
                                      const unsigned char byte = packet[REPORT_LENGTH + taken];
                                      out[taken++] = byte;
                                      if (byte == CR) {
                                          break;
                                      }
                                  }
                                  return taken;
                              });
}

usb_dev_handle* H2cCommImpEx::getDeviceHandleLibusb01() const
{
    return m_port.getDeviceHandleLibusb01();
}

libusb_device_handle* H2cCommImpEx::getDeviceHandleLibusb10() const
{
    return m_port.getDeviceHandleLibusb10();
}

int H2cCommImpEx::EndpointIn() const
{
    return m_port.EndpointIn();
}

int H2cCommImpEx::EndpointOut() const
{
    return m_port.EndpointOut();
}

int H2cCommImpEx::EndInMaxPacketSize() const
{
    return m_port.EndInMaxPacketSize();
}

int H2cCommImpEx::EndOutMaxPacketSize() const
{
    return m_port.EndOutMaxPacketSize();
}

}  // namespace linux
}  // namespace rs232
}  // namespace veltranova
