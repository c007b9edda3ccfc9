// Face menus: the menu bar of a window face and the context menus of right presses, made from
// `menu` blocks, and the `menu` event of the item chosen.
#include "gui/backend/menus.h"

#include <string>
#include <vector>

#include "gui/backend/dispatch.h"
#include "gui/backend/face.h"
#include "gui/backend/faces.h"
#include "gui/backend/names.h"
#include "gui/backend/window_proc.h"
#include "host/utf.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"

namespace nuv::gui::menus {

namespace {

namespace win = host::win;
namespace hm = host::menus;
namespace face = backend::face;
using T = TypeId;
using backend::kFacetMenu;

// WM_MENUSELECT's wParam when the menu closes.
constexpr intptr_t kMenuClosed = 0xFFFF0000;
// Command ids from this on come from elsewhere than the menus made here.
constexpr uint32_t kFirstOtherCommand = 1000;
// The item data of an item without a word.
constexpr uintptr_t kNoData = ~uintptr_t{0};

bool is_word(const Cell* c, SymId name) {
    return cell::is(c, T::Word) && symbol::resolve(word::symbol_of(c)) == name;
}

// The blocks being filled, outermost first, so that a block inside itself ends there.
void fill(const Cell* block, HMENU menu, std::vector<NodeId>* path) {
    const NodeId node = cell::node(block);
    path->push_back(node);
    uint32_t position = 0;
    const int32_t count = block::count(node);
    for (int32_t i = block::head_index(block); i < count; i++) {
        const Cell c = block::at(node, i);
        hm::MENUITEMINFO info;
        info.wID = position;
        info.dwItemData = kNoData;
        if (is_word(&c, names::sym::dashes)) {
            info.fMask = hm::MIIM_FTYPE | hm::MIIM_ID | hm::MIIM_DATA;
            info.fType = hm::MFT_SEPARATOR;
        } else if (cell::is(&c, T::String)) {
            info.fMask = hm::MIIM_STRING | hm::MIIM_ID | hm::MIIM_DATA;
            info.text = host::utf16_of(string::to_std_utf8(&c));
            if (i + 1 < count) {
                const Cell next = block::at(node, i + 1);
                if (cell::is(&next, T::Block)) {
                    i++;
                    bool cycle = false;
                    for (NodeId on : *path) cycle = cycle || on == cell::node(&next);
                    if (!cycle) {
                        info.hSubMenu = hm::CreatePopupMenu();
                        fill(&next, info.hSubMenu, path);
                        info.fMask |= hm::MIIM_SUBMENU;
                    }
                } else if (cell::is(&next, T::Word)) {
                    i++;
                    info.dwItemData = word::symbol_of(&next);
                }
            }
        } else {
            continue;
        }
        if (hm::InsertMenuItem(menu, position, true, info)) position++;
        else if (info.hSubMenu) hm::DestroyMenu(info.hSubMenu);
    }
    path->pop_back();
}

// The face window of a window: itself or its nearest parent with a face.
HWND face_window_of(HWND window) {
    for (HWND h = window; h; h = win::GetParent(h))
        if (face::of_window(h)) return h;
    return 0;
}

// Raises `menu` for the pending selection on the context menu's window, or on `window` for a bar.
void menu_item_chosen(HWND window, intptr_t wParam) {
    MenuState& s = g_menus;
    uint32_t symbol = dispatch::kNoMenuItem;
    hm::MENUITEMINFO info;
    info.fMask = hm::MIIM_DATA;
    if (hm::GetMenuItemInfo(s.menu, static_cast<uint32_t>(s.position), true, &info) && info.dwItemData != kNoData)
        symbol = static_cast<uint32_t>(info.dwItemData);
    const HWND target = s.window && win::IsWindow(s.window) ? s.window : window;
    // A handler may show the next menu: this one is done with before it runs.
    s.position = -1;
    s.menu = 0;
    forget_popup();
    dispatch::make_event(target, win::WM_COMMAND, wParam, 0, event::Type::Menu, symbol);
}

}  // namespace

HMENU build_menu(const Cell* block, HMENU menu) {
    std::vector<NodeId> path;
    fill(block, menu, &path);
    return menu;
}

bool is_menu_bar(const Cell* block, const Cell* face) {
    if (!block || !cell::is(block, T::Block) || backend::face::type(face) != names::sym::window) return false;
    const NodeId node = cell::node(block);
    const int32_t head = block::head_index(block);
    if (head >= block::count(node)) return false;
    const Cell first = block::at(node, head);
    return !is_word(&first, names::sym::popup);
}

HMENU make_menu_bar(const Cell* face) {
    const Cell* block = face::value(face, kFacetMenu);
    return is_menu_bar(block, face) ? build_menu(block, hm::CreateMenu()) : 0;
}

void update_menu_bar(HWND window, const Cell* face) {
    const HMENU old = win::GetMenu(window);
    win::SetMenu(window, make_menu_bar(face));
    if (old) hm::DestroyMenu(old);
}

void record_menu_select(intptr_t wParam, intptr_t lParam) {
    if (static_cast<uint32_t>(wParam) == static_cast<uint32_t>(kMenuClosed)) return;
    g_menus.position = static_cast<int16_t>(wParam & 0xFFFF);
    g_menus.menu = lParam;
}

bool menu_command(HWND window, intptr_t wParam, intptr_t lParam) {
    if (lParam != 0 || (wParam & 0xFFFF) >= kFirstOtherCommand || g_menus.position < 0) return false;
    menu_item_chosen(window, wParam);
    return true;
}

void forget_popup() {
    if (g_menus.popup) hm::DestroyMenu(g_menus.popup);
    g_menus.popup = 0;
    g_menus.window = 0;
}

bool show_context_menu(HWND window, win::POINT screen) {
    g_menus.position = -1;
    g_menus.menu = 0;
    const Cell* face = face::of_window(face_window_of(window));
    const Cell* block = face::value(face, kFacetMenu);
    if (!block || !cell::is(block, T::Block) || is_menu_bar(block, face)) return false;
    forget_popup();
    g_menus.window = window;
    g_menus.popup = build_menu(block, hm::CreatePopupMenu());
    const HWND parent = win::GetParent(window);
    hm::TrackPopupMenuEx(g_menus.popup, hm::TPM_LEFTBUTTON, screen.x, screen.y, parent ? parent : window);
    return true;
}

}  // namespace nuv::gui::menus
