// The message loop, its pre-dispatch of key and mouse messages, and the counters that decide
// which nested loop a quit ends.
#include "gui/backend/loop.h"

#include "gui/backend/dispatch.h"
#include "gui/backend/event.h"
#include "gui/backend/menus.h"
#include "gui/backend/names.h"
#include "gui/backend/window_proc.h"
#include "host/win/keys.h"
#include "host/win/replay.h"
#include "host/win/sdl.h"
#include "host/win/sdl_source.h"
#include "runtime/datatypes/error.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/errors.h"
#include "runtime/evaluator/routines.h"
#include "runtime/hooks.h"
#include "runtime/os.h"
#include "runtime/output.h"
#include "runtime/stack.h"

namespace nuv::gui::loop {

namespace {

namespace win = host::win;
using dispatch::make_event;
using event::Type;
namespace face = backend::face;

// Whether a face window's face is of type `base`.
bool is_base_face(HWND hwnd) { return face::type(face::of_window(hwnd)) == names::sym::base; }

int32_t mouse_move(const MSG& msg, uint32_t flags) {
    LoopState& s = g_loop;
    // The same point in another window is a move too: the pointer entered that window.
    if (msg.lParam == s.last_mouse_lparam && msg.hwnd == s.last_mouse_window) return 0;
    s.last_mouse_lparam = msg.lParam;
    s.last_mouse_window = msg.hwnd;
    if (win::IsWindowEnabled(msg.hwnd)) {
        const win::WindowExtra* extra = win::GetWindowExtra(msg.hwnd);
        const bool entered = msg.hwnd != s.hover_window;
        if (entered || (extra && (extra->face_flags & backend::kFaceAllOver))) {
            if (entered) {
                win::TRACKMOUSEEVENT track;
                track.dwFlags = win::TME_LEAVE;
                track.hwndTrack = msg.hwnd;
                win::TrackMouseEvent(&track);
            }
            s.hover_window = msg.hwnd;
            make_event(msg, Type::Over, flags);
            return 1;
        }
    }
    s.hover_window = msg.hwnd;
    return 1;
}

int32_t key_down(const MSG& msg) {
    const int32_t r = make_event(msg, Type::KeyDown, 0);
    if (r == 0) return 0;
    const int32_t special = dispatch::g_input.special_key;
    // A key that gives a character, or a modifier: translation brings the character message.
    if (special == -1 || (special >= win::VK_LSHIFT && special <= win::VK_RMENU) || special == win::VK_SHIFT ||
        special == win::VK_CONTROL)
        return r;
    return make_event(msg, Type::Key, 0);
}

// One more in a count of the loop state while the scope lasts, whatever way it ends (a throw out
// of a handler included): a message handled, with its handlers, in `turns`; a blocking loop in
// `blocking` (when `on`).
struct Counted {
    int32_t* count;
    explicit Counted(int32_t* c, bool on = true) : count(on ? c : nullptr) {
        if (count) ++*count;
    }
    ~Counted() {
        if (count) --*count;
    }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
};

}  // namespace

void reset() {
    g_loop = LoopState{};
    dispatch::reset();
    hooks::g_events.do_events = do_events;
}

void reset_move_filter() {
    g_loop.last_mouse_lparam = -1;
    g_loop.last_mouse_window = 0;
}

int32_t pre_dispatch(const MSG& msg) {
    const HWND h = msg.hwnd;
    const bool mouse = msg.message >= win::WM_MOUSEMOVE && msg.message <= win::WM_MOUSEHWHEEL;
    const uint32_t flags =
        mouse || msg.message == win::WM_MOUSELEAVE
            ? dispatch::mouse_key_flags(msg.wParam) | dispatch::key_state_flags(true)
            : 0;
    LoopState& s = g_loop;
    switch (msg.message) {
    case win::WM_MOUSEMOVE: return mouse_move(msg, flags);
    case win::WM_MOUSELEAVE:
        reset_move_filter();
        make_event(msg, Type::Over, flags | event::kAway);
        if (h == s.hover_window) s.hover_window = 0;
        return 1;
    case win::WM_MOUSEWHEEL: return make_event(msg, Type::Wheel, dispatch::mouse_key_flags(msg.wParam));
    case win::WM_LBUTTONDOWN: {
        menus::forget_popup();
        // Named while its `down` runs; a nested loop's press names its own and gives it back.
        const HWND outer = s.pressed_window;
        s.pressed_window = h;
        const int32_t r = make_event(msg, Type::Down, flags);
        g_loop.pressed_window = outer;
        return r;
    }
    case win::WM_LBUTTONUP: {
        const HWND outer = s.releasing_window;
        s.releasing_window = h;
        if (h && win::GetCapture() == h && is_base_face(h)) win::ReleaseCapture();
        const int32_t r = make_event(msg, Type::Up, flags);
        g_loop.releasing_window = outer;
        return r;
    }
    case win::WM_LBUTTONDBLCLK:
        menus::forget_popup();
        make_event(msg, Type::Down, 0);
        make_event(msg, Type::DblClick, flags);
        return 1;
    case win::WM_RBUTTONDOWN: {
        if (win::GetCapture()) return 1;
        const win::POINT point{win::lparam_x(msg.lParam), win::lparam_y(msg.lParam)};
        dispatch::g_input.menu_point = point;
        win::POINT screen = point;
        win::ClientToScreen(h, &screen);
        menus::forget_popup();
        const int32_t r = make_event(msg, Type::AltDown, flags);
        // The press that showed a context menu ends with it.
        return menus::show_context_menu(h, screen) ? 0 : r;
    }
    case win::WM_RBUTTONUP: return make_event(msg, Type::AltUp, flags);
    case win::WM_MBUTTONDOWN: return make_event(msg, Type::MidDown, flags);
    case win::WM_MBUTTONUP: return make_event(msg, Type::MidUp, flags);
    case win::WM_XBUTTONDOWN: return make_event(msg, Type::AuxDown, flags);
    case win::WM_XBUTTONUP: return make_event(msg, Type::AuxUp, flags);
    case win::WM_KEYDOWN: return key_down(msg);
    case win::WM_SYSKEYDOWN: return make_event(msg, Type::KeyDown, 0);
    case win::WM_KEYUP:
    case win::WM_SYSKEYUP: return make_event(msg, Type::KeyUp, 0);
    case win::WM_CHAR:
        dispatch::g_input.special_key = -1;
        return make_event(msg, Type::Key, 0);
    default: return 1;
    }
}

bool do_events(bool no_wait) {
    dispatch::InputState& in = dispatch::g_input;
    const int64_t forced = in.forced_key_flags;
    in.forced_key_flags = -1;
    bool processed = false;
    if (!no_wait) g_loop.depth++;
    const Counted blocking(&g_loop.blocking, !no_wait);
    MSG msg;
    for (;;) {
        if (no_wait) {
            if (!win::PeekMessage(&msg, 0, 0, 0, win::PM_REMOVE)) break;
            if (msg.message == win::WM_QUIT) {
                // A quit is a blocking loop's to take: put back, it ends the loop that waits.
                win::PostQuitMessage(static_cast<int32_t>(msg.wParam));
                break;
            }
        } else {
            output::flush();  // what the handlers printed shows while the loop waits
            if (win::GetMessage(&msg, 0, 0, 0) <= 0) {
                // The test kit's input is spent and nothing else can come: the program ends, so
                // that no outer loop waits for ever and no script goes on as if answered.
                if (msg.wParam == win::kReplayRanOut && win::replay_ran_out()) os::quit(win::kReplayRanOut);
                break;
            }
        }
        processed = true;
        if (no_wait && g_loop.watch) g_loop.watch(msg);
        const Counted turn(&g_loop.turns);
        if (pre_dispatch(msg) >= 1) {
            const MSG* saved = in.current_message;
            in.current_message = &msg;
            win::TranslateMessage(&msg);
            win::DispatchMessage(&msg);
            in.current_message = saved;
        }
        if (no_wait) break;
    }
    if (!no_wait) {
        // A loop ended by exit-event-loop had no exit pending: the count stays at 0.
        if (g_loop.pending_exits > 0) g_loop.pending_exits--;
        if (g_loop.pending_exits > 0) win::PostQuitMessage(0);
    }
    in.forced_key_flags = forced;
    return processed;
}

void last_window_closed() {
    g_loop.depth--;
    g_loop.pending_exits++;
}

void exit_loop() { win::PostQuitMessage(0); }

uint64_t do_event_loop_routine(const uint64_t* args) {
    const bool no_wait = routines::arg_int(args[0]) != 0;
    // A loop that waits for a person's input on windows nobody can see would wait for ever.
    if (!no_wait && host::sdl::start_video()) {
        const host::sdl::NoDisplay& missing = host::sdl::no_display();
        if (!missing.reason.empty()) {
            const auto text = [](const std::string& s) {
                return string::load(reinterpret_cast<const uint8_t*>(s.data()), s.size(), nullptr,
                                    string::kUtf8Lenient);
            };
            Cell* display = text(missing.display);
            error::fire_at_user_call(Err::NoConnect, display, text(missing.reason));
        }
    }
    return do_events(no_wait) ? 1 : 0;
}

uint64_t exit_event_loop_routine(const uint64_t*) {
    exit_loop();
    none::set(stack::arg(0));
    return 0;
}

}  // namespace nuv::gui::loop
