// libFuzzer target of the borea reply parsers and field helpers. The first
// byte picks the parser (or Separating, or ToThousandNumber); the rest is
// the reply. Every verdict is checked against the rules all parsers share.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ups/protocol/borea.h"

namespace {

namespace borea = veltranova::ups::protocol::borea;

void Require(bool condition)
{
    if (!condition) {
        __builtin_trap();
    }
}

volatile std::size_t sink = 0;

template <typename Numbers>
void Touch(const Numbers& numbers)
{
    for (int value : numbers) {
        sink = sink + static_cast<std::size_t>(value);
    }
}

// A verdict agrees with the responder's flags, and an accepted reply was
// framed as every parser requires.
void Check(const borea::Responser& responser, bool accepted, const std::string& reply)
{
    const bool failed = !responser;
    Require(accepted != failed);
    Require(accepted || responser.ErrorCode() == 0 || responser.ErrorCode() == 1 || responser.ErrorCode() >= 200);
    Require(!reply.empty() || !accepted);
    if (reply.empty()) {
        Require(responser.ErrorCode() == borea::EMPTY_REPLY);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const std::string reply(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 9) {
    case 0: {
        borea::StatusResponser status;
        Check(status, status(reply), reply);
        Touch(status.numbers);
        Require(status.mode >= 0 && status.mode <= 3);
        break;
    }
    case 1: {
        borea::FaultStatusResponser fault;
        Check(fault, fault(reply), reply);
        Touch(fault.numbers);
        Require(fault.faultCode >= 0);
        break;
    }
    case 2: {
        borea::ParameterResponser parameters;
        Check(parameters, parameters(reply), reply);
        sink = sink + static_cast<std::size_t>(parameters.bypassHighVoltage) + (parameters.alarm ? 1U : 0U);
        break;
    }
    case 3: {
        borea::RatingInformationResponser rating;
        Check(rating, rating(reply), reply);
        Touch(rating.numbers);
        break;
    }
    case 4: {
        borea::ModelResponser model;
        Check(model, model(reply), reply);
        Touch(model.numbers);
        sink = sink + model.modelName.size();
        break;
    }
    case 5: {
        borea::UpsInformationResponser identity;
        const bool accepted = identity(reply);
        Check(identity, accepted, reply);
        sink = sink + identity.manufacturer.size() + identity.firmware.text.size() +
               static_cast<std::size_t>(identity.capacity);
        break;
    }
    case 6: {
        borea::SetupOutputVoltResponser echo(230000);
        const bool accepted = echo(reply);
        Require(accepted == (reply == "230V\r"));
        const bool failed = !echo;
        Require(!failed && echo.ErrorCode() == 0);  // a refusal shows only in the result
        break;
    }
    case 7: {
        std::vector<std::string> fields;
        const int result = borea::Separating(fields, reply, size % 2 == 0 ? ' ' : ',');
        Require(result == 0 || result == 1);
        for (const std::string& field : fields) {
            // A blank between two commas leaves an empty field; none starts blank.
            Require(field.empty() || field[0] != ' ');
        }
        break;
    }
    default: {
        int value = -1;
        const bool converted = borea::ToThousandNumber(&value, reply);
        Require(converted || value == -1);
        sink = sink + static_cast<std::size_t>(value);
        break;
    }
    }
    return 0;
}
