#pragma once
// The decoder of the records an MA UPS pushes in push mode: "(nnn){value}",
// one after the other, possibly split across reads. Numeric items 1 to 12
// and the bits of the flag words 21 to 24 become status indexes 1 to 36;
// each update is reported to a handler in stream order.
#include <bitset>
#include <cstddef>
#include <string>

#include "ups/protocol/map_protocol.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace ma {

// Receives the updated status indexes.
class InitiativeResponseHandler {
public:
    virtual ~InitiativeResponseHandler() = default;
    virtual void OnResponse(unsigned int index, unsigned int value) = 0;
    virtual void OnResponse(unsigned int index, bool flag) { OnResponse(index, flag ? 1u : 0u); }
};

// A handler that keeps nothing.
class DummyInitiativeResponseHandler : public InitiativeResponseHandler {
public:
    using InitiativeResponseHandler::OnResponse;
    void OnResponse(unsigned int index, unsigned int value) override {}
};

// What Value throws for an index beyond the table.
class IndexInvalidException {
};

class InitiativeResponser : public Responser {
public:
    // Status indexes 0 to 36; index 0 is never used.
    static constexpr std::size_t INDEX_COUNT = 37;
    // The longest unfinished record kept for the next call; a stream that
    // never closes a record is dropped rather than kept without end.
    static constexpr std::size_t PENDING_LIMIT = 4096;

    // The handler of a responser made without one; never destroyed.
    static DummyInitiativeResponseHandler& m_DummyInitiativeResponseHandler;

    InitiativeResponser();
    explicit InitiativeResponser(InitiativeResponseHandler& handler);

    // Decodes what came; always true with code 0.
    bool operator()(const std::string& text) override;
    // Read to the read expiry: no end byte.
    const std::string& Delimiters() const override;

    // The last value of index; throws IndexInvalidException from INDEX_COUNT on.
    int Value(unsigned int index) const;
    // Whether the last call reported index.
    bool Available(unsigned int index) const;
    void ResetAvailables() { m_available.reset(); }
    // True when the last call reported no index.
    bool NothingUpdated() const { return m_nothingUpdated; }
    // Forgets the unfinished record: the text that follows comes from
    // another read, after a write discarded the rest of the stream.
    void DropPending() { m_pending.clear(); }
    const std::string& Pending() const { return m_pending; }

    // Applies one record.
    void UpdateItem(unsigned int item, const std::string& value);

private:
    bool m_nothingUpdated = false;
    InitiativeResponseHandler& m_handler;
    std::bitset<INDEX_COUNT> m_available;
    int m_values[INDEX_COUNT] = {};
    std::string m_pending;
};

}  // namespace ma
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
