// The value proxies and their notices against a small value double and an
// operator double whose only working part is the notice map.
#include "ups/complete/hidups/proxyusagevalue.h"

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hid/capability.h"
#include "hid/hidoperator.h"
#include "hid/inputnotice.h"
#include "hid/property.h"
#include "support/hidfakes.h"
#include "ups/complete/hidups/hidnotices.h"

namespace veltranova {
namespace ups {
namespace complete {
namespace hidups {
namespace {

using test::FakeOperator;
using test::FakeValue;


// Counts its calls and keeps the value of the latest.
class WatchNotice : public hid::InputNotice {
public:
    // Takes pointers because the notice is handed to the operator as a temporary. The count and
    // the last value live in the test, where they can be read after the calls, and must outlive
    // the registration.
    WatchNotice(int* calls, hid::UsageValue** last) : m_calls(calls), m_last(last) {}
    void operator()(hid::UsageValue& value) override
    {
        ++*m_calls;
        *m_last = &value;
    }

private:
    int* m_calls;
    hid::UsageValue** m_last;
};

constexpr std::uint32_t LOW_TRANSFER = 0x00840053;
constexpr std::uint32_t TEST_USAGE = 0x00840058;

class ProxyUsageValueTest : public ::testing::Test {
protected:
    // The input value has another layout than the feature value.
    FakeValue input{LOW_TRANSFER, hid::REPORT_TYPE_INPUT, {0, 255}, 172000};
    // The pair differs in both range and number, 170000 here against 172000 for the input, so each
    // check can tell which of the two the proxy used.
    FakeValue feature{LOW_TRANSFER, hid::REPORT_TYPE_FEATURE, {160000, 180000}, 170000};
    FakeOperator op;
    int watchCalls = 0;
    hid::UsageValue* watched = nullptr;

    // The proxy takes its first cached number from the feature value when it is built, so a test
    // that needs another start must call feature.Set before Make. The proxy owns the notice passed
    // to it.
    std::unique_ptr<ProxyUsageValue> Make()
    {
        return std::make_unique<ProxyUsageValue>(&input, &feature,
                                                 std::make_unique<InvokeFeatureChangedNoticeConcrete>(&op));
    }
    // Tests register the watch under the proxy's own address, not under that of the feature or
    // input value, because that is the key the proxy's notice looks up.
    void Watch(hid::UsageValue* value) { op.RegisterNotice(value, WatchNotice(&watchCalls, &watched)); }
};

TEST_F(ProxyUsageValueTest, StartsWithTheFeatureValueBeforeAnyInputReport)
{
    auto proxy = Make();
    EXPECT_EQ(static_cast<int>(*proxy), 170000);
    EXPECT_EQ(static_cast<unsigned>(*proxy), 170000u);
    // Filling the cache is a read and must not cause a write to the device's feature value.
    EXPECT_EQ(feature.writes, 0);
    EXPECT_EQ(proxy->InputValue(), &input);
    EXPECT_EQ(proxy->FeatureValue(), &feature);
}

TEST_F(ProxyUsageValueTest, WritesGoToTheFeatureValueAndTheCacheAndRunTheWatch)
{
    struct Case {
        const char* name;
        // Assigns through the base class reference, so the argument's type picks the overload and
        // virtual dispatch reaches the proxy.
        void (*assign)(hid::UsageValue&);
        int expected;
    } const cases[] = {
        {"int", [](hid::UsageValue& v) { v = 175000; }, 175000},
        {"negative int", [](hid::UsageValue& v) { v = -1; }, -1},
        {"unsigned", [](hid::UsageValue& v) { v = 165000u; }, 165000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto proxy = Make();
        // The counter belongs to the fixture and would otherwise add up over the cases.
        watchCalls = 0;
        Watch(proxy.get());
        c.assign(*proxy);
        EXPECT_EQ(static_cast<int>(feature), c.expected);
        EXPECT_EQ(static_cast<int>(*proxy), c.expected);
        // For the negative case the cached -1 reads back as 4294967295, the same 32 bits seen as
        // unsigned.
        EXPECT_EQ(static_cast<unsigned>(*proxy), static_cast<unsigned>(c.expected));
        EXPECT_EQ(watchCalls, 1);
        EXPECT_EQ(watched, proxy.get());
        EXPECT_EQ(static_cast<int>(input), 172000) << "the input value is never written";
        // Has to happen before the proxy goes out of scope. The entry is keyed by address, and the
        // next proxy could be placed at the same one.
        EXPECT_TRUE(op.UnregisterNotice(proxy.get()));
    }
}

TEST_F(ProxyUsageValueTest, AssignmentAnswersTheFeatureValue)
{
    auto proxy = Make();
    // The result refers to the feature value, not to the proxy, so code that goes on using it
    // reads and writes past the cache.
    EXPECT_EQ(&(*proxy = 1), &feature);
    EXPECT_EQ(&(*proxy = 1u), &feature);
    EXPECT_EQ(&(*proxy = true), &feature);
}

TEST_F(ProxyUsageValueTest, BoolWriteChangesOnlyTheLowestEightBits)
{
    // The low byte is replaced as a whole and the upper bits stay: 0x1FF with false gives 0x100,
    // and 0x7F with true gives 0x1, not 0x7F.
    struct Case {
        int before;
        bool value;
        int after;
    } const cases[] = {{0x100, true, 0x101}, {0x1FF, false, 0x100}, {0x12345600, true, 0x12345601}, {0x7F, true, 0x1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        feature.Set(c.before);
        auto proxy = Make();
        *proxy = c.value;
        EXPECT_EQ(static_cast<int>(*proxy), c.after);
        EXPECT_EQ(static_cast<bool>(*proxy), c.value);
        // The feature value receives a plain 1 or 0 without the cached upper bits, so the two can
        // differ after a bool write: 0x101 in the cache, 1 in the feature.
        EXPECT_EQ(static_cast<int>(feature), c.value ? 1 : 0);
    }
}

TEST_F(ProxyUsageValueTest, BoolReadLooksAtTheLowestEightBitsOnly)
{
    // As an int this is not zero, but its low byte is, so it reads as false. In 0x180 the low byte
    // is 0x80, which reads as true.
    feature.Set(0x100);
    EXPECT_FALSE(static_cast<bool>(*Make()));
    feature.Set(0x180);
    EXPECT_TRUE(static_cast<bool>(*Make()));
}

TEST_F(ProxyUsageValueTest, DescriptionIsTheFeatureValuesAndFlagsAreFixed)
{
    // Both siblings have the same usage and differ in report type, so each GetSibling overload
    // must reach its own one.
    FakeValue sibling{0x00840054, hid::REPORT_TYPE_FEATURE, {0, 1}, 0};
    FakeValue typed{0x00840054, hid::REPORT_TYPE_INPUT, {0, 1}, 0};
    feature.sibling = &sibling;
    feature.typedSibling = &typed;
    auto proxy = Make();
    EXPECT_EQ(proxy->Range(), std::make_pair(160000, 180000));
    EXPECT_EQ(proxy->GetCapability(), feature.GetCapability());
    EXPECT_EQ(proxy->GetCapability()->ReportType(), hid::REPORT_TYPE_FEATURE);
    EXPECT_EQ(proxy->GetUsage(), hid::Usage(LOW_TRANSFER));
    EXPECT_EQ(proxy->GetSibling(hid::Usage(0x00840054)), &sibling);
    EXPECT_EQ(proxy->GetSibling(hid::REPORT_TYPE_INPUT, hid::Usage(0x00840054)), &typed);
    proxy->SetDirty(hid::Dirty::DIRTY_FEATURE_READ);
    EXPECT_EQ(feature.dirty, static_cast<unsigned>(hid::Dirty::DIRTY_FEATURE_READ));
    // The dirty mark goes to the feature value alone; the input value stays untouched.
    EXPECT_EQ(input.dirty, 0u);
    (*proxy)[3];
    EXPECT_EQ(feature.lastIndex, 3);
    hid::Property* property = proxy->GetProperty();
    ASSERT_NE(property, nullptr);
    // The proxy answers with a property of its own, whose two flags are set whatever the feature's
    // property says.
    EXPECT_NE(property, feature.GetProperty());
    EXPECT_TRUE(property->IsActively());
    EXPECT_TRUE(property->IsConfigurable());
}

TEST_F(ProxyUsageValueTest, ConfigInputNoticeRefreshesTheCacheAndRunsTheWatch)
{
    auto proxy = Make();
    Watch(proxy.get());
    ConfigInputNotice notice(&op, proxy.get());
    // Called directly, without the operator's map. The cache moves from 170000 to the input's
    // 172000 and the watch gets the proxy, not the input value.
    notice(input);
    EXPECT_EQ(static_cast<int>(*proxy), 172000);
    EXPECT_EQ(watchCalls, 1);
    EXPECT_EQ(watched, proxy.get());
    // A number that came from the device is not written back to it.
    EXPECT_EQ(feature.writes, 0);
}

TEST_F(ProxyUsageValueTest, ConfigInputNoticeWithoutWatchOnlyRefreshes)
{
    auto proxy = Make();
    op.RegisterNotice(&input, ConfigInputNotice(&op, proxy.get()));
    // Far outside the feature's range of 160000 to 180000, so the check below also shows that the
    // cache takes the input's 32 bits without clamping.
    input.Set(0xFFFFFFFF);
    op.InvokeNotice(&input);
    EXPECT_EQ(static_cast<unsigned>(*proxy), 0xFFFFFFFFu);
    EXPECT_EQ(watchCalls, 0);
    EXPECT_EQ(feature.writes, 0);
    // The answer true shows that the notice is still registered after its call, ready for the next
    // report.
    EXPECT_TRUE(op.UnregisterNotice(&input));
}

TEST_F(ProxyUsageValueTest, WriteWithoutWatchOnlyStores)
{
    auto proxy = Make();
    *proxy = 168000;
    EXPECT_EQ(static_cast<int>(*proxy), 168000);
    // False means there was no entry: neither building the proxy nor writing to it registers a
    // watch.
    EXPECT_FALSE(op.UnregisterNotice(proxy.get()));
}

TEST_F(ProxyUsageValueTest, DestroyingTheProxyDeletesItsNotice)
{
    struct CountingNotice : InvokeFeatureChangedNotice {
        explicit CountingNotice(int* alive) : m_alive(alive) { ++*m_alive; }
        // Runs through a pointer to the base class, whose virtual destructor is what lets the
        // count drop.
        ~CountingNotice() override { --*m_alive; }
        void operator()(hid::UsageValue*) override {}
        int* m_alive;
    };
    int alive = 0;
    {
        // The inner scope ends the proxy's life before the last check, while the counter it
        // reports to still exists.
        ProxyUsageValue proxy(&input, &feature, std::make_unique<CountingNotice>(&alive));
        EXPECT_EQ(alive, 1);
    }
    EXPECT_EQ(alive, 0);
}

class ProxyDetectUsageValueTest : public ::testing::Test {
protected:
    FakeValue input{TEST_USAGE, hid::REPORT_TYPE_INPUT, {0, 6}, 3};
    // Starts at 6 against the input's 3, so the source of a cached number can be recognised.
    FakeValue feature{TEST_USAGE, hid::REPORT_TYPE_FEATURE, {0, 6}, 6};
    FakeOperator op;
};

TEST_F(ProxyDetectUsageValueTest, StartsWithTheFeatureValueAndFollowsBothReports)
{
    ProxyDetectUsageValue proxy(&input, &feature, &op);
    EXPECT_EQ(static_cast<int>(proxy), 6);
    // The constructor has already registered a notice for the input value; the one for the feature
    // value is left to the caller.
    op.RegisterNotice(&feature, FeatureUpdateNotice(&proxy));

    op.InvokeNotice(&input);  // the operator has read the input report
    EXPECT_EQ(static_cast<int>(proxy), 3);
    // The latest report wins, whichever kind it is: the cache goes from 6 to 3 with the input and
    // then to 1 with the feature.
    feature.Set(1);
    op.InvokeNotice(&feature);  // and then the feature report
    EXPECT_EQ(static_cast<int>(proxy), 1);
    EXPECT_TRUE(static_cast<bool>(proxy));
}

TEST_F(ProxyDetectUsageValueTest, WritesReachTheFeatureValueButNotTheCache)
{
    ProxyDetectUsageValue proxy(&input, &feature, &op);
    EXPECT_EQ(&(proxy = 1), &feature);
    EXPECT_EQ(static_cast<int>(feature), 1);
    // Here the cache keeps 6 although the feature already holds 1, unlike in ProxyUsageValue,
    // where a write updates both. The cached number changes when a report is read.
    EXPECT_EQ(static_cast<int>(proxy), 6);
    EXPECT_EQ(&(proxy = 2u), &feature);
    EXPECT_EQ(&(proxy = true), &feature);
    EXPECT_EQ(feature.writes, 3);
    EXPECT_EQ(static_cast<int>(proxy), 6);
    EXPECT_EQ(input.writes, 0);
    EXPECT_TRUE(proxy.GetProperty()->IsActively());
    EXPECT_TRUE(proxy.GetProperty()->IsConfigurable());
    EXPECT_EQ(proxy.GetCapability(), feature.GetCapability());
}

TEST_F(ProxyDetectUsageValueTest, DestructorRemovesBothNoticesAndThePolledFeature)
{
    {
        ProxyDetectUsageValue proxy(&input, &feature, &op);
        // This notice holds the proxy's address, so it must not stay registered once the proxy is
        // gone. The destructor therefore removes it and the polled entry, although the test added
        // both. The operator has to outlive the proxy for that.
        op.RegisterNotice(&feature, FeatureUpdateNotice(&proxy));
        op.RegisterPolled(&feature);
    }
    EXPECT_FALSE(op.UnregisterNotice(&input));
    EXPECT_FALSE(op.UnregisterNotice(&feature));
    EXPECT_EQ(op.polled.count(&feature), 0u);
}

TEST_F(ProxyDetectUsageValueTest, WithoutInputValueRegistersNothing)
{
    {
        // A null input value is allowed: the proxy still takes its first number from the feature
        // value and registers no notice.
        ProxyDetectUsageValue proxy(nullptr, &feature, &op);
        EXPECT_EQ(static_cast<int>(proxy), 6);
        EXPECT_EQ(proxy.InputValue(), nullptr);
        // Without a registered notice this call finds nothing to run, so the cache stays at 6.
        op.InvokeNotice(&input);
        EXPECT_EQ(static_cast<int>(proxy), 6);
    }
    EXPECT_FALSE(op.UnregisterNotice(&feature));
}

TEST(RefreshFromInputNoticeTest, StoresTheValueReadAsInt)
{
    FakeValue input{TEST_USAGE, hid::REPORT_TYPE_INPUT, {0, 6}, -2};
    // The cache is unsigned, so -2 is held as 4294967294 and becomes -2 again when cast to int.
    // The initial 7 makes a missing store visible.
    std::atomic<std::uint32_t> cache{7};
    RefreshFromInputNotice notice(&cache);
    notice(input);
    EXPECT_EQ(static_cast<int>(cache.load()), -2);
}

class UsageValueReplaceInputNoticeTest : public ::testing::Test {
protected:
    FakeValue input{0x00850066, hid::REPORT_TYPE_INPUT, {0, 100}, 80};
    FakeValue feature{0x00850066, hid::REPORT_TYPE_FEATURE, {0, 100}, 90};
    FakeValue other{0x00850068, hid::REPORT_TYPE_INPUT, {0, 100}, 5};
    FakeOperator op;
    // Points at the feature value until the input value has proved that it reports.
    std::atomic<hid::UsageValue*> slot{&feature};
};

TEST_F(UsageValueReplaceInputNoticeTest, FirstReportSwitchesTheSlotAndRemovesTheNotice)
{
    op.RegisterNotice(&input, UsageValueReplaceInputNotice(&slot, &input, &op));
    op.InvokeNotice(&input);
    EXPECT_EQ(slot.load(), &input);
    // The removal takes place inside the notice's own call, so InvokeNotice must cope with the
    // entry disappearing while it runs.
    EXPECT_FALSE(op.UnregisterNotice(&input)) << "the notice removed itself";
}

TEST_F(UsageValueReplaceInputNoticeTest, AnotherValueChangesNothingAndTheNoticeStays)
{
    // Registered under one value but built to wait for another: the notice compares the value it
    // is called with against input, and other does not match.
    op.RegisterNotice(&other, UsageValueReplaceInputNotice(&slot, &input, &op));
    op.InvokeNotice(&other);
    EXPECT_EQ(slot.load(), &feature);
    EXPECT_TRUE(op.UnregisterNotice(&other));
}

TEST(InvokeFeatureChangedNoticeConcreteTest, RunsTheNoticeOfTheGivenValueOnly)
{
    FakeOperator op;
    FakeValue a{1, hid::REPORT_TYPE_FEATURE, {0, 1}, 0};
    FakeValue b{2, hid::REPORT_TYPE_FEATURE, {0, 1}, 0};
    int calls = 0;
    hid::UsageValue* last = nullptr;
    op.RegisterNotice(&a, WatchNotice(&calls, &last));
    InvokeFeatureChangedNoticeConcrete notice(&op);
    // No notice is registered for b, so the call does nothing and does not fall back to the one
    // for a.
    notice(&b);
    EXPECT_EQ(calls, 0);
    notice(&a);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(last, &a);
}

}  // namespace
}  // namespace hidups
}  // namespace complete
}  // namespace ups
}  // namespace veltranova
