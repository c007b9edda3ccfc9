// The window procedure of face windows: events from window messages, and the painting, colours,
// cursors, size limits and DPI changes of faces.
#include "gui/backend/window_proc.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <unordered_set>

#include "gui/backend/colours.h"
#include "gui/backend/dispatch.h"
#include "gui/backend/dpi.h"
#include "gui/backend/faces.h"
#include "gui/backend/fonts.h"
#include "gui/backend/menus.h"
#include "gui/backend/platform.h"
#include "gui/backend/render.h"
#include "gui/backend/startup.h"
#include "gui/backend/text_formats.h"
#include "gui/backend/view_object.h"
#include "host/controls/combobox.h"
#include "host/controls/controls.h"
#include "host/controls/edit.h"
#include "host/controls/listbox.h"
#include "host/gfx/bitmap.h"
#include "host/gfx/fonts.h"
#include "host/utf.h"
#include "host/win/cairo_lib.h"
#include "host/win/keys.h"
#include "host/win/displays.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/float.h"
#include "runtime/datatypes/handle.h"
#include "runtime/datatypes/image.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/pair.h"
#include "runtime/datatypes/point.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/collector.h"
#include "runtime/hooks.h"
#include "runtime/resource_slots.h"

namespace nuv::gui::backend {

namespace {

namespace win = host::win;
namespace gfx = host::gfx;
namespace ctl = host::controls;
using T = TypeId;
using event::Type;

// Messages and codes the window model does not name.
constexpr uint32_t WM_SIZING = 0x0214;
constexpr intptr_t SC_MINIMIZE = 0xF020, SC_MAXIMIZE = 0xF030;
constexpr int kColor3DFace = 15;
// A minimised window's position lies below this in both coordinates.
constexpr int32_t kMinimisedBelow = -9999;
// Room of the set of fonts one relayout has made again.
constexpr size_t kSeenFonts = 128;
// WM_COMMAND codes the lists, drop-downs and radios share (the high word of wParam): a moved
// selection; a drop-down's focus gained (and a radio's group to update); a list's focus gained
// or a drop-down's lost; a drop-down's edit or a list's focus lost.
constexpr uint32_t kCodeSelection = ctl::LBN_SELCHANGE, kCodeFocus = ctl::CBN_SETFOCUS,
                   kCodeFocusSwap = ctl::LBN_SETFOCUS, kCodeEdit = ctl::CBN_EDITCHANGE;
static_assert(ctl::CBN_SELCHANGE == kCodeSelection && ctl::CBN_KILLFOCUS == kCodeFocusSwap &&
              ctl::LBN_KILLFOCUS == kCodeEdit);
// The flags of a `change` that re-reads the control's text into the face.
constexpr uint32_t kRereadText = 0xFFFFFFFF;
// A scroller's arrows move it by this fraction of its range unless its `steps` says otherwise.
constexpr double kDefaultLineStep = 0.1;

bool is_window_face(const Cell* face) { return face::type(face) == names::sym::window; }

bool state_is_block(const Cell* face) {
    const Cell* state = face::slot(face, kFacetState);
    return state && cell::is(state, T::Block);
}


// The face's font object, or null.
const Cell* font_of(const Cell* face) {
    const Cell* font = face::slot(face, kFacetFont);
    return font && cell::is(font, T::Object) && object::word_count(font) >= kFontSlots ? font : nullptr;
}

// The colour of a face's font as a COLORREF, when it has one.
bool font_colour(const Cell* face, gfx::COLORREF* out) {
    const Cell* font = font_of(face);
    const Cell* colour = face::slot(font, kFontColor);
    if (!colour || !cell::is(colour, T::Tuple)) return false;
    *out = tuple_to_color(colour) & 0xFFFFFF;
    return true;
}

// Raises the event on the window for the message; answers 1 to go on, 0 for `stop`.
int32_t raise(HWND window, uint32_t message, intptr_t wParam, intptr_t lParam, Type type) {
    return dispatch::make_event(window, message, wParam, lParam, type, 0);
}

// The client origin of the window (its top-left corner in client coordinates), computed and
// kept when not yet known.
win::POINT client_origin(HWND window, win::WindowExtra* extra) {
    if (extra->client_origin == 0) {
        win::RECT outer;
        win::GetWindowRect(window, &outer);
        win::POINT corner{outer.left, outer.top};
        win::ScreenToClient(window, &corner);
        extra->client_origin = (static_cast<uint32_t>(corner.x & 0xFFFF) << 16) | static_cast<uint32_t>(corner.y & 0xFFFF);
    }
    return {static_cast<int16_t>(extra->client_origin >> 16), static_cast<int16_t>(extra->client_origin & 0xFFFF)};
}

// The face's `offset` or `size` := the pixel point in units, a size as a pair! when given as one.
void store_point(HWND window, const Cell* face, int32_t index, int32_t x, int32_t y) {
    Cell* slot = face::slot(face, index);
    if (!slot) return;
    const float ux = dpi::to_units(static_cast<float>(x)), uy = dpi::to_units(static_cast<float>(y));
    point::set2(slot, ux, uy);
    const win::WindowExtra* extra = win::GetWindowExtra(window);
    if (index == kFacetSize && extra && (extra->flag_word & kFlagSizeIsPair)) point2d_to_pair(slot);
}

// A button face's text drawn in its font's colour, with the paragraph's alignment.
LRESULT custom_draw_button(ctl::NMCUSTOMDRAW* draw, const Cell* face) {
    if (draw->dwDrawStage != ctl::CDDS_PREPAINT || (draw->uItemState & ctl::CDIS_DISABLED) || !font_of(face))
        return 0;
    const SymId type = face::type(face);
    cairo_t* dc = draw->hdc;
    const int32_t mode = gfx::SetBkMode(dc, gfx::TRANSPARENT);
    gfx::COLORREF colour = 0;
    if (font_colour(face, &colour) && colour != 0) gfx::SetTextColor(dc, colour);
    win::RECT rect = draw->rc;
    if (type == names::sym::check || type == names::sym::radio)
        rect.left += static_cast<int32_t>(dpi::to_pixels(16.0f));
    const Cell* text = face::slot(face, kFacetText);
    if (text && cell::is(text, T::String)) {
        const Cell* para = face::slot(face, kFacetPara);
        uint32_t format = para ? fonts::para_flags(type, para) : 0;
        if (!para || !cell::is(para, T::Object)) format = gfx::DT_CENTER | gfx::DT_VCENTER;
        gfx::DrawText(dc, host::utf16_of(string::to_std_utf8(text)), &rect, format | gfx::DT_SINGLELINE);
    }
    gfx::SetBkMode(dc, mode);
    return ctl::CDRF_SKIPDEFAULT;
}

bool is_button_type(SymId type) {
    return type == names::sym::check || type == names::sym::radio || type == names::sym::button ||
           type == names::sym::toggle;
}

// The colours of a face's control: its font's colour for the text, its `color` behind.
LRESULT control_colours(uint32_t message, cairo_t* dc, HWND control, bool* handled) {
    *handled = false;
    const Cell* face = face::of_window(control);
    if (!face || !dc) return 0;
    gfx::COLORREF text = 0;
    const bool has_text = font_colour(face, &text);
    if (has_text) gfx::SetTextColor(dc, text);
    const Cell* colour = face::slot(face, kFacetColor);
    if (colour && cell::is(colour, T::Tuple)) {
        const gfx::COLORREF back = tuple_to_color(colour) & 0xFFFFFF;
        gfx::SetBkColor(dc, back);
        if (!has_text) gfx::SetTextColor(dc, win::GetSysColor(win::COLOR_WINDOWTEXT));
        gfx::SetDCBrushColor(dc, back);
        *handled = true;
        return static_cast<LRESULT>(gfx::GetStockObject(gfx::DC_BRUSH));
    }
    if (!has_text) return 0;
    *handled = true;
    if (message == win::WM_CTLCOLORSTATIC) {
        gfx::SetBkMode(dc, gfx::TRANSPARENT);
        return static_cast<LRESULT>(gfx::GetSysColorBrush(kColor3DFace));
    }
    return static_cast<LRESULT>(gfx::GetStockObject(gfx::DC_BRUSH));
}

// Raises the maximum and tracking sizes to the face's size with the frame when they are smaller.
bool fit_min_max(HWND window, const Cell* face, win::MINMAXINFO* info) {
    float w = 0, h = 0;
    if (!info || !point_xy(face::slot(face, kFacetSize), &w, &h)) return false;
    win::RECT rect{0, 0, static_cast<int32_t>(dpi::to_pixels(w)), static_cast<int32_t>(dpi::to_pixels(h))};
    win::AdjustWindowRectEx(&rect, static_cast<uint32_t>(win::GetWindowLong(window, win::GWL_STYLE)),
                            win::GetMenu(window) != 0,
                            static_cast<uint32_t>(win::GetWindowLong(window, win::GWL_EXSTYLE)));
    bool changed = false;
    for (win::POINT* p : {&info->ptMaxSize, &info->ptMaxTrackSize}) {
        if (p->x < rect.width()) p->x = rect.width(), changed = true;
        if (p->y < rect.height()) p->y = rect.height(), changed = true;
    }
    return changed;
}

// WM_SIZE and WM_MOVE.
LRESULT move_or_size(HWND window, uint32_t message, intptr_t wParam, intptr_t lParam) {
    win::WindowExtra* extra = win::GetWindowExtra(window);
    if (message == win::WM_SIZE && extra->render_target) {
        auto* record = static_cast<RenderTargetRecord*>(extra->render_target);
        resize_render_target(record, win::lparam_x(lParam), win::lparam_y(lParam));
        const Cell* layered = face::of_window(window);
        if (layered && (win::GetWindowLong(window, win::GWL_EXSTYLE) & win::WS_EX_LAYERED)) update_layered_face(window, layered);
        else win::InvalidateRect(window, nullptr, true);
    }
    const Cell* face = face::of_window(window);
    if (!is_window_face(face)) return 0;
    if (message == win::WM_SIZE && wParam == win::SIZE_MINIMIZED)
        return win::DefWindowProc(window, message, wParam, lParam);
    if (message == win::WM_MOVE && win::lparam_x(lParam) < kMinimisedBelow && win::lparam_y(lParam) < kMinimisedBelow)
        return 0;
    const intptr_t point = store_move_or_size(window, face, message, lParam);
    const Type type = message == win::WM_MOVE ? Type::Move : Type::Resize;
    raise(window, message, wParam, point, type);
    if (type == Type::Resize && state_is_block(face::of_window(window)) &&
        (g_in_size_move == 0 || wParam == win::SIZE_MAXIMIZED))
        raise(window, message, wParam, point, type);
    return 0;
}

// WM_SIZING and WM_MOVING of a window face: the face follows the frame while it is dragged.
LRESULT sizing_or_moving(HWND window, const Cell* face, uint32_t message, intptr_t wParam, intptr_t lParam) {
    const auto* rect = reinterpret_cast<const win::RECT*>(lParam);
    win::WindowExtra* extra = win::GetWindowExtra(window);
    if (!rect) return win::DefWindowProc(window, message, wParam, lParam);
    const win::POINT o = client_origin(window, extra);
    intptr_t packed = 0;
    Type type = Type::Moving;
    if (message == WM_SIZING) {
        const int32_t w = rect->width() + 2 * o.x, h = rect->height() + o.x + o.y;
        store_point(window, face, kFacetSize, w, h);
        packed = win::point_lparam(w, h);
        type = Type::Resizing;
    } else {
        store_point(window, face, kFacetOffset, rect->left, rect->top);
        extra->client_position = static_cast<uint32_t>(win::point_lparam(rect->left - o.x, rect->top - o.y));
        packed = win::point_lparam(rect->left, rect->top);
    }
    extra->last_event = static_cast<intptr_t>(type);
    raise(window, message, wParam, packed, type);
    return 1;
}

// WM_WINDOWPOSCHANGED of a window face whose state changed: minimised, maximised or restored.
void state_changed(HWND window, const Cell* face) {
    Type type = Type::Minimize;
    if (!win::IsIconic(window)) {
        win::RECT outer, client;
        win::GetWindowRect(window, &outer);
        win::GetClientRect(window, &client);
        win::POINT at{0, 0};
        win::ClientToScreen(window, &at);
        store_move_or_size(window, face, win::WM_SIZE, win::point_lparam(client.width(), client.height()));
        store_move_or_size(window, face, win::WM_MOVE, win::point_lparam(at.x, at.y));
        type = (win::GetWindowLong(window, win::GWL_STYLE) & win::WS_MAXIMIZE) ? Type::Maximize : Type::Restore;
    }
    raise(window, win::WM_WINDOWPOSCHANGED, 0, 0, type);
}

// WM_CLOSE.
LRESULT close(HWND window, const Cell* face, intptr_t wParam, intptr_t lParam) {
    const win::WindowExtra* extra = win::GetWindowExtra(window);
    if (extra->companion == kCloseWithoutEvent) {
        dispatch::g_input.current_message = nullptr;
        return win::DefWindowProc(window, win::WM_CLOSE, wParam, lParam);
    }
    if (!is_window_face(face)) return win::DefWindowProc(window, win::WM_CLOSE, wParam, lParam);
    win::SetFocus(window);
    if (raise(window, win::WM_CLOSE, wParam, lParam, Type::Close) == 0) {
        dispatch::g_input.current_message = nullptr;
        win::PostQuitMessage(0);
    }
    return 0;
}

// The position of the object in the block (the same object, not an equal one), or -1.
int32_t position_of(const Cell* block, const Cell* object_value) {
    const NodeId node = cell::node(block);
    const NodeId context = object::context_of(object_value);
    for (int32_t i = cell::head(block); i < block::count(node); i++) {
        const Cell item = block::at(node, i);
        if (cell::is(&item, T::Object) && object::context_of(&item) == context) return i;
    }
    return -1;
}

// A window face that has a screen goes to the screen face of the display it now lies on: out of
// its old screen's pane and onto the end of the new one's, its parent set. Done quietly: the
// screens' change handlers would close a window taken out of a pane.
void move_to_screen_of(HWND window, const Cell* face_value) {
    const Cell face = *face_value;
    const Cell* parent = face::value(&face, kFacetParent);
    const Cell* screens = view_object::view_field("screens");
    if (!cell::is(parent, T::Object) || !screens || !cell::is(screens, T::Block)) return;
    const uint32_t monitor = win::MonitorFromWindow(window);
    Cell screen = *none::shared();
    const NodeId list = cell::node(screens);
    for (int32_t i = cell::head(screens); i < block::count(list) && !cell::is(&screen, T::Object); i++) {
        const Cell item = block::at(list, i);
        const Cell* state = cell::is(&item, T::Object) ? face::value(&item, kFacetState) : nullptr;
        if (!state || !cell::is(state, T::Block) || block::rs_length(state) < 1) continue;
        const Cell* display = block::rs_abs_at(state, cell::head(state));
        if (cell::is(display, T::Handle) && static_cast<uint32_t>(handle::value_of(display)) == monitor) screen = item;
    }
    if (!cell::is(&screen, T::Object)) return;
    const Cell old_screen = *parent;
    if (const Cell* pane = face::value(&old_screen, kFacetPane); pane && cell::is(pane, T::Block)) {
        const int32_t at = position_of(pane, &face);
        if (at >= 0) {
            Cell* cells = block::write_cells(cell::node(pane));
            const int32_t count = block::count(cell::node(pane));
            for (int32_t i = at; i + 1 < count; i++) cells[i] = cells[i + 1];
            Cell whole = *pane;
            block::remove_last(&whole);
        }
    }
    if (const Cell* pane = face::value(&screen, kFacetPane); pane && cell::is(pane, T::Block)) {
        const Cell to = *pane;
        const collector::Root keep_pane(&to);
        block::append_cell(&to, &face);
    }
    if (Cell* slot = face::slot(&face, kFacetParent)) *slot = screen;
}

// WM_DPICHANGED: a window face moves to the screen of its new display, the window takes the new
// DPI and the suggested rectangle, and its faces are placed again.
LRESULT dpi_changed(HWND window, intptr_t wParam, intptr_t lParam) {
    const Cell* face = face::of_window(window);
    if (!state_is_block(face)) return 0;
    if (is_window_face(face)) move_to_screen_of(window, face);
    face = face::of_window(window);
    dpi::set_current(static_cast<uint32_t>(wParam & 0xFFFF));
    if (const auto* rect = reinterpret_cast<const win::RECT*>(lParam))
        win::SetWindowPos(window, 0, rect->left, rect->top, rect->width(), rect->height(),
                          win::SWP_NOZORDER | win::SWP_NOACTIVATE);
    face = face::of_window(window);
    if (is_window_face(face)) {
        win::WindowExtra* extra = win::GetWindowExtra(window);
        gfx::HFONT font = static_cast<gfx::HFONT>(extra->gui_font);
        make_default_font(&font);
        if ((extra = win::GetWindowExtra(window))) extra->gui_font = static_cast<intptr_t>(font);
        face = face::of_window(window);
        if (const Cell* pane = face::slot(face, kFacetPane)) {
            const Cell copy = *pane;
            relayout_pane(&copy);
        }
    }
    win::RedrawWindow(window, nullptr, win::RDW_INVALIDATE | win::RDW_ERASE);
    return 0;
}

// WM_PAINT of a face with a draw block: the engine draws the face and the block into the window's
// back buffer and shows it.
void paint_draw_face(HWND window) {
    win::PAINTSTRUCT ps;
    if (win::BeginPaint(window, &ps)) win::EndPaint(window, &ps);
    const Cell* face = face::of_window(window);
    const Cell* draw = face::slot(face, kFacetDraw);
    if (!draw) return;
    const Cell commands = *draw;
    hooks::g_drawing.draw(window, nullptr, &commands, false, true, true);
}

// The faces of one relayout pass: the fonts already made again.
void relayout(const Cell* pane, std::unordered_set<gfx::HFONT>* seen) {
    if (!pane || !cell::is(pane, T::Block)) return;
    const NodeId node = cell::node(pane);
    win::HDWP batch = win::BeginDeferWindowPos(32);
    for (int32_t i = cell::head(pane); i < block::count(node); i++) {
        Cell face = block::at(node, i);
        if (!cell::is(&face, T::Object)) continue;
        const HWND window = face::window(&face);
        if (!window || !win::IsWindow(window)) continue;
        if (Cell* offset = face::slot(&face, kFacetOffset); offset && cell::is(offset, T::Pair))
            pair_to_point2d(offset);
        if (face::type(&face) == names::sym::rich_text) free_render_target(window_render_target(window));
        float x = 0, y = 0, w = 0, h = 0;
        point_xy(face::slot(&face, kFacetOffset), &x, &y);
        point_xy(face::slot(&face, kFacetSize), &w, &h);
        const auto px = [](float v) { return static_cast<int32_t>(dpi::to_pixels(v)); };
        batch = win::DeferWindowPos(batch, window, 0, px(x), px(y), px(w), px(h), win::SWP_NOZORDER | win::SWP_NOACTIVATE);
        if (face::type(&face) == names::sym::group_box) {
            const win::WindowExtra* extra = win::GetWindowExtra(window);
            if (extra && extra->companion > 0)
                win::SetWindowPos(static_cast<HWND>(extra->companion), 0, px(x), px(y), px(w), px(h),
                                  win::SWP_NOZORDER | win::SWP_NOACTIVATE);
        }
        if (const Cell* inner = face::slot(&face, kFacetPane); inner && cell::is(inner, T::Block)) {
            win::EndDeferWindowPos(batch);
            const Cell copy = *inner;
            relayout(&copy, seen);
            batch = win::BeginDeferWindowPos(32);
        }
        if (const Cell* font = font_of(&face)) {
            const gfx::HFONT before = fonts::font_handle(font, fonts::kCurrentFont);
            if (!before || !seen->count(before)) {
                const Cell kept = *font;
                fonts::free_font_handles(&kept);
                if (const gfx::HFONT made = fonts::make_font(&face, &kept)) seen->insert(made);
            }
            fonts::set_control_font(&face, window);
        }
    }
    win::EndDeferWindowPos(batch);
}

// ---- Commands and scroll requests of the controls inside

// The facet `selected` of the window's face := the control's face.
void select_control(HWND window, HWND control) {
    Cell* selected = face::slot(face::of_window(window), kFacetSelected);
    const Cell* face = face::of_window(control);
    if (selected && face) *selected = *face;
}

// Raises the event on the control, as the message's window.
int32_t raise_on(HWND control, intptr_t wParam, Type type, uint32_t flags = 0) {
    return dispatch::make_event(control, win::WM_COMMAND, wParam, static_cast<intptr_t>(control), type, flags);
}

// A click of a button control: the state it has just taken (an automatic box moves itself one
// step) read into the face, then the event.
void button_clicked(HWND control, intptr_t wParam, SymId type) {
    Type event = Type::Change;
    if (type == names::sym::button) {
        event = Type::Click;
    } else if (type == names::sym::radio) {
        // A radio already on, or reached by Tab, has nothing to report.
        if (win::SendMessage(control, ctl::BM_GETCHECK, 0, 0) == ctl::BST_CHECKED || (win::GetKeyState(win::VK_TAB) & 0x8000))
            return;
        read_button_check(control);
        event = Type::Click;
    } else if (type == names::sym::toggle || type == names::sym::check) {
        read_button_check(control);
    } else {
        return;
    }
    select_control(win::GetAncestor(control, win::GA_ROOT), control);
    raise_on(control, wParam, event);
}

// A list's or drop-down's selection moved: `select` with the 0-based index, then, unless that
// was answered `stop` or the handler moved the selection itself, `selected` and `change`.
void selection_changed(HWND control, intptr_t wParam, SymId type) {
    const bool list = type == names::sym::text_list;
    const uint32_t ask = list ? uint32_t{ctl::LB_GETCURSEL} : uint32_t{ctl::CB_GETCURSEL};
    const auto index = static_cast<int32_t>(win::SendMessage(control, ask, 0, 0));
    const auto differs = [&] {
        const Cell* selected = face::slot(face::of_window(control), kFacetSelected);
        return selected && !(cell::is(selected, T::Integer) && cell::get_int(selected) == index + 1);
    };
    if (!differs()) return;
    const int32_t go_on = raise_on(control, wParam, Type::Select, static_cast<uint32_t>(index));
    if (!state_is_block(face::of_window(control)) || !differs()) return;
    integer::set(face::slot(face::of_window(control), kFacetSelected), index + 1);
    if (go_on) raise_on(control, wParam, Type::Change);
}

// The step of a scroller's arrows as a fraction of its range: its `steps` when a number.
double line_step(const Cell* face) {
    const Cell* steps = face ? view_object::field(face, "steps") : nullptr;
    if (steps && cell::is(steps, T::Integer)) return cell::get_int(steps);
    if (steps && (cell::is(steps, T::Float) || cell::is(steps, T::Percent))) return floating::get(steps);
    return kDefaultLineStep;
}

// WM_HSCROLL and WM_VSCROLL from a slider or scroller control: its face's `data` follows the
// control, then `change`.
LRESULT control_scroll(HWND window, uint32_t message, intptr_t wParam, HWND control) {
    const Cell* face = face::of_window(control);
    if (!face) return win::DefWindowProc(window, message, wParam, static_cast<intptr_t>(control));
    const auto request = static_cast<uint32_t>(wParam & 0xFFFF);
    if (face::type(face) == names::sym::slider) {
        read_slider_position(control);
    } else {
        if (request == win::SB_ENDSCROLL) return 0;
        win::SCROLLINFO info;
        info.fMask = win::SIF_ALL;
        if (!win::GetScrollInfo(control, win::SB_CTL, &info)) return 0;
        const double span = static_cast<double>(info.nMax) - info.nMin;
        double at = info.nPos;
        switch (request) {
        case win::SB_LINEUP:
        case win::SB_LINEDOWN: {
            const double step = line_step(face) * span;
            at = std::clamp(at + (request == win::SB_LINEUP ? -step : step), static_cast<double>(info.nMin),
                            static_cast<double>(info.nMax));
            break;
        }
        case win::SB_PAGEUP:
        case win::SB_PAGEDOWN: {
            const Cell* page = face::slot(face, kFacetSelected);
            const double fraction =
                page && (cell::is(page, T::Float) || cell::is(page, T::Percent)) ? floating::get(page) : 0.0;
            at += (request == win::SB_PAGEUP ? -fraction : fraction) * span;
            break;
        }
        case win::SB_THUMBTRACK: at = static_cast<double>((wParam >> 16) & 0xFFFF); break;
        default: break;
        }
        info.fMask = win::SIF_POS;
        info.nPos = static_cast<int32_t>(std::clamp(at, double{INT32_MIN}, double{INT32_MAX}));
        // The bar keeps the position within its travel: the face reads where it stands.
        info.nPos = win::SetScrollInfo(control, win::SB_CTL, &info, true);
        read_scroller_position(control, info);
    }
    raise(control, message, wParam, static_cast<intptr_t>(control), Type::Change);
    return 0;
}

// ---- Erase painting: a face's colour, its image and a base face's text

// The image stretched over the client area; false without pixels.
bool paint_image(cairo_t* dc, const Cell* image, const win::RECT& client) {
    const image::Record* r = image && cell::is(image, T::Image) ? image::record_of(image) : nullptr;
    const win::CairoLib* c = win::cairo_lib();
    if (!r || r->width <= 0 || r->height <= 0 || !c || client.width() <= 0 || client.height() <= 0) return false;
    const std::unique_ptr<gfx::Bitmap> bitmap = gfx::Bitmap::from_pixels(r->data, r->width, r->height, r->width * 4);
    if (!bitmap) return false;
    // The pattern maps the client area onto the image; its edges are padded, not faded.
    cairo_pattern_t* pattern = c->pattern_create_for_surface(bitmap->surface());
    const cairo_matrix_t to_image{static_cast<double>(r->width) / client.width(), 0, 0,
                                  static_cast<double>(r->height) / client.height(),
                                  -static_cast<double>(client.left) * r->width / client.width(),
                                  -static_cast<double>(client.top) * r->height / client.height()};
    c->pattern_set_matrix(pattern, &to_image);
    c->pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    c->save(dc);
    c->set_source(dc, pattern);
    c->rectangle(dc, client.left, client.top, client.width(), client.height());
    c->fill(dc);
    c->restore(dc);
    c->pattern_destroy(pattern);
    return true;
}

// A base face's text in its font and colour, placed by its para in the client area; false when
// the text is no string. Allocates (the font is made on first use).
bool paint_base_text(HWND window, cairo_t* dc, const win::RECT& client) {
    const Cell* text = face::slot(face::of_window(window), kFacetText);
    if (!text || !cell::is(text, T::String)) return false;
    const std::u16string units = host::utf16_of(string::to_std_utf8(text));
    Cell face = *face::of_window(window);
    gfx::HFONT font = gfx::GetStockObject(gfx::DEFAULT_GUI_FONT);
    if (const Cell* font_object = font_of(&face)) {
        const Cell kept = *font_object;
        if (const gfx::HFONT made = fonts::get_font_handle(&face, &kept)) font = made;
    }
    const Cell* face_now = face::of_window(window);
    if (!face_now) return false;
    gfx::COLORREF colour = 0;
    if (!font_colour(face_now, &colour)) colour = win::GetSysColor(win::COLOR_WINDOWTEXT);
    const Cell* para = face::slot(face_now, kFacetPara);
    const uint32_t flags = para ? fonts::para_flags(names::sym::base, para) : 0;
    uint32_t format = gfx::DT_NOPREFIX;
    if (flags & kAlignCenter) format |= gfx::DT_CENTER;
    else if (flags & kAlignRight) format |= gfx::DT_RIGHT;
    if (flags & kAlignWrap) format |= gfx::DT_WORDBREAK;
    // The device-context text aligns one line only in height: the lines' box is placed here.
    const gfx::HFONT before = gfx::SelectObject(dc, font);
    win::RECT box = client;
    const int32_t height = gfx::DrawText(dc, units, &box, format | gfx::DT_CALCRECT);
    win::RECT at = client;
    if (flags & kAlignMiddle) at.top += (client.height() - height) / 2;
    else if (flags & kAlignBottom) at.top = client.bottom - height;
    at.bottom = at.top + height;
    const gfx::COLORREF colour_before = gfx::SetTextColor(dc, colour);
    const int32_t mode = gfx::SetBkMode(dc, gfx::TRANSPARENT);
    gfx::DrawText(dc, units, &at, format);
    gfx::SetBkMode(dc, mode);
    gfx::SetTextColor(dc, colour_before);
    gfx::SelectObject(dc, before);
    return true;
}

}  // namespace

intptr_t store_move_or_size(HWND window, const Cell* face, uint32_t message, intptr_t packed) {
    win::WindowExtra* extra = win::GetWindowExtra(window);
    if (!extra) return packed;
    int32_t x = win::lparam_x(packed), y = win::lparam_y(packed);
    if (message == win::WM_MOVE) {
        extra->client_position = static_cast<uint32_t>(packed);
        const win::POINT o = client_origin(window, extra);
        x += o.x, y += o.y;
    }
    store_point(window, face, message == win::WM_MOVE ? kFacetOffset : kFacetSize, x, y);
    return win::point_lparam(x, y);
}

void window_command(HWND window, Type type) {
    switch (type) {
    case Type::Minimize: win::SendMessage(window, win::WM_SYSCOMMAND, SC_MINIMIZE, 0); break;
    case Type::Maximize: win::SendMessage(window, win::WM_SYSCOMMAND, SC_MAXIMIZE, 0); break;
    case Type::Restore:
        if (win::IsIconic(window) || win::IsZoomed(window)) win::ShowWindow(window, win::SW_SHOWNORMAL);
        if (face::of_window(window)) {
            win::SetForegroundWindow(window);
            focus_selected_face(window);
        }
        break;
    default: break;
    }
}

bool paint_background(HWND window, cairo_t* dc) {
    const Cell* colour = face::slot(face::of_window(window), kFacetColor);
    const bool has_colour = colour && cell::is(colour, T::Tuple);
    if (!has_colour && (win::GetWindowLong(window, win::GWL_STYLE) & win::WS_CHILD)) return false;
    win::RECT client;
    win::GetClientRect(window, &client);
    if (!has_colour) return gfx::FillRect(dc, client, gfx::GetSysColorBrush(win::COLOR_BTNFACE));
    const gfx::HBRUSH brush = gfx::CreateSolidBrush(tuple_to_color(colour) & 0xFFFFFF);
    const bool filled = gfx::FillRect(dc, client, brush);
    gfx::DeleteObject(brush);
    return filled;
}

bool paint_face_image(HWND window, cairo_t* dc) {
    bool painted = paint_background(window, dc);
    win::RECT client;
    win::GetClientRect(window, &client);
    if (paint_image(dc, face::slot(face::of_window(window), kFacetImage), client)) painted = true;
    if (face::type(face::of_window(window)) == names::sym::base && paint_base_text(window, dc, client)) painted = true;
    return painted;
}

LRESULT command_handler(HWND window, intptr_t wParam, intptr_t lParam) {
    if (menus::menu_command(window, wParam, lParam)) return 0;
    const auto control = static_cast<HWND>(lParam);
    const SymId type = face::type(face::of_window(control));
    if (!type) return 0;
    switch (static_cast<uint32_t>(wParam >> 16) & 0xFFFF) {
    case ctl::BN_CLICKED: button_clicked(control, wParam, type); break;
    case kCodeSelection: selection_changed(control, wParam, type); break;
    case kCodeFocus:
        if (type == names::sym::radio) {
            if (win::SendMessage(control, ctl::BM_GETCHECK, 0, 0) != ctl::BST_CHECKED) raise_on(control, wParam, Type::Change);
            break;
        }
        select_control(window, control);
        raise_on(control, wParam, Type::Focus);
        break;
    case ctl::EN_SETFOCUS:
    case kCodeFocusSwap: {
        select_control(window, control);
        if (type == names::sym::field || type == names::sym::area) {
            if (const Cell* face = face::of_window(control)) set_text_selection(control, face);
        }
        const bool lost = type == names::sym::drop_down || type == names::sym::drop_list;
        raise_on(control, wParam, lost ? Type::Unfocus : Type::Focus);
        break;
    }
    case kCodeEdit:
        if (type == names::sym::text_list) raise_on(control, wParam, Type::Unfocus);
        else if (type != names::sym::radio) raise_on(control, wParam, Type::Change, kRereadText);
        break;
    case ctl::EN_KILLFOCUS: raise_on(control, wParam, Type::Unfocus); break;
    case ctl::EN_CHANGE:
        // A change the program made outside any message raises nothing.
        if (!dispatch::g_input.current_message) break;
        raise_on(control, wParam, Type::Change, kRereadText);
        if (type == names::sym::area && win::IsWindow(control)) update_area_scroll_bars(control, nullptr);
        break;
    default: break;
    }
    return 0;
}

void timer_procedure(HWND window, uint32_t message, uintptr_t id, uint32_t) {
    if (face::of_window(window)) raise(window, message, static_cast<intptr_t>(id), 0, Type::Time);
}

void relayout_pane(const Cell* pane) {
    fill_view_metrics();
    std::unordered_set<gfx::HFONT> seen;
    seen.reserve(kSeenFonts);
    relayout(pane, &seen);
}

LRESULT window_procedure(HWND window, uint32_t message, intptr_t wParam, intptr_t lParam) {
    win::WindowExtra* extra = win::GetWindowExtra(window);
    if (message == win::WM_NCCREATE) {
        const auto* create = reinterpret_cast<const win::CREATESTRUCT*>(lParam);
        if (extra && create) extra->face_slot = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(create->lpCreateParams));
        return win::DefWindowProc(window, message, wParam, lParam);
    }
    const Cell* face = face::of_window(window);
    // A face released before its window closes (destroy-view) leaves the window's resources
    // to its WM_DESTROY all the same.
    if (message == win::WM_DESTROY) release_window_resources(window);
    if (!face) return win::DefWindowProc(window, message, wParam, lParam);
    switch (message) {
    case win::WM_WINDOWPOSCHANGED: {
        const auto* pos = reinterpret_cast<const win::WINDOWPOS*>(lParam);
        if (pos && (pos->flags & win::SWP_STATECHANGED) && is_window_face(face)) {
            state_changed(window, face);
            if (!win::IsWindow(window)) return 0;
        }
        break;
    }
    case WM_WINDOW_COMMAND: window_command(window, static_cast<Type>(wParam)); return 0;
    case win::WM_SIZE:
    case win::WM_MOVE: return move_or_size(window, message, wParam, lParam);
    case WM_SIZING:
    case win::WM_MOVING:
        if (is_window_face(face)) return sizing_or_moving(window, face, message, wParam, lParam);
        break;
    case win::WM_ENTERSIZEMOVE:
        if (is_window_face(face)) g_in_size_move = 1;
        break;
    case win::WM_EXITSIZEMOVE:
        if (!is_window_face(face)) break;
        g_in_size_move = 0;
        raise(window, message, wParam, lParam,
              extra->last_event == static_cast<intptr_t>(Type::Moving) ? Type::Move : Type::Resize);
        return 0;
    case win::WM_ACTIVATE:
        if (!is_window_face(face)) break;
        if (wParam & 0xFFFF) {
            dpi::use_window(window);
            if (dispatch::g_input.current_message) raise(window, message, wParam, lParam, Type::Focus);
            if (!win::IsWindow(window)) return 0;
            // The focus goes to the face the window face has selected, else into the window.
            if (const HWND selected = window_selected_face_handle(window)) win::SetFocus(selected);
            else win::DefWindowProc(window, message, wParam, lParam);
            return 0;
        }
        if (dispatch::g_input.current_message) raise(window, message, wParam, lParam, Type::Unfocus);
        break;
    case ctl::WM_NOTIFY: {
        auto* header = reinterpret_cast<ctl::NMHDR*>(lParam);
        const Cell* from = header ? face::of_window(header->hwndFrom) : nullptr;
        if (!from) return 0;
        if (header->code == ctl::NM_CUSTOMDRAW && is_button_type(face::type(from)))
            if (const LRESULT r = custom_draw_button(reinterpret_cast<ctl::NMCUSTOMDRAW*>(header), from)) return r;
        const SymId from_type = face::type(from);
        if (from_type == names::sym::tab_panel && header->code == ctl::TCN_SELCHANGING)
            return tab_selecting(header->hwndFrom, wParam);
        if (from_type == names::sym::tab_panel && header->code == ctl::TCN_SELCHANGE) {
            tab_selected(header->hwndFrom, wParam);
            return 0;
        }
        if (from_type == names::sym::calendar && header->code == ctl::MCN_SELCHANGE) {
            calendar_changed(header->hwndFrom, wParam);
            return 0;
        }
        break;
    }
    case win::WM_COMMAND: return command_handler(window, wParam, lParam);
    case win::WM_HSCROLL:
    case win::WM_VSCROLL:
        if (lParam != 0) return control_scroll(window, message, wParam, static_cast<HWND>(lParam));
        raise(window, message, wParam, lParam, Type::Scroll);
        return 0;
    case win::WM_ERASEBKGND: {
        const Cell* draw = face::slot(face, kFacetDraw);
        if (draw && cell::is(draw, T::Block)) return 1;
        auto* dc = reinterpret_cast<cairo_t*>(wParam);
        if (paint_face_image(window, dc)) return 1;
        const Cell* parent = face::slot(face::of_window(window), kFacetParent);
        if (parent && cell::is(parent, T::Object) && face::type(parent) == names::sym::tab_panel) {
            win::RECT client;
            win::GetClientRect(window, &client);
            gfx::FillRect(dc, client, gfx::GetSysColorBrush(win::COLOR_WINDOW));
            return 1;
        }
        break;
    }
    case win::WM_PAINT: {
        const Cell* draw = face::slot(face, kFacetDraw);
        if (!draw || !cell::is(draw, T::Block)) break;
        paint_draw_face(window);
        return 0;
    }
    case win::WM_CTLCOLOREDIT:
    case win::WM_CTLCOLORLISTBOX:
    case win::WM_CTLCOLORSTATIC: {
        bool handled = false;
        const LRESULT brush =
            control_colours(message, reinterpret_cast<cairo_t*>(wParam), static_cast<HWND>(lParam), &handled);
        if (handled) return brush;
        break;
    }
    case win::WM_SETCURSOR: {
        const HWND under = static_cast<HWND>(wParam);
        const win::WindowExtra* at = win::GetWindowExtra(under);
        if (!at || !at->cursor_word) break;
        const SymId type = face::type(face::of_window(under));
        if ((type == names::sym::base || type == names::sym::rich_text) && !(at->cursor_word & 0x80000000u))
            return 0;
        win::SetCursor(at->cursor_word & 0x7FFFFFFFu);
        return 1;
    }
    case host::menus::WM_ENTERMENULOOP:
        // A menu bar's loop: the context menu left open is done with.
        if (wParam == 0) menus::forget_popup();
        break;
    case win::WM_MENUSELECT: menus::record_menu_select(wParam, lParam); return 0;
    case win::WM_LBUTTONDOWN: win::SetCapture(window); return 0;
    case win::WM_LBUTTONUP: win::ReleaseCapture(); return 0;
    case win::WM_GETMINMAXINFO:
        if (is_window_face(face) && fit_min_max(window, face, reinterpret_cast<win::MINMAXINFO*>(lParam))) return 0;
        break;
    case win::WM_CLOSE: return close(window, face, wParam, lParam);
    case win::WM_DPICHANGED: return dpi_changed(window, wParam, lParam);
    case win::WM_DISPLAYCHANGE:
        platform::refresh_screens();
        if (win::IsWindow(window)) win::RedrawWindow(window, nullptr, win::RDW_INVALIDATE | win::RDW_ALLCHILDREN);
        return 0;
    default: break;
    }
    return win::DefWindowProc(window, message, wParam, lParam);
}

}  // namespace nuv::gui::backend
