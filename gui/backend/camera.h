// The camera face: a capture device's live picture in a child window of the face's window (the
// preview), and still frames handed out as image! values. A camera window keeps its record in
// its companion slot: the device names, the open device and the frame record it shares with the
// device's producer thread. That thread and the GUI thread share the frame record without locks,
// through its state word; everything else here runs on the GUI thread.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "host/win/window.h"
#include "runtime/cell.h"

namespace nuv::gui::backend::camera {

using host::win::HWND;
using host::win::LRESULT;

// Posted to the camera window when a wanted frame is in the buffer, and to the preview when a
// frame waits for it; wParam and lParam 0.
inline constexpr uint32_t kFrameReady = host::win::WM_USER + 1;

// The state word. The GUI thread writes only kIdle or kWanted, and never while kCopying; the
// producer copies only after swapping kWanted for kCopying, and publishes with kReady.
enum State : uint32_t { kIdle = 0, kWanted = 1, kReady = 2, kCopying = 3 };

// What the producer thread and the GUI thread share: the frame asked for (`state`, `pixels`) and
// the newest frame for the preview (`preview_state`: kIdle free for the producer, kCopying
// being written, kReady waiting for the preview to take it), each width x height BGRA pixels,
// rows from the top.
struct Grabber {
    int32_t width = 0, height = 0;
    HWND window = 0;   // the camera window, told of each wanted frame
    HWND preview = 0;  // 0: no preview
    std::unique_ptr<uint8_t[]> pixels, preview_pixels;
    std::atomic<uint32_t> state{kWanted};
    std::atomic<uint32_t> preview_state{kIdle};

    size_t bytes() const { return static_cast<size_t>(width) * height * 4; }
};

// A frame record of the size for the camera window; its first frame is wanted.
std::unique_ptr<Grabber> make_grabber(int32_t width, int32_t height, HWND window);
// The producer's side (host::camera::FrameSink, `user` the grabber): copies the frame when one is
// wanted and for the preview when it has taken the last; posts kFrameReady for each copy. Frames
// that nobody waits for cost two failed compare-and-swaps.
void frame_sink(void* user, const uint8_t* pixels, size_t bytes);
// The GUI thread's steps on the state word, as a snapshot takes them: asking for the next frame,
// and giving up the ask; both wait out a copy under way. give_up answers whether a whole frame is
// in the buffer (the caller then reads it and sets kIdle).
void ask(Grabber* grabber);
bool give_up(Grabber* grabber);

// Face creation of a `camera` face: the device names become the face's `data` (a new block);
// with an integer `selected` n the device n - 1 is opened and run, the face's float `ratio`
// taking its aspect ratio. Without devices the line "No video capture hardware" is printed and
// the window gets no record. Raises access cannot-open as `select` does (with no devices, for any
// integer `selected`). Allocates.
void create(HWND window, const Cell* face);
// Opens device `index` (from 0), first releasing the one open now, and shows its preview; answers
// whether it can be shown (else the line "This device cannot preview!" is printed). An index
// outside the devices raises access cannot-open with index + 1.
bool select(HWND window, int64_t index);
// Starts or stops the open device's frames.
void run(HWND window, bool running);
// *out := the next frame as an image!, or none when none comes within 3 s, or at once without an
// open device. `out` must lie in no series buffer. Allocates.
void snapshot(HWND window, Cell* out);
// kFrameReady on the camera window: a wanted frame becomes the face's `image` while that is none.
void frame_ready(HWND window);
// The rectangle at (width x height)'s centre, as large as fits at `ratio` (width / height; the
// whole for 0): where the preview goes, at the ratio of its camera's device.
host::win::RECT fit_video(double ratio, int32_t width, int32_t height);
// The face's window is now width x height pixels: its preview follows.
void resize(HWND window, int32_t width, int32_t height);
// Closes the open device and its preview; the device names are kept.
void release(HWND window);
// Releases everything and frees the record (WM_DESTROY).
void destroy(HWND window);

// The class procedure of "NuvCamera".
LRESULT camera_window_procedure(HWND window, uint32_t message, intptr_t wParam, intptr_t lParam);
// The preview's window: the child of the camera window showing frames; 0 without one.
HWND preview_window(HWND window);

}  // namespace nuv::gui::backend::camera
