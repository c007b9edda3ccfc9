// Face windows: the operations that make, change, paint, measure and destroy the window of a
// shown face, shared by the view platform's routines, the window procedures and the event code.
// A face is an object in face.h's field order; its `state` block
// holds [window-handle changed-bits pending-changes flag]. GUI thread only. Every operation on a
// face whose window is gone, or a window without a face, does nothing unless it says otherwise.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "gui/backend/face.h"
#include "host/win/window.h"
#include "runtime/cell.h"
#include "runtime/actions.h"

namespace nuv::gui::backend {

using host::win::HWND;
using host::win::LRESULT;

// ---- Creation and destruction (face_windows.cpp)

// gui/OS-make-view: the face's window, made under the parent's window (0: top-level), linked
// both ways and filled from the facets. 0 when the system refuses the window (the line
// "*** View Error: CreateWindowEx failed!" is printed). Raises script face-type for a type
// without a window class, and what the rate handler raises; the DPI current before is restored.
HWND make_view(const Cell* face, HWND parent);
// gui/OS-destroy-view: releases the face tree; with `empty` the loop that shows the last window
// ends (loop::last_window_closed).
void destroy_view(const Cell* face, bool empty);
// Releases the face and its pane's faces from their windows (state none, slots freed, timers
// killed); with `close` the face's window is asked to close.
void destroy_face(const Cell* face, bool close);
// The check state of a button from the face's `data`: indeterminate for none on a tri-state
// check, unchecked for none, the logic, checked for any other value.
void set_button_check(HWND window, const Cell* face, bool is_check);
// Links a window to its face when it has no face yet (a resource slot holds the face). Allocates.
void store_face_in_window(HWND window, const Cell* face);
// The first window face ever made; 0 before.
HWND main_window();

// ---- Measuring, edits, cursors, scrollers (face_utils.cpp)

// The value after the set-word `key` in an `options` block, or null.
const Cell* face_option(const Cell* options, SymId key);
// A pair! or point2D! as two floats; false (and 0, 0) for any other value or null.
bool point_xy(const Cell* value, float* x, float* y);

// An area's text between the face (LF line ends) and the edit control (CR LF): every LF not
// already after a CR gains one; every CR LF loses its CR.
std::u16string control_line_ends(std::u16string_view text);
std::u16string face_line_ends(std::u16string_view text);
// size-text: the face's text, or `text`, measured in the face's font; false when there is no
// string to measure. Sizes in units.
bool get_text_size(const Cell* face, const Cell* text, float* width, float* height);
// The selection of a field or area from its `selected` pair (1-based, end inclusive), in the
// control's offsets; nothing selected for any other value.
void set_text_selection(HWND window, const Cell* face);
// An area's scroll bars shown as its text needs them; `text` null: the face's own.
void update_area_scroll_bars(HWND window, const std::u16string* text);
// Raises an edit control's text limit to its length plus `extra` (and room) when below.
void grow_text_limit(HWND window, int32_t extra);
void set_field_hint(HWND window, const Cell* options);
void set_area_tab_stops(HWND window, const Cell* options);
// The cursor the `options` facet's cursor: key names; none clears it.
void set_face_cursor(HWND window, const Cell* options);
// The caret of a caret face in the window kept as the caret window, placed at its offset.
void create_face_caret(HWND window, const Cell* caret_face);
// The position for a slider or progress `data` (a float or percent) on a bar of `length`; else 0.
int32_t data_position(const Cell* data, int32_t length);
// An integer, float or percent clamped to 0 .. 1; -1 for any other value.
double scroller_fraction(const Cell* value);
// How far a scroll bar's position travels: it stops a page short of the range's end, so a
// scroller at its end reads 1.0.
int32_t scroll_travel(const host::win::SCROLLINFO& info);
// A scroller! object's field #index changed: its scroll bar follows.
void update_scroller(const Cell* scroller, int32_t index);

// ---- Facet updates (facets.cpp)

// gui/OS-update-view: carries the face's changed facets to its window; an error puts the bits
// back and is raised again.
void update_view(const Cell* face);
// gui/OS-update-views: the same for a block of faces, moves batched per parent window.
void update_views(const Cell* faces);
// gui/OS-update-facet: a change inside the series facet `word` of `owner`.
void update_facet(const Cell* owner, const Cell* word, const Cell* value, SymId action, const Cell* added,
                  int32_t index, int32_t part);
// gui/OS-show-window.
void show_window(HWND window);
// The face's `rate` timer: started, changed or (none) stopped. Raises script invalid-facet-type
// for any other value, leaving the timer as it was.
void update_face_rate(HWND window, const Cell* rate);
// The window's text from the face's `text`.
void update_face_text(HWND window, const Cell* face, SymId type);
// The widget's selection from the face's `selected`.
void update_face_selected(HWND window, const Cell* face, SymId type);

// ---- Widget contents (widgets.cpp)
// Lists and drop-downs show the text values of a block! or hash! `data` (string!, file!, url!,
// tag!, email!, ref!), or of a map!'s values in the order their keys were first set; tab panels
// show a block's strings; positions count those values only. Allocate.

// A text-list's items from `data` and its selection from `selected` (made -1 when no integer).
void list_set_data(HWND window, const Cell* face);
// A drop-down's or drop-list's items from `data`; a drop-list (`by_index`) or a drop-down without
// a string `text` selects by `selected`, a drop-down with one shows that text.
void combo_set_data(HWND window, const Cell* face, bool by_index);
// A change inside `series` (the face's `data` or a text value in it), as the series-change
// notice gives it: items deleted before a change, inserted after it, shown again when their
// text changed; a change that rearranges the whole series, or any change of a map, fills the
// widget again.
void list_data_changed(const Cell* face, const Cell* series, SymId action, int32_t index, int32_t count, bool combo);
// A tab panel's tabs from `data`; `selected` clamped to the tabs and selected as a click would
// (made 1 when no integer).
void tab_set_data(HWND tab, const Cell* face);
// The same for a tab panel: tabs deleted before a change; after any other, made again with the
// selected tab kept, raising no event.
void tab_data_changed(const Cell* face, const Cell* series, SymId action, int32_t index, int32_t count);
// A page of a tab panel (its `parent` a tab-panel face) covers the tab's display area: its
// `offset` (a point2D!) and `size` (a pair! stays one) are set to it, in units.
void tab_page_geometry(const Cell* page, HWND tab);
// Pages are no children of the tab strip: the page's window goes under the tab's parent, at the
// tab's offset plus (x, y) units.
void tab_page_attach(HWND page, HWND tab, float x, float y);
// The tab panel's `offset` or `size` changed (kChangeOffset, kChangeSize): its pages are laid
// again; `visible?` (kChangeVisible): the current page is shown or hidden with it.
void tab_facet_changed(HWND tab, const Cell* face, uint32_t bit);
// Selects tab `index` (from 0) as a click does: the parent is asked first (TCN_SELCHANGING) and
// told after (TCN_SELCHANGE).
void tab_select(HWND tab, int32_t index);
// The script set a shown tab panel's `selected`: the tab (kept within the tabs) is selected as a
// click does; `selected` ends as the tab shown, the old one when the switch was refused or when
// `selected` is no integer.
void tab_select_selected(HWND tab, const Cell* face);
// TCN_SELCHANGING: `select` with the tab being left (from 1); answers 1 to keep it (`stop`).
LRESULT tab_selecting(HWND tab, intptr_t wParam);
// TCN_SELCHANGE: the new page shown, the old hidden, `change` with the new tab, `selected` set.
void tab_selected(HWND tab, intptr_t wParam);
// A button's image list from `image`: an image! at its own size, [image pair] at the pair's, a
// block's images at the face's size as the six state images (the first for those missing);
// with no image the button shows its text. The list it had before is destroyed.
void button_set_images(HWND window, const Cell* face);
// At creation: a date! `data` is shown (years brought into 1601 .. 9999); any other becomes the
// shown date. A later `data` update shows a date and leaves any other value as the script set it.
void calendar_sync(HWND window, const Cell* face);
void calendar_set_date(HWND window, const Cell* date);
// The face's `data` := the calendar's date (time 0).
void calendar_get_date(HWND window);
// The background: a tuple's colour, the button face's for none; other values change nothing.
void calendar_set_color(HWND window, const Cell* colour);
// MCN_SELCHANGE: `data` read back, then `change`.
void calendar_changed(HWND window, intptr_t wParam);

// ---- Custom-drawn and layered faces (base_window.cpp)

// The class procedures of "NuvBase" and "NuvBaseInternal".
LRESULT base_window_procedure(HWND window, uint32_t message, intptr_t wParam, intptr_t lParam);
LRESULT base_internal_window_procedure(HWND window, uint32_t message, intptr_t wParam, intptr_t lParam);
// Run once on a new base, rich-text or layered window: its slots, its layered first paint, its
// caret face from `options`.
void init_base_window(HWND window, HWND parent, const Cell* face, bool layered, uint32_t flag_word);
// Paints a custom face: a window that must become layered (a colourless base face) becomes so in
// place; a layered one is drawn and its pixels pushed; any other is invalidated.
void update_layered_face(HWND window, const Cell* face);
// The input-method window of a text-input window placed at (x, y), client pixels.
void set_ime_position(HWND window, int32_t x, int32_t y);
// Whether a `color` makes a base face layered: anything but a three-part tuple or a four-part one
// with transparency 0.
bool color_transparent(const Cell* colour);
// Whether a window face's colour is a four-part tuple with some transparency.
bool window_colour_transparent(const Cell* colour);

// ---- Read-back for events (widget_state.cpp)

// The face's `data` from a button's check state: none for indeterminate, else the logic.
void read_button_check(HWND window);
// The face's `data` from a slider's position, as a float or percent (percent when neither).
void read_slider_position(HWND window);
// The face's `data` (position) and `selected` (page) from a scroller's scroll info.
void read_scroller_position(HWND window, const host::win::SCROLLINFO& info);
// The face's `selected` from an edit control's selection: none when empty.
void read_area_selection(HWND window, const Cell* face);
// Between the face's text (LF line ends) and the edit control (CR LF): direction < 1 control to
// text, else text to control. Offsets 0-based.
void convert_line_offsets(const Cell* face, int32_t* start, int32_t* end, int32_t direction);
// The window of the face held in the window face's `selected`, or 0; focusing it.
HWND window_selected_face_handle(HWND window);
void focus_selected_face(HWND window);
// Re-reads a widget's text (index -1: the whole; else a list's or drop-down's item) into the
// face's `text`, the face's own string when it has one. Allocates.
void get_text_alt(const Cell* face, int32_t index);
// A window's render target and, for a text-input window, the caret: run at WM_DESTROY.
void release_window_resources(HWND window);
// A requester or a shown window ends the press being handled: the release will go elsewhere, so
// the pressed base window's capture count takes the press back before the window counts it
// (once a press, however many windows its handler shows).
void release_down_capture();

// ---- Requesters (requesters.cpp)

// The file dialog: title (a string!, else the dialog's own), name (file! or string!: the file
// filled in, a part before its last '/' the folder it opens in), filter (a block! of display
// texts and patterns, else the default filter; any other value in it raises script invalid-arg),
// save?, multi?. *out is a file!, with multi? a block of them, or none. Allocates.
void request_file(const Cell* title, const Cell* name, const Cell* filter, bool save, bool multi, Cell* out);
// The folder dialog opening at `dir` (file! or string!), or with keep? at the folder chosen last
// with keep?. *out is the folder as a file! ending in '/', or none. Allocates.
void request_dir(const Cell* title, const Cell* dir, bool keep, Cell* out);
// request-file (title name filter save? multi?) and request-dir (title dir filter keep? multi?),
// their arguments last first.
uint64_t request_file_routine(const uint64_t* args);
uint64_t request_dir_routine(const uint64_t* args);

// ---- Capture and message boxes (capture.cpp)

// The image of a face or of the screen (type `screen`) in *out; none without a window. *out is a
// cell the collector marks that lies in no series buffer. Allocates; raises what a base face's
// draw block raises.
void face_to_image(const Cell* face, Cell* out);
// `to image!` of an object (hooks::g_faces.to_image): face_to_image for an object in face.h's
// field order, false for any other.
bool object_to_image(const Cell* object, Cell* out);
// An error no try frame took: the host's box once show_message_boxes(true) (the console),
// otherwise a line "CAPTION: TEXT" on standard error, never waiting (nuv-run, the tests).
void message_box(const char* caption, const char* text);
void show_message_boxes(bool shown);

}  // namespace nuv::gui::backend
