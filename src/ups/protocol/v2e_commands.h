#pragma once
// The command forms that both dialects of the v2e command set write alike
// but for their letters: the item query, the item settings, the outlet
// setting, the delayed switching commands with their delay forms, the
// battery test, the schedule cancelling and the fixed texts. Each family
// names its commands as instances of these templates, with its own letters
// and items.
//
// Delays and test lengths are seconds. A delay that its form cannot carry
// (negative, or longer than the form's field) is refused with
// REQ_ERR_PARAM_OUT_OF_RANGE rather than shortened; an outlet below 1, a
// negative item or a setting's pair out of its bounds is refused with
// REQ_ERR_INDEX_OUT_OF_RANGE. A refused command is never sent.
#include <string>
#include <utility>

#include "ups/protocol/v2e.h"
#include "ups/protocol/v2e_range.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2e {

// ---- the forms ----

// letter + item, then ":" + subItem unless subItem is -1, then CR. Never
// refused.
Command QueryCommand(char letter, int item, int subItem);

// letter + item + ":" + value + CR.
Command SetupCommand(char letter, int item, int value);
// letter + item + ":" + first + "," + second + CR; first 1 or more, second
// 0 or more.
Command SetupCommand(char letter, int item, int first, int second);
// letter + item + ":" + the range's text for value + CR; a value the range
// does not list is refused with REQ_ERR_PARAM_OUT_OF_RANGE.
Command SetupCommand(char letter, int item, int value, const RangeResponser& range);
// letter + item + ":" + text + CR, the text inserted as it is.
Command SetupCommand(char letter, int item, const std::string& value);
// "." + the started tenths of a minute of 0 to 59 s (".0" to ".10").
std::string StartedTenths(int seconds);

// letter + item + ":" + outlet + "," + delay + CR: whole minutes (rounded
// down) from 60 s, below that "." + started tenths of a minute (".0" to
// ".10").
Command OutletSetupCommand(char letter, int item, int outlet, int delay);

// prefix + delay + CR: 0 as "0", up to 59 s "." + started tenths (".1" to
// ".9", the tenth tenth as "01"), then started minutes with two digits, at
// most 10.
Command CappedDelayCommand(const std::string& prefix, int delay);
// prefix + delay + CR: as the capped form, but the tenth tenth is "1" and
// the started minutes have no leading zero and no upper limit.
Command PlainDelayCommand(const std::string& prefix, int delay);
// prefix + delay in the plain form + ":" + outlet + CR.
Command OutletDelayCommand(const std::string& prefix, int outlet, int delay);
// off + the turn-off delay + on + the turn-on delay + CR. The turn-off delay
// is as the capped form with "00" for 0 and no upper limit; the turn-on
// delay counts from the command, so it is the sum of both: up to 60 s "."
// + started tenths (".10" included), above that started minutes with four
// digits, at most 0xFFFF.
Command OffOnDelayCommand(char off, char on, int offDelay, int onDelay);
// prefix + test length + CR: below a minute "." + whole tenths (at least
// ".1"), from a minute whole minutes with two digits, capped at 99.
Command TestDurationCommand(const std::string& prefix, int length);
// cancel + CR, or cancel + outlet letter + ":" + outlet + CR.
Command CancelCommand(char cancel);
Command CancelCommand(char cancel, char outletLetter, int outlet);

// ---- the commands ----

// The generic item query of a family.
template <char Letter>
class ItemQueryRequester : public SimpleRequester {
public:
    ItemQueryRequester(int item, int subItem) : SimpleRequester(QueryCommand(Letter, item, subItem)) {}
};

// The generic item setting of a family, in its four forms; the empty one
// serves settings that compose their own text.
template <char Letter>
class ItemSetupRequester : public SimpleRequester {
public:
    ItemSetupRequester() = default;
    ItemSetupRequester(int item, int value) : SimpleRequester(SetupCommand(Letter, item, value)) {}
    ItemSetupRequester(int item, int first, int second)
        : SimpleRequester(SetupCommand(Letter, item, first, second))
    {
    }
    ItemSetupRequester(int item, int value, const RangeResponser& range)
        : SimpleRequester(SetupCommand(Letter, item, value, range))
    {
    }
    ItemSetupRequester(int item, std::string value) : SimpleRequester(SetupCommand(Letter, item, value)) {}
};

// The per-outlet delay setting of a family.
template <char Letter>
class OutletSetupRequester : public SimpleRequester {
public:
    OutletSetupRequester(int item, int outlet, int delay)
        : SimpleRequester(OutletSetupCommand(Letter, item, outlet, delay))
    {
    }
};

// A query of one fixed item, without or with an outlet as sub-item.
template <class Query, int Item>
class FixedItemQuery : public Query {
public:
    FixedItemQuery() : Query(Item, -1) {}
};

template <class Query, int Item>
class OutletItemQuery : public Query {
public:
    explicit OutletItemQuery(int outlet) : Query(Item, outlet) {}
};

// A setting of one fixed item: a value; a value or a listed value; a pair;
// a text; an outlet's delay.
template <class Setup, int Item>
class ValueItemSetup : public Setup {
public:
    explicit ValueItemSetup(int value) : Setup(Item, value) {}
};

template <class Setup, int Item>
class RangedItemSetup : public Setup {
public:
    explicit RangedItemSetup(int value) : Setup(Item, value) {}
    RangedItemSetup(int value, const RangeResponser& range) : Setup(Item, value, range) {}
};

template <class Setup, int Item>
class PairItemSetup : public Setup {
public:
    PairItemSetup(int first, int second) : Setup(Item, first, second) {}
};

template <class Setup, int Item>
class TextItemSetup : public Setup {
public:
    explicit TextItemSetup(std::string text) : Setup(Item, std::move(text)) {}
};

template <class Setup, int Item>
class OutletDelayItemSetup : public Setup {
public:
    OutletDelayItemSetup(int outlet, int delay) : Setup(Item, outlet, delay) {}
};

// The switching commands, by delay form.
template <char... Prefix>
class CappedDelayRequester : public SimpleRequester {
public:
    explicit CappedDelayRequester(int delay) : SimpleRequester(CappedDelayCommand(std::string{Prefix...}, delay)) {}
};

template <char... Prefix>
class PlainDelayRequester : public SimpleRequester {
public:
    explicit PlainDelayRequester(int delay) : SimpleRequester(PlainDelayCommand(std::string{Prefix...}, delay)) {}
};

template <char... Prefix>
class OutletDelayRequester : public SimpleRequester {
public:
    OutletDelayRequester(int outlet, int delay)
        : SimpleRequester(OutletDelayCommand(std::string{Prefix...}, outlet, delay))
    {
    }
};

template <char Off, char On>
class OffOnDelayRequester : public SimpleRequester {
public:
    OffOnDelayRequester(int offDelay, int onDelay) : SimpleRequester(OffOnDelayCommand(Off, On, offDelay, onDelay))
    {
    }
};

template <char... Prefix>
class TestDurationRequester : public SimpleRequester {
public:
    explicit TestDurationRequester(int length)
        : SimpleRequester(TestDurationCommand(std::string{Prefix...}, length))
    {
    }
};

template <char Cancel, char OutletLetter>
class CancelScheduleCommand : public SimpleRequester {
public:
    CancelScheduleCommand() : SimpleRequester(CancelCommand(Cancel)) {}
    explicit CancelScheduleCommand(int outlet) : SimpleRequester(CancelCommand(Cancel, OutletLetter, outlet)) {}
};

// A command of fixed letters and CR.
template <char... Letters>
class FixedRequester : public SimpleRequester {
public:
    FixedRequester() : SimpleRequester(std::string{Letters..., '\r'}) {}
};

}  // namespace v2e
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
