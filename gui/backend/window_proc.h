// The window procedure of the backend's own face windows ("NuvWindow", "NuvPanel"): the
// messages that do not pass through the loop's pre-dispatch become events here (moves and
// resizes, activation, closing, window-state changes, timers, scroll bars, commands and
// notifications of the controls inside), faces with a draw block are painted through the draw
// engine, and colours, cursors, capture, size limits, DPI and display changes are answered.
// Messages for a window that belongs to no face go to the default procedure. GUI thread only.
#pragma once
#include <cstdint>

#include "gui/backend/event.h"
#include "gui/backend/face.h"
#include "host/win/window.h"
#include "runtime/cell.h"

typedef struct _cairo cairo_t;

namespace nuv::gui::backend {

using host::win::HWND;
using host::win::LRESULT;

// The private message that carries a window command: wParam is the command's event type id
// (event::Type: `minimize`, `maximize` or `restore`).
inline constexpr uint32_t WM_WINDOW_COMMAND = 0x402;

// WindowExtra::companion of a window that closes without raising `close`.
inline constexpr intptr_t kCloseWithoutEvent = -1;

// The window procedure of "NuvWindow" and "NuvPanel".
LRESULT window_procedure(HWND window, uint32_t message, intptr_t wParam, intptr_t lParam);

// `minimize` and `maximize` ask the window to change its state; `restore` shows a minimised or
// maximised window normally again, brings a face's window to the front and gives the focus to
// the face it has selected. Other words do nothing.
void window_command(HWND window, event::Type type);

// A window face's WM_MOVE or WM_SIZE: the face's `offset` (the window's outer position) or
// `size` set from the packed client point, in units, a pair! for a size given as one. Answers
// the packed point in pixels (the outer position for a move). Allocates nothing.
intptr_t store_move_or_size(HWND window, const Cell* face, uint32_t message, intptr_t packed);

// Fills the client area with the face's `color` (the button-face colour without one, except for a
// child window, which is then left as it is). Answers whether it filled.
bool paint_background(HWND window, cairo_t* dc);

// The erase painting of a face without a draw block: its background (paint_background), its
// `image` stretched over the client area and a `base` face's `text` in its font, colour and para
// alignment. Answers whether anything was painted. Allocates (a font made on first use).
bool paint_face_image(HWND window, cairo_t* dc);

// WM_COMMAND from a control of the window (lParam) that belongs to a face: the control's state
// read back into its face (a button's check, a list's selection) and its event raised on it
// (click, change, select, focus, unfocus); the window face's `selected` follows the focus.
// Answers 0. Allocates.
LRESULT command_handler(HWND window, intptr_t wParam, intptr_t lParam);

// The timer procedure of a face's `rate`: raises `time` on the window.
void timer_procedure(HWND window, uint32_t message, uintptr_t id, uint32_t time);

// Places every window of the faces in the pane (a block) anew at the current DPI, recursing into
// their panes, and makes their fonts again once each. Allocates.
void relayout_pane(const Cell* pane);

// 1 between the start and the end of a window face's interactive move or resize.
inline int32_t g_in_size_move = 0;

}  // namespace nuv::gui::backend
