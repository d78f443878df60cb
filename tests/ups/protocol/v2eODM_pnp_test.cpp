// The plug-and-play identification on a v2eODM link.
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rs232/comm.h"
#include "support/fakecomm.h"
#include "ups/protocol/v2eODM_pnp.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace v2eODM {
namespace {

using test::FakeComm;

// The string as a device sends it: 7-bit characters with bit 7 set.
std::string High(const std::string& text)
{
    std::string bytes = text;
    for (char& c : bytes) {
        // The detour through unsigned char keeps a negative char from being sign-extended before
        // bit 7 is set.
        c = static_cast<char>(static_cast<unsigned char>(c) | 0x80u);
    }
    return bytes;
}

// An identification counts as a whole or not at all: it must begin with ( and end with ), and
// between them need two characters of revision, three of maker and four of product. Optional
// fields follow, each after a backslash, and two in a row leave the field between them empty. The
// 42 after the user name is cut off, while ZZ in the same place refuses everything.
TEST(V2eOdmPnp, DecodesTheIdentification)
{
    struct Case {
        std::string bytes;
        int code;
        std::string revision;
        std::string manufacturer;
        std::string product;
        std::vector<std::string> optional;  // serial, class, compatible, user
    };
    std::string oneLow = High("(A$ABC0001)");
    // Index 4 is the B of ABC, so the letter is right and only its bit 7 is missing. One such byte
    // among the others is enough for a refusal.
    oneLow[4] = 'B';  // sent without bit 7
    const std::vector<Case> cases = {
        {High("(A$ABC0001)"), 0, "1.00", "ABC", "0001", {"", "", "", ""}},
        {High("(A$ABC0001\\00000001\\UPS\\\\Unit42)"), 0, "1.00", "ABC", "0001", {"00000001", "UPS", "", "Unit"}},
        {High("(A$ABC0001\\00000001\\UPS\\\\UnitZZ)"), RESP_ERR_FORMAT_ESSENTIAL, "", "", "", {"", "", "", ""}},
        {oneLow, RESP_ERR_FORMAT_ESSENTIAL, "", "", "", {"", "", "", ""}},
        {High("(A$ABC0001)x"), RESP_ERR_FORMAT_ESSENTIAL, "", "", "", {"", "", "", ""}},
        {High("A$ABC0001)"), RESP_ERR_FORMAT_ESSENTIAL, "", "", "", {"", "", "", ""}},
        // Too short to hold revision, maker and product before ")".
        {High("(A$ABC01)"), RESP_ERR_FORMAT_ESSENTIAL, "", "", "", {"", "", "", ""}},
        {"", RESP_ERR_EMPTY, "", "", "", {"", "", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        PnpResponser pnp;
        EXPECT_EQ(pnp(c.bytes), c.code == 0);
        EXPECT_EQ(pnp.ErrorCode(), c.code);
        // The text columns of the refused rows are fillers and are not compared.
        if (c.code == 0) {
            EXPECT_EQ(pnp.revision, c.revision);
            EXPECT_EQ(pnp.manufacturer, c.manufacturer);
            EXPECT_EQ(pnp.product, c.product);
            EXPECT_EQ((std::vector<std::string>{pnp.serialNumber, pnp.deviceClass, pnp.compatibleId, pnp.userName}),
                      c.optional);
        }
    }
}

// The identification exchange: the line steps with their pauses, and the
// baud rate set back only when it was not 1200.
TEST(V2eOdmPnp, RunsTheLineSequenceAndRestoresTheRate)
{
    // One rate that has to be changed for the exchange and one that already fits.
    for (const int rate : {2400, 1200}) {
        SCOPED_TRACE(rate);
        FakeComm fake;
        ASSERT_TRUE(fake.SetBaudrate(rate));
        fake.FlushInput(false);
        // Setting the rate and flushing belong to the preparation. The records are cleared after
        // them so that the call list starts with the first call of the request, and the answer is
        // fed last so that the flush cannot take it.
        fake.ClearRecords();
        fake.Feed(High("(A$ABC0001)"));
        RequestPnp request(&fake);
        PnpResponser pnp;
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(request.Process(SimpleRequester("PNP"), pnp));
        const auto took = std::chrono::steady_clock::now() - start;
        // Three pauses of 200 ms, less 10 ms for the clock. The text PNP given to Process is not
        // sent, as the check of the writes below shows.
        EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 590);
        EXPECT_EQ(pnp.product, "0001");

        std::vector<std::string> expected = {"GetPinState"};
        if (rate != 1200) {
            expected.push_back("SetBaudrate(1200)");
        }
        for (const char* call : {"SetPinState(0x008,on)", "SetPinState(0x040,off)", "SetPinState(0x008,off)",
                                 "SetPinState(0x040,off)", "SetPinState(0x008,on)", "SetPinState(0x040,off)",
                                 "SetPinState(0x008,on)", "SetPinState(0x040,on)", "SetPinState(0x008,off)",
                                 "SetPinState(0x040,off)"}) {
            expected.push_back(call);
        }
        if (rate != 1200) {
            expected.push_back("SetBaudrate(2400)");
        }
        EXPECT_EQ(fake.CallTexts(), expected);
        // 200 ms between the groups of line changes before the reading.
        const std::vector<FakeComm::Call> calls = fake.Calls();
        // GetPinState is call 0 and a change of rate, if made, call 1, so the line changes start
        // at 2 or at 1.
        const std::size_t firstPin = rate != 1200 ? 2 : 1;
        // Guards the indexing below: the last group reads up to firstPin + 6.
        ASSERT_GE(calls.size(), firstPin + 8);
        for (std::size_t group = 0; group < 3; ++group) {
            // A group is two line changes, and the pause lies between its second change and the
            // next group's first. At 2400 these are calls 3 and 4, 5 and 6, then 7 and 8.
            const std::size_t last = firstPin + 2 * group + 1;
            const auto pause = std::chrono::duration_cast<std::chrono::milliseconds>(calls[last + 1].at -
                                                                                     calls[last].at);
            EXPECT_GE(pause.count(), 195) << "after group " << group;
        }
        EXPECT_EQ(fake.Baudrate(), rate);
        // Nothing but the empty write of the reading.
        EXPECT_EQ(fake.Written(), std::vector<std::string>{""});
    }
}

}  // namespace
}  // namespace v2eODM
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
