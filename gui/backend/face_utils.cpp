// What face creation, the facet handlers and the event code share: text measured in a face's
// font, the edit controls' hint, tab stops, limit, selection and scroll bars, cursors from
// `options`, the caret of a caret face, and the bars of sliders and scrollers.
#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "gui/backend/colours.h"
#include "gui/backend/dispatch.h"
#include "gui/backend/dpi.h"
#include "gui/backend/faces.h"
#include "gui/backend/fonts.h"
#include "gui/backend/names.h"
#include "gui/backend/startup.h"
#include "gui/backend/window_proc.h"
#include "host/controls/controls.h"
#include "host/controls/edit.h"
#include "host/gfx/fonts.h"
#include "host/utf.h"
#include "host/win/sdl_source.h"
#include "runtime/collector.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/float.h"
#include "runtime/datatypes/image.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/pair.h"
#include "runtime/datatypes/point.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"

namespace nuv::gui::backend {

namespace {

namespace win = host::win;
namespace gfx = host::gfx;
namespace ctl = host::controls;
using T = TypeId;

// The tab stop of an area without a `tabs` option, in dialog units; `tabs` counts characters of
// four dialog units each.
constexpr int32_t kDefaultTabStop = 16;
// With `tabs: 8`, for example, the stop is 8 * 4 = 32 dialog units.
constexpr int32_t kDialogUnitsPerChar = 4;
// Room a grown text limit leaves beyond what was asked.
constexpr int32_t kLimitRoom = 32768;

// A zero symbol never matches, even when `name` also resolves to 0.
bool is(SymId sym, SymId name) { return sym && sym == symbol::resolve(name); }

std::u16string utf16_text(const Cell* text) { return host::utf16_of(string::to_std_utf8(text)); }

// A number of a scroller! field as an integer; 0 for anything else.
int32_t int_of(const Cell* value) {
    // Floats and percents are cut toward zero by the cast, so 2.9 gives 2 and 50% (0.5) gives 0.
    if (cell::is(value, T::Integer)) return cell::get_int(value);
    if (cell::is(value, T::Float) || cell::is(value, T::Percent)) return static_cast<int32_t>(floating::get(value));
    return 0;
}

// Whether text measured for the face is laid out as its custom drawing lays it out, in its
// client: base, rich-text, window and panel faces.
bool drawn_by_face(SymId type) {
    // For other types the text is measured with the control-style word break against an unbounded
    // width.
    return is(type, names::sym::base) || is(type, names::sym::rich_text) || is(type, names::sym::window) ||
           is(type, names::sym::panel);
}

// A cursor made from an image's pixels, its hot spot at its centre; 0 when it cannot be made.
win::HCURSOR image_cursor(const Cell* picture) {
    // A picture without an image record gives no cursor.
    const image::Record* record = image::record_of(picture);
    if (!record) return 0;
    const int32_t width = image::width_of(picture), height = image::height_of(picture);
    std::vector<uint32_t> argb(static_cast<size_t>(image::count(record)));
    // Each pixel is copied one at a time through image::get into a contiguous buffer, which is
    // what CreateCursor takes.
    for (int64_t i = 0; i < image::count(record); i++) argb[static_cast<size_t>(i)] = image::get(record, i);
    // The hot spot is half of each side, cut down: a 32x31 image puts it at (16, 15).
    return win::CreateCursor(width / 2, height / 2, width, height, argb.data());
}

win::HCURSOR named_cursor(const Cell* name) {
    const SymId sym = symbol::resolve(word::symbol_of(name));
    struct Named {
        // The field is a reference, so the table reads each names::sym value as it stands when the
        // function runs.
        const SymId& name;
        uint32_t id;
    };
    // Both `resize-ew` and `resize-we` give the same east-west cursor.
    const Named kNamed[] = {
        {names::sym::i_beam, win::IDC_IBEAM},        {names::sym::hand, win::IDC_HAND},
        {names::sym::cross, win::IDC_CROSS},         {names::sym::resize_ns, win::IDC_SIZENS},
        {names::sym::resize_ew, win::IDC_SIZEWE},    {names::sym::resize_we, win::IDC_SIZEWE},
    };
    for (const Named& n : kNamed)
        if (is(sym, n.name)) return win::LoadCursor(n.id);
    // An unknown word falls back to the arrow cursor.
    return win::LoadCursor(win::IDC_ARROW);
}

}  // namespace

// A CR is put before each LF that does not already follow one, so "a\nb\r\nc" becomes
// "a\r\nb\r\nc". Existing CR LF pairs are not doubled.
std::u16string control_line_ends(std::u16string_view text) {
    std::u16string out;
    // The extra sixteenth is room for the added CRs, so the string need not grow while the loop
    // runs.
    out.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r')) out.push_back(u'\r');
        out.push_back(text[i]);
    }
    return out;
}

// A CR is dropped only when an LF follows it. "a\r\nb\rc" becomes "a\nb\rc": the lone CR stays.
std::u16string face_line_ends(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++)
        if (!(text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')) out.push_back(text[i]);
    return out;
}

// Both outputs are zeroed first, so a false answer for null or for a non-pair, non-point value
// still leaves (0, 0).
bool point_xy(const Cell* value, float* x, float* y) {
    *x = *y = 0;
    if (!value) return false;
    if (cell::is(value, T::Pair)) {
        *x = static_cast<float>(pair::x_of(value)), *y = static_cast<float>(pair::y_of(value));
        return true;
    }
    if (cell::is(value, T::Point2D)) {
        *x = point::get(value, 0), *y = point::get(value, 1);
        return true;
    }
    return false;
}

// Walks the block as key/value pairs from its head. Only set-word keys match. The `i + 1 < count`
// test makes sure each key has a value cell, so an odd trailing key is ignored. The answer points
// at the value cell in the block's own storage.
const Cell* face_option(const Cell* options, SymId key) {
    if (!cell::is(options, T::Block)) return nullptr;
    const NodeId node = cell::node(options);
    const int32_t count = block::count(node);
    for (int32_t i = block::head_index(options); i + 1 < count; i += 2) {
        const Cell* k = block::raw_cells(node) + i;
        if (cell::is(k, T::SetWord) && is(symbol::resolve(word::symbol_of(k)), key)) return k + 1;
    }
    return nullptr;
}

bool get_text_size(const Cell* face_value, const Cell* text, float* width, float* height) {
    // A null `text` means the face's own `text` field is measured.
    if (!text) text = face::value(face_value, kFacetText);
    if (!cell::is(text, T::String)) return false;
    const std::u16string units = utf16_text(text);
    // The face is copied into a rooted local. This keeps it reachable, and keeps its address
    // usable, across the allocation that making the font can do.
    const Cell kept = *face_value;
    const collector::Root keep(&kept);
    const Cell* face = &kept;
    const SymId type = face::type(face);
    // The font first: making it allocates.
    gfx::HFONT font = fonts::get_font_handle(face, face::value(face, kFacetFont));
    // A face with no font handle of its own is measured in the backend's default font.
    if (!font) font = g_backend.default_font;
    HWND window = face::window(face);
    // A face without a live window is measured on the desktop window's device context.
    if (!win::IsWindow(window)) window = win::GetDesktopWindow();
    cairo_t* dc = win::GetDC(window);
    if (!dc) return false;
    gfx::SelectObject(dc, font);
    // The right edge of INT_MAX lets DT_WORDBREAK break only at line ends, unless the wrap case
    // below narrows it.
    win::RECT rect{0, 0, INT_MAX, 0};
    uint32_t format = gfx::DT_CALCRECT | gfx::DT_EXPANDTABS | gfx::DT_WORDBREAK;
    if (drawn_by_face(type)) {
        // Lines break at line ends, and with the para's wrap? also at the client's width (the
        // face's own before it has a window).
        format = gfx::DT_CALCRECT | gfx::DT_EXPANDTABS;
        const Cell* para = face::value(face, kFacetPara);
        const Cell* wrap = cell::is(para, T::Object) ? face::value(para, kParaWrap) : none::shared();
        if (cell::is(wrap, T::Logic) && logic::get(wrap)) {
            format |= gfx::DT_WORDBREAK;
            win::RECT client{};
            // A real window supplies its client width. For the desktop fallback, the face's `size`
            // width is turned from units into pixels instead.
            if (window != win::GetDesktopWindow()) {
                win::GetClientRect(window, &client);
            } else {
                float w = 0, h = 0;
                point_xy(face::value(face, kFacetSize), &w, &h);
                client.right = static_cast<int32_t>(dpi::to_pixels(w));
            }
            rect.right = client.right;
        }
    }
    gfx::DrawText(dc, units, &rect, format);
    win::ReleaseDC(window, dc);
    // The pixel results are divided by the DPI scale to give view units: 150 px at scale 1.5 gives
    // 100.
    if (width) *width = static_cast<float>(rect.right) / dpi::g_current.scale;
    if (height) *height = static_cast<float>(rect.bottom) / dpi::g_current.scale;
    return true;
}

// `selected` is a 1-based inclusive pair, given in either order. For example, 5x3 gives start 2
// and end 5, which selects characters 3 through 5. Both ends then go through convert_line_offsets
// before they are sent. Anything other than a pair clears the selection to 0..0.
void set_text_selection(HWND window, const Cell* face) {
    const Cell* selected = face::value(face, kFacetSelected);
    if (!cell::is(selected, T::Pair)) {
        win::SendMessage(window, ctl::EM_SETSEL, 0, 0);
        return;
    }
    const int32_t a = pair::x_of(selected), b = pair::y_of(selected);
    int32_t start = std::min(a, b) - 1, end = std::max(a, b);
    convert_line_offsets(face, &start, &end, 1);
    win::SendMessage(window, ctl::EM_SETSEL, start, end);
}

void update_area_scroll_bars(HWND window, const std::u16string* given) {
    const Cell* face = face::of_window(window);
    if (!face) return;
    const Cell* text_value = face::value(face, kFacetText);
    if (!cell::is(text_value, T::String)) {
        win::ShowScrollBar(window, win::SB_BOTH, false);
        return;
    }
    // A caller that already holds the control's text passes it in. Otherwise the face's `text` is
    // converted here.
    const std::u16string own = given ? std::u16string() : utf16_text(text_value);
    const std::u16string& text = given ? *given : own;
    // The face is looked up again after the conversion. A missing face makes the para read as
    // none, so `wrap?` counts as off.
    face = face::of_window(window);
    const Cell* para = face ? face::value(face, kFacetPara) : none::shared();
    const Cell* wrap_value = cell::is(para, T::Object) ? face::value(para, kParaWrap) : none::shared();
    const bool wrap = cell::is(wrap_value, T::Logic) && logic::get(wrap_value);
    // Measured against the whole client area: bars shown now would make a text that fits seem
    // to need them.
    const auto style = static_cast<uint32_t>(win::GetWindowLong(window, win::GWL_STYLE));
    if (style & (win::WS_VSCROLL | win::WS_HSCROLL)) win::ShowScrollBar(window, win::SB_BOTH, false);
    win::RECT client;
    win::GetClientRect(window, &client);
    const int32_t w = client.width(), h = client.height();
    cairo_t* dc = win::GetDC(window);
    if (!dc) return;
    // Measured in the control's own font.
    gfx::SelectObject(dc, static_cast<gfx::HFONT>(win::SendMessage(window, ctl::WM_GETFONT, 0, 0)));
    // The extent of "M" gives an estimated width per character (low word) and the line height
    // (high word). These are used to skip exact measuring of short lines.
    const uint32_t m = gfx::GetTabbedTextExtent(dc, u"M", 0, nullptr);
    const int32_t char_width = static_cast<int32_t>(m & 0xFFFF), line_height = static_cast<int32_t>(m >> 16);
    bool vertical = false, horizontal = false;
    std::u16string_view longest;
    int64_t total = 0;
    const std::u16string_view all(text);
    // The `<=` lets a text ending in LF count one more, empty line, so "a\n" is two lines tall.
    for (size_t start = 0; start <= all.size();) {
        size_t end = all.find(u'\n', start);
        const bool last = end == std::u16string_view::npos;
        if (last) end = all.size();
        // The line's characters, without its line end (LF, or CR LF from the control).
        size_t stop = end;
        if (!last && stop > start && all[stop - 1] == u'\r') stop--;
        const std::u16string_view line = all.substr(start, stop - start);
        total += line_height;
        // Only a line whose estimated width exceeds the client is handled further. With wrap on,
        // its wrapped height is measured and added beyond the single line already counted. With
        // wrap off, the line is remembered if it has the most characters so far.
        if (static_cast<int64_t>(line.size()) * char_width > w) {
            if (wrap) {
                win::RECT r{0, 0, w, h};
                gfx::DrawText(dc, line, &r, gfx::DT_CALCRECT | gfx::DT_EXPANDTABS | gfx::DT_WORDBREAK);
                total += r.height() - line_height;
            } else if (line.size() > longest.size()) {
                longest = line;
            }
        }
        // Once the running height reaches the client height, the vertical bar is needed. With wrap
        // on, no horizontal bar can be needed, so the walk stops there. Without wrap, it goes on
        // to find the longest line.
        if (total >= h) {
            vertical = true;
            if (wrap) break;
        }
        if (last) break;
        start = end + 1;
    }
    if (!wrap && !longest.empty())
        horizontal = w < static_cast<int32_t>(gfx::GetTabbedTextExtent(dc, longest, 0, nullptr) & 0xFFFF);
    win::ReleaseDC(window, dc);
    win::ShowScrollBar(window, win::SB_VERT, vertical);
    win::ShowScrollBar(window, win::SB_HORZ, horizontal);
}

// Raises the limit only when the current length plus `extra` would not fit. For example, with
// limit 30000, length 29000 and extra 2000, the need of 31000 is over the limit, so the new limit
// is 31000 + 32768 = 63768.
void grow_text_limit(HWND window, int32_t extra) {
    const int64_t limit = win::SendMessage(window, ctl::EM_GETLIMITTEXT, 0, 0);
    const int64_t length = win::SendMessage(window, win::WM_GETTEXTLENGTH, 0, 0);
    if (limit < length + extra)
        win::SendMessage(window, ctl::EM_LIMITTEXT, static_cast<intptr_t>(length + extra + kLimitRoom), 0);
}

void set_field_hint(HWND window, const Cell* options) {
    const Cell kept = *options;  // naming the key may allocate
    const Cell* hint = face_option(&kept, symbol::make_cstr("hint"));
    // Only a string `hint` sets the cue banner. Any other value leaves the banner as it was.
    if (!hint || !cell::is(hint, T::String)) return;
    const std::u16string text = utf16_text(hint);
    // `text` lives until the end of the function, so the pointer stays valid for the whole
    // synchronous SendMessage.
    win::SendMessage(window, ctl::EM_SETCUEBANNER, 0, reinterpret_cast<intptr_t>(text.c_str()));
}

void set_area_tab_stops(HWND window, const Cell* options) {
    // The default stop is set first, so an area whose options drop `tabs` goes back to 16 dialog
    // units.
    int32_t stop = kDefaultTabStop;
    win::SendMessage(window, ctl::EM_SETTABSTOPS, 1, reinterpret_cast<intptr_t>(&stop));
    const Cell kept = *options;  // naming the key may allocate
    const Cell* tabs = face_option(&kept, symbol::make_cstr("tabs"));
    if (!tabs || !cell::is(tabs, T::Integer)) return;
    stop = cell::get_int(tabs) * kDialogUnitsPerChar;
    win::SendMessage(window, ctl::EM_SETTABSTOPS, 1, reinterpret_cast<intptr_t>(&stop));
}

// Any cursor made from an image for this window earlier is destroyed, and both cursor fields are
// cleared, before the options are read. A face without a usable `cursor` option therefore ends
// with none.
void set_face_cursor(HWND window, const Cell* options) {
    win::WindowExtra* extra = win::GetWindowExtra(window);
    if (!extra) return;
    if (extra->icon) win::DestroyCursor(static_cast<win::HCURSOR>(extra->icon));
    extra->icon = 0;
    extra->cursor_word = 0;
    // The options must be a block with an even number of cells after its head, as key/value pairs.
    // Otherwise no cursor is set.
    if (!cell::is(options, T::Block) || block::rs_length(options) % 2 != 0) return;
    const Cell* value = face_option(options, names::sym::cursor);
    if (!value) return;
    // An image cursor is owned by the window: it is kept in `icon` so a later call or destroy_face
    // can destroy it. A named system cursor is kept only in `cursor_word`.
    if (cell::is(value, T::Image)) {
        const win::HCURSOR made = image_cursor(value);
        extra->cursor_word = made;
        extra->icon = made;
    } else if (cell::is(value, T::Word)) {
        extra->cursor_word = named_cursor(value);
    }
}

void create_face_caret(HWND window, const Cell* caret_face) {
    const win::WindowExtra* extra = win::GetWindowExtra(window);
    if (!extra) return;
    // The caret goes to the window recorded in `last_event` when there is one, and otherwise to
    // the window itself.
    const HWND holder = extra->last_event ? static_cast<HWND>(extra->last_event) : window;
    float w = 0, h = 0, x = 0, y = 0;
    point_xy(face::value(caret_face, kFacetSize), &w, &h);
    // The caret's size is passed as it stands, while its offset below is scaled to pixels.
    win::CreateCaret(holder, static_cast<int32_t>(w), static_cast<int32_t>(h));
    point_xy(face::value(caret_face, kFacetOffset), &x, &y);
    win::SetCaretPos(static_cast<int32_t>(dpi::to_pixels(x)), static_cast<int32_t>(dpi::to_pixels(y)));
}

// `data` as a fraction times the bar's length, cut down: 0.25 over 200 gives 50. An integer or
// anything else that is not a float or percent gives 0.
int32_t data_position(const Cell* data, int32_t length) {
    if (!cell::is(data, T::Float) && !cell::is(data, T::Percent)) return 0;
    return static_cast<int32_t>(floating::get(data) * length);
}

int32_t scroll_travel(const win::SCROLLINFO& info) {
    // The range less the page, where a page of 0 counts as 1. With min 1, max 100 and page 10, the
    // travel is 99 - 9 = 90.
    return info.nMax - info.nMin - static_cast<int32_t>(std::max<uint32_t>(info.nPage, 1) - 1);
}

// Answers -1 for a value that is no number, so callers can tell "missing" from 0. Numbers are
// clamped to 0..1, so an integer 2 gives 1.0.
double scroller_fraction(const Cell* value) {
    double d = 0;
    if (cell::is(value, T::Integer)) d = cell::get_int(value);
    else if (cell::is(value, T::Float) || cell::is(value, T::Percent)) d = floating::get(value);
    else return -1;
    return std::clamp(d, 0.0, 1.0);
}

// `index` is the scroller! field that changed. The bar belongs to the window of the face in the
// scroller's `parent`, and `vertical?` picks which of its two bars it is. Changes to fields other
// than position, page-size, max-size and visible? do nothing here.
void update_scroller(const Cell* scroller, int32_t index) {
    if (!cell::is(scroller, T::Object)) return;
    const HWND window = face::window(face::value(scroller, kScrollerParent));
    if (!window) return;
    const Cell* vertical = face::value(scroller, kScrollerVertical);
    const int32_t bar = cell::is(vertical, T::Logic) && logic::get(vertical) ? win::SB_VERT : win::SB_HORZ;
    win::SCROLLINFO info;
    switch (index) {
    case kScrollerPosition:
        info.fMask = win::SIF_POS | win::SIF_DISABLENOSCROLL;
        info.nPos = int_of(face::value(scroller, kScrollerPosition));
        win::SetScrollInfo(window, bar, &info, true);
        break;
    case kScrollerPageSize:
    case kScrollerMaxSize:
        info.fMask = win::SIF_RANGE | win::SIF_PAGE | win::SIF_DISABLENOSCROLL;
        // The range starts at 1. A negative page-size is clamped to 0 before the cast to unsigned.
        info.nMin = 1;
        info.nMax = int_of(face::value(scroller, kScrollerMaxSize));
        info.nPage = static_cast<uint32_t>(std::max(0, int_of(face::value(scroller, kScrollerPageSize))));
        win::SetScrollInfo(window, bar, &info, true);
        break;
    case kScrollerVisible: {
        const Cell* visible = face::value(scroller, kScrollerVisible);
        win::ShowScrollBar(window, bar, cell::is(visible, T::Logic) && logic::get(visible));
        break;
    }
    default: break;
    }
}

}  // namespace nuv::gui::backend
