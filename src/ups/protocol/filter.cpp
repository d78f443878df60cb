/*
 * Implements the gap predicates and the filters that turn raw readings into reported values. The
 * smoothing, counting and one-way filters ask the predicate about their last value and the new
 * reading, and take the reading whole when it agrees; the average ignores it. Filtering changes
 * the state, so readings must be passed once each, in order.
 */
#include "ups/protocol/filter.h"

#include <cstdint>

namespace veltranova {
namespace ups {
namespace protocol {

namespace {

// |current - previous| as the larger minus the smaller; in 64 bits, so two
// readings far apart cannot overflow into a small gap.
std::int64_t Gap(int previous, int current)
{
    return previous > current ? static_cast<std::int64_t>(previous) - current
                              : static_cast<std::int64_t>(current) - previous;
}

}  // namespace

bool LargerGapByPass::operator()(int previous, int current) const
{
    return Gap(previous, current) > m_gap;
}

bool LesserGapByPass::operator()(int previous, int current) const
{
    return Gap(previous, current) < m_gap;
}

int BasicSmoothly::Filter(int value, const ByPass& bypass)
{
    if (m_last == -1.0 || bypass(static_cast<int>(m_last), value)) {
        m_last = value;
        return value;
    }
    // The fraction stays in m_last and is cut off only in the returned value: last 100, factor
    // 0.75 and reading 201 store 125.25 and report 125.
    m_last = m_last * m_factor + value * (1.0 - m_factor);
    return static_cast<int>(m_last);
}

int BasicStaticly::Filter(int value, const ByPass& bypass)
{
    // A counter that starts at the threshold makes the first reading count as accepted.
    if (bypass(m_last, value) || m_counter == m_threshold) {
        m_last = value;
        m_counter = 0;
        return value;
    }
    // With threshold 3 and last 50, the readings 51, 52, 49, 51, 53 count 1, 2, 1, 2, 3, so 53 is
    // taken.
    if (value > m_last) {
        ++m_counter;
    } else if (value < m_last) {
        --m_counter;
    } else {
        m_counter = 0;
    }
    if (m_counter == m_threshold || m_counter == -m_threshold) {
        m_last = value;
        m_counter = 0;
        return value;
    }
    return m_last;
}

int BasicOriently::Filter(int value, const ByPass& bypass)
{
    if (m_last == -1 || bypass(m_last, value)) {
        m_last = value;
        return value;
    }
    if (m_keepMaximum ? value > m_last : value < m_last) {
        m_last = value;
    }
    return m_last;
}

BasicAverage::BasicAverage(int n) : m_values(static_cast<std::size_t>(n > 0 ? n : 1), 0) {}

int BasicAverage::Filter(int value, const ByPass&)
{
    const int n = static_cast<int>(m_values.size());
    if (m_held < n) {
        ++m_held;
    }
    m_values[static_cast<std::size_t>(m_next)] = value;
    m_next = (m_next + 1) % n;
    std::int64_t sum = 0;
    // Slots fill from index 0, so the first m_held are the valid ones even before the ring wraps.
    for (int i = 0; i < m_held; ++i) {
        sum += m_values[static_cast<std::size_t>(i)];
    }
    return static_cast<int>(sum / m_held);
}

}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
