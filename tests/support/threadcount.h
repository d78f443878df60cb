#pragma once

namespace veltranova {
namespace test {

// The number of threads of this process, as the kernel lists them. Threads
// that a sanitizer runtime starts count too: take a baseline after the
// process has made its first thread.
int ThreadCount();

}  // namespace test
}  // namespace veltranova
