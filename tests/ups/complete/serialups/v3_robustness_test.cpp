// Replies the V3 proxy cannot trust: support lists, status and item replies
// and change notices of random length and content, echo right or wrong.
// Every start-up and poll ends with a defined result, the exchanges of a
// poll stay bounded, and the statements that follow answer a status the
// agent knows (the sanitizers catch what a bad reply could break).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>

#include "kelo/driver/statement.h"
#include "kelo/driver/statementcatalogue.h"
#include "support/v3sim.h"
#include "support/v3upsrig.h"

namespace veltranova {
namespace test {
namespace {

// The commands a UPS may be asked at start-up and in a poll.
const int COMMANDS[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x09, 0x0A, 0x0B, 0x20, 0x21, 0x22,
                        0x23, 0x24, 0x25, 0x27, 0x28, 0x3D, 0x3E, 0x3F, 0x80, 0x81, 0x82, 0x83, 0x84, 0x85,
                        0x86, 0x87, 0x88, 0x8A};

std::string RandomReply(std::mt19937& random, int command)
{
    std::uniform_int_distribution<int> length(0, 9);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> kind(0, 3);
    std::string reply;
    const int size = length(random);
    for (int n = 0; n < size; ++n) {
        reply += static_cast<char>(byte(random));
    }
    // Mostly the right echo, so that the decoders see the bytes after it.
    if (command >= 0x20 && !reply.empty() && kind(random) != 0) {
        reply[0] = static_cast<char>(command);
    }
    return reply;
}

V3Profile RandomProfile(std::mt19937& random)
{
    V3Profile profile = V3DefaultProfile();
    std::uniform_int_distribution<int> change(0, 15);
    for (const int command : COMMANDS) {
        if (change(random) == 0) {
            profile.payloads[command] = RandomReply(random, command);
        }
    }
    return profile;
}

TEST(V3Robustness, RandomRepliesThroughStartUpPollsAndStatements)
{
    std::mt19937 random(20261226);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof COMMANDS / sizeof COMMANDS[0]) - 1);
    std::uniform_int_distribution<std::uint32_t> id(0, kelo::driver::STMT_LAST_ID);
    std::uniform_int_distribution<std::uint32_t> value(0, 0xFFFFFFFFu);
    std::uniform_int_distribution<int> small(0, 300);
    const std::set<std::uint32_t> statuses = {0, 2, 3, 4};
    int ready = 0;
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        V3DirectRig rig(RandomProfile(random));
        if (!rig.Prepare()) {
            continue;
        }
        ++ready;
        for (int poll = 0; poll < 5; ++poll) {
            for (int n = 0; n < 3; ++n) {
                const int command = COMMANDS[pick(random)];
                rig.sim.SetPayload(command, RandomReply(random, command));
            }
            const std::size_t before = rig.sim.Requests().size();
            rig.ups.FetchStatus();
            // Eight steps of at most three tries, eight notice items of two.
            EXPECT_LE(rig.sim.Requests().size() - before, 8u * 3u + 8u * 2u);
            for (int n = 0; n < 20; ++n) {
                const std::uint32_t asked = id(random);
                const std::uint32_t first = n % 2 == 0 ? value(random) : static_cast<std::uint32_t>(small(random));
                const kelo::driver::Statement answer = rig.Ask(asked, {first, value(random)});
                EXPECT_EQ(statuses.count(answer.status), 1u) << asked << " answered " << answer.status;
            }
        }
    }
    EXPECT_GT(ready, 5) << ready << " of 60 UPSes got through their start-up";
}

}  // namespace
}  // namespace test
}  // namespace veltranova
