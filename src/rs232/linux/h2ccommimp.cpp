/*
 * Carries serial traffic to a UPS over a USB bridge: data bytes travel in interrupt packets that
 * begin with a count, while baud rate and modem lines share one two-byte feature report.
 * H2cBridgePort hides which of the two libusb APIs holds the device's handle and adds the repeats,
 * packet splitting and read deadline; H2cCommImp builds the Comm link on top of it. A write goes
 * from WriteOut through WritePackets to InterruptOut, a read from ReadWithin through ReadPackets
 * to InterruptIn. Initialize must succeed before the link is used, as it sets the first baud rate,
 * which later line changes write back.
 */
#include "rs232/linux/h2ccommimp.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iterator>
#include <vector>

#include "device/linux/h2cdeviceimp.h"
#include "system/thread.h"

namespace veltranova {
namespace rs232 {
namespace linux {

namespace {

// HID class requests for feature reports: to interface 0, report type 3.
constexpr std::uint8_t SET_REPORT_REQUEST_TYPE = 0x21;  // host to device, class, interface
constexpr std::uint8_t SET_REPORT = 0x09;
constexpr std::uint8_t GET_REPORT_REQUEST_TYPE = 0xA1;  // device to host, class, interface
constexpr std::uint8_t GET_REPORT = 0x01;
constexpr std::uint16_t FEATURE_REPORT_TYPE = 0x0300;
constexpr std::uint16_t REPORT_INTERFACE = 0;

// Result codes of the two APIs.
constexpr int NEWER_TIMEOUT = LIBUSB_ERROR_TIMEOUT;  // -7
constexpr int NEWER_PIPE = LIBUSB_ERROR_PIPE;        // -9
constexpr int OLDER_TIMEOUT = -ETIMEDOUT;            // -110
constexpr int OLDER_PIPE = -EPIPE;                   // -32
constexpr int TRY_AGAIN = -11;                       // either API

// Type-1 feature report 0: [rate code, modem lines].
constexpr int LINE_REPORT_ID = 0;
constexpr int LINE_REPORT_LENGTH = 2;
// These bits are numbered differently from the PIN_ masks, so GetPinState and SetPinState
// translate them one by one: DSR is 0x02 here and 0x020 there.
constexpr unsigned LINE_DCD = 0x01;
constexpr unsigned LINE_DSR = 0x02;
constexpr unsigned LINE_CTS = 0x04;
constexpr unsigned LINE_RI = 0x08;
constexpr unsigned LINE_DTR = 0x10;
constexpr unsigned LINE_RTS = 0x20;

// A rate's index is the code sent to the bridge (9600 is 3), so the order must not change.
constexpr int RATES[] = {1200, 2400, 4800, 9600, 14400};

// libusb reads a time-out of 0 as "no limit"; an expiry is always a limit.
unsigned TransferTimeout(int milliseconds)
{
    return milliseconds > 0 ? static_cast<unsigned>(milliseconds) : 1u;
}

void Pause(std::uint32_t milliseconds)
{
    system::Thread::Sleep(0, milliseconds, 0);
}

}  // namespace

// A rate that is not in the table gets code 0, so 19200 is carried as 1200.
int H2cRateCode(int rate)
{
    for (int code = 0; code < static_cast<int>(std::size(RATES)); ++code) {
        if (RATES[code] == rate) {
            return code;
        }
    }
    return 0;
}

// The reverse of H2cRateCode; a code outside the table also falls back to 1200.
int H2cRateOfCode(int code)
{
    return code >= 0 && code < static_cast<int>(std::size(RATES)) ? RATES[code] : RATES[0];
}

// ---------------------------------------------------------------------------
// H2cBridgePort

H2cBridgePort::H2cBridgePort(device::Device& device)
    : m_bridge(dynamic_cast<device::linux::H2cDeviceImp*>(&device)),
      m_usb(m_bridge != nullptr ? m_bridge->Usb() : device::linux::LoadLibUSB::Instance())
{
}

usb_dev_handle* H2cBridgePort::getDeviceHandleLibusb01() const
{
    return m_bridge != nullptr ? m_bridge->getDeviceHandleLibusb01() : nullptr;
}

libusb_device_handle* H2cBridgePort::getDeviceHandleLibusb10() const
{
    return m_bridge != nullptr ? m_bridge->getDeviceHandleLibusb10() : nullptr;
}

// The interrupt transfers take a negative endpoint as "no device".
int H2cBridgePort::EndpointIn() const
{
    return m_bridge != nullptr ? m_bridge->EndpointIn() : -1;
}

int H2cBridgePort::EndpointOut() const
{
    return m_bridge != nullptr ? m_bridge->EndpointOut() : -1;
}

int H2cBridgePort::EndInMaxPacketSize() const
{
    // The cap keeps the conversion to int positive. Without a bridge the size is 0, too small for
    // any packet, so ReadPackets and WritePackets give up before a transfer.
    return m_bridge != nullptr ? static_cast<int>(std::min<std::uint32_t>(m_bridge->EndInMaxPacketSize(), 0xFFFF)) : 0;
}

int H2cBridgePort::EndOutMaxPacketSize() const
{
    return m_bridge != nullptr ? static_cast<int>(std::min<std::uint32_t>(m_bridge->EndOutMaxPacketSize(), 0xFFFF))
                               : 0;
}

int H2cBridgePort::Type() const
{
    return m_bridge != nullptr ? m_bridge->Type() : -1;
}

// Every transfer and reset below asks this first and then calls through the table without further
// null checks. An entry newly used by this class must therefore be added here too.
bool H2cBridgePort::HasHandle() const
{
    // The entries are checked too: a table that never loaded the API of the
    // device's handle must not be called.
    if (m_usb.check_libusb10_initiated()) {
        return getDeviceHandleLibusb10() != nullptr && m_usb.libusb_control_transfer != nullptr &&
               m_usb.libusb_interrupt_transfer != nullptr && m_usb.libusb_reset_device != nullptr;
    }
    return getDeviceHandleLibusb01() != nullptr && m_usb.usb_control_msg != nullptr &&
           m_usb.usb_interrupt_write != nullptr && m_usb.usb_interrupt_read != nullptr && m_usb.usb_reset != nullptr;
}

// The same number means different things in the two APIs, so a result is compared only with the
// code of the API in use.
bool H2cBridgePort::IsTimeout(int result) const
{
    return result == (m_usb.check_libusb10_initiated() ? NEWER_TIMEOUT : OLDER_TIMEOUT);
}

bool H2cBridgePort::IsPipe(int result) const
{
    return result == (m_usb.check_libusb10_initiated() ? NEWER_PIPE : OLDER_PIPE);
}

int H2cBridgePort::SetReport(int id, const unsigned char* data, int length, int timeoutMs)
{
    if (!HasHandle()) {
        // "No device" in the numbering of the API in use. It is neither a time-out nor a stall, so
        // FeatureReport does not repeat it.
        return m_usb.check_libusb10_initiated() ? LIBUSB_ERROR_NO_DEVICE : -ENODEV;
    }
    // The libraries take a writable buffer also for sending.
    std::vector<unsigned char> bytes(data, data + length);
    // The report type sits in the high byte and the id in the low one: id 5 gives 0x0305. The mask
    // keeps a larger id from spilling into the type.
    const auto value = static_cast<std::uint16_t>(FEATURE_REPORT_TYPE | (id & 0xFF));
    if (m_usb.check_libusb10_initiated()) {
        // The newer API takes a 16-bit length; FeatureReport refuses anything above 0xFFFF, so the
        // cast cuts nothing off there.
        return m_usb.libusb_control_transfer(getDeviceHandleLibusb10(), SET_REPORT_REQUEST_TYPE, SET_REPORT, value,
                                             REPORT_INTERFACE, bytes.data(), static_cast<std::uint16_t>(length),
                                             TransferTimeout(timeoutMs));
    }
    return m_usb.usb_control_msg(getDeviceHandleLibusb01(), SET_REPORT_REQUEST_TYPE, SET_REPORT, value,
                                 REPORT_INTERFACE, reinterpret_cast<char*>(bytes.data()), length,
                                 static_cast<int>(TransferTimeout(timeoutMs)));
}

// Fills data directly, even when the transfer then fails, which is why FeatureReport passes its
// own buffer and not the caller's.
int H2cBridgePort::GetReport(int id, unsigned char* data, int length, int timeoutMs)
{
    if (!HasHandle()) {
        return m_usb.check_libusb10_initiated() ? LIBUSB_ERROR_NO_DEVICE : -ENODEV;
    }
    const auto value = static_cast<std::uint16_t>(FEATURE_REPORT_TYPE | (id & 0xFF));
    if (m_usb.check_libusb10_initiated()) {
        return m_usb.libusb_control_transfer(getDeviceHandleLibusb10(), GET_REPORT_REQUEST_TYPE, GET_REPORT, value,
                                             REPORT_INTERFACE, data, static_cast<std::uint16_t>(length),
                                             TransferTimeout(timeoutMs));
    }
    return m_usb.usb_control_msg(getDeviceHandleLibusb01(), GET_REPORT_REQUEST_TYPE, GET_REPORT, value,
                                 REPORT_INTERFACE, reinterpret_cast<char*>(data), length,
                                 static_cast<int>(TransferTimeout(timeoutMs)));
}

// Repeats a report after a stall or a time-out, up to FEATURE_REPORT_ATTEMPTS times, and gives up
// at once on any other error. For a get, data is both input (the preset) and output, and it
// changes only on success.
bool H2cBridgePort::FeatureReport(bool set, int id, unsigned char* data, int length, int timeoutMs,
                                  bool resetAfterStall)
{
    if (data == nullptr || length < 1 || length > 0xFFFF) {
        return false;
    }
    std::vector<unsigned char> reply(static_cast<size_t>(length));
    for (int attempt = 0; attempt < FEATURE_REPORT_ATTEMPTS; ++attempt) {
        if (!HasHandle()) {
            return false;
        }
        int result = 0;
        if (set) {
            result = SetReport(id, data, length, timeoutMs);
        } else {
            // Preset as the caller's buffer, so a report id byte stays in place.
            std::copy(data, data + length, reply.begin());
            result = GetReport(id, reply.data(), length, timeoutMs);
        }
        if (result >= 0) {
            // A short report did not carry what the caller asked for.
            if (result != length) {
                // Not repeated: one byte of a two-byte report fails the call and leaves the
                // caller's buffer as it was.
                return false;
            }
            if (!set) {
                std::copy(reply.begin(), reply.end(), data);
            }
            return true;
        }
        if (IsPipe(result)) {
            // A stall leads to another attempt with or without the reset; only the caller's choice
            // decides whether the device is reset in between.
            if (resetAfterStall) {
                ResetDevice();
            }
            continue;
        }
        // A time-out passes this test and goes round the loop again.
        if (!IsTimeout(result)) {
            return false;
        }
    }
    return false;
}

bool H2cBridgePort::SetFeatureReport(int id, const unsigned char* data, int length, int timeoutMs,
                                     bool resetAfterStall)
{
    // Checked before the copy, which would read through a null pointer or take a negative length
    // as a range.
    if (data == nullptr || length < 1) {
        return false;
    }
    // FeatureReport takes one writable buffer for both directions; the copy keeps the caller's
    // data const.
    std::vector<unsigned char> bytes(data, data + length);
    return FeatureReport(true, id, bytes.data(), length, timeoutMs, resetAfterStall);
}

bool H2cBridgePort::GetFeatureReport(int id, unsigned char* data, int length, int timeoutMs, bool resetAfterStall)
{
    return FeatureReport(false, id, data, length, timeoutMs, resetAfterStall);
}

// Brings both APIs to one form: the return is 0 or a negative code, and moved is the number of
// bytes sent, header and padding included. After a failure moved is 0.
int H2cBridgePort::InterruptOut(const unsigned char* packet, int length, int timeoutMs, int& moved)
{
    moved = 0;
    if (!HasHandle() || EndpointOut() < 0) {
        return m_usb.check_libusb10_initiated() ? LIBUSB_ERROR_NO_DEVICE : -ENODEV;
    }
    std::vector<unsigned char> bytes(packet, packet + length);
    if (m_usb.check_libusb10_initiated()) {
        int transferred = 0;
        const int result =
            m_usb.libusb_interrupt_transfer(getDeviceHandleLibusb10(), static_cast<unsigned char>(EndpointOut()),
                                            bytes.data(), length, &transferred, TransferTimeout(timeoutMs));
        if (result == 0) {
            moved = std::clamp(transferred, 0, length);
        }
        return result;
    }
    const int result =
        m_usb.usb_interrupt_write(getDeviceHandleLibusb01(), EndpointOut(), reinterpret_cast<char*>(bytes.data()),
                                  length, static_cast<int>(TransferTimeout(timeoutMs)));
    if (result < 0) {
        return result;
    }
    // The older API returns the byte count itself, so a result of 8 becomes moved = 8 and a return
    // of 0.
    moved = std::min(result, length);
    return 0;
}

// The counterpart of InterruptOut, with the same meaning of result and moved. It receives straight
// into packet, which must have room for length bytes.
int H2cBridgePort::InterruptIn(unsigned char* packet, int length, int timeoutMs, int& moved)
{
    moved = 0;
    if (!HasHandle() || EndpointIn() < 0) {
        return m_usb.check_libusb10_initiated() ? LIBUSB_ERROR_NO_DEVICE : -ENODEV;
    }
    if (m_usb.check_libusb10_initiated()) {
        int transferred = 0;
        const int result =
            m_usb.libusb_interrupt_transfer(getDeviceHandleLibusb10(), static_cast<unsigned char>(EndpointIn()),
                                            packet, length, &transferred, TransferTimeout(timeoutMs));
        if (result == 0) {
            moved = std::clamp(transferred, 0, length);
        }
        return result;
    }
    const int result = m_usb.usb_interrupt_read(getDeviceHandleLibusb01(), EndpointIn(),
                                                reinterpret_cast<char*>(packet), length,
                                                static_cast<int>(TransferTimeout(timeoutMs)));
    if (result < 0) {
        return result;
    }
    moved = std::min(result, length);
    return 0;
}

// Reports no outcome; FeatureReport learns from its next attempt whether the reset helped.
void H2cBridgePort::ResetDevice()
{
    if (!HasHandle()) {
        return;
    }
    if (m_usb.check_libusb10_initiated()) {
        m_usb.libusb_reset_device(getDeviceHandleLibusb10());
    } else {
        m_usb.usb_reset(getDeviceHandleLibusb01());
    }
}

// Splits data into packets of [report id if any, count, data, zero padding] and returns how many
// data bytes went out. An error part way gives the short count, not a negative code.
int H2cBridgePort::WritePackets(int reportId, const void* data, int length, int intervalMs, int timeoutMs)
{
    // One byte for the count, and one more when a report id precedes it; a packet must also hold
    // at least one data byte.
    const int header = reportId == -1 ? 1 : 2;
    const int packetSize = EndOutMaxPacketSize();
    if (data == nullptr || length < 1 || !HasHandle() || EndpointOut() < 0 || packetSize < header + 1) {
        return 0;
    }
    // Pacing needs one byte per packet, since the pause can only fall between packets. Otherwise
    // packets are filled: with 8-byte packets and no report id, 20 bytes go out as 7, 7 and 6. The
    // count is a single byte, hence the 0xFF limit.
    const int chunkLimit = std::min(intervalMs > 0 ? 1 : packetSize - header, 0xFF);
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::vector<unsigned char> packet(static_cast<size_t>(packetSize));
    int sent = 0;
    int repeats = 0;
    bool first = true;
    while (sent < length) {
        const int chunk = std::min(chunkLimit, length - sent);
        // Clears what the previous chunk left, so a shorter last chunk is padded with zeros and
        // not with old data.
        std::fill(packet.begin(), packet.end(), 0);
        int at = 0;
        if (reportId != -1) {
            packet[at++] = static_cast<unsigned char>(reportId);
        }
        packet[at++] = static_cast<unsigned char>(chunk);
        std::memcpy(&packet[static_cast<size_t>(at)], bytes + sent, static_cast<size_t>(chunk));
        // Pausing before each packet but the first leaves no delay after the last byte.
        if (!first && intervalMs > 0) {
            Pause(static_cast<std::uint32_t>(intervalMs));
        }
        first = false;
        int moved = 0;
        const int result = InterruptOut(packet.data(), packetSize, timeoutMs, moved);
        if (result == TRY_AGAIN) {
            // The repeats are counted over the whole write, not per packet, so a bridge that is
            // busy again and again cannot stretch a long write without limit.
            if (repeats == TRY_AGAIN_REPEATS) {
                break;
            }
            ++repeats;
            Pause(TRY_AGAIN_PAUSE_MS);
            // sent has not moved, so the next round builds the same chunk again.
            continue;
        }
        if (result < 0) {
            break;
        }
        // Only the data bytes that went out count; a packet cut short loses
        // the rest of its chunk, so the write ends there.
        const int carried = std::clamp(moved - header, 0, chunk);
        sent += carried;
        if (carried < chunk) {
            break;
        }
    }
    return sent;
}

// Collects packets until the expected length, a full buffer, a failed or empty read, or too many
// useless packets in a row, and returns the bytes gathered. Only the deadline gives -1. The reader
// takes the data out of each packet, so this loop knows nothing of the packet's layout.
int H2cBridgePort::ReadPackets(void* buffer, int size, int expected, int timeoutMs, int deadlineMs, int minPacket,
                               unsigned char presetByte, const PacketReader& reader)
{
    const int packetSize = EndInMaxPacketSize();
    if (buffer == nullptr || size < 1 || !HasHandle() || EndpointIn() < 0 || packetSize < minPacket) {
        return 0;
    }
    auto* out = static_cast<unsigned char*>(buffer);
    std::vector<unsigned char> packet(static_cast<size_t>(packetSize));
    int total = 0;
    int idle = 0;
    using Clock = std::chrono::steady_clock;
    // A steady clock, so setting the system time neither shortens nor extends the read.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(deadlineMs);
    while (HasHandle()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return -1;  // packets kept coming, but no reply ended
        }
        std::fill(packet.begin(), packet.end(), 0);
        // What the reader finds in the first byte if the transfer does not fill it.
        packet[0] = presetByte;
        int moved = 0;
        // The last wait is cut to the time left: with 120 ms to go and a 500 ms time-out it lasts
        // 120 ms.
        const int wait = left < timeoutMs ? static_cast<int>(left) : timeoutMs;
        const int result = InterruptIn(packet.data(), packetSize, wait, moved);
        // A shortened wait that brings nothing by the deadline is a deadline failure. After a full
        // wait the same silence just means that the line went quiet, and the bytes so far are
        // returned below.
        if (wait < timeoutMs && (result < 0 || moved <= 0) && Clock::now() >= deadline) {
            return -1;
        }
        if (result < 0 || moved <= 0) {
            break;
        }
        // The clamp keeps total within the buffer whatever the reader returns.
        const int taken = std::clamp(reader(packet.data(), moved, out + total, size - total), 0, size - total);
        if (taken > 0) {
            total += taken;
            // Only useless packets in a row count towards the limit.
            idle = 0;
        } else if (++idle >= IDLE_PACKET_LIMIT) {
            break;  // a bridge that keeps sending nothing usable
        }
        // Tested after whole packets, so more than expected may be returned: expecting 10 bytes
        // with 7 in each packet gives 14 if the buffer has room.
        if ((expected >= 0 && total >= expected) || total >= size) {
            break;
        }
    }
    return total;
}

// ---------------------------------------------------------------------------
// H2cCommImp

H2cCommImp::H2cCommImp(device::Device& device) : CommImpBase(device), m_port(device) {}

// Drops DTR and RTS when the link ends, which still needs the device, so the device must outlive
// the link. The qualified call states that no override of a derived class can run here.
H2cCommImp::~H2cCommImp()
{
    if (m_port.HasHandle()) {
        H2cCommImp::SetPinState(PIN_TXD | PIN_DTR | PIN_RTS, false);
    }
}

// Setting the rate reads and writes the line report, so a bridge that does not answer fails here
// and CreateComm hands out no link.
bool H2cCommImp::Initialize()
{
    if (!m_port.HasHandle()) {
        return false;
    }
    return SetBaudrate(1200);
}

// The read expiry bounds feature reports in both directions, and a stall resets the device before
// the next attempt.
bool H2cCommImp::SetFeatureReport(int id, char* data, int length)
{
    return m_port.SetFeatureReport(id, reinterpret_cast<unsigned char*>(data), length, m_readExpire, true);
}

bool H2cCommImp::GetFeatureReport(int id, char* data, int length)
{
    return m_port.GetFeatureReport(id, reinterpret_cast<unsigned char*>(data), length, m_readExpire, true);
}

bool H2cCommImp::NeedTryAgain(int result) const
{
    return result == TRY_AGAIN;
}

int H2cCommImp::Baudrate() const
{
    return m_rate;
}

// Rate and modem lines share the report, so it is read first and only the rate byte is replaced;
// writing it with a zero second byte would drop DTR and RTS. On failure m_rate keeps its old
// value.
bool H2cCommImp::SetBaudrate(int rate)
{
    char report[LINE_REPORT_LENGTH] = {0, 0};
    if (!GetFeatureReport(LINE_REPORT_ID, report, LINE_REPORT_LENGTH)) {
        return false;
    }
    m_modemLines = static_cast<unsigned char>(report[1]);
    const int code = H2cRateCode(rate);
    report[0] = static_cast<char>(code);
    if (!SetFeatureReport(LINE_REPORT_ID, report, LINE_REPORT_LENGTH)) {
        return false;
    }
    // Keeps the rate the code stands for, not the one asked for: after a request for 19200,
    // Baudrate answers 1200.
    m_rate = H2cRateOfCode(code);
    return true;
}

bool H2cCommImp::GetPinState(unsigned& pins)
{
    char report[LINE_REPORT_LENGTH] = {0, 0};
    if (!GetFeatureReport(LINE_REPORT_ID, report, LINE_REPORT_LENGTH)) {
        return false;
    }
    m_modemLines = static_cast<unsigned char>(report[1]);
    const auto lines = static_cast<unsigned>(m_modemLines);
    pins = ((lines & LINE_DCD) ? PIN_DCD : 0u) | ((lines & LINE_DSR) ? PIN_DSR : 0u) |
           ((lines & LINE_CTS) ? PIN_CTS : 0u) | ((lines & LINE_RI) ? PIN_RI : 0u);
    return true;
}

bool H2cCommImp::SetPinState(unsigned pins, bool on)
{
    // One pin that cannot be set refuses the whole call, before any line is touched.
    if ((pins & PINS_NOT_SETTABLE) != 0) {
        return false;
    }
    // The break bit is accepted and has no effect on a bridge.
    if ((pins & (PIN_DTR | PIN_RTS)) == 0) {
        return true;
    }
    char report[LINE_REPORT_LENGTH] = {0, 0};
    if (!GetFeatureReport(LINE_REPORT_ID, report, LINE_REPORT_LENGTH)) {
        return false;
    }
    m_modemLines = static_cast<unsigned char>(report[1]);
    unsigned lines = static_cast<unsigned>(m_modemLines);
    if (pins & PIN_DTR) {
        lines = on ? (lines | LINE_DTR) : (lines & ~LINE_DTR);
    }
    if (pins & PIN_RTS) {
        lines = on ? (lines | LINE_RTS) : (lines & ~LINE_RTS);
    }
    // The rate byte comes from the link's own rate, not from the report just read, so each line
    // change also restates the rate.
    report[0] = static_cast<char>(H2cRateCode(Baudrate()));
    report[1] = static_cast<char>(lines);
    return SetFeatureReport(LINE_REPORT_ID, report, LINE_REPORT_LENGTH);
}

int H2cCommImp::WriteOut(const void* data, int length)
{
    // -1 means no report id, so the count is the packet's first byte. Each packet may wait for the
    // read expiry.
    return m_port.WritePackets(-1, data, length, m_sendWordInterval, m_readExpire);
}

// The terminators are not looked at: a reply ends by its expected length, a full buffer or a read
// that brings nothing within the expiry.
int H2cCommImp::ReadWithin(void* buffer, int size, const std::string&, int expected)
{
    // A packet is [count, data..., padding]; a count that the bytes received
    // cannot hold adds nothing.
    return m_port.ReadPackets(buffer, size, expected, m_readExpire, ReadDeadline(), 2, 0,
                              [](const unsigned char* packet, int moved, unsigned char* out, int room) {
                                  const int count = packet[0];
                                  // One of the received bytes is the count itself: of 8 bytes a
                                  // count of 7 is accepted, while 8 yields nothing and adds to the
                                  // idle packets.
                                  if (count < 1 || count > moved - 1) {
                                      return 0;
                                  }
                                  // Data beyond the room left is dropped; the buffer is then full
                                  // and the read ends.
                                  const int taken = std::min(count, room);
                                  std::memcpy(out, packet + 1, static_cast<size_t>(taken));
                                  return taken;
                              });
}

// This and the five methods below only forward to the port, which answers null, -1 or 0 when the
// device is not a bridge.
usb_dev_handle* H2cCommImp::getDeviceHandleLibusb01() const
{
    return m_port.getDeviceHandleLibusb01();
}

libusb_device_handle* H2cCommImp::getDeviceHandleLibusb10() const
{
    return m_port.getDeviceHandleLibusb10();
}

int H2cCommImp::EndpointIn() const
{
    return m_port.EndpointIn();
}

int H2cCommImp::EndpointOut() const
{
    return m_port.EndpointOut();
}

int H2cCommImp::EndInMaxPacketSize() const
{
    return m_port.EndInMaxPacketSize();
}

int H2cCommImp::EndOutMaxPacketSize() const
{
    return m_port.EndOutMaxPacketSize();
}

}  // namespace linux
}  // namespace rs232
}  // namespace veltranova
