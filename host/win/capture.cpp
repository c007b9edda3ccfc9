/*
 * Turns a window or the screen into a packed, straight-alpha BGRA buffer supplied by the caller.
 * drawn_pixels creates a Cairo ARGB32 surface, clears it to a background and runs a drawing
 * callback. Only when the callback succeeds does it convert the premultiplied surface into the
 * caller's buffer. print_window_pixels draws one window through PrintWindow. capture_screen first
 * fills the buffer with opaque black, then either reads the X root window or paints the model's
 * top-level windows at their screen positions.
 */
#include "host/win/capture.h"

#include <cstring>
#include <string_view>

#include "host/win/cairo_lib.h"
#include "host/win/model.h"
#include "host/win/sdl.h"
#include "host/win/x11.h"

namespace nuv::host::win {

namespace {

// Premultiplied native-endian ARGB rows of a Cairo surface into straight blue, green, red, alpha.
void unpremultiply(const uint8_t* data, int stride, int32_t width, int32_t height, uint8_t* bgra) {
    for (int32_t y = 0; y < height; ++y) {
        // Surface rows are found by Cairo's stride, which may exceed width * 4, while the output
        // stays packed.
        const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (int32_t x = 0; x < width; ++x) {
            // Reading each pixel as a uint32_t puts alpha in the top byte and blue in the low
            // byte, so c runs blue, green, red, matching the output order.
            const uint32_t p = row[x], a = p >> 24;
            uint8_t* out = &bgra[(static_cast<size_t>(y) * width + x) * 4];
            for (int c = 0; c < 3; ++c) {
                const uint32_t v = p >> (8 * c) & 0xFF;
                // Zero alpha gives black. Otherwise the channel is divided back with rounding; for
                // example, v=64 with a=128 gives 128.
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
    // SOURCE replaces the pixels instead of blending, so even a transparent background truly
    // clears the surface; OVER then lets drawing blend.
    c->set_operator(cr, CAIRO_OPERATOR_SOURCE);
    c->paint(cr);
    c->set_operator(cr, CAIRO_OPERATOR_OVER);
    const bool ok = draw(*c, cr);
    c->destroy(cr);
    c->surface_flush(surface);
    // Pixels are copied only after a flush, and only when drawing succeeded.
    if (ok) unpremultiply(c->image_surface_get_data(surface), c->image_surface_get_stride(surface), width, height, bgra);
    c->surface_destroy(surface);
    return ok;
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
    // Opaque black is prefilled, so a failure leaves a black picture.
    for (size_t i = 0; i < count; ++i) std::memcpy(bgra + i * 4, "\0\0\0\xFF", 4);
    if (sdl::start_video()) {
        const char* driver = sdl::library()->current_video_driver();
        // Under x11, the root window's result is returned as is, with no Cairo fallback.
        if (driver && std::string_view(driver) == "x11") return x11::root_pixels(width, height, bgra);
    }
    return drawn_pixels(width, height, 0xFF000000, bgra, [](const CairoLib& c, cairo_t* cr) {
        // Hidden or minimized windows are skipped. Each remaining window is translated to its
        // screen rectangle, and the result is true even when nothing was drawn.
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
