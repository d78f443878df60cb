#pragma once
// What a family's start-up reading costs against a simulated UPS that
// answers at once: the number of exchanges, the time, and the driver's own
// share of each exchange. The simulator's command log gives the time
// between one command and the next; what is left of that gap after the
// pause the reading makes there (the largest of the family's pauses that
// fits) is the driver's work on the reply and the next command, plus the
// simulator's answer.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

#include "support/simcore.h"

namespace veltranova {
namespace test {

struct StartupCost {
    bool ready = false;
    std::size_t exchanges = 0;
    double totalMs = 0;
    double medianOverheadMs = 0;
};

inline StartupCost MeasureStartup(CommandLog& log, const std::function<bool()>& startUp,
                                  const std::vector<double>& pausesMs)
{
    log.ClearLog();
    StartupCost cost;
    const auto begin = CommandLog::Clock::now();
    cost.ready = startUp();
    const auto end = CommandLog::Clock::now();
    const std::vector<CommandLog::Command> commands = log.Commands();
    cost.exchanges = commands.size();
    cost.totalMs = std::chrono::duration<double, std::milli>(end - begin).count();
    std::vector<double> overheads;
    for (std::size_t n = 1; n < commands.size(); ++n) {
        const double gap = std::chrono::duration<double, std::milli>(commands[n].at - commands[n - 1].at).count();
        double pause = 0;
        for (const double candidate : pausesMs) {
            if (candidate <= gap) {
                pause = std::max(pause, candidate);
            }
        }
        overheads.push_back(gap - pause);
    }
    if (!overheads.empty()) {
        std::nth_element(overheads.begin(), overheads.begin() + overheads.size() / 2, overheads.end());
        cost.medianOverheadMs = overheads[overheads.size() / 2];
    }
    return cost;
}

}  // namespace test
}  // namespace veltranova
