// The window model on the screen: SDL's events feed the input queue, each top-level window
// shown gets a screen window that follows the model, and its frame is composed into that
// window's pixels when the loop runs dry, or at once when UpdateWindow paints outside a loop
// turn. The source comes with the first top-level window shown (see set_event_source). Also the
// model's calls that need the screen: TranslateMessage and the caret.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/win/window.h"

namespace nuv::host::win {

// Posts the WM_CHAR (WM_SYSCHAR) messages of a key-down taken last: its control character, else
// the text SDL reported with it, or for a key-down posted to the queue the character its key
// types on the US layout. True for any key message.
bool TranslateMessage(const MSG* msg);

// The caret: one per process, kept but never drawn; its place tells the input method where
// composition happens.
bool CreateCaret(HWND hwnd, int32_t width, int32_t height);
bool SetCaretPos(int32_t x, int32_t y);  // client coordinates of the caret's window
bool GetCaretPos(POINT* point);
bool DestroyCaret();
// The window that holds the caret; 0 when there is none.
HWND caret_window();

// The cursor the screen was last asked to show (0: none), and how many cursors it holds made.
HCURSOR screen_cursor();
size_t screen_cursors();
// The SDL id of a top-level window's screen window; 0 before it is first shown.
uint32_t screen_window_id(HWND hwnd);

// A turn for a program that runs without taking messages (a console command): the frames that
// changed are shown, and with `replay` the replay's next step is given as an idle loop gives it
// (a snapshot taken, input handed to the screen, a pause made); the replay then runs out as
// there, once its steps are spent. Nothing without a screen.
void busy_turn(bool replay);

}  // namespace nuv::host::win
