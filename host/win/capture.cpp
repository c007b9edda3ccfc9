#include "host/win/capture.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "host/dynamic.h"
#include "host/win/cairo_lib.h"
#include "host/win/model.h"
#include "host/win/sdl.h"

// Last: its macros (None, Bool, Status) would reach the headers above.
#include <X11/Xlib.h>

namespace nuv::host::win {

namespace {

// Premultiplied native-endian ARGB rows of a Cairo surface into straight blue, green, red, alpha.
void unpremultiply(const uint8_t* data, int stride, int32_t width, int32_t height, uint8_t* bgra) {
    for (int32_t y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t p = row[x], a = p >> 24;
            uint8_t* out = &bgra[(static_cast<size_t>(y) * width + x) * 4];
            for (int c = 0; c < 3; ++c) {
                const uint32_t v = p >> (8 * c) & 0xFF;
                out[c] = static_cast<uint8_t>(a ? (v * 255 + a / 2) / a : 0);
            }
            out[3] = static_cast<uint8_t>(a);
        }
    }
}

// Draws into a width x height Cairo surface (cleared to `background`, 0xAARRGGBB) and reads it
// back; false when Cairo cannot be had or `draw` answers false.
template <typename Draw>
bool drawn_pixels(int32_t width, int32_t height, uint32_t background, uint8_t* bgra, Draw&& draw) {
    const CairoLib* c = cairo_lib();
    if (!c) return false;
    cairo_surface_t* surface = c->image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (c->surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        c->surface_destroy(surface);
        return false;
    }
    cairo_t* cr = c->create(surface);
    c->set_source_rgba(cr, (background >> 16 & 0xFF) / 255.0, (background >> 8 & 0xFF) / 255.0,
                       (background & 0xFF) / 255.0, (background >> 24) / 255.0);
    c->set_operator(cr, CAIRO_OPERATOR_SOURCE);
    c->paint(cr);
    c->set_operator(cr, CAIRO_OPERATOR_OVER);
    const bool ok = draw(*c, cr);
    c->destroy(cr);
    c->surface_flush(surface);
    if (ok) unpremultiply(c->image_surface_get_data(surface), c->image_surface_get_stride(surface), width, height, bgra);
    c->surface_destroy(surface);
    return ok;
}

// ---- The X server's root window

struct X11 {
    decltype(&::XOpenDisplay) open_display;
    decltype(&::XDefaultRootWindow) default_root_window;
    decltype(&::XGetGeometry) get_geometry;
    decltype(&::XGetImage) get_image;
    Display* display = nullptr;
};

X11 g_x11{};
FirstUse g_x11_use;

// libX11 with a connection of our own to the server SDL uses (DISPLAY).
const X11* x11() {
    const bool ready = g_x11_use.ready([] {
        X11& x = g_x11;
        if (!load_library("libX11.so.6", Entry{"XOpenDisplay", &x.open_display},
                          Entry{"XDefaultRootWindow", &x.default_root_window}, Entry{"XGetGeometry", &x.get_geometry},
                          Entry{"XGetImage", &x.get_image}))
            return false;
        x.display = x.open_display(nullptr);
        return x.display != nullptr;
    });
    return ready ? &g_x11 : nullptr;
}

// One colour channel of a pixel by its mask, scaled to 8 bits.
uint8_t channel(unsigned long pixel, unsigned long mask) {
    if (!mask) return 0;
    int shift = 0;
    while (!(mask >> shift & 1)) ++shift;
    const unsigned long top = mask >> shift, value = (pixel & mask) >> shift;
    return static_cast<uint8_t>(value * 255 / top);
}

// The root window's top-left, clipped to it; the rest stays as it is (black).
bool root_pixels(int32_t width, int32_t height, uint8_t* bgra) {
    const X11* x = x11();
    if (!x) return false;
    const ::Window root = x->default_root_window(x->display);
    ::Window ignored_root;
    int ignored_x, ignored_y;
    unsigned int root_width, root_height, border, depth;
    if (!x->get_geometry(x->display, root, &ignored_root, &ignored_x, &ignored_y, &root_width, &root_height, &border,
                         &depth))
        return false;
    const int32_t w = std::min<int32_t>(width, static_cast<int32_t>(root_width));
    const int32_t h = std::min<int32_t>(height, static_cast<int32_t>(root_height));
    if (w <= 0 || h <= 0) return true;
    XImage* image = x->get_image(x->display, root, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes,
                                 ZPixmap);
    if (!image) return false;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t col = 0; col < w; ++col) {
            const unsigned long p = image->f.get_pixel(image, col, y);
            uint8_t* out = &bgra[(static_cast<size_t>(y) * width + col) * 4];
            out[0] = channel(p, image->blue_mask);
            out[1] = channel(p, image->green_mask);
            out[2] = channel(p, image->red_mask);
        }
    image->f.destroy_image(image);
    return true;
}

}  // namespace

bool print_window_pixels(HWND hwnd, int32_t width, int32_t height, uint8_t* bgra) {
    if (!IsWindow(hwnd)) return false;
    return drawn_pixels(width, height, 0, bgra, [hwnd](const CairoLib&, cairo_t* cr) {
        return PrintWindow(hwnd, cr, PW_RENDERFULLCONTENT);
    });
}

bool capture_screen(int32_t width, int32_t height, uint8_t* bgra) {
    const size_t count = static_cast<size_t>(width) * height;
    for (size_t i = 0; i < count; ++i) std::memcpy(bgra + i * 4, "\0\0\0\xFF", 4);
    if (sdl::start_video()) {
        const char* driver = sdl::library()->current_video_driver();
        if (driver && std::string_view(driver) == "x11") return root_pixels(width, height, bgra);
    }
    return drawn_pixels(width, height, 0xFF000000, bgra, [](const CairoLib& c, cairo_t* cr) {
        for (const HWND top : model::state().top_levels) {
            RECT r;
            if (!IsWindowVisible(top) || IsIconic(top) || !GetWindowRect(top, &r)) continue;
            c.save(cr);
            c.translate(cr, r.left, r.top);
            PrintWindow(top, cr, PW_RENDERFULLCONTENT);
            c.restore(cr);
        }
        return true;
    });
}

}  // namespace nuv::host::win
