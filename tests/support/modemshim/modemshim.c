/*
 * Test-only preload library: modem-control lines for pseudo-terminal slaves.
 *
 * A pty has no modem lines: TIOCMGET and its kin fail with ENOTTY, and a
 * break request does nothing. Preloaded, this library answers those requests
 * itself for every descriptor that is a pty slave, keeping the lines of each
 * descriptor apart; every other request goes to the real ioctl.
 *
 * Lines of a descriptor: the outputs DTR, RTS and the break condition, and
 * the inputs DCD, DSR, CTS and RI. A descriptor's state begins when the
 * library first sees it, as a serial port's right after opening: DTR and RTS
 * on, break off. Closing the descriptor, or finding it on another terminal,
 * starts it afresh.
 *
 * Requests answered: TIOCMGET, TIOCMSET, TIOCMBIS, TIOCMBIC (only DTR and
 * RTS can be changed), TIOCSBRK and TIOCCBRK.
 *
 * Environment:
 *   KELO_MODEM_LOG=path     every change of an output line is appended to
 *                           path (a file, or a FIFO that already has a
 *                           reader) as one line written at once:
 *                             <seconds>.<nanoseconds> <fd> <DTR|RTS|BRK> <0|1>
 *                           The time is CLOCK_MONOTONIC, the clock of
 *                           std::chrono::steady_clock. A request that changes
 *                           two lines writes two lines with the same time.
 *   KELO_MODEM_INPUTS=path  the input lines that are active, read again at
 *                           every TIOCMGET: the words DCD, DSR, CTS and RI
 *                           separated by blanks, commas, '|' or line breaks.
 *                           No file, or an empty one: no input line active.
 *                           The inputs are the same for every descriptor.
 *
 * The 64-bit-time entry point of 32-bit glibc (__ioctl_time64), which
 * programs built with _TIME_BITS=64 call, is answered as well.
 */

/* The plain entry points are defined here under their own names. */
#undef _TIME_BITS
#undef _FILE_OFFSET_BITS
#define _GNU_SOURCE

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

typedef int (*ioctl_fn)(int, unsigned long, ...);
typedef int (*close_fn)(int);

struct line_state {
    int fd;
    dev_t terminal;
    int outputs; /* TIOCM_DTR | TIOCM_RTS */
    int breaking;
};

static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static struct line_state* g_states;
static size_t g_count;
static size_t g_capacity;
static int g_logFd = -1;

static void* real_symbol(const char* name) { return dlsym(RTLD_NEXT, name); }

/* Unix 98 pty slaves use the character majors 136 to 143. */
static int pty_slave(int fd, dev_t* terminal) {
    struct stat64 status; /* no overflow of 32-bit fields on other files */
    if (fstat64(fd, &status) != 0 || !S_ISCHR(status.st_mode)) {
        return 0;
    }
    if (major(status.st_rdev) < 136 || major(status.st_rdev) > 143) {
        return 0;
    }
    *terminal = status.st_rdev;
    return 1;
}

/* The state of fd on terminal, made when new; NULL without memory. Called
 * with the lock held. */
static struct line_state* state_of(int fd, dev_t terminal) {
    for (size_t at = 0; at < g_count; ++at) {
        if (g_states[at].fd == fd) {
            if (g_states[at].terminal != terminal) {
                g_states[at].terminal = terminal;
                g_states[at].outputs = TIOCM_DTR | TIOCM_RTS;
                g_states[at].breaking = 0;
            }
            return &g_states[at];
        }
    }
    if (g_count == g_capacity) {
        size_t capacity = g_capacity == 0 ? 16 : g_capacity * 2;
        struct line_state* grown = realloc(g_states, capacity * sizeof *grown);
        if (grown == NULL) {
            return NULL;
        }
        g_states = grown;
        g_capacity = capacity;
    }
    struct line_state* state = &g_states[g_count++];
    state->fd = fd;
    state->terminal = terminal;
    state->outputs = TIOCM_DTR | TIOCM_RTS;
    state->breaking = 0;
    return state;
}

static void forget(int fd) {
    pthread_mutex_lock(&g_lock);
    for (size_t at = 0; at < g_count; ++at) {
        if (g_states[at].fd == fd) {
            g_states[at] = g_states[--g_count];
            break;
        }
    }
    pthread_mutex_unlock(&g_lock);
}

/* Appends one change to the log. Called with the lock held, so the log keeps
 * the order of the changes. */
static void log_change(int fd, const char* line, int on) {
    if (g_logFd == -1) {
        const char* path = getenv("KELO_MODEM_LOG");
        if (path == NULL || *path == '\0') {
            return;
        }
        g_logFd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (g_logFd == -1) {
            return;
        }
    }
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    char text[96];
    int length = snprintf(text, sizeof text, "%lld.%09ld %d %s %d\n", (long long)now.tv_sec, (long)now.tv_nsec, fd,
                          line, on ? 1 : 0);
    if (length > 0) {
        ssize_t written;
        do {
            written = write(g_logFd, text, (size_t)length);
        } while (written == -1 && errno == EINTR);
    }
}

static void set_outputs(struct line_state* state, int outputs) {
    outputs &= TIOCM_DTR | TIOCM_RTS;
    int changed = state->outputs ^ outputs;
    state->outputs = outputs;
    if (changed & TIOCM_DTR) {
        log_change(state->fd, "DTR", outputs & TIOCM_DTR);
    }
    if (changed & TIOCM_RTS) {
        log_change(state->fd, "RTS", outputs & TIOCM_RTS);
    }
}

static void set_break(struct line_state* state, int on) {
    if (state->breaking != on) {
        state->breaking = on;
        log_change(state->fd, "BRK", on);
    }
}

static int word_is(const char* word, size_t length, const char* name) {
    return strlen(name) == length && strncasecmp(word, name, length) == 0;
}

static int input_lines(void) {
    const char* path = getenv("KELO_MODEM_INPUTS");
    if (path == NULL || *path == '\0') {
        return 0;
    }
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd == -1) {
        return 0;
    }
    char text[256];
    ssize_t got;
    do {
        got = read(fd, text, sizeof text - 1);
    } while (got == -1 && errno == EINTR);
    close_fn real_close = (close_fn)real_symbol("close");
    real_close(fd);
    if (got <= 0) {
        return 0;
    }
    text[got] = '\0';
    int lines = 0;
    const char* separators = " \t\r\n,|";
    for (const char* word = text + strspn(text, separators); *word != '\0';) {
        size_t length = strcspn(word, separators);
        if (word_is(word, length, "DCD")) {
            lines |= TIOCM_CAR;
        } else if (word_is(word, length, "DSR")) {
            lines |= TIOCM_DSR;
        } else if (word_is(word, length, "CTS")) {
            lines |= TIOCM_CTS;
        } else if (word_is(word, length, "RI")) {
            lines |= TIOCM_RNG;
        }
        word += length;
        word += strspn(word, separators);
    }
    return lines;
}

static int is_modem_request(unsigned long request) {
    switch (request) {
    case TIOCMGET:
    case TIOCMSET:
    case TIOCMBIS:
    case TIOCMBIC:
    case TIOCSBRK:
    case TIOCCBRK:
        return 1;
    default:
        return 0;
    }
}

/* Answers a modem request on a pty slave. */
static int emulate(int fd, dev_t terminal, unsigned long request, void* argument) {
    int* word = (int*)argument;
    if (request != TIOCSBRK && request != TIOCCBRK && word == NULL) {
        errno = EFAULT;
        return -1;
    }
    int inputs = request == TIOCMGET ? input_lines() : 0;
    pthread_mutex_lock(&g_lock);
    struct line_state* state = state_of(fd, terminal);
    if (state == NULL) {
        pthread_mutex_unlock(&g_lock);
        errno = ENOMEM;
        return -1;
    }
    switch (request) {
    case TIOCMGET:
        *word = state->outputs | inputs;
        break;
    case TIOCMSET:
        set_outputs(state, *word);
        break;
    case TIOCMBIS:
        set_outputs(state, state->outputs | *word);
        break;
    case TIOCMBIC:
        set_outputs(state, state->outputs & ~*word);
        break;
    case TIOCSBRK:
        set_break(state, 1);
        break;
    case TIOCCBRK:
        set_break(state, 0);
        break;
    }
    pthread_mutex_unlock(&g_lock);
    return 0;
}

static int dispatch(ioctl_fn real, int fd, unsigned long request, void* argument) {
    dev_t terminal;
    if (is_modem_request(request) && pty_slave(fd, &terminal)) {
        return emulate(fd, terminal, request, argument);
    }
    if (real == NULL) {
        errno = ENOSYS;
        return -1;
    }
    return real(fd, request, argument);
}

int ioctl(int fd, unsigned long request, ...) {
    static ioctl_fn real;
    if (real == NULL) {
        real = (ioctl_fn)real_symbol("ioctl");
    }
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    return dispatch(real, fd, request, argument);
}

#if defined(__i386__)
int __ioctl_time64(int fd, unsigned long request, ...) {
    static ioctl_fn real;
    if (real == NULL) {
        real = (ioctl_fn)real_symbol("__ioctl_time64");
        if (real == NULL) {
            real = (ioctl_fn)real_symbol("ioctl");
        }
    }
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    return dispatch(real, fd, request, argument);
}
#endif

int close(int fd) {
    static close_fn real;
    if (real == NULL) {
        real = (close_fn)real_symbol("close");
    }
    forget(fd);
    return real(fd);
}
