// The input method in the window model's terms: one input context for the process, taken by the
// window that composes (a text-input window as it gains the focus), the font and place of its
// composition, which the screen's text-input rectangle follows as it follows the caret, and the
// text of the composition update taken last from the queue. GUI thread only.
#pragma once
#include <cstdint>
#include <string>

#include "host/gfx/fonts.h"
#include "host/win/window.h"

namespace nuv::host::win {

using HIMC = uint32_t;  // 0: none

enum : uint32_t { CFS_DEFAULT = 0x0000, CFS_POINT = 0x0002 };
struct COMPOSITIONFORM {
    uint32_t dwStyle = CFS_DEFAULT;
    POINT ptCurrentPos;  // client coordinates of the context's window
    RECT rcArea;
};

// The context, now the window's: composition is placed in its client area, and the screen's text
// input is started (it stays on: the characters of every window come through it). 0 for a stale
// window.
HIMC ImmGetContext(HWND hwnd);
// False for a context that is not the process's.
bool ImmReleaseContext(HWND hwnd, HIMC context);
// The composition's font; its height (a negative one as its size) is the text-input rectangle's.
bool ImmSetCompositionFontW(HIMC context, const gfx::LOGFONT* font);
bool ImmGetCompositionFontW(HIMC context, gfx::LOGFONT* font);
// CFS_POINT places the composition at the point and tells the screen; CFS_DEFAULT forgets it.
bool ImmSetCompositionWindow(HIMC context, const COMPOSITIONFORM* form);
bool ImmGetCompositionWindow(HIMC context, COMPOSITIONFORM* form);
// GCS_COMPSTR (keys.h): the text of the WM_IME_COMPOSITION taken last. False for any other index
// or context.
bool ImmGetCompositionString(HIMC context, intptr_t index, std::u16string* text);

// The text-input rectangle the screen was told last, in its top-level window's coordinates (the
// caret's or the composition's); false before any.
bool screen_text_input_rect(RECT* rect);
// How many times the screen's text input was started.
int32_t screen_text_input_starts();

}  // namespace nuv::host::win
