// Custom-drawn faces ("NuvBase" windows: base and rich-text faces) and layered ones: the mouse
// kept captured from press to release, every paint through the draw engine (the face's draw block,
// or the face drawn and a `drawing` event whose actor adds to it), the face's cursor, its own
// scroll bars, the input method of a text-input window, and the pixels of a layered face pushed
// to its window. Key and mouse events of these windows come from the loop's pre-dispatch.
#include <optional>
#include <vector>

#include "gui/backend/dispatch.h"
#include "gui/backend/dpi.h"
#include "gui/backend/faces.h"
#include "gui/backend/fonts.h"
#include "gui/backend/menus.h"
#include "gui/backend/names.h"
#include "gui/backend/render.h"
#include "gui/backend/view_object.h"
#include "gui/backend/window_proc.h"
#include "host/gfx/fonts.h"
#include "host/win/displays.h"
#include "host/win/ime.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/pair.h"
#include "runtime/datatypes/point.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/tuple.h"
#include "runtime/datatypes/word.h"
#include "runtime/frames.h"
#include "runtime/hooks.h"
#include "runtime/stack.h"
#include "runtime/words.h"

namespace nuv::gui::backend {

namespace {

namespace win = host::win;
using T = TypeId;

// Messages the window model does not name; they take the paint path.
constexpr uint32_t WM_PRINT = 0x0317, WM_PRINTCLIENT = 0x0318;
// Before a resized layered face is drawn again, the size settles this long (ms).
constexpr uint32_t kLayeredResizePause = 16;

struct BaseState {
    bool painting = false;
    // Windows whose paint came while another was painting: invalidated again once it ends.
    std::vector<HWND> refused;
    // The input context the focused text-input window keeps, and that window.
    win::HIMC ime_context = 0;
    HWND ime_window = 0;
};
BaseState g_base;

bool is_layered(HWND window) { return win::GetWindowLong(window, win::GWL_EXSTYLE) & win::WS_EX_LAYERED; }

bool is_block(const Cell* value) { return value && cell::is(value, T::Block); }

// Whether a face's window must be layered: a base or rich-text face of a transparent colour, or a
// borderless window face whose colour has some transparency.
bool must_be_layered(HWND window, const Cell* face) {
    const SymId type = face::type(face);
    const Cell* colour = face::slot(face, kFacetColor);
    if (type == names::sym::base || type == names::sym::rich_text) return color_transparent(colour);
    const win::WindowExtra* extra = win::GetWindowExtra(window);
    return type == names::sym::window && extra && (extra->face_flags & kFaceNoBorder) &&
           window_colour_transparent(colour);
}

// Clears the painting flag however the paint ends, then asks again for the paints it refused.
class Painting {
public:
    Painting() { g_base.painting = true; }
    ~Painting() {
        g_base.painting = false;
        std::vector<HWND>& refused = g_base.refused;
        for (const HWND window : refused) win::InvalidateRect(window, nullptr, false);
        refused.clear();
    }
    Painting(const Painting&) = delete;
    Painting& operator=(const Painting&) = delete;
};

void refuse_paint(HWND window) {
    for (const HWND known : g_base.refused)
        if (known == window) return;
    g_base.refused.push_back(window);
}

// Opens a drawing on the window, runs `during` on it, and closes it; an error of either is
// dropped.
template <class Body>
void open_drawing(HWND window, bool layered, Body&& during) {
    const hooks::Drawing& drawing = hooks::g_drawing;
    if (!drawing.begin_window) return;
    {
        frames::Owner frame(&words::w::anon, frames::kTry);
        Cell* const top = stack::g_args.top;
        const std::optional<UnwindKind> failed = frame.run([&] {
            drawing.begin_window(window, layered);
            during();
        });
        stack::g_args.top = top;
        if (failed) frames::clear_throw_origin();
    }
    drawing.end_window(window);
}

// WM_PAINT and its kin: the face's draw block, else the face drawn and its `drawing` event.
LRESULT paint(HWND window, uint32_t message, intptr_t wParam, intptr_t lParam) {
    if (g_base.painting) {
        refuse_paint(window);
        return 0;
    }
    const Cell* face = face::of_window(window);
    if (is_layered(window) || !face) return win::DefWindowProc(window, message, wParam, lParam);
    win::PAINTSTRUCT ps;
    const bool began = win::BeginPaint(window, &ps) != nullptr;
    {
        const Painting painting;
        face = face::of_window(window);
        const Cell* draw = face::slot(face, kFacetDraw);
        if (is_block(draw)) {
            const Cell commands = *draw;
            hooks::g_drawing.draw(window, nullptr, &commands, false, true, true);
        } else {
            open_drawing(window, false, [&] {
                dispatch::make_event(window, win::WM_PAINT, 0, 0, event::Type::Drawing, 0);
            });
        }
    }
    if (began) win::EndPaint(window, &ps);
    return 0;
}

LRESULT left_button(HWND window, win::WindowExtra* extra, uint32_t message, intptr_t wParam, intptr_t lParam) {
    intptr_t& count = extra->gui_font;
    if (message == win::WM_LBUTTONDOWN) {
        // A release that never came here (the capture taken away mid-press) left the count up.
        if (count > 0 && win::GetCapture() != window) count = 0;
        if (count++ == 0) {
            win::SetCapture(window);
            return 0;
        }
    } else if (count > 0) {
        count--;
        win::ReleaseCapture();
        return 0;
    }
    return win::DefWindowProc(window, message, wParam, lParam);
}

LRESULT resized(HWND window, intptr_t lParam) {
    RenderTargetRecord* record = window_render_target(window);
    if (record) resize_render_target(record, win::lparam_x(lParam), win::lparam_y(lParam));
    const Cell* face = face::of_window(window);
    if (is_layered(window) && face) {
        // The pause paces the repaints of a face being resized; a face never drawn yet (its
        // window just made) has nothing to pace.
        if (record) win::Sleep(kLayeredResizePause);
        const Cell kept = *face;
        update_layered_face(window, &kept);
    } else {
        win::InvalidateRect(window, nullptr, true);
    }
    return 0;
}

// The input method of a text-input window: its context kept while it has the focus, the
// composing flag, the composition's font, and an `ime` event for each composition update.
void input_method(HWND window, uint32_t message, intptr_t wParam, intptr_t lParam) {
    switch (message) {
    case win::WM_IME_SETCONTEXT:
        if (wParam) {
            g_base.ime_context = win::ImmGetContext(window);
            g_base.ime_window = window;
        } else if (g_base.ime_window == window) {
            win::ImmReleaseContext(window, g_base.ime_context);
            g_base.ime_context = 0;
            g_base.ime_window = 0;
        }
        return;
    case win::WM_IME_STARTCOMPOSITION: {
        dispatch::g_input.ime_composing = true;
        const Cell* font = face::slot(face::of_window(window), kFacetFont);
        host::gfx::LOGFONT logfont;
        if (font && cell::is(font, T::Object) && g_base.ime_context)
            if (const host::gfx::HFONT made = fonts::font_handle(font, fonts::kCurrentFont);
                made && host::gfx::GetObject(made, &logfont))
                win::ImmSetCompositionFontW(g_base.ime_context, &logfont);
        return;
    }
    case win::WM_IME_ENDCOMPOSITION: dispatch::g_input.ime_composing = false; return;
    case win::WM_IME_COMPOSITION:
        if (!g_base.ime_context ||
            !win::ImmGetCompositionString(g_base.ime_context, win::GCS_COMPSTR, &dispatch::g_input.composition))
            return;
        dispatch::make_event(window, message, wParam, lParam, event::Type::Ime, 0);
        return;
    default: return;
    }
}

// The pixel offset of a face's `offset`, packed as a point.
uint32_t pixel_offset(const Cell* face) {
    const Cell* offset = face::slot(face, kFacetOffset);
    float x = 0, y = 0;
    if (offset && cell::is(offset, T::Pair)) x = static_cast<float>(pair::x_of(offset)), y = static_cast<float>(pair::y_of(offset));
    else if (offset && cell::is(offset, T::Point2D)) x = point::get(offset, 0), y = point::get(offset, 1);
    return static_cast<uint32_t>(win::point_lparam(static_cast<int32_t>(dpi::to_pixels(x)),
                                                   static_cast<int32_t>(dpi::to_pixels(y))));
}

// The caret face named in `options` ([caret: face ...]): the window keeps its window and makes
// its caret.
void take_caret_option(HWND window, const Cell* face) {
    const Cell* options = face::slot(face, kFacetOptions);
    if (!is_block(options)) return;
    const Cell list = *options;
    const NodeId node = cell::node(&list);
    const int32_t head = cell::head(&list), count = block::count(node) - head;
    if (count <= 0 || count % 2) return;
    for (int32_t i = head; i < block::count(node); i += 2) {
        const Cell key = block::at(node, i);
        if (!word::is_any_word_type(cell::type_of(&key)) ||
            symbol::resolve(word::symbol_of(&key)) != symbol::resolve(names::sym::caret))
            continue;
        const Cell caret = block::at(node, i + 1);
        win::WindowExtra* extra = win::GetWindowExtra(window);
        if (!extra) return;
        extra->flag_word |= kFlagHasCaret;
        extra->last_event = static_cast<intptr_t>(face::window(&caret));
        create_face_caret(window, &caret);
    }
}

}  // namespace

bool color_transparent(const Cell* colour) {
    if (!colour || !cell::is(colour, T::Tuple)) return true;
    const int32_t size = tuple::size_of(colour);
    return !(size == 3 || (size == 4 && tuple::byte_at(colour, 3) == 0));
}

bool window_colour_transparent(const Cell* colour) {
    return colour && cell::is(colour, T::Tuple) && tuple::size_of(colour) == 4 && tuple::byte_at(colour, 3) != 0;
}

void update_layered_face(HWND window, const Cell* face_in) {
    if (!face_in || !win::IsWindow(window)) return;
    const Cell face = *face_in;
    if (!is_layered(window)) {
        if (!must_be_layered(window, &face)) {
            win::InvalidateRect(window, nullptr, true);
            return;
        }
        // Layered in place: the window keeps its id, its children and its place in z-order, and
        // the compositor reads the style at its next frame.
        win::SetWindowLong(window, win::GWL_EXSTYLE, win::GetWindowLong(window, win::GWL_EXSTYLE) | win::WS_EX_LAYERED);
    }
    const Cell* draw = face::slot(&face, kFacetDraw);
    if (is_block(draw)) {
        const Cell commands = *draw;
        hooks::g_drawing.draw(window, nullptr, &commands, true, false, true);
    } else {
        open_drawing(window, true, [] {});
    }
    if (cairo_t* pixels = layered_window_dc(window))
        win::UpdateLayeredWindow(window, nullptr, pixels, {0, 0}, win::ULW_ALPHA);
}

void init_base_window(HWND window, HWND parent, const Cell* face_in, bool layered, uint32_t flag_word) {
    win::WindowExtra* extra = win::GetWindowExtra(window);
    if (!extra || !face_in) return;
    const Cell face = *face_in;
    free_render_target(window_render_target(window));
    extra->companion = 0;
    extra->last_event = 0;
    extra->gui_font = 0;
    extra->flag_word = flag_word;
    extra->host_window = layered ? parent : 0;
    extra->client_position = pixel_offset(&face);
    if (layered) {
        update_layered_face(window, &face);
        const Cell* visible = face::slot(&face, kFacetVisible);
        const bool shown = !visible || !cell::is(visible, T::Logic) || logic::get(visible);
        if (shown && (!parent || win::IsWindowVisible(parent))) win::ShowWindow(window, win::SW_SHOWNA);
    }
    take_caret_option(window, &face);
}

void set_ime_position(HWND window, int32_t x, int32_t y) {
    if (!g_base.ime_context || g_base.ime_window != window) return;
    win::COMPOSITIONFORM form;
    form.dwStyle = win::CFS_POINT;
    form.ptCurrentPos = {x, y};
    win::ImmSetCompositionWindow(g_base.ime_context, &form);
}

LRESULT base_window_procedure(HWND window, uint32_t message, intptr_t wParam, intptr_t lParam) {
    win::WindowExtra* extra = win::GetWindowExtra(window);
    if (!extra) return win::DefWindowProc(window, message, wParam, lParam);
    switch (message) {
    case win::WM_NCCREATE: {
        const auto* create = reinterpret_cast<const win::CREATESTRUCT*>(lParam);
        if (create) extra->face_slot = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(create->lpCreateParams));
        break;
    }
    case win::WM_LBUTTONDOWN:
    case win::WM_LBUTTONUP: return left_button(window, extra, message, wParam, lParam);
    case win::WM_ERASEBKGND: return 1;  // never erased: a repaint does not flash
    case win::WM_SIZE: return resized(window, lParam);
    case win::WM_PAINT:
    case win::WM_DISPLAYCHANGE:
    case WM_PRINT:
    case WM_PRINTCLIENT: return paint(window, message, wParam, lParam);
    case win::WM_SETCURSOR: {
        const win::WindowExtra* under = win::GetWindowExtra(static_cast<HWND>(wParam));
        if (!under || !under->cursor_word || !(under->cursor_word & 0x80000000u)) break;
        win::SetCursor(under->cursor_word & 0x7FFFFFFFu);
        return 1;
    }
    case win::WM_NCHITTEST: {
        const LRESULT hit = win::DefWindowProc(window, message, wParam, lParam);
        if ((extra = win::GetWindowExtra(window)) && extra->cursor_word) {
            if (hit == win::HTCLIENT) extra->cursor_word |= 0x80000000u;
            else extra->cursor_word &= 0x7FFFFFFFu;
        }
        return hit;
    }
    case win::WM_HSCROLL:
    case win::WM_VSCROLL:
        if (lParam != 0) break;
        dispatch::make_event(window, message, wParam, lParam, event::Type::Scroll, 0);
        return 0;
    case win::WM_MENUSELECT: menus::record_menu_select(wParam, lParam); return 0;
    case win::WM_COMMAND: window_procedure(window, message, wParam, lParam); return 0;
    case win::WM_DESTROY:
        // An actor may close the face while it draws: the drawing ends before its buffer goes.
        if (hooks::g_drawing.end_window) hooks::g_drawing.end_window(window);
        release_window_resources(window);
        if (g_base.ime_window == window) g_base.ime_context = 0, g_base.ime_window = 0;
        break;
    default:
        if (extra->flag_word & kFlagTextInput) input_method(window, message, wParam, lParam);
        break;
    }
    return win::DefWindowProc(window, message, wParam, lParam);
}

// The class is made and kept for callers that look for it, but no window of it is made: children
// of a layered face stay its children.
LRESULT base_internal_window_procedure(HWND window, uint32_t message, intptr_t wParam, intptr_t lParam) {
    switch (message) {
    case win::WM_ERASEBKGND: {
        auto* dc = reinterpret_cast<cairo_t*>(wParam);
        win::RECT client;
        if (dc && win::GetClientRect(window, &client))
            host::gfx::FillRect(dc, client, host::gfx::GetSysColorBrush(win::COLOR_BTNFACE));
        return 1;
    }
    case win::WM_MOUSEACTIVATE: return 3;  // never activated
    case win::WM_NCHITTEST: return win::HTTRANSPARENT;
    case win::WM_DESTROY:
        release_window_resources(window);
        break;
    default: break;
    }
    return win::DefWindowProc(window, message, wParam, lParam);
}

}  // namespace nuv::gui::backend
