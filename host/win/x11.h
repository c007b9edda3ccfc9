// The X server under SDL's x11 driver, through libX11 loaded on first use (nothing links it):
// the process's Xlib error handler, the connection SDL's windows use (waited on by the loop, and
// asked where the input focus is), and a connection of our own that reads the root window.
// Xlib ends the process on any error a request draws. A request on a window already destroyed
// (BadWindow) is harmless here, as every window is ours to make and destroy and the server may
// take requests from two connections in either order: the handler lets it pass with one line on
// stderr for the process, and hands every other error to the handler it replaced (SDL's, which
// restores the display's mode and then ends the process). No X types here: X's macros (None,
// Bool, Status) would clash with the model's names.
#pragma once
#include <SDL2/SDL_video.h>

#include <cstdint>

namespace nuv::host::win::x11 {

// Loads libX11 and installs the error handler, once; false without libX11.
bool load();

// Opens a connection of our own to the display named in DISPLAY (the one root_pixels reads);
// false when it does not open, after the server's refusal, if it sent one, went to stderr.
bool opens_display();

// Takes SDL's connection from one of its windows; true once it is known. False under another
// driver or without libX11.
bool attach(SDL_Window* window);
// The connection's file descriptor once attached, else -1.
int connection_fd();
// Sends the requests written so far and reads what the server has sent; true when events wait
// in the connection's queue (read already, so a wait on the descriptor would not see them).
bool events_queued();

// The X window behind an SDL window of the attached connection; 0 when unknown.
unsigned long window_of(SDL_Window* window);
// The window holding the input focus: its id, 0 for none, 1 for the pointer's root.
unsigned long input_focus();

// The root window's top-left width x height pixels (straight blue, green, red, alpha rows; the
// alpha is left), clipped to the root; false when the server cannot be read.
bool root_pixels(int32_t width, int32_t height, uint8_t* bgra);

}  // namespace nuv::host::win::x11
