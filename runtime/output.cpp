// The two hook lists and the runtime's text writer. Standard output is held in a buffer of the
// writer's own rather than the C library's, so that a stop signal's handler can write out what
// was printed before the process ends (see write_out_held).
#include "runtime/output.h"

#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "runtime/datatypes/string.h"
#include "runtime/memory.h"
#include "runtime/os.h"
#include "runtime/unicode.h"

namespace nuv::output {

namespace {

constexpr int32_t kRoomStep = 5;  // the initial room, and what a full list grows by

template <class F>
struct HookList {
    F* items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;

    void init() {
        items = static_cast<F*>(memory::tracked_alloc(kRoomStep * sizeof(F)));
        count = 0;
        capacity = kRoomStep;
    }
    void add(F hook) {
        if (!hook) return;
        if (count == capacity) {
            auto* grown = static_cast<F*>(memory::tracked_alloc((capacity + kRoomStep) * sizeof(F)));
            std::memcpy(grown, items, count * sizeof(F));
            memory::tracked_free(items);
            items = grown;
            capacity += kRoomStep;
        }
        items[count++] = hook;
    }
    void remove(F hook) {
        if (!hook) return;
        for (int32_t i = 0; i < count; i++) {
            if (items[i] != hook) continue;
            std::memmove(items + i, items + i + 1, (count - i - 1) * sizeof(F));
            count--;
            return;
        }
    }
    // A hook may add or remove hooks while it runs: the list is re-read at every step.
    template <class... Args>
    void call(Args... args) const {
        for (int32_t i = 0; i < count; i++) items[i](args...);
    }
    ListState state() const { return {count, capacity}; }
};

HookList<ValueHook> g_value_hooks;
HookList<TextHook> g_text_hooks;
bool g_ready = false;
bool g_last_new_line = true;

// Standard output's buffer: the bytes held, and how many of them are written. A signal handler
// reads both, so each is changed only once the bytes it covers are in place (the fences keep the
// compiler from moving the stores). While a write is under way the handler leaves the bytes to
// it and records the signal, which ends the process once they are out.
constexpr size_t kHeldBytes = 64 * 1024;
char g_held[kHeldBytes];
volatile size_t g_held_length = 0;
volatile size_t g_held_written = 0;
volatile sig_atomic_t g_writing = 0;
volatile sig_atomic_t g_pending_signal = 0;
int g_line_buffered = -1;  // standard output is a terminal: written out at each line end (-1: not asked yet)

// How long the output waits for room once a stop signal came: what it has not taken by then is
// dropped, so that a reader that stopped reading cannot keep the process from ending.
constexpr int64_t kStopWaitMs = 1000;

int64_t now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Writes a part of the bytes that standard output takes without waiting, once it has room,
// waiting for room until `deadline` (monotonic milliseconds): the count written, 0 when no room
// came in time, -1 with errno when a write failed. A socket is written without waiting; any
// other output takes PIPE_BUF bytes without waiting once poll finds room (async-signal-safe).
ssize_t write_when_room(const char* bytes, size_t length, int64_t deadline) {
    for (;;) {
        const int64_t left = deadline - now_ms();
        if (left <= 0) return 0;
        pollfd p{STDOUT_FILENO, POLLOUT, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready == 0) return 0;
        if (ready < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        const size_t step = length < PIPE_BUF ? length : PIPE_BUF;
        ssize_t n = ::send(STDOUT_FILENO, bytes, step, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && errno == ENOTSOCK) n = ::write(STDOUT_FILENO, bytes, step);
        if (n > 0 || (errno != EINTR && errno != EAGAIN)) return n;
    }
}

// Writes the bytes to standard output, in as many writes as it takes, with `written` advanced
// after each one: 0 when done, else the errno of the write that failed. A write a signal
// interrupts goes on; once a stop signal waits, the rest goes out only as standard output takes
// it, and what it has not taken within kStopWaitMs is dropped (async-signal-safe).
int write_out(const char* bytes, size_t length, volatile size_t* written) {
    int64_t deadline = -1;
    while (*written < length) {
        ssize_t n;
        if (g_pending_signal) {
            if (deadline < 0) deadline = now_ms() + kStopWaitMs;
            n = write_when_room(bytes + *written, length - *written, deadline);
            if (n == 0) return 0;
        } else {
            n = ::write(STDOUT_FILENO, bytes + *written, length - *written);
        }
        if (n > 0) *written = *written + static_cast<size_t>(n);
        else if (n < 0 && errno != EINTR) return errno;
    }
    return 0;
}

// Marks a write under way for the signal handler; when it ends, a stop signal that came
// meanwhile ends the process.
struct Writing {
    Writing() {
        g_writing = 1;
        std::atomic_signal_fence(std::memory_order_seq_cst);
    }
    ~Writing() {
        std::atomic_signal_fence(std::memory_order_seq_cst);
        g_writing = 0;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (g_pending_signal) os::end_by_signal(g_pending_signal);
    }
};

// write_out for the language's own output: a failed write ends the process, by the stop signal
// that waits if one does.
void write_all(const char* bytes, size_t length, volatile size_t* written) {
    const int error = write_out(bytes, length, written);
    if (error == 0) return;
    g_writing = 0;
    if (g_pending_signal) os::end_by_signal(g_pending_signal);
    fail_write(error);
}

bool g_echo = true;  // printed text and runtime lines also go to standard output

}  // namespace

void init() {
    g_value_hooks.init();
    g_text_hooks.init();
    g_ready = true;
    g_last_new_line = true;
}

bool is_ready() { return g_ready; }

void add(ValueHook value_hook, TextHook text_hook) {
    if (!g_ready) init();
    g_value_hooks.add(value_hook);
    g_text_hooks.add(text_hook);
}

void remove(ValueHook value_hook, TextHook text_hook) {
    if (!g_ready) return;
    g_value_hooks.remove(value_hook);
    g_text_hooks.remove(text_hook);
}

void call_value(const Cell* value, bool new_line) {
    if (g_ready) g_value_hooks.call(value, new_line);
}

void call_text(const char* text, size_t length, int32_t encoding) {
    if (g_ready) g_text_hooks.call(text, length, encoding);
}

void write_text(const char* text, size_t length) {
    if (g_echo) write_stdout(text, length);
    call_text(text, length, string::kUtf8);
}

void write_value(const Cell* text, bool new_line) {
    if (g_echo) {
        // The text from its head as UTF-8 in memory no allocation moves.
        const uint32_t unit = string::unit_of(text);
        const uint8_t* head = string::head_ptr(text);
        const size_t units = static_cast<size_t>(string::length(text));
        const size_t size = unicode::utf8_size_of_units(head, head + units * unit, unit);
        std::string bytes(size + (new_line ? 1 : 0), '\n');
        unicode::string_write_utf8(text, reinterpret_cast<uint8_t*>(bytes.data()), -1, false);
        write_stdout(bytes.data(), bytes.size());
    }
    set_last_new_line(new_line);
    call_value(text, new_line);
}

bool echo_on() { return g_echo; }
void set_echo(bool on) { g_echo = on; }

namespace {

std::string* g_captured = nullptr;

void capture_value(const Cell* value, bool new_line) {
    g_captured->append(string::to_std_utf8(value));
    if (new_line) g_captured->push_back('\n');
}

void capture_text(const char* text, size_t length, int32_t) { g_captured->append(text, length); }

}  // namespace

Capture::Capture(std::string& into) {
    g_captured = &into;
    add(capture_value, capture_text);
}

Capture::~Capture() {
    remove(capture_value, capture_text);
    g_captured = nullptr;
}

void write_stdout(const char* bytes, size_t length) {
    if (g_line_buffered < 0) g_line_buffered = isatty(STDOUT_FILENO) == 1;
    if (g_held_length + length > kHeldBytes) {
        flush();
        if (length >= kHeldBytes) {
            const Writing writing;
            volatile size_t written = 0;
            write_all(bytes, length, &written);
            return;
        }
    }
    std::memcpy(g_held + g_held_length, bytes, length);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_held_length = g_held_length + length;
    if (g_line_buffered && std::memchr(bytes, '\n', length)) flush();
}

void flush() {
    if (g_held_length == 0) return;
    const Writing writing;
    write_all(g_held, g_held_length, &g_held_written);
    g_held_length = 0;
    g_held_written = 0;
}

bool write_out_held() {
    if (g_writing) return false;
    // The C library's write is not used here: a signal may have stopped the program inside it.
    const Writing writing;
    write_out(g_held, g_held_length, &g_held_written);
    return true;
}

void end_after_write(int signal) { g_pending_signal = signal; }
bool signal_waits() { return g_pending_signal != 0; }

void fail_write(int error) {
    if (error != EPIPE) {
        std::fprintf(stderr, "%s: cannot write standard output: %s\n", program_invocation_short_name,
                     std::strerror(error));
        std::fflush(stderr);
    }
    _exit(1);
}

bool last_new_line() { return g_last_new_line; }
void set_last_new_line(bool new_line) { g_last_new_line = new_line; }

const char* build_date() {
    // From the compiler's "Nov 19 2026" and "08:18:49": day, month, year, then the hour
    // without its leading zero.
    static char text[32];
    if (!text[0]) {
        const char* date = __DATE__;
        const char* time = __TIME__;
        int day = (date[4] == ' ' ? 0 : date[4] - '0') * 10 + (date[5] - '0');
        int hour = (time[0] - '0') * 10 + (time[1] - '0');
        std::snprintf(text, sizeof text, "%d-%.3s-%.4s/%d:%.5s", day, date, date + 7, hour,
                      time + 3);
    }
    return text;
}

ListState value_hooks() { return g_value_hooks.state(); }
ListState text_hooks() { return g_text_hooks.state(); }

}  // namespace nuv::output
