#pragma once
// The MA requesters (the texts the host sends) and responders (the replies
// it accepts), one class per kind of item. Every requester text is either a
// query "(nnn)", a value "<v>" for its item, or nothing.
#include <cstdint>
#include <string>

#include "ups/protocol/map_protocol.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace ma {

// ---- requesters ----

// The query of an item: "(" + the item's number, three digits zero-filled
// (more when above 999) + ")". A query selects the item.
class QueryRequester : public Requester {
public:
    explicit QueryRequester(unsigned int item);
    const std::string& operator()() const override { return text; }
};

// The query of the push-mode item 104: the UPS answers {0} or {1}.
class QueryInitiativeModeRequester : public QueryRequester {
public:
    QueryInitiativeModeRequester();
};

// A value "<v>" for an item; the item is selected first.
class SetupRequester : public Requester {
public:
    // The value in decimal, a leading "-" when negative.
    SetupRequester(unsigned int item, int value);
    const std::string& operator()() const override { return text; }
    // Replaces the text with "<" + value + ">".
    void Composite(const std::string& value);
    void Composite(int value);

protected:
    SetupRequester(unsigned int item, const std::string& value);
};

// The buzzer test of item 82.
class UserTestRequester : public SetupRequester {
public:
    explicit UserTestRequester(int value) : SetupRequester(82, value) {}
};

// A battery test or its cancel, item 83 (1 to 4).
class BatteryTestRequester : public SetupRequester {
public:
    explicit BatteryTestRequester(int value) : SetupRequester(83, value) {}
};

// A switch-control code, item 94 (1 to 9).
class SwitchControlRequester : public SetupRequester {
public:
    explicit SwitchControlRequester(int value) : SetupRequester(94, value) {}
};

// The wake-up time of item 92: the seconds when at most 0xFFFF, else the
// whole minutes followed by "m".
class SetupWakeupTimeRequester : public SetupRequester {
public:
    explicit SetupWakeupTimeRequester(int seconds);
    // The value text of a time in seconds ("65535", "1092m").
    static std::string WakeupText(int seconds);
};

// One position of the flag word of item 113: every other position "X"
// (unchanged), the position itself "1" or "0".
class SetupFlagRequester : public SetupRequester {
public:
    SetupFlagRequester(unsigned int position, bool on);
};

// Push mode on ("<1>") or off ("<0>"), item 104.
class SetupInitiativeModeRequester : public SetupRequester {
public:
    explicit SetupInitiativeModeRequester(bool on) : SetupRequester(104, on ? 1 : 0) {}
};

// Sends nothing: the exchange only collects what the UPS sent on its own.
class TrivialRequester : public Requester {
public:
    const std::string& operator()() const override;
};

// ---- responders ----

// A value reply "{text}": the text between the last "{" and the last "}",
// blanks trimmed. A code reply "[n]" instead fails with code n (even 0).
class StringResponser : public Responser {
public:
    bool operator()(const std::string& reply) override;

    std::string value;
};

// A value reply holding a decimal integer.
class IntegerResponser : public Responser {
public:
    bool operator()(const std::string& reply) override;
    // Judges the bare value; sets the number on success.
    virtual bool Parse(const std::string& text);
    virtual operator int() const { return value; }

protected:
    int value = 0;
};

// The test-period code of item 81.
class QueryTestPeriodResponser : public IntegerResponser {
};

// The wake-up time of item 92: a number and a unit letter; "m" counts minutes.
class QueryWakeupResponser : public IntegerResponser {
public:
    bool Parse(const std::string& text) override;
};

// A flag word: bit i of mask set when position i is known (not "X"), bit i
// of flags when it is "1".
class FlagResponser : public Responser {
public:
    bool operator()(const std::string& reply) override;
    // The value rule on a bare text, without braces.
    bool Parse(const std::string& text);

    std::uint8_t mask = 0;
    std::uint8_t flags = 0;
};

class Flag021Responser : public FlagResponser {};
class Flag022Responser : public FlagResponser {};
class Flag023Responser : public FlagResponser {};
class Flag024Responser : public FlagResponser {};
class Flag111Responser : public FlagResponser {};
class Flag113Responser : public FlagResponser {};
class Flag114Responser : public FlagResponser {};

// The result of a value: a code reply "[n]" with n from 0 to 9 succeeds and
// keeps n as its code.
class SetupResponser : public Responser {
public:
    bool operator()(const std::string& reply) override;
    // The code rule on a bare text, without brackets.
    bool Parse(const std::string& text);
};

// The result of the push switch, read to "]" or 50 bytes; the records
// pushed around it stay in kept.
class SetupInitiativeModeResponser : public SetupResponser {
public:
    bool operator()(const std::string& reply) override;
    const std::string& Delimiters() const override;
    int ExactLength() const override { return 50; }

    std::string kept;
};

// The mode reply "{0}" or "{1}" among pushed records, read for 50 bytes or
// to the read expiry; the records stay in kept.
class QueryInitiativeModeResponser : public Responser {
public:
    bool operator()(const std::string& reply) override;
    const std::string& Delimiters() const override;
    int ExactLength() const override { return 50; }

    std::string kept;
    int mode = 0;
};

// Accepts anything, an empty reply too.
class DummyResponser : public Responser {
public:
    bool operator()(const std::string& reply) override { return Accept(); }
};

}  // namespace ma
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
