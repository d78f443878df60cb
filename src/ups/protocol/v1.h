#pragma once
// The v1 command set. Every command is a few raw bytes ending in CR; the
// UPS answers a query with a reply of fixed length and a setting or
// control command with its echo. Numbers travel as bytes. The UPS keeps its
// settings in an EEPROM read and written item by item, each item one
// signed byte whose meaning depends on the model; the model object bound to
// every exchange turns raw bytes into values and back.
#include <memory>
#include <string>

#include "ups/protocol/firmwareversion.h"
#include "ups/protocol/protocol.h"
#include "ups/protocol/v1_model.h"
#include "ups/protocol/v1_properties.h"

namespace veltranova {
namespace rs232 {
class Comm;
}
namespace ups {
namespace protocol {
namespace v1 {

// The model an exchange converts through; set by Request::Process.
class Bound {
public:
    Model* model = nullptr;  // not owned
};

class Skip {
public:
    virtual ~Skip() = default;
    // True: nothing is sent; the command text itself goes to the responder.
    virtual bool IsSkip() const { return false; }
};

class Requester : public ups::protocol::Requester, public Bound, public Skip {
public:
    virtual bool operator!() const { return !valid || ErrorCode() != 0; }
    virtual int ErrorCode() const { return errorCode; }

    bool valid = true;
    int errorCode = 0;

protected:
    mutable std::string text;
};

class Responser : public ups::protocol::Responser, public Bound {
public:
    int Delimiter() const override { return -1; }  // replies have no end byte
    int ExactLength() const override { return expectedLength; }
    virtual bool operator!() const { return !valid || ErrorCode() != 0; }
    virtual int ErrorCode() const { return errorCode; }

    bool valid = true;
    int errorCode = 0;
    int expectedLength = -1;
};

// ---- requesters ----

class SimpleRequester : public Requester {
public:
    explicit SimpleRequester(std::string command) { text = std::move(command); }
    const std::string& operator()() const override { return text; }
};

class FormularRequester : public SimpleRequester {
public:
    FormularRequester() : SimpleRequester("F\r") {}
};

class StatusRequester : public SimpleRequester {
public:
    StatusRequester() : SimpleRequester("D\r") {}
};

class ToggleBuzzerRequester : public SimpleRequester {
public:
    ToggleBuzzerRequester() : SimpleRequester("B\r") {}
};

// 'R', address, CR.
class QueryEERequester : public Requester {
public:
    explicit QueryEERequester(int address);
    const std::string& operator()() const override { return text; }
};

// 'Q', address, TurnIn(value), CR: built on the first call, so that TurnIn
// converts through the model bound by the exchange.
class SetupEERequester : public Requester {
public:
    SetupEERequester(int address, int value) : m_address(address), m_value(value) {}
    const std::string& operator()() const override;
    virtual int TurnIn(int value) const { return value; }

protected:
    // The bound model's Tune; null without a model.
    Tune* BoundTune() const { return model != nullptr ? &model->GetTune() : nullptr; }

private:
    int m_address;
    int m_value;
    mutable bool m_built = false;
};

// 'T', count (seconds / 0.131, at most 255), CR; -1 cancels: "CT\r".
class SelftestRequester : public Requester {
public:
    explicit SelftestRequester(int seconds);
    const std::string& operator()() const override { return text; }
};

// 'S' and the off count (seconds / 0.131, two bytes); then 'W' to stay off
// (on = -1), or 'R' and the total count (three bytes) to turn on again;
// off = -1 cancels: "CS\r".
class TurnOffOnRequester : public Requester {
public:
    TurnOffOnRequester(int offSeconds, int onSeconds);
    const std::string& operator()() const override { return text; }
};

// ---- responders ----

class SimpleResponser : public Responser {
public:
    bool operator()(const std::string& reply) override;
    std::string text;
};

// Accepts the echo of its requester's command without the final CR.
class EchoResponser : public Responser {
public:
    explicit EchoResponser(const Requester& requester) : m_requester(requester) {}
    bool operator()(const std::string& reply) override;
    int ExactLength() const override;

private:
    const Requester& m_requester;
};

class SetupEEResponser : public EchoResponser {
public:
    using EchoResponser::EchoResponser;
};
class SelftestResponser : public EchoResponser {
public:
    using EchoResponser::EchoResponser;
};
class TurnOffOnResponser : public EchoResponser {
public:
    using EchoResponser::EchoResponser;
};
class ToggleBuzzerResponser : public EchoResponser {
public:
    using EchoResponser::EchoResponser;
};

// The identity record (21 bytes).
class FormularResponser : public Responser {
public:
    FormularResponser() { expectedLength = 21; }
    bool operator()(const std::string& reply) override;

    std::string modelName;
    std::string firmwareText;
    int ratedVoltage = 0;
    int frequency = 0;
    FirmwareVersion firmwareVersion;
};

// The status record (14 bytes), converted through the bound model.
class StatusResponser : public Responser {
public:
    StatusResponser() { expectedLength = 14; }
    bool operator()(const std::string& reply) override;

    int inputVoltage = 0;
    int outputVoltage = 0;
    int load = 0;
    int capacity = 0;
    int batteryVoltage = 0;
    int temperature = 0;
    int frequency = 0;
    int runtime = 0;
    bool powerFailure = false;
    bool batteryLow = false;
    int avrState = 0;
    bool testInProgress = false;
    bool shutdownFlag = false;
    bool alarmFlag = false;
    bool buzzerEnabled = false;
};

// 'R' and the item byte; the signed byte goes through TurnOut.
class QueryEEResponser : public Responser {
public:
    QueryEEResponser() { expectedLength = 2; }
    bool operator()(const std::string& reply) override;
    virtual int TurnOut(int step) const { return step; }

    int value = 0;

protected:
    Tune* BoundTune() const { return model != nullptr ? &model->GetTune() : nullptr; }
};

// ---- the EEPROM map ----

enum : int {
    EE_INPUT_HI = 2,
    EE_INPUT_LO = 4,
    EE_BATTERY_LO = 8,
    EE_FEATURE = 15,
    EE_BATTERY_OUT = 24,
    EE_NATION = 41,
    EE_OPERATE_VOLT = 43,
    EE_AVR_SUPPORT = 61,
};

// A query of one address, its reply converted by one of the model's Tune
// conversions (none: the raw step). Without a model the raw step is kept.
template <int Address>
class QueryAt : public QueryEERequester {
public:
    QueryAt() : QueryEERequester(Address) {}
};

template <int (Tune::*Conversion)(int)>
class ConvertedReply : public QueryEEResponser {
public:
    int TurnOut(int step) const override
    {
        Tune* tune = BoundTune();
        return tune != nullptr ? (tune->*Conversion)(step) : step;
    }
};

template <int Address, int (Tune::*Conversion)(int)>
class SetupAt : public SetupEERequester {
public:
    explicit SetupAt(int value) : SetupEERequester(Address, value) {}
    int TurnIn(int value) const override
    {
        Tune* tune = BoundTune();
        return tune != nullptr ? (tune->*Conversion)(value) : value;
    }
};

class QueryInputHiRequester : public QueryAt<EE_INPUT_HI> {};
class QueryInputHiResponser : public ConvertedReply<&Tune::TurnOutInputHi> {};
class SetupInputHiRequester : public SetupAt<EE_INPUT_HI, &Tune::TurnInInputHi> {
public:
    using SetupAt::SetupAt;
};
class QueryInputLoRequester : public QueryAt<EE_INPUT_LO> {};
class QueryInputLoResponser : public ConvertedReply<&Tune::TurnOutInputLo> {};
class SetupInputLoRequester : public SetupAt<EE_INPUT_LO, &Tune::TurnInInputLo> {
public:
    using SetupAt::SetupAt;
};
class QueryBatteryLoRequester : public QueryAt<EE_BATTERY_LO> {};
class QueryBatteryLoResponser : public ConvertedReply<&Tune::TurnOutBatteryLo> {};
class SetupBatteryLoRequester : public SetupAt<EE_BATTERY_LO, &Tune::TurnInBatteryLo> {
public:
    using SetupAt::SetupAt;
};
class QueryBatteryOutRequester : public QueryAt<EE_BATTERY_OUT> {};
class QueryBatteryOutResponser : public ConvertedReply<&Tune::TurnOutBatteryOut> {};
class SetupBatteryOutRequester : public SetupAt<EE_BATTERY_OUT, &Tune::TurnInBatteryOut> {
public:
    using SetupAt::SetupAt;
};
// Skipped on a model without an operate-voltage table.
class QueryOperateVoltRequester : public QueryAt<EE_OPERATE_VOLT> {
public:
    bool IsSkip() const override { return model == nullptr || model->GetTable().TableOperateVolt() == nullptr; }
};
class QueryOperateVoltResponser : public ConvertedReply<&Tune::TurnOutOperateVolt> {};
class SetupOperateVoltRequester : public SetupAt<EE_OPERATE_VOLT, &Tune::TurnInOperateVolt> {
public:
    using SetupAt::SetupAt;
};
class QueryNationRequester : public QueryAt<EE_NATION> {};
class QueryNationResponser : public QueryEEResponser {};
class QueryAvrSupRequester : public QueryAt<EE_AVR_SUPPORT> {};
class QueryAvrSupResponser : public QueryEEResponser {};
class QueryFeatureRequester : public QueryAt<EE_FEATURE> {};
class QueryFeatureResponser : public QueryEEResponser {};

// The feature byte: bit 0 set disables auto restart, bit 1 enables a cold
// start, bit 4 a third flag; the composers change only those bits.
class SetupFeatureRequester : public SetupEERequester {
public:
    explicit SetupFeatureRequester(int value) : SetupEERequester(EE_FEATURE, value) {}
    static int TurnIn(bool autoRestart, bool coldStart, int current);
    static int TurnIn(bool autoRestart, bool coldStart, bool thirdFlag, int current);
    using SetupEERequester::TurnIn;
};

// ---- the exchange ----

class Request {
public:
    explicit Request(rs232::Comm* link = nullptr) : m_request(link) {}
    virtual ~Request() = default;

    // Binds the model to both sides, then exchanges (or, for a skipped
    // requester, hands its text to the responder as the reply).
    virtual bool Process(Requester& requester, Responser& responser);
    virtual void Setup(rs232::Comm* link) { m_request.Setup(link); }
    // Makes or replaces the model from "model name" and hands the
    // properties to it; false without a name yet, for a name outside the
    // registry (the model is then gone), or when the model refuses them.
    bool SetProperties(const Properties& properties);

    Model* GetModel() const { return m_model.get(); }

private:
    ups::protocol::Request m_request;
    std::unique_ptr<Model> m_model;
};

}  // namespace v1
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
