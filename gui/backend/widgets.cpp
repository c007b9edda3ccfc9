// The contents of the native widgets: list boxes, combo boxes and tab strips filled from a face's
// `data` and kept in step with changes made inside it, the tab strip's selection turned into
// events, and the month calendar shown from and read back into `data`.
// List positions count only the text values of `data`, tab positions only its strings, so a
// position in the widget is found by counting those values before a series index.
#include <algorithm>
#include <string>
#include <vector>

#include "gui/backend/colours.h"
#include "gui/backend/dispatch.h"
#include "gui/backend/dpi.h"
#include "gui/backend/event.h"
#include "gui/backend/faces.h"
#include "gui/backend/names.h"
#include "gui/backend/window_proc.h"
#include "host/controls/combobox.h"
#include "host/controls/controls.h"
#include "host/controls/imagelist.h"
#include "host/controls/listbox.h"
#include "host/controls/monthcal.h"
#include "host/controls/tab.h"
#include "host/utf.h"
#include "host/win/displays.h"
#include "runtime/collector.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/date.h"
#include "runtime/datatypes/image.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/map.h"
#include "runtime/datatypes/pair.h"
#include "runtime/datatypes/point.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/ownership.h"
#include "runtime/words.h"

namespace nuv::gui::backend {

namespace {

namespace win = host::win;
namespace ctl = host::controls;
using T = TypeId;
using event::Type;

constexpr int32_t kFirstYear = 1601, kLastYear = 9999;

bool is_list_text(const Cell& value) {
    switch (cell::type_of(&value)) {
    case T::String:
    case T::File:
    case T::Url:
    case T::Tag:
    case T::Email:
    case T::Ref: return true;
    default: return false;
    }
}

bool is_tab_text(const Cell& value) { return cell::is(&value, T::String); }

using TextTest = bool (*)(const Cell&);

// The cells of `data` a list shows, in order: a block's or hash's from its head, a map's values
// in insertion order (its body alternates keys and values; a removed entry's value cell is left
// invalid, so it is no text and is skipped like any other value).
struct Items {
    NodeId node = 0;
    int32_t from = 0, step = 1;
    explicit operator bool() const { return node != 0; }
};

Items items_of(const Cell& data) {
    if (cell::is(&data, T::Block) || cell::is(&data, T::Hash)) return {cell::node(&data), cell::head(&data), 1};
    if (cell::is(&data, T::Map)) return {map::body_of(&data), 1, 2};
    return {};
}

bool is_item_series(const Cell& data) { return static_cast<bool>(items_of(data)); }

std::u16string text_of(const Cell& value) { return host::utf16_of(string::to_std_utf8(&value)); }

SymId symbol_of(const Cell& w) { return symbol::resolve(word::symbol_of(&w)); }

bool is_action(SymId action, std::initializer_list<const Cell*> names) {
    for (const Cell* w : names)
        if (action == symbol_of(*w)) return true;
    return false;
}

// The notices sent once a series has changed (the others come before the change).
bool is_after_change(SymId action) {
    return is_action(action, {&words::w::appended, &words::w::inserted, &words::w::poked, &words::w::put_ed,
                              &words::w::reversed, &words::w::moved, &words::w::changed, &words::w::swaped,
                              &words::w::trimmed, &words::w::sorted, &words::w::randomized, &words::w::uppercase,
                              &words::w::lowercase, &words::w::removed, &words::w::taken, &words::w::cleared});
}

// The widget position of series index `index`: the text values from the head before it. The
// widget shows every text value of `data` but the `added` ones from `index` (those an after-change
// notice brings), so a position near the tail is counted from the tail: changes at the end of a
// long list cost what they change.
int32_t position_of(const Cell& data, int32_t index, int32_t added, int32_t shown, TextTest is_text) {
    const NodeId node = cell::node(&data);
    const int32_t head = cell::head(&data), tail = block::count(node);
    index = std::clamp(index, head, tail);
    int32_t p = 0;
    if (index - head <= tail - index) {
        for (int32_t i = head; i < index; i++)
            if (is_text(block::at(node, i))) p++;
        return p;
    }
    for (int32_t i = std::min(index + added, tail); i < tail; i++)
        if (is_text(block::at(node, i))) p++;
    return std::max(shown - p, 0);
}

// The messages that differ between a list box and a combo box.
struct Messages {
    uint32_t reset, insert, remove, count;
};
constexpr Messages kListMessages{ctl::LB_RESETCONTENT, ctl::LB_INSERTSTRING, ctl::LB_DELETESTRING, ctl::LB_GETCOUNT};
constexpr Messages kComboMessages{ctl::CB_RESETCONTENT, ctl::CB_INSERTSTRING, ctl::CB_DELETESTRING, ctl::CB_GETCOUNT};

struct ListWindow {
    HWND window;
    bool combo;
    const Messages& m() const { return combo ? kComboMessages : kListMessages; }
};

// The list box's horizontal bar scrolls over its widest item, as long as the text plus a margin.
void list_set_extent(HWND window, std::u16string_view text) {
    const auto font = static_cast<host::gfx::HFONT>(win::SendMessage(window, ctl::WM_GETFONT, 0, 0));
    const host::gfx::SIZE size = ctl::measure_text(window, font, text);
    win::SendMessage(window, ctl::LB_SETHORIZONTALEXTENT, size.cx + 4, 0);
}

void list_insert_item(const ListWindow& list, const Cell& value, int32_t position) {
    if (!is_list_text(value)) return;
    const auto count = static_cast<int32_t>(win::SendMessage(list.window, list.m().count, 0, 0));
    const std::u16string text = text_of(value);
    win::SendMessage(list.window, list.m().insert, std::clamp(position, 0, std::max(count, 0)),
                     reinterpret_cast<intptr_t>(text.c_str()));
    if (list.combo) return;
    win::WindowExtra* extra = win::GetWindowExtra(list.window);
    if (extra && static_cast<intptr_t>(text.size()) > extra->companion) {
        extra->companion = static_cast<intptr_t>(text.size());
        list_set_extent(list.window, text);
    }
}

// Fills the widget with the text values of `data` in order.
void fill_items(const ListWindow& list, const Cell& data) {
    win::SendMessage(list.window, list.m().reset, 0, 0);
    if (win::WindowExtra* extra = win::GetWindowExtra(list.window); extra && !list.combo) extra->companion = 0;
    const Items items = items_of(data);
    if (!items) return;
    // Filled at the end one by one: the longest item sets the extent once. No pointer into the
    // data is held over a message, whose procedure may run code that moves the buffer.
    std::u16string text, longest;
    bool any = false;
    for (int32_t i = items.from; i < block::count(items.node); i += items.step) {
        const Cell value = block::at(items.node, i);
        if (!is_list_text(value)) continue;
        text = text_of(value);
        win::SendMessage(list.window, list.combo ? uint32_t{ctl::CB_ADDSTRING} : uint32_t{ctl::LB_ADDSTRING}, 0,
                         reinterpret_cast<intptr_t>(text.c_str()));
        if (!any || text.size() > longest.size()) longest = text;
        any = true;
    }
    if (list.combo || !any) return;
    if (win::WindowExtra* extra = win::GetWindowExtra(list.window)) extra->companion = static_cast<intptr_t>(longest.size());
    list_set_extent(list.window, longest);
}

// The widget's items from `data` again, and its selection from `selected`.
void refill(const ListWindow& list, const Cell& face) {
    if (list.combo) combo_set_data(list.window, &face, face::type(&face) == names::sym::drop_list);
    else list_set_data(list.window, &face);
}

// The series values the change names, `count` of them from `index`, each given to `each`.
template <typename Each>
void for_values(const Cell& data, int32_t index, int32_t count, Each each) {
    const NodeId node = cell::node(&data);
    for (int32_t i = std::max(index, cell::head(&data)); i < index + count && i < block::count(node); i++)
        each(block::at(node, i));
}

// After a change that moves or rewrites many values at once, the widget is filled again. A move's
// notices name where the values left, not where they went, so `moved` is one of these.
bool refills(SymId action) {
    return is_action(action, {&words::w::changed, &words::w::swaped, &words::w::trimmed, &words::w::sorted,
                              &words::w::randomized, &words::w::moved});
}

// Values that joined `data` get its owner, so that changes inside them are reported too.
void own_values(const Cell& data, int32_t index, int32_t count) {
    const Cell* entry = ownership::owner(cell::node(&data));
    if (!entry) return;
    const Cell owner = entry[1], word = entry[2];
    const collector::Root root_owner(&owner), root_word(&word);
    const NodeId node = cell::node(&data);
    for (int32_t i = std::max(index, 0); i < index + count && i < block::count(node); i++)
        ownership::bind(block::write_cells(node) + i, &owner, &word);
}

void refill_tabs(HWND tab, const Cell& face);

// A string inside `data` changed: every item showing it is shown again.
void text_item_changed(const ListWindow* list, HWND tab, const Cell& face, const Cell& data, const Cell& changed) {
    const Items items = items_of(data);
    const NodeId text = cell::node(&changed);
    int32_t p = 0;
    for (int32_t i = items.from; i < block::count(items.node); i += items.step) {
        const Cell value = block::at(items.node, i);
        if (list ? !is_list_text(value) : !is_tab_text(value)) continue;
        if (cell::node(&value) == text) {
            if (!list) {
                refill_tabs(tab, face);
                return;
            }
            win::SendMessage(list->window, list->m().remove, p, 0);
            list_insert_item(*list, value, p);
        }
        p++;
    }
}

// ---- Tab strips

void tab_redraw(HWND tab) { win::InvalidateRect(tab, nullptr, false); }

void tab_insert(HWND tab, const Cell& value, int32_t index) {
    std::u16string text = text_of(value);
    ctl::TCITEMW item;
    item.mask = ctl::TCIF_TEXT;
    item.pszText = text.data();
    item.cchTextMax = static_cast<int32_t>(text.size());
    win::SendMessage(tab, ctl::TCM_INSERTITEMW, index, reinterpret_cast<intptr_t>(&item));
}

// The tabs made again from the strings of `data`; answers their count.
int32_t fill_tabs(HWND tab, const Cell& face) {
    win::SendMessage(tab, ctl::TCM_DELETEALLITEMS, 0, 0);
    const Cell data = *face::value(&face, kFacetData);
    int32_t tabs = 0;
    if (cell::is(&data, T::Block)) {
        const collector::Root root_data(&data);
        const NodeId node = cell::node(&data);
        for (int32_t i = cell::head(&data); i < block::count(node); i++) {
            const Cell value = block::at(node, i);
            if (is_tab_text(value)) tab_insert(tab, value, tabs++);
        }
    }
    tab_redraw(tab);
    return tabs;
}

void tab_show_page(const Cell& face, int32_t i);

// After a change inside `data` the tabs are made again and the selected one stays selected,
// silently: the user chose no tab. `selected` is kept within the tabs and the page shown is its.
void refill_tabs(HWND tab, const Cell& face) {
    const int32_t tabs = fill_tabs(tab, face);
    Cell* selected = face::slot(&face, kFacetSelected);
    if (!selected || !cell::is(selected, T::Integer) || tabs == 0) return;
    const int32_t s = std::clamp(integer::get(selected), 1, tabs);
    integer::set(selected, s);
    win::SendMessage(tab, ctl::TCM_SETCURSEL, s - 1, 0);
    tab_show_page(face, s - 1);
}

// Notifies the tab strip's parent as a click on a tab does.
LRESULT notify_parent(HWND tab, int32_t code) {
    ctl::NMHDR header;
    header.hwndFrom = tab;
    header.idFrom = static_cast<uintptr_t>(win::GetWindowLong(tab, win::GWLP_ID));
    header.code = code;
    return win::SendMessage(win::GetParent(tab), ctl::WM_NOTIFY, static_cast<intptr_t>(header.idFrom),
                            reinterpret_cast<intptr_t>(&header));
}

HWND page_window(const Cell& pane, int32_t i) {
    if (!cell::is(&pane, T::Block)) return 0;
    const NodeId node = cell::node(&pane);
    const int32_t at = cell::head(&pane) + i;
    if (i < 0 || at >= block::count(node)) return 0;
    const Cell page = block::at(node, at);
    return cell::is(&page, T::Object) ? static_cast<HWND>(face::window(&page)) : 0;
}

void set_page_visible(const Cell& pane, int32_t i, bool visible) {
    const NodeId node = cell::node(&pane);
    const Cell page = block::at(node, cell::head(&pane) + i);
    if (Cell* shown = face::slot(&page, kFacetVisible)) logic::set(shown, visible);
}

// Shows page `i` (from 0) of the tab panel, while the tab panel is shown, and hides every other
// page: one page is shown at most, whichever page a change of tabs left shown before.
void tab_show_page(const Cell& face, int32_t i) {
    const Cell pane = *face::value(&face, kFacetPane);
    if (!cell::is(&pane, T::Block)) return;
    const Cell* visible = face::value(&face, kFacetVisible);
    const bool shown = !cell::is(visible, T::Logic) || logic::get(visible);
    for (int32_t j = 0, n = block::count(cell::node(&pane)) - cell::head(&pane); j < n; j++) {
        const HWND page = page_window(pane, j);
        if (!page) continue;
        const bool show = shown && j == i;
        set_page_visible(pane, j, show);
        win::ShowWindow(page, show ? win::SW_SHOW : win::SW_HIDE);
        if (show) win::BringWindowToTop(page);
    }
}

// ---- Button images

// The images a button shows from its `image`, and the size of its image list: an image alone at
// its own size, [image pair] at the pair's, a block's images at the face's size.
struct ButtonImages {
    std::vector<const image::Record*> images;
    int32_t width = 0, height = 0;
};

ButtonImages button_images(const Cell& face) {
    ButtonImages out;
    const Cell image_facet = *face::value(&face, kFacetImage);
    const auto take = [&](const Cell& value) {
        if (const image::Record* r = cell::is(&value, T::Image) ? image::record_of(&value) : nullptr)
            out.images.push_back(r);
    };
    if (cell::is(&image_facet, T::Image)) {
        take(image_facet);
        out.width = image::width_of(&image_facet), out.height = image::height_of(&image_facet);
        return out;
    }
    if (!cell::is(&image_facet, T::Block)) return out;
    const NodeId node = cell::node(&image_facet);
    const int32_t head = cell::head(&image_facet), n = block::count(node) - head;
    float w = 0, h = 0;
    if (n == 2 && cell::is(block::raw_cells(node) + head, T::Image) && cell::is(block::raw_cells(node) + head + 1, T::Pair)) {
        take(block::at(node, head));
        point_xy(block::raw_cells(node) + head + 1, &w, &h);
    } else {
        for (int32_t i = head; i < block::count(node); i++) take(block::at(node, i));
        point_xy(face::value(&face, kFacetSize), &w, &h);
    }
    out.width = static_cast<int32_t>(w), out.height = static_cast<int32_t>(h);
    return out;
}

// The image's pixels at width x height, each taken from the nearest source pixel.
void scale_pixels(const image::Record* from, int32_t width, int32_t height, std::vector<uint32_t>* out) {
    out->resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int32_t y = 0; y < height; y++) {
        const int64_t sy = int64_t{y} * from->height / height;
        for (int32_t x = 0; x < width; x++) {
            const int64_t sx = int64_t{x} * from->width / width;
            (*out)[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
                image::get(from, sy * from->width + sx);
        }
    }
}

// ---- Calendars

int32_t clamp_year(int32_t year) { return std::clamp(year, kFirstYear, kLastYear); }

}  // namespace

void list_set_data(HWND window, const Cell* face_value) {
    const Cell face = *face_value;
    const collector::Root root(&face);
    fill_items(ListWindow{window, false}, *face::value(&face, kFacetData));
    Cell* selected = face::slot(&face, kFacetSelected);
    if (!selected) return;
    if (cell::is(selected, T::Integer)) {
        const int32_t n = integer::get(selected);
        win::SendMessage(window, ctl::LB_SETCURSEL, n > 0 ? n - 1 : -1, 0);
    } else {
        integer::set(selected, -1);
    }
}

void combo_set_data(HWND window, const Cell* face_value, bool by_index) {
    const Cell face = *face_value;
    const collector::Root root(&face);
    const Cell data = *face::value(&face, kFacetData);
    if (is_item_series(data)) fill_items(ListWindow{window, true}, data);
    const Cell text = *face::value(&face, kFacetText);
    if (!by_index && cell::is(&text, T::String)) {
        win::SetWindowText(window, text_of(text));
        return;
    }
    const Cell* selected = face::value(&face, kFacetSelected);
    if (cell::is(selected, T::Integer)) win::SendMessage(window, ctl::CB_SETCURSEL, integer::get(selected) - 1, 0);
}

void list_data_changed(const Cell* face_value, const Cell* series, SymId action, int32_t index, int32_t count,
                       bool combo) {
    const Cell face = *face_value, changed = *series;
    const collector::Root root_face(&face), root_changed(&changed);
    const HWND window = static_cast<HWND>(face::window(&face));
    if (!window) return;
    const ListWindow list{window, combo};
    const Cell data = *face::value(&face, kFacetData);
    if (!is_item_series(data)) return;
    const collector::Root root_data(&data);
    if (is_list_text(changed)) {
        if (is_after_change(action)) text_item_changed(&list, 0, face, data, changed);
        return;
    }
    if (cell::node(&changed) != cell::node(&data)) return;
    // A map's indexes count keys and values, and a change may revive an entry in place: any change
    // made is shown by filling the list again.
    if (cell::is(&data, T::Map)) {
        if (is_after_change(action)) refill(list, face);
        return;
    }
    if (is_after_change(action)) own_values(data, index, count);
    if (refills(action)) {
        refill(list, face);
        return;
    }
    const auto& m = list.m();
    const bool after = is_after_change(action);
    const int32_t p = position_of(data, index, after ? count : 0,
                                  static_cast<int32_t>(win::SendMessage(window, m.count, 0, 0)), is_list_text);
    if (is_action(action, {&words::w::remove, &words::w::take, &words::w::clear, &words::w::reverse, &words::w::put,
                           &words::w::poke})) {
        // Values leaving `data` or replaced in it no longer report to the face.
        if (!is_action(action, {&words::w::reverse})) ownership::unbind_range(&data, index, count);
        if (action == symbol_of(words::w::clear) && index <= cell::head(&data)) {
            win::SendMessage(window, m.reset, 0, 0);
            return;
        }
        for_values(data, index, count, [&](const Cell& value) {
            if (is_list_text(value)) win::SendMessage(window, m.remove, p, 0);
        });
    } else if (is_action(action, {&words::w::appended, &words::w::inserted, &words::w::poked, &words::w::put_ed,
                                  &words::w::reversed})) {
        int32_t at = p;
        for_values(data, index, count, [&](const Cell& value) {
            if (!is_list_text(value)) return;
            list_insert_item(list, value, at++);
        });
    }
}

void tab_set_data(HWND tab, const Cell* face_value) {
    const Cell face = *face_value;
    const collector::Root root(&face);
    const auto before = static_cast<int32_t>(win::SendMessage(tab, ctl::TCM_GETCURSEL, 0, 0));
    const int32_t tabs = fill_tabs(tab, face);
    Cell* selected = face::slot(&face, kFacetSelected);
    if (!selected) return;
    if (!cell::is(selected, T::Integer)) {
        integer::set(selected, 1);
        return;
    }
    if (tabs == 0) {
        integer::set(selected, 1);
        return;
    }
    // The tab shown before is the one the switch leaves.
    if (before >= 0 && before < tabs) win::SendMessage(tab, ctl::TCM_SETCURSEL, before, 0);
    tab_select_selected(tab, &face);
}

void tab_select(HWND tab, int32_t index) {
    if (notify_parent(tab, ctl::TCN_SELCHANGING)) return;
    if (!win::IsWindow(tab)) return;
    win::SendMessage(tab, ctl::TCM_SETCURFOCUS, index, 0);
    notify_parent(tab, ctl::TCN_SELCHANGE);
}

void tab_select_selected(HWND tab, const Cell* face_value) {
    const Cell face = *face_value;
    const collector::Root root(&face);
    Cell* selected = face::slot(&face, kFacetSelected);
    if (!selected) return;
    const Cell wanted = *selected;
    const auto tabs = static_cast<int32_t>(win::SendMessage(tab, ctl::TCM_GETITEMCOUNT, 0, 0));
    const auto current = static_cast<int32_t>(win::SendMessage(tab, ctl::TCM_GETCURSEL, 0, 0));
    // Until the switch is made `selected` names the tab shown, as the select actor reads it, and
    // it stays so when that actor refuses the switch.
    if (current >= 0) integer::set(selected, current + 1);
    if (tabs > 0 && cell::is(&wanted, T::Integer)) tab_select(tab, std::clamp(integer::get(&wanted), 1, tabs) - 1);
}

LRESULT tab_selecting(HWND tab, intptr_t wParam) {
    const auto current = static_cast<int32_t>(win::SendMessage(tab, ctl::TCM_GETCURSEL, 0, 0));
    const int32_t go_on =
        dispatch::make_event(tab, ctl::WM_NOTIFY, wParam, 0, Type::Select, static_cast<uint32_t>(current));
    return go_on ? 0 : 1;
}

void tab_selected(HWND tab, intptr_t wParam) {
    const auto i = static_cast<int32_t>(win::SendMessage(tab, ctl::TCM_GETCURSEL, 0, 0));
    {
        const Cell* face_now = face::of_window(tab);
        if (!face_now) return;
        const Cell face = *face_now;
        const collector::Root root(&face);
        tab_show_page(face, i);
    }
    dispatch::make_event(tab, ctl::WM_NOTIFY, wParam, 0, Type::Change, static_cast<uint32_t>(i + 1));
    const Cell* face = face::of_window(tab);
    if (Cell* selected = face ? face::slot(face, kFacetSelected) : nullptr) integer::set(selected, i + 1);
}

void tab_data_changed(const Cell* face_value, const Cell* series, SymId action, int32_t index, int32_t count) {
    const Cell face = *face_value, changed = *series;
    const collector::Root root_face(&face), root_changed(&changed);
    const HWND tab = static_cast<HWND>(face::window(&face));
    if (!tab) return;
    const Cell data = *face::value(&face, kFacetData);
    if (!cell::is(&data, T::Block)) return;
    const collector::Root root_data(&data);
    if (is_tab_text(changed)) {
        if (is_after_change(action)) text_item_changed(nullptr, tab, face, data, changed);
        return;
    }
    if (cell::node(&changed) != cell::node(&data)) return;
    if (is_action(action, {&words::w::remove, &words::w::take, &words::w::clear})) {
        ownership::unbind_range(&data, index, count);
        const int32_t p = position_of(data, index, 0,
                                      static_cast<int32_t>(win::SendMessage(tab, ctl::TCM_GETITEMCOUNT, 0, 0)), is_tab_text);
        for_values(data, index, count, [&](const Cell& value) {
            if (!is_tab_text(value)) return;
            win::SendMessage(tab, ctl::TCM_DELETEITEM, p, 0);
            tab_redraw(tab);
        });
    } else if (is_after_change(action) && !is_action(action, {&words::w::removed, &words::w::taken,
                                                               &words::w::cleared})) {
        // Tabs are few: any other change is shown by making them again.
        own_values(data, index, count);
        refill_tabs(tab, face);
    }
}

void button_set_images(HWND window, const Cell* face_value) {
    const Cell face = *face_value;
    const collector::Root root(&face);
    ctl::BUTTON_IMAGELIST old;
    if (win::SendMessage(window, ctl::BCM_GETIMAGELIST, 0, reinterpret_cast<intptr_t>(&old)) && old.himl != 0 &&
        old.himl != -1)
        ctl::ImageList_Destroy(old.himl);
    const ButtonImages found = button_images(face);
    ctl::BUTTON_IMAGELIST images;
    images.himl = -1;
    images.uAlign = ctl::BUTTON_IMAGELIST_ALIGN_CENTER;
    const auto count = static_cast<int32_t>(found.images.size());
    if (count > 0 && found.width > 0 && found.height > 0) {
        // One image serves every state; several are the six states', the first standing in for
        // those missing.
        images.himl = ctl::ImageList_Create(found.width, found.height, ctl::ILC_COLOR32, count == 1 ? 1 : 6, 0);
        std::vector<uint32_t> pixels;
        for (int32_t k = 0; images.himl && k < (count == 1 ? 1 : 6); k++) {
            scale_pixels(found.images[static_cast<size_t>(k < count ? k : 0)], found.width, found.height, &pixels);
            ctl::ImageList_Add(images.himl, pixels.data(), found.width, found.height);
        }
        if (!images.himl) images.himl = -1;
    }
    // A button without images shows its text again.
    const auto style = static_cast<uint32_t>(win::GetWindowLong(window, win::GWL_STYLE));
    const uint32_t bitmap = images.himl != -1 ? (style | ctl::BS_BITMAP) : (style & ~ctl::BS_BITMAP);
    win::SendMessage(window, ctl::BM_SETSTYLE, bitmap & 0xFFFF, 1);
    win::SendMessage(window, ctl::BCM_SETIMAGELIST, 0, 0);
    win::SendMessage(window, ctl::BCM_SETIMAGELIST, 0, reinterpret_cast<intptr_t>(&images));
}

void tab_page_geometry(const Cell* page_value, HWND tab) {
    const Cell page = *page_value;
    const collector::Root root(&page);
    const Cell* parent = face::value(&page, kFacetParent);
    if (!cell::is(parent, T::Object) || face::type(parent) != names::sym::tab_panel) return;
    win::RECT client, area;
    win::GetClientRect(tab, &client);
    area = client;
    win::SendMessage(tab, ctl::TCM_ADJUSTRECT, 0, reinterpret_cast<intptr_t>(&area));
    float x = static_cast<float>(area.left - client.left), y = static_cast<float>(area.top - client.top);
    float w = static_cast<float>(area.width()), h = static_cast<float>(area.height());
    const float scale = dpi::g_current.scale;
    if (scale == 1.0f) {
        // At 96 DPI the page covers the frame's inner edge as well.
        x -= 3, y -= 1, w += 4, h += 3;
    } else {
        x /= scale, y /= scale, w /= scale, h /= scale;
    }
    if (Cell* offset = face::slot(&page, kFacetOffset)) point::set2(offset, x, y);
    if (Cell* size = face::slot(&page, kFacetSize)) {
        if (cell::is(size, T::Pair)) pair::make_at(size, static_cast<int32_t>(w), static_cast<int32_t>(h));
        else point::set2(size, w, h);
    }
}

void tab_page_attach(HWND page, HWND tab, float x, float y) {
    win::SetParent(page, win::GetParent(tab));
    float tab_x = 0, tab_y = 0;
    if (const Cell* face = face::of_window(tab)) point_xy(face::value(face, kFacetOffset), &tab_x, &tab_y);
    win::SetWindowPos(page, 0, static_cast<int32_t>(dpi::to_pixels(tab_x + x)),
                      static_cast<int32_t>(dpi::to_pixels(tab_y + y)), 0, 0, win::SWP_NOZORDER | win::SWP_NOSIZE);
}

void tab_facet_changed(HWND tab, const Cell* face_value, uint32_t bit) {
    const Cell face = *face_value;
    const collector::Root root(&face);
    const Cell pane = *face::value(&face, kFacetPane);
    if (!cell::is(&pane, T::Block)) return;
    const collector::Root root_pane(&pane);
    const NodeId node = cell::node(&pane);
    if (bit == kChangeVisible) {
        const Cell* selected = face::value(&face, kFacetSelected);
        const int32_t s = cell::is(selected, T::Integer) ? integer::get(selected) : 0;
        const HWND page = page_window(pane, s - 1);
        const Cell* visible = face::value(&face, kFacetVisible);
        const bool shown = cell::is(visible, T::Logic) && logic::get(visible);
        if (page) win::ShowWindow(page, shown ? win::SW_SHOW : win::SW_HIDE);
        return;
    }
    for (int32_t i = cell::head(&pane); i < block::count(node); i++) {
        const Cell page = block::at(node, i);
        const HWND window = cell::is(&page, T::Object) ? static_cast<HWND>(face::window(&page)) : 0;
        if (!window) continue;
        tab_page_geometry(&page, tab);
        if (bit == kChangeOffset) {
            float x = 0, y = 0;
            point_xy(face::value(&page, kFacetOffset), &x, &y);
            tab_page_attach(window, tab, x, y);
        } else {
            float w = 0, h = 0;
            point_xy(face::value(&page, kFacetSize), &w, &h);
            win::SetWindowPos(window, 0, 0, 0, static_cast<int32_t>(dpi::to_pixels(w)),
                              static_cast<int32_t>(dpi::to_pixels(h)),
                              win::SWP_NOZORDER | win::SWP_NOMOVE | win::SWP_NOACTIVATE);
        }
    }
}

void calendar_set_date(HWND window, const Cell* date) {
    const uint32_t w = date::word_of(date);
    ctl::SYSTEMTIME time;
    time.wYear = static_cast<uint16_t>(clamp_year(date::year_of(w)));
    time.wMonth = static_cast<uint16_t>(date::month_of(w));
    time.wDay = static_cast<uint16_t>(date::day_of(w));
    win::SendMessage(window, ctl::MCM_SETCURSEL, 0, reinterpret_cast<intptr_t>(&time));
}

void calendar_get_date(HWND window) {
    ctl::SYSTEMTIME time;
    win::SendMessage(window, ctl::MCM_GETCURSEL, 0, reinterpret_cast<intptr_t>(&time));
    const int32_t year = clamp_year(static_cast<int16_t>(time.wYear));
    const Cell* face = face::of_window(window);
    Cell* data = face ? face::slot(face, kFacetData) : nullptr;
    if (!data) return;
    date::init_cell(date::days_to_word(date::to_days(year, time.wMonth, time.wDay), 0, false), 0, data);
}

void calendar_sync(HWND window, const Cell* face) {
    const Cell* data = face::value(face, kFacetData);
    if (cell::is(data, T::Date)) calendar_set_date(window, data);
    else calendar_get_date(window);
}

void calendar_set_color(HWND window, const Cell* colour) {
    uint32_t rgb = 0;
    if (cell::is(colour, T::Tuple)) rgb = tuple_to_color(colour) & 0xFFFFFF;
    else if (cell::is(colour, T::None)) rgb = win::GetSysColor(win::COLOR_BTNFACE);
    else return;
    win::SendMessage(window, ctl::MCM_SETCOLOR, ctl::MCSC_BACKGROUND, rgb);
}

void calendar_changed(HWND window, intptr_t wParam) {
    calendar_get_date(window);
    dispatch::make_event(window, ctl::WM_NOTIFY, wParam, 0, Type::Change, 0);
}

}  // namespace nuv::gui::backend
