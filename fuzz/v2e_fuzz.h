#pragma once
// The reply-decoder fuzz targets of both v2e dialects on the shared frame:
// every decoder's verdict is checked against the rules all of them share,
// and the checks of the decoders both dialects share take the decoder's type.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_frame.h"
#include "ups/protocol/v2e.h"
#include "ups/protocol/v2e_statusrecord.h"

namespace v2efuzz {

namespace v2e = veltranova::ups::protocol::v2e;
using fuzzframe::Decoder;
using fuzzframe::Dispatch;
using fuzzframe::Require;
using fuzzframe::Touch;

// How a decoder may fail and succeed.
enum Rules : unsigned {
    CODED = 0,              // a refusal carries a code; an acceptance none
    MAY_FAIL_UNCODED = 1,   // some failures have no code of their own
    MAY_ACCEPT_CODE = 2,    // an accepted reply may carry the UPS's code
};

// The verdict rules: false and !responser agree unless an accepted reply
// may carry a code; a refusal has a non-zero code unless the decoder has
// uncoded failures; an accepted reply without a carried code has code 0.
inline void Verdict(bool accepted, const v2e::Responser& responser, unsigned rules = CODED) {
    if (!accepted) {
        Require(!responser || (rules & MAY_FAIL_UNCODED) != 0);
        Require(responser.ErrorCode() != 0 || (rules & MAY_FAIL_UNCODED) != 0);
        return;
    }
    if ((rules & MAY_ACCEPT_CODE) == 0) {
        Require(responser.ErrorCode() == 0);
        Require(!(!responser));
    }
    Touch(static_cast<std::size_t>(responser.ErrorCode()));
}

// ---- checks of the decoders both dialects share, by decoder type ----

template <typename T>
void TouchNumbers(const T& numbers, std::uint32_t present) {
    std::size_t sum = present;
    for (int number : numbers) {
        sum += static_cast<std::size_t>(number);
    }
    Touch(sum);
}

// A decoder of fixed fields: numbers and their present bits.
template <typename R>
void Fixed(const std::string& reply) {
    R decoder;
    Verdict(decoder(reply), decoder);
    TouchNumbers(decoder.numbers, decoder.present);
}

// A decoder of one int-like value, accepted only within [low, high].
template <typename R, long long low, long long high, unsigned rules = CODED>
void Number(const std::string& reply) {
    R decoder;
    const bool accepted = decoder(reply);
    Verdict(accepted, decoder, rules);
    if (accepted) {
        const int value = static_cast<int>(decoder);
        Require(value >= low && value <= high);
        Touch(static_cast<std::size_t>(value));
    }
}

template <typename R, unsigned rules = CODED>
void Code(const std::string& reply) {
    R decoder;
    Verdict(decoder(reply), decoder, rules);
}

template <typename R>
void Text(const std::string& reply) {
    R decoder;
    const bool accepted = decoder(reply);
    Verdict(accepted, decoder);
    Touch(decoder.text);
}

// A list of thousandths; a second decoding by the same object starts empty.
template <typename R>
void ThousandList(const std::string& reply) {
    R list;
    const bool accepted = list(reply);
    Verdict(accepted, list);
    if (accepted) {
        Require(!list.items.empty() && static_cast<int>(list) == list.items.front());
        const std::size_t first = list.items.size();
        Require(list(reply) && list.items.size() == first);
    }
    Touch(list.items);
}

// Every refusal is uncoded: the decoder stays valid with code 0.
template <typename R>
void Enable(const std::string& reply) {
    R enable;
    Verdict(enable(reply), enable, MAY_FAIL_UNCODED);
    Require(enable.ErrorCode() == 0 && !(!enable));
    Touch(enable ? 1U : 0U);
}

template <typename R>
void Flags(const std::string& reply) {
    R flags;
    Verdict(flags(reply), flags);
    Require(flags.flagAvailable.size() == flags.flags.size());
    std::size_t set = 0;
    for (std::size_t i = 0; i < flags.flags.size(); ++i) {
        set += (flags.flags[i] ? 1U : 0U) + (flags.flagAvailable[i] ? 2U : 0U);
    }
    Touch(set);
}

template <typename R>
void OutletProperties(const std::string& reply) {
    R outlets;
    Verdict(outlets(reply), outlets);
    std::size_t set = outlets.properties.size();
    for (const auto& outlet : outlets.properties) {
        set += (outlet.Switchable() ? 1U : 0U) + (outlet.CriticalLoaded() ? 2U : 0U) +
               (outlet.Available() ? 4U : 0U) + (outlet.Valid() ? 8U : 0U);
    }
    Touch(set);
}

template <typename R, bool positive>
void AutoRestart(const std::string& reply) {
    R setup(positive);
    Verdict(setup(reply), setup, MAY_ACCEPT_CODE);  // the UPS's code makes the setup fail
}

template <typename R>
void Identity(const std::string& reply) {
    R identity;
    const bool accepted = identity(reply);
    Verdict(accepted, identity);
    if (accepted && identity.firmwareNotNumeric) {
        Require(identity.firmwareVersion.packed == 0);
    }
    Touch(identity.model);
    Touch(identity.firmware);
    Touch(identity.serialNumber);
    Touch(identity.manufacturer);
    Touch(identity.item5);
    Touch(identity.item6);
    Touch(identity.firmwareVersion.text);
    Touch(static_cast<std::size_t>(identity.firmwareVersion.packed) + identity.present);
}

template <typename R>
void Pnp(const std::string& reply) {
    R pnp;
    const bool accepted = pnp(reply);
    Verdict(accepted, pnp);
    if (accepted) {
        for (char c : pnp.raw) {
            Require((static_cast<unsigned char>(c) & 0x80U) == 0);
        }
    }
    Touch(pnp.raw);
    Touch(pnp.manufacturer);
    Touch(pnp.product);
    Touch(pnp.serialNumber);
    Touch(pnp.deviceClass);
    Touch(pnp.compatibleId);
    Touch(pnp.userName);
    Touch(pnp.revision);
}

// The values a setting may take, with the text each is sent as.
template <typename R>
void Range(const std::string& reply) {
    R range;
    const bool accepted = range(reply);
    Verdict(accepted, range);
    Require(range.values.size() <= static_cast<std::size_t>(R::MAX_VALUES));
    Require(range.texts.empty() || range.texts.size() == range.values.size());
    for (int value : range.values) {
        const std::string raw = range.ToRaw(value);
        if (range.texts.empty()) {
            Require(raw == std::to_string(value));
        }
        Touch(raw);
    }
    Touch(range.values);
    Touch(range.texts);
    // A value that is not listed has no text of its own.
    if (!range.texts.empty() && !range.values.empty()) {
        Touch(range.ToRaw(range.values.back() + 1));
    }
}

// Options with the current one; a second decoding by the same object
// starts empty, so it never doubles the list.
template <typename R>
void Choices(const std::string& reply) {
    R choices;
    const bool accepted = choices(reply);
    Verdict(accepted, choices);
    const std::size_t first = choices.options.size();
    if (accepted) {
        Require(choices(reply));
        Require(choices.options.size() == first);
    }
    Touch(choices.options);
    Touch(static_cast<std::size_t>(choices.current));
}

template <typename R>
void VoltageWindow(const std::string& reply) {
    R window;
    const bool accepted = window(reply);
    Verdict(accepted, window);
    const std::size_t lower = window.lowerOptions.size();
    const std::size_t upper = window.upperOptions.size();
    if (accepted) {
        Require(window(reply));
        Require(window.lowerOptions.size() == lower && window.upperOptions.size() == upper);
    }
    Touch(window.lowerOptions);
    Touch(window.upperOptions);
    Touch(static_cast<std::size_t>(window.currentLower) + static_cast<std::size_t>(window.currentUpper));
}

template <typename R>
void ReplacedDate(const std::string& reply) {
    R date;
    const bool accepted = date(reply);
    Verdict(accepted, date, MAY_FAIL_UNCODED);  // nothing before the comma has no code
    if (accepted) {
        Require(date.hasExtra || date.extra.empty());
        Require(date.date.size() == 6);
    }
    Touch(date.date);
    Touch(date.extra);
}

template <typename R>
void Fault(const std::string& reply) {
    R fault;
    Verdict(fault(reply), fault);
    Touch(fault.faults);
    Touch(fault.faultText);
}

// ---- the status record, by dialect ----

template <typename C>
void TouchCondition(const C& condition, unsigned count) {
    std::size_t marks = 0;
    for (unsigned int item = 0; item <= count; ++item) {
        marks += condition.Available(item) ? 1U : 0U;
    }
    Require(!condition.Available(count));
    Require((marks != 0) == condition.Valid());
    Touch(marks + static_cast<std::size_t>(condition.avrLevel) + static_cast<std::size_t>(condition.beepCount) +
          (condition.powerFailure ? 1U : 0U) + (condition.overload ? 2U : 0U) + (condition.outputOff ? 4U : 0U));
}

inline void TouchOutlets(const v2e::OutletStateResponser& outlets) {
    Require(&outlets.Outlet(0) == &v2e::OutletStateResponser::OutletStateImp::NULL_OUTLET);
    const int count = static_cast<int>(outlets.outlets.size());
    Require(&outlets.Outlet(count + 1) == &v2e::OutletStateResponser::OutletStateImp::NULL_OUTLET);
    std::size_t on = 0;
    for (int n = 1; n <= count; ++n) {
        const v2e::OutletState& outlet = outlets.Outlet(n);
        on += (outlet.State() ? 1U : 0U) + (outlet.Available() ? 2U : 0U) + (outlet.Valid() ? 4U : 0U) +
              (outlet.ScheduleTurnOff() ? 8U : 0U) + (outlet.AutomaticTurnOn() ? 16U : 0U);
    }
    Touch(on);
}

// The same decoder twice: the condition bytes keep state between records.
template <typename S, bool hex>
void Record(const std::string& reply) {
    S status(hex);
    for (int round = 0; round < 2; ++round) {
        const bool accepted = status(reply);
        Verdict(accepted, status);
        if (!accepted) {
            continue;
        }
        std::size_t marks = 0;
        for (unsigned int item = 0; item <= S::ITEM_COUNT; ++item) {
            marks += status.Available(static_cast<typename S::AvaliableItem>(item)) ? 1U : 0U;
        }
        Require(marks != 0);  // a record with nothing available is refused
        Require(!status.Available(S::ITEM_COUNT));
        Require(status.Available(S::ITEM_CHANGED_ITEMS) == !status.changedItems.empty());
        for (unsigned int key : status.changedItems) {
            Touch(key);
        }
        Touch(marks + static_cast<std::size_t>(status.inputVoltage) + static_cast<std::size_t>(status.outputVoltage) +
              static_cast<std::size_t>(status.load) + static_cast<std::size_t>(status.capacity) +
              static_cast<std::size_t>(status.runtime) + static_cast<std::size_t>(status.auxTime) +
              static_cast<std::size_t>(status.temperature) + static_cast<std::size_t>(status.bypassCurrent));
        TouchCondition(status.condition, S::ITEM_COUNT);
        TouchOutlets(status.outlets);
    }
}

// The raw bytes after tag "S", twice for the beeper rule.
template <typename C, unsigned count>
void ConditionBytes(const std::string& bytes) {
    C condition;
    for (int round = 0; round < 2; ++round) {
        const bool accepted = condition.Parse(bytes);
        Verdict(accepted, condition);
        if (accepted) {
            // A first byte with its availability mark makes items available.
            Require(condition.Valid() || (static_cast<unsigned char>(bytes[0]) & 0x80U) == 0);
            TouchCondition(condition, count);
        }
    }
}

// The raw bytes after tag "W", then a shorter record on the same decoder.
inline void OutletBytes(const std::string& bytes) {
    v2e::OutletStateResponser outlets;
    const bool accepted = outlets.Parse(bytes);
    Verdict(accepted, outlets);
    Require(accepted == !bytes.empty());
    Require(outlets.outlets.size() == bytes.size());
    TouchOutlets(outlets);
    if (bytes.size() > 1) {
        Require(outlets.Parse(bytes.substr(1)));
        Require(outlets.outlets.size() == bytes.size());
        Require(!outlets.Outlet(static_cast<int>(bytes.size())).Valid());
        TouchOutlets(outlets);
    }
}

}  // namespace v2efuzz
