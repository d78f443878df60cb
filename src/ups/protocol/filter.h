#pragma once
// Reading filters: each smooths one kind of measurement of a status record
// before it is reported. A filter holds its last value; a pass-through
// predicate decides from that value and the new reading whether the new
// reading is taken at once.
#include <vector>

namespace veltranova {
namespace ups {
namespace protocol {

class ByPass {
public:
    virtual ~ByPass() = default;
    // previous: the filter's last value; current: the new reading.
    virtual bool operator()(int previous, int current) const = 0;
};

class Shift {
public:
    virtual ~Shift() = default;
    // The value to report for the reading.
    virtual int Filter(int value, const ByPass& bypass) = 0;
};

// The readings differ by more than the gap.
class LargerGapByPass : public ByPass {
public:
    explicit LargerGapByPass(int gap) : m_gap(gap) {}
    bool operator()(int previous, int current) const override;

private:
    int m_gap;
};

// The readings differ by less than the gap.
class LesserGapByPass : public ByPass {
public:
    explicit LesserGapByPass(int gap) : m_gap(gap) {}
    bool operator()(int previous, int current) const override;

private:
    int m_gap;
};

class YesByPass : public ByPass {
public:
    bool operator()(int, int) const override { return true; }
};

class NoByPass : public ByPass {
public:
    bool operator()(int, int) const override { return false; }
};

// The first predicate, or else the second; both must outlive it.
class OrByPass : public ByPass {
public:
    OrByPass(const ByPass& first, const ByPass& second) : m_first(first), m_second(second) {}
    bool operator()(int previous, int current) const override
    {
        return m_first(previous, current) || m_second(previous, current);
    }

private:
    const ByPass& m_first;
    const ByPass& m_second;
};

// Exponential smoothing: last × factor + reading × (1 - factor). An empty
// filter (last value exactly -1.0) takes the reading whole.
class BasicSmoothly : public Shift {
public:
    BasicSmoothly(double last, double factor) : m_last(last), m_factor(factor) {}
    int Filter(int value, const ByPass& bypass) override;

private:
    double m_last;
    double m_factor;
};

// A reading replaces the reported value once readings have lain above (or
// below) it `threshold` times more often than on the other side; a reading
// equal to it starts the count again.
class BasicStaticly : public Shift {
public:
    BasicStaticly(int last, int counter, int threshold) : m_last(last), m_counter(counter), m_threshold(threshold) {}
    int Filter(int value, const ByPass& bypass) override;

private:
    int m_last;
    int m_counter;
    int m_threshold;
};

// Lets the value move one way only: up while keeping the largest, down
// otherwise. Empty (-1) takes the reading.
class BasicOriently : public Shift {
public:
    BasicOriently(int last, bool keepMaximum) : m_last(last), m_keepMaximum(keepMaximum) {}
    void KeepMaximum(bool keepMaximum) { m_keepMaximum = keepMaximum; }
    int Filter(int value, const ByPass& bypass) override;

private:
    int m_last;
    bool m_keepMaximum;
};

// The mean of the last n readings (fewer until n have come).
class BasicAverage : public Shift {
public:
    explicit BasicAverage(int n);
    int Filter(int value, const ByPass& bypass) override;

private:
    std::vector<int> m_values;
    int m_next = 0;
    int m_held = 0;
};

}  // namespace protocol
}  // namespace ups
}  // namespace veltranova
