// Face capture and message boxes. A face's image is taken at the size its window has now, in
// pixels: a base face is drawn again into a new image (its draw block as `draw` on an image
// draws it, else its face content), any other face's window is printed whole once its waiting
// paints are made; the screen face reads the screen. The message box of an error that no try frame took never waits in nuv-run.
#include <algorithm>
#include <cstdio>

#include "gui/backend/camera.h"
#include "gui/backend/dpi.h"
#include "gui/backend/faces.h"
#include "gui/backend/names.h"
#include "gui/backend/window_proc.h"
#include "host/dialogs/dialogs.h"
#include "host/utf.h"
#include "host/win/capture.h"
#include "runtime/collector.h"
#include "runtime/datatypes/image.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/errors.h"
#include "runtime/hooks.h"

namespace nuv::gui::backend {

namespace {

namespace win = host::win;
using T = TypeId;

constexpr uint32_t kOpaqueWhite = 0xFFFFFFFF;  // what `make image!` of a size is filled with

bool g_boxes_shown = false;

// A size facet in pixels at the current DPI, 0 for a side that is not above 0.
void size_in_pixels(const Cell* size, int32_t* width, int32_t* height) {
    float w = 0, h = 0;
    point_xy(size, &w, &h);
    *width = std::clamp(static_cast<int32_t>(dpi::to_pixels(w)), 0, image::kMaxSide);
    *height = std::clamp(static_cast<int32_t>(dpi::to_pixels(h)), 0, image::kMaxSide);
}

uint8_t* pixels_of(const Cell* image) {
    const image::Record* record = image::record_of(image);
    return record ? record->data : nullptr;
}

}  // namespace

void face_to_image(const Cell* face, Cell* out) {
    const Cell held = *face;  // `face` may lie in a buffer that making the image moves
    const SymId type = face::type(&held);
    if (type == symbol::resolve(names::sym::screen)) {
        int32_t width = 0, height = 0;
        size_in_pixels(face::value(&held, kFacetSize), &width, &height);
        image::make_filled(out, width, height, kOpaqueWhite);
        if (uint8_t* pixels = pixels_of(out)) win::capture_screen(width, height, pixels);
        return;
    }
    const HWND window = face::window(&held);
    win::RECT r;
    if (!window || !win::GetWindowRect(window, &r)) {
        none::set(out);
        return;
    }
    // A camera's picture is its next frame, which becomes its image.
    if (type == symbol::resolve(names::sym::camera)) {
        const collector::Root keep(&held);
        camera::snapshot(window, out);
        if (Cell* image = face::slot(&held, kFacetImage)) *image = *out;
        return;
    }
    const int32_t width = std::clamp(r.width(), 0, image::kMaxSide), height = std::clamp(r.height(), 0, image::kMaxSide);
    image::make_filled(out, width, height, kOpaqueWhite);
    if (type != symbol::resolve(names::sym::base)) {
        // The picture is the face as it is now: paints still waiting (a window just shown, a
        // facet just updated) are made first, the children's too.
        win::RedrawWindow(window, nullptr, win::RDW_UPDATENOW | win::RDW_ALLCHILDREN);
        if (uint8_t* pixels = pixels_of(out)) win::print_window_pixels(window, width, height, pixels);
        return;
    }
    if (!hooks::g_drawing.draw) fire(Err::NotDone);
    const Cell draw = *face::value(&held, kFacetDraw);
    if (cell::is(&draw, T::Block)) hooks::g_drawing.draw(0, out, &draw, false, false, false);
    else hooks::g_drawing.draw(window, out, &draw, false, true, true);
}

bool object_to_image(const Cell* object, Cell* out) {
    if (object::word_count(object) <= kFacetDraw || object::find_symbol(object, names::sym::type) != kFacetType ||
        object::find_symbol(object, names::sym::state) != kFacetState)
        return false;
    face_to_image(object, out);
    return true;
}

void show_message_boxes(bool shown) { g_boxes_shown = shown; }

void message_box(const char* caption, const char* text) {
    if (g_boxes_shown) {
        host::dialogs::MessageBox(0, host::utf16_of(text), host::utf16_of(caption),
                                  host::dialogs::MB_OK | host::dialogs::MB_TASKMODAL | host::dialogs::MB_ICONERROR);
        return;
    }
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
}

}  // namespace nuv::gui::backend
