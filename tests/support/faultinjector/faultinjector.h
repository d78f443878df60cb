#pragma once
// Makes one allocation or one thread creation of this process fail, as
// they fail in a host that has run out of memory or address space: the
// k-th counted call after Arm throws std::bad_alloc (operator new; the
// nothrow forms return null) or returns EAGAIN (pthread_create), once.
//
// Linked into a test program, it replaces the global operator new and
// delete and puts itself in front of pthread_create; the code under test
// stays as it is. Calls made on a thread inside an Exempt scope are not
// counted and never fail (a simulator's thread, the test's own checks),
// and a thread created there is exempt too. Disarmed, every call goes
// through unchanged.
namespace veltranova {
namespace test {
namespace faults {

enum class Kind { ALLOCATION, THREAD };

// Counts calls of kind from zero; the k-th (1-based) fails. The other kind
// is not counted.
void Arm(Kind kind, long k);
// Counts calls of kind from zero and fails none (to learn how many a
// piece of work makes).
void Count(Kind kind);
// Stops counting and failing.
void Disarm();
// The calls counted since the last Arm or Count.
long Counted();
// Whether the armed failure has happened.
bool Fired();

// Calls on this thread, and threads created on it, are neither counted nor
// failed while it lives. Scopes nest.
class Exempt {
public:
    Exempt();
    ~Exempt();
    Exempt(const Exempt&) = delete;
    Exempt& operator=(const Exempt&) = delete;
};

}  // namespace faults
}  // namespace test
}  // namespace veltranova
