#pragma once
// The attribute record of every property cache entry of a v2e dialect proxy
// (V2eUps or V2eODMUps) by property id, registered or not, and the
// registration of a dialect's ids in its property map.
//
// Each proxy declares its cache entries itself, in its own order; the
// entries both dialects have carry the same names in both classes, so the
// rows that lead from their ids to their records stand once, in
// EnterShared, a template over the proxy class. Each proxy's constructor
// enters the shared rows and its own, then sets the initial attributes and
// registers its ids from its own tables (those differ between the dialects).
//
// The records point into the proxy that holds this map, so it is never
// copied. Filled by the proxy's constructor, read on the proxy thread.
#include <cstddef>
#include <map>
#include <utility>

#include "ups/complete/serialups/serialfamily.h"
#include "ups/complete/valueproperty.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {

class V2eDialectRecords {
public:
    V2eDialectRecords() = default;
    V2eDialectRecords(const V2eDialectRecords&) = delete;
    V2eDialectRecords& operator=(const V2eDialectRecords&) = delete;

    // Enters the records of the entries both dialects have. Instantiated
    // for V2eUps and V2eODMUps (v2edialect_records.cpp).
    template <typename Dialect>
    void EnterShared(Dialect& ups);

    // Enters the records of a dialect's own entries.
    template <std::size_t N>
    void Enter(const std::pair<int, VALUE_PROPERTY*> (&own)[N])
    {
        for (const auto& record : own) {
            m_byId.emplace(record.first, record.second);
        }
    }

    // Sets the initial attributes of the listed ids (every other record
    // stays all clear) and registers the given ids in properties. Every id
    // named must have a record.
    template <std::size_t P, std::size_t I>
    void SetUp(const AttributePattern (&patterns)[P], const int (&registered)[I],
               std::map<int, VALUE_PROPERTY*>& properties) const
    {
        ApplyAttributePatterns(patterns, m_byId);
        for (int id : registered) {
            properties.emplace(id, m_byId.at(id));
        }
    }

    // The record of the entry with this id; null for an id without entry.
    VALUE_PROPERTY* Find(int id) const;

private:
    std::map<int, VALUE_PROPERTY*> m_byId;
};

}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
