/*
 * Decides for each allocation and thread creation of the process whether it goes through or
 * reports exhaustion. The operator new forms and pthread_create ask Fails first, and only then
 * turn to malloc, posix_memalign or the next pthread_create in line. Arm and Count set up one
 * process-wide state of atomics, switching the mode off before they touch the rest and storing the
 * new mode last. Exemption is a counter per thread, so a new thread gets it only by being started
 * through RunExempt.
 */
#include "support/faultinjector/faultinjector.h"

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>

#include <atomic>
#include <cstddef>
#include <new>

namespace veltranova {
namespace test {
namespace faults {

namespace {

// What is armed: nothing, or counting of one kind with or without a
// failure to come.
enum class Mode { OFF, COUNT, FAIL };

std::atomic<Mode> g_mode{Mode::OFF};
std::atomic<Kind> g_kind{Kind::ALLOCATION};
std::atomic<long> g_target{0};
std::atomic<long> g_counted{0};
std::atomic<bool> g_fired{false};

// A depth and not a flag: with two nested scopes it goes 1, 2, 1, 0, and the thread stays exempt
// until the outer one ends.
thread_local int t_exempt = 0;

// True when this call of kind is the one to fail.
bool Fails(Kind kind) {
    // Pairs with the release store that ends Arm and Count: a thread that sees the new mode also
    // sees its kind, target and zeroed count.
    const Mode mode = g_mode.load(std::memory_order_acquire);
    if (mode == Mode::OFF || t_exempt > 0 || g_kind.load(std::memory_order_relaxed) != kind) {
        return false;
    }
    // fetch_add returns the old count, so the third call after Arm(kind, 3) gets 2 + 1 = 3 and
    // matches the target. Threads calling at once get different numbers.
    const long number = g_counted.fetch_add(1, std::memory_order_relaxed) + 1;
    if (mode != Mode::FAIL || number != g_target.load(std::memory_order_relaxed)) {
        return false;
    }
    // Falling back to COUNT keeps Counted growing after the failure. If Disarm has stored OFF in
    // the meantime, the exchange fails and the call goes through.
    Mode expected = Mode::FAIL;
    if (!g_mode.compare_exchange_strong(expected, Mode::COUNT)) {
        return false;
    }
    g_fired.store(true, std::memory_order_release);
    return true;
}

void* Allocate(std::size_t size) {
    if (Fails(Kind::ALLOCATION)) {
        return nullptr;
    }
    // malloc(0) may return null, which the callers would take for exhaustion; one byte avoids
    // that.
    return malloc(size == 0 ? 1 : size);
}

void* AllocateAligned(std::size_t size, std::size_t alignment) {
    if (Fails(Kind::ALLOCATION)) {
        return nullptr;
    }
    void* memory = nullptr;
    // posix_memalign refuses alignments below the size of a pointer, so 4 becomes 8 in a 64-bit
    // build.
    if (alignment < sizeof(void*)) {
        alignment = sizeof(void*);
    }
    return posix_memalign(&memory, alignment, size == 0 ? 1 : size) == 0 ? memory : nullptr;
}

void* AllocateOrThrow(std::size_t size) {
    void* memory = Allocate(size);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

void* AllocateAlignedOrThrow(std::size_t size, std::size_t alignment) {
    void* memory = AllocateAligned(size, alignment);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

// A thread created inside an Exempt scope starts exempt.
struct ExemptStart {
    void* (*routine)(void*);
    void* argument;
};

void* RunExempt(void* start) {
    // The block belongs to this thread now. It is copied and freed before the routine runs, since
    // the routine may not return for a long time.
    const ExemptStart copy = *static_cast<ExemptStart*>(start);
    free(start);
    const Exempt exempt;
    return copy.routine(copy.argument);
}

}  // namespace

// Calls are numbered from 1, so a k of zero or less counts without failing any.
void Arm(Kind kind, long k) {
    g_mode.store(Mode::OFF);
    g_kind.store(kind);
    g_target.store(k);
    g_counted.store(0);
    g_fired.store(false);
    g_mode.store(Mode::FAIL, std::memory_order_release);
}

void Count(Kind kind) {
    g_mode.store(Mode::OFF);
    g_kind.store(kind);
    g_target.store(0);
    g_counted.store(0);
    g_fired.store(false);
    g_mode.store(Mode::COUNT, std::memory_order_release);
}

void Disarm() { g_mode.store(Mode::OFF); }

long Counted() { return g_counted.load(); }

bool Fired() { return g_fired.load(std::memory_order_acquire); }

Exempt::Exempt() { ++t_exempt; }

Exempt::~Exempt() { --t_exempt; }

}  // namespace faults
}  // namespace test
}  // namespace veltranova

namespace faults = veltranova::test::faults;

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*routine)(void*),
                              void* argument) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    // RTLD_NEXT finds the definition behind this one; calling pthread_create by name would come
    // back here.
    static const Create next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    if (faults::Fails(faults::Kind::THREAD)) {
        return EAGAIN;
    }
    if (faults::t_exempt > 0) {
        auto* start = static_cast<faults::ExemptStart*>(malloc(sizeof(faults::ExemptStart)));
        if (start == nullptr) {
            return EAGAIN;
        }
        *start = faults::ExemptStart{routine, argument};
        // On success the new thread frees start; it is freed here only when no thread was created
        // to do so.
        const int created = next(thread, attributes, &faults::RunExempt, start);
        if (created != 0) {
            free(start);
        }
        return created;
    }
    return next(thread, attributes, routine, argument);
}

void* operator new(std::size_t size) { return faults::AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return faults::AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return faults::Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return faults::Allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    return faults::AllocateAlignedOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return faults::AllocateAlignedOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return faults::AllocateAligned(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return faults::AllocateAligned(size, static_cast<std::size_t>(alignment));
}
// Both malloc and posix_memalign memory may go to free, so every form of delete can ignore size
// and alignment.
void operator delete(void* memory) noexcept { free(memory); }
void operator delete[](void* memory) noexcept { free(memory); }
void operator delete(void* memory, std::size_t) noexcept { free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { free(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { free(memory); }
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept { free(memory); }
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept { free(memory); }
