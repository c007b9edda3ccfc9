#include "runtime/interrupt.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "runtime/hooks.h"
#include "runtime/stack.h"

namespace nuv::interrupt {

std::atomic<bool> g_due{false};

namespace {

// The ticker: one thread for the process, waiting on its condition while stopped, so a console
// at its prompt wakes nobody.
struct Ticker {
    std::mutex lock;
    std::condition_variable changed;
    bool on = false;  // under lock
    bool started = false;
};

Ticker& ticker() {
    static Ticker* t = new Ticker;  // never destroyed: the thread outlives static destruction
    return *t;
}

void tick_loop() {
    Ticker& t = ticker();
    std::unique_lock<std::mutex> hold(t.lock);
    for (;;) {
        t.changed.wait(hold, [&] { return t.on; });
        while (t.on) {
            t.changed.wait_for(hold, std::chrono::milliseconds(kTickMs));
            if (t.on) request();
        }
    }
}

}  // namespace

void request() { g_due.store(true, std::memory_order_relaxed); }

namespace {
bool g_serving = false;  // the handler runs: the checks in its own code serve nothing
}  // namespace

void service() {
    g_due.store(false, std::memory_order_relaxed);
    if (!hooks::g_events.interrupted || g_serving) return;
    // The place served goes on over the stack as it left it: the handler's cells are dropped.
    const stack::Mark mark;
    struct Serving {
        Serving() { g_serving = true; }
        ~Serving() { g_serving = false; }
    } serving;
    hooks::g_events.interrupted();
    mark.restore();
}

bool set_ticking(bool on) {
    Ticker& t = ticker();
    bool was;
    {
        const std::lock_guard<std::mutex> hold(t.lock);
        was = t.on;
        t.on = on;
        if (on && !t.started) {
            t.started = true;
            std::thread(tick_loop).detach();
        }
    }
    t.changed.notify_one();
    if (!on) g_due.store(false, std::memory_order_relaxed);
    return was;
}

}  // namespace nuv::interrupt
