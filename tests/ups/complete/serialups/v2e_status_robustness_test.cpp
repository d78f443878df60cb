// Status records the proxy cannot trust: garbled, truncated, out of range or
// announcing items in numbers. Each poll ends with a defined result, the
// follow-up exchanges of a record stay bounded, and the proxy's cache stays
// usable (the sanitizers catch what a bad record could break).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "support/fakecomm.h"
#include "ups/complete/extrainfo.h"
#include "ups/complete/serialups/v2eups.h"
#include "ups/protocol/v2e.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace serialups {
namespace {

struct PollingUps : V2eUps {
    using V2eUps::OnPolling;
    using V2eUps::V2eUps;
};

// A record built from the grammar's pieces with random content: tags with
// numbers of any size and sign, condition and outlet bytes of any value,
// P tags with any item numbers, and stray bytes.
std::string RandomRecord(std::mt19937& random)
{
    static const char TAGS[] = "IOYLBVTFHGRCQNJESWPX";
    std::uniform_int_distribution<int> pieces(0, 12);
    std::uniform_int_distribution<int> tag(0, sizeof(TAGS) - 2);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> digits(0, 12);
    std::uniform_int_distribution<int> kind(0, 9);
    std::string record = kind(random) == 0 ? "" : "#";
    const int count = pieces(random);
    for (int n = 0; n < count; ++n) {
        const char letter = TAGS[tag(random)];
        record += letter;
        if (letter == 'S' || letter == 'W') {
            const int bytes = digits(random) % 6;
            for (int b = 0; b < bytes; ++b) {
                record += static_cast<char>(kind(random) < 7 ? (0x80 | byte(random)) : byte(random));
            }
            continue;
        }
        if (kind(random) == 0) {
            record += '-';
        }
        const int length = digits(random);
        for (int d = 0; d < length; ++d) {
            record += static_cast<char>('0' + byte(random) % 10);
            if (kind(random) == 0) {
                record += '.';
            }
        }
        if (kind(random) == 0) {
            record += static_cast<char>(byte(random));
        }
    }
    if (kind(random) != 0) {
        record += '\r';
    }
    return record;
}

TEST(V2eStatusRobustness, NoRecordBreaksThePoll)
{
    test::FakeComm link;
    PollingUps ups(nullptr, ExtraInfo());
    ups.m_request = std::make_unique<protocol::v2e::Request>(&link);
    // Every entry the record feeds is available, on both sides of 2.0, with
    // the follow-ups of the record enabled, so that every step can run.
    for (int id = 0; id < 400; ++id) {
        if (VALUE_PROPERTY* property = ups.Record(id)) {
            property->available = true;
        }
    }
    for (BoolValue* support : {&ups.m_extStatusInput, &ups.m_extStatusInputFrequency, &ups.m_extStatusBypassVoltage,
                               &ups.m_extStatusBypassFrequency, &ups.m_extStatusBypassCurrent}) {
        support->value = true;
    }
    ups.m_modelName.value = "KVZ";
    ups.ConfigChangedValueID();
    ups.m_outletScheduleTurnOff.value.assign(4, false);
    ups.m_outletState.value.assign(4, false);

    std::mt19937 random(20261226);
    for (int poll = 0; poll < 400; ++poll) {
        ups.m_protocolVersion.value = poll % 2 == 0 ? V2E_PROTOCOL_DEFAULT : 0x02070000;
        ups.m_quirks = poll % 3 == 0 ? (QUIRK_OVERLOAD_FROM_LOAD | QUIRK_RUNTIME_ZERO_CONFIRM) : 0;
        const std::string record = RandomRecord(random);
        link.ClearRecords();
        link.On("D\r").Times(1).Reply(record);
        SCOPED_TRACE(testing::Message() << "poll " << poll << ": " << testing::PrintToString(record));
        ups.OnPolling();
        // A record causes at most the four status requests, the three-phase
        // and fault follow-ups and one re-read per announced group.
        EXPECT_LT(link.Written().size(), 200u);
    }
    // Several of the records announced changed items: the re-read ran.
    EXPECT_GT(ups.m_configChangeCount.value, 0u);
}

}  // namespace
}  // namespace serialups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
