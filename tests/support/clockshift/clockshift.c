/*
 * Test-only preload library: moves the wall clock back by one hour once
 * KELO_CLOCKSHIFT_AFTER_MS milliseconds (default 500) have passed since it
 * was loaded. Every reading of the wall clock through clock_gettime
 * (CLOCK_REALTIME and its coarse variant), gettimeofday, time and ftime is
 * shifted; the monotonic clocks are left alone. The 64-bit-time entry points
 * of 32-bit glibc (__clock_gettime64, __gettimeofday64, __time64), which
 * programs built with _TIME_BITS=64 call, are shifted too.
 */

/* The plain 32-bit entry points are defined here under their own names. */
#undef _TIME_BITS
#undef _FILE_OFFSET_BITS
#define _GNU_SOURCE

#include <dlfcn.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/time.h>
#include <sys/timeb.h>
#include <time.h>

#define SHIFT_SECONDS 3600

typedef int (*clock_gettime_fn)(clockid_t, struct timespec*);

static int64_t g_shiftAtMs = -1; /* monotonic ms from which the shift applies */

static void* real_symbol(const char* name) { return dlsym(RTLD_NEXT, name); }

static int64_t monotonic_ms(void) {
    static clock_gettime_fn real;
    struct timespec now;
    if (real == NULL) {
        real = (clock_gettime_fn)real_symbol("clock_gettime");
    }
    if (real == NULL || real(CLOCK_MONOTONIC, &now) != 0) {
        return 0;
    }
    return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

__attribute__((constructor)) static void clockshift_load(void) {
    const char* after = getenv("KELO_CLOCKSHIFT_AFTER_MS");
    g_shiftAtMs = monotonic_ms() + (after != NULL ? atol(after) : 500);
}

/* The seconds to subtract from a wall-clock reading now. */
static int64_t shift_now(void) {
    if (g_shiftAtMs < 0 || monotonic_ms() < g_shiftAtMs) {
        return 0;
    }
    return SHIFT_SECONDS;
}

static int is_wall_clock(clockid_t clock) { return clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE; }

int clock_gettime(clockid_t clock, struct timespec* tp) {
    static clock_gettime_fn real;
    if (real == NULL) {
        real = (clock_gettime_fn)real_symbol("clock_gettime");
    }
    int result = real(clock, tp);
    if (result == 0 && is_wall_clock(clock)) {
        tp->tv_sec -= shift_now();
    }
    return result;
}

int gettimeofday(struct timeval* tv, void* tz) {
    static int (*real)(struct timeval*, void*);
    if (real == NULL) {
        real = (int (*)(struct timeval*, void*))real_symbol("gettimeofday");
    }
    int result = real(tv, tz);
    if (result == 0) {
        tv->tv_sec -= shift_now();
    }
    return result;
}

time_t time(time_t* out) {
    static time_t (*real)(time_t*);
    if (real == NULL) {
        real = (time_t(*)(time_t*))real_symbol("time");
    }
    time_t now = real(NULL);
    if (now != (time_t)-1) {
        now -= shift_now();
    }
    if (out != NULL) {
        *out = now;
    }
    return now;
}

int ftime(struct timeb* tb) {
    static int (*real)(struct timeb*);
    if (real == NULL) {
        real = (int (*)(struct timeb*))real_symbol("ftime");
    }
    int result = real(tb);
    tb->time -= shift_now();
    return result;
}

#if defined(__i386__)
/* glibc's 64-bit-time structures on 32-bit x86. */
struct kelo_timespec64 {
    int64_t tv_sec;
    int32_t tv_nsec;
    int32_t padding;
};
struct kelo_timeval64 {
    int64_t tv_sec;
    int64_t tv_usec;
};

int __clock_gettime64(clockid_t clock, struct kelo_timespec64* tp) {
    static int (*real)(clockid_t, struct kelo_timespec64*);
    if (real == NULL) {
        real = (int (*)(clockid_t, struct kelo_timespec64*))real_symbol("__clock_gettime64");
    }
    int result = real(clock, tp);
    if (result == 0 && is_wall_clock(clock)) {
        tp->tv_sec -= shift_now();
    }
    return result;
}

int __gettimeofday64(struct kelo_timeval64* tv, void* tz) {
    static int (*real)(struct kelo_timeval64*, void*);
    if (real == NULL) {
        real = (int (*)(struct kelo_timeval64*, void*))real_symbol("__gettimeofday64");
    }
    int result = real(tv, tz);
    if (result == 0 && tv != NULL) {
        tv->tv_sec -= shift_now();
    }
    return result;
}

int64_t __time64(int64_t* out) {
    static int64_t (*real)(int64_t*);
    if (real == NULL) {
        real = (int64_t(*)(int64_t*))real_symbol("__time64");
    }
    int64_t now = real(NULL);
    if (now != -1) {
        now -= shift_now();
    }
    if (out != NULL) {
        *out = now;
    }
    return now;
}
#endif
