// Pictures of a window and of the screen as pixels a program can keep: straight alpha, four bytes
// each in memory order blue, green, red, alpha, row after row without gaps (the image files'
// order and the language's). The screen is the X server's root window under the x11 driver
// (libX11 loaded on first use, as SDL2 and Cairo are), else the model's own top-level windows.
#pragma once
#include <cstdint>

#include "host/win/window.h"

namespace nuv::host::win {

// The window drawn as PrintWindow draws it with full content, its top-left at (0, 0), into
// width x height pixels; false for a stale window or without Cairo (the pixels are then left).
bool print_window_pixels(HWND hwnd, int32_t width, int32_t height, uint8_t* bgra);

// The top-left width x height of the primary screen, opaque: under the x11 driver the root
// window's pixels (what lies beyond the root is black), otherwise the visible top-level windows
// composed at their screen places, bottom first, over black. Starts video when it is not
// running. False when neither can be read (the pixels are then black).
bool capture_screen(int32_t width, int32_t height, uint8_t* bgra);

}  // namespace nuv::host::win
