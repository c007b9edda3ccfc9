#include "host/win/sdl.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/dynamic.h"
#include "host/win/x11.h"

namespace nuv::host::sdl {

namespace {

Library g_library{};
int g_loaded = 0;  // 0 not tried, 1 loaded, -1 missing
int g_video = 0;   // 0 not tried, 1 running, -1 could not start
int g_video_starts = 0;
NoDisplay g_no_display;

// The variable's value when it names something (set and not empty), else nullptr.
const char* named(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value ? value : nullptr;
}

// Standard error held in memory from construction: the complaints of the drivers SDL tries on
// its way to one that starts are given back when one did, and left out when none did (the
// caller then says what matters in its own words).
class HeldStderr {
public:
    HeldStderr() {
        std::fflush(stderr);
        file_ = ::memfd_create("held-stderr", MFD_CLOEXEC);
        saved_ = file_ >= 0 ? ::dup(STDERR_FILENO) : -1;
        if (saved_ >= 0) ::dup2(file_, STDERR_FILENO);
    }
    ~HeldStderr() { release(false); }
    HeldStderr(const HeldStderr&) = delete;
    HeldStderr& operator=(const HeldStderr&) = delete;

    // The text held from byte `from` on.
    std::string since(off_t from) const {
        std::string text;
        char chunk[512];
        ssize_t n;
        while (file_ >= 0 && (n = ::pread(file_, chunk, sizeof chunk, from)) > 0) {
            text.append(chunk, static_cast<size_t>(n));
            from += n;
        }
        return text;
    }
    // Standard error back, with what was held written to it when `pass_on`.
    void release(bool pass_on) {
        if (saved_ >= 0) {
            std::fflush(stderr);
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
            saved_ = -1;
            if (pass_on) {
                const std::string held = since(0);
                std::fwrite(held.data(), 1, held.size(), stderr);
            }
        }
        if (file_ >= 0) ::close(file_);
        file_ = -1;
    }

private:
    int file_ = -1;
    int saved_ = -1;
};

// The X server's refusal as one line: its lines joined, outer blanks gone.
std::string one_line(const std::string& text) {
    std::string line;
    for (char c : text) {
        const bool blank = c == '\n' || c == '\r' || c == ' ' || c == '\t';
        if (blank && (line.empty() || line.back() == ' ')) continue;
        line += blank ? ' ' : c;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

// Why the display named did not open, asked of the X server on a connection of our own when
// DISPLAY names one: its refusal, or that none answers.
std::string refusal(const char* x_display) {
    if (!x_display) return "no Wayland compositor answers";
    HeldStderr held;
    const bool opens = win::x11::opens_display();
    const std::string answer = one_line(held.since(0));
    held.release(false);
    if (!answer.empty()) return answer;
    return opens ? "the display did not open" : "no X server answers";
}

bool load() {
    Library& l = g_library;
    return load_library("libSDL2-2.0.so.0", Entry{"SDL_InitSubSystem", &l.init_sub_system},
                        Entry{"SDL_SetHint", &l.set_hint},
                        Entry{"SDL_free", &l.free}, Entry{"SDL_GetCurrentVideoDriver", &l.current_video_driver},
                        Entry{"SDL_GetClipboardText", &l.get_clipboard_text},
                        Entry{"SDL_SetClipboardText", &l.set_clipboard_text},
                        Entry{"SDL_GetNumVideoDisplays", &l.num_video_displays},
                        Entry{"SDL_GetDisplayBounds", &l.display_bounds},
                        Entry{"SDL_GetDisplayName", &l.display_name},
                        Entry{"SDL_GetGlobalMouseState", &l.global_mouse_state},
                        Entry{"SDL_PollEvent", &l.poll_event}, Entry{"SDL_WaitEventTimeout", &l.wait_event_timeout},
                        Entry{"SDL_HasEvents", &l.has_events},
                        Entry{"SDL_PushEvent", &l.push_event}, Entry{"SDL_RegisterEvents", &l.register_events},
                        Entry{"SDL_CreateWindow", &l.create_window}, Entry{"SDL_DestroyWindow", &l.destroy_window},
                        Entry{"SDL_GetWindowID", &l.window_id},
                        Entry{"SDL_SetWindowPosition", &l.set_window_position},
                        Entry{"SDL_SetWindowSize", &l.set_window_size},
                        Entry{"SDL_SetWindowTitle", &l.set_window_title}, Entry{"SDL_ShowWindow", &l.show_window},
                        Entry{"SDL_HideWindow", &l.hide_window}, Entry{"SDL_MinimizeWindow", &l.minimize_window},
                        Entry{"SDL_RestoreWindow", &l.restore_window},
                        Entry{"SDL_SetWindowInputFocus", &l.set_window_input_focus},
                        Entry{"SDL_GetWindowSurface", &l.window_surface},
                        Entry{"SDL_UpdateWindowSurface", &l.update_window_surface},
                        Entry{"SDL_ConvertPixels", &l.convert_pixels},
                        Entry{"SDL_SetTextInputRect", &l.set_text_input_rect},
                        Entry{"SDL_StartTextInput", &l.start_text_input},
                        Entry{"SDL_CreateSystemCursor", &l.create_system_cursor},
                        Entry{"SDL_CreateColorCursor", &l.create_color_cursor},
                        Entry{"SDL_CreateRGBSurfaceWithFormatFrom", &l.surface_from},
                        Entry{"SDL_FreeSurface", &l.free_surface}, Entry{"SDL_SetCursor", &l.set_cursor},
                        Entry{"SDL_FreeCursor", &l.free_cursor},
                        Entry{"SDL_ShowMessageBox", &l.show_message_box});
}

constexpr const char* kNoneNamed = "no display: DISPLAY and WAYLAND_DISPLAY are not set";

bool start(const Library& sdl) {
    // With no display the offscreen driver at once: the others would complain on the way.
    const bool chosen = std::getenv("SDL_VIDEODRIVER") != nullptr;
    const bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    if (!chosen && !display) {
        sdl.set_hint(SDL_HINT_VIDEODRIVER, "offscreen");
        g_no_display = {"display", kNoneNamed};
    }
    // Frames are composed in memory and copied to each window's own surface: a renderer behind
    // that surface would load the GL stack (and a GPU driver) for nothing.
    sdl.set_hint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // A press that comes with a window's focus is the model's to weigh (a click on an inactive
    // window activates it and is delivered): SDL would drop a press it takes within 10 ms of the
    // focus, as happens when a busy loop takes both at once. And the window pressed keeps the
    // pointer until the release without SDL's own grab, which X already gives it; with that grab
    // a click that closes a menu could lose its release, and the next press with it.
    sdl.set_hint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    sdl.set_hint(SDL_HINT_MOUSE_AUTO_CAPTURE, "0");
    if (chosen || !display) return sdl.init_sub_system(SDL_INIT_VIDEO) == 0;
    // SDL may itself fall back to a driver that shows nothing when the display does not open.
    HeldStderr held;
    const bool started = sdl.init_sub_system(SDL_INIT_VIDEO) == 0;
    if (started && !is_offscreen_driver(sdl.current_video_driver())) {
        held.release(true);
        return true;
    }
    held.release(false);
    const char* x_display = named("DISPLAY");
    const char* shown_on = x_display ? x_display : named("WAYLAND_DISPLAY");
    g_no_display = shown_on ? NoDisplay{shown_on, refusal(x_display)} : NoDisplay{"display", kNoneNamed};
    if (started) return true;
    sdl.set_hint(SDL_HINT_VIDEODRIVER, "offscreen");
    return sdl.init_sub_system(SDL_INIT_VIDEO) == 0;
}

}  // namespace

const Library* library() {
    if (g_loaded == 0) {
        g_loaded = load() ? 1 : -1;
        // SDL would turn SIGINT and SIGTERM into a quit event that nothing here reads: the
        // process keeps the runtime's own handling of them, whichever subsystem starts first.
        if (g_loaded == 1) g_library.set_hint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    }
    return g_loaded == 1 ? &g_library : nullptr;
}

bool start_video() {
    if (g_video == 0) {
        const Library* sdl = library();
        g_video = sdl && start(*sdl) ? 1 : -1;
        if (g_video == 1) ++g_video_starts;
    }
    return g_video == 1;
}

bool video_running() { return g_video == 1; }

int video_starts() { return g_video_starts; }

bool is_offscreen_driver(const char* driver) {
    return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

const NoDisplay& no_display() { return g_no_display; }

}  // namespace nuv::host::sdl
