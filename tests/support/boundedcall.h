#pragma once
// A call that must return within a bound, in a process whose state a hang
// would wreck: the call runs on a thread of its own; when it has not
// returned within the limit the process says which call hung and ends at
// once (exit status 3), since the hung thread cannot be joined. Meant for
// child processes (childrun.h), whose parent then reports the hang.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace veltranova {
namespace test {

template <class Call>
void WithinOrEnd(const char* what, std::chrono::milliseconds limit, Call call)
{
    std::mutex lock;
    std::condition_variable changed;
    bool returned = false;
    std::thread caller([&] {
        call();
        std::lock_guard<std::mutex> hold(lock);
        returned = true;
        changed.notify_all();
    });
    {
        std::unique_lock<std::mutex> hold(lock);
        if (!changed.wait_for(hold, limit, [&] { return returned; })) {
            std::printf("HUNG: %s did not return within %lld ms\n", what, static_cast<long long>(limit.count()));
            std::fflush(stdout);
            std::_Exit(3);
        }
    }
    caller.join();
}

}  // namespace test
}  // namespace veltranova
