// Face menus: a face's `menu` block made into a menu bar of a window face or a context menu shown
// on a right press, and the `menu` event raised with the word the block gives the chosen item.
// A block is strings (captions), each optionally followed by a block (its submenu) or a word (its
// value), and the word `---` (a separator); other values are skipped. Item ids and positions
// count the items made, separators included. GUI thread only.
#pragma once
#include <cstdint>

#include "host/menus/menus.h"
#include "host/win/window.h"
#include "runtime/cell.h"

namespace nuv::gui::menus {

using host::menus::HMENU;
using host::win::HWND;

struct MenuState {
    int32_t position = -1;  // the pending selection: the item last highlighted; -1 none
    HMENU menu = 0;         // and the menu that holds it
    HWND window = 0;        // the window the open context menu was shown for
    HMENU popup = 0;        // the open context menu, destroyed when the next one opens or it is left
};
inline MenuState g_menus;

// Fills `menu` with the block's items; a block met again inside itself gives an item without a
// submenu. Answers `menu`.
HMENU build_menu(const Cell* block, HMENU menu);
// Whether the block is a window face's menu bar: the face is a `window` and the block is not empty
// and does not start with the word `popup` (then it is a context menu).
bool is_menu_bar(const Cell* block, const Cell* face);
// A new menu bar for the face, 0 when its `menu` is no bar.
HMENU make_menu_bar(const Cell* face);
// The window face's bar made again from its `menu` (removed when no bar); the old one destroyed.
void update_menu_bar(HWND window, const Cell* face);

// WM_MENUSELECT: the highlighted item becomes the pending selection; a close leaves it.
void record_menu_select(intptr_t wParam, intptr_t lParam);
// WM_COMMAND from a menu (no control, an id below 1000) while a selection is pending raises the
// chosen item's `menu` event; answers whether it was such a command. Allocates.
bool menu_command(HWND window, intptr_t wParam, intptr_t lParam);
// Destroys the open context menu, if any, and forgets its window.
void forget_popup();
// A right press on `window`: when the face of the window (or of its nearest face parent) has a
// context menu, shows it at the screen point and runs it to its end; answers whether it did.
bool show_context_menu(HWND window, host::win::POINT screen);

}  // namespace nuv::gui::menus
