#pragma once
// One operation of long work on a thread: every exchange done for one
// request, one start-up reading, one poll with what it reads beside the
// status, one probe. The thread that does the work binds a scope for it.
//
// A read that fails at its overall deadline ends the operation it belongs
// to (EndOperation): the line sends something that is not a reply of the
// family, and every further exchange of the operation would wait as long.
// From then until the scope closes the thread counts as stopped
// (StopRequested): no exchange begins and every pause ends at once. The
// owner of the scope asks Ended to learn that the operation failed so.
// The next operation starts afresh; tries and pauses for a silent or
// refused reply are not touched.
namespace veltranova {
namespace system {

class OperationScope {
public:
    // Binds a new operation to the calling thread (scopes nest: the inner
    // one is in force until it ends).
    OperationScope();
    ~OperationScope();
    OperationScope(const OperationScope&) = delete;
    OperationScope& operator=(const OperationScope&) = delete;

    // True once the operation has been ended by EndOperation.
    bool Ended() const { return m_ended; }

private:
    friend void EndOperation();
    OperationScope* const m_outer;
    bool m_ended = false;
};

// Ends the calling thread's operation; nothing happens without one bound.
void EndOperation();
// True when the calling thread's operation has been ended.
bool OperationEnded();

}  // namespace system
}  // namespace veltranova
