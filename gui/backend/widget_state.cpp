// Read-back for events: what a control has just taken (a check state, a slider's or scroller's
// position, an edit control's selection, a widget's text) written into its face, the focus handed
// to a window face's `selected` face, the resources a window gives back when it goes, and the
// press that a window shown from a `down` handler takes back from a base face's capture count.
#include "gui/backend/faces.h"

#include <algorithm>
#include <string>

#include "gui/backend/dispatch.h"
#include "gui/backend/loop.h"
#include "gui/backend/names.h"
#include "gui/backend/render.h"
#include "gui/backend/view_object.h"
#include "gui/backend/window_proc.h"
#include "host/controls/combobox.h"
#include "host/controls/controls.h"
#include "host/controls/edit.h"
#include "host/controls/listbox.h"
#include "host/win/sdl_source.h"
#include "runtime/collector.h"
#include "runtime/datatypes/float.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/pair.h"
#include "runtime/datatypes/point.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/ownership.h"

namespace nuv::gui::backend {

namespace {

namespace win = host::win;
namespace ctl = host::controls;
using T = TypeId;

// The face's size as two floats; false when it is neither a pair! nor a point2D!.
bool size_of(const Cell* face, float* w, float* h) { return point_xy(face::value(face, kFacetSize), w, h); }

}  // namespace

void read_button_check(HWND window) {
    const auto state = static_cast<uint32_t>(win::SendMessage(window, ctl::BM_GETCHECK, 0, 0));
    Cell* data = face::slot(face::of_window(window), kFacetData);
    if (!data) return;
    if (state == ctl::BST_INDETERMINATE) none::set(data);
    else logic::set(data, state == ctl::BST_CHECKED);
}

void read_slider_position(HWND window) {
    const auto position = static_cast<int32_t>(win::SendMessage(window, ctl::TBM_GETPOS, 0, 0));
    const Cell* face = face::of_window(window);
    Cell* data = face::slot(face::of_window(window), kFacetData);
    float w = 0, h = 0;
    if (!data || !size_of(face, &w, &h)) return;
    if (!cell::is(data, T::Float) && !cell::is(data, T::Percent)) floating::set_typed(data, T::Percent, 0.0);
    // The range is the face's longer side in whole units; a vertical slider counts from its foot.
    const auto length = static_cast<int32_t>(std::max(w, h));
    const int32_t along = h > w ? length - position : position;
    floating::set_typed(data, cell::type_of(data), length > 0 ? static_cast<double>(along) / length : 0.0);
}

void read_scroller_position(HWND window, const win::SCROLLINFO& info) {
    const double span = static_cast<double>(info.nMax) - info.nMin;
    const int32_t travel = scroll_travel(info);
    if (Cell* data = face::slot(face::of_window(window), kFacetData))
        floating::set(data, travel > 0 ? std::min(1.0, static_cast<double>(info.nPos - info.nMin) / travel) : 0.0);
    if (Cell* selected = face::slot(face::of_window(window), kFacetSelected))
        floating::set_typed(selected, T::Percent, span > 0 ? info.nPage / span : 0.0);
}

void convert_line_offsets(const Cell* face, int32_t* start, int32_t* end, int32_t direction) {
    const Cell* text = face::slot(face, kFacetText);
    if (!text || !cell::is(text, T::String)) return;
    const uint8_t* head = string::head_ptr(text);
    const uint32_t unit = string::unit_of(text);
    const int32_t length = string::length(text);
    if (direction < 1) {
        // Each CR LF before an offset is one character fewer in the text.
        for (int32_t i = 0; i < length; i++) {
            if (string::get_char(head + static_cast<size_t>(i) * unit, unit) != U'\n') continue;
            if (i >= *end) break;
            if (i < *start) --*start;
            --*end;
        }
        return;
    }
    *start = std::clamp(*start, 0, length);
    *end = std::clamp(*end, 0, length);
    int32_t before_start = 0, before_end = 0;
    for (int32_t i = 0; i < *end || i < *start; i++) {
        if (string::get_char(head + static_cast<size_t>(i) * unit, unit) != U'\n') continue;
        before_start += i < *start;
        before_end += i < *end;
    }
    *start += before_start;
    *end += before_end;
}

void read_area_selection(HWND window, const Cell* face) {
    uint32_t from = 0, to = 0;
    win::SendMessage(window, ctl::EM_GETSEL, reinterpret_cast<intptr_t>(&from), reinterpret_cast<intptr_t>(&to));
    Cell* selected = face::slot(face, kFacetSelected);
    if (!selected) return;
    if (from == to) {
        none::set(selected);
        return;
    }
    auto start = static_cast<int32_t>(std::min(from, to)), end = static_cast<int32_t>(std::max(from, to));
    convert_line_offsets(face, &start, &end, 0);
    pair::make_at(selected, start + 1, end);
}

HWND window_selected_face_handle(HWND window) {
    const Cell* selected = face::slot(face::of_window(window), kFacetSelected);
    if (!selected || !cell::is(selected, T::Object)) return 0;
    const HWND handle = face::window(selected);
    return handle && win::IsWindow(handle) ? handle : 0;
}

void focus_selected_face(HWND window) {
    if (const HWND handle = window_selected_face_handle(window)) win::SetFocus(handle);
}

void get_text_alt(const Cell* face_value, int32_t index) {
    const HWND window = face::window(face_value);
    if (!window || !win::IsWindow(window)) return;
    std::u16string text;
    if (index < 0) {
        text = win::GetWindowText(window);
        if (face::type(face_value) == names::sym::area) text = face_line_ends(text);
    } else {
        // A drop-down's items are the combo box's, asked with its own messages.
        const SymId type = face::type(face_value);
        const bool combo = type == names::sym::drop_down || type == names::sym::drop_list;
        const uint32_t ask_length = combo ? uint32_t{ctl::CB_GETLBTEXTLEN} : uint32_t{ctl::LB_GETTEXTLEN};
        const uint32_t ask_text = combo ? uint32_t{ctl::CB_GETLBTEXT} : uint32_t{ctl::LB_GETTEXT};
        const auto length = win::SendMessage(window, ask_length, index, 0);
        if (length < 0) return;
        text.resize(static_cast<size_t>(length) + 1);
        const LRESULT got = win::SendMessage(window, ask_text, index, reinterpret_cast<intptr_t>(text.data()));
        text.resize(static_cast<size_t>(std::clamp<LRESULT>(got, 0, length)));
    }
    const Cell face = *face_value;
    Cell fresh{};
    none::set(&fresh);
    const collector::Root keep_face(&face), keep_fresh(&fresh);
    string::load(reinterpret_cast<const uint8_t*>(text.data()), text.size() * 2, &fresh, string::kUtf16le);
    Cell* slot = view_object::at(&face, kFacetText);
    if (!cell::is(slot, T::String)) {
        *slot = fresh;
    } else {
        // The face keeps its string: what else holds it sees the new text.
        Cell kept = *slot;
        const collector::Root keep_kept(&kept);
        string::reset(&kept);
        string::concatenate(&kept, &fresh, -1, 0, true, string::Concat::Append);
        *view_object::at(&face, kFacetText) = kept;
    }
    Cell owned = *view_object::at(&face, kFacetText);
    const collector::Root keep_owned(&owned);
    Cell word{};
    word::make_at(names::sym::text, &word);
    ownership::bind(&owned, &face, &word);
}

void release_window_resources(HWND window) {
    free_render_target(window_render_target(window));
    const win::WindowExtra* extra = win::GetWindowExtra(window);
    // The caret is one for the process: it goes with this window only when this window holds it.
    if (extra && (extra->flag_word & kFlagTextInput) && win::caret_window() == window) win::DestroyCaret();
}

void release_down_capture() {
    HWND& pressed = loop::g_loop.pressed_window;
    win::WindowExtra* extra = pressed ? win::GetWindowExtra(pressed) : nullptr;
    // The press being handled has not reached the window yet: taking it back here leaves the
    // count where it was once the window has counted it, the release going elsewhere. Once
    // per press, however many windows the handler shows.
    if (extra && face::type(face::of_window(pressed)) == names::sym::base) extra->gui_font--;
    pressed = 0;
}

}  // namespace nuv::gui::backend
