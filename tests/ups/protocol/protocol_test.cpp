/*
 * Checks three parts of the UPS protocol layer: turning reply text into scaled integers, forming
 * and comparing firmware versions, and one command and reply exchange over a link. The first two
 * run through tables of inputs and expected results. In the exchange tests a requester supplies
 * the command, Request::Process writes it to a scripted link and reads once, and a recording
 * responser takes the reply and decides the outcome. Link and responser both keep records, so a
 * case can tell a refused reply from a read that never took place.
 */
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fakecomm.h"
#include "ups/protocol/firmwareversion.h"
#include "ups/protocol/protocol.h"

namespace veltranova {
namespace ups {
namespace protocol {
namespace {

using test::FakeComm;

// ---- TurnToNumber ----

struct NumberCase {
    std::string text;
    // Selects base 16 for whole numbers only; a text with a decimal point is read as decimal
    // either way.
    bool hex;
    // Multiplied in before the fraction is cut, so "12.5" with scale 10 gives 125, while "12.9"
    // with scale 1 gives 12.
    int scale;
    bool ok;
    int value;  // checked only when ok
};

TEST(TurnToNumber, ReadsDecimalAndHexTexts)
{
    // Reading stops at the first character that cannot continue the number, so "1A" in decimal
    // gives 1 and "0x1A" gives 0. An exponent marker without digits is stricter: "1.0e" is refused
    // as a whole.
    const std::vector<NumberCase> cases = {
        // Decimal fractions come out exact, truncated toward zero.
        {"230.1", false, 1000, true, 230100},
        {"8.2", false, 1000, true, 8200},
        {"0.3", false, 10, true, 3},
        {"12.5", false, 10, true, 125},
        {"-0.26", false, 1000, true, -260},
        {"12.9", false, 1, true, 12},
        {"-12.9", false, 1, true, -12},
        {"-0.0009", false, 1000, true, 0},
        {"49.999", true, 1000, true, 49999},  // the hex choice does not touch a fraction
        {"5.", false, 2, true, 10},
        {".5", false, 4, true, 2},
        {"0.000000000000000000000000000000000000001", false, 1000, true, 0},
        {"1.5e3", false, 1, true, 1500},
        {"2.5E-1", false, 1000, true, 250},
        {"12.5abc", false, 10, true, 125},
        {"1.2.3", false, 10, true, 12},
        {" \t-3.75", false, 100, true, -375},
        {"7 and a full stop.", false, 2, true, 14},
        // Integers.
        {"1A", true, 1, true, 26},
        {"1A", false, 1, true, 1},
        {"-1a", true, 2, true, -52},
        {"0x1A", true, 1, true, 26},
        {"0x1A", false, 1, true, 0},
        {" 7", false, 3, true, 21},
        {"+4", false, 2, true, 8},
        {"042", false, 1, true, 42},
        {"12", false, -1000, true, -12000},
        // No number.
        {"", false, 1, false, 0},
        {"   ", false, 1, false, 0},
        {"abc", false, 1, false, 0},
        {"-", false, 1, false, 0},
        {".", false, 1000, false, 0},
        {"-.e5", false, 1000, false, 0},
        {"G1", true, 1, false, 0},
        {"0x", true, 1, false, 0},
        {"0xG", true, 1, false, 0},
        {"1.0e", false, 7, false, 0},  // an exponent marker needs digits
        {"1.0e+x", false, 7, false, 0},
    };
    for (const NumberCase& c : cases) {
        // The pair holds the scaled value first and whether the text was a usable number second.
        // Callers must look at the second, since 0 is also a valid value.
        const std::pair<int, bool> result = helper::TurnToNumber(c.text, c.hex, c.scale);
        EXPECT_EQ(result.second, c.ok) << '"' << c.text << '"';
        if (c.ok) {
            EXPECT_EQ(result.first, c.value) << '"' << c.text << '"';
        }
    }
}

TEST(TurnToNumber, RefusesWhatDoesNotFitAnInt)
{
    // The limit applies to the scaled result, not to the number in the text: 2147484 fits an int,
    // but times 1000 it does not. In 32 bits, hexadecimal 10000 times 65536 would wrap to 0, so it
    // has to be refused. The negative side reaches one further, which is why -2147483.648 passes
    // and 2147483.648 fails.
    const std::vector<NumberCase> cases = {
        {"2147483647", false, 1, true, INT_MAX},
        {"-2147483648", false, 1, true, INT_MIN},
        {"2147483648", false, 1, false, 0},
        {"-2147483649", false, 1, false, 0},
        {"2147484", false, 1000, false, 0},
        {"-2147483", false, 1000, true, -2147483000},
        {"99999999999999999999999", false, 1, false, 0},
        {"7FFFFFFF", true, 1, true, INT_MAX},
        {"80000000", true, 1, false, 0},
        {"FFFFFFFF", true, 1, false, 0},
        {"10000", true, 65536, false, 0},
        {"2147483.647", false, 1000, true, INT_MAX},
        {"2147483.648", false, 1000, false, 0},
        {"-2147483.648", false, 1000, true, INT_MIN},
        {"-2147483.649", false, 1000, false, 0},
        {"4294967296.5", false, 1, false, 0},
        {"12345678901234567890.1", false, 1, false, 0},
        {"1.0e400", false, 1, false, 0},
        {"1.0e-400", false, 1000, true, 0},
        {"3.0", false, INT_MIN, false, 0},
        {"1.0", false, INT_MIN, true, INT_MIN},
        {"-1", false, INT_MIN, false, 0},
    };
    for (const NumberCase& c : cases) {
        const std::pair<int, bool> result = helper::TurnToNumber(c.text, c.hex, c.scale);
        EXPECT_EQ(result.second, c.ok) << '"' << c.text << "\" scale " << c.scale;
        if (c.ok) {
            EXPECT_EQ(result.first, c.value) << '"' << c.text << "\" scale " << c.scale;
        }
    }
    // A very long number is refused without growing past the limits.
    EXPECT_FALSE(helper::TurnToNumber(std::string(5000, '9') + ".5", false, 1000).second);
    // Truncation must hold even for 5000 digits. Parsed as a double, this text would round to 1.0
    // and give 1000 instead of 999.
    EXPECT_EQ(helper::TurnToNumber("0." + std::string(5000, '9'), false, 1000), std::make_pair(999, true));
}

// ---- FirmwareVersion ----

TEST(FirmwareVersion, TextsOfThePackedAndThePartForms)
{
    // The two forms write their texts differently. The packed form puts dots between all parts and
    // drops trailing zero parts beyond the second: 0x01020300 is "1.2.3". The part form has one
    // dot and joins the rest: 1, 2, 0, 4 is "1.204".
    struct Case {
        FirmwareVersion version;
        std::uint32_t packed;
        const char* text;
        // Shown in the text but not held in the packed value, which has room for four bytes only.
        int fifth;
    };
    const Case cases[] = {
        {FirmwareVersion(0x01020004u), 0x01020004u, "1.2.0.4", 0},
        {FirmwareVersion(0x01020300u), 0x01020300u, "1.2.3", 0},
        {FirmwareVersion(0x01020000u), 0x01020000u, "1.2", 0},
        {FirmwareVersion(0xFF0A0B0Cu), 0xFF0A0B0Cu, "255.10.11.12", 0},
        {FirmwareVersion(0u), 0u, "0.0", 0},
        {FirmwareVersion(1, 2, 0, 4), 0x01020004u, "1.204", 0},
        {FirmwareVersion(1, 2, 3, 4), 0x01020304u, "1.234", 0},
        {FirmwareVersion(1, 2, 3, 0), 0x01020300u, "1.23", 0},
        {FirmwareVersion(1, 2, 0, 0), 0x01020000u, "1.2", 0},
        {FirmwareVersion(255, 0, 0, 1), 0xFF000001u, "255.001", 0},
        {FirmwareVersion(1, 2, 3, 4, 5), 0x01020304u, "1.2345", 5},
        {FirmwareVersion(1, 2, 0, 0, 5), 0x01020000u, "1.2005", 5},
        {FirmwareVersion(1, 2, 0, 0, 0), 0x01020000u, "1.2", 0},
        // Parts are kept to their byte and never spill into the part above.
        {FirmwareVersion(1, 300, 0, 0), 0x012C0000u, "1.44", 0},
        {FirmwareVersion(1, 2, 0, -1), 0x010200FFu, "1.20255", 0},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.version.IsValid()) << c.text;
        // For a part of 300 only the low byte stays: 300 - 256 is 44, or 0x2C, and the first part
        // remains 1.
        EXPECT_EQ(c.version.packed, c.packed) << c.text;
        EXPECT_EQ(c.version.text, c.text);
        EXPECT_EQ(c.version.fifth, c.fifth) << c.text;
    }
}

TEST(FirmwareVersion, ComparesPackedValuesUnsigned)
{
    // Each part outranks all the parts after it: 0x01010909 is below 0x01020000 although its last
    // two parts are larger.
    EXPECT_TRUE(FirmwareVersion(1, 1, 9, 9) < FirmwareVersion(1, 2, 0, 0));
    EXPECT_TRUE(FirmwareVersion(1, 2, 0, 1) > FirmwareVersion(1, 2, 0, 0));
    EXPECT_TRUE(FirmwareVersion(0x80000000u) > FirmwareVersion(1, 2, 0, 0));  // top bit set: still larger
    // A first part of 200 gives 0xC8000000, which would be negative in a signed comparison and
    // sort below every smaller version.
    EXPECT_TRUE(FirmwareVersion(200, 0, 0, 0) >= FirmwareVersion(0x7F000000u));
    // Same packed value, different texts: the same version.
    EXPECT_TRUE(FirmwareVersion(0x01020004u) == FirmwareVersion(1, 2, 0, 4));
    EXPECT_FALSE(FirmwareVersion(0x01020004u) != FirmwareVersion(1, 2, 0, 4));
    // The fifth part takes no part in comparisons, so these two rank as equal.
    EXPECT_TRUE(FirmwareVersion(1, 2, 0, 0) <= FirmwareVersion(1, 2, 0, 0, 7));
}

TEST(FirmwareVersion, FirstPartOutsideItsRangeMakesAnInvalidVersion)
{
    // In the part form the first part must be from 1 to 255. The range has to be checked before
    // parts are cut to a byte, or -1 would pass as 255.
    const FirmwareVersion invalid[] = {
        FirmwareVersion(0, 1, 2, 3), FirmwareVersion(256, 1, 2, 3), FirmwareVersion(-1, 0, 0, 0),
        FirmwareVersion(INT_MAX, 9, 9, 9, 9), FirmwareVersion(INT_MIN, 1, 1, 1),
    };
    for (const FirmwareVersion& version : invalid) {
        EXPECT_FALSE(version.IsValid());
        EXPECT_EQ(version.packed, 0u);
        EXPECT_EQ(version.text, "");
        EXPECT_EQ(version.fifth, 0);
        // With a packed value of 0, an invalid version sorts below real ones, so a "new enough"
        // test fails for it.
        EXPECT_TRUE(version < FirmwareVersion(1, 0, 0, 0));
    }
    // An invalid version also has a packed value of 0, so validity cannot be worked out from that
    // value.
    EXPECT_TRUE(FirmwareVersion(0u).IsValid());  // any packed value is a version
}

// ---- Request::Process ----

class TextRequester : public Requester {
public:
    explicit TextRequester(std::string text) : m_text(std::move(text)) {}
    // Returns a reference to the member, so the requester must outlive its use. A temporary passed
    // to Process lives until that call is over.
    const std::string& operator()() const override { return m_text; }

private:
    std::string m_text;
};

// Ends its reply as configured and records what it was handed. It keeps
// the default Delimiters.
class RecordingResponser : public Responser {
public:
    // For both numbers -1 means that no such limit is set. With both at -1 the read goes on until
    // the link falls silent.
    RecordingResponser(int delimiter, int exactLength, bool accept)
        : m_delimiter(delimiter), m_exactLength(exactLength), m_accept(accept)
    {
    }
    bool operator()(const std::string& reply) override
    {
        replies.push_back(reply);
        // This answer becomes the result of Process once a read has succeeded.
        return m_accept;
    }
    int Delimiter() const override
    {
        // Counted so that a test can prove the single delimiter was never consulted. The counter
        // is mutable because this method is const.
        ++delimiterAsked;
        return m_delimiter;
    }
    int ExactLength() const override { return m_exactLength; }

    std::vector<std::string> replies;
    mutable int delimiterAsked = 0;

private:
    int m_delimiter;
    int m_exactLength;
    bool m_accept;
};

class SetResponser : public RecordingResponser {
public:
    SetResponser(std::string delimiters, int exactLength)
        : RecordingResponser('X', exactLength, true), m_delimiters(std::move(delimiters))
    {
    }
    const std::string& Delimiters() const override { return m_delimiters; }

private:
    std::string m_delimiters;
};

struct ExchangeCase {
    const char* what;
    // Otherwise the count the link reports for the write, where -1 is an error.
    int writeAnswer;  // -2: the whole length
    std::vector<std::string> reply;
    int delimiter;
    // The byte count that ends the read, or -1 for none.
    int exactLength;
    bool accept;
    bool result;
    bool read;                 // whether a read took place (and the responser was called)
    std::string handed;        // the reply handed to the responser
    std::string endChars;      // the terminator set of the read
};

TEST(RequestProcess, ExchangesOverTheLink)
{
    // Longer than the 4096 bytes of one read, so the cut becomes visible.
    const std::string big(5000, 'x');
    const std::vector<ExchangeCase> cases = {
        {"reply to its terminator", -2, {"(230.1 ", "50.0)\r", "late"}, '\r', -1, true, true, true,
         "(230.1 50.0)\r", "\r"},
        {"reply of an exact length", -2, {"abc", "de", "fgh"}, -1, 5, true, true, true, "abcde", ""},
        {"no end byte: up to silence", -2, {"ab", "cd"}, -1, -1, true, true, true, "abcd", ""},
        {"at most 4096 bytes", -2, {big}, -1, -1, true, true, true, big.substr(0, 4096), ""},
        {"silence hands an empty reply", -2, {}, '\r', -1, true, true, true, "", "\r"},
        {"the parser refuses", -2, {"#NAK\r"}, '\r', -1, false, false, true, "#NAK\r", "\r"},
        {"short write", 2, {"(ok\r"}, '\r', -1, true, false, false, "", ""},
        {"nothing written", 0, {"(ok\r"}, '\r', -1, true, false, false, "", ""},
        {"write error", -1, {"(ok\r"}, '\r', -1, true, false, false, "", ""},
    };
    for (const ExchangeCase& c : cases) {
        FakeComm link;
        FakeComm::Script& script = link.On("Q1\r");
        // Without a scripted reply the link stays silent, and the responser still gets an empty
        // string.
        if (!c.reply.empty()) {
            script.Reply(c.reply);
        }
        if (c.writeAnswer != -2) {
            script.WriteAnswers(c.writeAnswer);
        }
        Request request(&link);
        RecordingResponser responser(c.delimiter, c.exactLength, c.accept);

        EXPECT_EQ(request.Process(TextRequester("Q1\r"), responser), c.result) << c.what;
        // The command is offered exactly once, also after a short or failed write: there is no
        // second attempt. The record holds the whole text offered, not the part the link accepted.
        EXPECT_EQ(link.Written(), std::vector<std::string>{"Q1\r"}) << c.what;
        const std::vector<FakeComm::ReadRecord> reads = link.Reads();
        if (!c.read) {
            EXPECT_TRUE(reads.empty()) << c.what;
            // After an incomplete write the responser must not be called, as any reply would
            // belong to a damaged command.
            EXPECT_TRUE(responser.replies.empty()) << c.what;
            continue;
        }
        // Stops the test here if the count is wrong, because the next lines index the first read.
        ASSERT_EQ(reads.size(), 1u) << c.what;
        EXPECT_EQ(reads[0].size, 4096) << c.what;
        EXPECT_EQ(reads[0].endChars, c.endChars) << c.what;
        EXPECT_EQ(reads[0].expected, c.exactLength) << c.what;
        EXPECT_EQ(responser.replies, std::vector<std::string>{c.handed}) << c.what;
    }
}

TEST(RequestProcess, ADelimiterSetIsReadWithTheStringForm)
{
    FakeComm link;
    link.On("M\r").Reply({"12", "3\n", "rest"});
    Request request(&link);
    // The set ends the read at the line feed after 4 bytes, although 9 were expected; whichever
    // limit comes first wins.
    SetResponser responser("\r\n", 9);
    EXPECT_TRUE(request.Process(TextRequester("M\r"), responser));
    ASSERT_EQ(link.Reads().size(), 1u);
    EXPECT_EQ(link.Reads()[0].endChars, "\r\n");
    EXPECT_EQ(link.Reads()[0].expected, 9);
    // Once a responser supplies a set, its single delimiter is not asked for.
    EXPECT_EQ(responser.delimiterAsked, 0);
    EXPECT_EQ(responser.replies, std::vector<std::string>{"123\n"});
}

TEST(RequestProcess, RepliesKeepTheirBytes)
{
    // The explicit length is needed: built from the literal alone, the string would end at the
    // zero byte.
    const std::string binary("\x01\x03\x00\x02\xff\r", 6);
    FakeComm link;
    link.On(std::string("\x01\x00", 2)).Reply(binary);
    Request request;
    RecordingResponser responser('\r', -1, true);
    EXPECT_FALSE(request.Process(TextRequester(std::string("\x01\x00", 2)), responser));  // no link yet
    EXPECT_TRUE(link.Written().empty());
    // The same request object becomes usable as soon as it has a link.
    request.Setup(&link);
    EXPECT_TRUE(request.Process(TextRequester(std::string("\x01\x00", 2)), responser));
    EXPECT_EQ(link.Written(), std::vector<std::string>{std::string("\x01\x00", 2)});
    EXPECT_EQ(responser.replies, std::vector<std::string>{binary});
}

// A link whose read answers a fixed count, as a faulty link might.
class CountingLink : public FakeComm {
public:
    explicit CountingLink(int count) : m_count(count) {}

protected:
    // Leaves the buffer untouched, so only the reported count differs from case to case.
    int ReadWithin(void*, int, const std::string&, int) override { return m_count; }

private:
    int m_count;
};

TEST(RequestProcess, AFailedOrImpossibleReadCountIsRefused)
{
    // 4097 is one more than the buffer holds. Believing it would build the reply from memory past
    // the end.
    for (const int count : {-1, -5, 4097, INT_MAX}) {
        CountingLink link(count);
        Request request(&link);
        RecordingResponser responser('\r', -1, true);
        EXPECT_FALSE(request.Process(TextRequester("Q\r"), responser)) << count;
        EXPECT_TRUE(responser.replies.empty()) << count;
    }
    // The largest count that fits must still be accepted.
    CountingLink full(4096);
    Request request(&full);
    RecordingResponser responser('\r', -1, true);
    EXPECT_TRUE(request.Process(TextRequester("Q\r"), responser));
    ASSERT_EQ(responser.replies.size(), 1u);
    EXPECT_EQ(responser.replies[0], std::string(4096, '\0'));  // the buffer starts cleared
}

}  // namespace
}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
