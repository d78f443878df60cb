#pragma once
// Lets a test act while an agent script runs in the device rig: the script
// creates a sign file ("touch" in the script language), the watcher sees it
// and runs the action that belongs to it.
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace veltranova {
namespace test {

// Carries out each action when its sign file appears, each once, in order.
class SignWatcher {
public:
    using Action = std::pair<std::string, std::function<void()>>;

    explicit SignWatcher(std::vector<Action> actions) : m_actions(std::move(actions))
    {
        m_thread = std::thread([this] { Watch(); });
    }
    ~SignWatcher()
    {
        m_stop = true;
        m_thread.join();
    }
    std::size_t Done() const { return m_done.load(); }

private:
    void Watch()
    {
        for (const Action& action : m_actions) {
            struct stat info {};
            while (!m_stop && ::stat(action.first.c_str(), &info) != 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (m_stop) {
                return;
            }
            action.second();
            ++m_done;
        }
    }

    std::vector<Action> m_actions;
    std::atomic<bool> m_stop{false};
    std::atomic<std::size_t> m_done{0};
    std::thread m_thread;
};

}  // namespace test
}  // namespace veltranova
