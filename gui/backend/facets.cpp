// Facet updates: a shown face's changed-facet bits carried to its window by one handler per
// facet, run from a table in a fixed order; blocks of faces moved in one deferred batch per
// parent window; pane changes re-parenting and restacking windows; showing a window.
// A handler may run events (a move raises `move`), so faces are held as rooted copies and their
// slots read again after every call that may allocate.
#include <algorithm>
#include <string>

#include "gui/backend/camera.h"
#include "gui/backend/colours.h"
#include "gui/backend/dpi.h"
#include "gui/backend/faces.h"
#include "gui/backend/fonts.h"
#include "gui/backend/loop.h"
#include "gui/backend/menus.h"
#include "gui/backend/names.h"
#include "gui/backend/view_object.h"
#include "gui/backend/window_proc.h"
#include "host/controls/combobox.h"
#include "host/controls/controls.h"
#include "host/controls/edit.h"
#include "host/controls/listbox.h"
#include "host/utf.h"
#include "host/win/sdl_source.h"
#include "host/win/window.h"
#include "runtime/collector.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/float.h"
#include "runtime/datatypes/handle.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/pair.h"
#include "runtime/datatypes/point.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/errors.h"
#include "runtime/words.h"

namespace nuv::gui::backend {

namespace {

namespace win = host::win;
namespace ctl = host::controls;
using T = TypeId;

// The position bits a batch applies: offset, size and visible?.
constexpr uint32_t kBatchBits = kChangeOffset | kChangeSize | kChangeVisible;
// A fresh record neither moves, sizes, restacks nor activates anything; the offset and size
// handlers clear SWP_NOMOVE or SWP_NOSIZE as they fill in the record, and the visible handler adds
// a show or hide bit.
constexpr uint32_t kFreshPositionFlags = win::SWP_NOSIZE | win::SWP_NOMOVE | win::SWP_NOZORDER | win::SWP_NOACTIVATE;
// The window timer that a face's `rate` runs.
constexpr uintptr_t kRateTimer = 1;
// The notification a radio button's parent gets when its `data` unchecks it.
constexpr uint32_t kRadioUnchecked = 3;

// What one face contributes to a batch of deferred moves: filled instead of moving the window.
struct Position {
    // Pixels, not units; they stay zero and are ignored while the matching SWP_NO flag is still
    // set.
    int32_t x = 0, y = 0, width = 0, height = 0;
    uint32_t flags = kFreshPositionFlags;
};

// ---- Reading faces

SymId symbol_of(const Cell& word) {
    // Gives 0 for any cell that is no word, so such a cell matches no symbol it is compared
    // against.
    return word::is_any_word_type(cell::type_of(&word)) ? symbol::resolve(word::symbol_of(&word)) : 0;
}

SymId type_of(const Cell& face) { return face::type(&face); }

// Only none and a false logic! count as false; an integer 0 or an empty string counts as true.
bool truthy(const Cell& value) {
    return !cell::is(&value, T::None) && !(cell::is(&value, T::Logic) && !logic::get(&value));
}

// These four types are repainted through update_layered_face in repaint, not by invalidating their
// window.
bool is_custom(SymId type) {
    return type == names::sym::base || type == names::sym::rich_text || type == names::sym::window ||
           type == names::sym::panel;
}

bool is_layered(HWND window) {
    return (static_cast<uint32_t>(win::GetWindowLong(window, win::GWL_EXSTYLE)) & win::WS_EX_LAYERED) != 0;
}

// A window without extra data reads as having no flags, so has_caret is false for it.
uint32_t flag_word(HWND window) {
    const win::WindowExtra* extra = win::GetWindowExtra(window);
    return extra ? extra->flag_word : 0;
}

// Only a base face can have a caret, and only when its window's flag word carries kFlagHasCaret.
bool has_caret(HWND window, SymId type) { return type == names::sym::base && (flag_word(window) & kFlagHasCaret); }

// A pair! or point2D! as two floats.
bool xy_of(const Cell& value, float* x, float* y) { return point_xy(&value, x, y); }

// Truncates toward zero: 10.7 pixels become 10.
int32_t pixels(float units) { return static_cast<int32_t>(dpi::to_pixels(units)); }

// The state block's cell #index (0: the window, 1: the change bits); none past its tail or when
// `state` is no block.
Cell state_item(const Cell& face, int32_t index) {
    // Counts from the block's head: with head 2, index 1 reads cell 3.
    const Cell state = *face::value(&face, kFacetState);
    if (!cell::is(&state, T::Block)) return *none::shared();
    const NodeId node = cell::node(&state);
    const int32_t at = cell::head(&state) + index;
    return at < block::count(node) ? block::at(node, at) : *none::shared();
}

uint32_t change_bits(const Cell& face) {
    const Cell bits = state_item(face, 1);
    // A missing or non-integer slot reads as 0, so such a face has nothing pending.
    return cell::is(&bits, T::Integer) ? static_cast<uint32_t>(integer::get(&bits)) : 0;
}

// Does nothing when `state` is no block or too short to hold the bits.
void set_change_bits(const Cell& face, uint32_t bits) {
    const Cell state = *face::value(&face, kFacetState);
    if (!cell::is(&state, T::Block)) return;
    const NodeId node = cell::node(&state);
    const int32_t at = cell::head(&state) + 1;
    if (at < block::count(node)) integer::set(&block::write_cells(node)[at], static_cast<int32_t>(bits));
}

// The face given under the word `caret` in the face's `options` block, or none.
Cell caret_face(const Cell& face) {
    const Cell options = *face::value(&face, kFacetOptions);
    if (!cell::is(&options, T::Block)) return *none::shared();
    const NodeId node = cell::node(&options);
    // Walks key/value pairs from the head; `i + 1 < count` skips a trailing key with no value, and
    // the first `caret` key wins.
    for (int32_t i = cell::head(&options); i + 1 < block::count(node); i += 2) {
        const Cell key = block::at(node, i);
        if (symbol_of(key) == names::sym::caret) return block::at(node, i + 1);
    }
    return *none::shared();
}

// ---- One face's changes

struct Change {
    // The face's own window, checked with IsWindow before any handler runs.
    HWND window;
    Cell face;  // rooted by the dispatcher
    SymId type;
    Position* record;  // null: the window moves at once
};

// Declared ahead because the size handler reapplies data and the pane handler restacks.
void update_face_data(const Change& c);
void update_z_order(const Cell& pane);

// A base face's caret follows its visibility: made when shown, destroyed when hidden.
void show_caret(const Change& c, bool show) {
    // Faces without a caret are left alone; hiding destroys the caret only when it belongs to this
    // window.
    if (!has_caret(c.window, c.type)) return;
    if (!show) {
        if (win::caret_window() == c.window) win::DestroyCaret();
        return;
    }
    const Cell caret = caret_face(c.face);
    if (cell::is(&caret, T::Object)) create_face_caret(c.window, &caret);
}

void update_face_offset(const Change& c) {
    const bool layered = is_layered(c.window);
    float x = 0, y = 0;
    // A missing offset slot leaves the face at 0x0.
    if (Cell* offset = face::slot(&c.face, kFacetOffset)) {
        pair_to_point2d(offset);
        xy_of(*offset, &x, &y);
    }
    // For a window face, the offset and the outer size, converted back to units, go to
    // dpi::for_rectangle before pixel conversion.
    if (c.type == names::sym::window) {
        win::RECT outer;
        win::GetWindowRect(c.window, &outer);
        dpi::for_rectangle(x, y, dpi::to_units(static_cast<float>(outer.width())),
                           dpi::to_units(static_cast<float>(outer.height())));
    }
    const int32_t px = pixels(x), py = pixels(y);
    // A layered face with a caret moves its caret and IME position to the new pixel offset as
    // well.
    if (layered && has_caret(c.window, c.type)) {
        win::SetCaretPos(px, py);
        set_ime_position(c.window, px, py);
    }
    // In a batch the move is only recorded and SWP_NOMOVE cleared, so the deferred call moves it;
    // otherwise the window moves now and keeps its size and stacking.
    if (c.record) {
        c.record->x = px, c.record->y = py;
        c.record->flags &= ~win::SWP_NOMOVE;
    } else {
        win::SetWindowPos(c.window, 0, px, py, 0, 0, win::SWP_NOSIZE | win::SWP_NOZORDER | win::SWP_NOACTIVATE);
    }
    // Runs after the move, because a window face that is moved uses the DPI of wherever it now
    // lies.
    if (c.type == names::sym::window) dpi::use_window(c.window);
}

void update_face_size(const Change& c) {
    const Cell size = *face::value(&c.face, kFacetSize);
    float w = 0, h = 0;
    xy_of(size, &w, &h);
    if (win::WindowExtra* extra = win::GetWindowExtra(c.window)) {
        // Records whether `size` was a pair! or a point2D!; any other value leaves the bit as it
        // was.
        if (cell::is(&size, T::Pair)) extra->flag_word |= kFlagSizeIsPair;
        else if (cell::is(&size, T::Point2D)) extra->flag_word &= ~kFlagSizeIsPair;
    }
    int32_t frame_w = 0, frame_h = 0;
    // A window face's size is its client area, so the frame is added: a 400x300 client in a
    // 416x339 outer rectangle is set to 416x339.
    if (c.type == names::sym::window) {
        win::RECT outer, client;
        win::GetWindowRect(c.window, &outer);
        win::GetClientRect(c.window, &client);
        frame_w = outer.width() - client.width(), frame_h = outer.height() - client.height();
    }
    const int32_t pw = pixels(w) + frame_w, ph = pixels(h) + frame_h;
    if (c.record) {
        c.record->width = pw, c.record->height = ph;
        c.record->flags &= ~win::SWP_NOSIZE;
    } else {
        win::SetWindowPos(c.window, 0, 0, 0, pw, ph, win::SWP_NOZORDER | win::SWP_NOMOVE | win::SWP_NOACTIVATE);
    }
    // The longer side in units, truncated, is the range of a slider or progress bar.
    const int32_t length = static_cast<int32_t>(std::max(w, h));
    if (c.type == names::sym::slider) {
        // The slider's maximum follows the new length, so its position is set again from `data`.
        win::SendMessage(c.window, ctl::TBM_SETRANGEMAX, 0, length);
        update_face_data(c);
    } else if (c.type == names::sym::progress) {
        // The range maximum goes in the high word with a minimum of 0: a length of 200 sends 200
        // << 16.
        win::SendMessage(c.window, ctl::PBM_SETRANGE, 0, static_cast<intptr_t>(static_cast<uint32_t>(length) << 16));
        update_face_data(c);
    } else if (c.type == names::sym::group_box) {
        const win::WindowExtra* extra = win::GetWindowExtra(c.window);
        // The group box's companion window gets the same pixel size.
        if (extra && extra->companion > 0)
            win::SetWindowPos(static_cast<HWND>(extra->companion), 0, 0, 0, pw, ph,
                              win::SWP_NOZORDER | win::SWP_NOMOVE | win::SWP_NOACTIVATE);
    } else if (c.type == names::sym::area) {
        update_area_scroll_bars(c.window, nullptr);
    } else if (c.type == names::sym::text) {
        win::InvalidateRect(c.window, nullptr, true);
    } else if (c.type == names::sym::camera) {
        camera::resize(c.window, pw, ph);
    }
}

void update_face_visible(const Change& c, bool show) {
    show_caret(c, show);
    win::WindowExtra* extra = win::GetWindowExtra(c.window);
    // A hidden window face that is being shown is marked with show_state 1, so show_window later
    // does the full show instead of only repainting.
    if (show && c.type == names::sym::window && extra && !win::IsWindowVisible(c.window)) extra->show_state = 1;
    // A base face is shown without activation; every other type is shown normally.
    const int32_t command = !show ? win::SW_HIDE : c.type == names::sym::base ? win::SW_SHOWNA : win::SW_SHOW;
    if (c.record) c.record->flags |= show ? win::SWP_SHOWWINDOW : win::SWP_HIDEWINDOW;
    else win::ShowWindow(c.window, command);
    // Read again because showing or hiding may run events.
    extra = win::GetWindowExtra(c.window);
    // The group box's companion is shown or hidden with it.
    if (c.type == names::sym::group_box && extra && extra->companion > 0)
        win::ShowWindow(static_cast<HWND>(extra->companion), command);
}

// The slider's or progress bar's position on a bar as long as the face's longer side; a vertical
// slider counts from its bottom.
void set_bar_position(const Change& c, const Cell& data) {
    float w = 0, h = 0;
    xy_of(*face::value(&c.face, kFacetSize), &w, &h);
    const int32_t length = static_cast<int32_t>(std::max(w, h));
    // data_position turns the percent or float into a position on that length.
    int32_t position = data_position(&data, length);
    if (c.type == names::sym::slider) {
        // A face taller than wide counts from the bottom: on a length of 100, position 30 becomes
        // 70.
        if (h > w) position = length - position;
        win::SendMessage(c.window, ctl::TBM_SETPOS, 1, position);
    } else {
        win::SendMessage(c.window, ctl::PBM_SETPOS, position, 0);
    }
}

void update_face_data(const Change& c) {
    const Cell data = *face::value(&c.face, kFacetData);
    const SymId type = c.type;
    if (type == names::sym::slider || type == names::sym::progress) {
        if (cell::is(&data, T::Percent) || cell::is(&data, T::Float)) set_bar_position(c, data);
    } else if (type == names::sym::scroller) {
        // Only a float moves a scroller; it is clamped to 0..1.
        if (!cell::is(&data, T::Float)) return;
        const double d = std::clamp(floating::get(&data), 0.0, 1.0);
        win::SCROLLINFO info;
        info.fMask = win::SIF_RANGE | win::SIF_PAGE | win::SIF_POS;
        win::GetScrollInfo(c.window, win::SB_CTL, &info);
        info.fMask = win::SIF_POS;
        // The position is the minimum plus the fraction of the travel, rounded with kBelowHalf;
        // with nMin 0, a travel of 90 and 0.5 it is 45. A negative travel counts as 0.
        info.nPos = info.nMin + static_cast<int32_t>(d * std::max(scroll_travel(info), 0) + floating::kBelowHalf);
        win::SetScrollInfo(c.window, win::SB_CTL, &info, true);
    } else if (type == names::sym::check || type == names::sym::toggle) {
        set_button_check(c.window, &c.face, type == names::sym::check);
    } else if (type == names::sym::radio) {
        set_button_check(c.window, &c.face, false);
        // Whenever `data` is anything but true, the parent gets a WM_COMMAND carrying the button's
        // id and kRadioUnchecked, as if the button had sent it.
        if (!(cell::is(&data, T::Logic) && logic::get(&data))) {
            const HWND parent = win::GetParent(c.window);
            const auto id = static_cast<uintptr_t>(win::GetWindowLong(c.window, win::GWLP_ID));
            win::SendMessage(parent, win::WM_COMMAND, ctl::command_wparam(id, kRadioUnchecked),
                             static_cast<intptr_t>(c.window));
        }
    } else if (type == names::sym::rich_text) {
        win::InvalidateRect(c.window, nullptr, false);
    } else if (type == names::sym::text_list) {
        list_set_data(c.window, &c.face);
    } else if (type == names::sym::drop_down || type == names::sym::drop_list) {
        combo_set_data(c.window, &c.face, type == names::sym::drop_list);
    } else if (type == names::sym::tab_panel) {
        tab_set_data(c.window, &c.face);
    } else if (type == names::sym::calendar) {
        // Only a made face takes the calendar's date; a script's later non-date stays as it set it.
        if (cell::is(&data, T::Date)) calendar_set_date(c.window, &data);
    }
}

// ---- The handlers, in the order they run

void offset_changed(Change& c) {
    update_face_offset(c);
    if (c.type == names::sym::tab_panel) tab_facet_changed(c.window, &c.face, kChangeOffset);
}

void size_changed(Change& c) {
    update_face_size(c);
    if (c.type == names::sym::tab_panel) tab_facet_changed(c.window, &c.face, kChangeSize);
}
void text_changed(Change& c) { update_face_text(c.window, &c.face, c.type); }
void data_changed(Change& c) { update_face_data(c); }

// The caret follows the enabled state as it follows visibility.
void enabled_changed(Change& c) {
    const bool enabled = truthy(*face::value(&c.face, kFacetEnabled));
    show_caret(c, enabled);
    win::EnableWindow(c.window, enabled);
}

void visible_changed(Change& c) {
    update_face_visible(c, truthy(*face::value(&c.face, kFacetVisible)));
    if (c.type == names::sym::tab_panel) tab_facet_changed(c.window, &c.face, kChangeVisible);
}
void selected_changed(Change& c) { update_face_selected(c.window, &c.face, c.type); }

void flags_changed(Change& c) {
    const Cell flags = *face::value(&c.face, kFacetFlags);
    const uint32_t bits = get_flags(&flags);
    // Every type keeps its flag bits in its window extra; only a field acts on them further.
    if (win::WindowExtra* extra = win::GetWindowExtra(c.window)) extra->face_flags = bits;
    if (c.type != names::sym::field) return;
    // The password bit switches the field's password character on or off; the field then takes the
    // focus.
    win::SendMessage(c.window, ctl::EM_SETPASSWORDCHAR, (bits & kFacePassword) ? ctl::kPasswordChar : 0, 0);
    win::SetFocus(c.window);
}

// A custom face repaints its own way; `others` says what every other face does.
void repaint(const Change& c, bool erase_others) {
    if (is_custom(c.type)) update_layered_face(c.window, &c.face);
    else if (erase_others) win::InvalidateRect(c.window, nullptr, true);
}

// Only custom faces repaint on a draw change.
void draw_changed(Change& c) { repaint(c, false); }
void color_changed(Change& c) {
    // A calendar takes the colour itself and is not invalidated.
    if (c.type == names::sym::calendar) {
        const Cell colour = *face::value(&c.face, kFacetColor);
        calendar_set_color(c.window, &colour);
    }
    repaint(c, c.type != names::sym::calendar);
}

void pane_changed(Change& c) {
    // A tab panel's pane holds its pages, which the tab code places, so it is not restacked here.
    if (c.type == names::sym::tab_panel) return;
    update_z_order(*face::value(&c.face, kFacetPane));
}

void rate_changed(Change& c) {
    const Cell rate = *face::value(&c.face, kFacetRate);
    update_face_rate(c.window, &rate);
}

void font_changed(Change& c) {
    fonts::set_control_font(&c.face, c.window);
    repaint(c, true);
}

void para_changed(Change& c) { repaint(c, true); }

// Only a window face's window has a bar: another window's menu handle is its control id.
void menu_changed(Change& c) {
    if (c.type == names::sym::window) menus::update_menu_bar(c.window, &c.face);
}

void image_changed(Change& c) {
    if (c.type == names::sym::base) update_layered_face(c.window, &c.face);
    else if (c.type == names::sym::button) button_set_images(c.window, &c.face);
    else if (c.type == names::sym::camera && cell::is(face::value(&c.face, kFacetImage), T::None)) {
        Cell frame{};
        camera::snapshot(c.window, &frame);
        if (Cell* image = face::slot(&c.face, kFacetImage)) *image = frame;
    }
}

void options_changed(Change& c) {
    const Cell options = *face::value(&c.face, kFacetOptions);
    set_face_cursor(c.window, &options);
}

// One bit of the change word and the handler that applies it.
struct FacetHandler {
    uint32_t bit;
    void (*apply)(Change&);
};
// apply_face_changes runs these in table order, so offset comes before size and size before
// visible; a window is placed and sized before it is shown.
constexpr FacetHandler kHandlers[] = {
    {kChangeOffset, offset_changed},     {kChangeSize, size_changed},         {kChangeText, text_changed},
    {kChangeData, data_changed},         {kChangeEnabled, enabled_changed},   {kChangeVisible, visible_changed},
    {kChangeSelected, selected_changed}, {kChangeFlags, flags_changed},       {kChangeDraw, draw_changed},
    {kChangeColor, color_changed},       {kChangePane, pane_changed},         {kChangeRate, rate_changed},
    {kChangeFont, font_changed},         {kChangePara, para_changed},         {kChangeMenu, menu_changed},
    {kChangeImage, image_changed},
    {kChangeOptions, options_changed},
};

// The layout of a rich-text face is made again at its next use.
void mark_layout_stale(const Cell& face) {
    // The last cell of the `handles` block is set true; a block empty from its head is left alone.
    const Cell handles = *face::value(&face, kFacetHandles);
    if (!cell::is(&handles, T::Block)) return;
    const NodeId node = cell::node(&handles);
    const int32_t last = block::count(node) - 1;
    if (last >= cell::head(&handles)) logic::set(&block::write_cells(node)[last], true);
}

// Runs the handlers of the face's changed facets. Without a record the bits outside `keep` are
// applied and cleared; with one only the position bits are applied, into the record, and the
// bits stay for the batch to clear. `face` is rooted by the caller.
void apply_face_changes(const Cell& face, uint32_t keep, Position* record) {
    const SymId type = type_of(face);
    // Done on every call, even when no bit is pending.
    if (type == names::sym::rich_text) mark_layout_stale(face);
    const Cell state = *face::value(&face, kFacetState);
    if (!cell::is(&state, T::Block)) return;
    const HWND window = face::window(&face);
    const uint32_t pending = change_bits(face);
    // With a record only the position bits run, `keep` is ignored and the bits stay; without one,
    // everything outside `keep` runs. With offset and text pending and `keep` = kBatchBits, only
    // text runs and the offset bit stays.
    uint32_t apply = pending & ~keep;
    if (record) {
        apply = pending & kBatchBits;
        *record = Position{};
    } else {
        // The bits are cleared before any handler runs, so bits set again by a handler's events
        // survive for the next update.
        set_change_bits(face, pending & keep);
    }
    // A dead window still has its bits cleared, but no handler runs.
    if (!win::IsWindow(window)) return;
    Change change{window, face, type, record};
    for (const FacetHandler& handler : kHandlers)
        if (apply & handler.bit) handler.apply(change);
}

// apply_face_changes at the DPI of the face's window; an error or throw puts back every bit that
// was pending before and goes on.
void update_face_guarded(const Cell& face_value, uint32_t keep, Position* record) {
    // A rooted copy, since a handler may run events and allocate.
    const Cell face = face_value;
    const collector::Root root(&face);
    const uint32_t saved_bits = change_bits(face);
    // Handlers convert units at the DPI of the face's own window; it is left again on both paths.
    const uint32_t saved_dpi = dpi::enter_window(face::window(&face));
    try {
        apply_face_changes(face, keep, record);
    } catch (...) {
        dpi::leave_window(saved_dpi);
        set_change_bits(face, change_bits(face) | saved_bits);
        throw;
    }
    dpi::leave_window(saved_dpi);
}

// The parent window whose batch moves the face: for a child face with a pending position bit,
// but for the types that place companions or pages of their own and a base face with a caret.
HWND batch_parent(const Cell& face) {
    // Only objects with a pending offset, size or visible bit are batched.
    if (!cell::is(&face, T::Object) || !(change_bits(face) & kBatchBits)) return 0;
    const SymId type = type_of(face);
    // These types place companions, pages or scroll bars of their own, so they move alone.
    if (type == names::sym::window || type == names::sym::tab_panel || type == names::sym::group_box ||
        type == names::sym::area || type == names::sym::camera)
        return 0;
    const HWND window = face::window(&face);
    // A base face with a caret moves alone so its caret follows it.
    if (!window || has_caret(window, type)) return 0;
    return win::GetParent(window);
}

// The faces of a block from index `first` that one deferred batch moves.
struct Batch {
    // 0 means no batch is open.
    HWND parent = 0;
    int32_t first = 0;
    // 0 means BeginDeferWindowPos or a DeferWindowPos failed; flush_batch then moves each face
    // alone.
    win::HDWP handle = 0;
};

// Ends the batch over the faces before `last`: their position bits are cleared; when the batch
// failed, each is moved on its own first.
void flush_batch(const Cell& faces, const Batch& batch, int32_t last) {
    // Nothing to end when no batch was begun.
    if (!batch.parent) return;
    const NodeId node = cell::node(&faces);
    // Bounded by the block's count as well, since events run while moving may shorten it.
    for (int32_t i = batch.first; i < std::min(last, block::count(node)); i++) {
        const Cell face = block::at(node, i);
        const collector::Root root(&face);
        // Faces in the range with another parent, or none, were not part of this batch.
        if (batch_parent(face) != batch.parent) continue;
        // A failed batch moved nothing, so each face's position is worked out again and applied on
        // its own.
        if (!batch.handle) {
            const HWND window = face::window(&face);
            Position record;
            update_face_guarded(face, 0, &record);
            win::SetWindowPos(window, 0, record.x, record.y, record.width, record.height, record.flags);
        }
        // The position bits were kept through update_face_changes and are cleared only here, for
        // every face of the batch.
        set_change_bits(face, change_bits(face) & ~kBatchBits);
    }
    // Applies all deferred moves at once.
    if (batch.handle) win::EndDeferWindowPos(batch.handle);
}

// Puts later items above earlier ones, tab panels' pages with them, in the batch given or in one
// of its own.
void restack(const Cell& pane, win::HDWP* batch) {
    const NodeId node = cell::node(&pane);
    for (int32_t i = cell::head(&pane); i < block::count(node); i++) {
        const Cell item = block::at(node, i);
        const collector::Root root(&item);
        const HWND window = face::window(&item);
        if (!window) continue;
        *batch = win::DeferWindowPos(*batch, window, win::HWND_TOP, 0, 0, 0, 0,
                                     win::SWP_NOSIZE | win::SWP_NOMOVE | win::SWP_NOACTIVATE);
        if (type_of(item) != names::sym::tab_panel) continue;
        const Cell pages = *face::value(&item, kFacetPane);
        // A tab panel's pages are raised just after it, so they sit above the panel.
        if (cell::is(&pages, T::Block)) restack(pages, batch);
    }
}

void update_z_order(const Cell& pane) {
    if (!cell::is(&pane, T::Block)) return;
    const collector::Root root(&pane);
    // The item count from the head is only the batch's starting capacity.
    win::HDWP batch = win::BeginDeferWindowPos(block::count(cell::node(&pane)) - cell::head(&pane));
    restack(pane, &batch);
    win::EndDeferWindowPos(batch);
}

// A face put into a pane (parent an object) or taken out of one (parent none): its window follows
// and is shown, or is hidden and made top-level. A tab panel places its pages itself.
void set_face_parent(const Cell& face_value, const Cell& parent_value) {
    const Cell face = face_value, parent = parent_value;
    const collector::Root root_face(&face), root_parent(&parent);
    const HWND window = face::window(&face);
    if (!window) return;
    const bool has_parent = cell::is(&parent, T::Object);
    const bool in_tab_panel = has_parent && type_of(parent) == names::sym::tab_panel;
    // Outside a tab panel, `visible?` follows membership: true when put in, false when taken out.
    if (!in_tab_panel)
        if (Cell* visible = face::slot(&face, kFacetVisible)) logic::set(visible, has_parent);
    if (!has_parent) {
        // Hides the window, destroying a base face's caret, before it is made top-level.
        update_face_visible(Change{window, face, type_of(face), nullptr}, false);
        win::SetParent(window, 0);
        return;
    }
    // A tab panel places and shows its pages itself.
    if (in_tab_panel) return;
    win::SetParent(window, face::window(&parent));
    show_window(window);
}

// The faces a pane notice names: `added` when given (a face or a block of them), else the
// pane's `part` items from the absolute `index`; items that are no objects are passed over.
void set_pane_parents(const Cell& pane, const Cell* added, int32_t index, int32_t part, const Cell& parent) {
    Cell source = pane;
    // A single added face is parented alone.
    if (added && cell::is(added, T::Object)) {
        set_face_parent(*added, parent);
        return;
    }
    // For an added block, its own items from its head are taken instead of the pane's.
    if (added && cell::is(added, T::Block)) {
        source = *added;
        index = cell::head(added);
    }
    if (!cell::is(&source, T::Block)) return;
    const collector::Root root(&source);
    const NodeId node = cell::node(&source);
    // Covers items index to index + part - 1, bounded by the block: index 3 and part 2 take items
    // 3 and 4.
    for (int32_t i = std::max(index, 0); i < index + part && i < block::count(node); i++) {
        const Cell item = block::at(node, i);
        if (cell::is(&item, T::Object)) set_face_parent(item, parent);
    }
}

bool is_action(SymId action, std::initializer_list<const Cell*> words) {
    for (const Cell* w : words)
        if (action == symbol_of(*w)) return true;
    return false;
}

}  // namespace

void update_view(const Cell* face) {
    // Anything that is no object is ignored; with `keep` 0 every pending bit applies and the
    // window moves at once.
    if (cell::is(face, T::Object)) update_face_guarded(*face, 0, nullptr);
}

void update_views(const Cell* faces_value) {
    const Cell faces = *faces_value;
    if (!cell::is(&faces, T::Block)) return;
    const collector::Root root(&faces);
    const NodeId node = cell::node(&faces);
    for (int32_t i = cell::head(&faces); i < block::count(node); i++) {
        const Cell face = block::at(node, i);
        // First pass: a batchable face applies everything but its position bits; other faces apply
        // all; faces without a window are skipped.
        if (face::window(&face)) update_face_guarded(face, batch_parent(face) ? kBatchBits : 0, nullptr);
    }
    Batch batch;
    for (int32_t i = cell::head(&faces); i < block::count(node); i++) {
        const Cell face = block::at(node, i);
        const collector::Root root(&face);
        const HWND parent = batch_parent(face);
        if (!parent) continue;
        // Consecutive faces sharing a parent form one batch; a new parent ends the previous batch
        // over the faces before `i`.
        if (parent != batch.parent) {
            flush_batch(faces, batch, i);
            batch = Batch{parent, i, win::BeginDeferWindowPos(8)};
        }
        // After a failed begin or defer, later faces are left for flush_batch to move one by one.
        if (!batch.handle) continue;
        const HWND window = face::window(&face);
        Position record;
        // Only the position bits are applied, into the record.
        update_face_guarded(face, 0, &record);
        batch.handle = win::DeferWindowPos(batch.handle, window, 0, record.x, record.y, record.width, record.height,
                                           record.flags);
    }
    // Ends the last batch over the rest of the block.
    flush_batch(faces, batch, block::count(node));
}

void update_facet(const Cell* owner, const Cell* word, const Cell* value, SymId action, const Cell* added,
                  int32_t index, int32_t part) {
    const Cell face = *owner;
    const collector::Root root(&face);
    const SymId name = symbol_of(*word);
    if (name == names::sym::pane) {
        const Cell pane = *value;
        const collector::Root keep(&pane);
        // Removals unparent and hide the named faces; insertions and changes parent them to this
        // face and restack its current pane; any other action does nothing.
        if (is_action(action, {&words::w::remove, &words::w::take, &words::w::clear})) {
            set_pane_parents(pane, added, index, part, *none::shared());
        } else if (is_action(action, {&words::w::inserted, &words::w::poke, &words::w::put, &words::w::moved,
                                      &words::w::changed})) {
            set_pane_parents(pane, added, index, part, face);
            update_z_order(*face::value(&face, kFacetPane));
        }
        return;
    }
    if (name == names::sym::data) {
        // A list's items and a tab panel's tabs change item by item, never by a whole update.
        const SymId type = type_of(face);
        // Lists and tab panels change their items by index and part; every other facet takes a
        // whole update.
        if (type == names::sym::text_list || type == names::sym::drop_list || type == names::sym::drop_down) {
            list_data_changed(&face, value, action, index, part, type != names::sym::text_list);
            return;
        }
        if (type == names::sym::tab_panel) {
            tab_data_changed(&face, value, action, index, part);
            return;
        }
    }
    update_view(&face);
}

void show_window(HWND window) {
    win::WindowExtra* extra = win::GetWindowExtra(window);
    if (!extra) return;
    // A window already shown and not marked by update_face_visible is only repainted.
    if (win::IsWindowVisible(window) && extra->show_state == 0) {
        win::UpdateWindow(window);
        return;
    }
    if (loop::g_loop.releasing_window) win::ReleaseCapture();
    release_down_capture();
    // Read again after releasing capture, which may run events; show_state is reset so the next
    // call only repaints.
    if ((extra = win::GetWindowExtra(window))) extra->show_state = 0;
    win::ShowWindow(window, win::SW_SHOWDEFAULT);
    win::UpdateWindow(window);
    win::SetForegroundWindow(window);
    focus_selected_face(window);
    dpi::use_window(window);
}

void update_face_rate(HWND window, const Cell* rate) {
    const Cell value = *rate;
    uint32_t interval = 0;
    // An integer is a count per second: 30 gives 1000 / 30 = 33 ms.
    if (cell::is(&value, T::Integer) && integer::get(&value) >= 1) {
        interval = static_cast<uint32_t>(1000 / integer::get(&value));
    } else if (cell::is(&value, T::Time) && floating::get(&value) > 0) {
        interval = static_cast<uint32_t>(std::min(floating::get(&value) * 1000, 2147483647.0));
    } else if (cell::is(&value, T::None)) {
        // none stops the face's timer.
        win::KillTimer(window, kRateTimer);
        return;
    } else {
        fire(Err::InvalidFacetType, &value);
    }
    // Setting the same timer id again replaces the earlier interval.
    win::SetTimer(window, kRateTimer, interval, timer_procedure);
}

void update_face_text(HWND window, const Cell* face_value, SymId type) {
    const Cell face = *face_value;
    const collector::Root root(&face);
    // A base face and a layered window draw their text themselves.
    if (type == names::sym::base || (type == names::sym::window && is_layered(window))) {
        update_layered_face(window, &face);
        return;
    }
    if (type == names::sym::rich_text) {
        win::InvalidateRect(window, nullptr, false);
        return;
    }
    const Cell text = *face::value(&face, kFacetText);
    // Any text that is no string shows as empty.
    std::u16string caption = cell::is(&text, T::String) ? host::utf16_of(string::to_std_utf8(&text)) : u"";
    if (type == names::sym::area) caption = control_line_ends(caption);
    HWND target = window;
    if (type == names::sym::group_box) {
        const win::WindowExtra* extra = win::GetWindowExtra(window);
        // A group box's caption lives on its companion window.
        if (extra && extra->companion > 0) target = static_cast<HWND>(extra->companion);
    }
    const bool area = type == names::sym::area;
    if (area) {
        // An area grows its text limit before the text is set.
        grow_text_limit(window, static_cast<int32_t>(caption.size()));
        update_area_scroll_bars(window, &caption);
    }
    win::SetWindowText(target, caption);
    // When the area's text still fills its limit, the limit grows by 16 and the text is set again.
    if (area && win::GetWindowTextLength(window) >= win::SendMessage(window, ctl::EM_GETLIMITTEXT, 0, 0)) {
        grow_text_limit(window, 16);
        win::SetWindowText(window, caption);
    }
}

void update_face_selected(HWND window, const Cell* face_value, SymId type) {
    const Cell face = *face_value;
    const collector::Root root(&face);
    const Cell selected = *face::value(&face, kFacetSelected);
    // Any non-integer counts as index 0.
    const int32_t index = cell::is(&selected, T::Integer) ? integer::get(&selected) : 0;
    if (type == names::sym::scroller) {
        const double fraction = scroller_fraction(&selected);
        // A negative fraction leaves the scroller as it is.
        if (fraction < 0) return;
        win::SCROLLINFO info;
        info.fMask = win::SIF_RANGE | win::SIF_PAGE;
        win::GetScrollInfo(window, win::SB_CTL, &info);
        info.fMask = win::SIF_PAGE;
        // The page is that fraction of the range, rounded: a range 0..100 with 0.25 gives 25.
        info.nPage = static_cast<uint32_t>((info.nMax - info.nMin) * fraction + floating::kBelowHalf);
        win::SetScrollInfo(window, win::SB_CTL, &info, true);
    } else if (type == names::sym::text_list) {
        // 1-based selection to 0-based; 0 or less sends -1, which clears the selection.
        win::SendMessage(window, ctl::LB_SETCURSEL, index > 0 ? index - 1 : -1, 0);
    } else if (type == names::sym::drop_down || type == names::sym::drop_list) {
        // Sent as index - 1, so index 0 sends -1.
        win::SendMessage(window, ctl::CB_SETCURSEL, index - 1, 0);
    } else if (type == names::sym::field || type == names::sym::area) {
        set_text_selection(window, &face);
    } else if (type == names::sym::camera) {
        if (cell::is(&selected, T::None)) camera::release(window);
        else if (cell::is(&selected, T::Integer) && camera::select(window, int64_t{index} - 1)) camera::run(window, true);
    } else if (type == names::sym::tab_panel) {
        tab_select_selected(window, &face);
    } else if (type == names::sym::window) {
        // An object as `selected` moves the focus to it; none focuses the window itself.
        if (cell::is(&selected, T::Object)) focus_selected_face(window);
        else if (cell::is(&selected, T::None)) win::SetFocus(window);
    }
}

}  // namespace nuv::gui::backend
