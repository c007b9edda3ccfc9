/*
 * Reaches the X server through libX11 and SDL's window-info call, both looked up at run time on
 * first use. Loading libX11 also installs on_error in place of the previous error handler;
 * on_error lets BadWindow pass with a single stderr line and chains every other error on. attach
 * learns SDL's display from a window and must come first: until then connection_fd, events_queued,
 * window_of and input_focus answer -1, false or 0. root_pixels instead uses a separate connection,
 * opened once, and converts each pixel to blue, green and red by the image's channel masks.
 */
#include "host/win/x11.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "host/dynamic.h"

// Last: their macros (None, Bool, Status) would reach the headers above.
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

namespace nuv::host::win::x11 {

namespace {

struct Xlib {
    decltype(&::XSetErrorHandler) set_error_handler;
    decltype(&::XEventsQueued) events_queued;
    decltype(&::XConnectionNumber) connection_number;
    decltype(&::XGetInputFocus) get_input_focus;
    decltype(&::XOpenDisplay) open_display;
    decltype(&::XDefaultRootWindow) default_root_window;
    decltype(&::XGetGeometry) get_geometry;
    decltype(&::XGetImage) get_image;
};

Xlib g_xlib{};
FirstUse g_xlib_use;
XErrorHandler g_replaced = nullptr;
// The exchange lets only the first BadWindow, from any thread, print its line.
std::atomic<bool> g_stray_told{false};

// Runs on whichever thread reads the error, with that connection locked: no Xlib call here.
int on_error(Display* display, XErrorEvent* e) {
    if (e->error_code == BadWindow) {
        if (!g_stray_told.exchange(true))
            std::fprintf(stderr, "nuv: X request %d named window 0x%lx, which no longer exists; going on\n",
                         e->request_code, e->resourceid);
        // Returning without calling g_replaced is what keeps the process running after this error.
        return 0;
    }
    return g_replaced ? g_replaced(display, e) : 0;
}

const Xlib* xlib() {
    const bool ready = g_xlib_use.ready([] {
        Xlib& x = g_xlib;
        if (!load_library("libX11.so.6", Entry{"XSetErrorHandler", &x.set_error_handler},
                          Entry{"XEventsQueued", &x.events_queued}, Entry{"XConnectionNumber", &x.connection_number},
                          Entry{"XGetInputFocus", &x.get_input_focus}, Entry{"XOpenDisplay", &x.open_display},
                          Entry{"XDefaultRootWindow", &x.default_root_window},
                          Entry{"XGetGeometry", &x.get_geometry}, Entry{"XGetImage", &x.get_image}))
            return false;
        // Runs only inside the first-use callback, so the earlier handler is saved once and
        // on_error can chain to it.
        g_replaced = x.set_error_handler(on_error);
        return true;
    });
    return ready ? &g_xlib : nullptr;
}

// SDL's connection, learnt from its windows.
struct Sdl {
    decltype(&::SDL_GetWindowWMInfo) wm_info = nullptr;
    Display* display = nullptr;
};
Sdl g_sdl;
FirstUse g_sdl_use;

bool wm_info(SDL_Window* window, SDL_SysWMinfo* info) {
    if (!g_sdl_use.ready([] { return load_library("libSDL2-2.0.so.0", Entry{"SDL_GetWindowWMInfo", &g_sdl.wm_info}); }))
        return false;
    // SDL_GetWindowWMInfo checks this version field, so it must be filled before the call.
    SDL_VERSION(&info->version);
    return window && g_sdl.wm_info(window, info) && info->subsystem == SDL_SYSWM_X11;
}

// A connection of our own for the root window's pixels.
Display* own_display() {
    // A function-local static: the open is tried at most once, and a failure is not retried.
    static Display* display = xlib() ? g_xlib.open_display(nullptr) : nullptr;
    return display;
}

// One colour channel of a pixel by its mask, scaled to 8 bits.
uint8_t channel(unsigned long pixel, unsigned long mask) {
    if (!mask) return 0;
    int shift = 0;
    while (!(mask >> shift & 1)) ++shift;
    const unsigned long top = mask >> shift, value = (pixel & mask) >> shift;
    // Scales the channel's value to 0..255; e.g. mask 0xF800 gives shift 11, top 31, and value 16
    // maps to 16*255/31 = 131.
    return static_cast<uint8_t>(value * 255 / top);
}

}  // namespace

bool load() { return xlib() != nullptr; }

bool opens_display() { return own_display() != nullptr; }

bool attach(SDL_Window* window) {
    // Once a display is known, later calls ignore their window.
    if (g_sdl.display) return true;
    SDL_SysWMinfo info;
    if (!xlib() || !wm_info(window, &info)) return false;
    g_sdl.display = info.info.x11.display;
    return g_sdl.display != nullptr;
}

int connection_fd() { return g_sdl.display ? g_xlib.connection_number(g_sdl.display) : -1; }

// QueuedAfterFlush sends pending requests and reads what is available before counting.
bool events_queued() { return g_sdl.display && g_xlib.events_queued(g_sdl.display, QueuedAfterFlush) > 0; }

unsigned long window_of(SDL_Window* window) {
    SDL_SysWMinfo info;
    return g_sdl.display && wm_info(window, &info) ? info.info.x11.window : 0;
}

unsigned long input_focus() {
    if (!g_sdl.display) return 0;
    ::Window focus = 0;
    int revert = 0;
    g_xlib.get_input_focus(g_sdl.display, &focus, &revert);
    return focus;
}

bool root_pixels(int32_t width, int32_t height, uint8_t* bgra) {
    Display* display = own_display();
    if (!display) return false;
    const Xlib& x = g_xlib;
    const ::Window root = x.default_root_window(display);
    ::Window ignored_root;
    int ignored_x, ignored_y;
    unsigned int root_width, root_height, border, depth;
    if (!x.get_geometry(display, root, &ignored_root, &ignored_x, &ignored_y, &root_width, &root_height, &border,
                        &depth))
        return false;
    // Clips to the root; e.g. a width of 1920 on a 1280-wide root reads 1280 columns.
    const int32_t w = std::min<int32_t>(width, static_cast<int32_t>(root_width));
    const int32_t h = std::min<int32_t>(height, static_cast<int32_t>(root_height));
    // Nothing to read: the buffer is left as it was and the call still succeeds.
    if (w <= 0 || h <= 0) return true;
    XImage* image =
        x.get_image(display, root, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (!image) return false;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t col = 0; col < w; ++col) {
            const unsigned long p = image->f.get_pixel(image, col, y);
            // Rows step by the caller's width, not the clipped w, so the buffer keeps its layout;
            // out[3] is never written.
            uint8_t* out = &bgra[(static_cast<size_t>(y) * width + col) * 4];
            out[0] = channel(p, image->blue_mask);
            out[1] = channel(p, image->green_mask);
            out[2] = channel(p, image->red_mask);
        }
    image->f.destroy_image(image);
    return true;
}

}  // namespace nuv::host::win::x11
