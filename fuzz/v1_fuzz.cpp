// Fuzzes the v1 reply decoders as the V1 proxy drives them: the first byte
// picks a model of the registry (estimate models included); the rest is a
// sequence of replies, each a selector byte and the reply's bytes, all
// decoded against the same model so that its filters and its runtime
// estimate carry state from one reply to the next. The wall clock moves by
// an amount each reply chooses.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "ups/protocol/v1.h"
#include "ups/protocol/v1_registry.h"
#include "utility/wallclock.h"

namespace v1 = veltranova::ups::protocol::v1;

namespace {

volatile long long sink = 0;

void Require(bool condition)
{
    if (!condition) {
        __builtin_trap();
    }
}

std::int64_t now = 1700000000000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) {
        return 0;
    }
    veltranova::utility::SetWallClock([] { return now; });
    const std::string name = v1::g_Models[data[0] % v1::g_Models.size()].Name();
    v1::Request request;
    v1::Properties props;
    props.Add(v1::Property::MODEL_NAME, name);
    props.Add(v1::Property::NATION, (data[0] & 0x40) != 0 ? "16" : ((data[0] & 0x80) != 0 ? "4" : "0"));
    props.Add(v1::Property::AVR_SUPPORT, (data[0] & 0x20) != 0);
    Require(request.SetProperties(props));
    v1::Model* model = request.GetModel();
    std::size_t at = 1;
    while (at + 2 <= size) {
        const std::uint8_t selector = data[at];
        now += static_cast<std::int64_t>(data[at + 1]) * 1000;
        at += 2;
        // Reply lengths around the decoders' own, so short, exact and long
        // replies all occur.
        const std::size_t wanted = (selector >> 3) % 24;
        const std::size_t length = wanted < size - at ? wanted : size - at;
        const std::string reply(reinterpret_cast<const char*>(data + at), length);
        at += length;
        switch (selector % 8) {
        case 0: {
            v1::StatusResponser status;
            status.model = model;
            if (status(reply)) {
                sink = sink + status.inputVoltage + status.load + status.capacity + status.runtime + status.frequency;
            }
            break;
        }
        case 1: {
            v1::FormularResponser identity;
            if (identity(reply)) {
                sink = sink + static_cast<long long>(identity.modelName.size() + identity.firmwareVersion.packed);
            }
            break;
        }
        case 2: {
            v1::QueryInputHiResponser item;
            item.model = model;
            sink = sink + (item(reply) ? item.value : 0);
            break;
        }
        case 3: {
            v1::QueryBatteryOutResponser item;
            item.model = model;
            sink = sink + (item(reply) ? item.value : 0);
            break;
        }
        case 4: {
            v1::QueryOperateVoltResponser item;
            item.model = model;
            sink = sink + (item(reply) ? item.value : 0);
            break;
        }
        case 5: {
            v1::SetupBatteryLoRequester setup(reply.empty() ? 0 : static_cast<signed char>(reply[0]));
            setup.model = model;
            v1::SetupEEResponser echo(setup);
            const bool accepted = echo(reply);
            Require(accepted == (echo.ErrorCode() == 0));
            break;
        }
        case 6: {
            v1::TurnOffOnRequester off(static_cast<int>(selector) * 97 - 1, static_cast<int>(length) * 1009 - 1);
            v1::TurnOffOnResponser echo(off);
            Require(off().size() == 3 || off().size() == 5 || off().size() == 8);
            sink = sink + (echo(reply) ? 1 : 0);
            break;
        }
        default: {
            v1::QueryInputLoResponser item;
            item.model = model;
            sink = sink + (item(reply) ? item.value : 0);
            break;
        }
        }
    }
    veltranova::utility::SetWallClock(nullptr);
    return 0;
}
