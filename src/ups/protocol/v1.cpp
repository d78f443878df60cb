/*
 * Builds the CR-terminated commands for the UPS and decodes its replies into fields.
 * Request::Process lends its current model to both the requester and the responder, then either
 * runs the exchange or, for a skipped request, feeds the command text straight to the responder.
 * StatusResponser depends on that model, because its Tune converts the raw bytes and remembers
 * properties between the steps. Request::SetProperties creates or replaces the model when a model
 * name is among the properties.
 */
#include "ups/protocol/v1.h"

#include <algorithm>
#include <cstdint>

#include "ups/protocol/v1_registry.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v1 {

namespace {

const char CR = '\r';

// Keeps the low eight bits, so callers split a larger count by shifting it first.
char Byte(long long value)
{
    return static_cast<char>(static_cast<unsigned char>(value & 0xFF));
}

// A delay in seconds as the UPS's count of 0.131 s ticks, truncated.
long long Ticks(long long seconds)
{
    // 60 s gives 60 / 0.131 = 458.02, hence 458.
    return static_cast<long long>(static_cast<double>(seconds) / 0.131);
}

// Goes through unsigned char so that bytes from 0x80 up do not turn negative. The offset is not
// checked here; callers test the reply's size first.
unsigned char At(const std::string& reply, std::size_t offset)
{
    return static_cast<unsigned char>(reply[offset]);
}

}  // namespace

// ---- requesters ----

QueryEERequester::QueryEERequester(int address)
{
    // The brace form takes single characters, so an address of 0 stays in the text as a zero byte;
    // the length must come from size().
    text = std::string{'R', Byte(address), CR};
}

const std::string& SetupEERequester::operator()() const
{
    // Built at the first call and then kept, so TurnIn runs once and repeated calls, such as those
    // of EchoResponser, see the same bytes.
    if (!m_built) {
        text = std::string{'Q', Byte(m_address), Byte(TurnIn(m_value)), CR};
        m_built = true;
    }
    return text;
}

SelftestRequester::SelftestRequester(int seconds)
{
    if (seconds == -1) {
        text = "CT\r";
        return;
    }
    // The count travels in one byte, so it stops at 255, about 33 s. Negative delays other than -1
    // count as 0.
    const long long count = std::min<long long>(Ticks(std::max(seconds, 0)), 255);
    text = std::string{'T', Byte(count), CR};
}

TurnOffOnRequester::TurnOffOnRequester(int offSeconds, int onSeconds)
{
    if (offSeconds == -1) {
        text = "CS\r";
        return;
    }
    const long long off = std::max(offSeconds, 0);
    // Two bytes carry the off delay, and 8585 s is just 65534 ticks. 60 s is 458, sent as 0x01
    // 0xCA.
    const long long offCount = std::min<long long>(Ticks(std::min<long long>(off, 8585)), 65534);
    if (onSeconds == -1) {
        text = std::string{'S', Byte(offCount >> 8), Byte(offCount), 'W', CR};
        return;
    }
    if (offSeconds == 0 && onSeconds == 0) {
        text = std::string{'S', 0, 0, 'R', 0, 0, 0, CR};
        return;
    }
    // The sum in 64 bits: two large delays cannot wrap into a short one.
    const long long total = std::min<long long>(off + std::max(onSeconds, 0), 2197815);
    // The three bytes after 'R' hold the off and on delays together, not the on delay alone: 60 s
    // off and 120 s on is 180 s, 1374 ticks, sent as 0x00 0x05 0x5E. The cap of 2197815 s gives
    // 16777213 ticks, which still fits in 24 bits.
    const long long totalCount = Ticks(total);
    text = std::string{'S', Byte(offCount >> 8), Byte(offCount), 'R', Byte(totalCount >> 16), Byte(totalCount >> 8),
                       Byte(totalCount), CR};
}

int SetupFeatureRequester::TurnIn(bool autoRestart, bool coldStart, int current)
{
    // Bit 0 is inverted: set means no automatic restart. The other bits of current survive, so
    // 0x05 with both options on becomes 0x06.
    int byte = autoRestart ? (current & ~0x01) : (current | 0x01);
    return coldStart ? (byte | 0x02) : (byte & ~0x02);
}

int SetupFeatureRequester::TurnIn(bool autoRestart, bool coldStart, bool thirdFlag, int current)
{
    const int byte = TurnIn(autoRestart, coldStart, current);
    return thirdFlag ? (byte | 0x10) : (byte & ~0x10);
}

// ---- responders ----

bool SimpleResponser::operator()(const std::string& reply)
{
    text = reply;
    valid = true;
    errorCode = 0;
    return true;
}

int EchoResponser::ExactLength() const
{
    // The expected echo is the command without its last byte, the CR: "CT\r" is answered by two
    // characters.
    const std::string& command = m_requester();
    return command.empty() ? 0 : static_cast<int>(command.size()) - 1;
}

bool EchoResponser::operator()(const std::string& reply)
{
    const std::string& command = m_requester();
    const std::string expected = command.empty() ? std::string() : command.substr(0, command.size() - 1);
    valid = reply == expected;
    errorCode = valid ? 0 : 203;
    return valid;
}

bool QueryEEResponser::operator()(const std::string& reply)
{
    if (reply.size() < 2 || reply[0] != 'R') {
        valid = false;
        return false;
    }
    // The byte is read as signed, so 0xFF reaches TurnOut as -1. A refused reply leaves value as
    // it was.
    value = TurnOut(static_cast<signed char>(reply[1]));
    valid = true;
    errorCode = 0;
    return true;
}

bool FormularResponser::operator()(const std::string& reply)
{
    // The size test comes first and guards the indexing after it. The fixed layout is ten model
    // characters, a voltage byte, a frequency byte and four version characters, parted by dots and
    // ended by CR.
    if (reply.size() < 21 || reply[0] != '.' || reply[11] != '.' || reply[13] != '.' || reply[15] != '.' ||
        reply[20] != CR) {
        valid = false;
        return false;
    }
    ratedVoltage = At(reply, 12);
    frequency = At(reply, 14);
    std::string model = reply.substr(1, 10);
    const std::size_t last = model.find_last_not_of(' ');
    if (last != std::string::npos) {
        model.erase(last + 1);  // ten blanks stay as they are
    }
    if (model.size() >= 2 && (model[0] == 'Z' || model[0] == 'z') && (model[1] == 'Y' || model[1] == 'y')) {
        int code = 0;
        // Reads digits up to the first other character: "ZY0120" gives 120, and no digit at all
        // gives 0. The bound on code keeps the multiplication within int.
        for (std::size_t i = 2; i < model.size() && model[i] >= '0' && model[i] <= '9' && code < 100000; ++i) {
            code = code * 10 + (model[i] - '0');
        }
        modelName = ModelNameOfCode(code);
    } else {
        modelName = model;
    }
    const std::string digits = reply.substr(16, 4);
    firmwareText = digits.substr(0, 1) + "." + digits.substr(1);
    // One byte per digit, first digit highest: "1234" becomes 0x01020304 here and "1.234" as text.
    // A character that is not a digit counts as 0.
    std::uint32_t packed = 0;
    for (const char digit : digits) {
        packed = packed << 8 | static_cast<std::uint32_t>(digit >= '0' && digit <= '9' ? digit - '0' : 0);
    }
    firmwareVersion = FirmwareVersion(packed);
    valid = true;
    errorCode = 0;
    return true;
}

bool StatusResponser::operator()(const std::string& reply)
{
    // Bytes 10 and 12 must be the complements of 9 and 11, so flags of 0x84 need 0x7B after them.
    // The cast is needed because ~ works on int and would never equal a byte.
    if (reply.size() < 14 || reply[0] != '#' || reply[4] != '.' || reply[8] != '.' ||
        At(reply, 10) != static_cast<unsigned char>(~At(reply, 9)) ||
        At(reply, 12) != static_cast<unsigned char>(~At(reply, 11)) || reply[13] != CR || model == nullptr) {
        // Without a model the bytes mean nothing.
        valid = false;
        return false;
    }
    Tune& tune = model->GetTune();
    const unsigned char flags = At(reply, 9);
    // The order is binding: each conversion reads what was handed over
    // just before it.
    testInProgress = (flags & 0x04) != 0;
    buzzerEnabled = (flags & 0x01) != 0;
    Properties testing;
    testing.Add(Property::TESTING, testInProgress);
    tune.SetProperties(testing);

    // The adjusted flag, not the raw bit, is what Tune receives next and what the alarm test below
    // uses.
    powerFailure = tune.AdjustPowerFail((flags & 0x80) != 0);
    Properties failure;
    failure.Add(Property::POWER_FAILURE, powerFailure);
    tune.SetProperties(failure);

    batteryLow = tune.AdjustBatteryLow((flags & 0x40) != 0);
    avrState = (flags >> 4) & 0x03;

    inputVoltage = tune.AdjustInputVolt(tune.TurnOutInputVolt(At(reply, 1)));
    load = tune.AdjustLoad(tune.TurnOutLoad(At(reply, 3)));
    batteryVoltage = tune.TurnOutBatteryVolt(At(reply, 5));
    Properties readings;
    readings.Add(Property::AVR_LEVEL, avrState);
    readings.Add(Property::INPUT_VOLT, inputVoltage);
    readings.Add(Property::LOAD, load);
    readings.Add(Property::BATTERY_VOLT, batteryVoltage);
    tune.SetProperties(readings);

    shutdownFlag = (flags & 0x02) != 0;
    // Bit 0 also sets buzzerEnabled; it counts as an alarm just while a test or a power failure is
    // under way.
    alarmFlag = (flags & 0x01) != 0 && (testInProgress || powerFailure);
    outputVoltage = tune.AdjustOutputVolt(tune.TurnOutOutputVolt(At(reply, 2)));
    // Uses the same byte as the battery voltage. It must precede the runtime, which is derived
    // from the adjusted capacity.
    capacity = tune.AdjustCapacity(tune.TurnOutCapacity(At(reply, 5)));
    runtime = tune.AdjustRuntime(tune.TurnOutRuntime(capacity));
    temperature = tune.AdjustTemperature(tune.TurnOutTemperature(At(reply, 6)));
    frequency = tune.AdjustFrequency(tune.TurnOutFrequency(At(reply, 7)));
    valid = true;
    errorCode = 0;
    return true;
}

// ---- the exchange ----

bool Request::Process(Requester& requester, Responser& responser)
{
    // Borrowed pointers: Request keeps ownership, and a later SetProperties with a model name
    // destroys the model they point to.
    requester.model = m_model.get();
    responser.model = m_model.get();
    if (requester.IsSkip()) {
        return responser(requester());
    }
    return m_request.Process(requester, responser);
}

bool Request::SetProperties(const Properties& properties)
{
    const auto name = properties.find(Property::MODEL_NAME);
    if (name != properties.end()) {
        // The old model and its Tune state are gone from here on, even if no new one can be
        // created and the call answers false. The full set, name included, then goes to the new
        // Tune.
        m_model.reset(CreateModel(name->second));
    } else if (!m_model) {
        return false;
    }
    if (!m_model) {
        return false;
    }
    return m_model->GetTune().SetProperties(properties);
}

}  // namespace v1
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
