#pragma once
// The statement patterns every serial UPS family's dispatcher shares: cases
// as rows of (id, function) over the family's proxy class, the table the
// rows make, the dispatch frame, and the get pattern that answers a cache
// entry. A family keeps only its own cases and the rules of its own.
// Everything here runs on the proxy thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "kelo/driver/statement.h"
#include "kelo/driver/statementcatalogue.h"
#include "ups/complete/valueproperty.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

// ---- cases as rows ----

template <typename Proxy>
using Case = void (*)(Proxy& ups, kelo::driver::Statement& statement);

template <typename Proxy>
struct CaseRow {
    std::uint32_t id;
    Case<Proxy> run;
};

// A family keeps its rows, like every table its proxy thread reads, in a
// system::Lifelong: the thread may still dispatch while the process exits.
template <typename Proxy>
using CaseRows = std::vector<CaseRow<Proxy>>;

// The case of every id, built once from groups of rows; a later group's row
// for an id takes the place of an earlier one.
template <typename Proxy>
class CaseTable {
public:
    CaseTable(std::initializer_list<const CaseRows<Proxy>*> groups)
    {
        for (const CaseRows<Proxy>* group : groups) {
            for (const CaseRow<Proxy>& row : *group) {
                if (row.id < m_cases.size()) {
                    m_cases[row.id] = row.run;
                }
            }
        }
    }

    // Null for an id without a case.
    Case<Proxy> Find(std::uint32_t id) const { return id < m_cases.size() ? m_cases[id] : nullptr; }

    // The ids with a case, ascending.
    std::vector<std::uint32_t> Ids() const
    {
        std::vector<std::uint32_t> ids;
        for (std::uint32_t id = 0; id < m_cases.size(); ++id) {
            if (m_cases[id] != nullptr) {
                ids.push_back(id);
            }
        }
        return ids;
    }

private:
    std::array<Case<Proxy>, kelo::driver::STMT_ID_COUNT> m_cases{};
};

// The dispatch frame: the catalogue's checks for the family, then the
// statement's case, or the family's answer for an id without one. Nothing
// may leave the proxy thread as an exception, so a failure inside a case
// ends as DRV_ERR_DEVICE_FAILURE with no values.
template <typename Proxy>
void Dispatch(kelo::driver::StatementFamily family, const CaseTable<Proxy>& cases, Proxy& ups,
              kelo::driver::Statement* statement)
{
    if (statement == nullptr) {
        return;
    }
    try {
        if (kelo::driver::BeginDispatch(family, *statement) != kelo::driver::DispatchStep::DISPATCH) {
            return;
        }
        const Case<Proxy> run = cases.Find(statement->id);
        if (run == nullptr) {
            kelo::driver::AnswerUnsupported(family, *statement);
            return;
        }
        run(ups, *statement);
    } catch (...) {
        statement->status = kelo::driver::DRV_ERR_DEVICE_FAILURE;
        statement->values.clear();
        statement->strings.clear();
    }
}

// ---- the get pattern: a cached value as the statement's answer ----

inline void AppendValue(bool value, kelo::driver::Statement& statement)
{
    statement.values.push_back(value ? 1 : 0);
}

inline void AppendValue(unsigned int value, kelo::driver::Statement& statement)
{
    statement.values.push_back(static_cast<std::int32_t>(value));  // the same bit pattern
}

inline void AppendValue(int value, kelo::driver::Statement& statement)
{
    statement.values.push_back(value);
}

inline void AppendValue(const std::string& value, kelo::driver::Statement& statement)
{
    statement.strings.push_back(value);
}

// A list becomes the whole answer, one element each, in list order.
template <typename Element>
void AppendValue(const std::vector<Element>& list, kelo::driver::Statement& statement)
{
    statement.values.clear();
    for (const Element element : list) {
        AppendValue(element, statement);
    }
}

inline void AppendValue(const std::vector<std::string>& list, kelo::driver::Statement& statement)
{
    statement.strings = list;
}

// The attribute word of a record as one value.
inline void AppendWord(const VALUE_PROPERTY& property, kelo::driver::Statement& statement)
{
    statement.values.push_back(static_cast<std::int32_t>(AttributeWord(property)));
}

// Unavailable: DRV_ERR_NOT_SUPPORTED and no values; otherwise the value.
template <typename T>
void AnswerCached(const UPS_VALUE<T>& entry, kelo::driver::Statement& statement)
{
    if (!entry.property.available) {
        statement.status = kelo::driver::DRV_ERR_NOT_SUPPORTED;
        return;
    }
    AppendValue(entry.value, statement);
}

// The change list: the ids whose change stamp is the first parameter or
// more, in ascending order; while the stamps are unknown, no ids and
// status 0.
inline void AnswerChangedIds(const StampMapValue& stamps, kelo::driver::Statement& statement)
{
    if (statement.params.empty()) {
        statement.status = kelo::driver::DRV_ERR_BAD_PARAMETER;
        return;
    }
    if (!stamps.property.available) {
        return;
    }
    const unsigned int since = statement.params[0];
    for (const auto& stamp : stamps.value) {
        if (stamp.second >= since) {
            statement.values.push_back(static_cast<std::int32_t>(stamp.first));
        }
    }
}

namespace detail {
template <typename Member>
struct MemberOwner;
template <typename Owner, typename T>
struct MemberOwner<T Owner::*> {
    using type = Owner;
};
}  // namespace detail

// The class a pointer to a member belongs to (the proxy a cache entry is in).
template <auto Member>
using OwnerOf = typename detail::MemberOwner<decltype(Member)>::type;

// The case that answers a cache entry with the get pattern:
// &GetCase<&SomeUps::m_entry> is a Case<SomeUps>. The proxy is taken from
// the row the case goes in, so that an entry the proxy has from a base
// (a cache both dialects share) serves as well; alone, the entry's owner.
template <auto Entry, typename Proxy = OwnerOf<Entry>>
void GetCase(Proxy& ups, kelo::driver::Statement& statement)
{
    AnswerCached(ups.*Entry, statement);
}

// A per-outlet group (a list of records, outlet 1 first): only the group's
// own available flag counts; then every outlet's value, whatever the
// element's own flag.
template <auto Group, typename Proxy = OwnerOf<Group>>
void OutletValuesCase(Proxy& ups, kelo::driver::Statement& statement)
{
    const auto& group = ups.*Group;
    if (!group.property.available) {
        statement.status = kelo::driver::DRV_ERR_NOT_SUPPORTED;
        return;
    }
    for (const auto& outlet : group.value) {
        AppendValue(outlet.value, statement);
    }
}

// The attribute word of every outlet's element of a per-outlet group; the
// group's own record is not used.
template <auto Group, typename Proxy = OwnerOf<Group>>
void OutletWords(Proxy& ups, kelo::driver::Statement& statement)
{
    for (const auto& outlet : (ups.*Group).value) {
        AppendWord(outlet.property, statement);
    }
}

// The per-outlet groups of a family that the attribute statement (166)
// answers with one word per outlet, by the id of the group.
template <typename Proxy>
struct OutletWordsRow {
    std::uint32_t id;
    Case<Proxy> answer;
};

// Answers 166 for a per-outlet group's id from the rows (true), or leaves
// the statement to the caller (false).
template <typename Proxy, std::size_t N>
bool AnswerOutletWords(const OutletWordsRow<Proxy> (&rows)[N], Proxy& ups, kelo::driver::Statement& statement)
{
    if (statement.params.empty()) {
        return false;
    }
    for (const OutletWordsRow<Proxy>& row : rows) {
        if (row.id == statement.params[0]) {
            row.answer(ups, statement);
            return true;
        }
    }
    return false;
}

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
