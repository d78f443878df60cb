/*
 * Checks observer broadcasting, random text generation and resizable byte buffers through their
 * public calls. The observer tests share a recorder that counts its calls and can log itself or
 * run an action while being called, which lets a test compare call order and change registrations
 * in the middle of a broadcast. The text tests go through one helper that surrounds the output
 * with marker bytes. The buffer tests share one table of size pairs that a resize must turn down,
 * and run each pair against a buffer that already holds a block.
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "utility/autobuffer.h"
#include "utility/strgenerator.h"
#include "utility/subject.h"

namespace veltranova {
namespace utility {
namespace {

// ---- Subject and observers -------------------------------------------------

// Records the order of calls in a shared log; may run an action when called.
class Recorder : public Observer {
public:
    // Copies of a recorder keep the same log pointer, so several recorders can write to one log.
    // With the default null, calls are counted but not logged.
    explicit Recorder(std::vector<const Recorder*>* log = nullptr) : m_log(log) {}
    void operator()(Subject& subject) override {
        ++calls;
        lastSubject = &subject;
        if (m_log != nullptr) {
            m_log->push_back(this);
        }
        // Runs last, so the call is already counted and logged when the action changes the
        // subject's registrations.
        if (action) {
            action(subject);
        }
    }
    int calls = 0;
    Subject* lastSubject = nullptr;
    std::function<void(Subject&)> action;

private:
    // Not owned; the log has to outlive the broadcasts that reach this recorder.
    std::vector<const Recorder*>* m_log;
};

template <typename T>
class SubjectTest : public ::testing::Test {
protected:
    T subject;
};
using Subjects = ::testing::Types<SubjectImp, SubjectAdaptor>;
// Each TYPED_TEST below runs once per listed type, with a new subject every time. The tests write
// this->subject because the member sits in a base class that depends on the template parameter.
TYPED_TEST_SUITE(SubjectTest, Subjects);

TYPED_TEST(SubjectTest, RegistersOnceAndUnregistersOnce) {
    Recorder observer;
    EXPECT_TRUE(this->subject.Register(observer));
    // A duplicate is refused without a second entry: the broadcast that follows reaches the
    // observer once, not twice.
    EXPECT_FALSE(this->subject.Register(observer));
    this->subject.Broadcast();
    EXPECT_EQ(observer.calls, 1);

    EXPECT_TRUE(this->subject.Unregister(observer));
    EXPECT_FALSE(this->subject.Unregister(observer));
    this->subject.Broadcast();
    EXPECT_EQ(observer.calls, 1);
}

TYPED_TEST(SubjectTest, BroadcastInAddressOrderSkippingTheExcluded) {
    std::vector<const Recorder*> log;
    // Vector elements lie next to each other, so index order is address order. The vector must not
    // grow after registration, as that would move the observers.
    std::vector<Recorder> observers(4, Recorder(&log));
    // Registered out of address order.
    for (int i : {2, 0, 3, 1}) {
        ASSERT_TRUE(this->subject.Register(observers[i]));
    }
    this->subject.Broadcast();
    EXPECT_EQ(log, (std::vector<const Recorder*>{&observers[0], &observers[1], &observers[2], &observers[3]}));

    log.clear();
    this->subject.Broadcast(observers[1]);
    EXPECT_EQ(log, (std::vector<const Recorder*>{&observers[0], &observers[2], &observers[3]}));

    // Leaving out an observer that is not registered leaves out nobody.
    log.clear();
    Recorder stranger;
    this->subject.Broadcast(stranger);
    EXPECT_EQ(log.size(), 4u);
    EXPECT_EQ(stranger.calls, 0);
}

TEST(SubjectImp, ObserversGetTheSubjectAndMayUnregisterDuringBroadcast) {
    SubjectImp subject;
    Recorder first;
    Recorder second;
    // The placement of the two locals is not fixed, so they are sorted by address to know which
    // one the broadcast reaches first.
    Recorder* const low = &first < &second ? &first : &second;
    Recorder* const high = low == &first ? &second : &first;
    // Each unregisters itself and the lower one removes the other as well.
    low->action = [&](Subject& s) {
        s.Unregister(*low);
        s.Unregister(*high);
    };
    // By the time this runs, the lower observer has already removed this one, so the call finds
    // nothing to remove and must cope with that.
    high->action = [&](Subject& s) { s.Unregister(*high); };
    subject.Register(first);
    subject.Register(second);

    subject.Broadcast();
    EXPECT_EQ(low->lastSubject, &subject);
    EXPECT_FALSE(subject.Unregister(first));
    EXPECT_FALSE(subject.Unregister(second));
    subject.Broadcast();
    // Both were registered when the broadcast began; none is called after.
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 1);
}

// ---- strGenerator -----------------------------------------------------------

const std::string kAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

std::string Generate(std::int32_t length) {
    // The eight extra bytes are a guard zone. For length 16 the buffer has 24 bytes: text in 0 to
    // 15, the NUL at 16 and '#' in 17 to 23. '#' is outside the alphabet, so generated text cannot
    // pass for it.
    std::vector<char> buffer(static_cast<std::size_t>(length) + 8, '#');
    strGenerator(length).generate(buffer.data());
    // The NUL is the last byte written; the room behind it is untouched.
    EXPECT_EQ(buffer[static_cast<std::size_t>(length)], '\0');
    for (std::size_t i = static_cast<std::size_t>(length) + 1; i < buffer.size(); ++i) {
        EXPECT_EQ(buffer[i], '#');
    }
    // The copy stops at the first NUL, so one written too early shows up as a short string in the
    // callers' size check.
    return std::string(buffer.data());
}

TEST(strGenerator, WritesLengthCharactersOfTheAlphabet) {
    // Length 0 is valid and yields just the NUL; the alphabet search then finds nothing in the
    // empty string and also returns npos.
    for (std::int32_t length : {0, 1, 16, 100}) {
        const std::string text = Generate(length);
        EXPECT_EQ(text.size(), static_cast<std::size_t>(length));
        EXPECT_EQ(text.find_first_not_of(kAlphabet), std::string::npos) << text;
    }
}

TEST(strGenerator, CallsDifferAndCoverTheAlphabet) {
    // Two fair 16-character draws agree with odds of about 1 in 4.8e28.
    EXPECT_NE(Generate(16), Generate(16));
    // 3200 fair draws miss one of 62 characters with odds far below 1e-18.
    std::set<char> seen;
    for (int i = 0; i < 200; ++i) {
        for (char c : Generate(16)) {
            seen.insert(c);
        }
    }
    EXPECT_EQ(seen.size(), kAlphabet.size());
}

TEST(strGenerator, LeavesTheCRandomGeneratorAlone) {
    std::srand(12345);
    // Elements of a braced list are evaluated left to right, so these are the first three values
    // in sequence.
    const int expected[] = {std::rand(), std::rand(), std::rand()};
    std::srand(12345);
    // Same seed, now with a generation between the draws. If generating called rand or srand, the
    // second and third values would no longer match.
    const int first = std::rand();
    Generate(16);
    const int second = std::rand();
    Generate(16);
    const int third = std::rand();
    EXPECT_EQ(first, expected[0]);
    EXPECT_EQ(second, expected[1]);
    EXPECT_EQ(third, expected[2]);
}

// ---- Buffers ------------------------------------------------------------

struct Refused {
    std::int32_t count;
    std::int32_t unit;
};
// Zero, negative factors (also two that multiply to a positive number),
// a product that wraps to 131073 in 32 bits, and one beyond 32-bit sizes.
const Refused kRefused[] = {{0, 8}, {8, 0}, {-4, 2}, {4, -2}, {-4, -2}, {65537, 65537}, {INT32_MAX, 2}};

TEST(SizedAutoBuffer, StartsWithTheGivenSize) {
    SizedAutoBuffer empty;
    EXPECT_EQ(empty.Block(), nullptr);
    EXPECT_EQ(empty.Size(), 0);
    EXPECT_EQ(empty.UnitSize(), 1);

    SizedAutoBuffer sized(10);
    ASSERT_NE(sized.Block(), nullptr);
    // Writing all ten bytes lets a memory checker notice a block that is too small.
    std::memset(sized.Block(), 0xA5, 10);
    EXPECT_EQ(sized.Size(), 10);
    EXPECT_EQ(sized.UnitSize(), 1);
}

TEST(SizedAutoBuffer, ResizeProvidesCountTimesUnit) {
    SizedAutoBuffer buffer(3);
    unsigned char* block = buffer.Resize(4, 2);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block, buffer.Block());
    std::memset(block, 0xA5, 8);
    // The size is the product in bytes, 4 * 2 = 8, not the count, and it replaces the 3 from
    // construction.
    EXPECT_EQ(buffer.Size(), 8);
    EXPECT_EQ(buffer.UnitSize(), 2);
}

TEST(SizedAutoBuffer, RefusedResizeEmptiesButKeepsTheSizes) {
    for (const Refused& r : kRefused) {
        SizedAutoBuffer buffer;
        ASSERT_NE(buffer.Resize(4, 2), nullptr);
        EXPECT_EQ(buffer.Resize(r.count, r.unit), nullptr) << r.count << " x " << r.unit;
        EXPECT_EQ(buffer.Block(), nullptr);
        // The size still reads 8 although the block is gone, so callers must test the block or
        // Resize's result, not the size.
        EXPECT_EQ(buffer.Size(), 8);
        EXPECT_EQ(buffer.UnitSize(), 2);
    }
}

TEST(AutoBuffer, ResizeProvidesCountTimesUnitOrNone) {
    AutoBuffer buffer;
    EXPECT_EQ(buffer.Block(), nullptr);
    unsigned char* block = buffer.Resize(3, 5);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block, buffer.Block());
    std::memset(block, 0xA5, 15);
    for (const Refused& r : kRefused) {
        // Gives the buffer a block again before each case; otherwise the null checked below could
        // be left over from the previous refusal.
        ASSERT_NE(buffer.Resize(1, 1), nullptr);
        EXPECT_EQ(buffer.Resize(r.count, r.unit), nullptr) << r.count << " x " << r.unit;
        EXPECT_EQ(buffer.Block(), nullptr);
    }
}

}  // namespace
}  // namespace utility
}  // namespace veltranova
