/*
 * Counts threads as the entries of /proc/self/task, skipping names that start with a dot, and
 * answers 0 if it cannot be opened.
 */
#include "support/threadcount.h"

#include <dirent.h>

namespace veltranova {
namespace test {

int ThreadCount()
{
    int count = 0;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks)) {
            count += entry->d_name[0] != '.' ? 1 : 0;
        }
        ::closedir(tasks);
    }
    return count;
}

}  // namespace test
}  // namespace veltranova
