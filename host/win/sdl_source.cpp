#include "host/win/sdl_source.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/images.h"
#include "host/transcript.h"
#include "host/utf.h"
#include "host/win/capture.h"
#include "host/win/displays.h"
#include "host/win/ime.h"
#include "host/win/keys.h"
#include "host/win/model.h"
#include "host/win/replay.h"
#include "host/win/sdl.h"
#include "host/win/x11.h"

namespace nuv::host::win {

namespace {

// A top-level window's screen window (null until first shown) and what SDL was last told or
// told us of it, so that SDL's echo of our own changes is dropped.
struct Screen {
    SDL_Window* window = nullptr;
    uint32_t id = 0;
    RECT known;
    std::u16string title;
    bool shown = false, minimised = false;
    uint32_t dpi = 0;
};

// A key-down handed to the queue, so that its text follows it out of the queue.
struct KeyDown {
    HWND hwnd;
    uint32_t message;
    intptr_t wParam, lParam;
    uint32_t time;
    uint32_t serial;
};
constexpr size_t kMostKeyDowns = 256;

struct Caret {
    HWND hwnd = 0;
    int32_t width = 0, height = 0;
    POINT pos;
};

// The process's input context: the window it belongs to, its font and composition point.
struct Ime {
    HWND hwnd = 0;
    gfx::LOGFONT font;
    bool has_font = false;
    COMPOSITIONFORM form;
};
constexpr HIMC kContext = 1;

struct Replay {
    Script script;
    size_t next = 0;
    uint32_t buttons = 0;
    bool active = false;
    bool turn_again = false;  // a pause ended: the loop looks again before it waits
};

struct Source {
    const sdl::Library* sdl = nullptr;
    uint32_t wake_event = 0;
    std::atomic<bool> wake_pending{false};
    // The loop waits here rather than in SDL under a driver with no input of its own (offscreen,
    // dummy), where SDL would poll every millisecond, and under x11 once SDL's connection is
    // known: SDL's wait sends each event that comes during it, and each wake from another thread,
    // to its newest window as a message on a second connection to the server, which may take
    // that message after the window's destruction sent on the first and answer BadWindow. A wake
    // is a count on wake_fd, written once until a wait takes it (woken).
    bool own_wait = false;
    int wake_fd = -1;
    std::atomic<bool> woken{false};
    bool x11 = false;           // the x11 driver
    bool x11_attached = false;  // SDL's connection is known: the loop waits on it
    bool refocus = false;       // a window gave the input focus up: the active window takes it
    std::unordered_map<HWND, Screen> screens;
    std::deque<KeyDown> key_downs;
    Caret caret;
    Ime ime;
    RECT text_input_rect;  // what the screen was told last
    bool text_input_told = false;
    int32_t text_input_starts = 0;
    Replay replay;
    bool pumping = false;
    std::vector<InputMessage> messages;  // pump's scratch
    // The screen's cursors by the model's id: standard ones made once and kept, those made from
    // pixels until destroyed. null: SDL could not make it (the default cursor shows instead).
    std::unordered_map<HCURSOR, SDL_Cursor*> cursors;
    HCURSOR shown_cursor = 0;
};

Source& source() {
    static Source* s = new Source;
    return *s;
}

HWND window_of(uint32_t sdl_id) {
    for (auto& [hwnd, screen] : source().screens)
        if (screen.id == sdl_id && screen.window) return hwnd;
    return 0;
}

// The top-level window input without a focus goes to, and whose coordinates the replay uses.
HWND active_top() {
    const HWND active = GetActiveWindow();
    return active ? GetAncestor(active, GA_ROOT) : 0;
}

bool is_key_message(uint32_t m) {
    return (m >= WM_KEYDOWN && m <= WM_SYSCHAR) || m == WM_IME_STARTCOMPOSITION || m == WM_IME_ENDCOMPOSITION ||
           m == WM_IME_COMPOSITION;
}

void route(const InputMessage& m) {
    Source& s = source();
    if (is_key_message(m.message)) {
        const HWND target = GetFocus() ? GetFocus() : GetActiveWindow();
        if (!target) return;
        MSG msg{target, m.message, m.wParam, m.lParam, GetTickCount(), {}};
        if (m.text) {
            if (s.key_downs.size() == kMostKeyDowns) s.key_downs.pop_front();
            s.key_downs.push_back({target, m.message, m.wParam, m.lParam, msg.time, m.text});
        }
        post_input(msg);
        return;
    }
    // Mouse input: the SDL window's point is in its top-level window's coordinates.
    POINT screen = m.point;
    RECT r;
    if (const HWND top = window_of(m.window); top && GetWindowRect(top, &r)) screen = {r.left + m.point.x, r.top + m.point.y};
    note_cursor_pos(screen);
    mouse_input(m.message, screen, m.wParam);
}

// The queue's input message leaving it, in the input translation's terms.
void observe(const MSG& m) {
    Source& s = source();
    InputMessage taken{m.message, m.wParam, m.lParam, m.pt, m.time, 0, 0};
    if (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN) {
        for (auto it = s.key_downs.begin(); it != s.key_downs.end(); ++it) {
            if (it->hwnd == m.hwnd && it->message == m.message && it->wParam == m.wParam && it->lParam == m.lParam &&
                it->time == m.time) {
                taken.text = it->serial;
                s.key_downs.erase(it);
                break;
            }
        }
    }
    input().taken(taken);
}

// SDL told us the screen window moved or was sized: the model follows unless it already is
// there (our own change coming back).
void screen_changed(HWND hwnd, const SDL_WindowEvent& e) {
    Screen& screen = source().screens[hwnd];
    if (screen.minimised) return;
    RECT& k = screen.known;
    if (e.event == SDL_WINDOWEVENT_MOVED) {
        if (e.data1 == k.left && e.data2 == k.top) return;
        k = {e.data1, e.data2, e.data1 + k.width(), e.data2 + k.height()};
    } else {
        if (e.data1 == k.width() && e.data2 == k.height()) return;
        k.right = k.left + e.data1;
        k.bottom = k.top + e.data2;
    }
    RECT model;
    if (!GetWindowRect(hwnd, &model)) return;
    if (model.left != k.left || model.top != k.top || model.width() != k.width() || model.height() != k.height())
        SetWindowPos(hwnd, 0, k.left, k.top, k.width(), k.height(), SWP_NOZORDER | SWP_NOACTIVATE);
}

void show_frame(HWND hwnd, const Screen& screen);

void window_event(const SDL_WindowEvent& e) {
    const HWND hwnd = window_of(e.windowID);
    if (!hwnd) return;
    switch (e.event) {
    case SDL_WINDOWEVENT_CLOSE: PostMessage(hwnd, WM_CLOSE, 0, 0); return;
    case SDL_WINDOWEVENT_MOVED:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED: screen_changed(hwnd, e); return;
    case SDL_WINDOWEVENT_EXPOSED: {
        // What was shown before the window was mapped is lost: show the frame again.
        const Screen& screen = source().screens[hwnd];
        if (screen.window && screen.shown && !screen.minimised) show_frame(hwnd, screen);
        return;
    }
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        // Told after the fact: a window hidden since, or one that never takes activation (a menu,
        // which SDL gave the focus as it showed it), is not activated but hands the focus back.
        if (!IsWindowVisible(hwnd) || (model::find(hwnd)->ex_style & WS_EX_NOACTIVATE)) source().refocus = true;
        else if (GetActiveWindow() != hwnd) SetActiveWindow(hwnd);
        return;
    case SDL_WINDOWEVENT_MINIMIZED:
        source().screens[hwnd].minimised = true;
        if (!IsIconic(hwnd)) ShowWindow(hwnd, SW_MINIMIZE);
        return;
    case SDL_WINDOWEVENT_RESTORED:
        if (!source().screens[hwnd].minimised) return;
        source().screens[hwnd].minimised = false;
        if (IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
        return;
    default: return;
    }
}

void pump() {
    Source& s = source();
    if (s.pumping) return;  // a procedure run from here looking at the queue
    s.pumping = true;
    SDL_Event e;
    while (s.sdl->poll_event(&e)) {
        if (e.type == s.wake_event) {
            s.wake_pending = false;
        } else if (e.type == SDL_WINDOWEVENT) {
            window_event(e.window);
        } else if (e.type == SDL_DISPLAYEVENT) {
            display_event();
        } else {
            s.messages.clear();
            input().translate_event(e, &s.messages);
            for (const InputMessage& m : s.messages) route(m);
        }
    }
    s.pumping = false;
}

void wait(int32_t timeout_ms) {
    Source& s = source();
    if (s.replay.turn_again) {
        s.replay.turn_again = false;
        return;
    }
    if (!s.own_wait) {
        s.sdl->wait_event_timeout(nullptr, timeout_ms);
        return;
    }
    // Events already taken from the server, into SDL's queue or Xlib's, end the wait at once;
    // otherwise a wake, the server's next bytes or the timeout does.
    if (!s.woken && !s.sdl->has_events(SDL_FIRSTEVENT, SDL_LASTEVENT) && !(s.x11_attached && x11::events_queued())) {
        pollfd fds[2] = {{s.wake_fd, POLLIN, 0}, {s.x11_attached ? x11::connection_fd() : -1, POLLIN, 0}};
        poll(fds, 2, timeout_ms);
    }
    s.woken = false;
    uint64_t count;
    [[maybe_unused]] const ssize_t taken = read(s.wake_fd, &count, sizeof count);
}

// From any thread; one wake event waits at a time.
void wake() {
    Source& s = source();
    if (!s.woken.exchange(true)) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t told = write(s.wake_fd, &one, sizeof one);
    }
    if (s.wake_pending.exchange(true)) return;
    SDL_Event e{};
    e.type = s.wake_event;
    s.sdl->push_event(&e);
}

// Whether the screen window's pixels are the compositor's own: 32-bit native-endian ARGB or
// XRGB, reachable without a lock.
bool composes_in_place(const SDL_Surface* surface) {
    const uint32_t format = surface->format->format;
    return (format == SDL_PIXELFORMAT_ARGB8888 || format == SDL_PIXELFORMAT_RGB888) && !SDL_MUSTLOCK(surface) &&
           surface->pixels;
}

// The window's frame on its screen window: composed straight into the screen window's pixels
// where their format allows, else composed apart and converted.
void show_frame(HWND hwnd, const Screen& screen) {
    const sdl::Library& sdl = *source().sdl;
    if (SDL_Surface* surface = sdl.window_surface(screen.window); surface && composes_in_place(surface)) {
        if (compose_frame_into(hwnd, static_cast<uint8_t*>(surface->pixels), surface->w, surface->h, surface->pitch))
            sdl.update_window_surface(screen.window);
        return;
    }
    Frame frame;
    if (!compose_frame(hwnd, &frame)) return;
    SDL_Surface* surface = sdl.window_surface(screen.window);
    if (!surface) return;
    const int w = std::min(frame.width, surface->w), h = std::min(frame.height, surface->h);
    if (w > 0 && h > 0)
        sdl.convert_pixels(w, h, SDL_PIXELFORMAT_ARGB8888, frame.pixels, frame.stride, surface->format->format,
                           surface->pixels, surface->pitch);
    sdl.update_window_surface(screen.window);
}

// Pixels (straight blue, green, red, alpha) written as a PNG file.
bool write_png(const std::string& path, const uint8_t* bgra, int32_t width, int32_t height) {
    images::Bytes png;
    bool ok = images::encode(images::Format::Png, bgra, width, height, &png);
    if (ok) {
        FILE* file = std::fopen(path.c_str(), "wb");
        ok = file && std::fwrite(png.data, 1, png.size, file) == png.size;
        if (file) ok = std::fclose(file) == 0 && ok;
    }
    std::free(png.data);
    return ok;
}

// The active top-level window drawn as PrintWindow draws it, written as a PNG file.
bool snapshot(const std::string& path) {
    RECT r;
    const HWND top = active_top();
    if (!top || !GetWindowRect(top, &r) || r.width() <= 0 || r.height() <= 0) return false;
    std::vector<uint8_t> bgra(static_cast<size_t>(r.width()) * r.height() * 4);
    return print_window_pixels(top, r.width(), r.height(), bgra.data()) &&
           write_png(path, bgra.data(), r.width(), r.height());
}

// The primary screen's picture (the root window under X), written as a PNG file.
bool screen_snapshot(const std::string& path) {
    const int32_t width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    if (width <= 0 || height <= 0) return false;
    std::vector<uint8_t> bgra(static_cast<size_t>(width) * height * 4);
    return capture_screen(width, height, bgra.data()) && write_png(path, bgra.data(), width, height);
}

// Runs the replay's next steps while the loop is idle: a step of input at a time, so that
// each is handled before the next.
void replay_turn() {
    Source& s = source();
    Replay& replay = s.replay;
    if (!replay.active) return;
    while (replay.next < replay.script.steps.size()) {
        Step step = replay.script.steps[replay.next++];
        if (step.kind == StepKind::Snapshot || step.kind == StepKind::ScreenSnapshot) {
            const bool screen = step.kind == StepKind::ScreenSnapshot;
            if (!(screen ? screen_snapshot(step.text) : snapshot(step.text)))
                std::fprintf(stderr, "nuv: NUV_TEST_INPUT line %d: no %ssnapshot was written to %s\n", step.line,
                             screen ? "screen " : "", step.text.c_str());
            continue;
        }
        if (step.kind == StepKind::Wait) {
            // After the pause the loop takes what became due (timers, paints) and then comes
            // back here for the next step, with nothing else to wake it.
            Sleep(static_cast<uint32_t>(step.amount));
            replay.turn_again = true;
            return;
        }
        const HWND top = active_top();
        auto it = s.screens.find(top);
        const uint32_t sdl_window = it != s.screens.end() ? it->second.id : 0;
        RECT r;
        if (step.kind != StepKind::Resize && top && GetWindowRect(top, &r)) {
            POINT p{step.x, step.y};
            ClientToScreen(top, &p);
            step.x = p.x - r.left;
            step.y = p.y - r.top;
        }
        std::vector<SDL_Event> events;
        step_events(step, sdl_window, GetTickCount(), &replay.buttons, &events);
        for (SDL_Event& e : events) s.sdl->push_event(&e);
        // A step may give no message at all (the pointer outside every window): the loop must
        // not then wait for input, but come back here for the next step.
        replay.turn_again = true;
        return;
    }
    // Nothing left to replay and nothing to do: the program waits for input no one will give.
    replay.active = false;
    replay_runs_out(nullptr);
}

// Without a window manager SDL gives the input focus to each window it shows, and the focus of a
// window hidden or destroyed goes to none: no key would reach any window until something set it
// again. So a window that goes with the focus hands it to the active window's screen window, as
// does a window that never takes activation (a menu) when SDL says it has it; this happens once
// the loop is idle, as a window being hidden is still the active one while the screen hears of it.
bool has_focus(const Screen& screen) {
    return source().x11_attached && x11::input_focus() == x11::window_of(screen.window);
}

void focus_active() {
    Source& s = source();
    s.refocus = false;
    auto it = s.screens.find(active_top());
    if (it != s.screens.end() && it->second.window && it->second.shown && !it->second.minimised)
        s.sdl->set_window_input_focus(it->second.window);
}

// Shows every screen window whose frame changed.
void present() {
    for (auto& [hwnd, screen] : source().screens)
        if (screen.window && screen.shown && !screen.minimised && frame_dirty(hwnd)) show_frame(hwnd, screen);
}

void idle() {
    if (source().refocus) focus_active();
    present();
    replay_turn();
}

// The screen window's kind by the top-level window's styles. A popup that never takes the focus
// (a menu, a drop-down list) is shown as one: no decorations, placed where the model puts it,
// kept out of the task bar. Otherwise a sizing frame makes it resizable, a popup without a
// caption borderless and a tool window a utility window; the caption's buttons stay the model's.
uint32_t screen_flags(uint32_t style, uint32_t ex_style) {
    if ((style & WS_POPUP) && (ex_style & WS_EX_NOACTIVATE))
        return SDL_WINDOW_BORDERLESS | SDL_WINDOW_POPUP_MENU | SDL_WINDOW_SKIP_TASKBAR;
    uint32_t flags = 0;
    if (style & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
    if ((style & WS_POPUP) && (style & WS_CAPTION) != WS_CAPTION) flags |= SDL_WINDOW_BORDERLESS;
    if (ex_style & WS_EX_TOOLWINDOW) flags |= SDL_WINDOW_UTILITY;
    return flags;
}

// The screen window follows the model's top-level window.
void top_level(HWND hwnd) {
    Source& s = source();
    const sdl::Library& sdl = *s.sdl;
    if (!IsWindow(hwnd)) {
        auto it = s.screens.find(hwnd);
        if (it == s.screens.end()) return;
        SDL_Window* window = it->second.window;
        if (window && has_focus(it->second)) s.refocus = true;
        if (window) sdl.destroy_window(window);
        s.screens.erase(it);
        return;
    }
    RECT r;
    GetWindowRect(hwnd, &r);
    const uint32_t dpi = GetDpiForWindow(hwnd);
    {
        Screen& screen = s.screens[hwnd];
        const uint32_t was = screen.dpi;
        screen.dpi = dpi;
        if (was && was != dpi && !IsIconic(hwnd)) {
            RECT suggested = r;
            SendMessage(hwnd, WM_DPICHANGED, static_cast<intptr_t>(dpi | dpi << 16), reinterpret_cast<intptr_t>(&suggested));
            if (!IsWindow(hwnd)) return;
            model::dpi_changed(hwnd, dpi);
            if (!IsWindow(hwnd)) return;
            GetWindowRect(hwnd, &r);
        }
    }
    Screen& screen = s.screens[hwnd];
    const bool visible = IsWindowVisible(hwnd);
    if (!screen.window) {
        if (!visible) return;
        const model::Window* w = model::find(hwnd);
        screen.title = w->text;
        const uint32_t kind = screen_flags(w->style, w->ex_style);
        screen.window = sdl.create_window(utf8_of(screen.title).c_str(), r.left, r.top, std::max(r.width(), 1),
                                          std::max(r.height(), 1), SDL_WINDOW_HIDDEN | kind);
        if (!screen.window) return;
        screen.id = sdl.window_id(screen.window);
        screen.known = r;
        if (s.x11 && !s.x11_attached) s.own_wait = s.x11_attached = s.wake_fd >= 0 && x11::attach(screen.window);
    }
    // The record's text: asking the window would send it WM_GETTEXT on every move.
    if (const std::u16string& title = model::find(hwnd)->text; title != screen.title) {
        screen.title = title;
        sdl.set_window_title(screen.window, utf8_of(screen.title).c_str());
    }
    const bool iconic = IsIconic(hwnd);
    if (iconic != screen.minimised) {
        screen.minimised = iconic;
        if (iconic) sdl.minimize_window(screen.window);
        else sdl.restore_window(screen.window);
    }
    if (!iconic) {
        RECT& k = screen.known;
        if (r.left != k.left || r.top != k.top) sdl.set_window_position(screen.window, r.left, r.top);
        if ((r.width() != k.width() || r.height() != k.height()) && r.width() > 0 && r.height() > 0)
            sdl.set_window_size(screen.window, r.width(), r.height());
        k = r;
    }
    if (visible != screen.shown) {
        screen.shown = visible;
        if (!visible && has_focus(screen)) s.refocus = true;
        if (visible) sdl.show_window(screen.window);
        else sdl.hide_window(screen.window);
    }
}

// Tells the screen where text is entered: a box at a client point of the window, in its
// top-level window's coordinates.
void feed_text_input(HWND hwnd, POINT p, int32_t width, int32_t height) {
    Source& s = source();
    RECT r;
    const HWND top = GetAncestor(hwnd, GA_ROOT);
    if (!s.sdl || !top || !ClientToScreen(hwnd, &p) || !GetWindowRect(top, &r)) return;
    auto it = s.screens.find(top);
    if (it == s.screens.end() || !it->second.window) return;
    SDL_Rect rect{p.x - r.left, p.y - r.top, std::max(width, 1), std::max(height, 1)};
    s.sdl->set_text_input_rect(&rect);
    s.text_input_rect = {rect.x, rect.y, rect.x + rect.w, rect.y + rect.h};
    s.text_input_told = true;
}

void feed_caret() {
    const Caret& caret = source().caret;
    feed_text_input(caret.hwnd, caret.pos, caret.width, caret.height);
}

void feed_composition() {
    const Ime& ime = source().ime;
    if (ime.form.dwStyle != CFS_POINT || !IsWindow(ime.hwnd)) return;
    const int32_t height = ime.has_font ? static_cast<int32_t>(std::ceil(std::abs(ime.font.lfHeight))) : 1;
    feed_text_input(ime.hwnd, ime.form.ptCurrentPos, 1, height);
}

SDL_SystemCursor system_cursor(HCURSOR id) {
    switch (id) {
    case IDC_IBEAM: return SDL_SYSTEM_CURSOR_IBEAM;
    case IDC_WAIT: return SDL_SYSTEM_CURSOR_WAIT;
    case IDC_CROSS: return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case IDC_SIZENWSE: return SDL_SYSTEM_CURSOR_SIZENWSE;
    case IDC_SIZENESW: return SDL_SYSTEM_CURSOR_SIZENESW;
    case IDC_SIZEWE: return SDL_SYSTEM_CURSOR_SIZEWE;
    case IDC_SIZENS: return SDL_SYSTEM_CURSOR_SIZENS;
    case IDC_SIZEALL: return SDL_SYSTEM_CURSOR_SIZEALL;
    case IDC_NO: return SDL_SYSTEM_CURSOR_NO;
    case IDC_HAND: return SDL_SYSTEM_CURSOR_HAND;
    default: return SDL_SYSTEM_CURSOR_ARROW;
    }
}

SDL_Cursor* make_cursor(const sdl::Library& sdl, HCURSOR id) {
    const model::CursorImage* image = model::cursor_image(id);
    if (!image) return sdl.create_system_cursor(system_cursor(id));
    // SDL copies the pixels into its cursor, so the surface only lends them for the call.
    SDL_Surface* surface = sdl.surface_from(const_cast<uint32_t*>(image->argb.data()), image->width, image->height, 32,
                                            image->width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return nullptr;
    SDL_Cursor* cursor = sdl.create_color_cursor(surface, image->hot_x, image->hot_y);
    sdl.free_surface(surface);
    return cursor;
}

void show_cursor(HCURSOR id) {
    Source& s = source();
    if (!s.sdl) return;
    s.shown_cursor = id;
    if (!id) {
        s.sdl->set_cursor(nullptr);  // redraws the one shown
        return;
    }
    auto it = s.cursors.find(id);
    if (it == s.cursors.end()) it = s.cursors.emplace(id, make_cursor(*s.sdl, id)).first;
    if (it->second) s.sdl->set_cursor(it->second);
}

void cursor_destroyed(HCURSOR id) {
    Source& s = source();
    if (s.shown_cursor == id) s.shown_cursor = 0;
    auto it = s.cursors.find(id);
    if (it == s.cursors.end()) return;
    if (it->second) s.sdl->free_cursor(it->second);  // SDL falls back to its default when it was shown
    s.cursors.erase(it);
}

constexpr EventSource kScreenSource{pump, wait, wake, idle, show_cursor, top_level, cursor_destroyed, present};

}  // namespace

void busy_turn(bool replay) {
    if (!source().sdl) return;
    present();
    if (replay) replay_turn();
}

namespace model {

const EventSource* screen_source() {
    Source& s = source();
    if (!s.sdl) {
        if (!sdl::start_video()) return nullptr;
        s.sdl = sdl::library();
        s.wake_event = s.sdl->register_events(1);
        const std::string_view driver = s.sdl->current_video_driver() ? s.sdl->current_video_driver() : "";
        s.wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        s.own_wait = s.wake_fd >= 0 && sdl::is_offscreen_driver(s.sdl->current_video_driver());
        s.x11 = driver == "x11";
        if (s.x11) x11::load();
        if (const char* path = std::getenv("NUV_TEST_INPUT"); path && *path) {
            s.replay.script = load_script(path);
            s.replay.active = true;
            transcript::open();
        }
    }
    set_input_observer(observe);
    return &kScreenSource;
}

}  // namespace model

bool TranslateMessage(const MSG* msg) {
    std::vector<InputMessage> chars;
    const bool key = input().translate_message({msg->message, msg->wParam, msg->lParam, msg->pt, msg->time, 0, 0}, &chars);
    for (const InputMessage& c : chars) PostMessage(msg->hwnd, c.message, c.wParam, c.lParam);
    return key;
}

bool CreateCaret(HWND hwnd, int32_t width, int32_t height) {
    if (!IsWindow(hwnd)) return false;
    source().caret = {hwnd, width, height, {}};
    feed_caret();
    return true;
}

bool SetCaretPos(int32_t x, int32_t y) {
    Caret& caret = source().caret;
    if (!IsWindow(caret.hwnd)) return false;
    caret.pos = {x, y};
    feed_caret();
    return true;
}

bool GetCaretPos(POINT* point) {
    const Caret& caret = source().caret;
    if (!IsWindow(caret.hwnd)) return false;
    *point = caret.pos;
    return true;
}

bool DestroyCaret() {
    Caret& caret = source().caret;
    const bool had = IsWindow(caret.hwnd);
    caret = {};
    return had;
}

HWND caret_window() {
    const HWND hwnd = source().caret.hwnd;
    return IsWindow(hwnd) ? hwnd : 0;
}

HIMC ImmGetContext(HWND hwnd) {
    Source& s = source();
    if (!IsWindow(hwnd)) return 0;
    if (s.ime.hwnd != hwnd) s.ime = Ime{hwnd, s.ime.font, s.ime.has_font, {}};
    if (s.sdl) {
        s.sdl->start_text_input();
        s.text_input_starts++;
    }
    return kContext;
}

bool ImmReleaseContext(HWND, HIMC context) { return context == kContext; }

bool ImmSetCompositionFontW(HIMC context, const gfx::LOGFONT* font) {
    if (context != kContext || !font) return false;
    Ime& ime = source().ime;
    ime.font = *font;
    ime.has_font = true;
    feed_composition();
    return true;
}

bool ImmGetCompositionFontW(HIMC context, gfx::LOGFONT* font) {
    const Ime& ime = source().ime;
    if (context != kContext || !ime.has_font || !font) return false;
    *font = ime.font;
    return true;
}

bool ImmSetCompositionWindow(HIMC context, const COMPOSITIONFORM* form) {
    if (context != kContext || !form) return false;
    source().ime.form = *form;
    feed_composition();
    return true;
}

bool ImmGetCompositionWindow(HIMC context, COMPOSITIONFORM* form) {
    if (context != kContext || !form) return false;
    *form = source().ime.form;
    return true;
}

bool ImmGetCompositionString(HIMC context, intptr_t index, std::u16string* text) {
    if (context != kContext || index != GCS_COMPSTR || !text) return false;
    *text = input().composition();
    return true;
}

bool screen_text_input_rect(RECT* rect) {
    const Source& s = source();
    if (!s.text_input_told) return false;
    *rect = s.text_input_rect;
    return true;
}

int32_t screen_text_input_starts() { return source().text_input_starts; }

HCURSOR screen_cursor() { return source().shown_cursor; }

size_t screen_cursors() { return source().cursors.size(); }

uint32_t screen_window_id(HWND hwnd) {
    auto it = source().screens.find(hwnd);
    return it != source().screens.end() && it->second.window ? it->second.id : 0;
}

}  // namespace nuv::host::win
