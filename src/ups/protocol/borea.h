#pragma once
// The borea line protocol: the host writes a short ASCII command ending in
// CR; the UPS answers one line ending in CR, or nothing at all. This header
// gives the exchange, every command text, the responder bases that decide
// whether a reply is read, and the parsers of the replies.
//
// Requesters and responders are made for one exchange. A responder that was
// never called (silent exchange, short write, failed read) still reads as
// not failed; the caller judges those by the exchange's false result.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ups/protocol/firmwareversion.h"
#include "ups/protocol/protocol.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace borea {

// ---- requesters -----------------------------------------------------------

class Requester : public ups::protocol::Requester {
public:
    ~Requester() override = default;
    virtual bool operator!() const { return !valid || ErrorCode() != 0; }
    virtual int ErrorCode() const { return errorCode; }

protected:
    bool valid = true;
    int errorCode = 0;
};

// A command whose text is fixed when it is made. Built with "\r" it is the
// wake-up command.
class SimpleRequester : public Requester {
public:
    explicit SimpleRequester(std::string command) : text(std::move(command)) {}
    const std::string& operator()() const override { return text; }

protected:
    std::string text;
};

class StatusRequester : public SimpleRequester {
public:
    StatusRequester() : SimpleRequester("Q4\r") {}
};

class FaultStatusRequester : public SimpleRequester {
public:
    FaultStatusRequester() : SimpleRequester("QF\r") {}
};

class ParameterRequester : public SimpleRequester {
public:
    ParameterRequester() : SimpleRequester("QP\r") {}
};

class RatingInformationRequester : public SimpleRequester {
public:
    RatingInformationRequester() : SimpleRequester("F\r") {}
};

class UpsInformationRequester : public SimpleRequester {
public:
    UpsInformationRequester() : SimpleRequester("I\r") {}
};

class ModelRequester : public SimpleRequester {
public:
    ModelRequester() : SimpleRequester("MD\r") {}
};

// The output voltage setting; the UPS echoes the voltage.
class SetupOutputVoltRequester : public SimpleRequester {
public:
    explicit SetupOutputVoltRequester(int voltage);  // thousandths of a volt
};

class BatteryTestQuickRequester : public SimpleRequester {
public:
    BatteryTestQuickRequester() : SimpleRequester("T\r") {}
};

class BatteryCalibrateRequester : public SimpleRequester {
public:
    BatteryCalibrateRequester() : SimpleRequester("TL\r") {}
};

// A battery test of whole minutes.
class BatteryTestRequester : public SimpleRequester {
public:
    explicit BatteryTestRequester(int duration);  // seconds
};

class CancelBatteryTestRequester : public SimpleRequester {
public:
    CancelBatteryTestRequester() : SimpleRequester("CT\r") {}
};

class CancelScheduleRequester : public SimpleRequester {
public:
    CancelScheduleRequester() : SimpleRequester("C\r") {}
};

// Output off after the delay; at most 10 whole minutes.
class TurnOffRequester : public SimpleRequester {
public:
    explicit TurnOffRequester(int delay);  // seconds
};

// Output off after the off delay (at most 99 minutes), back on after the
// restart minutes counted from now.
class TurnOffOnRequester : public SimpleRequester {
public:
    TurnOffOnRequester(int offDelay, int onDelay);  // seconds
};

class SetupDetectLowFreqRequester : public SimpleRequester {
public:
    explicit SetupDetectLowFreqRequester(int frequency);  // thousandths of a hertz
};

class SetupDetectHighFreqRequester : public SimpleRequester {
public:
    explicit SetupDetectHighFreqRequester(int frequency);  // thousandths of a hertz
};

class SetupBypassLowVoltRequester : public SimpleRequester {
public:
    explicit SetupBypassLowVoltRequester(int voltage);  // thousandths of a volt
};

class SetupBypassHighVoltRequester : public SimpleRequester {
public:
    explicit SetupBypassHighVoltRequester(int voltage);  // thousandths of a volt
};

// One setting flag of the UPS switched on ("PE" + letter) or off ("PD").
class SetupFlagRequester : public SimpleRequester {
public:
    SetupFlagRequester(bool on, char letter);
};

class SetupBypassAudibleRequester : public SetupFlagRequester {
public:
    explicit SetupBypassAudibleRequester(bool on) : SetupFlagRequester(on, 'P') {}
};

class SetupBatteryModeAudibleRequester : public SetupFlagRequester {
public:
    explicit SetupBatteryModeAudibleRequester(bool on) : SetupFlagRequester(on, 'B') {}
};

class SetupManualBypassAudibleRequester : public SetupFlagRequester {
public:
    explicit SetupManualBypassAudibleRequester(bool on) : SetupFlagRequester(on, 'K') {}
};

class SetupManualBatteryModeAudibleRequester : public SetupFlagRequester {
public:
    explicit SetupManualBatteryModeAudibleRequester(bool on) : SetupFlagRequester(on, 'C') {}
};

class SetupAutoRestartRequester : public SetupFlagRequester {
public:
    explicit SetupAutoRestartRequester(bool on) : SetupFlagRequester(on, 'R') {}
};

class SetupBypassWhenOffRequester : public SetupFlagRequester {
public:
    explicit SetupBypassWhenOffRequester(bool on) : SetupFlagRequester(on, 'O') {}
};

// Several setting flags in one command. Bits: 0x01 P, 0x02 B, 0x04 K,
// 0x08 C, 0x10 R, 0x20 O, 0x40 A (the UPS's alarm); higher bits are ignored.
class SetupMultiFlagRequester : public Requester {
public:
    SetupMultiFlagRequester(int enable, int disable) : enableMask(enable), disableMask(disable) {}
    // Builds the text anew on every call.
    const std::string& operator()() const override;

private:
    int enableMask;
    int disableMask;
    mutable std::string text;
};

// ---- responders -----------------------------------------------------------

// Whether an exchange reads a reply: by default it does.
class NotSilence {
public:
    virtual bool Silence() const { return false; }
    virtual ~NotSilence() = default;
};

class Responser : public ups::protocol::Responser, public NotSilence {
public:
    int Delimiter() const override { return 13; }
    int ExactLength() const override { return -1; }
    ~Responser() override = default;
    virtual bool operator!() const { return !parsed || ErrorCode() != 0; }
    virtual int ErrorCode() const { return errorCode; }

protected:
    // Marks the reply refused with code; answers false for the caller to
    // return.
    bool Refuse(int code);
    // Marks the reply accepted.
    bool Accept();

    bool parsed = true;
    int errorCode = 0;
};

// The responder of every command that gets no reply: nothing is read.
class SilenceResponser : public Responser {
public:
    bool Silence() const override { return true; }
    bool operator()(const std::string& reply) override;
};

// Takes any reply; the responder of the wake-up command.
class SimpleResponser : public Responser {
public:
    bool operator()(const std::string& reply) override;
    std::string reply;
};

// Error codes of a refused reply.
enum : int {
    BAD_NUMBER = 0,       // a number field is not one or does not convert
    NO_FIELD = 1,         // the body holds no field
    EMPTY_REPLY = 200,    // nothing arrived
    BROKEN_FRAME = 201,   // too short, wrong lead, no final CR
    BAD_FIRMWARE = 202,   // the "(" identity reply's firmware is no number
    BAD_CAPACITY = 207,   // the identity reply's capacity is no number
    TOO_FEW_FIELDS = 212,
    EXCHANGE_FAILED = 215,  // an exchange failed without a code of its own
};

// Splits text at separator into fields (runs of separators give no empty
// field; leading blanks of a field are dropped). 1 when no field is found
// or only blanks follow a separator, else 0.
int Separating(std::vector<std::string>& fields, const std::string& text, char separator);

// A decimal text with at most one digit of tenths into thousandths
// ("048.7" 48700, "5." 5000); false for no whole digits, a second point, no
// digit after the point or a value beyond 32 bits. Digits of the fraction
// after the tenths are dropped. The result is written only on success.
bool ToThousandNumber(int* result, const std::string& text);

// The status reply of "Q4".
class StatusResponser : public Responser {
public:
    bool operator()(const std::string& reply) override;

    std::array<int, 12> numbers{};  // thousandths
    bool flagA = false;  // utility power absent
    bool flagB = false;  // battery low
    bool flagN = false;  // overload
    bool flagC = false;  // bypass
    bool flagF = false;  // shutdown pending
    bool flagM = false;
    bool flagE = false;  // test in progress
    bool flagD = false;  // UPS fault
    bool flagG = false;
    bool flagH = false;
    int mode = 0;
};

// The fault status reply of "QF".
class FaultStatusResponser : public Responser {
public:
    bool operator()(const std::string& reply) override;

    int faultCode = 0;
    std::array<int, 10> numbers{};  // thousandths
    std::array<bool, 5> faultFlags{};
};

// The setting reply of "QP".
class ParameterResponser : public Responser {
public:
    bool operator()(const std::string& reply) override;

    int detectLowFrequency = 0;   // thousandths of a hertz
    int detectHighFrequency = 0;
    int bypassLowVoltage = 0;     // thousandths of a volt
    int bypassHighVoltage = 0;
    bool bypassAudible = false;             // p
    bool batteryModeAudible = false;        // b
    bool manualBypassAudible = false;       // k
    bool manualBatteryModeAudible = false;  // c
    bool autoRestart = false;               // r
    bool bypassWhenOff = false;             // o
    bool alarm = false;                     // a
};

// The rating reply of "F".
class RatingInformationResponser : public Responser {
public:
    bool operator()(const std::string& reply) override;

    std::array<int, 4> numbers{};  // thousandths
};

// The model reply of "MD".
class ModelResponser : public Responser {
public:
    bool operator()(const std::string& reply) override;

    std::string modelName;
    std::array<int, 9> numbers{};  // thousandths
};

// The identity reply of "I", in its "#" (comma) or "(" (blank) layout.
class UpsInformationResponser : public Responser {
public:
    bool operator()(const std::string& reply) override;

    std::string manufacturer;
    int capacity = 0;  // volt-amperes
    FirmwareVersion firmware;

private:
    bool ParseCommaLayout(const std::vector<std::string>& fields);
    bool ParseBlankLayout(const std::vector<std::string>& fields);
    bool ParseCapacity(const std::string& field);
};

// The echo of the output voltage setting: exactly voltage / 1000, "V", CR.
// A refusal shows only in the false result.
class SetupOutputVoltResponser : public Responser {
public:
    explicit SetupOutputVoltResponser(int requested) : voltage(requested) {}
    bool operator()(const std::string& reply) override;

    int voltage;  // thousandths of a volt
};

// ---- exchange -------------------------------------------------------------

// One borea exchange over a serial link (not owned).
class Request : public ups::protocol::Request {
public:
    // The largest reply a borea exchange reads.
    static constexpr int BOREA_REPLY_SIZE = 1024;

    explicit Request(rs232::Comm* link = nullptr) : ups::protocol::Request(link) {}
    ~Request() override = default;

    using ups::protocol::Request::Process;
    // Writes the command; false on a short write. A silent responder ends
    // the exchange with true; otherwise up to 1024 bytes are read to CR and
    // handed to the responder, whose result is returned.
    virtual bool Process(const Requester& requester, Responser& responser);
};

}  // namespace borea
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
