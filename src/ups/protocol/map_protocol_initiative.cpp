/*
 * Turns the text an MA UPS pushes into status values. The call operator joins the new text to the
 * rest kept from earlier calls, cuts out the complete records and passes them to UpdateItem, which
 * stores the value, marks its index available and tells the handler. Values and the unfinished
 * rest last from call to call, while the availability marks and m_nothingUpdated describe the
 * latest call.
 */
#include "ups/protocol/map_protocol_initiative.h"

#include "system/lifelong.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace ma {
namespace {

// The status index of each position of the flag words 21 to 24; 0: none.
constexpr unsigned int StatusItems[4][8] = {
    {13, 14, 15, 16, 17, 18, 19, 20},
    {0, 21, 22, 23, 24, 25, 0, 0},
    {26, 27, 28, 29, 30, 31, 32, 0},
    {33, 34, 35, 36, 0, 0, 0, 0},
};

constexpr unsigned int FIRST_FLAG_ITEM = 21;
constexpr unsigned int LAST_FLAG_ITEM = 24;
// Items 1 to 12 serve directly as their status index; the flag positions start at 13, so the two
// groups do not overlap.
constexpr unsigned int LAST_NUMERIC_ITEM = 12;

// Never destroyed: a proxy thread may still decode records while the process
// exits.
system::Lifelong<DummyInitiativeResponseHandler> g_dummyHandler;

}  // namespace

// Objects of one source file are initialized in the order they are defined, so this must stay
// below g_dummyHandler.
DummyInitiativeResponseHandler& InitiativeResponser::m_DummyInitiativeResponseHandler = *g_dummyHandler;

InitiativeResponser::InitiativeResponser() : InitiativeResponser(m_DummyInitiativeResponseHandler) {}

// Only a reference is kept, so the handler must outlive the responder.
InitiativeResponser::InitiativeResponser(InitiativeResponseHandler& handler) : m_handler(handler) {}

const std::string& InitiativeResponser::Delimiters() const
{
    static const system::Lifelong<std::string> none;
    return *none;
}

// With "(001){12" and then "00}(021){0", the first call only stores its text; the second completes
// "(001){1200}", reports index 1 as 1200 and keeps "(021){0".
bool InitiativeResponser::operator()(const std::string& text)
{
    m_available.reset();
    m_nothingUpdated = true;
    Accept();
    if (text.empty()) {
        return true;
    }
    const std::size_t last = text.rfind('}');
    if (last == std::string::npos) {
        m_pending += text;
        if (m_pending.size() > PENDING_LIMIT) {
            m_pending.clear();
        }
        return true;
    }
    // The kept text holds no '}' between calls, so only the new text has to be searched for the
    // last one.
    m_pending.append(text, 0, last + 1);

    const std::string& records = m_pending;
    std::size_t at = 0;
    while (at < records.size()) {
        const std::size_t open = records.find('(', at);
        if (open == std::string::npos) {
            break;
        }
        const std::size_t close = records.find(')', open + 1);
        if (close == std::string::npos) {
            at = open + 1;
            continue;
        }
        const std::size_t valueOpen = records.find('{', close + 1);
        if (valueOpen == std::string::npos) {
            at = close + 1;
            continue;
        }
        const std::size_t valueClose = records.find('}', valueOpen + 1);
        if (valueClose == std::string::npos) {
            at = valueOpen + 1;
            continue;
        }
        int item = 0;
        if (ParseInteger(records.substr(open + 1, close - open - 1), item) == 0 && item >= 0) {
            UpdateItem(static_cast<unsigned int>(item), records.substr(valueOpen + 1, valueClose - valueOpen - 1));
        }
        at = valueClose + 1;
    }
    // records refers to m_pending, so the new rest may be stored only after the loop.
    m_pending = text.substr(last + 1);
    if (m_pending.size() > PENDING_LIMIT) {
        m_pending.clear();
    }
    return true;
}

int InitiativeResponser::Value(unsigned int index) const
{
    if (index >= INDEX_COUNT) {
        throw IndexInvalidException();
    }
    return m_values[index];
}

bool InitiativeResponser::Available(unsigned int index) const
{
    // The range test comes first because bitset::test throws for a position beyond its size.
    return index < INDEX_COUNT && m_available.test(index);
}

void InitiativeResponser::UpdateItem(unsigned int item, const std::string& value)
{
    if (item >= 1 && item <= LAST_NUMERIC_ITEM) {
        int number = 0;
        if (ParseInteger(value, number) != 0) {
            return;
        }
        m_values[item] = number;
        m_available.set(item);
        m_handler.OnResponse(item, static_cast<unsigned int>(number));
        m_nothingUpdated = false;
        return;
    }
    if (item < FIRST_FLAG_ITEM || item > LAST_FLAG_ITEM || !IsFlagWord(value)) {
        return;
    }
    m_nothingUpdated = false;
    // Item 22 with "X01000XX" uses the second row: position 2 sets index 22 to 1, positions 1, 3,
    // 4 and 5 set 21, 23, 24 and 25 to 0, and the others are skipped.
    const unsigned int* row = StatusItems[item - FIRST_FLAG_ITEM];
    for (std::size_t position = 0; position < value.size(); ++position) {
        const unsigned int index = row[position];
        if (index == 0 || value[position] == 'X') {
            continue;
        }
        const bool flag = value[position] == '1';
        m_available.set(index);
        m_values[index] = flag ? 1 : 0;
        m_handler.OnResponse(index, flag);
    }
}

}  // namespace ma
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
