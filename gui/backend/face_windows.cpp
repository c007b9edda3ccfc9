// The windows of shown faces: made by type from one table of classes and styles, linked to their
// faces both ways and filled from the facets; released with the whole face tree.
#include <algorithm>
#include <string>
#include <vector>

#include "gui/backend/camera.h"
#include "gui/backend/classes.h"
#include "gui/backend/colours.h"
#include "gui/backend/dpi.h"
#include "gui/backend/faces.h"
#include "gui/backend/fonts.h"
#include "gui/backend/loop.h"
#include "gui/backend/menus.h"
#include "gui/backend/names.h"
#include "gui/backend/startup.h"
#include "gui/backend/view_object.h"
#include "gui/backend/window_proc.h"
#include "host/controls/combobox.h"
#include "host/controls/controls.h"
#include "host/controls/edit.h"
#include "host/controls/listbox.h"
#include "host/controls/monthcal.h"
#include "host/utf.h"
#include "runtime/collector.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/float.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/pair.h"
#include "runtime/datatypes/percent.h"
#include "runtime/datatypes/point.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/errors.h"
#include "runtime/output.h"
#include "runtime/resource_slots.h"

namespace nuv::gui::backend {

namespace {

namespace win = host::win;
namespace ctl = host::controls;
using T = TypeId;
using names::SymIndex;

// What a face's parent or colour makes of its window's layering.
enum class Layering : uint8_t {
    none,
    parent,  // layered inside a layered parent (panels)
    base,    // also layered for a transparent colour (custom-drawn faces)
};

// The window of each face type: its class and the styles it adds to WS_CHILD | WS_CLIPSIBLINGS.
// `flag` in the face's flags replaces the `flag_mask` bits of the style by `flag_style`; a face
// taller than wide adds `vertical`, one without a para object `no_para`; `edge` gives a client
// edge unless the face has `no-border`.
struct TypeRow {
    SymIndex type;
    std::u16string_view cls;
    uint32_t style;
    // `flag_mask` 0 with a `flag_style` just adds bits. A field with `password`, for example, gets
    // ES_PASSWORD on top of its style.
    uint32_t flag = 0, flag_mask = 0, flag_style = 0;
    uint32_t vertical = 0;
    uint32_t no_para = 0;
    bool edge = false;
    Layering layering = Layering::none;
};

constexpr uint32_t kAreaStyle =
    uint32_t{win::WS_VSCROLL} | win::WS_TABSTOP | uint32_t{ctl::ES_AUTOVSCROLL} | ctl::ES_MULTILINE;
constexpr uint32_t kAreaNoPara = uint32_t{win::WS_HSCROLL} | uint32_t{ctl::ES_NOHIDESEL} | ctl::ES_AUTOHSCROLL;

// row_of answers the first row whose type matches. A check face with `tri-state` has the
// BS_TYPEMASK bits of BS_AUTOCHECKBOX replaced by BS_AUTO3STATE. Progress, slider and scroller
// faces taller than wide take their vertical styles.
const TypeRow kTypes[] = {
    {SymIndex::button, kButtonFaceClass, ctl::BS_MULTILINE},
    {SymIndex::toggle, kButtonFaceClass, ctl::BS_PUSHLIKE | ctl::BS_AUTOCHECKBOX},
    {SymIndex::check, kButtonFaceClass, win::WS_TABSTOP | ctl::BS_AUTOCHECKBOX, kFaceTriState, ctl::BS_TYPEMASK,
     ctl::BS_AUTO3STATE},
    {SymIndex::radio, kButtonFaceClass, win::WS_TABSTOP | ctl::BS_RADIOBUTTON},
    {SymIndex::panel, kPanelClass, win::WS_CLIPCHILDREN, 0, 0, 0, 0, 0, false, Layering::parent},
    {SymIndex::group_box, kPanelClass, 0, 0, 0, 0, 0, 0, false, Layering::parent},
    {SymIndex::tab_panel, kTabPanelFaceClass, 0},
    {SymIndex::field, kFieldFaceClass, uint32_t{win::WS_TABSTOP} | ctl::ES_AUTOHSCROLL, kFacePassword, 0, ctl::ES_PASSWORD, 0,
     ctl::ES_NOHIDESEL, true},
    {SymIndex::area, kAreaFaceClass, kAreaStyle, 0, 0, 0, 0, kAreaNoPara, true},
    {SymIndex::text, kTextFaceClass, 0},
    {SymIndex::text_list, kListBoxFaceClass,
     win::WS_VSCROLL | win::WS_HSCROLL | ctl::LBS_NOINTEGRALHEIGHT | ctl::LBS_NOTIFY, 0, 0, 0, 0, 0, true},
    {SymIndex::drop_down, kComboFaceClass, ctl::CBS_DROPDOWN | ctl::CBS_AUTOHSCROLL | ctl::CBS_HASSTRINGS},
    {SymIndex::drop_list, kComboFaceClass, ctl::CBS_DROPDOWNLIST | ctl::CBS_HASSTRINGS},
    {SymIndex::progress, kProgressFaceClass, 0, 0, 0, 0, ctl::PBS_VERTICAL},
    {SymIndex::slider, kSliderFaceClass, 0, 0, 0, 0, ctl::TBS_VERT | ctl::TBS_DOWNISLEFT},
    {SymIndex::scroller, kScrollerFaceClass, 0, 0, 0, 0, ctl::SBS_VERT},
    {SymIndex::base, kBaseClass, win::WS_CLIPCHILDREN, 0, 0, 0, 0, 0, false, Layering::base},
    {SymIndex::rich_text, kBaseClass, win::WS_CLIPCHILDREN, 0, 0, 0, 0, 0, false, Layering::base},
    {SymIndex::camera, kCameraClass, 0},
    {SymIndex::calendar, kCalendarFaceClass,
     ctl::MCS_NOTODAY | ctl::MCS_SHORTDAYSOFWEEK | ctl::MCS_NOSELCHANGEONNAV},
    {SymIndex::window, kWindowClass, 0},
};

constexpr uint32_t kChildStyle = win::WS_CHILD | win::WS_CLIPSIBLINGS;
constexpr uint32_t kWindowStyle = win::WS_CAPTION | win::WS_CLIPCHILDREN;
// A window face sized below 0 in either direction opens this many units there.
constexpr float kDefaultWindowSide = 200;
// The scroller's page when its `selected` is no fraction.
constexpr double kDefaultPage = 0.1;
constexpr std::string_view kCreateFailed = "*** View Error: CreateWindowEx failed!\n";

// The first window face's window, recorded by set_up and answered by main_window.
HWND g_main_window = 0;

// SymIndex indexes names::g_symbols, and the entry is resolved before it is compared. A zero `sym`
// never matches.
bool is(SymId sym, SymIndex name) { return sym && sym == symbol::resolve(names::g_symbols[static_cast<int>(name)]); }

// Sets a facet the face has.
void set_facet(const Cell* face, int32_t index, const Cell& value) {
    // A face too small to have the field is left unchanged.
    if (Cell* slot = face::slot(face, index)) *slot = value;
}

bool is_true(const Cell* value) { return cell::is(value, T::Logic) && logic::get(value); }
bool is_object(const Cell* value) { return cell::is(value, T::Object); }

// A linear search of kTypes; nullptr for a type with no row.
const TypeRow* row_of(SymId type) {
    for (const TypeRow& row : kTypes)
        if (is(type, row.type)) return &row;
    return nullptr;
}

// Truncates toward zero after the DPI scaling.
int32_t pixels(float units) { return static_cast<int32_t>(dpi::to_pixels(units)); }

bool is_layered(HWND window) {
    // A null window counts as not layered.
    return window && (win::GetWindowLong(window, win::GWL_EXSTYLE) & win::WS_EX_LAYERED);
}

// Children of a layered window stay its children: the compositor gives every window its own
// alpha, so no separate host window is needed to hold them.
HWND layered_host(HWND parent) { return parent; }

// Only an `accelerated` option that is logic true makes the window layered.
uint32_t accelerated_ex_style(const Cell* options) {
    const Cell* accelerated = face_option(options, names::sym::accelerated);
    return accelerated && is_true(accelerated) ? uint32_t{win::WS_EX_LAYERED} : 0u;
}

// Clears the extra's per-window slots that a window face's own code reads, so it starts from known
// values.
void init_window_slots(HWND window) {
    if (win::WindowExtra* extra = win::GetWindowExtra(window)) {
        extra->companion = 0;
        extra->client_origin = 0;
        extra->last_event = 0;
        extra->gui_font = 0;
        extra->render_target = nullptr;
    }
}

// What creation decides before the window is made.
struct Plan {
    const TypeRow* row = nullptr;
    SymId type = 0;
    // `flag_word` collects the WindowFlag bits that create stores into the window's extra.
    uint32_t flags = 0, style = kChildStyle, ex_style = 0, flag_word = 0;
    float x = 0, y = 0, width = 0, height = 0;
    bool layered = false;
    HWND parent = 0;
    menus::HMENU menu = 0;  // a window face's bar, given to its window
};

// A window face's frame, owner and size in pixels, by its flags.
void plan_window(const Cell* face, Plan* p) {
    const uint32_t f = p->flags;
    p->style = kWindowStyle;
    if (!(f & kFaceNoMin)) p->style |= win::WS_MINIMIZEBOX;
    if (!(f & kFaceNoMax)) p->style |= win::WS_MAXIMIZEBOX;
    if (!(f & kFaceNoButtons)) p->style |= win::WS_SYSMENU;
    if (f & kFacePopup) p->ex_style |= win::WS_EX_TOOLWINDOW;
    if (f & kFaceResize) p->style |= win::WS_THICKFRAME;
    else p->style &= ~uint32_t{win::WS_MAXIMIZEBOX};
    if (menus::is_menu_bar(face::value(face, kFacetMenu), face)) p->style |= win::WS_SYSMENU;
    if (f & kFaceNoTitle) p->style = win::WS_POPUP | win::WS_BORDER;
    if (f & kFaceNoBorder) {
        p->style = win::WS_POPUP;
        // A borderless window face is layered when its colour is transparent. Otherwise it follows
        // its `accelerated` option.
        if (window_colour_transparent(face::value(face, kFacetColor))) {
            p->ex_style |= win::WS_EX_LAYERED;
            p->layered = true;
        } else {
            p->ex_style |= accelerated_ex_style(face::value(face, kFacetOptions));
        }
    }
    if (p->width < 0) p->width = kDefaultWindowSide;
    if (p->height < 0) p->height = kDefaultWindowSide;
    dpi::for_rectangle(p->x, p->y, p->width, p->height);
    // A window face is top-level: its parent, when it names a window, becomes its owner.
    if (f & kFaceModal) p->parent = win::GetActiveWindow();
    else if (!win::IsWindow(p->parent)) p->parent = 0;
}

// The outer size of a window face's frame around its client size, at the current DPI.
win::RECT window_frame(const Plan& p) {
    // The client rectangle in pixels is grown by the frame that the style, the menu bar and the
    // extended style add, at the current DPI.
    win::RECT rect{0, 0, pixels(p.width), pixels(p.height)};
    win::AdjustWindowRectExForDpi(&rect, p.style, p.menu != 0, p.ex_style, static_cast<uint32_t>(dpi::g_current.value));
    return rect;
}

Plan plan(const Cell* face, HWND parent) {
    Plan p;
    p.parent = parent;
    // The offset field is changed in place from a pair to a point before it is read.
    if (Cell* offset = face::slot(face, kFacetOffset)) pair_to_point2d(offset);
    point_xy(face::value(face, kFacetOffset), &p.x, &p.y);
    const Cell* size = face::value(face, kFacetSize);
    // A pair size is flagged so create can turn the field back into a pair after the window's
    // creation has written it.
    if (cell::is(size, T::Pair)) p.flag_word |= kFlagSizeIsPair;
    point_xy(size, &p.width, &p.height);
    p.type = face::type(face);
    p.flags = get_flags(face::value(face, kFacetFlags));
    p.row = row_of(p.type);
    if (!p.row) {
        // The type cell is copied before it is handed to the error.
        const Cell type = *face::value(face, kFacetType);
        fire(Err::FaceType, &type);
    }
    const TypeRow& row = *p.row;
    if (row.type == SymIndex::window) {
        plan_window(face, &p);
        return p;
    }
    // Only a logic true `visible?` shows the control. Only a logic false `enabled?` disables it:
    // none leaves it enabled.
    if (is_true(face::value(face, kFacetVisible))) p.style |= win::WS_VISIBLE;
    const Cell* enabled = face::value(face, kFacetEnabled);
    if (cell::is(enabled, T::Logic) && !logic::get(enabled)) p.style |= win::WS_DISABLED;
    const Cell* para = face::value(face, kFacetPara);
    // A para object supplies the alignment styles. A face without one takes its row's `no_para`
    // bits instead.
    if (is_object(para)) p.style |= fonts::para_flags(p.type, para);
    else p.style |= row.no_para;
    if (p.flags & kFaceScrollable) p.style |= win::WS_HSCROLL | win::WS_VSCROLL;
    p.style |= row.style;
    // The flag swap comes after the row's style, so it can remove bits the row added.
    if (p.flags & row.flag) p.style = (p.style & ~row.flag_mask) | row.flag_style;
    if (p.height > p.width) p.style |= row.vertical;
    if (row.edge && !(p.flags & kFaceNoBorder)) p.ex_style |= win::WS_EX_CLIENTEDGE;
    // Panels, group boxes, base and rich-text faces are layered inside a layered parent. Outside
    // one, base and rich-text faces are layered for a transparent colour, and otherwise when they
    // have `accelerated`.
    if (row.layering != Layering::none && is_layered(parent)) {
        p.layered = true;
        p.ex_style |= win::WS_EX_LAYERED;
    } else if (row.layering == Layering::base) {
        if (color_transparent(face::value(face, kFacetColor))) {
            p.layered = true;
            p.ex_style |= win::WS_EX_LAYERED;
        } else {
            p.ex_style |= accelerated_ex_style(face::value(face, kFacetOptions));
        }
    }
    // layered_host answers the parent unchanged, so a non-layered child keeps its parent.
    if (!p.layered && p.parent) p.parent = layered_host(p.parent);
    return p;
}

// The bar of a slider or progress face starts at its `data`.
void set_bar_position(HWND window, const Cell* face, const Plan& p) {
    // The face's longer side is the bar's length in view units. For example, a vertical slider 100
    // high with `data` 0.3 starts at 30, which is flipped to 70 so that the top of the bar is the
    // high end.
    const bool vertical = p.height > p.width;
    const int32_t length = static_cast<int32_t>(vertical ? p.height : p.width);
    int32_t position = data_position(face::value(face, kFacetData), length);
    if (is(p.type, SymIndex::slider)) {
        if (vertical) position = length - position;
        // The range 0..length is packed with the maximum in the high word.
        win::SendMessage(window, ctl::TBM_SETRANGE, 1, static_cast<intptr_t>(length) << 16);
        win::SendMessage(window, ctl::TBM_SETPOS, 1, position);
    } else {
        win::SendMessage(window, ctl::PBM_SETRANGE, 0, static_cast<intptr_t>(length) << 16);
        win::SendMessage(window, ctl::PBM_SETPOS, position, 0);
    }
}

// A scroller's page is its `selected` fraction (10% when it has none); it starts at 0.
void set_scroller(HWND window, const Cell* face) {
    // A `selected` that is no number is replaced in the face by 10% as a percent, so the face
    // shows the page it got.
    double page = scroller_fraction(face::value(face, kFacetSelected));
    if (page < 0) {
        page = kDefaultPage;
        Cell fraction;
        percent::set(&fraction, kDefaultPage);
        set_facet(face, kFacetSelected, fraction);
    }
    win::SCROLLINFO info;
    info.fMask = win::SIF_RANGE | win::SIF_PAGE | win::SIF_POS;
    info.nMin = 0;
    info.nMax = 100;
    // The page is rounded to a whole percent of the 0..100 range: 0.25 gives 25 and the default
    // 0.1 gives 10. The scroller then starts at 0, and `data` is set to 0.0 to match.
    info.nPage = static_cast<uint32_t>(page * 100 + 0.49999999999999994);
    info.nPos = 0;
    win::SetScrollInfo(window, win::SB_CTL, &info, true);
    Cell start;
    floating::set(&start, 0.0);
    set_facet(face, kFacetData, start);
}

// The group box's frame and caption: a system button over the whole panel.
void make_group_box_frame(HWND window, const Plan& p, std::u16string_view caption) {
    // The frame is a group-box button child over the whole panel at (0, 0), carrying the caption.
    // It is kept as the panel's companion so destroy_face can destroy it with the panel.
    const HWND frame = win::CreateWindowEx(p.ex_style, ctl::kButtonClass, caption,
                                           p.style | ctl::BS_GROUPBOX | win::WS_GROUP, 0, 0, pixels(p.width),
                                           pixels(p.height), window, 0, nullptr);
    if (!frame) return;
    win::SendMessage(frame, ctl::WM_SETFONT, static_cast<intptr_t>(g_backend.default_font), 0);
    if (win::WindowExtra* extra = win::GetWindowExtra(window)) extra->companion = frame;
}

// The per-type filling of a new window from its face. Allocates.
void set_up(HWND window, const Cell* face, const Plan& p, std::u16string_view caption) {
    const SymId type = p.type;
    if (is(type, SymIndex::base) || (p.layered && is(type, SymIndex::panel))) {
        init_base_window(window, p.parent, face, p.layered, p.flag_word);
    } else if (is(type, SymIndex::button)) {
        if (!cell::is(face::value(face, kFacetImage), T::None)) button_set_images(window, face);
    } else if (is(type, SymIndex::toggle)) {
        set_button_check(window, face, false);
    } else if (is(type, SymIndex::group_box)) {
        make_group_box_frame(window, p, caption);
    } else if (is(type, SymIndex::slider) || is(type, SymIndex::progress)) {
        set_bar_position(window, face, p);
    } else if (is(type, SymIndex::scroller)) {
        set_scroller(window, face);
    } else if (is(type, SymIndex::check) || is(type, SymIndex::radio)) {
        set_button_check(window, face, is(type, SymIndex::check));
    } else if (is(type, SymIndex::field)) {
        set_field_hint(window, face::value(face, kFacetOptions));
        if (!cell::is(face::value(face, kFacetSelected), T::None)) update_face_selected(window, face, type);
    } else if (is(type, SymIndex::area)) {
        set_area_tab_stops(window, face::value(face, kFacetOptions));
        update_face_text(window, face, type);
        if (!cell::is(face::value(face, kFacetSelected), T::None)) update_face_selected(window, face, type);
    } else if (is(type, SymIndex::text_list)) {
        list_set_data(window, face);
    } else if (is(type, SymIndex::drop_down) || is(type, SymIndex::drop_list)) {
        combo_set_data(window, face, is(type, SymIndex::drop_list));
    } else if (is(type, SymIndex::tab_panel)) {
        tab_set_data(window, face);
    } else if (is(type, SymIndex::camera)) {
        camera::create(window, face);
    } else if (is(type, SymIndex::calendar)) {
        calendar_sync(window, face);
        calendar_set_color(window, face::value(face, kFacetColor));
    } else if (is(type, SymIndex::rich_text)) {
        // Rich text uses the base set-up with the rich-text and text-input bits added to its flag
        // word.
        init_base_window(window, p.parent, face, p.layered, p.flag_word | kFlagRichText | kFlagTextInput);
    } else if (is(type, SymIndex::window)) {
        init_window_slots(window);
        if (p.layered) init_base_window(window, p.parent, face, true, p.flag_word);
        if (!g_main_window) g_main_window = window;
        // The screen position of the client's origin is stored in the extra as a packed point.
        win::POINT client{0, 0};
        win::ClientToScreen(window, &client);
        if (win::WindowExtra* extra = win::GetWindowExtra(window))
            extra->client_position = static_cast<uint32_t>(win::point_lparam(client.x, client.y));
    } else if (p.layered) {
        init_base_window(window, p.parent, face, true, p.flag_word);
    }
}

// Plans the window, makes it, then fills it. The face is stored in a resource slot before creation
// and passed as the creation parameter. On failure the menu and the slot are released, the error
// text is written, and 0 is answered. Area faces get no caption: set_up fills their text through
// update_face_text instead.
HWND create(const Cell* face, HWND parent) {
    Plan p = plan(face, parent);
    const bool window_face = p.row->type == SymIndex::window;
    std::u16string caption;
    const Cell* text = face::value(face, kFacetText);
    if (cell::is(text, T::String) && !is(p.type, SymIndex::area)) caption = host::utf16_of(string::to_std_utf8(text));
    int32_t width = pixels(p.width), height = pixels(p.height);
    // A window face's size is the outer frame around its client size, and it includes the menu bar
    // made here.
    if (window_face) {
        p.menu = menus::make_menu_bar(face);
        const win::RECT frame = window_frame(p);
        width = frame.width(), height = frame.height();
    }
    const int32_t slot = resource_slots::store(face);
    const HWND window = win::CreateWindowEx(p.ex_style, p.row->cls, caption, p.style, pixels(p.x), pixels(p.y), width,
                                            height, p.parent, p.menu, reinterpret_cast<void*>(static_cast<intptr_t>(slot)));
    if (!window) {
        if (p.menu) host::menus::DestroyMenu(p.menu);
        resource_slots::free(slot);
        output::write_text(kCreateFailed.data(), kCreateFailed.size());
        return 0;
    }
    // The backend's own classes took the slot at WM_NCCREATE; the controls' did not.
    if (win::WindowExtra* extra = win::GetWindowExtra(window); extra && !extra->face_slot)
        extra->face_slot = static_cast<uint32_t>(slot);
    // The creation's WM_SIZE stored the size before the window knew it was given as a pair.
    if (p.flag_word & kFlagSizeIsPair)
        if (Cell* size = face::slot(face, kFacetSize)) point2d_to_pair(size);
    // When the new window's own DPI differs from the current one, the current DPI is switched and
    // the frame is re-measured and resized at that DPI.
    if (window_face) {
        const uint32_t own = dpi::window_dpi(window);
        if (own != dpi::g_current.x) {
            dpi::set_current(own);
            const win::RECT frame = window_frame(p);
            win::SetWindowPos(window, 0, 0, 0, frame.width(), frame.height(),
                              win::SWP_NOZORDER | win::SWP_NOMOVE | win::SWP_NOACTIVATE);
        }
    }
    // The flag word, font, cursor, per-type set-up and rate all follow creation, in that order.
    // `face_flags` is stored last.
    if (win::WindowExtra* extra = win::GetWindowExtra(window)) extra->flag_word = p.flag_word;
    win::BringWindowToTop(window);
    fonts::set_control_font(face, window);
    set_face_cursor(window, face::value(face, kFacetOptions));
    set_up(window, face, p, caption);
    // `rate` is copied into a local before it is handed to update_face_rate.
    const Cell rate = *face::value(face, kFacetRate);
    if (!cell::is(&rate, T::None)) update_face_rate(window, &rate);
    if (win::WindowExtra* extra = win::GetWindowExtra(window)) extra->face_flags = p.flags;
    return window;
}

// Removes the face from the `parent` list of a font or para, leaving the list at its tail as
// adding a user does. Answers whether the list is empty afterwards.
bool unlink_face_from(const Cell* owner, int32_t list_slot, const Cell* face) {
    // Answers false when the owner is not an object or has no block at that field. The caller then
    // leaves the font's handles in place.
    if (!is_object(owner) || list_slot >= object::word_count(owner)) return false;
    Cell* list = view_object::at(owner, list_slot);
    if (!cell::is(list, T::Block)) return false;
    const NodeId node = cell::node(list);
    const NodeId context = object::context_of(face);
    // Faces are matched by object context, not by cell address. Only the first match is removed,
    // by shifting the later cells down and dropping the last one.
    for (int32_t i = 0, n = block::count(node); i < n; i++) {
        const Cell* c = block::raw_cells(node) + i;
        if (!is_object(c) || object::context_of(c) != context) continue;
        Cell* cells = block::write_cells(node);
        for (int32_t j = i; j + 1 < n; j++) cells[j] = cells[j + 1];
        block::remove_last(list);
        break;
    }
    const int32_t left = block::count(node);
    cell::set_head(list, left);
    return left == 0;
}

// The faces whose release is under way, outermost first (GUI thread only): a face tree that
// holds one of them again below it is not walked a second time.
std::vector<NodeId>& faces_in_release() {
    static std::vector<NodeId> path;
    return path;
}

}  // namespace

// The face is copied and rooted for the whole creation. The Dpi guard's destructor restores the
// DPI that enter_window saved on every exit. For a page of a tab panel, the geometry is set before
// creation, and the window is attached at the face's offset afterwards.
HWND make_view(const Cell* face_value, HWND parent) {
    const Cell face = *face_value;
    const collector::Root keep(&face);
    struct Dpi {
        uint32_t saved;
        ~Dpi() { dpi::leave_window(saved); }
    } restore{dpi::enter_window(parent)};
    // A tab panel's page covers its display area, beside the tab strip rather than in it.
    const Cell* parent_face = face::value(&face, kFacetParent);
    const bool page = parent && cell::is(parent_face, T::Object) && is(face::type(parent_face), SymIndex::tab_panel);
    if (page) tab_page_geometry(&face, parent);
    const HWND window = create(&face, parent);
    if (page && window) {
        float x = 0, y = 0;
        point_xy(face::value(&face, kFacetOffset), &x, &y);
        tab_page_attach(window, parent, x, y);
    }
    return window;
}

void destroy_view(const Cell* face, bool empty) {
    // Only the outermost face is released with `close`, so one WM_CLOSE is posted for the whole
    // tree. `empty` tells the loop that this was the last window.
    destroy_face(face, true);
    if (empty) loop::last_window_closed();
}

// The face's context is pushed on the release path before any work, and Leave pops it on every
// later return. A face reached again through its own pane therefore returns at once. A face
// without an object or a window is skipped before the push.
void destroy_face(const Cell* face_value, bool close) {
    const Cell face = *face_value;
    const collector::Root keep(&face);
    if (!is_object(&face)) return;
    const HWND window = face::window(&face);
    if (!window) return;
    std::vector<NodeId>& path = faces_in_release();
    const NodeId context = object::context_of(&face);
    if (std::find(path.begin(), path.end(), context) != path.end()) return;
    path.push_back(context);
    struct Leave {
        std::vector<NodeId>& path;
        ~Leave() { path.pop_back(); }
    } leave{path};
    const SymId type = face::type(&face);
    const bool window_face = is(type, SymIndex::window);
    // A window face is hidden first, so its tree is not seen while it is taken apart.
    if (window_face)
        win::SetWindowPos(window, 0, 0, 0, 0, 0,
                          win::SWP_NOSIZE | win::SWP_NOMOVE | win::SWP_NOZORDER | win::SWP_HIDEWINDOW);
    if (!cell::is(face::value(&face, kFacetRate), T::None)) update_face_rate(window, none::shared());
    const Cell font = *face::value(&face, kFacetFont);
    const Cell para = *face::value(&face, kFacetPara);
    // The face leaves both its font's and its para's `parent` lists. The font's handles are freed
    // only when no face is left in that list.
    const bool font_unused = unlink_face_from(&font, kFontParent, &face);
    unlink_face_from(&para, kParaParent, &face);
    if (font_unused) fonts::free_font_handles(&font);
    const Cell pane = *face::value(&face, kFacetPane);
    if (cell::is(&pane, T::Block)) {
        const collector::Root keep_pane(&pane);
        // Children are released with `close` false, and the pane's count is re-read on each step.
        for (int32_t i = block::head_index(&pane); i < block::count(cell::node(&pane)); i++) {
            const Cell child = block::at(cell::node(&pane), i);
            destroy_face(&child, false);
        }
    }
    // The extra is read only after the children are gone. The slot and the icon are taken out
    // before any window is destroyed.
    win::WindowExtra* extra = win::GetWindowExtra(window);
    const uint32_t slot = extra ? extra->face_slot : 0;
    const intptr_t icon = extra ? extra->icon : 0;
    if (extra && is(type, SymIndex::group_box) && extra->companion > 0)
        win::DestroyWindow(static_cast<HWND>(extra->companion));
    if (is(type, SymIndex::panel)) win::DestroyWindow(window);
    if (is(type, SymIndex::camera)) camera::run(window, false);
    // The extra is looked up again for each use rather than kept from the read above.
    if (window_face && (extra = win::GetWindowExtra(window))) {
        if (extra->gui_font) host::gfx::DeleteObject(static_cast<host::gfx::HFONT>(extra->gui_font));
        extra->gui_font = 0;
        // The window face's `selected` is cleared, and the companion is set to kCloseWithoutEvent
        // before the close message is posted.
        set_facet(&face, kFacetSelected, *none::shared());
        extra->companion = kCloseWithoutEvent;
    }
    if (icon) win::DestroyCursor(static_cast<win::HCURSOR>(icon));
    if ((extra = win::GetWindowExtra(window))) {
        extra->icon = 0;
        extra->cursor_word = 0;
        extra->face_slot = 0;
    }
    resource_slots::free(static_cast<int32_t>(slot));
    // A `state` of none makes face::window answer 0 for this face from now on.
    set_facet(&face, kFacetState, *none::shared());
    if (close) win::PostMessage(window, win::WM_CLOSE, 0, 0);
}

// A none `data` is indeterminate only for a check face with `tri-state`, and unchecked otherwise.
// A logic value sets the state directly, and any other value checks the button.
void set_button_check(HWND window, const Cell* face, bool is_check) {
    const Cell* data = face::value(face, kFacetData);
    uint32_t state = ctl::BST_CHECKED;
    if (cell::is(data, T::None))
        state = is_check && (get_flags(face::value(face, kFacetFlags)) & kFaceTriState) ? ctl::BST_INDETERMINATE
                                                                                  : ctl::BST_UNCHECKED;
    else if (cell::is(data, T::Logic))
        state = logic::get(data) ? ctl::BST_CHECKED : ctl::BST_UNCHECKED;
    win::SendMessage(window, ctl::BM_SETCHECK, state, 0);
}

void store_face_in_window(HWND window, const Cell* face_value) {
    const win::WindowExtra* extra = win::GetWindowExtra(window);
    // Does nothing when the window already holds a slot, so a face is stored at most once per
    // window.
    if (!extra || extra->face_slot) return;
    const Cell face = *face_value;
    const collector::Root keep(&face);
    const int32_t slot = resource_slots::store(&face);
    // The extra is looked up again after the store, and the slot is written only when there is
    // one.
    if (win::WindowExtra* now = win::GetWindowExtra(window)) now->face_slot = static_cast<uint32_t>(slot);
}

HWND main_window() { return g_main_window; }

}  // namespace nuv::gui::backend
